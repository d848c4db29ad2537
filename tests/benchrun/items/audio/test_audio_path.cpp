// The audio-path routines on a virtual DUT with its audio path model: the
// XMemory and EEPROM traffic they make per model, what a refused command
// leaves behind, and the loopback measured through the simulated card.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/run_settings.h"
#include "benchrun/core/station_device.h"
#include "benchrun/items/audio/audio_path.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "sim/vdut/audio_path_model.h"
#include "sim/vdut/chip_state.h"
#include "sim/vdut/rf_model.h"
#include "support/device_keys.h"
#include "support/dut_on_vdut.h"
#include "support/sleep_recorder.h"
#include "support/slow_machine_links.h"
#include "support/sound_card_scope.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;
using xmem_log = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

namespace test_audio_path {

// Opcodes as the host link carries them. sent() rebuilds them from a command's bytes 1 and 2, low
// byte first, so 0xFC0A goes out as 0A FC. The same values serve to count commands and to pick
// which command a status_fault refuses.
constexpr std::uint16_t op_xmem_write = 0xFC0A;
constexpr std::uint16_t op_eeprom_write = 0xFC27;
constexpr std::uint16_t op_eeprom_read = 0xFC29;
constexpr std::uint16_t op_audio_path = 0xFC3F;
constexpr std::uint16_t op_reset = 0x0C03;
constexpr std::uint16_t op_gpio = 0xFC31;

// A group on a virtual DUT of the key whose audio path is modelled.
template <class Dut = zvbttool::zvbtdev::dutbase_type>
struct audio_rig_of {
    // The model goes onto the chip before the group exists, so the first command a test causes
    // already meets it. The group starts with a null owner and no board; tests that need either
    // set them afterwards. The closing take_sent() throws away whatever the set-up sent, so that a
    // test's first sent() holds its own traffic only.
    explicit audio_rig_of(std::uint32_t key) : device(key)
    {
        model = zvsim::vdut::install_audio_path_model(device.chip());
        group = br::make_audio_type(nullptr, 1, zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(&device.dut()), {});
        device.take_sent();
    }

    // Reading does not drain this log, unlike sent(): a test may call it twice and see the same
    // writes. The const_cast is there because with_chip is called on a non-const device, while the
    // lambda only copies the writes out.
    xmem_log xmem() const
    {
        xmem_log out;
        const_cast<audio_rig_of*>(this)->device.with_chip([&](zvsim::vdut::chip_state& s) { out = zvsim::vdut::xmem_writes(s); });
        return out;
    }
    // Puts the bytes straight into the chip's EEPROM image instead of sending a command, so
    // nothing shows up in sent() and an injected fault does not apply. There is no range check:
    // address plus the number of bytes must stay within the image.
    void set_eeprom(std::uint16_t address, const byte_vector& bytes)
    {
        device.with_chip([&](zvsim::vdut::chip_state& s) { std::copy(bytes.begin(), bytes.end(), s.eeprom.begin() + address); });
    }
    // Copies from the chip's image as well, so looking at the EEPROM adds no op_eeprom_read to the
    // counts a test compares. The range must lie inside the image.
    byte_vector eeprom(std::uint16_t address, std::size_t count)
    {
        byte_vector out;
        device.with_chip([&](zvsim::vdut::chip_state& s) {
            out.assign(s.eeprom.begin() + address, s.eeprom.begin() + address + static_cast<std::ptrdiff_t>(count));
        });
        return out;
    }
    // The commands sent since the last call: opcode and parameters.
    std::vector<std::pair<std::uint16_t, byte_vector>> sent()
    {
        // Keeps only packets whose first byte is 0x01, the HCI command indicator. Byte 3 is the
        // parameter length and is dropped, so the parameters start at byte 4: 01 3F FC 01 01
        // becomes {0xFC3F, {01}}. The size check keeps p[1] to p[3] readable.
        std::vector<std::pair<std::uint16_t, byte_vector>> out;
        for (const byte_vector& p : device.take_sent())
            if (p.size() >= 4 && p[0] == 0x01)
                out.emplace_back(static_cast<std::uint16_t>(p[1] | (p[2] << 8)), byte_vector(p.begin() + 4, p.end()));
        return out;
    }
    // Counts in a list the caller already holds, because sent() empties the log: a test that wants
    // two opcodes counted has to call sent() once and pass the same result twice.
    std::size_t count(const std::vector<std::pair<std::uint16_t, byte_vector>>& commands, std::uint16_t opcode)
    {
        return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(),
                                                      [opcode](const auto& c) { return c.first == opcode; }));
    }

    // Declared in the order they depend on each other: the model is installed on this device's
    // chip and the group works on its DUT. Destruction runs backwards, so the group goes first and
    // the device last.
    zv_test::dut_on_vdut<Dut> device;
    std::shared_ptr<zvsim::vdut::audio_path_state> model;
    zvbttool::handle<br::audio_type> group;
};
using audio_rig = audio_rig_of<>;

// A DSP model whose EEPROM map places item 9007 (the catalogue leaves it open).
class dsp_dut : public zvbttool::zvbtdev::dutbase_type {
public:
    using dutbase_type::dutbase_type;
    // Gives item 9007 one byte at 0xC5, the same byte the DSP loopback start sets. That lets a
    // test see the backup and the restore on a byte that really changes in between. Other items
    // keep the base class's location.
    zvbttool::zvbtdev::item_location eeprom_item_location(int item_id) override
    {
        if (item_id == 9007)
            return {0xC5, 1};
        return dutbase_type::eeprom_item_location(item_id);
    }
};

