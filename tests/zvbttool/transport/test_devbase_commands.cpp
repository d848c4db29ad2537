// The command set against the virtual DUT: wire bytes, reply rules and results
// of every operation, EEPROM chunking and verification, and the version records.

#include <functional>
#include <numeric>

#include <gtest/gtest.h>

#include "support/sleep_recorder.h"
#include "support/vdut_link.h"

namespace test_devbase_commands {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::devbase_type;
using zvsim::vdut::chip_state;
using zvsim::vdut::fault;
using zvsim::vdut::fault_kind;
using zv_test::hex;
using zv_test::make_fault;
using zv_test::vdut_transport;

// Byte i is seed + 7 * i, cut to eight bits. Bytes 128 apart always differ, so a repeated or
// swapped 128-byte chunk fails a comparison: with seed 3, byte 0 is 3 and byte 128 is 899 - 768 =
// 131.
byte_vector pattern(std::size_t n, std::uint8_t seed)
{
    byte_vector v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

// Each test prepares the chip's state, a fault or a handler, calls one host operation and compares
// its result, its output and the packets sent. The results follow one scheme: 0 is success, a
// positive value is mostly the chip's own status, and a negative one means that the host refused
// the arguments or the reply. A fault acts on the reply to the opcode it names.
class devbase_commands : public ::testing::TestWithParam<vdut_transport> {
protected:
    // Must stay the first member: the two references below are taken from it, and members are
    // initialized in the order of their declaration.
    zv_test::vdut_link link{GetParam()};
    devbase_type& host = link.host();
    zvsim::vdut::controller& chip = link.chip();
};

// ---- one table: operation, the packets on the wire, the result ------------------------

struct wire_case {
    const char* name;
    std::function<int(devbase_type&)> op;
    // One entry for each packet expected, in order. An empty list means that the call must fail
    // before anything is sent.
    std::vector<const char*> packets;
    int result;
};

TEST_P(devbase_commands, wire_bytes_and_results)
{
    // A packet is 01, the opcode with its low byte first, the parameter length and the parameters:
    // writeRf sends 2E FC for 0xFC2E, then 04, then address and value with their high bytes first.
    // The permission key goes out reversed, and some modes send fewer parameters than the call was
    // given. A memory write has three bytes of head, so 252 data bytes fill the one-byte length (3
    // + 252 = 255) and 253 are refused. An EEPROM write of 32 bytes at 0xFFF0 would end at 0x1000F
    // and is refused whole.
    const wire_case cases[] = {
        {"sendReset", [](devbase_type& h) { return h.sendReset(1000); }, {"01 03 0C 00"}, 0},
        {"writeRf", [](devbase_type& h) { return h.writeRf(0x1234, 0xABCD); }, {"01 2E FC 04 12 34 AB CD"}, 0},
        {"pmu_spiWrite", [](devbase_type& h) { return h.pmu_spiWrite(0x21, 0x0102); }, {"01 55 FC 03 21 01 02"}, 0},
        {"e2pPrepare", [](devbase_type& h) { return h.e2pPrepare(16); }, {"01 2D FC 01 10"}, 0},
        {"e2p_i2c_setting", [](devbase_type& h) { return h.e2p_i2c_setting(true, 1, 2, 3); },
         {"01 62 FC 04 01 01 02 03"}, 0},
        {"e2p2XMem", [](devbase_type& h) { return h.e2p2XMem(); }, {"01 30 FC 00"}, 0},
        {"rfTest mode 8", [](devbase_type& h) { return h.rfTest(8, 1, 2, 3); }, {"01 24 FC 04 08 01 02 03"}, 0},
        {"rfTest mode 1", [](devbase_type& h) { return h.rfTest(1, 1, 2, 3); }, {"01 24 FC 03 01 01 02"}, 0},
        {"sendPermissionKey", [](devbase_type& h) { return h.sendPermissionKey(hex("31 32 33 34 35 36 37 38")); },
         {"01 78 FC 08 38 37 36 35 34 33 32 31"}, 0},
        {"sendPermissionKey wrong", [](devbase_type& h) { return h.sendPermissionKey(hex("31 32 33 34 35 36 37 39")); },
         {"01 78 FC 08 39 37 36 35 34 33 32 31"}, 5},
        {"sendPermissionKey short", [](devbase_type& h) { return h.sendPermissionKey(hex("31 32 33 34 35 36 37")); },
         {}, -1},
        {"rfAutoCal", [](devbase_type& h) { return h.rfAutoCal(); }, {"01 72 FC 02 1F 22"}, 0},
        {"enableRfTest", [](devbase_type& h) { return h.enableRfTest(0x08, 0x22); }, {"01 72 FC 05 08 22 19 F1 05"}, 0},
        {"OutputPowerCalibration 3", [](devbase_type& h) { return h.OutputPowerCalibration(3, 0x44); },
         {"01 36 FC 02 03 44"}, 0},
        {"OutputPowerCalibration 19", [](devbase_type& h) { return h.OutputPowerCalibration(19, 0x45); },
         {"01 36 FC 02 13 45"}, 0},
        {"OutputPowerCalibration 5", [](devbase_type& h) { return h.OutputPowerCalibration(5, 0x46); },
         {"01 36 FC 01 05"}, 0},
        {"leTransmitterTest", [](devbase_type& h) { return h.leTransmitterTest(5); }, {"01 1E 20 03 05 25 00"}, 0},
        {"leReceiverTest", [](devbase_type& h) { return h.leReceiverTest(7); }, {"01 1D 20 01 07"}, 0},
        {"leTransmitterTest full", [](devbase_type& h) { return h.leTransmitterTest(39, 0xFF, 7, 3000); },
         {"01 1E 20 03 27 FF 07"}, 0},
        {"leReceiverTest full", [](devbase_type& h) { return h.leReceiverTest(0, 3000); }, {"01 1D 20 01 00"}, 0},
        {"writeXMem", [](devbase_type& h) { const byte_vector d = hex("AA BB"); return h.writeXMem(0x8001, 2, d.data()); },
         {"01 0A FC 05 80 01 02 AA BB"}, 0},
        {"writeXMem 0", [](devbase_type& h) { const byte_vector d(1); return h.writeXMem(0x8001, 0, d.data()); }, {}, -1},
        {"writeXMem 253", [](devbase_type& h) { const byte_vector d(253); return h.writeXMem(0x8001, 253, d.data()); },
         {}, -1},
        {"readXMem 0", [](devbase_type& h) { byte_vector out; return h.readXMem(0x10, 0, out); }, {}, -1},
        {"readEEPROM 0", [](devbase_type& h) { byte_vector out; return h.readEEPROM(0x10, 0, out, 1000); }, {}, -1},
        {"writeEEPROM 0", [](devbase_type& h) { const byte_vector d(1); return h.writeEEPROM(0x10, 0, d.data(), 1000); },
         {}, -1},
        {"writeEEPROMVec empty", [](devbase_type& h) { return h.writeEEPROMVec(0x10, {}, 1000); }, {}, -1},
        {"writeEEPROM past 0xFFFF",
         [](devbase_type& h) { const byte_vector d(32); return h.writeEEPROM(0xFFF0, 32, d.data(), 1000); }, {}, -1},
    };
    for (const wire_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one link, and neither a refusal by the chip nor one by the host may
        // close it. Stopping here keeps one lost link from failing all later cases.
        ASSERT_TRUE(host.is_open());
        EXPECT_EQ(c.op(host), c.result);
        std::vector<byte_vector> expected;
        for (const char* p : c.packets)
            expected.push_back(hex(p));
        // take_sent also empties the record, so each case sees only its own packets.
        EXPECT_EQ(link.take_sent(), expected);
    }
    // The loop checked bytes and results; this checks what the chip made of them, such as the byte
    // order of address and value.
    link.with_chip([](chip_state& s) {
        EXPECT_EQ(s.rf_registers[0x1234], 0xABCD);
        EXPECT_EQ(s.pmu_registers[0x21], 0x0102);
        EXPECT_EQ(s.xmem[0x8001], 0xAA);
        EXPECT_EQ(s.xmem[0x8002], 0xBB);
    });
}

// ---- EEPROM --------------------------------------------------------------------------------

TEST_P(devbase_commands, readEEPROM_of_300_bytes_goes_in_128_128_44)
{
    const byte_vector data = pattern(300, 3);
    // Fills the chip directly, so the read does not depend on the write commands.
    link.with_chip([&](chip_state& s) { std::copy(data.begin(), data.end(), s.eeprom.begin() + 0x0100); });
    byte_vector out;
    EXPECT_EQ(host.readEEPROM(0x0100, 300, out, 1000), 0);
    // The chunks must be joined in order: 300 = 128 + 128 + 44, read from 0x0100, 0x0180 and
    // 0x0200, the last with count 0x2C.
    EXPECT_EQ(out, data);
    EXPECT_EQ(link.take_sent(),
              (std::vector<byte_vector>{hex("01 29 FC 03 01 00 80"), hex("01 29 FC 03 01 80 80"), hex("01 29 FC 03 02 00 2C")}));
}

TEST_P(devbase_commands, readEEPROM_with_a_wrong_echo_on_the_second_reply_fails_and_leaves_out_empty)
{
    // The last argument lets one matching reply pass, so the fault hits the second chunk.
    chip.inject(make_fault(fault_kind::fault_kind_wrong_echo, 0xFC29, 0, 1));
    byte_vector out{1, 2, 3};
    EXPECT_EQ(host.readEEPROM(0x0100, 300, out, 1000), -1);
    // Neither the old content nor the good first chunk may remain, so a caller never sees a
    // partial read.
    EXPECT_TRUE(out.empty());
    // The third chunk is not requested after the failure.
    EXPECT_EQ(link.take_sent().size(), 2u);
    EXPECT_TRUE(host.is_open());
}

TEST_P(devbase_commands, readEEPROM_reply_rules)
{
    byte_vector out;
    // A wrong count echo, a short reply, a refused status behind a full reply.
    fault count_echo = make_fault(fault_kind::fault_kind_wrong_echo, 0xFC29);
    // The reply starts with status, address high, address low and count, so index 3 spoils the
    // echoed count and leaves the address right.
    count_echo.index = 3;
    chip.inject(count_echo);
    EXPECT_EQ(host.readEEPROM(0x0000, 16, out, 1000), -1);
    // Four bytes of head and 15 of data, one fewer than the 16 asked for.
    chip.inject(make_fault(fault_kind::fault_kind_short_reply, 0xFC29, 4 + 15));
    EXPECT_EQ(host.readEEPROM(0x0000, 16, out, 1000), -1);
    fault status = make_fault(fault_kind::fault_kind_status, 0xFC29);
    status.value = 0x12;
    chip.inject(status);
    // The reply has its full length, so the chip's status is passed on instead of -1; the data
    // behind it is still dropped.
    EXPECT_EQ(host.readEEPROM(0x0000, 16, out, 1000), 0x12);
    EXPECT_TRUE(out.empty());
    // A range past 0xFFFF: the second request goes to (0x10000 cut to) 0x0000,
    // whose echo never equals 0x10000.
    EXPECT_EQ(host.readEEPROM(0xFF80, 256, out, 1000), -1);
    EXPECT_EQ(link.take_sent().back(), hex("01 29 FC 03 00 00 80"));
}

TEST_P(devbase_commands, writeEEPROM_of_129_bytes_stops_at_a_refused_second_request)
{
    const byte_vector data = pattern(129, 9);
    // Passes the first write and refuses the second. The 0x12 set below comes back from the call
    // as 18.
    fault refused = make_fault(fault_kind::fault_kind_status, 0xFC27, 0, 1);
    refused.value = 0x12;
    chip.inject(refused);
    EXPECT_EQ(host.writeEEPROM(0x0400, 129, data.data(), 1000), 18);
    const std::vector<byte_vector> sent = link.take_sent();
    ASSERT_EQ(sent.size(), 2u);
    // The length 0x83 is 131: three bytes of address and count, then 128 of data.
    byte_vector first = hex("01 27 FC 83 04 00 80");
    first.insert(first.end(), data.begin(), data.begin() + 128);
    EXPECT_EQ(sent[0], first);
    // The remainder goes to 0x0400 + 0x80 = 0x0480 with count 1 and length 3 + 1 = 4.
    EXPECT_EQ(sent[1], (byte_vector{0x01, 0x27, 0xFC, 0x04, 0x04, 0x80, 0x01, data[128]}));
    // The first chunk stays in the EEPROM: a refused later chunk undoes nothing, so a failed write
    // can leave the range half changed.
    link.with_chip([&](chip_state& s) {
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 128, s.eeprom.begin() + 0x0400));
    });
}

