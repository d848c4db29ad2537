// The I2S pattern items 7460, 7462, 7464 and 7466 against the virtual DUT's
// pattern model: the DUT wired to the board double, whose P31 reads the DUT's
// pin; the tone at the DUT's input is the simulated card's playback.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "audio_item_rig.h"
#include "benchrun/items/audio/i2s_pattern.h"
#include "sim/vdut/p31_pattern.h"
#include "support/dut_on_vdut.h"
#include "support/thread_virtual_clock.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;
using zvsim::vdut::p31_script;
using zvsim::vdut::pattern_kind;

namespace test_i2s_pattern_items {

// Runs the I2S pattern items against a simulated chip and board and compares the error code, text,
// RESULT column, vendor commands and number of P31 reads with fixed expectations. The fixture's
// make_wired builds and powers the device, attaches the pattern model and clears the logs. A test
// then changes the pattern or plants a fault, runs one item and looks at what was recorded. Both
// the pattern and the faults belong to the device just built, so they have to be set after
// make_wired and before run.
constexpr std::uint16_t op_audio_path = 0xFC3F;
constexpr std::uint16_t op_tone_gen = 0xFC39;
constexpr std::uint16_t op_disable_pll = 0xFC5A;
constexpr std::uint16_t op_eeprom_write = 0xFC27;
constexpr std::uint16_t op_eeprom_read = 0xFC29;
constexpr std::uint32_t no_mode_row = 0x06708A1D;     // kw6301 002
constexpr std::uint32_t with_mode_rows = 0x07108A1D;  // kw6301 002, I2S: setting at 0x347
constexpr std::uint32_t tone_generator = 0x06508A06;
// With RETRY 0 a run that never sees P31 high shows one opening and one closing, so the expected
// counts below hold for a single attempt.
const std::string params = "RETRY 0 ALGORITHM 0";
// The opening and closing payloads differ only in their first byte, so comparing whole vectors
// also checks the order in which they went out.
const byte_vector pattern_open = {0x00, 0x18, 0x18};
const byte_vector pattern_close = {0x02, 0x18, 0x18};

// Fixture for a wired device. The pattern lives inside the chip's state and is reached through
// with_chip: set_pattern changes the live one, pattern() hands out a copy.
class I2sPatternItems : public zv_test::audio_item_test {
public:
    // A powered DUT wired to the board, with the pattern model of its key.
    void make_wired(std::uint32_t key)
    {
        make(key);
        board->wire(&device->hci());
        // A fatal assertion here leaves only this helper, not the calling test, so when power-up
        // fails the later failures of that test are its consequence.
        ASSERT_TRUE(board->PowerOnCB(true, false));
        ASSERT_TRUE(board->PowerControl(1, true));
        zvsim::vdut::install_p31_pattern(device->hci(), key);
        // The lambda below keeps this plain pointer, so the card has to outlive the chip state
        // that holds the lambda.
        zvsim::sound::sound_card_sim* sim = card.operator->();
        // The model calls this whenever it needs the answer, so it follows the playback as it
        // starts and stops instead of freezing the state at set-up.
        with_chip([sim](zvsim::vdut::chip_state& s) { s.pattern.tone_at_input = [sim] { return sim->tone_playing(); }; });
        // Cleared last, so that the log and the commands hold only what the item itself does; the
        // tests for an empty log and for exact call lists depend on it.
        board->clear_log();
        clear_commands();
    }
    // The copy is a snapshot; a test has to call this again after run to see the new read count.
    zvsim::vdut::p31_pattern pattern()
    {
        zvsim::vdut::p31_pattern copy;
        with_chip([&](zvsim::vdut::chip_state& s) { copy = s.pattern; });
        return copy;
    }
    void set_pattern(const std::function<void(zvsim::vdut::p31_pattern&)>& change)
    {
        with_chip([&](zvsim::vdut::chip_state& s) { change(s.pattern); });
    }
    // rfind with position 0 is a starts-with test, so the calls are kept with their arguments and
    // in the order they were made.
    std::vector<std::string> mfb_calls() const
    {
        std::vector<std::string> found;
        for (const std::string& call : board->log())
            if (call.rfind("SetControlBit30", 0) == 0)
                found.push_back(call);
        return found;
    }
};

// (P31 script, stimulus, key, type) -> (RESULT, code, text, commands).
TEST_F(I2sPatternItems, PatternCycles)
{
    struct row {
        const char* name;
        std::uint32_t key;
        std::uint32_t item;
        std::function<void(I2sPatternItems&)> arrange;
        // RESULT is not the verdict: the rows ending in 40 and 01 expect "1" beside an error code,
        // while the polling failures expect "0".
        const char* result_column;   // RESULT
        const char* code;
        const char* message;
        std::vector<byte_vector> path_commands;   // 0xFC3F
        // Counts the read made before the opening too. A pass takes 1 + 1 = 2 reads, a pattern
        // that never rises 1 + 10 = 11, and a run that ends before the polling just 1.
        std::uint32_t reads;                      // P31 reads
    };
    // Makes an arrange step for a pattern kind. The kind is captured by value because the step
    // runs long after this call has returned.
    const auto kind = [](pattern_kind k) { return [k](I2sPatternItems& t) { t.set_pattern([k](auto& p) { p.test_kind = k; }); }; };
    // These keys have no mode row, so the kind comes from the row and not from the item; that is
    // how 7460 can meet a DR0 pattern and run out of polls for want of its stimulus. The number
    // given to status_fault is how many commands of that opcode pass first: 1 lets the opening
    // through and refuses the closing.
    const row rows[] = {
        {"DT0, no stimulus", no_mode_row, 7460, kind(pattern_kind::dt0), "1", "", "", {pattern_open, pattern_close}, 2},
        {"DR0, MFB high from the board", no_mode_row, 7466, kind(pattern_kind::dr0), "1", "", "", {pattern_open, pattern_close}, 2},
        {"MIC, the tone", no_mode_row, 7462, kind(pattern_kind::mic), "1", "", "", {pattern_open, pattern_close}, 2},
        {"LINE-IN, the tone", no_mode_row, 7464, kind(pattern_kind::line_in), "1", "", "", {pattern_open, pattern_close}, 2},
        {"a DR0 pattern without MFB never rises", no_mode_row, 7460, kind(pattern_kind::dr0), "0", "7460-00",
         "P31 polling fail", {pattern_open, pattern_close}, 11},
        {"a MIC pattern without the tone never rises", no_mode_row, 7466, kind(pattern_kind::mic), "0", "7466-00",
         "P31 polling fail", {pattern_open, pattern_close}, 11},
        {"P31 high before the opening", no_mode_row, 7460,
         [](I2sPatternItems& t) { t.set_pattern([](auto& p) { p.script = p31_script::always_high; }); }, "1",
         "7460-40", "GPIO Voltage too high", {}, 1},
        {"never high", no_mode_row, 7464,
         [](I2sPatternItems& t) { t.set_pattern([](auto& p) { p.script = p31_script::never_high; }); }, "0",
         "7464-00", "P31 polling fail", {pattern_open, pattern_close}, 11},
        {"opening refused", no_mode_row, 7460,
         [](I2sPatternItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_path)); }, "1", "7460-01",
         "Open GenTon command fail", {pattern_open}, 2},   // the fault changes the answer after the chip took the command
        {"closing refused after P31 went high", no_mode_row, 7460,
         [](I2sPatternItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_path, 1)); }, "1",
         "7460-01", "close GenTon command fail", {pattern_open, pattern_close}, 2},
        {"the first read fails", no_mode_row, 7460, [](I2sPatternItems& t) { t.board->fail("GetP31Level"); }, "0",
         "7460-00", "P31 polling fail", {}, 0},
        {"MIC, the card refuses the playback", no_mode_row, 7462,
         [](I2sPatternItems& t) { t.card->refuse_open(zvbttool::platform::sound_direction::playback, -EBUSY); }, "1",
         "7462-01", "Open GenTon command fail", {pattern_open}, 1},
        {"MIC, the playback's writes fail after the start", no_mode_row, 7462,
         [](I2sPatternItems& t) {
             // Only with the MIC kind does P31 depend on the tone, which is what lets a silent
             // playback show up as a polling failure.
             t.set_pattern([](auto& p) { p.test_kind = pattern_kind::mic; });
             // The open succeeds and the first write fails, so the item gets past its start and
             // ends with 00 after all polls, not with 01 as when the open is refused.
             t.card->fail_write_at(0, -EIO);
         },
         "0", "7462-00", "P31 polling fail", {pattern_open, pattern_close}, 11},
        {"the link closed after the set-up", no_mode_row, 7460, [](I2sPatternItems& t) { t.dut->close(); }, "(none)",
         "7460-97", "DUT is not alive", {}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zv_test::publish_sound_card_settings();
        make_wired(r.key);
        if (r.arrange)
            r.arrange(*this);
        const auto result = run(r.item, params);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        // The key is the item number, a two-digit position and the name: 7460 gives
        // "746020:RESULT".
        EXPECT_EQ(column(zvbttool::format_string("%u20:RESULT", r.item)), r.result_column);
        EXPECT_EQ(take(op_audio_path), r.path_commands);
        EXPECT_EQ(pattern().reads, r.reads);
        // A key without mode rows has no I2S setting to switch, so the item must leave the EEPROM
        // alone.
        EXPECT_TRUE(take(op_eeprom_write).empty());
        EXPECT_TRUE(take(op_eeprom_read).empty());
        // Zero takes the refusal back; the row after the refused playback needs its open to
        // succeed.
        card->refuse_open(zvbttool::platform::sound_direction::playback, 0);
    }
}

