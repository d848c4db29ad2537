// Apply steps 600 (the RF instrument) and 800 (the sound card) on the
// simulated MT8852, N4010A, IQ tester, the sites' boards and the simulated
// sound card.

#include <gtest/gtest.h>

#include <string>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/recording_host.h"
#include "benchrun/apply/sound_card_step.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/support/site_rig.h"
#include "sim/iqtester/iqtester_sim.h"
#include "support/sound_card_scope.h"

namespace test_instrument_steps {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zvbttool::benchrun::msf_content;

// Runs single apply steps on an engine with a recording host. A test writes a script and settings,
// calls the step and compares the returned text, where an empty string means success. The
// instrument itself ends up in the station store, not in the fixture.
class instrument_step_test : public zv_test::station_store_test {
protected:
    instrument_step_test() { init_datacenter_defaults(); }
    // Drops the stored instrument, so that it does not outlive the test that made it.
    ~instrument_step_test() override { set_rf_instrument({}); }

    // A script naming the instrument, with these items; the needs follow the items.
    void script(const std::string& rf_in_device, std::map<std::uint32_t, std::string> items)
    {
        msf_content& s = engine.context().script;
        // Start from an empty script, or the header and items of an earlier row would leak into
        // the next.
        s = {};
        // An empty name leaves the header entry out altogether, which is how a test gets the "Get
        // RF Meter Id Failed" case.
        if (!rf_in_device.empty())
            s.header["RFINDEVICE"] = rf_in_device;
        s.items = std::move(items);
        // The needs are computed from the items just moved in, so this has to come last.
        engine.context().script_needs = script_needs_of(s.items);
    }

    static bool rf_instrument_stored() { return get_rf_instrument(1) != nullptr; }

