/*
 * Checks the catalogue of test items in three ways: by looking up chosen ids, by filling a
 * dictionary that already has entries, and by comparing the row table with a list written out
 * below as text. That list is parsed into ids and names, and a second list holds the ids whose
 * items write the EEPROM. Order counts in the comparison, since both sides are read by index. The
 * table ends with one extra end row that the dictionary does not contain, so it has 233 rows
 * against 232 entries.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "zvbttool/util/item_catalogue.h"

namespace test_item_catalogue {

using namespace zvbttool;

TEST(TestItems, Catalogue)
{
    const test_item_dictionary catalogue = test_item_catalog();
    EXPECT_EQ(catalogue.size(), 232u);
    // A missing id gives an empty name and flag 0 instead of an error. Flag 0 alone therefore does
    // not show that an item exists, as 500 has it too.
    EXPECT_EQ(test_item_name(9999, catalogue), L"");
    EXPECT_EQ(test_item_flag(9999, catalogue), 0);
    EXPECT_EQ(test_item_name(0, catalogue), L"Device System Unknow");
    for (std::uint32_t id : {50u, 52u, 55u, 57u, 70u})
        EXPECT_EQ(test_item_name(id, catalogue), L"System Verify") << id;
    for (std::uint32_t id : {500u, 505u, 25500u})
        EXPECT_EQ(test_item_name(id, catalogue), L"Write EEPROM") << id;
    // Ids 500, 505 and 25500 are all named "Write EEPROM", yet only 25500 has the flag. The flag
    // is data of its own and must not be worked out from the name.
    EXPECT_EQ(test_item_flag(500, catalogue), 0);
    EXPECT_EQ(test_item_flag(505, catalogue), 0);
    EXPECT_EQ(test_item_flag(25500, catalogue), 1);
    // The blank at the end belongs to the stored name here and in 2150; trimming it would break
    // the comparison.
    EXPECT_EQ(test_item_name(595, catalogue), L"Write DUT local device name ");
    EXPECT_EQ(test_item_name(2150, catalogue), L"RF Tx Power Calibration BLE ");
    EXPECT_EQ(test_item_name(29070, catalogue), L"Final Pass Action");
    // The description is read from the row itself, because the name lookup gives only the name,
    // "Buck Line Regulation Check" for this id.
    EXPECT_EQ(catalogue.at(1410).description, L"KW63020 buck line regulation check");
    // The end id marks the last row of the table and is left out of the dictionary, so the size of
    // 232 counts real items only.
    EXPECT_FALSE(catalogue.contains(test_item_end_id));

    // The flag is 0 or 1, so adding it up counts the items that write the EEPROM.
    std::size_t writers = 0;
    for (const auto& [id, row] : catalogue)
        writers += row.writes_eeprom;
    EXPECT_EQ(writers, 66u);
}

// Filling overwrites entries whose ids are in the catalogue and leaves other entries alone; it
// does not clear the dictionary first.
TEST(TestItems, FillReplacesEntries)
{
    test_item_dictionary dictionary;
    // Differs from the catalogue in both name and flag, so the checks on id 10 show that both were
    // replaced.
    dictionary[10] = {10, L"changed", L"", 1};
    // The catalogue has no such id, so this entry must survive the fill.
    dictionary[123456] = {123456, L"own", L"", 0};
    fill_test_item_names(dictionary);
    EXPECT_EQ(test_item_name(10, dictionary), L"Device Initialization");
    EXPECT_EQ(test_item_flag(10, dictionary), 0);
    EXPECT_EQ(test_item_name(123456, dictionary), L"own");
}

// The catalogue as its documentation lists it: id "name", rows separated by
// "; ", names with their trailing blanks.
constexpr const wchar_t* listed_rows =
    LR"~(0 "Device System Unknow"; 5 "Battery Leakage Check"; 8 "Check PMU Status at BOOT"; )~"
    LR"~(9 "Check Task Status at APP"; 10 "Device Initialization"; 15 "Check RAM Status at BOOT"; )~"
    LR"~(20 "Write and Vierify Flash"; 40 "Check RAM Status at VODX"; 45 "FT Status Function"; )~"
    LR"~(50 "System Verify"; 52 "System Verify"; 55 "System Verify"; 57 "System Verify"; 60 "MFB Signal Check"; )~"
    LR"~(70 "System Verify"; 80 "RF register verify"; 100 "Check Big-Num Calculate"; )~"
    LR"~(110 "Check Secure Simple Pairing"; 120 "BAT_IN_IC Voltage Check"; 150 "CP Check"; 250 "GPIO Check"; )~"
    LR"~(260 "USB Check"; 500 "Write EEPROM"; 505 "Write EEPROM"; 550 "Patch EEPROM"; )~"
    LR"~(560 "Write DUT Link Back Information"; 580 "EEPROM Checksum Verify"; 590 "Write Serial Number"; )~"
    LR"~(595 "Write DUT local device name "; 1010 "LED Check"; 1025 "PMU PMU LDO Trim"; 1030 "PMU Boost Trim"; )~"
    LR"~(1050 "System Power Calibration(LDO)"; 1100 "System Power Calibration(Buck)"; )~"
    LR"~(1150 "System Power Calibration(Buck)"; 1160 "System Power Calibration(Buck)"; )~"
    LR"~(1180 "PMIC LDO1V8 Calibration"; 1185 "PMIC BUCK Out Calibration"; 1200 "System Power Calibration(LDO)"; )~"
    LR"~(1250 "System Power Calibration(Buck)"; 1300 "PMU HV LDO Trim"; 1310 "Codec LDO VOut Calibration"; )~"
    LR"~(1320 "VDD_IO Calibration(LDO)"; 1330 "VDD_IO LDO31 Calibration(LDO)"; )~"
    LR"~(1350 "PMIC LDO31 CODEC Calibration"; 1355 "PMIC LDO31 I/O Calibration"; 1370 "CLDO1V2 Calibration"; )~"
    LR"~(1375 "RFLDO1V2 Calibration"; 1380 "PALDO1V55 Calibration"; 1385 "ULPCO1V2 Calibration"; )~"
    LR"~(1400 "Buck Check"; 1410 "Buck Line Regulation Check"; 1450 "Buck 1V8 Verify"; )~"
    LR"~(1460 "System Loading Verify"; 1500 "Battery Detect Calibration"; 1505 "Battery SAR Detect Calibration"; )~"
    LR"~(1510 "SAR Battery Offset"; 1520 "SK1 Detect Calibration"; 1550 "Adaptor Detect Calibration"; )~"
    LR"~(1555 "Adaptor Detect Calibration"; 1560 "Adapter SAR Calibration with Battery"; )~"
    LR"~(1600 "Charging Current Calibration"; 1650 "Charging Current Verify"; )~"
    LR"~(1800 "Temperature Sensing Calibration"; 2025 "BPF Check"; 2050 "System Thermal Calibration"; )~"
    LR"~(2080 "RF Frequency Calibration"; 2081 "RF Frequency Calibration"; 2100 "RF Tx Power Calibration(0)"; )~"
    LR"~(2101 "RF Tx Power Calibration(0)"; 2110 "RF Tx Power Calibration(1)"; )~"
    LR"~(2111 "RF Tx Power Calibration(1)"; 2120 "RF Tx Power Calibration(2)"; )~"
    LR"~(2121 "RF Tx Power Calibration(2)"; 2125 "RF Tx Power Calibration(2)"; )~"
    LR"~(2130 "RF Tx Power Calibration(3) EDR MAX"; 2131 "RF Tx Power Calibration(3) EDR MAX"; )~"
    LR"~(2140 "RF Tx Power Calibration(4) BDR MAX"; 2141 "RF Tx Power Calibration(4) BDR MAX"; )~"
    LR"~(2150 "RF Tx Power Calibration BLE "; 2180 "RF Tx Power Calibration(ALL)"; 2200 "RF TX Power Verify"; )~"
    LR"~(2201 "RF TX Power Verify"; 2298 "Scanning TX VGA"; 2301 "RF Rx Sensitivity Verify"; )~"
    LR"~(2320 "RF Rx Sensitivity Verify"; 2525 "BPF Check"; 2550 "System Thermal Calibration"; )~"
    LR"~(2580 "RF Frequency Calibration"; 2581 "RF Frequency Calibration"; 2590 "RF Gain Peaking Search"; )~"
    LR"~(2591 "RF Gain Peaking Search"; 2640 "RF Tx Max Power Calibration"; 2641 "RF Tx MAx Power Calibration"; )~"
    LR"~(2671 "RF BLE Tx Frequency Offset Cal"; 2680 "RF Tx Max Power Calibration"; 2681 "RF BLE Tx Power Cal"; )~"
    LR"~(2701 "RF EDR Tx DEVM Verification"; 2801 "RF EDR Rx Sensitivity Verification"; )~"
    LR"~(2811 "RF BLE Rx Sensitivity Verification"; 2911 "RF BLE Tx Power Verify"; 6050 "GPIO Test"; )~"
    LR"~(6080 "GPIO Test"; 6100 "LED Test"; 6150 "Audio Test"; 6200 "DUT Current Sinking Test"; )~"
    LR"~(6250 "Sensor Laser Power Calibration"; 7140 "Dual-MIC - MONO + AMP Audio Loopback test"; )~"
    LR"~(7145 "Dual-MIC - STEREO + AMP Audio Loopback test"; 7150 "Single-MIC - MONO + AMP Audio Loopback test"; )~"
    LR"~(7155 "Single-MIC - STEREO + AMP Audio Loopback test"; 7160 "Dual-MIC - MONO Audio Loopback test"; )~"
    LR"~(7162 "I2S Dual-MIC - MONO Audio Loopback test"; 7165 "Dual-MIC - STEREO Audio Loopback test"; )~"
    LR"~(7167 "I2S Dual-MIC - STEREO Audio Loopback test"; 7170 "Single-MIC - MONO Audio Loopback test"; )~"
    LR"~(7172 "I2S Single-MIC - MONO Audio Loopback test"; 7175 "Single-MIC - STEREO Audio Loopback test"; )~"
    LR"~(7177 "I2S Single-MIC - STEREO Audio Loopback test"; 7180 "LINE-IN - MONO + AMP Audio Loopback test"; )~"
    LR"~(7185 "LINE-IN - STEREO + AMP Audio Loopback test"; 7200 "LINE-IN - MONO Audio Loopback test"; )~"
    LR"~(7202 "I2S LINE-IN - MONO Audio Loopback test"; 7205 "LINE-IN - STEREO Audio Loopback test"; )~"
    LR"~(7207 "I2S LINE-IN - STEREO Audio Loopback test"; 7250 "Audio Electrical Test"; )~"
    LR"~(7255 "Audio Electrical Test"; 7260 "Audio Electrical Test for DMIC with Stereo"; )~"
    LR"~(7262 "Audio Electrical Test for DMIC with Mono"; )~"
    LR"~(7264 "Audio Electrical Test for DMIC with Stereo without DAC"; 7270 "Audio Electrical Test 2CH"; )~"
    LR"~(7300 "Line In Audio Electrical Test"; 7400 "CVSD Loopback with DSP Test"; 7450 "Audio APP mode Test"; )~"
    LR"~(7455 "Audio Tone Generation Test"; 7460 "Audio Electrical Test I2S"; )~"
    LR"~(7462 "Audio Electrical Test I2S with MIC"; 7464 "Audio Electrical Test I2S with LINE-IN"; )~"
    LR"~(7466 "Audio Electrical Test I2S with DR0"; 7467 "Audio Electrical Test I2S with DT0"; )~"
    LR"~(7468 "Audio Electrical Test I2S with CLK"; 7530 "Ext Acoustic Quality Test"; )~"
    LR"~(7535 "Button Functin Test"; 7700 "N4010A Environment Setting"; 7705 "N4010A BDR Output Power"; )~"
    LR"~(7710 "N4010A BDR Power Control"; 7715 "N4010A BDR Initial Carrier Frequency Tolerance"; )~"
    LR"~(7720 "N4010A BDR Carrier Frequency Drift"; 7725 "N4010A BDR Single-slot Sensitivity"; )~"
    LR"~(7730 "N4010A BDR Multi-slot Sensitivity"; 7735 "N4010A BDR Modulation Characteristics"; )~"
    LR"~(7740 "N4010A BDR Maximum Input Level"; 7805 "N4010A EDR Relative Transmit Power"; )~"
    LR"~(7810 "N4010A EDR Frequency Stability and Modulation Accuracy"; )~"
    LR"~(7815 "N4010A EDR Differential Phase Encoding test"; 7820 "N4010A EDR Sensitivity"; )~"
    LR"~(7825 "N4010A EDR BER Floor Performance"; 7830 "N4010A EDR Maximum Input Level"; )~"
    LR"~(7835 "N4010A EDR Guard Time"; 8000 "MT8852 Environment Setting"; 8050 "MT8852 BDR Output Power Test"; )~"
    LR"~(8100 "MT8852 BDR Power Control Test"; 8150 "MT8852 BDR Initial Carrier Test"; )~"
    LR"~(8200 "MT8852 BDR Carrier Drift Test"; 8250 "MT8852 BDR Single Slot Sensitivity Test"; )~"
    LR"~(8300 "MT8852 BDR Multi Slot Sensitivity Test"; 8350 "MT8852 BDR Modulation Index Test"; )~"
    LR"~(8400 "MT8852 BDR Max Input Power Test"; 8605 "MT8852 EDR Relative Transmit Power Test"; )~"
    LR"~(8610 "MT8852 EDR Carrier Frequency Stability and Modulation Test"; )~"
    LR"~(8615 "MT8852 EDR Differential Phase Encoding Test"; 8620 "MT8852 EDR Sensitivity Test"; )~"
    LR"~(8625 "MT8852 EDR BER Floor Sensitivity Test"; 8630 "MT8852 EDR Maximum Input Power Test"; )~"
    LR"~(8805 "MT8852 BLE Output Power Test"; 8810 "MT8852 BLE Initial Carrier and Drift Test"; )~"
    LR"~(8815 "MT8852 BLE Modulation Index Test"; 8820 "MT8852 BLE Sensitivity Test"; )~"
    LR"~(8825 "MT8852 BLE PER Integrity"; 8830 "MT8852 BLE Input Power Sensitivity Test"; )~"
    LR"~(8901 "MT8852 Output Power Single Test"; 8902 "MT8852 Power Control Single Test"; )~"
    LR"~(8903 "MT8852 Initial Carrier Single Test"; 8904 "MT8852 Carrier Drift Single Test"; )~"
    LR"~(8905 "MT8852 Single Solt Sensitivity Single Test"; 8906 "MT8852 Multi Slot Sensitivity Single Test"; )~"
    LR"~(8907 "MT8852 Modulation Index Single Test"; 8908 "MT8852 Max Input Power Single Test"; )~"
    LR"~(9600 "Suspend Verify"; 9700 "FLASH VERIFY"; 9705 "EEPROM VERIFY"; 9800 "NFC Write To Tag"; )~"
    LR"~(9850 "Write App Mode Code"; 9870 "Write App Mode UI"; 10000 "All Test Items PASS"; )~"
    LR"~(20010 "DORN Initialization"; 20050 "Test Initialization"; 20100 "Connect DUT"; 21100 "Battery Test"; )~"
    LR"~(21150 "Battery Voltage Test"; 21200 "TSSI Test"; 21250 "RSSI Test"; 21300 "PTS Test"; )~"
    LR"~(22100 "Empty Test"; 22200 "Button Test"; 22300 "ADC Test"; 22400 "GPIO Input/Output Test"; )~"
    LR"~(22500 "PWM Test"; 22600 "Transparent Data Transfer"; 23100 "HFP SPK Test"; )~"
    LR"~(23110 "HFP SPK And Button Test"; 23200 "HFP MIC Test"; 23210 "HFP MIC And Button Test"; )~"
    LR"~(23300 "HFP SPK And MIC Test"; 23310 "HFP SPK And MIC And Button Test"; 23400 "HFP Dual MIC Test"; )~"
    LR"~(23410 "HFP Dual MIC And Button Test"; 24100 "A2DP SPK Test"; 24110 "A2DP SPK And Button Test"; )~"
    LR"~(25100 "Dump EEPROM"; 25500 "Write EEPROM"; 25550 "Patch EEPROM"; )~"
    LR"~(25560 "Write DUT Link Back Information"; 25595 "Write DUT Device Name"; )~"
    LR"~(25600 "Write DUT Device Address"; 28100 "Write Flash APP"; 28200 "Write Flash UI"; )~"
    LR"~(28700 "Write To NFC Tag"; 28800 "Read From NFC Write To DUT"; 29000 "Disconnect DUT"; )~"
    LR"(29050 "Final Fail Action"; 29070 "Final Pass Action"; )";

// The ids whose items store values in the EEPROM, as listed.
constexpr std::uint32_t listed_eeprom_writers[] = {
    560, 590, 595, 1025, 1030, 1050, 1100, 1150, 1160, 1180, 1185, 1200, 1250, 1300, 1310, 1320, 1330,
    1350, 1355, 1370, 1375, 1380, 1385, 1500, 1505, 1510, 1520, 1550, 1555, 1560, 1600, 1800, 2080,
    2081, 2100, 2101, 2110, 2111, 2120, 2121, 2125, 2130, 2131, 2140, 2141, 2150, 2180, 2580, 2581,
    2590, 2591, 2640, 2641, 2671, 2680, 2681, 2911, 6250, 22100, 25500, 25550, 25560, 25595, 25600,
    28800, 29000,
};

// One entry of the written list. It holds no flag or description; the comparison takes those from
// listed_eeprom_writers and from a special case for id 1410.
struct listed_row {
    // The default 0 is also a real id, "Device System Unknow", so 0 must not be read as unset.
    std::uint32_t id = 0;
    std::wstring name;
};

// Splits listed_rows at the text that closes a row: a quote, a semicolon and a blank. The last row
// has that ending too and must keep it. Pieces of the literal use the ~ delimiter because names
// such as "System Power Calibration(LDO)" put a parenthesis right before the closing quote, which
// would end a plain raw string early.
std::vector<listed_row> parse_listed_rows()
{
    std::vector<listed_row> rows;
    const std::wstring text = listed_rows;
    for (std::size_t at = 0; at < text.size();) {
        // Finds the end of the name, so no name may contain these three characters in a row. If
        // the ending were absent, find would give npos and at would wrap round to 2 instead of
        // ending the loop.
        const std::size_t end = text.find(L"\"; ", at);
        // The first blank and quote after at stand between id and name. A name that ends in a
        // blank, as in 595, has the same pair at its end, but that one comes later.
        const std::size_t blank = text.find(L" \"", at);
        // In the first row, blank is 1 and end is 23: the id is the one character at 0, and the
        // name starts at 3 and has 23 - 1 - 2 = 20 characters.
        rows.push_back({static_cast<std::uint32_t>(std::stoul(text.substr(at, blank - at))),
                        text.substr(blank + 2, end - blank - 2)});
        // Skips the quote, semicolon and blank, so after the first row at is 26, where the id 5
        // begins.
        at = end + 3;
    }
    return rows;
}

// A change to the catalogue needs the same change in the lists above, and in the counts 232 and 66
// if rows or writers are added or removed.
TEST(TestItems, RowsMatchTheListedCatalogue)
{
    const std::vector<listed_row> listed = parse_listed_rows();
    ASSERT_EQ(listed.size(), 232u);
    // A set drops repeated ids, so the 66 checked next are distinct.
    const std::set<std::uint32_t> writers(std::begin(listed_eeprom_writers), std::end(listed_eeprom_writers));
    ASSERT_EQ(writers.size(), 66u);

    const auto rows = test_item_rows();
    // The extra one is the end row. This must be an ASSERT, as the loop reads rows[i] up to the
    // size of the list and a shorter table would be read out of range.
    ASSERT_EQ(rows.size(), listed.size() + 1);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i].id);
        EXPECT_EQ(rows[i].id, listed[i].id);
        EXPECT_EQ(rows[i].name, listed[i].name);
        // Works in both directions: a listed id must have 1, and a row whose id is not listed must
        // have 0.
        EXPECT_EQ(rows[i].writes_eeprom, writers.contains(listed[i].id) ? 1 : 0);
        EXPECT_EQ(rows[i].description, listed[i].id == 1410 ? L"KW63020 buck line regulation check" : L"");
    }
    // The loop stops before the end row, so its id and its empty texts are checked here.
    EXPECT_EQ(rows.back().id, test_item_end_id);
    EXPECT_TRUE(rows.back().name.empty() && rows.back().description.empty());
}

}  // namespace
