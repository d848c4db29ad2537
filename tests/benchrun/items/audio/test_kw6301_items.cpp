// The kw6301 audio-path items 7140 to 7205 on virtual DUTs of the kw6301 and
// jx7204 lines whose audio path is modelled.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "audio_item_rig.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "support/device_keys.h"
#include "support/dut_on_vdut.h"
#include "support/scratch_dir.h"

namespace br = zvbttool::benchrun;
using zvbttool::zvbtdev::dutbase_type;
using zvsim::vdut::audio_command;

namespace test_kw6301_items {

// Checks twelve audio-path items by comparing the commands each one makes the simulated chip
// record with those recorded when the hooks of its table entry are called directly. The table
// gives each item's channel count, amplifier use, delay key and hook sequence, and params_of turns
// an entry into the parameter text. The remaining tests start from that text and change one thing,
// such as a value, a fault, a gain or a missing setting, then check the code, the message, the
// columns and how far the item got. A device is built first with make, and faults are planted on
// it before run.
constexpr std::uint16_t op_audio_loopback = 0xFC69;
// What column() gives for a column that was not filled; the tests compare with it to show that a
// value is absent.
constexpr const char* none = "(none)";
constexpr std::uint32_t kw6301_001 = zv_test::kw6301_001_key;
constexpr std::uint32_t kw6301_002 = 0x06708A1D;
constexpr std::uint32_t kw6301_203 = 0x08208A24;
constexpr std::uint32_t jx7204 = 0x0791A017;

using hook_call = std::function<bool(dutbase_type&)>;

// A member as the station's table gives it: the hooks it calls in order, with
// their arguments, and its parameters.
struct member {
    std::uint32_t item;
    // Two channels measured one after the other, each with its own pair of limits.
    bool two;
    // Decides the MFB level while EXT_AMP is on: low for the amplifier members, high for the
    // others.
    bool amplifier;
    const char* delay_key;   // after EXT_AMP ("" none)
    // The bool given to a set hook is the left flag, so true then false means channel 1 then
    // channel 2. The amplifier members end with finish(0), which has to agree with the delay of
    // "0" that params_of writes.
    std::vector<hook_call> calls;
};

// The table is built once, on the first call, and stays for the whole program, so references to
// its entries remain valid. One-channel entries differ in their middle: 7170 and 7180 go straight
// from init to finish, 7150 has a second init, and 7200 sets the left flag.
const std::vector<member>& members()
{
    static const std::vector<member> all = {
        {7140, true, true, "EXT_DELAY", {[](dutbase_type& d) { return d.dual_mic_init(); }, [](dutbase_type& d) { return d.dual_mic_amp_set_left_ch_mono(true); }, [](dutbase_type& d) { return d.dual_mic_amp_set_left_ch_mono(false); }, [](dutbase_type& d) { return d.dual_mic_amp_finish(0); }}},
        {7145, true, true, "EXT_DELAY", {[](dutbase_type& d) { return d.dual_mic_init(); }, [](dutbase_type& d) { return d.dual_mic_amp_set_left_ch_stereo(true); }, [](dutbase_type& d) { return d.dual_mic_amp_set_left_ch_stereo(false); }, [](dutbase_type& d) { return d.dual_mic_amp_finish(0); }}},
        {7150, false, true, "EXT_DELAY", {[](dutbase_type& d) { return d.single_mic_init(); }, [](dutbase_type& d) { return d.single_mic_amp_init(); }, [](dutbase_type& d) { return d.single_mic_amp_finish(0); }}},
        {7155, true, true, "EXT_DELAY", {[](dutbase_type& d) { return d.single_mic_init(); }, [](dutbase_type& d) { return d.single_mic_amp_set_left_ch_stereo(true); }, [](dutbase_type& d) { return d.single_mic_amp_set_left_ch_stereo(false); }, [](dutbase_type& d) { return d.single_mic_amp_finish(0); }}},
        {7160, true, false, "EXT_AMP_DELAY", {[](dutbase_type& d) { return d.dual_mic_init(); }, [](dutbase_type& d) { return d.dual_mic_set_left_ch_mono(true); }, [](dutbase_type& d) { return d.dual_mic_set_left_ch_mono(false); }, [](dutbase_type& d) { return d.dual_mic_finish(); }}},
        {7165, true, false, "EXT_AMP_DELAY", {[](dutbase_type& d) { return d.dual_mic_init(); }, [](dutbase_type& d) { return d.dual_mic_set_left_ch_stereo(true); }, [](dutbase_type& d) { return d.dual_mic_set_left_ch_stereo(false); }, [](dutbase_type& d) { return d.dual_mic_finish(); }}},
        {7170, false, false, "EXT_AMP_DELAY", {[](dutbase_type& d) { return d.single_mic_init(); }, [](dutbase_type& d) { return d.single_mic_finish(); }}},
        {7175, true, false, "EXT_AMP_DELAY", {[](dutbase_type& d) { return d.single_mic_init(); }, [](dutbase_type& d) { return d.single_mic_set_left_ch_stereo(true); }, [](dutbase_type& d) { return d.single_mic_set_left_ch_stereo(false); }, [](dutbase_type& d) { return d.single_mic_finish(); }}},
        {7180, false, true, "EXT_DELAY", {[](dutbase_type& d) { return d.line_in_amp_init(); }, [](dutbase_type& d) { return d.line_in_amp_finish(0); }}},
        {7185, true, true, "EXT_DELAY", {[](dutbase_type& d) { return d.line_in_amp_init(); }, [](dutbase_type& d) { return d.line_in_amp_set_left_ch(true); }, [](dutbase_type& d) { return d.line_in_amp_set_left_ch(false); }, [](dutbase_type& d) { return d.line_in_amp_finish(0); }}},
        {7200, false, false, "", {[](dutbase_type& d) { return d.line_in_init(); }, [](dutbase_type& d) { return d.line_in_set_left_ch(true); }, [](dutbase_type& d) { return d.line_in_finish(); }}},
        {7205, true, false, "", {[](dutbase_type& d) { return d.line_in_init(); }, [](dutbase_type& d) { return d.line_in_set_left_ch(true); }, [](dutbase_type& d) { return d.line_in_set_left_ch(false); }, [](dutbase_type& d) { return d.line_in_finish(); }}},
    };
    return all;
}

// Throws for an unknown number, so a mistyped item ends the test instead of running with the wrong
// parameters.
const member& member_of(std::uint32_t item)
{
    for (const member& m : members())
        if (m.item == item)
            return m;
    throw std::out_of_range("no such member");
}

// A member's whole parameter text; replace maps a key to its value ("" leaves the key out).
std::string params_of(const member& m, const std::map<std::string, std::string>& replace = {})
{
    // A vector keeps the keys in the order written here, where a map would sort them. For 7150 the
    // result is "LIMIT_PWR 60 LIMIT_HMDELTA 20 EXT_AMP on EXT_DELAY 0 RETRY 0 ALGORITHM 0".
    std::vector<std::pair<std::string, std::string>> pairs;
    if (m.two)
        pairs = {{"LIMIT_PWR1", "60"}, {"LIMIT_HMDELTA1", "20"}, {"LIMIT_PWR2", "60"}, {"LIMIT_HMDELTA2", "20"}};
    else
        pairs = {{"LIMIT_PWR", "60"}, {"LIMIT_HMDELTA", "20"}};
    pairs.emplace_back("EXT_AMP", "on");
    // 7200 and 7205 have no delay key, so their text goes from EXT_AMP straight to RETRY.
    if (*m.delay_key != '\0')
        pairs.emplace_back(m.delay_key, "0");
    pairs.emplace_back("RETRY", "0");
    pairs.emplace_back("ALGORITHM", "0");
    std::string text;
    for (auto [key, value] : pairs) {
        // Only keys the member already has can be replaced; any other key in the map is passed
        // over without an error.
        if (const auto it = replace.find(key); it != replace.end())
            value = it->second;
        // An empty value drops the key together with its value, which is how the tests make a
        // parameter missing. The space is put in front of every pair but the first.
        if (!value.empty())
            text += (text.empty() ? "" : " ") + key + " " + value;
    }
    return text;
}

// Fixture that reads the chip's audio command log, emptying it or only counting it, and picks the
// MFB calls out of the board's log.
class Kw6301Items : public zv_test::audio_item_test {
public:
    // Copies and empties the log in one visit to the chip state, so each call returns only the
    // commands recorded since the last one.
    std::vector<audio_command> take_audio_log()
    {
        std::vector<audio_command> log;
        with_chip([&](zvsim::vdut::chip_state& s) {
            log = s.audio.commands;
            s.audio.commands.clear();
        });
        return log;
    }
    // Leaves the log as it is, so it can be asked in the middle of a run without disturbing what
    // take_audio_log returns later.
    std::size_t audio_log_size()
    {
        std::size_t n = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { n = s.audio.commands.size(); });
        return n;
    }
    std::vector<std::string> mfb_calls() const
    {
        std::vector<std::string> found;
        for (const std::string& call : board->log())
            if (call.rfind("SetControlBit30", 0) == 0)
                found.push_back(call);
        return found;
    }
};