    // The engine is built from the host, so the host must be declared first; members are
    // constructed in this order and destroyed in reverse.
    zv_test::recording_host host;
    apply_engine engine{host};
};

TEST_F(instrument_step_test, TheScriptMustNameAKnownInstrument)
{
    // A missing entry has its own message. The other three are refused alike: a number that is no
    // RF instrument, digits with a trailing letter, and a value above 4294967295, the largest that
    // fits 32 bits.
    for (const auto& [device, error] : std::initializer_list<std::pair<const char*, const char*>>{
             {"", "[ERROR] Get RF Meter Id Failed"},
             {"2004", "[ERROR] Unknow RF Meter"},
             {"2002x", "[ERROR] Unknow RF Meter"},
             {"99999999999", "[ERROR] Unknow RF Meter"}}) {
        SCOPED_TRACE(device);
        script(device, {});
        EXPECT_EQ(engine.init_rf_meter(600), error);
    }
}

class mt8852_step : public instrument_step_test {
protected:
    mt8852_step()
    {
        // The settings must carry the address of the simulated instrument, or the step would look
        // for it elsewhere.
        dc_set_size(SIZE_RF_VST_GPIB_BOARD_ID, zv_test::mt885x_bench::board);
        dc_set_size(SIZE_RF_VST_GPIB_PRIMARY_ADDR, zv_test::mt885x_bench::primary);
    }
    zv_test::mt885x_bench bench;
};

TEST_F(mt8852_step, WhatTheScriptNeedsIsCheckedOnTheInstrument)
{
    // Each row breaks one requirement. The BLE row differs from the other MT8852B rows in its
    // option list, which lacks 27; the last row has a good script number, so that its settings
    // item is what fails.
    const struct {
        const char* name;
        const char* model;
        const char* options;
        std::map<std::uint32_t, std::string> items;
        const char* error;
    } rows[] = {
        {"an MT8852A with an EDR item", "MT8852A", "OPTSTATUS,1,2,27", {{8000, "SCRIPTNUM 1"}, {8605, ""}},
         "[ERROR] The RF instrument is not MT8852B"},
        {"no BLE option with a BLE item", "MT8852B", "OPTSTATUS,1,2", {{8000, "SCRIPTNUM 1"}, {8805, ""}},
         "[ERROR] The MT8852 does not have any BLE features"},
        {"no script item", "MT8852B", "OPTSTATUS,1,2,27", {{8050, ""}}, "[ERROR] Get Script Number Failed"},
        {"a script number that is not a number", "MT8852B", "OPTSTATUS,1,2,27", {{8000, "SCRIPTNUM one"}},
         "[ERROR] Get Script Number Failed"},
        {"a settings item that does not parse", "MT8852B", "OPTSTATUS,1,2,27", {{8000, "SCRIPTNUM 1"}, {8050, "NOSUCHKEY 1"}},
         "[ERROR] Load 885x Setting Failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The model and options are set before the step runs, since the step checks what the
        // instrument reports.
        bench.program([&](zvsim::rfinst::mt885x_model& m) {
            m.model = row.model;
            m.options = row.options;
        });
        script("2002", row.items);
        EXPECT_EQ(engine.init_rf_meter(600), row.error);
        // A refused instrument must not stay behind in the store for later steps to pick up.
        EXPECT_FALSE(rf_instrument_stored());
    }
}

TEST_F(mt8852_step, AnAddressOverRangeIsRefusedBeforeAnyTraffic)
{
    // 256 is one more than a byte can hold; cut to a byte it would turn into 0, so the full value
    // has to be checked.
    dc_set_size(SIZE_RF_VST_GPIB_PRIMARY_ADDR, 256);
    // Device 2001 gets the MT8852 message too, so it shares this path with the 2002 of the other
    // tests.
    script("2001", {{2081, ""}});
    EXPECT_EQ(engine.init_rf_meter(600), "[ERROR] MT8852 GPIB parameter over range");
    EXPECT_TRUE(bench.core.log().empty());
}

TEST_F(mt8852_step, AnInstrumentThatPassesIsSetForCwAndStored)
{
    // Item 8000 supplies the script number and 8050 a setting that parses, so none of the refusals
    // tested above applies.
    script("2002", {{2081, ""}, {8000, "SCRIPTNUM 3"}, {8050, "NUMPKTS 200"}});
    EXPECT_EQ(engine.init_rf_meter(600), "");
    EXPECT_TRUE(rf_instrument_stored());
    EXPECT_GT(bench.core.command_count(), 0u);
}

class n4010a_step : public instrument_step_test {
protected:
    n4010a_step()
    {
        dc_set_size(SIZE_RF_VST_GPIB_BOARD_ID, zv_test::n4010_bench::board);
        dc_set_size(SIZE_RF_VST_GPIB_PRIMARY_ADDR, zv_test::n4010_bench::primary);
    }
    zv_test::n4010_bench bench;
};

TEST_F(n4010a_step, FirmwareScriptAndLinkItemAreChecked)
{
    // Versions compare part by part: 5.2.9 is refused and 5.3.0 accepted, although its last part
    // is smaller. The EDR rows carry a valid item 7700, so that the missing or disabled rates of
    // 7805 are what fails.
    const struct {
        const char* name;
        const char* firmware;
        std::map<std::uint32_t, std::string> items;
        const char* error;
        bool stored;
    } rows[] = {
        {"firmware 5.2.9", "A.05.02.09", {{2081, ""}}, "[ERROR] The N4010 version is error", false},
        {"firmware 5.3.0 without a link item: stored for the RF items", "A.05.03.00", {{2081, ""}}, "", true},
        {"an EDR sequence with both rates off", "A.05.03.00",
         {{7700, "PARAM_INQ_DUR 5"}, {7805, "PARAM_PACK_TYPE_2M OFF PARAM_PACK_TYPE_3M OFF"}},
         "[ERROR] Generate N4010A script ", false},
        {"an EDR sequence without its rates", "A.05.03.00", {{7700, "PARAM_INQ_DUR 5"}, {7805, ""}},
         "[ERROR] Generate N4010A script ", false},
        {"a sequence item without item 7700", "A.05.03.00", {{7705, ""}}, "[ERROR] No ITEM 7700 in msf", false},
        {"item 7700 without an inquiry duration", "A.05.03.00", {{7700, ""}}, "[ERROR] Get PARAM_INQ_DUR Fial", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The second row stores an instrument; without this reset the rows after it would still
        // find one and their stored check would fail.
        set_rf_instrument({});
        bench.program([&](zvsim::rfinst::n4010_model& m) { m.firmware = row.firmware; });
        script("2401", row.items);
        EXPECT_EQ(engine.init_rf_meter(600), row.error);
        EXPECT_EQ(rf_instrument_stored(), row.stored);
    }
    // The script is still that of the last row, whose item 7700 has no inquiry duration. Getting
    // the GPIB message instead shows that the address is checked first.
    dc_set_size(SIZE_RF_VST_GPIB_SECOND_ADDR, 300);
    EXPECT_EQ(engine.init_rf_meter(600), "[ERROR] Get N4010A GPIB parameter ");
}

TEST_F(instrument_step_test, TheIqTesterTakesItsPortAndAddressFromTheSettings)
{
    zv_test::sleep_recorder sleeps;
    zvsim::iqtester::iqtester_sim sim;
    // Written in lower case on purpose: the name is still recognised and gives port 3 for both RF
    // ports.
    dc_set_string(STRI_RF_IQTESTER_CABLE_PORT, "right(rf2)");
    script("2501", {{2081, ""}});
    EXPECT_EQ(engine.init_rf_meter(600), "");
    handle<refcount> stored;
    ASSERT_TRUE(dc_get_refptr(INSTRUMENT_RF1_PTR, stored));
    // The store hands back a general handle, so the cast both proves the type and gives access to
    // the ports.
    const auto* tester = dynamic_cast<zvbtdev::LPIQtester*>(stored.get());
    ASSERT_NE(tester, nullptr);
    EXPECT_EQ(tester->first_rf_port(), 3);
    EXPECT_EQ(tester->second_rf_port(), 3);

    // Forget the first tester, or the check after the failed connection would find it.
    set_rf_instrument({});
    dc_set_string(STRI_RF_IQTESTER_CABLE_PORT, "LEFT(RF1)");
    // The address is one number with the first dotted part in the highest byte: 3232235521 is
    // 0xC0A80001, and its bytes C0, A8, 00 and 01 are the four parts in the message.
    dc_set_size(SIZE_RF_ETHERNET_IP_ADDR, 3232235521u);
    {
        // The block ends before the step is called, so the lock is not held while the engine uses
        // the simulator.
        const std::lock_guard<std::mutex> hold(sim.lock());
        sim.results["LP_InitTester"] = {7, 7};
    }
    EXPECT_EQ(engine.init_rf_meter(600), "[ERROR] Connect IQflex (IP Addr:192.168.0.1) Failed");
    EXPECT_FALSE(rf_instrument_stored());

    {
        const std::lock_guard<std::mutex> hold(sim.lock());
        // Loading the library comes before connecting, so this message replaces the connection
        // error.
        sim.refuse_load = true;
    }
    EXPECT_EQ(engine.init_rf_meter(600), "[ERROR] Load IQmeasure.dll Failed");
}

TEST_F(instrument_step_test, TheSitesBoardsServeAsTheInstrument)
{
    zv_test::station_rig rig;
    dc_set_size(SIZE_SITE_COUNT, 2);
    ASSERT_TRUE(rig.attach_sites());
    script("2003", {{2081, ""}});
    EXPECT_EQ(engine.init_rf_meter(600), "");
    // Success without a stored instrument is right here: the sites' own test boards do the work
    // and the store entry stays empty.
    EXPECT_FALSE(rf_instrument_stored());

    // A BLE item needs model 2.5 boards: site 1's model 1 is named.
    script("2003", {{2671, ""}});
    EXPECT_EQ(engine.init_rf_meter(600),
              "[ERROR] Has BLE / Rx SENS / DEVM test item.\r\n Which MUST uses WENDMARK2.5(Site1)");

    // Only site 2 loses its board, and item 2081 raises no model demand, so the message has to
    // name Site2.
    set_site_test_board({}, 2);
    dc_set_size(SIZE_SITE_COUNT, 2);
    script("2003", {{2081, ""}});
    EXPECT_EQ(engine.init_rf_meter(600), "[ERROR] Init WENDMARK(Site2) handle Failed");
}

// ---- step 800 ----

TEST_F(instrument_step_test, TheSupportedCardIsChosenByPreference)
{
    using zvsim::sound::card_names;
    const card_names cmedia = zvsim::sound::sound_card_sim::supported_cards()[0];
    // The recording name ends in "#2", so this card is found only if a supported name may be part
    // of a longer one.
    const card_names pnp = {"USB PnP Sound Device", "Speakers (USB PnP Sound Device)",
                            "Line In (USB PnP Sound Device) #2"};
    const card_names pnp_lower = {"usb pnp sound device", "Speakers (usb pnp sound device)",
                                  "Microphone (usb pnp sound device)"};
    // The support list puts C-Media first, and that order decides when both cards are present, not
    // the order in which they are connected. Names in other letter case do not match.
    const struct {
        const char* name;
        std::vector<card_names> cards;
        const char* chosen;  // empty: refused with the support list
    } rows[] = {
        {"a longer name holding the PnP card", {pnp}, "USB PnP Sound Device"},
        {"both cards, PnP first", {pnp, cmedia}, "C-Media USB Headphone Set"},
        {"other letter case", {pnp_lower}, ""},
        {"no card", {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zv_test::sound_card_scope card;
        card->set_cards(row.cards);
        // Emptied for each row, so a refused card must leave the name empty and cannot pass on the
        // previous row's choice.
        dc_set_string(SOUNDCARD_NAME, "");
        const std::string chosen = row.chosen;
        EXPECT_EQ(engine.init_sound_card(800),
                  chosen.empty() ? "[ERROR] Can't find Soundcard. Support list:\nC-Media USB Headphone Set\nUSB PnP "
                                   "Sound Device\n"
                                 : "");
        std::string stored;
        EXPECT_TRUE(dc_get_string(SOUNDCARD_NAME, stored));
        EXPECT_EQ(stored, chosen);
    }
}

TEST_F(instrument_step_test, AFailingLevelStopsTheRest)
{
    zv_test::sound_card_scope card;
    // Without this control the recording level cannot be set. The gain control comes later in the
    // step, so the mixer log must hold no attempt at it.
    card->remove_control(zvbttool::platform::mixer_control::capture_master);
    EXPECT_EQ(engine.init_sound_card(800), "[SoundCard] Set WAVEIN Volume Failed!");
    for (const auto& setting : card->mixer_log())
        EXPECT_NE(setting.setting, zvsim::sound::mixer_setting::what::gain_control);

    // This second scope opens while the first still exists. The AGC message shows that the step
    // now uses the new card, whose recording level succeeds.
    zv_test::sound_card_scope other;
    other->remove_gain_control();
    EXPECT_EQ(engine.init_sound_card(800), "[SoundCard] Set AGC Off Failed!");
}

TEST_F(instrument_step_test, TheTestToneIsStoredMonoAndPerChannel)
{
    zv_test::sound_card_scope card;
    ASSERT_EQ(engine.init_sound_card(800), "");
    byte_vector mono;
    byte_vector left;
    byte_vector right;
    ASSERT_TRUE(dc_get_bytes(AUDIO_RAW_DATA_1K_TONE, mono));
    ASSERT_TRUE(dc_get_bytes(AUDIO_RAW_DATA_1K_TONE_STEREO_L, left));
    ASSERT_TRUE(dc_get_bytes(AUDIO_RAW_DATA_1K_TONE_STEREO_R, right));
    // 44100 samples a second at 2 bytes each for 2 seconds make 176400 bytes; a second channel
    // doubles that to 352800.
    ASSERT_EQ(mono.size(), 176400u);
    ASSERT_EQ(left.size(), 352800u);
    ASSERT_EQ(right.size(), 352800u);
    // Sample 1 is 32767 sin(2 pi 1000 / 44100) = 4652.73, cut toward zero.
    EXPECT_EQ((byte_vector(mono.begin(), mono.begin() + 4)), (byte_vector{0x00, 0x00, 0x2C, 0x12}));
    // 4652 is 0x122C, stored low byte first as 2C 12. A stereo frame is 4 bytes, left sample then
    // right, so the tone fills the first half here and the second half in the right-channel data,
    // with zeros in the other.
    EXPECT_EQ((byte_vector(left.begin(), left.begin() + 8)), (byte_vector{0x00, 0x00, 0x00, 0x00, 0x2C, 0x12, 0x00, 0x00}));
    EXPECT_EQ((byte_vector(right.begin(), right.begin() + 8)), (byte_vector{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x12}));
}

}  // namespace