TEST_P(devbase_commands, writeEEPROM_takes_only_a_one_byte_reply)
{
    const byte_vector data = pattern(4, 1);
    // A reply of two bytes is not accepted.
    chip.set_handler(0xFC27, [](zvsim::vdut::controller&, const zvsim::vdut::hci_command&) {
        return std::optional<byte_vector>(byte_vector{0x00, 0x00});
    });
    EXPECT_EQ(host.writeEEPROMVec(0x0010, data, 1000), -1);
}

TEST_P(devbase_commands, writeEEPROMCheck_verifies_the_read_back)
{
    const byte_vector data = pattern(200, 5);
    EXPECT_EQ(host.writeEEPROMCheckVec(0x2000, data, true, 1000), 0);
    // 200 bytes go in chunks of 128 and 72, and the read-back is split the same way.
    EXPECT_EQ(link.take_sent().size(), 4u);   // two writes, two reads

    // Without verify nothing is read back.
    EXPECT_EQ(host.writeEEPROMCheckVec(0x2000, data, false, 1000), 0);
    // Byte 1 is the low byte of the opcode: 27 for a write, where a read-back would show 29.
    for (const byte_vector& p : link.take_sent())
        EXPECT_EQ(p[1], 0x27);

    // A chip whose EEPROM keeps one bit stuck: -5.
    chip.set_handler(0xFC27, [](zvsim::vdut::controller& c, const zvsim::vdut::hci_command& cmd) {
        // The parameters are address high, address low and count, so the data starts at index 3.
        const std::size_t address = (cmd.parameters[0] << 8) | cmd.parameters[1];
        for (std::size_t i = 3; i < cmd.parameters.size(); ++i)
            c.chip().eeprom[address + i - 3] = cmd.parameters[i] | 0x01;
        // Reports success although the stored bytes differ, so only the comparison after the
        // read-back can notice it.
        return std::optional<byte_vector>(byte_vector{0x00});
    });
    // 10 20 30 is stored as 11 21 31. The read itself succeeds, and the mismatch has its own code,
    // -5, apart from the -1 of a failed read.
    EXPECT_EQ(host.writeEEPROMCheckVec(0x3000, hex("10 20 30"), true, 1000), -5);

    // A read-back longer than written: the read refuses it, -1.
    chip.set_handler(0xFC29, [](zvsim::vdut::controller& c, const zvsim::vdut::hci_command& cmd) {
        const std::size_t address = (cmd.parameters[0] << 8) | cmd.parameters[1];
        byte_vector r{0x00, cmd.parameters[0], cmd.parameters[1], cmd.parameters[2]};
        // The loop includes the count itself and so adds one byte too many: 3 asked for, 4 sent,
        // behind a correct echo.
        for (std::size_t i = 0; i <= cmd.parameters[2]; ++i)
            r.push_back(c.chip().eeprom[address + i]);
        return std::optional<byte_vector>(r);
    });
    // The write handler above is still in place, but these bytes already have bit 0 set and are
    // stored unchanged. The failure can therefore come only from the length.
    EXPECT_EQ(host.writeEEPROMCheckVec(0x3000, hex("11 21 31"), true, 1000), -1);
}

