// Audio path hooks of the audio lines against the virtual DUT: the
// audio-loopback commands, the amplifier register, the pauses and the XMemory
// marks of every hook, on the kw6301 and jx7204 lines.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fw_line_fixture.h"
#include "support/vdut_link.h"

namespace test_fw_line_audio_path {

using zvbttool::zvbtdev::dutbase_type;
using zvbttool::zvbtdev::fw_jx7204_012_type;
using zvbttool::zvbtdev::fw_jx7204_type;
using zvbttool::zvbtdev::fw_kw6301_001_type;
using zvbttool::zvbtdev::fw_kw6301_002_type;
using zvbttool::zvbtdev::fw_kw6301_203_type;
using zv_test::fw_line_test;
using zv_test::hook_case;
using steps = std::vector<std::string>;
using zv_test::operator+;

// These lists are the expected steps in the text form of the fixture. They are joined into longer
// ones, so a change here moves the expectation of every row that uses the list.
const steps open_path = {"audio 08 20 F1", "audio 08 3F 1D", "audio 09 00 00"};
const steps close_path = {"audio 08 20 00", "audio 08 3F 1C"};
// The amplifier is closed before the path. Objects in one file are initialised in the order they
// are defined, so close_path has to stay above this line. The + is zv_test's, brought in by name
// because lookup by argument searches just std for these vectors.
const steps amp_close = steps{"audio 08 3D 00"} + close_path;
// The amplifier hooks switch register 0x0014 to this value, and amp_end expects 0x02BF there: the
// two differ in bit 11 alone.
const steps amp_on = {"rf 0014=0ABF"};
const steps clear_mark = {"x A4F1=00"};
// The same XMemory address that clear_mark sets back to 00. The jx7204 lines write it after their
// I2S init and set commands.
const steps i2s_mark = {"x A4F1=9C"};

// What an amplifier finish does after amp_close: RF register back, pause, mark cleared.
// amp_end(250) gives "rf 0014=02BF", "wait 250" and "x A4F1=00"; amp_end(0) leaves the wait out,
// because a pause of 0 makes no step at all.
steps amp_end(int ms)
{
    steps s = {"rf 0014=02BF"};
    if (ms > 0)
        s.push_back(zvbttool::format_string("wait %d", ms));
    // Last on purpose: the comparison also fixes that the mark is cleared after the pause and not
    // before it.
    s.push_back("x A4F1=00");
    return s;
}

// The rows every line shares; i2s_tail: what the I2S init and set hooks end with.
std::vector<hook_case> audio_cases(const steps& i2s_tail)
{
    using d = dutbase_type;
    // Look at the right channel when changing a row: the hooks look alike but differ. Single mic
    // sends 22 09 and 34 89, dual mic mono sends 22 09 with 34 8A, and dual mic stereo sends 34 89
    // alone. The line_in amplifier set hooks write no RF register, since line_in_amp_init has
    // already done so. i2s_tail goes into the init and set rows but not into the finish rows:
    // i2s_single_mic_init expects three steps with an empty tail and four with the mark.
    return {
        {"single_mic_init", false, nullptr, [](d& x, int*) { return x.single_mic_init(); }, open_path, true, {}, {}},
        {"single_mic_set left", false, nullptr, [](d& x, int*) { return x.single_mic_set_left_ch_stereo(true); },
         {"audio 08 34 8A"}, true, {}, {}},
        {"single_mic_set right", false, nullptr, [](d& x, int*) { return x.single_mic_set_left_ch_stereo(false); },
         {"audio 08 22 09", "audio 08 34 89"}, true, {}, {}},
        {"single_mic_finish", false, nullptr, [](d& x, int*) { return x.single_mic_finish(); }, close_path + clear_mark,
         true, {}, {}},
        {"single_mic_amp_init", false, nullptr, [](d& x, int*) { return x.single_mic_amp_init(); },
         amp_on + steps{"audio 08 34 8A", "audio 08 3D 34"}, true, {}, {}},
        {"single_mic_amp_set left", false, nullptr,
         [](d& x, int*) { return x.single_mic_amp_set_left_ch_stereo(true); },
         amp_on + steps{"audio 08 34 8A", "audio 08 3D 34"}, true, {}, {}},
        {"single_mic_amp_set right", false, nullptr,
         [](d& x, int*) { return x.single_mic_amp_set_left_ch_stereo(false); },
         amp_on + steps{"audio 08 22 09", "audio 08 34 89", "audio 08 3D 38"}, true, {}, {}},
        {"single_mic_amp_finish 250", false, nullptr, [](d& x, int*) { return x.single_mic_amp_finish(250); },
         amp_close + amp_end(250), true, {}, {}},
        {"single_mic_amp_finish 0 does not wait", false, nullptr, [](d& x, int*) { return x.single_mic_amp_finish(0); },
         amp_close + amp_end(0), true, {}, {}},
        {"dual_mic_init", false, nullptr, [](d& x, int*) { return x.dual_mic_init(); }, open_path, true, {}, {}},
        {"dual_mic_set_mono left", false, nullptr, [](d& x, int*) { return x.dual_mic_set_left_ch_mono(true); },
         {"audio 08 34 8A"}, true, {}, {}},
        {"dual_mic_set_mono right", false, nullptr, [](d& x, int*) { return x.dual_mic_set_left_ch_mono(false); },
         {"audio 08 22 09", "audio 08 34 8A"}, true, {}, {}},
        {"dual_mic_set_stereo left", false, nullptr, [](d& x, int*) { return x.dual_mic_set_left_ch_stereo(true); },
         {"audio 08 34 8A"}, true, {}, {}},
        {"dual_mic_set_stereo right", false, nullptr, [](d& x, int*) { return x.dual_mic_set_left_ch_stereo(false); },
         {"audio 08 34 89"}, true, {}, {}},
        {"dual_mic_finish", false, nullptr, [](d& x, int*) { return x.dual_mic_finish(); }, close_path + clear_mark,
         true, {}, {}},
        {"dual_mic_amp_set_mono left", false, nullptr,
         [](d& x, int*) { return x.dual_mic_amp_set_left_ch_mono(true); },
         amp_on + steps{"audio 08 34 8A", "audio 08 3D 34"}, true, {}, {}},
        {"dual_mic_amp_set_mono right", false, nullptr,
         [](d& x, int*) { return x.dual_mic_amp_set_left_ch_mono(false); },
         amp_on + steps{"audio 08 22 09", "audio 08 34 8A", "audio 08 3D 34"}, true, {}, {}},
        {"dual_mic_amp_set_stereo left", false, nullptr,
         [](d& x, int*) { return x.dual_mic_amp_set_left_ch_stereo(true); },
         amp_on + steps{"audio 08 34 8A", "audio 08 3D 34"}, true, {}, {}},
        {"dual_mic_amp_set_stereo right", false, nullptr,
         [](d& x, int*) { return x.dual_mic_amp_set_left_ch_stereo(false); },
         amp_on + steps{"audio 08 34 89", "audio 08 3D 38"}, true, {}, {}},
        {"dual_mic_amp_finish", false, nullptr, [](d& x, int*) { return x.dual_mic_amp_finish(30); },
         amp_close + amp_end(30), true, {}, {}},
        {"line_in_init", false, nullptr, [](d& x, int*) { return x.line_in_init(); }, open_path, true, {}, {}},
        {"line_in_set left", false, nullptr, [](d& x, int*) { return x.line_in_set_left_ch(true); },
         {"audio 08 3E 80", "audio 08 3F 1D", "audio 08 38 81"}, true, {}, {}},
        {"line_in_set right", false, nullptr, [](d& x, int*) { return x.line_in_set_left_ch(false); },
         {"audio 08 3E 80", "audio 08 3F 1D", "audio 08 38 82"}, true, {}, {}},
        {"line_in_finish", false, nullptr, [](d& x, int*) { return x.line_in_finish(); }, close_path + clear_mark, true,
         {}, {}},
        {"line_in_amp_init", false, nullptr, [](d& x, int*) { return x.line_in_amp_init(); },
         amp_on + open_path +
             steps{"audio 08 3E 80", "audio 08 44 E3", "audio 08 3C 00", "audio 08 41 AD", "audio 08 3D 3C"},
         true, {}, {}},
        {"line_in_amp_set left writes no RF register", false, nullptr,
         [](d& x, int*) { return x.line_in_amp_set_left_ch(true); }, {"audio 08 3D 34"}, true, {}, {}},
        {"line_in_amp_set right", false, nullptr, [](d& x, int*) { return x.line_in_amp_set_left_ch(false); },
         {"audio 08 3D 38"}, true, {}, {}},
        {"line_in_amp_finish", false, nullptr, [](d& x, int*) { return x.line_in_amp_finish(5); },
         amp_close + amp_end(5), true, {}, {}},
        {"i2s_single_mic_init", false, nullptr, [](d& x, int*) { return x.i2s_single_mic_init(); },
         open_path + i2s_tail, true, {}, {}},
        {"i2s_single_mic_set left", false, nullptr,
         [](d& x, int*) { return x.i2s_single_mic_set_left_ch_stereo(true); },
         steps{"audio 08 22 00", "audio 08 34 8A"} + i2s_tail, true, {}, {}},
        {"i2s_single_mic_set right", false, nullptr,
         [](d& x, int*) { return x.i2s_single_mic_set_left_ch_stereo(false); },
         steps{"audio 08 22 01", "audio 08 34 89"} + i2s_tail, true, {}, {}},
        {"i2s_single_mic_finish", false, nullptr, [](d& x, int*) { return x.i2s_single_mic_finish(7); },
         amp_close + amp_end(7), true, {}, {}},
        {"i2s_line_in_init", false, nullptr, [](d& x, int*) { return x.i2s_line_in_init(); }, open_path + i2s_tail,
         true, {}, {}},
        {"i2s_line_in_set left", false, nullptr, [](d& x, int*) { return x.i2s_line_in_set_left_ch(true); },
         steps{"audio 08 22 00", "audio 08 3E 80", "audio 08 3F 1D", "audio 08 38 81"} + i2s_tail, true, {}, {}},
        {"i2s_line_in_set right", false, nullptr, [](d& x, int*) { return x.i2s_line_in_set_left_ch(false); },
         steps{"audio 08 22 00", "audio 08 3E 80", "audio 08 3F 1D", "audio 08 38 82"} + i2s_tail, true, {}, {}},
        {"i2s_line_in_finish", false, nullptr, [](d& x, int*) { return x.i2s_line_in_finish(); },
         close_path + clear_mark, true, {}, {}},
    };
}

// An empty class that gives the tests here their own suite name; run_cases, open and with_chip
// come from fw_line_test.
class audio_path : public fw_line_test {};

TEST_F(audio_path, kw6301_lines_send_the_i2s_commands_without_the_mark)
{
    // An empty tail means the I2S rows end with their last audio command, so a mark written on
    // these lines would fail the comparison as an extra step.
    run_cases<fw_kw6301_002_type>(audio_cases({}));
    run_cases<fw_kw6301_203_type>(audio_cases({}));
}

TEST_F(audio_path, jx7204_lines_mark_0xA4F1_after_the_i2s_init_and_set_commands)
{
    // The key is passed because these lines have steps that depend on it. None of the rows writes
    // the EEPROM, so the GPIO step that can go ahead of such a write does not appear in the
    // expected lists.
    run_cases<fw_jx7204_type>(audio_cases(i2s_mark), 0x07F1A018);
    // The same table and tail as for fw_jx7204_type, run again because the sub-line is a class of
    // its own and could replace a hook.
    run_cases<fw_jx7204_012_type>(audio_cases(i2s_mark), 0x07E08A27);
}

TEST_F(audio_path, kw6301_001_shares_every_path_but_i2s)
{
    // The tail is of no matter here, since the rows that would use it are taken out next.
    std::vector<hook_case> cases = audio_cases({});
    // Picks the rows by the start of their name, so the names are more than labels: a new I2S row
    // has to begin with "i2s" or it would run on this line as well. Eight of the 36 rows go and 28
    // stay. On this line the I2S hooks return false and send nothing, as the audio_line suite
    // checks.
    std::erase_if(cases, [](const hook_case& c) { return std::string(c.name).starts_with("i2s"); });
    run_cases<fw_kw6301_001_type>(cases);
}

TEST_F(audio_path, the_chip_logs_the_commands_it_accepted)
{
    // The right channel is chosen because it adds two commands, 22 09 and 34 89, where the left
    // one sends a single command.
    dutbase_type& d = open<fw_kw6301_002_type>();
    EXPECT_TRUE(d.single_mic_init());
    EXPECT_TRUE(d.single_mic_set_left_ch_stereo(false));
    std::vector<zvsim::vdut::audio_command> log;
    // Copied out inside with_chip, so that the comparison works on the test's own copy and not on
    // the chip's state.
    with_chip([&](zvsim::vdut::chip_state& s) { log = s.audio.commands; });
    // Three commands from the init and two from the set, in the order sent. The step lists of the
    // other tests also hold refused commands; this log is the chip's side and shows that the bytes
    // were taken.
    EXPECT_EQ(log, (std::vector<zvsim::vdut::audio_command>{
                       {0x08, 0x20, 0xF1}, {0x08, 0x3F, 0x1D}, {0x09, 0x00, 0x00}, {0x08, 0x22, 0x09}, {0x08, 0x34, 0x89}}));
}

TEST_F(audio_path, failures_stop_the_hook_where_they_happen)
{
    // Each row refuses one kind of command, and the refused one is still listed as the last step.
    // In the first row the 1 lets one audio command pass, so 08 20 F1 succeeds, 08 3F 1D fails and
    // the remaining six are not sent. In the second, the refused close ends the hook before the RF
    // register, the pause and the mark. In the last, the path is already closed when the write of
    // the mark fails, and the hook still returns false.
    run_cases<fw_kw6301_002_type>({
        {"second command of line_in_amp_init refused", false, [](fw_line_test& t) { t.refuse(0xFC69, 1); },
         [](dutbase_type& d, int*) { return d.line_in_amp_init(); },
         {"rf 0014=0ABF", "audio 08 20 F1", "audio 08 3F 1D"}, false, {},
         {"[ERROR] line_in_amp_init: audio loopback (08, 3F, 1D) failed"}},
        {"amplifier close refused: RF stays on, no mark cleared", false, [](fw_line_test& t) { t.refuse(0xFC69); },
         [](dutbase_type& d, int*) { return d.single_mic_amp_finish(100); }, {"audio 08 3D 00"}, false, {}, {}},
        {"amplifier RF write refused", false, [](fw_line_test& t) { t.refuse(0xFC2E); },
         [](dutbase_type& d, int*) { return d.dual_mic_amp_set_left_ch_mono(true); }, {"rf 0014=0ABF"}, false, {},
         {"[ERROR] DUT writeRf Failed!"}},
        {"mark write refused", false, [](fw_line_test& t) { t.refuse(0xFC0A); },
         [](dutbase_type& d, int*) { return d.line_in_finish(); }, close_path + clear_mark, false, {},
         {"[ERROR] stop Audio loopback. XMem(A4F1) : 00"}},
    });
}

}  // namespace
