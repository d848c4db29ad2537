// The simulated boot loader's protocol core, fed with bytes and requests.

#include <gtest/gtest.h>

#include "sim/bootloader/bootloader_core.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/crc16.h"

namespace test_bootloader_core {

using zvbttool::byte_vector;
using zvsim::bootloader_core;
using zvsim::bootloader_fault;
using zvsim::bootloader_output;
namespace wire = zvbttool::zvbtdev::flashport_wire;

// Feeds wire bytes or USB requests to a new bootloader_core in each test, then checks both what it
// answers and the state it keeps, such as memory, banks and counters. A good frame gives an
// acknowledgement followed by a reply. Tests of the whole byte stream therefore flatten the
// outputs with joined, while those that care only about the reply take the last output. USB
// requests skip the framing, and a result waits in the core until a separate request reads it.
byte_vector joined(const std::vector<bootloader_output>& out)
{
    byte_vector all;
    for (const auto& o : out)
        all.insert(all.end(), o.bytes.begin(), o.bytes.end());
    return all;
}

// The list is new on each call, so it holds only what these bytes caused, while the core carries
// its state on to the next call.
std::vector<bootloader_output> feed(bootloader_core& core, const byte_vector& bytes)
{
    std::vector<bootloader_output> out;
    core.feed(bytes.data(), bytes.size(), out);
    return out;
}

TEST(bootloader_core, acknowledges_then_answers_a_frame)
{
    bootloader_core core;
    // 3C 33 is the acknowledgement, which must come before the reply frame.
    byte_vector expected{0x3C, 0x33};
    const byte_vector reply = wire::encode_frame({0x70, 0x01});
    expected.insert(expected.end(), reply.begin(), reply.end());
    EXPECT_EQ(joined(feed(core, wire::encode_frame({0x70, 0x01}))), expected);
    // The same two bytes sent by the host count as its acknowledgement and not as a command, so
    // commands() still has one entry.
    feed(core, {0x3C, 0x33});
    EXPECT_EQ(core.host_acks(), 1u);
    ASSERT_EQ(core.commands().size(), 1u);
    EXPECT_EQ(core.commands()[0], (byte_vector{0x70, 0x01}));
}

TEST(bootloader_core, ignores_a_frame_with_a_wrong_crc)
{
    bootloader_core core;
    // Spelled out by hand because encode_frame would add a correct CRC: 3C 66 opens the frame, 70
    // 02 is the wrong CRC and 3C 5A closes it. The core stays silent and only counts the frame.
    EXPECT_TRUE(joined(feed(core, {0x3C, 0x66, 0x70, 0x01, 0x70, 0x02, 0x3C, 0x5A})).empty());
    EXPECT_EQ(core.bad_frames(), 1u);
}

TEST(bootloader_core, memory_commands_answer_as_the_host_expects)
{
    bootloader_core core;
    // The handshake byte, then a memory write and its read-back.
    auto out = feed(core, wire::encode_frame({0x42, 0xBF, 0x83, 0x01}));
    EXPECT_EQ(out.back().bytes, wire::encode_frame({0x42, 0xBF, 0x83, 'a'}));
    // The data contains 0x3C, the byte that also begins the frame marks, so this shows that it
    // passes through framing as one byte. The answer gives the count, 3.
    out = feed(core, wire::encode_frame({0x43, 0x12, 0x34, 0x3C, 0x01, 0x02}));
    EXPECT_EQ(out.back().bytes, wire::encode_frame({0x43, 0x12, 0x34, 0x03}));
    EXPECT_EQ(core.memory(0x1234, 3), (byte_vector{0x3C, 0x01, 0x02}));
    // Flash writes only clear bits; erase sets them again.
    feed(core, wire::encode_frame({0x63, 0x01}));
    // From the erased 0xFF, writing 0x0F leaves 0x0F, and writing 0xF1 then leaves 0x0F & 0xF1 =
    // 0x01.
    feed(core, wire::encode_frame({0x45, 0x00, 0x10, 0x0F}));
    feed(core, wire::encode_frame({0x45, 0x00, 0x10, 0xF1}));
    EXPECT_EQ(core.bank(1)[0x10], 0x01);
    feed(core, wire::encode_frame({0x51}));
    EXPECT_EQ(core.bank(1)[0x10], 0xFF);
}

TEST(bootloader_core, burst_answers_each_chunk_and_checks_the_crc)
{
    bootloader_core core;
    byte_vector data(600);
    // 7 is odd, so the pattern runs through all 256 byte values, 0x3C included. The data goes in
    // raw, and the core has to find its end by the length, 0x0258 = 600.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    byte_vector burst{0x3C, 0x66, 0x53, 0x00, 0x02, 0x58};
    burst.insert(burst.end(), data.begin(), data.end());
    const std::uint16_t crc = zvbttool::crc16_ccitt(data.data(), data.size());
    burst.insert(burst.end(), {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc), 0x3C, 0x5A});
    // 600 bytes make chunks of 256, 256 and 88, each answered with 3C 88; the final 3C 33 accepts
    // the CRC.
    EXPECT_EQ(joined(feed(core, burst)), (byte_vector{0x3C, 0x88, 0x3C, 0x88, 0x3C, 0x88, 0x3C, 0x33}));
    EXPECT_EQ(core.chunk_answers(), (std::vector<std::size_t>{256, 512, 600}));
    const byte_vector bank = core.bank(0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bank.begin()));

    // The same burst with a broken CRC is refused.
    burst[burst.size() - 3] ^= 0xFF;
    // The flipped byte is the low half of the CRC, just before 3C 5A. The last answer byte is then
    // 0x55 in place of 0x33.
    EXPECT_EQ(joined(feed(core, burst)).back(), 0x55);
}