TEST_F(I2sPatternItems, HighOnTheThirdReadStopsThePolling)
{
    zv_test::thread_virtual_clock clock;
    make_wired(no_mode_row);
    set_pattern([](auto& p) { p.rise_ms = 100; });   // reads 50 ms apart: low, low, high
    const auto result = run(7460, params);
    EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
    // One read before the opening and three while polling; a loop that ignored the high level
    // would go on to 11.
    EXPECT_EQ(pattern().reads, 1u + 3u);
    EXPECT_EQ(column("746020:RESULT"), "1");
    EXPECT_FALSE(pattern().open);
    EXPECT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0].rfind("'time:", 0), 0u);
    EXPECT_NE(column("746099:TIME"), "(none)");
}

TEST_F(I2sPatternItems, Dr0DrivesMfbLowThenHighAndLowAgain)
{
    make_wired(no_mode_row);
    set_pattern([](auto& p) { p.test_kind = pattern_kind::dr0; });
    ASSERT_FALSE(run(7466, params).failed);
    // Low comes before the opening, high once the pattern is open, and low again at the end; the
    // two refusals below pin down the first two places.
    EXPECT_EQ(mfb_calls(), (std::vector<std::string>{"SetControlBit30(0)", "SetControlBit30(1)", "SetControlBit30(0)"}));

    // MFB low refused: 4 before anything else.
    make_wired(no_mode_row);
    board->fail("SetControlBit30");
    auto result = run(7466, params);
    EXPECT_EQ(br::errline_code_text(result), "7466-04");
    EXPECT_EQ(result.message, "set MFB to low");
    EXPECT_TRUE(take(op_audio_path).empty());

    // MFB high refused: the pattern stays open and MFB low.
    make_wired(no_mode_row);
    // fail() goes by the call's name and not its argument, so arming it at the start would refuse
    // the earlier low call as well. The hook waits for the high call.
    board->on_call([this](const std::string& call) {
        if (call == "SetControlBit30(1)")   // logged before the board answers
            board->fail("SetControlBit30");
    });
    result = run(7466, params);
    board->on_call({});
    EXPECT_EQ(br::errline_code_text(result), "7466-01");
    EXPECT_EQ(result.message, "Open GenTon command fail");
    EXPECT_EQ(column("746620:RESULT"), "1");
    // The item returns at the refusal without sending the closing, so the model still has the
    // pattern open.
    EXPECT_TRUE(pattern().open);
    EXPECT_FALSE(board->state().bit30);
    EXPECT_EQ(take(op_audio_path), std::vector<byte_vector>{pattern_open});
}

