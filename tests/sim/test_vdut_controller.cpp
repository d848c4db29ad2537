// The virtual DUT's controller without a transport: H4 parsing, the command
// table, the extension points and the fault injection, checked on the exact
// bytes it hands to its transport.

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "sim/vdut/controller.h"
#include "sim/vdut/rf_model.h"
#include "support/vdut_link.h"

namespace test_vdut_controller {

using zvbttool::byte_vector;
using zvsim::vdut::controller;
using zvsim::vdut::delivery;
using zvsim::vdut::fault;
using zvsim::vdut::fault_kind;
using zvsim::vdut::hci_command;
using zv_test::hex;

// Collects what the controller sends.
class capture_port : public zvsim::vdut::output_port {
public:
    void deliver(delivery d) override
    {
        // Deliveries are stored and taken under the same mutex, so a test can drain the list while
        // another thread delivers.
        boost::lock_guard<boost::mutex> guard(lock);
        all.push_back(std::move(d));
    }
    // Swaps the list out under the lock, so each call returns only what came in since the last one
    // and leaves the port empty for the next step.
    std::vector<delivery> take()
    {
        boost::lock_guard<boost::mutex> guard(lock);
        std::vector<delivery> out;
        out.swap(all);
        return out;
    }
    // Stream bytes of each delivery.
    std::vector<byte_vector> writes()
    {
        std::vector<byte_vector> out;
        for (const delivery& d : take())
            out.push_back(zvsim::vdut::stream_bytes(d));
        return out;
    }

private:
    boost::mutex lock;
    std::vector<delivery> all;
};

class vdut_controller : public ::testing::Test {
protected:
    vdut_controller() { chip.attach(&port); }
    // Members are destroyed in reverse order, port before chip, so the pointer is withdrawn here,
    // while both still exist.
    ~vdut_controller() override { chip.attach(nullptr); }

    // One call hands over the whole text, which may hold several packets or only part of one.
    void feed(const std::string& text)
    {
        const byte_vector b = hex(text);
        chip.receive_stream(b.data(), b.size());
    }
    // Reads the port right after feeding, without waiting, so it relies on the controller replying
    // before receive_stream() returns. Deliveries left from an earlier feed() would be returned
    // too.
    std::vector<byte_vector> exchange(const std::string& text)
    {
        feed(text);
        return port.writes();
    }