// Every member on each audio line: it passes, and the DUT saw exactly the
// member's hooks in order with their left flags (7200: true on its one
// channel), MFB driven before the first of them.
TEST_F(Kw6301Items, EveryMemberOnEachLineCallsItsHooksInOrder)
{
    for (const std::uint32_t key : {kw6301_001, kw6301_002, kw6301_203, jx7204}) {
        for (const member& m : members()) {
            SCOPED_TRACE(zvbttool::format_string("key 0x%08X item %u", key, m.item));
            make(key);
            // A start value that cannot pass: if MFB is never driven, 99 remains and the check for
            // 0 fails.
            std::size_t before_mfb = 99;
            // Notes how many audio commands the chip had seen when MFB was driven; 0 means that no
            // hook had sent one yet.
            board->on_call([&](const std::string& call) {
                if (call.rfind("SetControlBit30", 0) == 0)
                    before_mfb = audio_log_size();
            });
            const auto result = run(m.item, params_of(m));
            board->on_call({});
            EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
            EXPECT_EQ(before_mfb, 0u);
            EXPECT_EQ(mfb_calls(), std::vector<std::string>{m.amplifier ? "SetControlBit30(0)" : "SetControlBit30(1)"});
            // Has to be taken before the hooks are called below, since both sets of commands go
            // into the same log.
            const auto seen = take_audio_log();
            // The direct calls on the same DUT produce the expected log, so the test needs no
            // command bytes of its own and holds for all four keys.
            for (const hook_call& call : m.calls)
                ASSERT_TRUE(call(*dut));
            EXPECT_EQ(seen, take_audio_log());
        }
    }
}