// A model with mode rows: the item's type is the boot's setting, which makes
// the pattern's kind, and the setting goes back after the measurement.
TEST_F(I2sPatternItems, TheModeRowSetsThePatternKindAndIsRestored)
{
    for (const auto& [item, kind] : {std::pair{7462u, pattern_kind::mic}, std::pair{7464u, pattern_kind::line_in},
                                     std::pair{7466u, pattern_kind::dr0}, std::pair{7460u, pattern_kind::dt0}}) {
        SCOPED_TRACE(item);
        make_wired(with_mode_rows);
        set_eeprom(0x347, {0x00, 0x00});
        // Starting from none, a matching kind afterwards can come only from the setting the item
        // wrote.
        set_pattern([](auto& p) { p.test_kind = pattern_kind::none; });
        const auto result = run(item, params);
        EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
        // The EEPROM is already back at zero here, yet the kind still fits the item, because the
        // chip goes by the setting it booted with.
        EXPECT_EQ(pattern_kind_in_force(pattern()), kind);
        // One write puts the item's setting in and one puts the old bytes back.
        EXPECT_EQ(take(op_eeprom_write).size(), 2u);
        EXPECT_EQ(eeprom(0x347, 2), (byte_vector{0x00, 0x00}));
    }
    // A refused set-up read: its code and text, nothing opened.
    make_wired(with_mode_rows);
    device->hci().inject(zv_test::status_fault(op_eeprom_read));
    const auto result = run(7462, params);
    EXPECT_EQ(br::errline_code_text(result), "7462-01");
    EXPECT_EQ(result.message, "read EEPROM");
    EXPECT_TRUE(take(op_audio_path).empty());
}

