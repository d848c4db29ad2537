// The kw6304-family I2S items 7172 to 7468 and the placeholders 7162, 7167
// on virtual DUTs of the I2S-capable lines (kw6301 002, jx7204) whose audio
// path is modelled; kw6301 001 keeps the base's refusal.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "audio_item_rig.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "benchrun/registry/tester_registry.h"
#include "support/device_keys.h"
#include "support/dut_on_vdut.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::zvbtdev::dutbase_type;
using zvsim::vdut::audio_command;

namespace test_i2s_items {

// Checks the I2S items against the device's own path operations: the audio commands an item causes
// must equal those of calling the operations directly. One table holds each working item's passing
// parameters, its use of the MFB line and these reference calls, and the other tests borrow the
// parameters from it. The virtual chip logs the commands, and reading the log empties it, so every
// comparison covers only what happened since the last reading. Other tests break the path at
// chosen points, or check that nothing reaches the hardware when an item is refused early.
constexpr std::uint16_t op_audio_loopback = 0xFC69;
constexpr const char* none = "(none)";
constexpr std::uint32_t kw6301_001 = zv_test::kw6301_001_key;
constexpr std::uint32_t kw6301_002 = 0x06708A1D;
constexpr std::uint32_t jx7204 = 0x0791A017;

using hook_call = std::function<bool(dutbase_type&)>;

// What a working item needs to pass and what it should do to the device. The calls are not made by
// the item; the test replays them afterwards to get the expected commands.
struct member {
    std::uint32_t item;
    std::string params;
    // True when the item pulls MFB low before its path starts and lets it high again at the end.
    bool mfb;
    std::vector<hook_call> calls;   // the path operations in order, with their arguments
};

const std::vector<member>& members()
{
    // Built once and kept for the whole run, so references handed out stay valid. Items with two
    // limits select the left channel and then the right one, 7202 selects left only, and 7172 and
    // 7468 select none. The EXT_DELAY of 7467 is the largest 32-bit value and still passes: its
    // line-in finish takes no wait, so the number is never turned into milliseconds.
    static const std::vector<member> all = {
        {7172, "LIMIT_PWR 60 EXT_DELAY 0 RETRY 0 ALGORITHM 0", true,
         {[](dutbase_type& d) { return d.i2s_single_mic_init(); }, [](dutbase_type& d) { return d.i2s_single_mic_finish(0); }}},
        {7177, "LIMIT_PWR1 60 LIMIT_PWR2 60 EXT_DELAY 0 RETRY 0 ALGORITHM 0", true,
         {[](dutbase_type& d) { return d.i2s_single_mic_init(); }, [](dutbase_type& d) { return d.i2s_single_mic_set_left_ch_stereo(true); },
          [](dutbase_type& d) { return d.i2s_single_mic_set_left_ch_stereo(false); }, [](dutbase_type& d) { return d.i2s_single_mic_finish(0); }}},
        {7202, "LIMIT_PWR 60 RETRY 0 ALGORITHM 0", true,
         {[](dutbase_type& d) { return d.i2s_line_in_init(); }, [](dutbase_type& d) { return d.i2s_line_in_set_left_ch(true); },
          [](dutbase_type& d) { return d.i2s_line_in_finish(); }}},
        {7207, "LIMIT_PWR1 60 LIMIT_PWR2 60 RETRY 0 ALGORITHM 0", true,
         {[](dutbase_type& d) { return d.i2s_line_in_init(); }, [](dutbase_type& d) { return d.i2s_line_in_set_left_ch(true); },
          [](dutbase_type& d) { return d.i2s_line_in_set_left_ch(false); }, [](dutbase_type& d) { return d.i2s_line_in_finish(); }}},
        {7467, "LIMIT_PWR1 60 LIMIT_PWR2 60 EXT_DELAY 4294967295 RETRY 0 ALGORITHM 0", false,
         {[](dutbase_type& d) { return d.i2s_line_in_init(); }, [](dutbase_type& d) { return d.i2s_line_in_set_left_ch(true); },
          [](dutbase_type& d) { return d.i2s_line_in_set_left_ch(false); }, [](dutbase_type& d) { return d.i2s_line_in_finish(); }}},
        {7468, "LIMIT_PWR 60 LIMIT_HMDELTA 20 EXT_DELAY 0 RETRY 0 ALGORITHM 0", false,
         {[](dutbase_type& d) { return d.i2s_single_mic_init(); }, [](dutbase_type& d) { return d.i2s_single_mic_finish(0); }}},
    };
    return all;
}

const member& member_of(std::uint32_t item)
{
    for (const member& m : members())
        if (m.item == item)
            return m;
    // Throwing stops the test at once instead of running an item with made-up parameters. The
    // placeholders 7162 and 7167 are not in the table and must not be looked up.
    throw std::out_of_range("no such member");
}

class I2sItems : public zv_test::audio_item_test {
public:
    // Copies the log and clears it in the same access to the chip, so that the next reading starts
    // from nothing.
    std::vector<audio_command> take_audio_log()
    {
        std::vector<audio_command> log;
        with_chip([&](zvsim::vdut::chip_state& s) {
            log = s.audio.commands;
            s.audio.commands.clear();
        });
        return log;
    }
    // Leaves the log as it is, so it can be used in the middle of a run without disturbing the
    // later comparison.
    std::size_t audio_log_size()
    {
        std::size_t n = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { n = s.audio.commands.size(); });
        return n;
    }
};

