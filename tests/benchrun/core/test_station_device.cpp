// The station's device operations against the virtual DUT: the command bytes
// and length rules of the short operations, SAR, Read_BD_ADDR, the board
// word, the trim byte, the mode switches and the device names per form.

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "benchrun/core/device_names.h"
#include "benchrun/core/station_device.h"
#include "benchrun/instruments/wendmark/ssp_pairing.h"
#include "support/sleep_recorder.h"
#include "support/dut_on_vdut.h"
#include "support/eventually.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"

namespace test_station_device {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::item_location;
using zvbttool::zvbtdev::devbase_type;
using zvbttool::zvbtdev::dutbase_type;
using zvsim::vdut::controller;
using zvsim::vdut::hci_command;
using zv_test::hex;
namespace dev = zvbttool::zvbtdev;

using answer = std::optional<byte_vector>;

// GoogleTest builds a fresh fixture for each test, so a handler replaced or chip state changed in
// one test does not reach the next.
class station_device : public ::testing::Test {
protected:
    // Declared before host and chip, which are references taken from it and so need it built
    // first.
    zv_test::vdut_link link{zv_test::vdut_transport::pty};
    devbase_type& host = link.host();
    controller& chip = link.chip();

    // The opcode answers the given return parameters.
    void answer_with(std::uint16_t opcode, const byte_vector& reply)
    {
        // The reply is captured by value because the handler runs after this call has returned. It
        // holds the return parameters only, status first; the simulator wraps them in the Command
        // Complete event.
        chip.set_handler(opcode, [reply](controller&, const hci_command&) -> answer { return reply; });
    }
};

// One row of the table: op runs against the host while opcode is answered with reply, then the
// packet sent and op's return value are compared.
struct wire_case {
    const char* name;
    std::uint16_t opcode;                  // answered with reply
    byte_vector reply;
    std::function<int(devbase_type&)> op;
    // The whole packet: type 01, the opcode low byte first, a length, then the parameters. So 01
    // 39 FC 02 01 08 is opcode 0xFC39 with the two bytes 01 08.
    const char* packet;                    // what went out ("" none)
    int result;
};

TEST_F(station_device, command_bytes_and_length_rules)
{
    // The rows come in contrasting groups. A one-byte tone reply passes while a two-byte one gives
    // -1, though the command went out. A status such as 05 comes back unchanged. Mode 2 of the
    // extended audio path drops the 7 and 8 that mode 3 sends.
    const wire_case cases[] = {
        {"tone on", 0xFC39, {0x00}, [](devbase_type& h) { return dev::hci_tone_gen(h, 1, 8); }, "01 39 FC 02 01 08", 0},
        {"tone two bytes", 0xFC39, {0x00, 0x00}, [](devbase_type& h) { return dev::hci_tone_gen(h, 0, 0); },
         "01 39 FC 02 00 00", -1},
        {"pll off", 0xFC5A, {0x05}, [](devbase_type& h) { return dev::hci_disable_pll(h); }, "01 5A FC 01 00", 5},
        {"icp calibration", 0xFC69, {0x00, 0x01}, [](devbase_type& h) { return dev::rf_auto_cal(h, 0x0B, 0x02, 0xFD); },
         "01 69 FC 04 0B 02 00 FD", 0},
        {"audio path", 0xFC3F, {0x00}, [](devbase_type& h) { return dev::hci_audio_path(h, 1); }, "01 3F FC 01 01", 0},
        {"audio path ex mode 2", 0xFC3F, {0x00}, [](devbase_type& h) { return dev::hci_audio_path_ex(h, 2, 7, 8); },
         "01 3F FC 01 02", 0},
        {"audio path ex mode 3", 0xFC3F, {0x00}, [](devbase_type& h) { return dev::hci_audio_path_ex(h, 3, 7, 8); },
         "01 3F FC 03 03 07 08", 0},
        {"audio preset", 0xFC3F, {0x00}, [](devbase_type& h) { return dev::hci_audio_path_preset(h, 4); },
         "01 3F FC 03 04 18 18", 0},
        {"pmu", 0xFC55, {0x00}, [](devbase_type& h) { return dev::hci_pmu_cmd(h, {0x12, 0x34}); },
         "01 55 FC 03 0C 12 34", 0},
        {"pmu short list", 0xFC55, {0x00}, [](devbase_type& h) { return dev::hci_pmu_cmd(h, {0x12}); }, "", -1},
        {"shutdown sensor", 0xFC57, {0x00, 0x09}, [](devbase_type& h) { return dev::hci_shutdown_sensor(h); },
         "01 57 FC 00", 0},
        {"cp check empty reply", 0xFC61, {}, [](devbase_type& h) { return dev::hci_cp_check(h); }, "01 61 FC 00", -1},
        {"board word", 0xFC31, hex("00 00 40 00 01"),
         [](devbase_type& h) {
             std::uint32_t word = 0;
             const int status = dev::read_board_word(h, word);
             // After the status, 00 40 00 01 is read low byte first as 0x01004000, and shifted
             // right by 14 that is 0x401. The shift applies only on success, so a status is never
             // mistaken for a word.
             return status == 0 ? static_cast<int>(word >> 14) : status;
         },
         "01 31 FC 0C 00 00 00 00 00 00 00 00 00 40 00 01", 0x401},
        {"board word status", 0xFC31, hex("0C 00 00 00 00"),
         [](devbase_type& h) {
             std::uint32_t word = 0;
             return dev::read_board_word(h, word);
         },
         "01 31 FC 0C 00 00 00 00 00 00 00 00 00 40 00 01", 0x0C},
    };
    for (const wire_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the handler of an earlier row, as several rows share an opcode but need
        // different replies.
        answer_with(c.opcode, c.reply);
        // A row must not depend on the one before it having left the port open.
        if (!host.is_open()) {
            ASSERT_TRUE(host.open());
        }
        // Drops whatever was recorded before the operation, so the list below holds its packets
        // alone.
        link.take_sent();
        EXPECT_EQ(c.op(host), c.result);
        const auto sent = link.take_sent();
        if (std::string(c.packet).empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            // An assertion that stops the test, since the next line indexes the first packet.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], hex(c.packet));
        }
    }
}

TEST_F(station_device, sar_reads_keep_the_refused_value_and_average_by_count)
{
    // Status 00, then the value high byte first: 80 01 is 0x8001. The read is refused, yet the
    // caller still gets the refused value.
    answer_with(0xFC35, hex("00 80 01"));
    std::uint16_t value = 0;
    EXPECT_EQ(dev::read_sar(value, host), -1);
    EXPECT_EQ(value, 0x8001);
    EXPECT_EQ(link.take_sent(), std::vector<byte_vector>{hex("01 35 FC 04 10 01 70 01")});

    // One value byte short. Unlike the refusal above, this one sets the value to 0, which the 7
    // stored beforehand makes visible.
    answer_with(0xFC35, hex("00 01"));
    value = 7;
    EXPECT_EQ(dev::read_sar(value, host), -1);
    EXPECT_EQ(value, 0);

    int average = -5;
    // A count of 0 still makes one read: 00 65 is 101, and exactly one command goes out.
    answer_with(0xFC35, hex("00 00 65"));
    link.take_sent();
    EXPECT_EQ(dev::read_adp_sar(average, 0, host), 0);
    EXPECT_EQ(average, 101);
    EXPECT_EQ(link.take_sent(), std::vector<byte_vector>{hex("01 35 FC 01 0A")});

    std::atomic<int> reads{0};   // counted on the simulator's thread
    // The handler holds a reference to the local counter, so it must be replaced before the test
    // ends; the answer set for the failing read below does that.
    chip.set_handler(0xFC35, [&reads](controller&, const hci_command&) -> answer {
        return byte_vector{0x00, 0x00, static_cast<std::uint8_t>(reads++ == 0 ? 100 : 101)};
    });
    EXPECT_EQ(dev::read_adp_sar(average, 4, host), 0);
    // The four reads add up to 100 + 3 * 101 = 403, and 403 / 4 is 100.75. The expected 100 shows
    // that the average is cut, not rounded.
    EXPECT_EQ(average, 100);
    EXPECT_EQ(reads.load(), 4);

    zv_test::trace_capture traces;
    // A status other than 0 is returned as it is, and the average keeps its old value of -5.
    answer_with(0xFC35, hex("03 00 10"));
    average = -5;
    EXPECT_EQ(dev::read_adp_sar(average, 3, host), 3);
    EXPECT_EQ(average, -5);
    EXPECT_TRUE(traces.contains("readSar Failed :3!"));
}

TEST_F(station_device, read_bd_addr_takes_only_a_seven_byte_reply)
{
    byte_vector address{1, 2, 3};
    // This first read goes to the simulator's own handler, and its result replaces the three bytes
    // already in the vector instead of being appended to them.
    link.with_chip([](zvsim::vdut::chip_state& s) { s.bd_addr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}; });
    EXPECT_EQ(dev::read_bd_addr(host, address), 0);
    EXPECT_EQ(address, hex("11 22 33 44 55 66"));

