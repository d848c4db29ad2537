// The debug-access agent's protocol core, without a link: request bytes in,
// reply bytes out, over its flash.

#include <gtest/gtest.h>

#include "sim/vdut/dap_agent_core.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/util/crc16.h"

using zvsim::vdut::byte_vector;
using zvsim::vdut::dap_agent_core;

namespace test_dap_agent_core {

// Feeds the agent one request packet at a time and checks its replies and the flash behind them. A
// packet is a little-endian opcode and length, then the body, with bit 15 of the length saying
// that more packets follow. A reply has the same header, then a 16-bit status, 0 for success and 1
// for a refusal. The open transfer, the lock and the settings live in the agent, so the order of
// the packets within a test matters.
byte_vector packet(std::uint16_t opcode, const byte_vector& body, bool more = false)
{
    const auto length = static_cast<std::uint16_t>(body.size() | (more ? 0x8000 : 0));
    byte_vector out = {static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(opcode >> 8),
                       static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The announced length is separate from the data carried, so a write can promise 8 bytes and bring
// 3, leaving the rest to continuations. A read or an erase passes no data.
byte_vector ranged(std::uint32_t address, std::uint32_t length, const byte_vector& data = {})
{
    byte_vector body = {3, 0};
    zvbttool::put_le32(body, address);
    zvbttool::put_le32(body, length);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// Opcode 0x0111, length 2, status 0: the length counts the status word but not the four header
// bytes.
const byte_vector write_ok = {0x11, 0x01, 0x02, 0x00, 0x00, 0x00};
const byte_vector continuation_ok = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00};

TEST(dap_agent_core, write_transfer_over_three_packets_then_read_back)
{
    dap_agent_core agent(2);
    EXPECT_EQ(agent.handle(packet(0x0111, ranged(0x10004, 8, {1, 2, 3}), true)), write_ok);
    EXPECT_TRUE(agent.transfer_open());
    EXPECT_EQ(agent.handle(packet(0x0001, {4, 5, 6}, true)), continuation_ok);
    // Without the more flag this must be the last packet: 3 + 3 + 2 bytes make the announced 8,
    // which closes the transfer.
    EXPECT_EQ(agent.handle(packet(0x0001, {7, 8})), continuation_ok);
    EXPECT_FALSE(agent.transfer_open());
    EXPECT_EQ(agent.read(0x10004, 8), (byte_vector{1, 2, 3, 4, 5, 6, 7, 8}));

    const auto reply = agent.handle(packet(0x0110, ranged(0x10004, 4)));
    EXPECT_EQ(reply, (byte_vector{0x10, 0x01, 0x06, 0x00, 0x00, 0x00, 1, 2, 3, 4}));
    EXPECT_EQ(agent.refused_count(), 0u);
}

TEST(dap_agent_core, refusals_answer_status_1)
{
    // Each row: a request the agent must refuse with its reply opcode.
    struct row {
        const char* what;
        byte_vector request;
        std::uint16_t reply_opcode;
    };
    // The write row would end at 0x20004 and the read row at 0x20010, both past the end of this
    // agent's memory. The length row announces 5 body bytes and brings 3.
    const row rows[] = {
        {"continuation without a transfer", packet(0x0001, {1, 2}), 0x0001},
        {"write past the memory", packet(0x0111, ranged(0x1FFFC, 8, {1})), 0x0111},
        {"read past the memory", packet(0x0110, ranged(0x1FFF0, 0x20)), 0x0110},
        {"length field not the body", byte_vector{0x00, 0x01, 0x05, 0x00, 3, 0, 0}, 0x0100},
        {"verify not armed", packet(0x0114, byte_vector{3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}), 0x0114},
        {"unknown opcode", packet(0x0055, {0}), 0x0055},
    };
    for (const row& r : rows) {
        dap_agent_core agent(2);
        agent.set_verify_gate([] { return false; });
        const auto reply = agent.handle(r.request);
        ASSERT_TRUE(reply) << r.what;
        EXPECT_EQ(*reply, (byte_vector{static_cast<std::uint8_t>(r.reply_opcode),
                                       static_cast<std::uint8_t>(r.reply_opcode >> 8), 0x02, 0x00, 0x01, 0x00}))
            << r.what;
    }
}

TEST(dap_agent_core, transfer_must_end_with_its_last_byte)
{
    dap_agent_core agent(1);
    // More flag set although all the data came: refused.
    EXPECT_NE(agent.handle(packet(0x0111, ranged(0, 4, {1, 2, 3, 4}), true)), write_ok);
    // Data missing but no more flag: refused.
    EXPECT_NE(agent.handle(packet(0x0111, ranged(0, 8, {1, 2, 3, 4}))), write_ok);
    // Too much data in a continuation.
    EXPECT_EQ(agent.handle(packet(0x0111, ranged(0, 4, {1, 2}), true)), write_ok);
    // 2 of the 4 bytes are in, so 3 more would make 5. The refusal also drops the open transfer.
    EXPECT_NE(agent.handle(packet(0x0001, {3, 4, 5})), continuation_ok);
    EXPECT_FALSE(agent.transfer_open());
}

TEST(dap_agent_core, flash_clears_bits_and_erases_whole_sectors)
{
    dap_agent_core agent(2);
    agent.handle(packet(0x0111, ranged(0x900, 4, {0x0F, 0xF0, 0x00, 0xFF})));
    // A write ANDs its data with what is stored: 0x0F then 0xF1 leaves 0x01, and 0xF0 then 0x1F
    // leaves 0x10.
    agent.handle(packet(0x0111, ranged(0x900, 4, {0xF1, 0x1F, 0xFF, 0x55})));
    EXPECT_EQ(agent.read(0x900, 4), (byte_vector{0x01, 0x10, 0x00, 0x55}));

    // Erasing 4 bytes inside a sector clears the whole 2 KB sector, not its neighbours.
    agent.poke(0x7FF, {0x00});
    // 0x7FF and 0x1000 lie just outside the sector 0x800 to 0xFFF that holds 0x904.
    agent.poke(0x1000, {0x00});
    const auto erased = agent.handle(packet(0x0112, ranged(0x904, 4)));
    ASSERT_TRUE(erased);
    EXPECT_EQ(erased->size(), 14u);
    EXPECT_EQ(agent.read(0x800, 0x800), byte_vector(0x800, 0xFF));
    EXPECT_EQ(agent.read(0x7FF, 1), byte_vector{0x00});
    EXPECT_EQ(agent.read(0x1000, 1), byte_vector{0x00});

    // Erase 0, 0: everything.
    agent.handle(packet(0x0112, ranged(0, 0)));
    EXPECT_EQ(agent.read(0, agent.memory_size()), byte_vector(agent.memory_size(), 0xFF));
}

TEST(dap_agent_core, verify_answers_the_nibble_crc_when_armed)
{
    dap_agent_core agent(1);
    int armings = 1;
    // Yields true once and false from then on, so the second verify below passes only if the agent
    // asks again.
    agent.set_verify_gate([&] { return armings-- > 0; });
    const byte_vector text = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    agent.poke(0x100, text);
    // Six bytes stand before the address here, not the two that ranged writes, so the body is
    // built by hand.
    byte_vector body = {3, 0, 1, 0, 0, 0};
    zvbttool::put_le32(body, 0x100);
    zvbttool::put_le32(body, 9);
    const auto reply = agent.handle(packet(0x0114, body));
    EXPECT_EQ(reply, (byte_vector{0x14, 0x01, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF6, 0x89}));
    // The arming was taken: a second verify without it is refused.
    const auto again = agent.handle(packet(0x0114, body));
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[4], 0x01);
}

TEST(dap_agent_core, read_reply_must_fit_the_link_and_may_carry_four_more_bytes)
{
    dap_agent_core agent(1);
    agent.poke(0, {9, 8, 7, 6});
    agent.set_max_reply(16);
    // 4 header bytes, 2 of status and 10 of data are exactly 16; 11 data bytes would need 17 and
    // are refused. The bytes not poked read as 0xFF.
    EXPECT_EQ(agent.handle(packet(0x0110, ranged(0, 10))),
              (byte_vector{0x10, 0x01, 0x0C, 0x00, 0x00, 0x00, 9, 8, 7, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ((*agent.handle(packet(0x0110, ranged(0, 11))))[4], 0x01);

    agent.set_max_reply(0xFFFF);
    agent.set_read_extra(4);
    // Length 8 is 2 bytes of status, the 4 extra bytes as zeros ahead of the data, and the 2 bytes
    // asked for.
    EXPECT_EQ(agent.handle(packet(0x0110, ranged(0, 2))),
              (byte_vector{0x10, 0x01, 0x08, 0x00, 0x00, 0x00, 0, 0, 0, 0, 9, 8}));
}

TEST(dap_agent_core, lock_query_and_c101)
{
    dap_agent_core agent(1);
    EXPECT_EQ(agent.handle(packet(0x0100, {3, 0, 0})), (byte_vector{0x00, 0x01, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(agent.locked());
    EXPECT_EQ(agent.memory_type(), 3);
    // The third body byte decides: 0 locked the agent above, 1 unlocks it.
    agent.handle(packet(0x0100, {3, 0, 1}));
    EXPECT_FALSE(agent.locked());

    agent.set_query_data(0x34, 0x12);
    EXPECT_EQ(agent.handle(packet(0x0020, {3, 0})), (byte_vector{0x20, 0x00, 0x04, 0x00, 0x00, 0x00, 0x34, 0x12}));
    // The reply to 0xC101 carries opcode 0x0020, not the request's own.
    EXPECT_EQ(agent.handle(packet(0xC101, {0, 0, 0xAB})), (byte_vector{0x20, 0x00, 0x02, 0x00, 0x00, 0x00}));
    agent.set_c101_status(1);
    EXPECT_EQ(agent.handle(packet(0xC101, {0, 0, 0xAB})), (byte_vector{0x20, 0x00, 0x02, 0x00, 0x01, 0x00}));
}

}  // namespace test_dap_agent_core
