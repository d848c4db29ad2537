// Items 7300 (line-in electrical) and 7255 (amplifier audio) on a virtual
// DUT whose audio path is modelled: verdicts, columns, the DUT traffic and
// the waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "audio_item_rig.h"
#include "benchrun/items/audio/audio_path.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "support/device_keys.h"
#include "support/dut_on_vdut.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;

namespace test_line_in_items {

// Drives the audio items on a modelled DUT and checks what each leaves behind: verdict code and
// message, columns, HCI commands and pauses. A test builds the DUT with make, then changes gains
// or injects faults, then calls run with a parameter line, and reads the results last. Tables hold
// the cases that differ by a fault or a parameter, and each row calls make again. The expected
// peaks start from one base level, 79.4664, and move dB for dB with the gain set on a route.
constexpr std::uint16_t op_gpio = 0xFC31;
constexpr std::uint16_t op_reset = 0x0C03;
constexpr std::uint16_t op_audio_path = 0xFC3F;
// Stands for a column the item did not write, which is not the same as one written as 0.0000:
// L_PEAK is absent after a refused amplifier pin, but 0.0000 after a refused codec write.
constexpr const char* none = "(none)";

// The tail brings its own leading space, so a test can drop a parameter by passing a shorter one,
// as the row without ALGORITHM does.
std::string line_in_params(const std::string& limits, const std::string& amp = "EXT_AMP off EXT_AMP_DELAY 0",
                           const std::string& tail = " RETRY 0 ALGORITHM 0")
{
    return limits + " " + amp + tail;
}
// An undisturbed DUT passes these: both peaks are 79.4664 against 70, and the channels do not
// differ. A right channel 3 dB lower still clears 70, so it fails on the delta alone.
const std::string loose = "PWRLIMIT 70 HMDELTA 30 PWRLIMIT2 70 HMDELTA2 30 LIMIT_LR_POWER_DELTA 1";

class LineInItems : public zv_test::audio_item_test {};

struct line_in_row {
    const char* name;
    std::uint32_t key;
    // Called after make, so it changes the DUT the item will meet.
    std::function<void(LineInItems&)> arrange;
    std::string params;
    // An empty text means a pass.
    const char* code;
    const char* message;
    std::map<std::string, std::string> columns;   // "(none)": not written
    std::size_t resets;                            // HCI resets sent
};

TEST_F(LineInItems, LineInElectricalVerdictsAndColumns)
{
    // Limits are parsed in order and written as they are read, so a bad HMDELTA leaves L_LIMIT_PWR
    // at 70.00 but no R_LIMIT_PWR. The delta is judged before the levels: with the right peak at
    // 0.0000 it is 79.4664, inside the limit of 100, so the verdict comes from the right channel's
    // own limits and has no message. A refused codec write still ends in one reset, while a
    // parameter or amplifier failure ends the item before any. 2147484 s is 2147484000 ms, above
    // the signed 32-bit maximum of 2147483647.
    const line_in_row rows[] = {
        {"both channels good", zv_test::kw6301_001_key, {}, line_in_params(loose), "", "",
         {{"730000:ITEM NO", "7300"}, {"730005:L_LIMIT_PWR", "70.00"}, {"730010:L_PEAK", "79.4664"},
          {"730035:R_PEAK", "79.4664"}, {"730025:L_NPEAHZ", "1997.2046"}, {"730062:LR_PWR_Delta_LIM", "1.00"}},
         1},
        {"levels 3 dB apart", zv_test::kw6301_001_key, [](LineInItems& t) { t.set_gain(route::codec_line_in_right, -13.0); },
         line_in_params(loose), "7300-00", "[ERROR]power delta |ch1:79.47 - ch2:76.47| > 1.00",
         {{"730060:LR_PWR_Delta", "3.0000"}}, 1},
        {"right channel dead, levels judged after the delta", zv_test::kw6301_001_key,
         [](LineInItems& t) { t.set_gain(route::codec_line_in_right, -200.0); },
         line_in_params("PWRLIMIT 70 HMDELTA 30 PWRLIMIT2 70 HMDELTA2 30 LIMIT_LR_POWER_DELTA 100"), "7300-00", "",
         {{"730035:R_PEAK", "0.0000"}}, 1},
        {"left codec write refused", zv_test::kw6301_001_key, [](LineInItems& t) { t.model->refuse_xmem_write(0xA4F2, 0x12); },
         line_in_params(loose), "7300-18", "",
         {{"730010:L_PEAK", "0.0000"}, {"730035:R_PEAK", "0.0000"}, {"730045:R_HMRET", "0.0000"},
          {"730050:R_NPEAHZ", "0.0000"}, {"730060:LR_PWR_Delta", "0.0000"}},
         1},
        {"reset refused", zv_test::kw6301_001_key, [](LineInItems& t) { t.device->hci().inject(zv_test::status_fault(op_reset)); },
         line_in_params(loose), "7300-00", "", {{"730010:L_PEAK", "79.4664"}, {"730035:R_PEAK", "79.4664"}}, 1},
        {"ALGORITHM missing", zv_test::kw6301_001_key, {}, line_in_params(loose, "EXT_AMP off EXT_AMP_DELAY 0", " RETRY 0"),
         "7300-98", "",
         {{"730062:LR_PWR_Delta_LIM", "1.00"}, {"730010:L_PEAK", none}, {"730099:TIME", none}}, 0},
        {"EXT_AMP_DELAY whose milliseconds overflow", zv_test::kw6301_001_key, {},
         line_in_params(loose, "EXT_AMP on EXT_AMP_DELAY 2147484"), "7300-98", "", {{"730010:L_PEAK", none}}, 0},
        {"a limit not a number", zv_test::kw6301_001_key, {},
         line_in_params("PWRLIMIT 70 HMDELTA x PWRLIMIT2 70 HMDELTA2 30 LIMIT_LR_POWER_DELTA 1"), "7300-98", "",
         {{"730005:L_LIMIT_PWR", "70.00"}, {"730015:L_LIMIT_HMDELTA", none}, {"730030:R_LIMIT_PWR", none}}, 0},
        {"amplifier pin refused", zv_test::kw6301_001_key,
         [](LineInItems& t) { t.device->hci().inject(zv_test::status_fault(op_gpio)); },
         line_in_params(loose, "EXT_AMP on EXT_AMP_DELAY 2"), "7300-01", "", {{"730010:L_PEAK", none}}, 0},
    };
    for (const line_in_row& r : rows) {
        SCOPED_TRACE(r.name);
        make(r.key);
        // Rows without a disturbance hold an empty std::function, and calling one throws
        // std::bad_function_call.
        if (r.arrange)
            r.arrange(*this);
        const auto result = run(7300, r.params);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        for (const auto& [key, value] : r.columns)
            EXPECT_EQ(column(key), value) << key;
        EXPECT_EQ(take(op_reset).size(), r.resets);
    }
}

// Each limit is the measured figure itself, so the item passes only if equality counts as within
// the limit, for the peaks, the peak-to-spur distances and the channel delta. The text must read
// back as the same number, since a limit rounded past the figure would fail the item.
TEST_F(LineInItems, LineInElectricalAtItsLimitsPasses)
{
    // The figures the item will meet: the same two measurements from a fresh source.
    make(zv_test::kw6301_001_key);
    // Unequal channels keep the delta limit from being zero: 11.5 - 10 = 1.5 dB, the 1.5000
    // expected at the end.
    set_gain(route::codec_line_in_right, -11.5);
    br::audio_buffers left, right;
    ASSERT_TRUE(br::line_in_audio_loopback(*group, 2));
    // Renewed before the left recording and not between the two, because the item also records
    // both from a source renewed once.
    fresh_source();
    ASSERT_TRUE(br::play_and_record_tone(left, false, false));
    ASSERT_TRUE(br::line_in_audio_loopback(*group, 1));
    ASSERT_TRUE(br::play_and_record_tone(right, false, false));
    // The recordings above have used the source. Without this the item could meet other noise and
    // miss limits that leave no margin.
    fresh_source();
    const std::string limits = "PWRLIMIT " + zv_test::exact(left.peak_db) + " HMDELTA " +
                               zv_test::exact(left.peak_db - left.spur_db) + " PWRLIMIT2 " +
                               zv_test::exact(right.peak_db) + " HMDELTA2 " +
                               zv_test::exact(right.peak_db - right.spur_db) + " LIMIT_LR_POWER_DELTA " +
                               zv_test::exact(std::fabs(left.peak_db - right.peak_db));
    const auto result = run(7300, line_in_params(limits));
    EXPECT_FALSE(result.failed) << br::errline_code_text(result);
    EXPECT_EQ(column("730060:LR_PWR_Delta"), "1.5000");
}

TEST_F(LineInItems, TheAmplifierPinAndItsWait)
{
    struct row {
        std::uint32_t key;
        const char* amp;
        byte_vector words;   // empty: no GPIO command
        // The first pause expected, EXT_AMP_DELAY in seconds times 1000. It is not read for the
        // row with the amplifier off.
        std::uint32_t wait_ms;
    };
    // The GPIO words depend on the device key: 0x4000 for one, 0x10 for the other. 2147483 is the
    // largest whole delay whose milliseconds, 2147483000, fit a signed 32-bit integer; one more is
    // refused with 7300-98 in the verdict table.
    const row rows[] = {
        {zv_test::kw6301_001_key, "EXT_AMP on EXT_AMP_DELAY 3", LineInItems::gpio_words(0x4000), 3000},
        {0x04318A05, "EXT_AMP on EXT_AMP_DELAY 2", LineInItems::gpio_words(0x10), 2000},
        {zv_test::kw6301_001_key, "EXT_AMP on EXT_AMP_DELAY 2147483", LineInItems::gpio_words(0x4000), 2147483000u},
        {zv_test::kw6301_001_key, "EXT_AMP off EXT_AMP_DELAY 3", {}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.amp);
        make(r.key);
        const auto result = run(7300, line_in_params(loose, r.amp));
        EXPECT_FALSE(result.failed) << br::errline_code_text(result);
        const auto gpio = take(op_gpio);
        // With the amplifier off, the delay of 3 must be ignored: no pin command, and a first
        // pause that is not 3000.
        if (r.words.empty()) {
            EXPECT_TRUE(gpio.empty());
            EXPECT_EQ(pauses.pauses().front(), 10u);   // the first codec row's wait
        } else {
            // Ends the test on a wrong count, since the next line indexes the first command.
            ASSERT_EQ(gpio.size(), 1u);
            EXPECT_EQ(gpio[0], r.words);
            // At the front, this wait is shown to come before any wait of the codec set-up.
            EXPECT_EQ(pauses.pauses().front(), r.wait_ms);
        }
    }
}

// The item writes its limits before it acts on the incoming failure, then returns that failure
// with code and message untouched and measures nothing.
TEST_F(LineInItems, AFailedIncomingResultKeepsItsLimitColumns)
{
    make(zv_test::kw6301_001_key);
    const br::errline_type incoming(55, 3, "earlier");
    const auto result = run(7300, line_in_params(loose), incoming);
    EXPECT_EQ(br::errline_code_text(result), "55-03");
    EXPECT_EQ(result.message, "earlier");
    EXPECT_EQ(column("730005:L_LIMIT_PWR"), "70.00");
    EXPECT_EQ(column("730062:LR_PWR_Delta_LIM"), "1.00");
    EXPECT_EQ(column("730010:L_PEAK"), none);
    EXPECT_TRUE(take(0xFC0A).empty());
}

const std::string amp_params = "PWRLIMIT 70 HMDELTA 30 EXT_AMP off EXT_AMP_DELAY 0 RETRY 0 ALGORITHM 0";

TEST_F(LineInItems, WithAmpVerdicts)
{
    struct row {
        const char* name;
        std::function<void(LineInItems&)> arrange;
        std::string params;
        const char* code;
        std::map<std::string, std::string> columns;
        // Says both whether one pin command is sent and whether the pin error is traced. One flag
        // is enough because the only row with the amplifier on is the one whose pin is refused; a
        // row with an accepted pin would need two.
        bool gpio;
    };
    // Two failures share 7255-01, and PEAK tells them apart: absent when the pin is refused before
    // measuring, 79.4664 when the stop is refused afterwards. A gain of -20 takes 10 dB off the
    // peak and gives 69.4664, just under the limit of 70.
    const row rows[] = {
        {"passes on the 07 08 00 path", {}, amp_params, "",
         {{"725500:ITEM NO", "7255"}, {"725505:LIMIT_PWR", "70.0000"}, {"725510:PEAK", "79.4664"},
          {"725515:LIMIT_HMDELTA", "30.0000"}},
         false},
        {"a quieter path misses PWRLIMIT", [](LineInItems& t) { t.set_gain(route::path_7_0800, -20.0); }, amp_params,
         "7255-00", {{"725510:PEAK", "69.4664"}}, false},
        {"amplifier pin refused",
         [](LineInItems& t) { t.device->hci().inject(zv_test::status_fault(op_gpio)); },
         "PWRLIMIT 70 HMDELTA 30 EXT_AMP on EXT_AMP_DELAY 1 RETRY 0 ALGORITHM 0", "7255-01", {{"725510:PEAK", none}},
         true},
        {"07 08 00 refused", [](LineInItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_path)); },
         amp_params, "7255-12", {{"725510:PEAK", "0.0000"}}, false},
        {"measurement failed", [](LineInItems&) { zvbttool::dc_remove_element(br::SOUNDCARD_NAME); }, amp_params,
         "7255-99", {{"725510:PEAK", "0.0000"}}, false},
        {"the stop refused", [](LineInItems& t) { t.device->hci().inject(zv_test::status_fault(0xFC0A)); },
         amp_params, "7255-01", {{"725510:PEAK", "79.4664"}}, false},
        {"EXT_AMP missing", {}, "PWRLIMIT 70 HMDELTA 30 EXT_AMP_DELAY 0 RETRY 0 ALGORITHM 0", "7255-98",
         {{"725515:LIMIT_HMDELTA", "30.0000"}, {"725510:PEAK", none}}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Puts back the card name that the "measurement failed" row removes; it is kept in the
        // datacenter, not in the row's DUT.
        zv_test::publish_sound_card_settings();
        // One capture per row, so a pin error traced in one row cannot count in a later one.
        zv_test::trace_capture traces;
        make(zv_test::kw6301_001_key);
        if (r.arrange)
            r.arrange(*this);
        const auto result = run(7255, r.params);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, "");
        for (const auto& [key, value] : r.columns)
            EXPECT_EQ(column(key), value) << key;
        EXPECT_EQ(take(op_gpio).size(), r.gpio ? 1u : 0u);
        EXPECT_EQ(traces.contains("[ERROR] Set GPIO P1_6!"), r.gpio);
    }
}