TEST_F(Kw6301Items, WithoutExtAmpMfbIsNotTouched)
{
    // One member that would drive MFB low and one that would drive it high.
    for (const std::uint32_t item : {7140u, 7170u}) {
        make(kw6301_001);
        EXPECT_FALSE(run(item, params_of(member_of(item), {{"EXT_AMP", "off"}})).failed);
        EXPECT_TRUE(mfb_calls().empty());
    }
}

TEST_F(Kw6301Items, ColumnsAndMessage)
{
    make(kw6301_001);
    // With EXT_AMP on and a delay of 2 the columns read "1.0000" and "2.0000", as figures are
    // written with four decimals.
    ASSERT_FALSE(run(7150, params_of(member_of(7150), {{"EXT_DELAY", "2"}})).failed);
    EXPECT_EQ(column("715000:ITEM NO"), "7150");
    EXPECT_EQ(column("715005:PWRLIMIT"), "60.0000");
    EXPECT_EQ(column("715015:HMDELTA"), "20.0000");
    // In the one-channel members the EXT_AMP switch appears under this name; 7175 below shows it
    // as EXT_AMP.
    EXPECT_EQ(column("715030:SWITCH_PATH"), "1.0000");
    EXPECT_EQ(column("715035:EXT_DELAY"), "2.0000");
    // The measured figures are only checked for being there, because their values come from the
    // simulated audio path.
    EXPECT_NE(column("715010:PEAK"), none);
    EXPECT_NE(column("715099:TIME"), none);
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0].rfind("'Peak:", 0), 0u) << outputs()[0];
    EXPECT_NE(outputs()[0].find("(60.00), HmDelta:"), std::string::npos) << outputs()[0];

    make(kw6301_001);
    ASSERT_FALSE(run(7205, params_of(member_of(7205))).failed);
    // Both channels and the time go into one output text, each part in its own quotes, with the
    // left channel first.
    EXPECT_EQ(outputs().back().rfind("'[line_in_L] Peak:", 0), 0u) << outputs().back();
    EXPECT_NE(outputs().back().find("' '[line_in_R] Peak:"), std::string::npos) << outputs().back();
    EXPECT_NE(outputs().back().find("' 'time:"), std::string::npos) << outputs().back();
    // 7205 takes no delay, so the column must not even be declared.
    EXPECT_FALSE(declared("720555:EXT_DELAY"));

    make(kw6301_001);
    ASSERT_FALSE(run(7175, params_of(member_of(7175), {{"EXT_AMP", "off"}})).failed);
    // Switched off is still reported, as 0, not left blank.
    EXPECT_EQ(column("717555:EXT_AMP"), "0.0000");
}