// Each working member on each I2S line passes; MFB low before the path start
// and high after its finish (7467 and 7468 never drive it); the DUT saw the
// member's path operations in order with their left flags.
TEST_F(I2sItems, EveryMemberRunsItsPathInOrder)
{
    for (const std::uint32_t key : {kw6301_002, jx7204}) {
        for (const member& m : members()) {
            SCOPED_TRACE(zvbttool::format_string("key 0x%08X item %u", key, m.item));
            make(key);
            std::vector<std::pair<std::string, std::size_t>> mfb;   // call, audio commands before it
            // Each board call is stored with the number of audio commands logged so far, which
            // places it in time against the path. The hook refers to a local vector, so it is
            // removed right after the run.
            board->on_call([&](const std::string& call) { mfb.emplace_back(call, audio_log_size()); });
            const auto result = run(m.item, m.params);
            board->on_call({});
            EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
            // Must be read before the reference calls below, or their commands would be mixed with
            // the item's.
            const auto seen = take_audio_log();
            if (m.mfb) {
                ASSERT_EQ(mfb.size(), 2u);
                // Zero commands before the low call means the path had not started. The high call
                // must come with the full count, so nothing follows it on the audio path.
                EXPECT_EQ(mfb[0], std::make_pair(std::string("SetControlBit30(0)"), std::size_t{0}));
                EXPECT_EQ(mfb[1], std::make_pair(std::string("SetControlBit30(1)"), seen.size()));
            } else {
                EXPECT_TRUE(mfb.empty());
            }
            // Replays the path on the same device with the log now empty. What it logs is the
            // expected sequence, so the test needs no command bytes of its own.
            for (const hook_call& call : m.calls)
                ASSERT_TRUE(call(*dut));
            EXPECT_EQ(seen, take_audio_log());
        }
    }
}

TEST_F(I2sItems, ColumnsAndMessages)
{
    make(kw6301_002);
    ASSERT_FALSE(run(7177, member_of(7177).params).failed);
    // A key starts with the item number and two more digits: 7177 and 05 make 717705 for the left
    // microphone's limit, and 30 in place of 05 the right one's.
    EXPECT_EQ(column("717700:ITEM NO"), "7177");
    EXPECT_EQ(column("717705:MICL_PWRLIMIT"), "60.0000");
    EXPECT_EQ(column("717730:MICR_PWRLIMIT"), "60.0000");
    for (const char* key : {"717710:MICL_PEAK", "717725:MICL_NPEAHZ", "717735:MICR_PEAK", "717750:MICR_NPEAHZ",
                            "717799:TIME"})
        EXPECT_NE(column(key), none) << key;
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0].rfind("'[MICL] Peak:", 0), 0u) << outputs()[0];
    EXPECT_NE(outputs()[0].find("(60.00)' '[MICR] Peak:"), std::string::npos) << outputs()[0];
    EXPECT_NE(outputs()[0].find("(60.00)' 'time:"), std::string::npos) << outputs()[0];

    make(kw6301_002);
    ASSERT_FALSE(run(7468, member_of(7468).params).failed);
    // The latest message is taken because those of the items before may still be in the list.
    EXPECT_EQ(outputs().back().rfind("'Peak:", 0), 0u) << outputs().back();
    EXPECT_NE(outputs().back().find("(60.00), HmDelta:"), std::string::npos) << outputs().back();
    EXPECT_EQ(column("746815:HMDELTA"), "20.0000");
    EXPECT_NE(column("746820:HMRET"), none);

    make(kw6301_002);
    ASSERT_FALSE(run(7207, member_of(7207).params).failed);
    EXPECT_EQ(outputs().back().rfind("'[line_in_L] Peak:", 0), 0u) << outputs().back();
}