// The tone-generator keys: the generator on with the link closed while P31 is
// polled, the link reopened for the PLL-disable command; the type makes no difference.
TEST_F(I2sPatternItems, ToneGeneratorKeys)
{
    for (const std::uint32_t item : {7460u, 7462u, 7466u}) {
        SCOPED_TRACE(item);
        make_wired(tone_generator);
        std::vector<bool> link_open_at_reads;
        // Samples the link at the moment of each P31 read, which cannot be told from the state
        // after the run.
        board->on_call([&](const std::string& call) {
            if (call == "GetP31Level()")
                link_open_at_reads.push_back(dut->is_open());
        });
        const auto result = run(item, params);
        // The hook refers to the vector of this pass of the loop, so it has to go before the
        // vector does.
        board->on_call({});
        EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
        // The first read comes before the generator starts, with the link open; the second is the
        // polling, with the link closed.
        EXPECT_EQ(link_open_at_reads, (std::vector<bool>{true, false}));
        EXPECT_EQ(take(op_tone_gen), (std::vector<byte_vector>{{0x01, 0x20}, {0x00, 0x00}}));
        EXPECT_EQ(take(op_disable_pll), std::vector<byte_vector>{{0x00}});
        EXPECT_TRUE(take(op_audio_path).empty());
        // Counted by the model, so it shows that the command took effect after the link was
        // reopened, not just that it was sent.
        EXPECT_EQ(pattern().pll_disables, 1u);
        EXPECT_TRUE(dut->is_open());
    }
    // The PLL-disable refused.
    make_wired(tone_generator);
    device->hci().inject(zv_test::status_fault(op_disable_pll));
    const auto result = run(7460, params);
    EXPECT_EQ(br::errline_code_text(result), "7460-01");
    EXPECT_EQ(result.message, "disable PLL and recover UART paras command fail");
}

TEST_F(I2sPatternItems, ParametersAndIncomingResult)
{
    make_wired(no_mode_row);
    // ALGORITHM is left out. The item number column is still filled, but the board is not touched.
    auto result = run(7464, "RETRY 0");
    EXPECT_EQ(br::errline_code_text(result), "7464-98");
    EXPECT_EQ(column("746400:ITEM NO"), "7464");
    EXPECT_TRUE(board->log().empty());

    // An earlier failure passes through the item with its own number and code, 1234 and 7 giving
    // "1234-07", and neither the board nor the chip sees a call.
    const br::errline_type incoming(1234, 7, "earlier");
    result = run(7466, params, incoming);
    EXPECT_EQ(br::errline_code_text(result), "1234-07");
    EXPECT_TRUE(board->log().empty());
    EXPECT_TRUE(device->hci().host_packets().empty());
}

}  // namespace