// The XMemory writes of codec rows: an indirect row as the window's three.
xmem_log codec_writes(const std::vector<br::codec_row>& rows)
{
    // Expands rows into the exact write order the tests compare. An indirect row puts the register
    // number in 0xA4F2, the value in 0xA4F3, and writes 0xA4F1 last: {0x44, 0x02, true, 2} becomes
    // A4F2=44, A4F3=02, A4F1=9D. A direct row is a single write to its own address.
    xmem_log out;
    for (const br::codec_row& r : rows) {
        if (r.indirect) {
            out.emplace_back(0xA4F2, static_cast<std::uint8_t>(r.address));
            out.emplace_back(0xA4F3, r.value);
            out.emplace_back(0xA4F1, 0x9D);
        } else {
            out.emplace_back(static_cast<std::uint16_t>(r.address), r.value);
        }
    }
    return out;
}

// The line-in rows by their numbers.
const std::vector<br::codec_row> line_in = {
    {0x44, 0x02, true, 2}, {0x45, 0xFD, true, 2}, {0x44, 0xF9, true, 1}, {0x45, 0x05, true, 1},
    {0x4A, 0xE0, true, 3}, {0x4B, 0x58, true, 3}, {0x48, 0x40, true, 3}, {0x49, 0x00, true, 3},
    {0x41, 0xAD, true, 3}, {0x40, 0x00, true, 3}, {0x47, 0x43, true, 3}, {0x43, 0x00, true, 3},
    {0x42, 0xE0, true, 3}, {0x46, 0x02, true, 3}, {0x38, 0x03, true, 3}, {0xA4F6, 0x51, false, 3},
    {0x35, 0x00, true, 3}, {0x24, 0x01, true, 3}, {0x23, 0x13, true, 3}, {0x23, 0x03, true, 3},
    {0x30, 0x00, true, 3}, {0x22, 0x08, true, 3}, {0x20, 0xF1, true, 3}, {0x21, 0x27, true, 3},
    {0x34, 0x88, true, 3}, {0xA4F1, 0x00, false, 3},
};

// The microphone rows by their numbers.
const std::vector<br::codec_row> mic = {
    {0x44, 0xC8, true, 3}, {0x45, 0xCD, true, 3}, {0x4A, 0xE0, true, 3}, {0x4B, 0x58, true, 3},
    {0x48, 0x40, true, 3}, {0x49, 0x00, true, 3}, {0x41, 0xA4, true, 3}, {0x40, 0x00, true, 3},
    {0x47, 0x43, true, 3}, {0x43, 0x00, true, 3}, {0x42, 0xE0, true, 3}, {0x46, 0x02, true, 3},
    {0x38, 0x03, true, 3}, {0xA4F6, 0x51, false, 3}, {0x35, 0x00, true, 3}, {0x24, 0x01, true, 3},
    {0x23, 0x13, true, 3}, {0x23, 0x03, true, 3}, {0x30, 0x00, true, 3}, {0x22, 0x08, true, 2},
    {0x22, 0x0C, true, 1}, {0x20, 0xF1, true, 3}, {0x21, 0x27, true, 3}, {0x34, 0x8A, true, 2},
    {0x34, 0x89, true, 1}, {0xA4F1, 0x00, false, 3},
};

// Row numbers count from 1, as the tables are numbered, hence the n - 1. A number of 0 or one past
// the table's end would index outside it, as nothing here checks.
std::vector<br::codec_row> rows_of(const std::vector<br::codec_row>& table, std::vector<int> numbers)
{
    std::vector<br::codec_row> out;
    for (const int n : numbers)
        out.push_back(table[static_cast<std::size_t>(n - 1)]);
    return out;
}

// Both ends are included: numbers(3, 26) gives 24 numbers, and numbers(1, 26, {21, 25}) gives 24
// as well. If from is greater than to, the result is empty.
std::vector<int> numbers(int from, int to, std::vector<int> skip = {})
{
    std::vector<int> out;
    for (int n = from; n <= to; ++n)
        if (std::find(skip.begin(), skip.end(), n) == skip.end())
            out.push_back(n);
    return out;
}

// Only the first four line-in rows depend on the selector: rows 1 and 2 belong to selector 2, rows
// 3 and 4 to selector 1. Each selector therefore applies 24 rows, which make 22 * 3 + 2 = 68
// XMemory writes, since rows 16 and 26 are direct.
TEST(AudioPath, LineInTableAppliesTheSelectorsRows)
{
    zv_test::sleep_recorder pauses;
    std::vector<int> first = {1, 2};
    const std::vector<int> rest = numbers(5, 26);
    first.insert(first.end(), rest.begin(), rest.end());
    for (const auto& [selector, rows] : {std::pair{std::uint8_t{2}, first}, std::pair{std::uint8_t{1}, numbers(3, 26)}}) {
        SCOPED_TRACE(int{selector});
        audio_rig rig(zv_test::kw6301_001_key);
        ASSERT_TRUE(br::line_in_audio_loopback(*rig.group, selector));
        EXPECT_EQ(rig.group->last_dut_status, 0);
        EXPECT_EQ(rig.xmem(), codec_writes(rows_of(line_in, rows)));
        // One pause of 10 ms per row, not per write: 24 pauses for 68 writes. The recorder
        // outlives the loop's rig, so it must be cleared before the next selector or the lists
        // would run together.
        EXPECT_EQ(pauses.pauses(), std::vector<std::uint32_t>(rows.size(), 10));
        pauses.clear();
        // The codec loopback runs on the model, the gain pair picking the channel.
        EXPECT_EQ(rig.model->route(), selector == 2 ? zvsim::vdut::audio_route::codec_line_in_left
                                                    : zvsim::vdut::audio_route::codec_line_in_right);
    }
}