TEST_P(devbase_commands, a_reply_with_more_data_than_asked_is_refused)
{
    // 200 bytes: the first reply carries 4 bytes more than its 128.
    link.with_chip([&](chip_state& s) { std::fill(s.eeprom.begin(), s.eeprom.begin() + 200, 0x5A); });
    chip.inject(make_fault(fault_kind::fault_kind_long_reply, 0xFC29, 4));
    // Starts with content, so that the empty result below shows that the call cleared it.
    byte_vector out{1, 2, 3};
    EXPECT_EQ(host.readEEPROM(0x0000, 200, out, 1000), -1);
    EXPECT_TRUE(out.empty());
    chip.inject(make_fault(fault_kind::fault_kind_long_reply, 0xFC09, 4));
    out = {1, 2, 3};
    EXPECT_EQ(host.readXMem(0xA446, 2, out), -1);
    EXPECT_TRUE(out.empty());
    // The read-back of a checked write the same way.
    chip.inject(make_fault(fault_kind::fault_kind_long_reply, 0xFC29, 4));
    // The result is -1 and not -5: the reply is refused before any data is compared.
    EXPECT_EQ(host.writeEEPROMCheckVec(0x0000, pattern(16, 1), true, 1000), -1);
    // A refused reply does not cost the link, unlike the time-out in the multi-event exchange.
    EXPECT_TRUE(host.is_open());
}