    controller chip;
    capture_port port;
};

TEST_F(vdut_controller, parses_h4_fed_byte_by_byte_or_joined)
{
    // Reset ends after four bytes and is answered; the last three bytes, 01 09 10, start the next
    // command and must wait in the parser without a reply.
    for (const std::uint8_t b : hex("01 03 0C 00 01 09 10"))
        chip.receive_stream(&b, 1);
    EXPECT_EQ(port.writes(), std::vector<byte_vector>{hex("04 0E 04 01 03 0C 00")});
    // The first 00 is the missing length byte of the command begun above; the rest is a complete
    // Reset, so one call yields two replies in order.
    feed("00 01 03 0C 00");
    EXPECT_EQ(port.writes(),
              (std::vector<byte_vector>{hex("04 0E 0A 01 09 10 00 56 34 12 00 5A 00"), hex("04 0E 04 01 03 0C 00")}));
    // The log holds whole packets with their indicator, however the bytes were cut up on arrival.
    EXPECT_EQ(chip.host_packets(),
              (std::vector<byte_vector>{hex("01 03 0C 00"), hex("01 09 10 00"), hex("01 03 0C 00")}));
}

TEST_F(vdut_controller, bytes_before_a_packet_indicator_are_dropped)
{
    // Neither FF nor the 00 after it starts a packet, so both are skipped and counted, and parsing
    // picks up at 01.
    EXPECT_EQ(exchange("FF 00 01 03 0C 00"), std::vector<byte_vector>{hex("04 0E 04 01 03 0C 00")});
    EXPECT_EQ(chip.dropped_bytes(), 2u);
}

TEST_F(vdut_controller, unknown_commands_and_wrong_parameter_lengths_are_refused)
{
    // The byte after the echoed opcode is the status: 01 for an opcode without a handler, 12 for a
    // known one with a wrong parameter length.
    EXPECT_EQ(exchange("01 99 FC 00"), std::vector<byte_vector>{hex("04 0E 04 01 99 FC 01")});
    EXPECT_EQ(exchange("01 2F FC 01 00"), std::vector<byte_vector>{hex("04 0E 04 01 2F FC 12")});
    // This refusal also echoes the three parameter bytes behind the status, which makes the event
    // length 07 instead of 04.
    EXPECT_EQ(exchange("01 29 FC 03 FF F0 20"), std::vector<byte_vector>{hex("04 0E 07 01 29 FC 12 FF F0 20")});
}

TEST_F(vdut_controller, answers_every_command_of_the_link_and_its_command_set)
{
    // The comparison is exact and ordered: a command added to or taken from the built-in table
    // needs the same change here, in ascending opcode order.
    const std::uint16_t expected[] = {0x0405, 0x0406, 0x040C, 0x0411, 0x042B, 0x042C, 0x0C03, 0x0C05, 0x0C16,
                                      0x0C18, 0x0C1A, 0x0C20, 0x0C26, 0x0C56, 0x1001, 0x1005, 0x1009, 0x1803,
                                      0x201D, 0x201E, 0x201F, 0xFC02, 0xFC09, 0xFC0A, 0xFC20, 0xFC24, 0xFC27,
                                      0xFC29, 0xFC2D, 0xFC2E, 0xFC2F, 0xFC30, 0xFC31, 0xFC35, 0xFC36, 0xFC39,
                                      0xFC3F, 0xFC55, 0xFC56, 0xFC57, 0xFC5A, 0xFC61, 0xFC62, 0xFC69, 0xFC72,
                                      0xFC73, 0xFC74, 0xFC78};
    EXPECT_EQ(chip.opcodes(), std::vector<std::uint16_t>(std::begin(expected), std::end(expected)));
}

TEST_F(vdut_controller, sar_reads_convert_the_next_code_of_their_channel)
{
    {
        // Chip state is changed under the controller's mutex; the inner block releases it before
        // any command is fed.
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        chip.chip().sar.program(12, {0x0123, 0x8001});
    }
    // Codes go out high byte first, so 0x0123 is sent as 01 23.
    EXPECT_EQ(exchange("01 35 FC 01 0C"), std::vector<byte_vector>{hex("04 0E 06 01 35 FC 00 01 23")});
    // Channel 0x0A has no programmed codes and reads 0; it takes nothing from the queue of channel
    // 12.
    EXPECT_EQ(exchange("01 35 FC 01 0A"), std::vector<byte_vector>{hex("04 0E 06 01 35 FC 00 00 00")});
    EXPECT_EQ(exchange("01 35 FC 01 0C"), std::vector<byte_vector>{hex("04 0E 06 01 35 FC 00 80 01")});
    // Once the list is used up its last code repeats: the third read gives 0x8001 again.
    EXPECT_EQ(exchange("01 35 FC 01 0C"), std::vector<byte_vector>{hex("04 0E 06 01 35 FC 00 80 01")});
    EXPECT_EQ(exchange("01 35 FC 00"), std::vector<byte_vector>{hex("04 0E 04 01 35 FC 12")});
    // Only the three answered reads of channel 12 count, not the one of channel 0x0A or the
    // refused one without a channel.
    EXPECT_EQ(chip.chip().sar.conversions(12), 3u);
}

TEST_F(vdut_controller, read_buffer_size_answers_the_configured_values)
{
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        // The first, third and fourth values are sent as 16 bits low byte first, the second as a
        // single byte: 0x0400, 0x40, 0x0010, 0x0002 become 00 04, 40, 10 00, 02 00.
        chip.chip().buffers = {0x0400, 0x40, 0x0010, 0x0002};
    }
    EXPECT_EQ(exchange("01 05 10 00"), std::vector<byte_vector>{hex("04 0E 0B 01 05 10 00 00 04 40 10 00 02 00")});
}