// The mic table holds its channel choices as neighbouring pairs: rows 20 and 21 for register 0x22,
// rows 24 and 25 for 0x34. Selector 2 must skip 21 and 25, selector 1 must skip 20 and 24.
// Applying both rows of a pair would leave the later value in the register, whichever channel was
// asked for.
TEST(AudioPath, MicTableSkipsTheOtherChannelsRows)
{
    zv_test::sleep_recorder pauses;
    struct row {
        std::uint8_t selector;
        std::uint8_t select_value;   // register 0x22
        std::uint8_t channels;       // register 0x34
        zvsim::vdut::audio_route route;
    };
    for (const row& r : {row{2, 0x08, 0x8A, zvsim::vdut::audio_route::codec_mic_left},
                         row{1, 0x0C, 0x89, zvsim::vdut::audio_route::codec_mic_right}}) {
        SCOPED_TRACE(int{r.selector});
        audio_rig rig(zv_test::kw6301_001_key);
        ASSERT_TRUE(br::mic_audio_loopback(*rig.group, r.selector));
        const std::vector<int> applied = r.selector == 2 ? numbers(1, 26, {21, 25}) : numbers(1, 26, {20, 24});
        EXPECT_EQ(rig.xmem(), codec_writes(rows_of(mic, applied)));
        // Reads the register behind the window, so this checks that the three writes of an
        // indirect row reach the codec in the model, not just that they were sent.
        EXPECT_EQ(rig.model->codec[0x22], r.select_value);
        EXPECT_EQ(rig.model->codec[0x34], r.channels);
        EXPECT_EQ(rig.model->route(), r.route);
    }
}

// The skip is the number of writes let through before the refused one. With selector 1 the table
// starts at row 3, so 0 hits the first write of row 3, 7 the value write of row 5, and 46 the
// first write of row 19, past the direct row 16 (39 writes for rows 3 to 15, one for 16, six for
// 17 and 18).
TEST(AudioPath, ARefusedCodecWriteStopsTheTable)
{
    zv_test::sleep_recorder pauses;
    for (const std::uint32_t skip : {0u, 7u, 46u}) {
        SCOPED_TRACE(skip);
        audio_rig rig(zv_test::kw6301_001_key);
        rig.device.chip().inject(zv_test::status_fault(op_xmem_write, skip));
        EXPECT_FALSE(br::line_in_audio_loopback(*rig.group, 1));
        EXPECT_EQ(rig.group->last_dut_status, 0x0C);
        // The refused write is in the log too, hence skip + 1. A higher count would mean that the
        // routine retried or went on with the table after the failure.
        EXPECT_EQ(rig.count(rig.sent(), op_xmem_write), skip + 1);
    }
}

TEST(AudioPath, AmplifierPinByRomId)
{
    for (const auto& [key, mask] : {std::pair{0x04318A05u, 0x10u}, std::pair{zv_test::kw6301_001_key, 0x4000u}}) {
        audio_rig rig(key);
        ASSERT_TRUE(br::set_amplifier_gpio(&rig.device.dut()));
        const auto sent = rig.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, op_gpio);
        // The parameters are one 32-bit mask, low byte first, sent three times: 0x4000 gives 00 40
        // 00 00 three times, 12 bytes in all. Only the two low bytes are taken from the mask here,
        // so a pin above bit 15 would need the upper two filled in as well.
        const byte_vector le = {static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(mask >> 8), 0, 0};
        byte_vector all;
        for (int i = 0; i < 3; ++i)
            all.insert(all.end(), le.begin(), le.end());
        EXPECT_EQ(sent[0].second, all);
    }
    EXPECT_FALSE(br::set_amplifier_gpio(nullptr));
}