TEST_P(devbase_commands, writeEEPROMCheck_with_a_short_read_back_fails_in_the_read)
{
    // 127 of 128 bytes: the read itself refuses the short reply.
    chip.inject(make_fault(fault_kind::fault_kind_short_reply, 0xFC29, 4 + 127));
    EXPECT_EQ(host.writeEEPROMCheckVec(0x0000, pattern(128, 2), true, 1000), -1);
}

// ---- registers and memories --------------------------------------------------------------------

TEST_P(devbase_commands, rf_and_pmu_registers)
{
    link.with_chip([](chip_state& s) {
        s.rf_registers[0x0040] = 0xBEEF;
        s.pmu_registers[0x05] = 0x1234;
    });
    // Starts with neither the expected value nor 0, so both the successful read and the later
    // reset to 0 are visible.
    std::uint16_t value = 7;
    EXPECT_EQ(host.readRf(0x0040, value), 0);
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_EQ(link.take_sent(), std::vector<byte_vector>{hex("01 2F FC 02 00 40")});
    // Leaves the status and one of the two value bytes.
    chip.inject(make_fault(fault_kind::fault_kind_short_reply, 0xFC2F, 2));
    EXPECT_EQ(host.readRf(0x0040, value), -1);
    // A failed readRf sets its output to 0, whereas pmu_spiRead below leaves its output as it was.
    // Callers cannot treat the two alike.
    EXPECT_EQ(value, 0);
    // Drops the packet of the failed read, so the next comparison holds only the PMU reads.
    link.take_sent();

    std::uint16_t pmu = 0;
    EXPECT_EQ(host.pmu_spiRead(0x05, pmu), 0);
    EXPECT_EQ(pmu, 0x1234);
    byte_vector bytes;
    // Sends the same packet as pmu_spiRead but returns the two bytes as they came, high byte
    // first.
    EXPECT_EQ(host.pmu_spiReadBytes(0x05, bytes), 0);
    EXPECT_EQ(bytes, hex("12 34"));
    EXPECT_EQ(link.take_sent(), (std::vector<byte_vector>{hex("01 56 FC 01 05"), hex("01 56 FC 01 05")}));
    chip.inject(make_fault(fault_kind::fault_kind_short_reply, 0xFC56, 2));
    // A value the chip does not hold, so an overwritten output would be noticed after the failure.
    pmu = 0x5555;
    EXPECT_EQ(host.pmu_spiRead(0x05, pmu), -1);
    EXPECT_EQ(pmu, 0x5555);
    chip.inject(make_fault(fault_kind::fault_kind_short_reply, 0xFC56, 2));
    EXPECT_EQ(host.pmu_spiReadBytes(0x05, bytes), -1);
}