// The amplifier members pass EXT_DELAY to their finish hook in milliseconds.
TEST_F(Kw6301Items, ExtDelayIsTheFinishHooksWait)
{
    make(kw6301_001);
    ASSERT_FALSE(run(7185, params_of(member_of(7185), {{"EXT_DELAY", "2"}})).failed);
    const auto waits = pauses.pauses();
    // 2 s become one pause of 2000 ms. Exactly one is expected although 7185 measures two
    // channels, because the finish hook runs once, after both.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 2000u), 1);
    EXPECT_EQ(column("718555:EXT_DELAY"), "2.0000");
}

TEST_F(Kw6301Items, RefusedHooksAndTones)
{
    struct row {
        const char* name;
        std::uint32_t item;
        // Runs after make, so it can plant a fault on the new device or, as the last row does,
        // replace that device by calling make itself.
        std::function<void(Kw6301Items&)> arrange;
        const char* code;
        const char* message;
    };
    // The number given to status_fault is how many loopback commands succeed first: 3 gets past an
    // init hook, and 5 also past the first channel's set hook. Removing the sound card's name
    // instead lets the hooks succeed and the tone fail. In these rows init and finish failures end
    // in 01 and MFB in 04; set hook and tone failures share 30, except that 7150 gives its tone
    // 35.
    const row rows[] = {
        // The first audio-loopback command of the second channel's set hook (after init 3, set 2).
        {"7140 set hook of channel 2", 7140,
         [](Kw6301Items& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback, 5)); }, "7140-30",
         "[ERROR MIC1] set_left: is_left_ch 0"},
        {"7150 set hook", 7150,
         [](Kw6301Items& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback, 3)); }, "7150-30",
         "[ERROR MIC0] set_left_mono fail"},
        {"7200 set hook", 7200,
         [](Kw6301Items& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback, 3)); }, "7200-30",
         "[ERROR AIL] set_left: is_left_ch 1"},
        {"7205 init hook", 7205,
         [](Kw6301Items& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback)); }, "7205-01",
         "[ERROR] line_in_init at item_audio_kw6301_line_in_stereo"},
        {"7200 init hook", 7200,
         [](Kw6301Items& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback)); }, "7200-01",
         "[ERROR] line_inc_init at item_audio_kw6301_line_in_mono"},
        // 7170: init 3 commands, then the finish's first.
        {"7170 finish hook", 7170,
         [](Kw6301Items& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback, 3)); }, "7170-01",
         "[ERROR] single_mic_finish at item_audio_kw6301_mono"},
        {"7150 tone", 7150, [](Kw6301Items&) { zvbttool::dc_remove_element(br::SOUNDCARD_NAME); }, "7150-35",
         "[ERROR] tone_test: is_stereo 0, is_left_ch 0"},
        {"7200 tone", 7200, [](Kw6301Items&) { zvbttool::dc_remove_element(br::SOUNDCARD_NAME); }, "7200-30",
         "[ERROR] tone_test: is_stereo 0, is_left_ch 1"},
        {"7140 tone", 7140, [](Kw6301Items&) { zvbttool::dc_remove_element(br::SOUNDCARD_NAME); }, "7140-30",
         "[ERROR MIC0] tone_test: is_mono 1, is_left_ch 1"},
        {"7155 tone", 7155, [](Kw6301Items&) { zvbttool::dc_remove_element(br::SOUNDCARD_NAME); }, "7155-30",
         "[ERROR MIC0] tone_test: is_stereo 1, is_left_ch 1"},
        {"7160 MFB refused", 7160, [](Kw6301Items& t) { t.board->fail("SetControlBit30"); }, "7160-04",
         "[ERROR] set MFB to high"},
        {"7180 MFB refused", 7180, [](Kw6301Items& t) { t.board->fail("SetControlBit30"); }, "7180-04",
         "[ERROR] set MFB to low"},
        // A model without the kw6301 or jx7204 audio lines keeps the base's false.
        {"embedded-flash model", 7165, [](Kw6301Items& t) { t.make(0x07C0A01C); }, "7165-01",
         "[ERROR] dual_mic_init at item_audio_kw6301_dmic_stereo"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The tone rows remove the sound card's name, so the settings are published again before
        // each row to keep that from reaching the next one.
        zv_test::publish_sound_card_settings();
        make(kw6301_001);
        r.arrange(*this);
        const auto result = run(r.item, params_of(member_of(r.item)));
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        // A refused step must leave no output text, since there is no complete measurement to
        // report.
        EXPECT_TRUE(outputs().empty());
        for (const auto& [key, value] : owner->results) {
            // Cuts off the item number, the position and the colon, 4 + 2 + 1 = 7 characters:
            // "715010:PEAK" becomes "PEAK".
            const std::string name = key.substr(7);
            // Limits and switches may already be filled when a step fails, but no peak of either
            // channel and no time. Searching for PEAK also catches names such as MIC1_PEAK.
            EXPECT_TRUE(name.find("PEAK") == std::string::npos && name != "TIME") << key;
        }
    }
}