TEST(AudioPath, CheckAudioPathIssue)
{
    zv_test::sleep_recorder pauses;
    // reads is compared exactly but writes is a lower bound, so a row still passes if the routine
    // writes more often than listed. The first row has bytes that would need treatment, yet
    // expects no traffic, because its key has no setting to look at.
    struct row {
        const char* name;
        std::uint32_t key;
        byte_vector setting;
        std::optional<zvsim::vdut::fault> fault;
        const char* code;   // nullptr: passes
        const char* text;
        std::size_t reads, writes;
    };
    const row rows[] = {
        {"a key without a row", zv_test::kw6301_001_key, {0x00, 0x08}, std::nullopt, nullptr, "", 0, 0},
        {"a setting already right", 0x04318A05, {0x01, 0x00}, std::nullopt, nullptr, "", 1, 0},
        {"the read refused", 0x04318A05, {0x00, 0x00}, zv_test::status_fault(op_eeprom_read), "0000-01", "read EEPROM", 1, 0},
        {"the write refused", 0x04318A05, {0x00, 0x00}, zv_test::status_fault(op_eeprom_write), "0000-01", "write eeporm", 1, 1},
        {"no board to power-cycle", 0x03518A07, {0x00, 0x08}, std::nullopt, "0000-04", "set wendmark power off", 2, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zv_test::trace_capture traces;
        audio_rig rig(r.key);
        // Two addresses cover the keys of this table: 0x341 for 0x03518A07 and 0x33A for the
        // others. A row with a key whose setting lies elsewhere needs its address added here, or
        // the bytes land where the check does not look.
        const std::uint16_t address = r.key == 0x03518A07 ? 0x341 : 0x33A;
        rig.set_eeprom(address, r.setting);
        if (r.fault)
            rig.device.chip().inject(*r.fault);
        const br::errline_type result = br::check_audio_path_issue(*rig.group);
        const auto sent = rig.sent();
        // Rows that pass carry a null code, so the code and text are compared only in the other
        // branch. The same null test stands before the std::string further down, which must not be
        // built from a null pointer.
        if (r.code == nullptr) {
            EXPECT_FALSE(result.failed);
        } else {
            EXPECT_EQ(br::errline_code_text(result), r.code);
            EXPECT_EQ(result.message, r.text);
        }
        EXPECT_EQ(rig.count(sent, op_eeprom_read), r.reads);
        EXPECT_GE(rig.count(sent, op_eeprom_write), r.writes);
        // The rig has no board, so the treatment is written and the power cycle then fails. The
        // check returns with the treated bytes 01 00 still in EEPROM, and the trace is where the
        // saved bytes 00 08 can be found.
        if (r.code != nullptr && std::string(r.code) == "0000-04") {
            EXPECT_TRUE(traces.contains("[ERROR] CTRL BOARD 0 !"));
            EXPECT_TRUE(traces.contains("[ERROR] audio path setting at 0x0341 not restored, saved bytes: 00 08"));
            EXPECT_EQ(rig.eeprom(address, 2), (byte_vector{0x01, 0x00}));   // the treated setting went in
        }
    }
}

TEST(AudioPath, ModeLookupSetUpAndRestore)
{
    {
        audio_rig rig(zv_test::kw6301_001_key);   // no row: nothing touches the DUT
        // found starts as true so that the lookup has to clear it, while address must come back
        // untouched. With found false, both the set and the restore succeed without sending
        // anything, so a caller can run all three steps for any key.
        bool found = true;
        std::uint16_t address = 0xFFF;
        std::uint8_t value = 0xFF;
        EXPECT_FALSE(br::lookup_audio_path_mode(*rig.group, 1, found, address, value).failed);
        EXPECT_FALSE(found);
        EXPECT_EQ(address, 0xFFF);
        byte_vector backup;
        EXPECT_FALSE(br::set_audio_path_mode(*rig.group, found, address, value, backup).failed);
        EXPECT_FALSE(br::restore_audio_path_mode(*rig.group, found, address, backup).failed);
        EXPECT_TRUE(rig.sent().empty());
    }
    // Here found starts as false and the lookup has to set it, along with the address and the mode
    // value. The lookup's result, not the key, is what the set and restore steps act on.
    audio_rig rig(0x07108A1D);
    zv_test::trace_capture traces;
    bool found = false;
    std::uint16_t address = 0xFFF;
    std::uint8_t value = 0xFF;
    EXPECT_FALSE(br::lookup_audio_path_mode(*rig.group, 1, found, address, value).failed);
    EXPECT_TRUE(found);
    EXPECT_EQ(address, 0x347);
    EXPECT_EQ(value, 0xE0);
    EXPECT_TRUE(traces.contains("[INFO] check_audio_path_issue : addr: 0x0347 !"));
    // The restore alone writes the backup back without a power cycle.
    rig.set_eeprom(0x347, {0xE5, 0x11});
    // The backup is written back whole: E5 11 becomes 05 11. No reset may be sent, so a caller
    // that wants the DUT to run with the restored bytes has to boot it separately.
    EXPECT_FALSE(br::restore_audio_path_mode(*rig.group, true, 0x347, {0x05, 0x11}).failed);
    EXPECT_EQ(rig.eeprom(0x347, 2), (byte_vector{0x05, 0x11}));
    EXPECT_EQ(rig.count(rig.sent(), op_reset), 0u);
}

TEST(AudioPath, DspFeatureRunsWhileTheEepromKeepsItsBytes)
{
    struct row {
        int index;
        std::size_t writes;   // the feature's and the restore's
    };
    for (const row& r : {row{0, 4}, row{1, 8}, row{4, 8}}) {
        SCOPED_TRACE(r.index);
        audio_rig rig(zv_test::kw6301_001_key);
        // The four addresses get the same marker, so the check at the end covers both bytes the
        // feature writes and bytes it leaves alone. A feature byte that was not put back would no
        // longer read 0x33.
        for (const std::uint16_t a : {0x1DF, 0x1EC, 0x1E6, 0x300})
            rig.set_eeprom(a, {0x33});
        ASSERT_FALSE(br::set_dsp_feature(*rig.group, r.index).failed);
        const auto sent = rig.sent();
        EXPECT_EQ(rig.count(sent, op_eeprom_write), r.writes);
        EXPECT_EQ(rig.count(sent, op_reset), 1u);
        for (const std::uint16_t a : {0x1DF, 0x1EC, 0x1E6, 0x300})
            EXPECT_EQ(rig.eeprom(a, 1), byte_vector{0x33});
    }
    // An index outside 0 to 4 is turned down before any command goes out, so the DUT keeps both
    // its EEPROM and its running state.
    audio_rig rig(zv_test::kw6301_001_key);
    const auto undefined = br::set_dsp_feature(*rig.group, 5);
    EXPECT_EQ(br::errline_code_text(undefined), "0000-97");
    EXPECT_EQ(undefined.message, "[ERROR] Undefined setting of DSP feature");
    EXPECT_TRUE(rig.sent().empty());
}

// Breaks the feature change at three stages: in the middle of its EEPROM writes, at the copy to
// XMemory and at the reset. A skip of 2 lets two writes through and refuses the third. At each
// stage the returned error must be the one of the step that failed, and the old bytes must be
// back, including those already overwritten.
TEST(AudioPath, DspFeatureFailingHalfWayPutsTheOldBytesBack)
{
    struct row {
        const char* name;
        zvsim::vdut::fault fault;
        const char* code;
        const char* text;
    };
    const row rows[] = {
        {"third write refused", zv_test::status_fault(op_eeprom_write, 2), "0000-03", "write eeprom"},
        {"copy refused", zv_test::status_fault(0xFC30), "0000-01", "Eeprom to Xmemory"},
        {"reset refused", zv_test::status_fault(op_reset), "0000-01", "DUT send reset"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        audio_rig rig(zv_test::kw6301_001_key);
        for (const std::uint16_t a : {0x1DF, 0x1EC, 0x1E6, 0x300})
            rig.set_eeprom(a, {0x33});
        rig.device.chip().inject(r.fault);
        const auto result = br::set_dsp_feature(*rig.group, 2);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.text);
        for (const std::uint16_t a : {0x1DF, 0x1EC, 0x1E6, 0x300})
            EXPECT_EQ(rig.eeprom(a, 1), byte_vector{0x33}) << a;
    }
}

TEST(AudioPath, LoopbackStartsPerModel)
{
    zv_test::sleep_recorder pauses;
    struct row {
        const char* name;
        std::uint32_t key;
        std::vector<std::pair<std::uint16_t, byte_vector>> commands;   // audio path and reset
        xmem_log writes;
        zvsim::vdut::audio_route route;   // the DUT's route afterwards
    };
    using route = zvsim::vdut::audio_route;
    const row rows[] = {
        {"reset and mode 1", 0x00608003, {{op_reset, {}}, {op_audio_path, {0x01}}}, {}, route::path_mode_1},
        {"bytes 03 0F 0F", 0x02408A02, {{op_audio_path, {0x03, 0x0F, 0x0F}}}, {}, route::path_3_0f0f},
        {"bytes 07 08 00", 0x02908A03, {{op_audio_path, {0x07, 0x08, 0x00}}}, {}, route::path_7_0800},
        {"0xAE90 and 0xAE95", 0x0120850B, {{op_audio_path, {0x01}}}, {{0xAE90, 0x00}, {0xAE95, 0x5D}}, route::xmem_ae95},
        {"masked 0xAE80 and 0xAE82", zv_test::kw6301_001_key, {{op_audio_path, {0x01}}}, {{0xAE80, 0x70}, {0xAE82, 0xF0}},
         route::xmem_ae80_ae82},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        audio_rig rig(r.key);
        // The start's read-modify-write works on these seeds: 0x5A is written back as 0x70 and
        // 0xF7 as 0xF0. The last row's expected writes hold only for these two values, so seeds
        // and row have to change together.
        rig.device.with_chip([](zvsim::vdut::chip_state& s) {
            s.xmem[0xAE80] = 0x5A;
            s.xmem[0xAE82] = 0xF7;
        });
        ASSERT_TRUE(br::start_dut_audio_loopback(*rig.group));
        std::vector<std::pair<std::uint16_t, byte_vector>> commands;
        // Keeps the two kinds in the order sent, so a reset that came after the audio path command
        // would fail the first row. The XMemory writes are compared on their own, which leaves
        // their order relative to these commands unchecked.
        for (const auto& c : rig.sent())
            if (c.first == op_audio_path || c.first == op_reset)
                commands.push_back(c);
        EXPECT_EQ(commands, r.commands);
        EXPECT_EQ(rig.xmem(), r.writes);
        EXPECT_EQ(rig.model->route(), r.route);
        // The start ends with a 500 ms pause after its last command. Earlier pauses may differ per
        // model, so only the last is checked, and the list is cleared for the next row.
        EXPECT_EQ(pauses.pauses().back(), 500u);
        pauses.clear();
    }
}

TEST(AudioPath, DspLoopbackWaitsForTheDsp)
{
    // With 3, the DSP reads busy three times and then ready. With -1 it stays busy, and the start
    // must give up after 10000 to 10400 ms. That time passes on the thread's virtual clock, so the
    // case does not really take ten seconds.
    for (const int busy : {3, -1}) {
        SCOPED_TRACE(busy);
        zv_test::thread_virtual_clock clock;
        zv_test::trace_capture traces;
        audio_rig rig(0x01408A01);
        // The chip reads its model on the line's thread, under its lock.
        rig.device.with_chip([&](zvsim::vdut::chip_state&) { rig.model->dsp_busy_reads = busy; });
        const bool started = br::start_dut_audio_loopback(*rig.group);
        // The start leaves 0xDD at 0xC5 whether or not the DSP became ready. It does not put the
        // old byte back itself; loopback_tone_test does that around it.
        EXPECT_EQ(rig.eeprom(0xC5, 1), byte_vector{0xDD});
        if (busy > 0) {
            EXPECT_TRUE(started);
            EXPECT_TRUE(traces.contains("read xmemory 0x767d 0x01"));
            EXPECT_TRUE(traces.contains("DSP ready time is 800"));
            EXPECT_TRUE(rig.model->routed(0));
        } else {
            EXPECT_FALSE(started);
            EXPECT_GE(zv_test::thread_virtual_clock::slept_ms(), 10000u);
            EXPECT_LT(zv_test::thread_virtual_clock::slept_ms(), 10400u);
        }
    }
}

// The card installed, every pause instant and the DUT link's time-outs those
// of a slow machine (slow_machine_links.h).
class LoopbackToneTest : public testing::Test {
protected:
    LoopbackToneTest() { zv_test::publish_sound_card_settings(); }

    // The DUT's path as a source of the card (its routes at -10 dB but the DSP features').
    template <class Rig>
    void attach(const Rig& rig)
    {
        // Attaching adds a source and does not replace the one before, and the card sums its
        // sources. A test that builds several rigs must therefore call detach_all() between them,
        // or the earlier DUT would still be part of the next recording.
        card->attach(zvsim::vdut::card_source(rig.model));
    }

    zv_test::slow_machine_links links;
    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
};

TEST_F(LoopbackToneTest, MeasuresThroughTheDutsPathAndStopsIt)
{
    audio_rig rig(zv_test::kw6301_001_key);
    attach(rig);
    br::audio_buffers record;
    ASSERT_TRUE(br::loopback_tone_test(*rig.group, record, true));
    EXPECT_EQ(rig.group->last_dut_status, 0);
    // The level follows the route's gain directly: 89.47 dB at 0 dB gain, so 79.47 dB at the
    // model's -10 dB.
    EXPECT_NEAR(record.peak_db, 79.47, 0.05);
    EXPECT_FALSE(rig.model->routed(0));   // stopped through 0xAE88
    EXPECT_EQ(rig.xmem().back(), (std::pair<std::uint16_t, std::uint8_t>{0xAE88, 0x00}));

    // Not routed: the same measurement records silence.
    ASSERT_TRUE(br::loopback_tone_test(*rig.group, record, false));
    EXPECT_EQ(record.peak_db, 0.0);
}

TEST_F(LoopbackToneTest, The8A02KeysTakeTheDefaultStop)
{
    // Started with the bytes 03 0F 0F; no stop of their own: 0xAE88 <- 0.
    audio_rig rig(0x02408A02);
    attach(rig);
    br::audio_buffers record;
    ASSERT_TRUE(br::loopback_tone_test(*rig.group, record, true));
    EXPECT_EQ(rig.group->last_dut_status, 0);
    EXPECT_NEAR(record.peak_db, 79.47, 0.05);
    EXPECT_FALSE(rig.model->routed(0));
    ASSERT_FALSE(rig.xmem().empty());
    EXPECT_EQ(rig.xmem().back(), (std::pair<std::uint16_t, std::uint8_t>{0xAE88, 0x00}));
    EXPECT_EQ(rig.count(rig.sent(), op_reset), 0u);
}

// The DUT's route shapes what comes back: each row changes the figures of
// the route the model's loopback start runs (0xAE80/0xAE82 select) and reads
// the station's figures. The 2nd harmonic (2000 Hz) falls between bins 371
// and 372, so its level reads about 2 dB under the harmonic's: a 2nd-order
// term of 0.02 (1 % of the tone, -40 dB) gives HMRET about 42 dB.
TEST_F(LoopbackToneTest, TheFiguresFollowTheRoutesTable)
{
    using route = zvsim::vdut::audio_route;
    // The figures follow from the change: -25 dB gives 89.47 - 25 = 64.47, and a second-order term
    // of 0.1 is five times 0.02, about 14 dB more harmonic, so 42 falls to 28. The clipped tone
    // loses 8.49 dB, 79.47 - 8.49 = 70.98.
    struct row {
        const char* name;
        std::function<void(zvsim::vdut::route_figures&)> change;
        double peak_db;     // about
        double hmret_db;    // about; 0: not judged
        double spur_hz;     // about; 0: not judged
    };
    const row rows[] = {
        {"as built", [](zvsim::vdut::route_figures&) {}, 79.47, 42.0, 2000.0},
        {"gain -25 dB", [](zvsim::vdut::route_figures& f) { f.gain_db = -25.0; }, 64.47, 42.0, 2000.0},
        {"2nd harmonic of 5 %", [](zvsim::vdut::route_figures& f) { f.second = 0.1; }, 79.47, 28.0, 2000.0},
        {"a spur at 3 kHz", [](zvsim::vdut::route_figures& f) { f.second = 0.0; f.spur_hz = 3000.0; f.spur_amplitude = 103.6; },
         79.47, 40.0, 3000.0},
        // A sine clipped at 30 % of its amplitude keeps a fundamental of
        // (2/pi)(asin 0.3 + 0.3 sqrt(1 - 0.09)) = 0.376 of it (-8.49 dB), and odd harmonics.
        {"clipped", [](zvsim::vdut::route_figures& f) { f.second = 0.0; f.clip = 3100.0; }, 70.98, 10.0, 3000.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zv_test::publish_sound_card_settings();
        audio_rig rig(zv_test::kw6301_001_key);
        // This is a copy, so the change takes effect only through set_figures. It has to be the
        // figures of the route this key's loopback start ends on; changing another route would
        // leave the recording as built.
        auto figures = rig.model->figures(route::xmem_ae80_ae82);
        r.change(figures);
        rig.model->set_figures(figures);
        attach(rig);
        br::audio_buffers record;
        ASSERT_TRUE(br::loopback_tone_test(*rig.group, record, true));
        EXPECT_NEAR(record.peak_db, r.peak_db, 0.1);
        EXPECT_NEAR(record.peak_db - record.spur_db, r.hmret_db, 1.2);
        // Bins lie about 5.4 Hz apart (2000 Hz at bin 371.5), so a tolerance of 6 Hz accepts the
        // bin on either side of the true frequency but not the one beyond.
        EXPECT_NEAR(record.spur_hz, r.spur_hz, 6.0);
        card->detach_all();
    }
}

TEST_F(LoopbackToneTest, SeededNoiseRepeatsAndTwoDutsAddUp)
{
    // Starts each DUT itself and then records with play_and_record_tone, because
    // loopback_tone_test works on one group and stops its route at the end. The rigs are held by
    // pointer so that they keep their address while the vector grows, and the sources are detached
    // before the rigs go.
    const auto measure = [this](std::vector<double> gains) {
        zv_test::publish_sound_card_settings();
        std::vector<std::unique_ptr<audio_rig>> rigs;
        for (std::size_t i = 0; i < gains.size(); ++i) {
            rigs.push_back(std::make_unique<audio_rig>(zv_test::kw6301_001_key));
            auto figures = rigs.back()->model->figures(zvsim::vdut::audio_route::xmem_ae80_ae82);
            figures.gain_db = gains[i];
            rigs.back()->model->set_figures(figures);
            // The seed depends only on the position: the first DUT gets 7 in each call, so two
            // runs with one DUT give identical samples. A second DUT gets 8, so the two do not
            // share a noise sequence.
            card->attach(zvsim::vdut::card_source(rigs.back()->model, static_cast<std::uint32_t>(i + 7)));
            EXPECT_TRUE(br::start_dut_audio_loopback(*rigs.back()->group));
        }
        br::audio_buffers record;
        EXPECT_TRUE(br::play_and_record_tone(record, false, false));
        card->detach_all();
        return record;
    };
    const br::audio_buffers first = measure({-10.0});
    EXPECT_EQ(measure({-10.0}).samples, first.samples);
    // Two DUTs at -10 dB each on one card: twice the amplitude, +6 dB.
    EXPECT_NEAR(measure({-10.0, -10.0}).peak_db, first.peak_db + 6.02, 0.05);
}

// The line-in channel the gain pair picks carries its own played channel.
TEST_F(LoopbackToneTest, TheGainPairPicksTheLineInChannel)
{
    for (const std::uint8_t selector : {std::uint8_t{2}, std::uint8_t{1}}) {
        SCOPED_TRACE(int{selector});
        audio_rig rig(zv_test::kw6301_001_key);
        attach(rig);
        ASSERT_TRUE(br::line_in_audio_loopback(*rig.group, selector));
        for (const bool left : {true, false}) {
            br::audio_buffers record;
            ASSERT_TRUE(br::play_and_record_tone(record, true, left));
            // Selector 2 carries the left channel and selector 1 the right, so two of the four
            // combinations are heard. The others are held below 10 dB, far under the 79.47 dB of
            // the routed channel, which shows that the channels are not mixed.
            const bool heard = left == (selector == 2);
            if (heard)
                EXPECT_NEAR(record.peak_db, 79.47, 0.05) << left;
            else
                EXPECT_LT(record.peak_db, 10.0) << left;
        }
        card->detach_all();
    }
}

// The boot after set_dsp_feature runs that feature on the mode-0 path.
TEST(AudioPathModel, TheDspPathTakesTheBootsFeature)
{
    using route = zvsim::vdut::audio_route;
    // Indexed by the same number as set_dsp_feature, so the order of this list matters.
    // set_dsp_feature has already put the 0x77 bytes back when the path is switched on, so the
    // route can only come from what the DUT picked up at its boot.
    const route features[] = {route::dsp_pure, route::dsp_eq, route::dsp_fir, route::dsp_txnr, route::dsp_rxnr};
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        audio_rig rig(zv_test::kw6301_001_key);
        for (const std::uint16_t a : {0x1DF, 0x1EC})
            rig.set_eeprom(a, {0x77});   // bytes of no feature before the change
        ASSERT_FALSE(br::set_dsp_feature(*rig.group, index).failed);
        ASSERT_EQ(zvbttool::zvbtdev::hci_audio_path(rig.device.dut(), 0), 0);
        EXPECT_EQ(rig.model->route(), features[index]);
    }
}

TEST(AudioPathModel, ARefusedXmemWriteAnswersItsStatusAndChangesNothing)
{
    audio_rig rig(zv_test::kw6301_001_key);
    // The refusal is tied to one address and answers the given status, which writeXMem passes on
    // as its return value. Setting the status to 0 for the same address lifts it again, as the
    // last write shows.
    rig.model->refuse_xmem_write(0xA4F3, 0x12);
    const std::uint8_t value = 0x08;
    EXPECT_EQ(rig.device.dut().writeXMem(0xA4F3, 1, &value), 0x12);
    EXPECT_TRUE(rig.xmem().empty());
    rig.model->refuse_xmem_write(0xA4F3, 0x00);
    EXPECT_EQ(rig.device.dut().writeXMem(0xA4F3, 1, &value), 0);
}

TEST_F(LoopbackToneTest, StatusesOfEachFailure)
{
    struct row {
        const char* name;
        std::uint32_t key;
        std::function<void(audio_rig&)> arrange;
        int status;
    };
    // The skips aim at the stop: the first model's start makes two XMemory writes (0xAE80,
    // 0xAE82), so skip 2 hits the stop's 0xAE88, and skip 1 lets the start's audio path command
    // pass and refuses mode 2. A refused stop write ends as status 1, while a refused mode 2 hands
    // on the DUT's own 0x0C.
    const row rows[] = {
        {"link closed", zv_test::kw6301_001_key, [](audio_rig& r) { r.device.dut().close(); }, 1},
        {"start refused", zv_test::kw6301_001_key, [](audio_rig& r) { r.device.chip().inject(zv_test::status_fault(op_audio_path)); }, 2},
        {"no card name", zv_test::kw6301_001_key, [](audio_rig&) { zvbttool::dc_remove_element(br::SOUNDCARD_NAME); }, 99},
        {"stop write refused", zv_test::kw6301_001_key,
         [](audio_rig& r) { r.device.chip().inject(zv_test::status_fault(op_xmem_write, 2)); }, 1},
        {"stop with mode 2 refused", 0x04318A05,
         [](audio_rig& r) { r.device.chip().inject(zv_test::status_fault(op_audio_path, 1)); }, 0x0C},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Published afresh for each row because the row without a card name removes an element
        // from the shared datacenter, and the rows after it would otherwise fail with 99 too.
        zv_test::publish_sound_card_settings();
        audio_rig rig(r.key);
        attach(rig);
        r.arrange(rig);
        br::audio_buffers record;
        EXPECT_FALSE(br::loopback_tone_test(*rig.group, record, true));
        EXPECT_EQ(rig.group->last_dut_status, r.status);
        card->detach_all();
    }
}

TEST_F(LoopbackToneTest, DspModelsGetTheirEepromItemBack)
{
    {
        // Without a location of item 9007 there is no backup to take.
        zv_test::trace_capture traces;
        // The plain DUT class has no location for item 9007, so the test ends with status 3 before
        // measuring. That is why this block needs neither the card source nor the virtual clock.
        audio_rig rig(0x01408A01);
        br::audio_buffers record;
        EXPECT_FALSE(br::loopback_tone_test(*rig.group, record, true));
        EXPECT_EQ(rig.group->last_dut_status, 3);
        EXPECT_TRUE(traces.contains("[ERR] read eeprom failed"));
    }
    // Item 9007 is the byte the DSP start sets (0xC5): it goes back after the
    // measurement, also when the measurement failed.
    for (const bool measured : {true, false}) {
        SCOPED_TRACE(measured);
        zv_test::thread_virtual_clock clock;
        zv_test::publish_sound_card_settings();
        // The byte goes 0x42, then 0xDD by the DSP start, then 0x42 again. Taking the tone data
        // away makes the measurement fail with 99 after the start has already changed the byte, so
        // the restore must not depend on the measurement's result.
        audio_rig_of<dsp_dut> rig(0x01408A01);
        attach(rig);
        rig.set_eeprom(0xC5, {0x42});
        if (!measured)
            zvbttool::dc_remove_element(br::AUDIO_RAW_DATA_1K_TONE);
        br::audio_buffers record;
        EXPECT_EQ(br::loopback_tone_test(*rig.group, record, true), measured);
        EXPECT_EQ(rig.group->last_dut_status, measured ? 0 : 99);
        EXPECT_EQ(rig.eeprom(0xC5, 1), byte_vector{0x42});
        if (measured) {
            EXPECT_NEAR(record.peak_db, 79.47, 0.05);
            EXPECT_FALSE(rig.model->routed(0));   // mode 2
        }
        card->detach_all();
    }
}

// A DUT whose audio-path setting needs treatment boots silent; the check
// boots it once treated through the board (the loopback then carries the
// tone) while its EEPROM keeps the old bytes; each later step's failure.
class TreatedBoot : public LoopbackToneTest {
public:
    static constexpr std::uint32_t key = 0x04318A05;   // setting at 0x33A
    static constexpr std::uint16_t address = 0x33A;

    // The order matters: the model must know the setting's address and the EEPROM must hold 00 08
    // before the reset, since the model judges the setting when it boots. The group needs its
    // owner and board for the power cycle that the check makes. The last sent() drops the set-up's
    // commands.
    TreatedBoot()
    {
        rig.device.with_chip([&](zvsim::vdut::chip_state&) { rig.model->setting_address = address; });
        rig.set_eeprom(address, {0x00, 0x08});
        owner = zvbttool::handle<br::tester>(new br::tester(1, {}, rig.group->dut, board, {}));
        br::register_items(*owner);
        owner->settings.device_key = key;
        rig.group->owner = owner.get();
        rig.group->board = board;
        (void)rig.device.dut().sendReset(1000);   // the boot before the check
        rig.sent();
    }
    // Members are destroyed in reverse order, so the tester goes before the rig. The group holds a
    // plain pointer to it, which is cleared here so that it does not dangle while the rig and its
    // group are torn down.
    ~TreatedBoot() override { rig.group->owner = nullptr; }

    // The board is not wired to the DUT: the boot the model reads is the
    // reset the reconnection sends.
    zv_test::thread_virtual_clock clock{1000, zv_test::thread_virtual_clock::ticks::real_ticks};
    audio_rig rig{key};
    zvbttool::handle<zv_test::board_double> board{new zv_test::board_double};
    zvbttool::handle<br::tester> owner;
};

TEST_F(TreatedBoot, TheTreatmentShowsEndToEnd)
{
    attach(rig);
    br::audio_buffers record;
    ASSERT_TRUE(br::loopback_tone_test(*rig.group, record, true));
    EXPECT_EQ(record.peak_db, 0.0);   // the untreated boot is silent

    ASSERT_FALSE(br::check_audio_path_issue(*rig.group).failed);
    // The treated setting lives only in the DUT's running state: EEPROM reads 00 08 again while
    // the tone passes. Another reset would make this model boot silent once more.
    EXPECT_EQ(rig.eeprom(address, 2), (byte_vector{0x00, 0x08}));   // the old bytes kept
    ASSERT_TRUE(br::loopback_tone_test(*rig.group, record, true));
    EXPECT_NEAR(record.peak_db, 79.47, 0.05);
}

TEST_F(TreatedBoot, EachLaterStepsFailure)
{
    struct row {
        const char* name;
        std::function<void(TreatedBoot&)> arrange;
        const char* code;
        const char* text;
        byte_vector stored;   // the setting in EEPROM afterwards
    };
    // stored shows how far the check got. If the board or the reconnection fails, the restore is
    // not reached and 01 00 stays. In the middle row, skip 1 passes the treatment's write and
    // refuses the restore's.
    const row rows[] = {
        {"board refuses", [](TreatedBoot& t) { t.board->fail("SetTestMode"); }, "0000-04", "set wendmark power off",
         {0x01, 0x00}},
        {"restore refused",
         [](TreatedBoot& t) { t.rig.device.chip().inject(zv_test::status_fault(op_eeprom_write, 1)); }, "0000-03",
         "write eeporm", {0x00, 0x08}},   // the chip took the bytes and answered a failure
        // Last: the DUT stays without its reset from here on.
        {"DUT does not answer after the power cycle", [](TreatedBoot& t) { t.rig.device.chip().remove_handler(op_reset); },
         "0000-90", "re-connect DUT", {0x01, 0x00}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one fixture, so each starts by undoing what the last left: the bytes,
        // then the faults, then the closed link. set_eeprom works on the chip directly and so does
        // not need the link to be open.
        rig.set_eeprom(address, {0x00, 0x08});
        rig.device.chip().clear_faults();
        ASSERT_TRUE(rig.device.dut().open());   // a failed power cycle left the link closed
        r.arrange(*this);
        const auto result = br::check_audio_path_issue(*rig.group);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.text);
        EXPECT_EQ(rig.eeprom(address, 2), r.stored);
        board->clear_log();
    }
}

}  // namespace