TEST_F(vdut_controller, extensions_add_vendor_commands_that_change_the_line_rate)
{
    // A baud-rate command: the reply goes out at the old rate, then the rate changes.
    chip.set_handler(0xFC5D, [](controller& c, const hci_command& cmd) -> std::optional<byte_vector> {
        // The handler sends its own reply here and returns nullopt below, which tells the
        // controller to add none; otherwise the host would see two.
        c.send_command_complete(cmd.opcode, {0x00});
        // The rate arrives low byte first: 00 10 0E 00 is 0x000E1000, or 921600. The top byte is
        // widened before its shift because a byte promotes to int, where a value of 0x80 or more
        // would reach the sign bit.
        const std::uint32_t baud = cmd.parameters[0] | (cmd.parameters[1] << 8) | (cmd.parameters[2] << 16) |
                                   (static_cast<std::uint32_t>(cmd.parameters[3]) << 24);
        // The line rate is in bytes per second, and a byte takes ten bits on the line with its
        // start and stop bits: 921600 / 10 = 92160.
        c.set_line_rate(baud / 10);
        return std::nullopt;
    });
    feed("01 5D FC 04 00 10 0E 00");
    const std::vector<delivery> out = port.take();
    // The rate change is a delivery of its own with no bytes, queued behind the reply, so the
    // order of the two calls in the handler is what the transport sees.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(zvsim::vdut::stream_bytes(out[0]), hex("04 0E 04 01 5D FC 00"));
    EXPECT_FALSE(out[0].line_rate);
    EXPECT_TRUE(out[1].segments.empty());
    EXPECT_EQ(out[1].line_rate, 92160u);

    // A standard command replaced, then removed (answered as unknown).
    chip.set_handler(0x0C03, [](controller&, const hci_command&) { return std::optional<byte_vector>(byte_vector{0x0C}); });
    // Bytes a handler returns are placed behind the opcode of a Command Complete, so the single 0C
    // takes the place of the status.
    EXPECT_EQ(exchange("01 03 0C 00"), std::vector<byte_vector>{hex("04 0E 04 01 03 0C 0C")});
    // Removing the replacement does not bring the built-in Reset back; the opcode is left without
    // a handler.
    chip.remove_handler(0x0C03);
    EXPECT_FALSE(chip.has_handler(0x0C03));
    EXPECT_EQ(exchange("01 03 0C 00"), std::vector<byte_vector>{hex("04 0E 04 01 03 0C 01")});
}

TEST_F(vdut_controller, acl_data_goes_to_the_hook_and_back_with_any_event)
{
    byte_vector seen;
    chip.set_acl_hook([&](controller& c, const byte_vector& packet) {
        seen = packet;
        // The handle word goes out low byte first and the 16-bit length is added by the call:
        // 0x2001 with two bytes gives 02 01 20 02 00 AA BB.
        c.send_acl(0x2001, hex("AA BB"));
        c.send_event(0x13, hex("01 01 00 01 00"));
    });
    EXPECT_EQ(exchange("02 01 20 03 00 11 22 33"),
              (std::vector<byte_vector>{hex("02 01 20 02 00 AA BB"), hex("04 13 05 01 01 00 01 00")}));
    // The hook receives the packet without its 02 indicator, while the host packet log keeps it.
    EXPECT_EQ(seen, hex("01 20 03 00 11 22 33"));
    EXPECT_EQ(chip.host_packets().back(), hex("02 01 20 03 00 11 22 33"));
}

// ---- faults: one row per kind, with the writes the host sees --------------------------------

struct fault_case {
    const char* name;
    fault f;
    // The boundaries matter: two strings mean two separate deliveries, and an empty list means
    // that none may come.
    std::vector<const char*> writes;   // stream bytes of each delivery
};