TEST(bootloader_core, checksum_is_one_crc_over_the_banks_end_to_end)
{
    zvsim::bootloader_config config;
    config.bank_count = 2;
    config.bank_size = 0x100;
    bootloader_core core(config);
    core.set_bank(1, {0x01, 0x02});
    // The expected image is both banks in a row: untouched bytes are 0xFF, and bank 1 starts at
    // 0x100.
    byte_vector all(0x200, 0xFF);
    all[0x100] = 0x01;
    all[0x101] = 0x02;
    const std::uint16_t sum = zvbttool::crc16_ccitt(all.data(), all.size());
    const auto out = feed(core, wire::encode_frame({0x71, 0x02}));
    EXPECT_EQ(out.back().bytes, wire::encode_frame({0x71, static_cast<std::uint8_t>(sum >> 8),
                                                    static_cast<std::uint8_t>(sum)}));
}

TEST(bootloader_core, usb_requests_leave_results_for_the_result_read)
{
    bootloader_core core;
    byte_vector reply;
    ASSERT_TRUE(core.usb_request(byte_vector{0x50, 0, 0, 0, 0, 0}.data(), 6, reply));
    // The request succeeds without returning data; the two result bytes come with the next one.
    EXPECT_TRUE(reply.empty());
    ASSERT_TRUE(core.usb_request(byte_vector{0x10, 1, 0, 0, 0, 2}.data(), 6, reply));
    EXPECT_EQ(reply, (byte_vector{0xBF, 0x49}));
    const byte_vector write{0x74, 0x00, 0x00, 0x20, 0x00, 0x02, 0xAB, 0xCD};
    ASSERT_TRUE(core.usb_request(write.data(), write.size(), reply));
    // Reads three bytes from 0x0020 where two were written, so the third is still 0xFF.
    ASSERT_TRUE(core.usb_request(byte_vector{0x73, 1, 0x00, 0x20, 0x00, 0x03}.data(), 6, reply));
    EXPECT_EQ(reply, (byte_vector{0xAB, 0xCD, 0xFF}));
    // From here on requests fail outright, as if the device had left the bus.
    core.inject(bootloader_fault::bootloader_fault_vanish);
    EXPECT_FALSE(core.usb_request(byte_vector{0x70, 0, 0, 1, 0, 0}.data(), 6, reply));
    EXPECT_TRUE(core.vanished());
}

}  // namespace