TEST_P(devbase_commands, readXMem_compares_the_echo)
{
    link.with_chip([](chip_state& s) { s.xmem[0xA446] = 0x98; s.xmem[0xA447] = 0x80; });
    byte_vector out;
    EXPECT_EQ(host.readXMem(0xA446, 2, out), 0);
    EXPECT_EQ(out, hex("98 80"));
    EXPECT_EQ(link.take_sent(), std::vector<byte_vector>{hex("01 09 FC 03 A4 46 02")});
    // The reply repeats the address and count of its request. A mismatch means that the data
    // belongs to something else, so it is dropped even with a good status.
    chip.inject(make_fault(fault_kind::fault_kind_wrong_echo, 0xFC09));
    EXPECT_EQ(host.readXMem(0xA446, 2, out), -1);
    EXPECT_TRUE(out.empty());
    // A refusal behind a reply of full length gives its status.
    fault refused = make_fault(fault_kind::fault_kind_status, 0xFC09);
    refused.value = 0x12;
    chip.inject(refused);
    EXPECT_EQ(host.readXMem(0xA446, 2, out), 0x12);
    EXPECT_TRUE(out.empty());
    // A reply shorter than head and data is not accepted, whatever its status:
    // a status byte alone, and the chip's refusal of a read that does not fit a reply.
    chip.inject(refused);
    // Together the two faults make a reply of the status 0x12 alone. The length is judged before
    // the status, so the result is -1 and not 0x12.
    chip.inject(make_fault(fault_kind::fault_kind_short_reply, 0xFC09, 1));
    EXPECT_EQ(host.readXMem(0xA446, 2, out), -1);
    // Four bytes of head and one of the two data bytes.
    chip.inject(make_fault(fault_kind::fault_kind_short_reply, 0xFC09, 5));
    EXPECT_EQ(host.readXMem(0xA446, 2, out), -1);
    // Such a reply would need 4 + 255 = 259 bytes, but an event's length field is one byte and
    // ends at 255.
    EXPECT_EQ(host.readXMem(0x0000, 255, out), -1);
    EXPECT_TRUE(host.is_open());
}

TEST_P(devbase_commands, setGPIO_sends_three_little_endian_words_and_returns_the_level_word)
{
    // Sets bits 24 and 14, the levels that the board puts on the pins.
    link.with_chip([](chip_state& s) { s.gpio_external = 0x01004000; });
    byte_vector out;
    // The first argument travels as the last of the three words, so the order in the packet is not
    // the order of the call.
    EXPECT_EQ(host.setGPIO(0x01004000, 0x00000200, 0x00000200, out), 0);
    // The level word of every pin: the driven pin 9 and the board's pins 14 and 24.
    EXPECT_EQ(out, hex("00 42 00 01"));
    // The length 0C is three words of four bytes. 0x00000200 becomes 00 02 00 00, and 0x01004000
    // becomes 00 40 00 01.
    EXPECT_EQ(link.take_sent(), std::vector<byte_vector>{hex("01 31 FC 0C 00 02 00 00 00 02 00 00 00 40 00 01")});
}