    // Status and five address bytes make six, one short of seven. The address is emptied, so the
    // one read before cannot be taken for a new one.
    answer_with(0x1009, hex("00 11 22 33 44 55"));
    EXPECT_EQ(dev::read_bd_addr(host, address), -1);
    EXPECT_TRUE(address.empty());
}

TEST_F(station_device, mode_switches_write_raw_frames)
{
    // Seven bytes come back (here a Command Complete 04 0E 04 01 37 FC 00):
    // read, not looked at, and the port purged.
    answer_with(0xFC37, {0x00});
    link.take_sent();
    EXPECT_TRUE(dev::check_ram_vodx(host));
    EXPECT_TRUE(dev::query_ram_status_vodx(host));
    EXPECT_TRUE(host.received().empty());
    EXPECT_EQ(link.take_sent().at(0), hex("01 37 FC 00"));

    // Nothing answers: the 500 ms read times out.
    chip.set_handler(0xFC37, [](controller&, const hci_command&) -> answer { return std::nullopt; });
    zv_test::trace_capture traces;
    // The two differ here: the check reports success once its frame is written, while the query
    // needs the answer.
    EXPECT_TRUE(dev::check_ram_vodx(host));
    EXPECT_FALSE(dev::query_ram_status_vodx(host));
    EXPECT_TRUE(traces.contains_text("[ERROR] error code :"));

    // A closed link sends nothing (the raw writes have no port to go to).
    host.close();
    EXPECT_FALSE(dev::check_ram_vodx(host));
    EXPECT_FALSE(dev::query_ram_status_vodx(host));
    // Neither call opens the port again by itself.
    EXPECT_FALSE(host.is_open());
}