// Presets the opcode of the command every row feeds. adjust runs last and can override the
// presets; as a plain function pointer it accepts only lambdas without captures.
fault with(fault_kind kind, void (*adjust)(fault&) = nullptr)
{
    fault f;
    f.kind = kind;
    f.opcode = 0x1009;
    if (adjust != nullptr)
        adjust(f);
    return f;
}

TEST_F(vdut_controller, each_fault_shapes_the_reply)
{
    const char* reply = "04 0E 0A 01 09 10 00 56 34 12 00 5A 00";
    // The length field counts different things by kind. A split at 5 counts stream bytes,
    // indicator included, leaving 5 and 8 of the 13. A short reply of 2 keeps two return bytes, 00
    // 56, so the event length is 3 + 2 = 5. A truncated complete of 2 keeps two event parameters,
    // 01 09, and cuts the opcode in half.
    const fault_case cases[] = {
        {"no reply", with(fault_kind::fault_kind_no_reply), {}},
        {"status only", with(fault_kind::fault_kind_status_only), {"04 0F 04 00 01 09 10"}},
        {"foreign complete", with(fault_kind::fault_kind_foreign_complete), {"04 0E 04 01 03 0C 00", reply}},
        {"stray byte", with(fault_kind::fault_kind_stray_byte, [](fault& f) { f.value = 0xFF; }),
         {"FF 04 0E 0A 01 09 10 00 56 34 12 00 5A 00"}},
        {"split", with(fault_kind::fault_kind_split, [](fault& f) { f.length = 5; }),
         {"04 0E 0A 01 09", "10 00 56 34 12 00 5A 00"}},
        {"coalesce after", with(fault_kind::fault_kind_coalesce),
         {"04 0E 0A 01 09 10 00 56 34 12 00 5A 00 04 13 05 01 01 00 01 00"}},
        {"coalesce before", with(fault_kind::fault_kind_coalesce, [](fault& f) { f.before = true; }),
         {"04 13 05 01 01 00 01 00 04 0E 0A 01 09 10 00 56 34 12 00 5A 00"}},
        {"short reply", with(fault_kind::fault_kind_short_reply, [](fault& f) { f.length = 2; }),
         {"04 0E 05 01 09 10 00 56"}},
        {"truncated complete", with(fault_kind::fault_kind_truncated_complete, [](fault& f) { f.length = 2; }),
         {"04 0E 02 01 09"}},
        {"wrong echo", with(fault_kind::fault_kind_wrong_echo), {"04 0E 0A 01 09 10 00 56 35 12 00 5A 00"}},
        {"status", with(fault_kind::fault_kind_status, [](fault& f) { f.value = 0x0C; }),
         {"04 0E 0A 01 09 10 0C 56 34 12 00 5A 00"}},
        {"hardware error", with(fault_kind::fault_kind_hardware_error, [](fault& f) { f.value = 0x07; }),
         {"04 10 01 07", reply}},
        {"delay", with(fault_kind::fault_kind_delay), {reply}},
        {"vanish", with(fault_kind::fault_kind_vanish), {""}},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row injects one fault that its single command must use up; one left pending would
        // spoil the next row, hence the check for 0 below.
        chip.inject(c.f);
        feed("01 09 10 00");
        std::vector<byte_vector> expected;
        for (const char* w : c.writes)
            expected.push_back(hex(w));
        // take() is used instead of exchange() because the checks below need the delay and vanish
        // fields of the deliveries.
        const std::vector<delivery> out = port.take();
        std::vector<byte_vector> got;
        for (const delivery& d : out)
            got.push_back(zvsim::vdut::stream_bytes(d));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(chip.pending_faults(), 0u);
        if (c.f.kind == fault_kind::fault_kind_delay) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].delay_ms, c.f.gap_ms);
        }
        // The gap belongs to the second part; the first five bytes are not what the delay check is
        // about.
        if (c.f.kind == fault_kind::fault_kind_split) {
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[1].delay_ms, c.f.gap_ms);
        }
        if (c.f.kind == fault_kind::fault_kind_vanish) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_TRUE(out[0].vanish);
        }
    }
}