TEST_P(devbase_commands, e2p2XMem_copies_the_eeprom)
{
    link.with_chip([](chip_state& s) { s.eeprom[0x1234] = 0x5A; });
    EXPECT_EQ(host.e2p2XMem(), 0);
    // The copy happens inside the chip and keeps the address: the command carries no parameters,
    // and no data crosses the link.
    link.with_chip([](chip_state& s) { EXPECT_EQ(s.xmem[0x1234], 0x5A); });
}

TEST_P(devbase_commands, le_test_end_returns_the_received_packet_count)
{
    link.with_chip([](chip_state& s) { s.le_received_packets = 0x1234; });
    // Differs from both the expected count and 0, so a value left untouched would be noticed.
    std::uint16_t count = 9;
    // The chip accepts the end command only while a test runs, so a test must be started first.
    EXPECT_EQ(host.leReceiverTest(3), 0);
    EXPECT_EQ(host.leTestEnd(count), 0);
    EXPECT_EQ(count, 0x1234);
    link.take_sent();

    // No test running: the chip refuses (and still answers three bytes).
    EXPECT_EQ(host.leTestEnd(count), 0x0C);
    // A reply of one or two bytes is not read past its end.
    EXPECT_EQ(host.leReceiverTest(3), 0);
    // Leaves the status and half of the count; a usable reply has three bytes.
    chip.inject(make_fault(fault_kind::fault_kind_short_reply, 0x201F, 2));
    EXPECT_EQ(host.leTestEnd(count), -1);
    // The half count is not passed on; the output is 0 after the failure.
    EXPECT_EQ(count, 0);
}

// ---- the multi-event exchange ---------------------------------------------------------------

TEST_P(devbase_commands, a_multi_event_exchange_ends_on_its_last_awaited_event)
{
    zv_test::sleep_recorder pauses;
    // 0xFC99 answers with the events its first parameter byte asks for.
    chip.set_handler(0xFC99, [](zvsim::vdut::controller& c, const zvsim::vdut::hci_command& cmd)
                                 -> std::optional<byte_vector> {
        switch (cmd.parameters.at(0)) {
        case 0:   // a foreign Command Complete, the own one, then the deciding event
            // Belongs to another opcode and must not count as one of the awaited events.
            c.send_command_complete(0x0C03, {0x00});
            c.send_command_complete(0xFC99, {0x00, 0xAB});
            c.send_event(0x31, hex("01 02 03 04 05 06"));
            break;
        case 1:   // Command Status, then a Connection Complete that fails
            c.send_command_status(0x00, 0xFC99);
            // The first parameter, 04, is the status of the connection.
            c.send_event(0x03, hex("04 01 00 01 02 03 04 05 06 01 00"));
            c.send_event(0x1B, hex("01 00 05"));
            break;
        default:  // events without status, then the own Command Complete last
            c.send_event(0x1B, hex("01 00 05"));
            c.send_command_complete(0xFC99, {0x00, 0xCD});
            break;
        }
        return std::nullopt;
    });
    // The command is passed without the 01 that starts a packet on the wire: opcode, low byte
    // first, then the length and the selector.
    const std::uint8_t decided_by_event[] = {0x99, 0xFC, 0x01, 0x00};
    // Two events are awaited: the own Command Complete is the first, event 0x31 the second. The
    // last one decides the result, so the call returns a single 00 and not the 00 AB of the
    // Command Complete.
    EXPECT_EQ(host.sendMultCmd(decided_by_event, sizeof decided_by_event, 2), byte_vector{0x00});
    EXPECT_EQ(pauses.pauses(), std::vector<std::uint32_t>{1000});

    // Leaves only the pauses of the next exchange for the check after it.
    pauses.clear();
    const std::uint8_t failed_connection[] = {0x99, 0xFC, 0x01, 0x01};
    // Four events are awaited, but the failed connection ends the exchange at the second and its
    // status 04 is the result. No pause is made on this path.
    EXPECT_EQ(host.sendMultCmd(failed_connection, sizeof failed_connection, 4), byte_vector{0x04});
    EXPECT_TRUE(pauses.pauses().empty());

    const std::uint8_t complete_last[] = {0x99, 0xFC, 0x01, 0x02};
    // The event without a status counts as the first of two. The own Command Complete comes last,
    // so its parameters 00 CD are returned whole.
    EXPECT_EQ(host.sendMultCmd(complete_last, sizeof complete_last, 2), (byte_vector{0x00, 0xCD}));
    EXPECT_TRUE(host.is_open());
    // The Max Slots Change left over from the failed connection was read and dropped on the way.
    EXPECT_EQ(link.take_sent().size(), 3u);
}