TEST_F(station_device, pairing_with_the_golden_unit_counts_every_event)
{
    // Must exist before the pairing starts, or its pauses would not be recorded.
    zv_test::sleep_recorder pauses;
    const byte_vector dut_address = hex("01 02 03 04 05 06");
    EXPECT_EQ(dev::ssp_pairing_sequence(&host, dut_address), 0);
    // The early Command Completes of the three replies are followed by a pause.
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{1000, 1000, 1000}));
    link.with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.pairing.pairings, 1u); });
    // No link, or a closed one: the failed-link status without a command.
    EXPECT_EQ(dev::ssp_pairing_sequence(nullptr, dut_address), -1);

    // A page the peer does not answer ends Create_Connection at once.
    link.with_chip([](zvsim::vdut::chip_state& s) { s.pairing.connection_status = 0x04; });
    // 20 is the code of the Create_Connection step, the same one the first drop case below
    // expects.
    EXPECT_EQ(dev::hci_create_connection(dut_address, host), 20);
    // Put back so that the drop cases below get past the connection step.
    link.with_chip([](zvsim::vdut::chip_state& s) { s.pairing.connection_status = 0x00; });

    // One event missing: the exchange waits out its 8 s and the step fails with its code. The ticks stand
    // still until the chip has sent every event it sends in the case (those of the steps before, and
    // the failing step's but the dropped one) and the host has read them all; only then does a helper
    // move them past the wait. So the host waits for the dropped event alone, however slow the machine.
    constexpr std::uint32_t past_the_wait_ms = 8001;
    zv_test::tick_control ticks;
    ticks.set(1000);
    // The simulator updates the counter on its own thread, so it is read through with_chip.
    const auto events_sent = [&] {
        std::uint32_t sent = 0;
        link.with_chip([&](zvsim::vdut::chip_state& s) { sent = s.pairing.events_sent; });
        return sent;
    };
    zvsim::vdut::pty_link& line = *link.dut().pty();
    // Each case drops the last event of its step, and events is a running sum less that one. For
    // 0x040C the steps so far send 4 + 2 + 2 = 8, so 7 arrive; for 0x0406 it is 17 - 1 = 16.
    struct drop_case {
        std::uint16_t opcode;
        std::uint32_t event;
        int code;
        std::uint32_t events;   // the chip sends before the step fails (the steps send 4, 2, 2, 3, 4, 2)
    } drops[] = {{0x0405, 4, 20, 3},  {0x0411, 2, 30, 5},  {0x040C, 2, 40, 7},
                 {0x042B, 3, 50, 10}, {0x042C, 4, 60, 14}, {0x0406, 2, 70, 16}};
    for (const auto& d : drops) {
        SCOPED_TRACE(d.code);
        link.with_chip([&](zvsim::vdut::chip_state& s) {
            s.pairing.drop_opcode = d.opcode;
            s.pairing.drop_event = d.event;
        });
        if (!host.is_open()) {
            ASSERT_TRUE(host.open());
        }
        // The chip's counter runs on across the cases, so the target is relative to its present
        // value and must be taken before the sequence starts.
        const std::uint32_t until = events_sent() + d.events;
        bool all_read = false;
        // The pairing call blocks this thread until the ticks move, so another thread has to move
        // them.
        std::thread mover([&] {
            all_read = zv_test::eventually([&] { return events_sent() >= until; });
            line.drain();
            // The wait stands left of the && so that it runs even when the first one failed. The
            // ticks then advance in either case; otherwise the host would never leave its wait and
            // the join would hang.
            all_read = zv_test::eventually([&] { return line.unread_output() == 0; }) && all_read;
            ticks.advance(past_the_wait_ms);
        });
        EXPECT_EQ(dev::ssp_pairing_sequence(&host, dut_address), d.code);
        // Joined before all_read is looked at, which is why a plain bool is enough.
        mover.join();
        EXPECT_TRUE(all_read);
        // Equality, not at least: no later step may run once one has failed.
        EXPECT_EQ(events_sent(), until);
    }
}