TEST_F(vdut_controller, faults_match_their_opcode_skip_and_persist)
{
    fault refused;
    refused.kind = fault_kind::fault_kind_status;
    refused.value = 0x12;
    refused.opcode = 0x0C03;
    // Only commands that match the opcode count towards skip, so the first Reset passes, the
    // second is hit and the third finds the fault gone.
    refused.skip = 1;
    chip.inject(refused);
    EXPECT_EQ(exchange("01 09 10 00").at(0).back(), 0x00);   // another opcode: untouched
    EXPECT_EQ(exchange("01 03 0C 00"), std::vector<byte_vector>{hex("04 0E 04 01 03 0C 00")});   // skipped
    EXPECT_EQ(exchange("01 03 0C 00"), std::vector<byte_vector>{hex("04 0E 04 01 03 0C 12")});
    EXPECT_EQ(exchange("01 03 0C 00"), std::vector<byte_vector>{hex("04 0E 04 01 03 0C 00")});   // used up

    fault always;
    always.kind = fault_kind::fault_kind_no_reply;
    // With no opcode set the fault applies to Reset and 0x1009 alike, and being persistent it
    // stays until clear_faults() removes it.
    always.persistent = true;   // every command
    chip.inject(always);
    EXPECT_TRUE(exchange("01 03 0C 00").empty());
    EXPECT_TRUE(exchange("01 09 10 00").empty());
    chip.clear_faults();
    EXPECT_EQ(exchange("01 03 0C 00").size(), 1u);
}

TEST(vdut_line_pacer, schedules_bytes_back_to_back_at_the_rate)
{
    zvsim::vdut::line_pacer pacer(100000);   // 10 us a byte
    EXPECT_EQ(pacer.byte_ns(), 10000);
    // schedule() takes the present time and a byte count and returns when the last byte is
    // through: 1000000 + 10 * 10000 = 1100000.
    EXPECT_EQ(pacer.schedule(1000000, 10), 1100000);
    // The line is busy until 1100000, so five bytes asked for at 1050000 end at 1100000 + 50000.
    EXPECT_EQ(pacer.schedule(1050000, 5), 1150000);   // waits for the line
    EXPECT_EQ(pacer.schedule(2000000, 1), 2010000);   // idle line starts at once
    // A rate of 0 turns pacing off: even 100 bytes end at the moment they are scheduled.
    pacer.set_rate(0);
    EXPECT_EQ(pacer.schedule(3000000, 100), 3000000);
}

}  // namespace

namespace test_vdut_controller {

// LE test end while none runs: Command Disallowed, or success with no
// packets from a firmware that ends an idle test without complaint.
TEST_F(vdut_controller, le_test_end_while_idle)
{
    // The two-byte packet count follows the status even when the command is refused, so the event
    // length stays 06.
    EXPECT_EQ(exchange("01 1F 20 00"), std::vector<byte_vector>{hex("04 0E 06 01 1F 20 0C 00 00")});
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        chip.chip().le_end_when_idle = true;
    }
    EXPECT_EQ(exchange("01 1F 20 00"), std::vector<byte_vector>{hex("04 0E 06 01 1F 20 00 00 00")});
}