// A tone failure on channel 2: channel 1's dumps stay, no measurement column,
// and the path is left running (no finish hook).
TEST_F(Kw6301Items, SecondChannelToneFailureKeepsTheFirstDump)
{
    zv_test::scratch_dir folder;
    // The recordings are written only for this setting, and the scratch folder gives them a place
    // where the number of files can be counted.
    zvbttool::dc_set_bool(br::DEBUG_ENABLE_AUDIO_LOG, true);
    zvbttool::dc_set_string(br::DEBUG_AUDIO_LOG_PATH, folder.path().string());
    make(kw6301_001);
    // Only the right channel's tone is taken away, so channel 1 measures normally and the failure
    // falls on channel 2.
    zvbttool::dc_remove_element(br::AUDIO_RAW_DATA_1K_TONE_STEREO_R);
    const auto result = run(7165, params_of(member_of(7165)));
    EXPECT_EQ(br::errline_code_text(result), "7165-30");
    EXPECT_EQ(result.message, "[ERROR MIC1] tone_test: is_stereo 1, is_left_ch 0");
    EXPECT_EQ(zv_test::scratch_dir::names(folder.path()).size(), 3u);   // channel 1's recording, spectrum, WAV
    // Channel 1 was measured, yet its peak is missing too: the measurement columns are filled only
    // after both channels have succeeded.
    EXPECT_EQ(column("716510:MIC1_PEAK"), none);
    EXPECT_EQ(column("716599:TIME"), none);
    const auto log = take_audio_log();
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back(), (audio_command{0x08, 0x3F, 0x1C}));   // close_path's last command not sent
}