TEST_F(station_device, the_virtual_dut_answers_the_station_commands)
{
    EXPECT_EQ(dev::hci_tone_gen(host, 1, 32), 0);
    EXPECT_EQ(dev::hci_disable_pll(host), 0);
    EXPECT_EQ(dev::hci_audio_path(host, 1), 0);
    EXPECT_EQ(dev::hci_audio_path_preset(host, 4), 0);
    EXPECT_EQ(dev::hci_shutdown_sensor(host), 0);
    EXPECT_EQ(dev::hci_cp_check(host), 0);
    EXPECT_EQ(dev::rf_auto_cal(host, 0x0C, 0x00, 0x00), 0);
    link.with_chip([](zvsim::vdut::chip_state& s) {
        // The state keeps the parameter bytes of the last command per opcode. For 0xFC3F that is
        // the preset, which came after the plain audio path.
        EXPECT_EQ(s.station_commands[0xFC39], hex("01 20"));
        EXPECT_EQ(s.station_commands[0xFC3F], hex("04 18 18"));
        EXPECT_EQ(s.station_commands[0xFC69], hex("0C 00 00 00"));
        s.sar.program(0x70, {0x0123});
    });
    std::uint16_t value = 0;
    EXPECT_EQ(dev::read_sar(value, host), 0);
    EXPECT_EQ(value, 0x0123);
}

TEST(station_device_names, device_name_of_an_unknown_key)
{
    EXPECT_EQ(dev::device_name_of(0xFFFFFFF0), L"Unknow device");
}

// A DUT whose name items sit where a test puts them.
class located_dut : public dutbase_type {
public:
    located_dut(const std::wstring& port, std::uint32_t key, std::uint32_t baud) : dutbase_type(port, key, baud) {}
    // An item missing from the map gets an empty location, which is how a test takes an item away.
    item_location eeprom_item_location(int item) override
    {
        const auto it = locations.find(item);
        return it == locations.end() ? item_location{} : it->second;
    }
    std::map<int, item_location> locations;
};

class device_names : public ::testing::Test {
protected:
    zv_test::dut_on_vdut<located_dut> dut_link{0x00108002};
    located_dut& dut = dut_link.dut();

    // The length of the name area selects the form. Item 1002 is the area at 0x100, 1011 the
    // length byte at 0x140 and 30013 a two-byte mark at 0x142.
    void set_form(std::uint32_t area_length)
    {
        dut.locations = {{1002, {0x100, area_length}}, {1011, {0x140, 1}}, {30013, {0x142, 2}}};
    }
    byte_vector eeprom(std::size_t at, std::size_t n)
    {
        byte_vector out;
        dut_link.with_chip([&](zvsim::vdut::chip_state& s) { out.assign(s.eeprom.begin() + at, s.eeprom.begin() + at + n); });
        return out;
    }
    // Filled with 0xFF so that a byte no write touched can be told from a written zero.
    void clear_eeprom()
    {
        dut_link.with_chip([](zvsim::vdut::chip_state& s) { std::fill(s.eeprom.begin(), s.eeprom.end(), 0xFF); });
    }
};