TEST_F(vdut_controller, test_mode_and_audio_loopback_keep_their_parameters)
{
    // The frame is 21 bytes long, which is the length byte 15 in the command below.
    const std::string frame = "00 00 04 00 05 05 03 01 2E 02 A7 01 01 11 22 33 44 55 66 00 00";
    EXPECT_EQ(exchange("01 02 FC 15 " + frame), std::vector<byte_vector>{hex("04 0E 04 01 02 FC 00")});
    EXPECT_EQ(exchange("01 02 FC 02 00 00"), std::vector<byte_vector>{hex("04 0E 04 01 02 FC 12")});
    EXPECT_EQ(exchange("01 69 FC 03 01 02 03"), std::vector<byte_vector>{hex("04 0E 04 01 69 FC 00")});
    EXPECT_EQ(exchange("01 69 FC 02 01 02"), std::vector<byte_vector>{hex("04 0E 04 01 69 FC 12")});
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        EXPECT_EQ(chip.chip().rf.test_mode, hex(frame));
        // The refused commands of wrong length left no trace: the count stays at 1 and both
        // records hold the accepted bytes.
        EXPECT_EQ(chip.chip().rf.test_mode_count, 1u);
        EXPECT_EQ(chip.chip().rf.audio_loopback, hex("01 02 03"));
        // Mode 4 is the golden-unit link: channel 5, the first four address bytes as the word.
        const auto link = zvsim::vdut::golden_unit_link(chip.chip());
        ASSERT_TRUE(link);
        EXPECT_EQ(link->channel, 5);
        EXPECT_EQ(link->address_word, 0x11223344u);
    }
    // A reset ends the test mode; its parameters stay on record.
    EXPECT_EQ(exchange("01 03 0C 00"), std::vector<byte_vector>{hex("04 0E 04 01 03 0C 00")});
    boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
    EXPECT_FALSE(zvsim::vdut::golden_unit_link(chip.chip()));
    EXPECT_EQ(chip.chip().rf.test_mode, hex(frame));
}

// The EEPROM reload fills XMemory from the EEPROM, but the radio link's
// registers (access word, counters, transmitter and receiver control,
// channel) keep what the host set.
TEST_F(vdut_controller, the_eeprom_reload_keeps_the_radio_link_registers)
{
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        auto& s = chip.chip();
        // EEPROM and XMemory get different marks, 0xFF and 0x42, so each address shows afterwards
        // whether the reload wrote it.
        std::fill(s.eeprom.begin(), s.eeprom.end(), 0xFF);
        // The first seven addresses are link registers, the last three are not; 0xB814 directly
        // follows the kept 0xB813 and pins down where that range ends.
        for (const std::uint16_t a : {0xB810, 0xB813, 0xB888, 0xB893, 0xBA23, 0xBA2B, 0xBC22, 0xB8A7, 0xB814, 0x0100})
            s.xmem[a] = 0x42;
    }
    EXPECT_EQ(exchange("01 30 FC 00"), std::vector<byte_vector>{hex("04 0E 04 01 30 FC 00")});
    boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
    const auto& x = chip.chip().xmem;
    for (const std::uint16_t kept : {0xB810, 0xB813, 0xB888, 0xB893, 0xBA23, 0xBA2B, 0xBC22})
        EXPECT_EQ(x[kept], 0x42) << std::hex << kept;
    for (const std::uint16_t loaded : {0xB8A7, 0xB814, 0x0100})
        EXPECT_EQ(x[loaded], 0xFF) << std::hex << loaded;
}

TEST_F(vdut_controller, logs_memory_and_register_writes_in_order)
{
    // Address A5 00 comes high byte first, then the count 02 and the data.
    exchange("01 0A FC 05 A5 00 02 11 22");
    exchange("01 2E FC 04 00 14 0A BF");
    exchange("01 55 FC 03 21 01 02");
    exchange("01 0A FC 04 A5 00 00 11");   // refused (count 0): not logged
    boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
    const auto& w = chip.chip().rf.writes;
    // Must be an ASSERT: the lines below index three entries.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].space, zvsim::vdut::write_space::xmem);
    EXPECT_EQ(w[0].value, hex("11 22"));
    EXPECT_EQ(w[1].space, zvsim::vdut::write_space::rf);
    EXPECT_EQ(w[1].address, 0x0014);
    EXPECT_EQ(w[1].value, hex("0A BF"));
    EXPECT_EQ(w[2].space, zvsim::vdut::write_space::pmu);
    EXPECT_EQ(w[2].address, 0x21);
    // xmem_writes() flattens the log to single bytes: the one two-byte write becomes two address
    // and value pairs, and the rf and pmu entries are left out.
    EXPECT_EQ(zvsim::vdut::xmem_writes(chip.chip()),
              (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0xA500, 0x11}, {0xA501, 0x22}}));
}

}  // namespace