TEST_F(Kw6301Items, LimitVerdicts)
{
    // Both channels low: channel 1 alone is named, after both channels' columns.
    make(kw6301_001);
    // -200.0 on both routes pushes both peaks far below the limit of 60.
    set_gain(route::codec_mic_left, -200.0);
    set_gain(route::codec_mic_right, -200.0);
    auto result = run(7175, params_of(member_of(7175)));
    EXPECT_EQ(br::errline_code_text(result), "7175-00");
    EXPECT_EQ(result.message, "MIC1 => L test fail");
    EXPECT_NE(column("717510:MICL_PEAK"), none);
    EXPECT_NE(column("717535:MICR_PEAK"), none);
    // Unlike a refused hook or tone, a figure outside its limit is a finished measurement, so the
    // peaks and the time are reported beside code 00.
    EXPECT_NE(column("717599:TIME"), none);

    // Channel 2 alone low.
    make(kw6301_001);
    // With the left route untouched channel 1 passes, so the verdict goes on to name channel 2.
    set_gain(route::codec_line_in_right, -200.0);
    result = run(7205, params_of(member_of(7205)));
    EXPECT_EQ(br::errline_code_text(result), "7205-00");
    EXPECT_EQ(result.message, "line_in => R test fail");

    // A harmonic delta under its limit.
    make(kw6301_001);
    // The power limit stays at 60, so raising this limit to 200 leaves the harmonic delta as the
    // cause of the failure.
    result = run(7180, params_of(member_of(7180), {{"LIMIT_HMDELTA", "200"}}));
    EXPECT_EQ(br::errline_code_text(result), "7180-00");
    EXPECT_EQ(result.message, "Line_In Mono AMP test limitation fail");
}

TEST_F(Kw6301Items, FiguresEqualToTheirLimitsPass)
{
    make(kw6301_001);
    // Opens the same path the item will use and measures it once by hand, to learn the figures
    // that then serve as limits.
    ASSERT_TRUE(dut->single_mic_init());
    fresh_source();
    br::audio_buffers record;
    ASSERT_TRUE(br::play_and_record_tone(record, false, false));
    // The source starts afresh before both measurements, so the item meets the same signal and
    // gets the same peak and spur; otherwise equal figures could not be expected.
    fresh_source();
    // The limits are the measured peak and peak minus spur themselves, so a verdict that failed on
    // equality would show here. The text has to keep full precision, because a limit rounded
    // upwards would lie above the figure.
    const auto result = run(7170, params_of(member_of(7170), {{"LIMIT_PWR", zv_test::exact(record.peak_db)},
                                                              {"LIMIT_HMDELTA", zv_test::exact(record.peak_db - record.spur_db)}}));
    EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
    EXPECT_EQ(column("717010:PEAK"), zvbttool::format_string("%.4f", record.peak_db));
}

