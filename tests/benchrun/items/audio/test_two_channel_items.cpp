// Item 7270 (two channels) and the dual-microphone family 7260, 7262, 7264
// on a virtual DUT whose audio path is modelled.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "audio_item_rig.h"
#include "benchrun/items/audio/audio_path.h"
#include "benchrun/items/audio/tone_items.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "sim/vdut/rf_model.h"
#include "support/device_keys.h"
#include "support/dut_on_vdut.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;

namespace test_two_channel_items {

// The upper six bits of an HCI opcode are its group: 0x0C03 is the standard Reset, while the
// 0xFC.. opcodes belong to the vendor group 0x3F.
constexpr std::uint16_t op_reset = 0x0C03;
constexpr std::uint16_t op_audio_path = 0xFC3F;
constexpr std::uint16_t op_eeprom_write = 0xFC27;
constexpr std::uint16_t op_eeprom_read = 0xFC29;
// What column() gives for a column the run did not post. It differs from "0.0000", which was
// posted but holds no level.
constexpr const char* none = "(none)";

// Both channels need a peak of 70 and a distance of 30 between peak and spur, and the two peaks
// may differ by 1. Rows that expect a failure break one of these or stop the run earlier.
const std::string two_channel_params =
    "PWRLIMIT 70 HMDELTA 30 PWRLIMIT2 70 HMDELTA2 30 LIMIT_LR_POWER_DELTA 1 EXT_AMP off EXT_AMP_DELAY 0 RETRY 0 "
    "ALGORITHM 0";
const std::string dmic_params =
    "PWRLIMIT 70 HMDELTA 30 PWRLIMIT2 70 HMDELTA2 30 RETRY 0 ALGORITHM 0 EXT_AMP off EXT_AMP_DELAY 4294967295";

// Adds a count of codec writes to the audio rig, so that a test can tell a model switched through
// the codec from one switched by path commands.
class TwoChannelItems : public zv_test::audio_item_test {
public:
    // The XMemory writes into the codec window since the DUT started.
    std::size_t codec_writes()
    {
        std::size_t n = 0;
        // The lambda adds to the local count by reference, so the count is complete once with_chip
        // returns.
        with_chip([&](zvsim::vdut::chip_state& s) {
            for (const auto& [address, value] : zvsim::vdut::xmem_writes(s))
                n += address == 0xA4F2 ? 1 : 0;
        });
        return n;
    }
};

// Each row runs the whole item on a new DUT. An empty code means a pass; otherwise the text is the
// item number and the error number. Only the columns a row lists are compared.
TEST_F(TwoChannelItems, TwoChannelVerdictsAndColumns)
{
    struct row {
        const char* name;
        std::uint32_t key;
        std::function<void(TwoChannelItems&)> arrange;
        std::string params;
        const char* code;
        const char* message;
        std::map<std::string, std::string> columns;
    };
    // The levels follow the path gains: the right channel at -15 dB reads 74.47 against 77.47 on
    // the left. It still clears the limit of 70, so only the difference of 3.00 over 1.00 fails
    // the run. A pass that gave no measurement posts 0.0000, and a left peak already measured is
    // kept when the right pass cannot start.
    const row rows[] = {
        {"both passes good", zv_test::kw6301_001_key, {}, two_channel_params, "", "",
         {{"727000:ITEM NO", "7270"}, {"727005:L_CH_PWRLIMIT", "70.0000"}, {"727010:L_CH_PEAK", "77.4664"},
          {"727035:R_CH_PEAK", "77.4664"}, {"727062:LR_PWR_Delta_LIM", "1.0000"}}},
        {"the first codec write refused", zv_test::kw6301_001_key,
         [](TwoChannelItems& t) { t.model->refuse_xmem_write(0xA4F2, 0x12); }, two_channel_params, "7270-18", "",
         {{"727010:L_CH_PEAK", "0.0000"}, {"727020:L_CH_HMRET", "0.0000"}, {"727025:L_CH_NPEAHZ", "0.0000"},
          {"727035:R_CH_PEAK", "0.0000"}, {"727045:R_CH_HMRET", "0.0000"}, {"727050:R_CH_NPEAHZ", "0.0000"},
          {"727060:LR_PWR_Delta", "0.0000"}}},
        {"right channel dead", zv_test::kw6301_001_key,
         [](TwoChannelItems& t) { t.set_gain(route::codec_mic_right, -200.0); }, two_channel_params, "7270-00", "",
         {{"727010:L_CH_PEAK", "77.4664"}, {"727035:R_CH_PEAK", "0.0000"}}},
        {"levels apart, judged after the levels", zv_test::kw6301_001_key,
         [](TwoChannelItems& t) { t.set_gain(route::codec_mic_right, -15.0); }, two_channel_params, "7270-00",
         "[ERROR]power delta |ch1:77.47 - ch2:74.47| > 1.00", {{"727060:LR_PWR_Delta", "3.0000"}}},
        {"reset after the first pass refused", zv_test::kw6301_001_key,
         [](TwoChannelItems& t) { t.device->hci().inject(zv_test::status_fault(op_reset)); }, two_channel_params,
         "7270-00", "", {{"727010:L_CH_PEAK", "77.4664"}, {"727035:R_CH_PEAK", "0.0000"}}},
        {"link closed", zv_test::kw6301_001_key, [](TwoChannelItems& t) { t.dut->close(); }, two_channel_params, "7270-97",
         "DUT is not alive", {{"727005:L_CH_PWRLIMIT", "70.0000"}, {"727099:TIME", none}}},
        {"RETRY missing", zv_test::kw6301_001_key, {},
         "PWRLIMIT 70 HMDELTA 30 PWRLIMIT2 70 HMDELTA2 30 LIMIT_LR_POWER_DELTA 1 EXT_AMP off EXT_AMP_DELAY 0 "
         "ALGORITHM 0",
         "7270-98", "", {{"727062:LR_PWR_Delta_LIM", "1.0000"}, {"727010:L_CH_PEAK", none}}},
        {"modes 3 and 4 on the 0x8A04 line", 0x06208A04, {}, two_channel_params, "", "",
         {{"727010:L_CH_PEAK", "79.4664"}, {"727035:R_CH_PEAK", "79.4664"}}},
        {"mode 4 refused on the 0x8A04 line", 0x06208A04,
         [](TwoChannelItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_path, 1)); },
         two_channel_params, "7270-12", "", {{"727010:L_CH_PEAK", "79.4664"}, {"727035:R_CH_PEAK", "0.0000"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new DUT per row drops the gains, refusals and closed links of the row before. The
        // arrange step has to follow, since it changes the DUT made here.
        make(r.key);
        // Rows without a change hold an empty std::function, and calling one would throw.
        if (r.arrange)
            r.arrange(*this);
        const auto result = run(7270, r.params);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        for (const auto& [key, value] : r.columns)
            EXPECT_EQ(column(key), value) << key;
    }
}

TEST_F(TwoChannelItems, TheFailedFirstPassStillPostsItsMessage)
{
    make(zv_test::kw6301_001_key);
    model->refuse_xmem_write(0xA4F2, 0x12);
    (void)run(7270, two_channel_params);
    // The first element is read next, so a run that posted nothing must stop the test here.
    ASSERT_EQ(outputs().size(), 1u);
    // rfind with position 0 tests for a prefix. The text after "time:" changes from run to run and
    // is left out.
    EXPECT_EQ(outputs()[0].rfind("'[L-CH] Peak:0.00(70.00), HmDelta:0.00(30.00)' '[R-CH] Peak:0.00(70.00), "
                                 "HmDelta:0.00(30.00)' '[LR] PeakDelta:0.00(1.00)' 'time:",
                                 0),
              0u)
        << outputs()[0];
}

TEST_F(TwoChannelItems, ThePathModeLineUsesModesThreeAndFourAndNoCodec)
{
    zv_test::trace_capture traces;
    make(0x06208A04);
    ASSERT_FALSE(run(7270, two_channel_params).failed);
    // Comparing the whole list also proves that no other path command was sent and that mode 3
    // came before mode 4.
    EXPECT_EQ(take(op_audio_path), (std::vector<byte_vector>{{0x03, 0x00, 0x0F}, {0x04, 0x00, 0x0F}}));
    EXPECT_EQ(codec_writes(), 0u);
    EXPECT_TRUE(traces.contains("[INFO] audioloopback for FW_KW6101_707_AVD_WO"));
}

// Measures both channels by hand first, then hands the item exactly those figures as its limits.
// It passes only if a value equal to its limit is accepted, in all five comparisons.
TEST_F(TwoChannelItems, LevelsAndDeltaAtTheirLimitsPass)
{
    make(zv_test::kw6301_001_key);
    // The channels normally read alike, at a level that matches a gain of -12 dB, so -12.75 puts
    // them 0.75 apart.
    set_gain(route::codec_mic_right, -12.75);
    br::audio_buffers left, right;
    // Path 2 goes with the left figures and path 1 with the right, in the order the item measures
    // them.
    ASSERT_TRUE(br::mic_audio_loopback(*group, 2));
    fresh_source();
    ASSERT_TRUE(br::play_and_record_tone(left, false, false));
    ASSERT_TRUE(br::mic_audio_loopback(*group, 1));
    ASSERT_TRUE(br::play_and_record_tone(right, false, false));
    // The source is renewed before the run as it was before the first manual pass, so the item
    // hears the same noise again. Without that the last digits could differ and a limit be missed.
    fresh_source();
    // The limits are written with zv_test::exact because a figure rounded to a few decimals could
    // fall on the wrong side of the measured value.
    const std::string params = "PWRLIMIT " + zv_test::exact(left.peak_db) + " HMDELTA " +
                               zv_test::exact(left.peak_db - left.spur_db) + " PWRLIMIT2 " +
                               zv_test::exact(right.peak_db) + " HMDELTA2 " +
                               zv_test::exact(right.peak_db - right.spur_db) + " LIMIT_LR_POWER_DELTA " +
                               zv_test::exact(std::fabs(left.peak_db - right.peak_db)) +
                               " EXT_AMP off EXT_AMP_DELAY 0 RETRY 0 ALGORITHM 0";
    const auto result = run(7270, params);
    EXPECT_FALSE(result.failed) << br::errline_code_text(result);
    EXPECT_EQ(column("727060:LR_PWR_Delta"), "0.7500");
}

// The family: its preparation, the path modes of its two passes and its verdicts.
TEST_F(TwoChannelItems, DualMicrophoneFamily)
{
    struct row {
        const char* name;
        std::uint32_t item;
        std::uint32_t key;
        std::function<void(TwoChannelItems&)> arrange;
        const char* code;
        const char* message;
        std::vector<std::uint8_t> modes;   // the 0xFC3F modes sent
        std::map<std::string, std::string> columns;
        // Compared as numbers within 0.002, unlike the columns above, which must match as text.
        std::map<std::string, double> levels;   // about (the seeded noise moves the last digit)
    };
    // Halving the amplitude costs 20 * log10(2) = 6.02 dB, which takes 79.466 to 73.446. With path
    // 8 at -25 dB the second microphone reads 64.466, under the limit of 70, while the first still
    // passes. Unlike item 7270, a refused reset between the passes ends the run with 01 and posts
    // no peak at all. The argument 1 of status_fault lets the first such command through and
    // refuses the second.
    const row rows[] = {
        // Mode 7 takes the mean of both played channels: the one-sided stereo tone comes back 6 dB down.
        {"7260 one path", 7260, zv_test::kw6301_001_key, {}, "", "", {7, 7},
         {{"726000:ITEM NO", "7260"}, {"726005:MIC1_PWRLIMIT", "70.0000"}, {"726040:MIC2_HMDELTA", "30.0000"}},
         {{"726010:MIC1_PEAK", 73.446}, {"726035:MIC2_PEAK", 73.446}}},
        {"7262 separate paths", 7262, zv_test::kw6301_001_key, {}, "", "", {7, 8}, {},
         {{"726210:MIC1_PEAK", 73.446}, {"726235:MIC2_PEAK", 79.466}}},
        {"7264 without a kind-4 row", 7264, zv_test::kw6301_001_key, {}, "", "", {7, 7}, {},
         {{"726410:MIC1_PEAK", 73.446}, {"726435:MIC2_PEAK", 73.446}}},
        {"7262 second microphone weak", 7262, zv_test::kw6301_001_key,
         [](TwoChannelItems& t) { t.set_gain(route::path_8_0800, -25.0); }, "7262-00", "", {7, 8}, {},
         {{"726235:MIC2_PEAK", 64.466}}},
        {"7260 reset after the first pass refused", 7260, zv_test::kw6301_001_key,
         [](TwoChannelItems& t) { t.device->hci().inject(zv_test::status_fault(op_reset)); }, "7260-01",
         "after tone_test() cmd r faild", {7}, {{"726010:MIC1_PEAK", none}, {"726099:TIME", none}}, {}},
        {"7262 path command refused", 7262, zv_test::kw6301_001_key,
         [](TwoChannelItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_path, 1)); }, "7262-01",
         "audioloopback command fail", {7, 8}, {}, {}},
        {"7260 no tone", 7260, zv_test::kw6301_001_key, [](TwoChannelItems&) { zvbttool::dc_remove_element(br::AUDIO_RAW_DATA_1K_TONE_STEREO_L); },
         "7260-30", "tone_test failed", {7}, {}, {}},
        {"7260 preparation read refused", 7260, 0x04318A05,
         [](TwoChannelItems& t) { t.device->hci().inject(zv_test::status_fault(op_eeprom_read)); }, "7260-01",
         "read EEPROM", {}, {{"726005:MIC1_PWRLIMIT", "70.0000"}}, {}},
        {"7262 link closed", 7262, zv_test::kw6301_001_key, [](TwoChannelItems& t) { t.dut->close(); }, "7262-97",
         "DUT is not alive", {}, {}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The row without a tone removes a key from the data centre, which outlives the row;
        // publishing again restores it.
        zv_test::publish_sound_card_settings();
        make(r.key);
        if (r.arrange)
            r.arrange(*this);
        const auto result = run(r.item, dmic_params);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        std::vector<std::uint8_t> modes;
        // A refused command is listed too, because the host did send it. That is why the row with
        // the refused path command expects both 7 and 8.
        for (const byte_vector& p : take(op_audio_path)) {
            // Has to be an ASSERT, since the three bytes are indexed right after it.
            ASSERT_EQ(p.size(), 3u);
            EXPECT_EQ(p[1], 0x08);
            EXPECT_EQ(p[2], 0x00);
            modes.push_back(p[0]);
        }
        EXPECT_EQ(modes, r.modes);
        for (const auto& [key, value] : r.columns)
            EXPECT_EQ(column(key), value) << key;
        // std::stod throws on "(none)", so a level that was never posted also fails the test.
        for (const auto& [key, level] : r.levels)
            EXPECT_NEAR(std::stod(column(key)), level, 0.002) << key;
    }
    // The family keeps any EXT_AMP_DELAY that converts (dmic_params: the largest), and no other.
    const auto result = run(7264, "PWRLIMIT 70 HMDELTA 30 PWRLIMIT2 70 HMDELTA2 30 RETRY 0 ALGORITHM 0 EXT_AMP off "
                                  "EXT_AMP_DELAY x");
    // The DUT is still the one from the last row, with its link closed. Getting 98 and not 97
    // shows that the parameters are judged before the link.
    EXPECT_EQ(br::errline_code_text(result), "7264-98");
}

// Calls the measurement below the item level. The first result stays in the list although the call
// fails, so dropping it from the columns is the item's decision.
TEST_F(TwoChannelItems, ToneTestKeepsTheFirstResultWhenTheResetFails)
{
    make(zv_test::kw6301_001_key);
    device->hci().inject(zv_test::status_fault(op_reset));
    std::vector<br::tone_result> results;
    const auto result = br::tone_test(results, *group, false);
    // The item part reads 0000 because no item ran.
    EXPECT_EQ(br::errline_code_text(result), "0000-01");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NEAR(results[0].peak_db, 73.45, 0.01);
}

// 7264 on a model with a kind-4 row: the setting changed for the measurement
// and written back after it, also after a failed measurement.
TEST_F(TwoChannelItems, WithoutDacSetsAndRestoresTheKindFourSetting)
{
    zv_test::thread_virtual_clock clock{1000, zv_test::thread_virtual_clock::ticks::real_ticks};
    for (const bool measured : {true, false}) {
        SCOPED_TRACE(measured);
        // Needed because a pass with measured false removes the card name, and the measurement
        // would then fail in a later pass too.
        zv_test::publish_sound_card_settings();
        make(0x06508A06);
        // A known starting value: the run turns the first byte from 0x10 into 0x12, which sets one
        // more bit, and must leave 0x20 as it is.
        set_eeprom(0x406, {0x10, 0x20});
        // Without a card name the tone cannot be played, so the measurement fails after the
        // setting has already been changed.
        if (!measured)
            zvbttool::dc_remove_element(br::SOUNDCARD_NAME);
        const auto result = run(7264, dmic_params);
        EXPECT_EQ(br::errline_code_text(result), measured ? "" : "7264-30");
        const auto writes = take(op_eeprom_write);
        // Exactly two writes, the change and its undoing, whether or not the measurement worked.
        ASSERT_EQ(writes.size(), 2u);
        // The written data are the last two bytes of the command's parameters.
        EXPECT_EQ(byte_vector(writes[0].end() - 2, writes[0].end()), (byte_vector{0x12, 0x20}));   // set
        EXPECT_EQ(byte_vector(writes[1].end() - 2, writes[1].end()), (byte_vector{0x10, 0x20}));   // restored
        // Reads the memory itself, since a write that was sent need not have taken effect.
        EXPECT_EQ(eeprom(0x406, 2), (byte_vector{0x10, 0x20}));
    }
    {
        // A refused restore after a failed measurement: the measurement's failure stays, the restore is traced.
        zv_test::trace_capture traces;
        make(0x06508A06);
        set_eeprom(0x406, {0x10, 0x20});
        // The first write, which changes the setting, goes through; the second, which restores it,
        // is refused.
        device->hci().inject(zv_test::status_fault(op_eeprom_write, 1));
        zvbttool::dc_remove_element(br::SOUNDCARD_NAME);
        const auto result = run(7264, dmic_params);
        EXPECT_EQ(br::errline_code_text(result), "7264-30");
        EXPECT_EQ(result.message, "tone_test failed");
        EXPECT_TRUE(traces.contains("[ERROR] audio path setting at 0x0406 not restored after tone_test: write eeporm"));
    }
    // Without a row: no EEPROM traffic at all.
    zv_test::publish_sound_card_settings();
    // This model has no such row, so the item must neither read nor write the setting.
    make(zv_test::kw6301_001_key);
    ASSERT_FALSE(run(7264, dmic_params).failed);
    EXPECT_TRUE(take(op_eeprom_write).empty());
    EXPECT_TRUE(take(op_eeprom_read).empty());
}

}  // namespace