TEST_P(devbase_commands, a_multi_event_exchange_gives_up_at_its_deadline)
{
    zv_test::tick_control ticks;
    ticks.run_scaled(1000, 100);
    chip.set_handler(0xFC99, [](zvsim::vdut::controller& c, const zvsim::vdut::hci_command&)
                                 -> std::optional<byte_vector> {
        // Only one of the three awaited events ever comes, so the exchange can end only by its
        // deadline.
        c.send_command_status(0x00, 0xFC99);
        return std::nullopt;
    });
    // The empty result does not tell why the exchange ended; the trace does. A code of -2 printed
    // as 32-bit hex is fffffffe.
    zv_test::trace_capture traces;
    const std::uint8_t command[] = {0x99, 0xFC, 0x00};
    EXPECT_TRUE(host.sendMultCmd(command, sizeof command, 3).empty());
    // The time-out ends the exchange inside the read (code -2) and closes the link.
    EXPECT_TRUE(traces.contains("exception errorcode :fffffffe"));
    EXPECT_FALSE(host.is_open());
}

// ---- version records ---------------------------------------------------------------------------

TEST_P(devbase_commands, local_version_record)
{
    link.with_chip([](chip_state& s) {
        s.local_version.hci_version = 4;
        s.local_version.hci_revision = 0x0301;
        s.local_version.lmp_version = 5;
        s.local_version.manufacturer = 0x1234;
        s.local_version.lmp_subversion = 0x0A0B;
    });
    zvbttool::zvbtdev::local_version_info info;
    EXPECT_EQ(host.ReadLocVerInfo(info), 0);
    EXPECT_EQ(info.hci_version, 4);
    EXPECT_EQ(info.hci_revision, 0x0301);
    EXPECT_EQ(info.lmp_version, 5);
    EXPECT_EQ(info.manufacturer, 0x1234);
    EXPECT_EQ(info.lmp_subversion, 0x0A0B);
    // The record without its status byte, eight bytes long: 04, then 01 03 for 0x0301, 05, 34 12
    // for 0x1234 and 0B 0A for 0x0A0B. The 16-bit fields have their low byte first.
    EXPECT_EQ(info.raw, hex("04 01 03 05 34 12 0B 0A"));
    EXPECT_EQ(link.take_sent(), std::vector<byte_vector>{hex("01 01 10 00")});

    // Fewer than eight bytes after the status: -1, nothing read past the end.
    chip.inject(make_fault(fault_kind::fault_kind_short_reply, 0x1001, 5));
    EXPECT_EQ(host.ReadLocVerInfo(info), -1);
    fault refused = make_fault(fault_kind::fault_kind_status, 0x1001);
    refused.value = 0x0C;
    chip.inject(refused);
    EXPECT_EQ(host.ReadLocVerInfo(info), 0x0C);
}

TEST_P(devbase_commands, ic_version_reply_lengths)
{
    struct length_case {
        std::size_t extra;   // bytes after the 16-byte head (0 makes 16)
        int result;
    };
    // Replies of 16, 17, 19 and 21 bytes are known layouts. The lengths between them, 18 and 20,
    // and 22 beyond them give 1, which here means an unknown length and not a chip status.
    const length_case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {5, 0}, {4, 1}, {6, 1}};
    for (const length_case& c : cases) {
        SCOPED_TRACE(16 + c.extra);
        link.with_chip([&](chip_state& s) { s.ic_version = zvsim::vdut::make_ic_version("ZV8710", 0x0102, byte_vector(c.extra, 0x01)); });
        byte_vector out;
        EXPECT_EQ(host.readIcVersion(out), c.result);
        // The output holds the whole reply on success and stays empty for an unknown length.
        EXPECT_EQ(out.size(), c.result == 0 ? 16 + c.extra : 0u);
    }
    byte_vector out;
    link.with_chip([](chip_state& s) { s.ic_version = hex("5A"); });
    // A reply much shorter than the head is an error, -1, and not the 1 of an unknown length; the
    // empty reply below is treated the same way.
    EXPECT_EQ(host.readIcVersion(out), -1);
    link.with_chip([](chip_state& s) { s.ic_version.clear(); });
    EXPECT_EQ(host.readIcVersion(out), -1);
    EXPECT_EQ(link.take_sent().back(), hex("01 20 FC 00"));
}