TEST_F(Kw6301Items, MalformedParametersGive98)
{
    struct row {
        std::uint32_t item;
        std::map<std::string, std::string> replace;
        // Shows how far the reading of parameters got: values before the bad one have filled their
        // columns, the bad one has not.
        std::map<std::string, std::string> columns;
    };
    // In the EXT_AMP "maybe" row the second power limit is there and EXT_AMP is not. A delay of
    // 2147484 s would be 2147484000 ms, more than the largest 32-bit int, 2147483647, so it is
    // refused like a word that is no number.
    const row rows[] = {
        {7140, {{"RETRY", ""}}, {{"714040:MIC2_HMDELTA", "20.0000"}, {"714055:EXT_DELAY", "0.0000"}}},
        {7205, {{"ALGORITHM", ""}}, {{"720530:LIR_PWRLIMIT", "60.0000"}}},
        {7160, {{"EXT_AMP_DELAY", ""}}, {{"716055:EXT_AMP", "1.0000"}}},
        {7165, {{"EXT_AMP_DELAY", ""}}, {}},
        {7170, {{"EXT_AMP_DELAY", ""}}, {{"717030:SWITCH_PATH", "1.0000"}}},
        {7175, {{"EXT_AMP_DELAY", ""}}, {}},
        {7160, {{"EXT_AMP", "maybe"}}, {{"716055:EXT_AMP", none}, {"716030:MIC2_PWRLIMIT", "60.0000"}}},
        {7150, {{"EXT_DELAY", "2147484"}}, {{"715030:SWITCH_PATH", "1.0000"}, {"715035:EXT_DELAY", none}}},
        {7180, {{"LIMIT_HMDELTA", "x"}}, {{"718005:PWRLIMIT", "60.0000"}, {"718015:HMDELTA", none}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.item);
        make(kw6301_001);
        const auto result = run(r.item, params_of(member_of(r.item), r.replace));
        EXPECT_EQ(br::errline_code_text(result), zvbttool::format_string("%u-98", r.item));
        EXPECT_EQ(result.message, "");
        for (const auto& [key, value] : r.columns)
            EXPECT_EQ(column(key), value) << key;
        // Bad parameters are refused before MFB is driven.
        EXPECT_TRUE(board->log().empty());
    }
    // The largest delay whose milliseconds fit an int.
    make(kw6301_001);
    // 2147483 s are 2147483000 ms, 647 below the int's limit. The pauses are recorded by the rig,
    // so the test does not wait the nearly 25 days this would take.
    EXPECT_FALSE(run(7150, params_of(member_of(7150), {{"EXT_DELAY", "2147483"}})).failed);
    const auto waits = pauses.pauses();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 2147483000u), 1);
}

TEST_F(Kw6301Items, AFailedIncomingResultComesBackUntouched)
{
    // Goes through the whole table, as every item has to hand an earlier failure back by itself.
    for (const member& m : members()) {
        SCOPED_TRACE(m.item);
        make(kw6301_001);
        const br::errline_type incoming(1234, 7, "earlier");
        const auto result = run(m.item, params_of(m), incoming);
        EXPECT_EQ(br::errline_code_text(result), "1234-07");
        EXPECT_EQ(result.message, "earlier");
        // The item number and the limits are filled even though nothing is measured, so the
        // parameters are still read.
        EXPECT_EQ(column(zvbttool::format_string("%u00:ITEM NO", m.item)), std::to_string(m.item));
        // The first limit's name depends on the member: LIL for 7185 and 7205, MIC1 for 7140, 7160
        // and 7165, MICL for the other two-channel members, and no prefix for one channel.
        EXPECT_EQ(column(zvbttool::format_string("%u05:%s", m.item, m.two ? (m.item == 7185 || m.item == 7205 ? "LIL_PWRLIMIT" : (m.item == 7140 || m.item == 7160 || m.item == 7165 ? "MIC1_PWRLIMIT" : "MICL_PWRLIMIT")) : "PWRLIMIT")),
                  "60.0000");
        // No packet to the chip and no call to the board: the item returns before it touches the
        // hardware.
        EXPECT_TRUE(device->hci().host_packets().empty());
        EXPECT_TRUE(board->log().empty());
    }
}

}  // namespace