TEST_F(I2sItems, FailuresAlongThePath)
{
    // One way for an item to fail, with its device line, since 001 has no I2S path of its own and
    // refuses at the start.
    struct row {
        const char* name;
        std::uint32_t key;
        std::uint32_t item;
        std::string params;   // empty: the member's
        std::function<void(I2sItems&)> arrange;
        const char* code;
        const char* message;
        bool finished;   // the path's finish reached the DUT
    };
    // The second number of status_fault is how many matching commands pass before the refusal.
    // With 3, the start of 7202 gets through and its channel selection fails; 7468 selects no
    // channel, so the same 3 hits its finish. An error on the way ends the item without the
    // finish, while a missed limit is reported with the path already finished. The last row's
    // 2147484 seconds are 2147484000 ms, more than the 2147483647 an int can hold.
    const row rows[] = {
        {"kw6301 001 keeps the base's refusal", kw6301_001, 7177, "", {}, "7177-01",
         "[ERROR] i2s_mic_init at item_audio_kw6304_i2s_stereo", false},
        {"line-in start refused", kw6301_002, 7202, "",
         [](I2sItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback)); }, "7202-01",
         "[ERROR] i2s_line_inc_init at item_audio_kw6304_i2s_line_in_mono", false},
        {"set-left refused", kw6301_002, 7202, "",
         [](I2sItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback, 3)); }, "7202-30",
         "[ERROR AIL] set_left: is_left_ch 1", false},
        // init 3 commands, the left pass's set 4, then the right pass's first.
        {"second set-left refused", kw6301_002, 7207, "",
         [](I2sItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback, 7)); }, "7207-30",
         "[ERROR MIC1] set_left: is_left_ch 0", false},
        {"second pass tone", kw6301_002, 7177, "",
         [](I2sItems&) { zvbttool::dc_remove_element(br::AUDIO_RAW_DATA_1K_TONE_STEREO_R); }, "7177-30",
         "[ERROR MIC1] tone_test: is_stereo 1, is_left_ch 0", false},
        {"one pass tone", kw6301_002, 7202, "", [](I2sItems&) { zvbttool::dc_remove_element(br::SOUNDCARD_NAME); },
         "7202-30", "[ERROR] tone_test: is_stereo 0, is_left_ch 1", false},
        {"finish refused", kw6301_002, 7468, "",
         [](I2sItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_loopback, 3)); }, "7468-01",
         "[ERROR] i2s_mic_finish at item_audio_kw6304_i2s_clk", false},
        {"MFB low refused", kw6301_002, 7172, "", [](I2sItems& t) { t.board->fail("SetControlBit30"); }, "7172-04",
         "[ERROR] set MFB to low", false},
        {"MFB high refused", kw6301_002, 7172, "",
         [](I2sItems& t) {
             // Failing the call from the start would already refuse the low level. The hook
             // therefore waits for the high call and arms the failure just in time.
             t.board->on_call([&t](const std::string& call) {
                 if (call == "SetControlBit30(1)")   // logged before the board answers
                     t.board->fail("SetControlBit30");
             });
         },
         "7172-04", "[ERROR] set MFB to high", true},
        {"both passes low", jx7204, 7177, "",
         [](I2sItems& t) {
             // Both channels are far under their limits, yet the message names only the left one,
             // so the left is judged first.
             t.set_gain(route::codec_mic_left, -200.0);
             t.set_gain(route::codec_mic_right, -200.0);
         },
         "7177-00", "MIC1 => L test fail", true},
        {"right pass low", jx7204, 7467, "", [](I2sItems& t) { t.set_gain(route::codec_line_in_right, -200.0); },
         "7467-00", "line_in => R test fail", true},
        {"7468 level fine, delta under its limit", kw6301_002, 7468,
         "LIMIT_PWR 60 LIMIT_HMDELTA 200 EXT_DELAY 0 RETRY 0 ALGORITHM 0", {}, "7468-00", "I2S test limitation fail",
         true},
        {"EXT_DELAY 2.5", kw6301_002, 7172, "LIMIT_PWR 60 EXT_DELAY 2.5 RETRY 0 ALGORITHM 0", {}, "7172-98", "", false},
        {"7467 without EXT_DELAY", kw6301_002, 7467, "LIMIT_PWR1 60 LIMIT_PWR2 60 RETRY 0 ALGORITHM 0", {}, "7467-98",
         "", false},
        {"7468 EXT_DELAY above an int's milliseconds", kw6301_002, 7468,
         "LIMIT_PWR 60 LIMIT_HMDELTA 20 EXT_DELAY 2147484 RETRY 0 ALGORITHM 0", {}, "7468-98", "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Two rows remove a tone or the sound card's name from the shared settings, which would
        // spoil the rows after them.
        zv_test::publish_sound_card_settings();
        make(r.key);
        if (r.arrange)
            r.arrange(*this);
        const auto result = run(r.item, r.params.empty() ? member_of(r.item).params : r.params);
        board->on_call({});
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        const auto log = take_audio_log();
        // Both the microphone and the line-in finish end with this command, so it must be the last
        // one logged. The log is empty when the parameters are refused, and back() must not be
        // called then.
        const bool finished = !log.empty() && (log.back() == audio_command{0x08, 0x3F, 0x1C});
        EXPECT_EQ(finished, r.finished);
    }
}