TEST_P(devbase_commands, ic_version_records)
{
    // 17 bytes: the segment is in the record.
    link.with_chip([](chip_state& s) { s.ic_version = zvsim::vdut::make_ic_version("ZVBODY", 0x0A0B, {0x03}); });
    zvbttool::zvbtdev::ic_version_info info;
    EXPECT_EQ(host.ReadIcVerInfo(info), 0);
    EXPECT_EQ(info.body_name, "ZVBODY");
    EXPECT_EQ(info.version_control, 0x0A0B);
    EXPECT_EQ(info.segment, 3);
    EXPECT_EQ(info.raw.size(), 17u);

    // 16 bytes: the segment comes from the strap pins (GPIO mask 0x14): 2 when
    // the first byte of the level word, its two lowest bits ignored, is 4.
    for (const auto& [external, segment] : {std::pair<std::uint32_t, int>{0x05, 2}, {0x07, 2}, {0x01, 0},
                                            {0x14, 0}, {0x24, 0}, {0x0C, 0}, {0x104, 2}}) {
        SCOPED_TRACE(external);
        // The copy under the same name is needed because C++17 does not let a lambda capture a
        // structured binding directly.
        link.with_chip([external = external](chip_state& s) {
            s.ic_version = zvsim::vdut::make_ic_version("FOURTEEN_CHARS", 0x0102);
            s.gpio_external = external;
        });
        // Drops what earlier reads sent, so the comparison below holds just this round's two
        // packets.
        link.take_sent();
        zvbttool::zvbtdev::ic_version_info strap;
        EXPECT_EQ(host.ReadIcVerInfo(strap), 0);
        EXPECT_EQ(strap.body_name, "FOURTEEN_CHARS");
        // For 0x07 the two lowest bits are cleared, which leaves 4 and gives segment 2. For 0x14
        // the value stays 0x14 and gives 0. For 0x104 only the first byte, 04, counts, so the
        // result is 2 again.
        EXPECT_EQ(strap.segment, segment);
        EXPECT_EQ(link.take_sent(),
                  (std::vector<byte_vector>{hex("01 20 FC 00"), hex("01 31 FC 0C 00 00 00 00 00 00 00 00 14 00 00 00")}));
    }

    // 19 and 21 bytes.
    link.with_chip([](chip_state& s) { s.ic_version = zvsim::vdut::make_ic_version("EX", 0x0203, hex("04 05 06")); });
    zvbttool::zvbtdev::ic_version_info_ex ex;
    EXPECT_EQ(host.ReadIcVerInfoEx(ex), 0);
    EXPECT_EQ(ex.body_name, "EX");
    EXPECT_EQ(ex.version_control, 0x0203);
    EXPECT_EQ(ex.segment, 4);
    EXPECT_EQ(ex.ext_word1, 0x0506);
    // Each record reader takes only its own lengths: the 19 bytes that suit ReadIcVerInfoEx give 1
    // here and in ReadIcVerInfoEx2.
    EXPECT_EQ(host.ReadIcVerInfo(info), 1);
    zvbttool::zvbtdev::ic_version_info_ex2 ex2;
    EXPECT_EQ(host.ReadIcVerInfoEx2(ex2), 1);

    // Five bytes after the head make 21: segment 07, then the words 0x0809 and 0x0A0B.
    link.with_chip([](chip_state& s) { s.ic_version = zvsim::vdut::make_ic_version("EX2", 0x0304, hex("07 08 09 0A 0B")); });
    EXPECT_EQ(host.ReadIcVerInfoEx2(ex2), 0);
    EXPECT_EQ(ex2.segment, 7);
    EXPECT_EQ(ex2.ext_word1, 0x0809);
    EXPECT_EQ(ex2.ext_word2, 0x0A0B);
    EXPECT_EQ(ex2.raw.size(), 21u);
    EXPECT_EQ(host.ReadIcVerInfoEx(ex), 1);
}

// ---- a closed link ------------------------------------------------------------------------------

TEST_P(devbase_commands, closed_link_fails_every_operation_at_once)
{
    host.close();
    byte_vector out;
    std::uint16_t value = 0;
    zvbttool::zvbtdev::ic_version_info info;
    EXPECT_EQ(host.sendReset(1000), -1);
    EXPECT_EQ(host.readEEPROM(0, 16, out, 1000), -1);
    EXPECT_EQ(host.writeEEPROMVec(0, hex("01"), 1000), -1);
    EXPECT_EQ(host.readRf(1, value), -1);
    EXPECT_EQ(host.setGPIO(0, 0, 0, out), -1);
    EXPECT_EQ(host.ReadIcVerInfo(info), -1);
    EXPECT_EQ(host.init_hci(true), -1);
    // No command reached the chip, so each -1 came from the host's check of the closed link and
    // not from a missing reply.
    EXPECT_EQ(chip.command_count(), 0u);
}

// Runs every test above once for each transport, so the command set must behave alike on both. The
// last argument turns the parameter into a readable part of the test's name.
INSTANTIATE_TEST_SUITE_P(transports, devbase_commands, ::testing::Values(vdut_transport::pty, vdut_transport::usb),
                         [](const auto& info) { return zv_test::transport_name(info.param); });

}  // namespace