TEST_F(device_names, names_per_form)
{
    clear_eeprom();
    set_form(16);
    // Seventeen characters do not fit the 16-byte area, and the refusal comes before any byte is
    // written.
    EXPECT_FALSE(dev::write_device_name(dut, "ABCDEFGHIJKLMNOPQ"));
    EXPECT_EQ(eeprom(0x100, 16), byte_vector(16, 0xFF));

    EXPECT_TRUE(dev::write_device_name(dut, "Headset-01"));
    byte_vector expected{'H', 'e', 'a', 'd', 's', 'e', 't', '-', '0', '1', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(eeprom(0x100, 16), expected);
    std::string name;
    EXPECT_TRUE(dev::read_dut_device_name(name, dut));
    EXPECT_EQ(name, "Headset-01");

    set_form(30);
    // Shorter than the name left at the same address by the 16-byte form; none of the older
    // characters may show up in the read.
    EXPECT_TRUE(dev::write_device_name(dut, "thirty"));
    EXPECT_TRUE(dev::read_dut_device_name(name, dut));
    EXPECT_EQ(name, "thirty");

    // With an area length of 0 the name may pass 32 characters: all 40 are accepted and counted in
    // the length byte.
    set_form(0);
    const std::string forty(40, 'x');
    EXPECT_TRUE(dev::write_device_name(dut, forty));
    EXPECT_EQ(eeprom(0x140, 1), byte_vector{40});
    EXPECT_EQ(eeprom(0x100, 32), byte_vector(32, 'x'));

    set_form(32);
    EXPECT_TRUE(dev::write_device_name(dut, "thirty-two"));
    // The 32-byte form writes the mark AA 55 and the length 10 beside the name. The _sel call
    // below, with false and true, leaves the mark at 00 00.
    EXPECT_EQ(eeprom(0x142, 2), hex("AA 55"));
    EXPECT_EQ(eeprom(0x140, 1), byte_vector{10});
    EXPECT_TRUE(dev::read_dut_device_name(name, dut));
    EXPECT_EQ(name, "thirty-two");
    EXPECT_TRUE(dev::write_device_name_sel(dut, "thirty-two", false, true));
    EXPECT_EQ(eeprom(0x142, 2), hex("00 00"));

    // A length that belongs to no form is refused, with a trace that names it.
    set_form(17);
    zv_test::trace_capture traces;
    EXPECT_FALSE(dev::write_device_name(dut, "x"));
    EXPECT_TRUE(traces.contains("device name length is NOT define :17"));
}

TEST_F(device_names, a_length_byte_that_disagrees_fails_both_reads_with_the_name_filled)
{
    set_form(32);
    EXPECT_TRUE(dev::write_device_name(dut, "pair-me"));
    // The name has 7 characters, so a length byte of 9 contradicts it.
    dut_link.with_chip([](zvsim::vdut::chip_state& s) { s.eeprom[0x140] = 9; });
    std::string name;
    EXPECT_FALSE(dev::read_dut_device_name(name, dut));
    EXPECT_EQ(name, "pair-me");

    // The same layout in a plain buffer, for the read that takes an image instead of asking the
    // DUT.
    byte_vector image(0x200, 0x00);
    const std::string stored = "pair-me";
    std::copy(stored.begin(), stored.end(), image.begin() + 0x100);
    image[0x140] = 9;
    name.clear();
    EXPECT_FALSE(dev::read_device_name(dut, image, name));
    EXPECT_EQ(name, "pair-me");
    // With the length corrected the read passes, although the mark bytes in this image are 0.
    image[0x140] = 7;
    EXPECT_TRUE(dev::read_device_name(dut, image, name));

    // 0x110 is 272 bytes, while the name area ends at 0x100 + 32 = 288, so the read is refused on
    // the bounds.
    image.resize(0x110);
    zv_test::trace_capture traces;
    EXPECT_FALSE(dev::read_device_name(dut, image, name));
    EXPECT_TRUE(traces.contains("address + len :288, more then eep_content size :272"));
}

TEST_F(device_names, the_trim_byte_needs_a_location)
{
    // Without a location the read fails before any command is sent and leaves the caller's byte
    // alone.
    dut.locations = {};
    dut_link.take_sent();
    std::uint8_t trim = 0x5A;
    EXPECT_EQ(dev::read_eep_param(dut, trim), -1);
    EXPECT_TRUE(dut_link.take_sent().empty());
    EXPECT_EQ(trim, 0x5A);

    dut.locations = {{6005, {0x30, 2}}};
    dut_link.with_chip([](zvsim::vdut::chip_state& s) { s.eeprom[0x30] = 0x17; });
    EXPECT_EQ(dev::read_eep_param(dut, trim), 0);
    EXPECT_EQ(trim, 0x17);
}

}  // namespace