TEST_F(I2sItems, EqualPassesAndATenThousandthAboveFails)
{
    make(kw6301_002);
    // The path is started by hand so that the reference measurement sees the same signal as the
    // item will.
    ASSERT_TRUE(dut->i2s_single_mic_init());
    fresh_source();
    br::audio_buffers record;
    ASSERT_TRUE(br::play_and_record_tone(record, false, false));
    // The first limit equals the measured peak and must pass; the second is 0.0001 above it and
    // must fail with 00. The source is renewed for each run, so the peak does not move between
    // them.
    for (const double above : {0.0, 0.0001}) {
        SCOPED_TRACE(above);
        fresh_source();
        const auto result =
            run(7172, "LIMIT_PWR " + zv_test::exact(record.peak_db + above) + " EXT_DELAY 0 RETRY 0 ALGORITHM 0");
        EXPECT_EQ(br::errline_code_text(result), above == 0.0 ? "" : "7172-00");
        EXPECT_EQ(result.message, above == 0.0 ? "" : "Mono test limitation fail");
    }
}

TEST_F(I2sItems, ExtDelayIsTheMicrophoneFinishWait)
{
    make(jx7204);
    ASSERT_FALSE(run(7172, "LIMIT_PWR 60 EXT_DELAY 2 RETRY 0 ALGORITHM 0").failed);
    const auto waits = pauses.pauses();
    // EXT_DELAY is in seconds: 2 must show up as exactly one wait of 2000 ms.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 2000u), 1);
}