// A DUT whose audio-path setting needs treatment boots silent; 7255 treats it
// for one boot before it measures, and the EEPROM keeps the old bytes.
TEST_F(LineInItems, WithAmpTreatsTheSettingFirst)
{
    zv_test::thread_virtual_clock clock{1000, zv_test::thread_virtual_clock::ticks::real_ticks};
    make(0x04318A05);
    // The setting's address and bytes must be in place before the reset below, because the DUT
    // takes the setting up as it boots.
    with_chip([&](zvsim::vdut::chip_state&) { model->setting_address = 0x33A; });
    set_eeprom(0x33A, {0x00, 0x08});
    ASSERT_EQ(dut->sendReset(1000), 0);   // the boot before the item: silent
    const auto result = run(7255, amp_params);
    EXPECT_FALSE(result.failed) << br::errline_code_text(result);
    // The same peak as on a DUT that needs no treatment, so nothing of the silent boot remains in
    // the measurement.
    EXPECT_EQ(column("725510:PEAK"), "79.4664");
    EXPECT_EQ(eeprom(0x33A, 2), (byte_vector{0x00, 0x08}));
}

}  // namespace

namespace test_line_in_items {

// Each tone item's first trace line, and a failed incoming result returned
// unchanged with ITEM NO written.
TEST_F(LineInItems, EachToneItemTracesItsTitle)
{
    const std::pair<std::uint32_t, const char*> titles[] = {
        {7300, "[site1][INFO] Line In Audio Electrical Test(7300)"},
        {7255, "[site1][INFO] Audio Test with AMP (KW6102_201)"},
        {7270, "[site1][INFO] item_audio_2ch(7270)"},
        {7260, "[site1][INFO] item_audio_dmic_with_stereo"},
        {7262, "[site1][INFO] item_audio_dmic_with_mono"},
        {7264, "[site1][INFO] item_audio_dmic_with_stereo_without_dac"},
        {7250, "[site1][INFO] item_audio_cd(7250)"},
        {7400, "[site1][INFO] item_audio_cvsd_loopback_dsp(7400)"},
    };
    make(zv_test::kw6301_001_key);
    // The parameter line below is empty, yet the code stays 12-04: the incoming failure wins over
    // missing parameters.
    const br::errline_type incoming(12, 4, "before");
    for (const auto& [item, title] : titles) {
        SCOPED_TRACE(item);
        zv_test::trace_capture traces;
        const auto result = run(item, "", incoming);
        EXPECT_EQ(br::errline_code_text(result), "12-04");
        ASSERT_FALSE(traces.lines().empty());
        EXPECT_EQ(traces.lines().front(), title);
        // The key is built from the item number: 7300 gives "730000:ITEM NO" with the value
        // "7300".
        EXPECT_EQ(column(zvbttool::format_string("%04u00:ITEM NO", item)), std::to_string(item));
    }
    EXPECT_TRUE(take(0xFC0A).empty());
}

}  // namespace