TEST_F(I2sItems, MalformedParametersKeepTheColumnsReadBefore)
{
    make(kw6301_002);
    // EXT_DELAY takes whole numbers, so 2.5 is refused. LIMIT_PWR stands before it and has already
    // been written to its column.
    const auto result = run(7172, "LIMIT_PWR 60 EXT_DELAY 2.5 RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(result), "7172-98");
    EXPECT_EQ(column("717200:ITEM NO"), "7172");
    EXPECT_EQ(column("717205:PWRLIMIT"), "60.0000");
    // The parameters are read before the hardware is touched: no MFB call and no command to the
    // device.
    EXPECT_TRUE(board->log().empty());
    EXPECT_TRUE(device->hci().host_packets().empty());
}

TEST_F(I2sItems, AFailedIncomingResultComesBackFromEveryMember)
{
    // A result that has already failed must come back with its own number, code and text, not
    // under the number of the item that received it.
    const br::errline_type incoming(1234, 7, "earlier");
    for (const std::uint32_t item : {7162u, 7167u, 7172u, 7177u, 7202u, 7207u, 7467u, 7468u}) {
        SCOPED_TRACE(item);
        make(kw6301_002);
        const std::string params = item == 7162 || item == 7167 ? "" : member_of(item).params;
        const auto result = run(item, params, incoming);
        EXPECT_EQ(br::errline_code_text(result), "1234-07");
        EXPECT_EQ(result.message, "earlier");
        EXPECT_TRUE(board->log().empty());
        EXPECT_TRUE(device->hci().host_packets().empty());
    }
    // Looks at the rig of the last item in the loop, so 7468 has to stay last. Its limit is
    // recorded although the item did not run, which shows that parameters are read before the
    // incoming result is honoured.
    EXPECT_EQ(column("746805:PWRLIMIT"), "60.0000");
}

TEST_F(I2sItems, PlaceholdersAlwaysFail)
{
    for (const auto& [item, text] : std::map<std::uint32_t, std::string>{
             {7162, "[ERROR] item_audio_kw6304_i2s_dmic_with_mono program didn't create"},
             {7167, "[ERROR] item_audio_kw6304_i2s_dmic_with_stereo program didn't create"}}) {
        make(kw6301_002);
        zv_test::trace_capture traces;
        const auto result = run(item, "LIMIT_PWR 60");
        // The item's name is cut out of the expected message: "[ERROR] " is 8 characters long and
        // the name runs to the next space, giving item_audio_kw6304_i2s_dmic_with_mono(7162) for
        // the first.
        EXPECT_TRUE(traces.contains(zvbttool::format_string("[site1][INFO] %s(%u)", text.substr(8, text.find(' ', 8) - 8).c_str(), item)));
        EXPECT_EQ(br::errline_code_text(result), zvbttool::format_string("%u-97", item));
        EXPECT_EQ(result.message, text);
        // Unlike the working items, a placeholder declares no columns, not even its item number.
        EXPECT_TRUE(owner->columns.empty());
        EXPECT_EQ(column(zvbttool::format_string("%u00:ITEM NO", item)), none);
        EXPECT_TRUE(board->log().empty());
        EXPECT_TRUE(device->hci().host_packets().empty());
    }
}

// Two sites' first calls of the same items at the same moment (the column
// tables are shared constant data; run under ZV_SANITIZE=thread).
TEST_F(I2sItems, TwoSitesFirstCallsAtOnce)
{
    make(kw6301_002);
    br::site_run_config config;
    // The second site has its own tester, and so its own columns, but shares the device and the
    // board with the first.
    const zvbttool::handle<br::tester> second(
        new br::tester(2, config, dut, zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get()), {}));
    br::register_items(*second);
    const auto other = br::make_audio_type(second.get(), 2, dut, second->instruments.board);
    // An already failed result makes the calls end early, so the threads meet in the column set-up
    // and not in a measurement.
    const br::errline_type incoming(1, 5, "stop");
    const auto calls = [&](br::audio_type& g) {
        for (const std::uint32_t item : {7172u, 7177u, 7468u, 7140u, 7205u})
            EXPECT_TRUE(g.run_item(item, "LIMIT_PWR 1", incoming).failed);
    };
    std::thread a([&] { calls(*group); });
    std::thread b([&] { calls(*other); });
    // Both threads must have ended before the column maps are read below.
    a.join();
    b.join();
    EXPECT_EQ(owner->columns.size(), second->columns.size());
    // The time column is declared although 7177 never got to write it, so declaring happens at the
    // start of the call.
    EXPECT_EQ(owner->columns.count("717799:TIME"), 1u);
}

}  // namespace
