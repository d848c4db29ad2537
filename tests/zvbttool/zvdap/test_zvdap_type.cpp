// The debug-access client against the virtual DUT's agent.

#include <numeric>

#include <boost/thread/lock_guard.hpp>

#include "dap_fixture.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/crc16.h"
#include "zvbttool/zvdap/zvdap_type.h"

using namespace dap_test;
using zvsim::vdut::dap_fault;
using zvsim::vdut::dap_fault_kind;

namespace test_zvdap_type {

constexpr std::int64_t op_timeout = 2000;

// The step of 7 walks through all 256 byte values in each page of 256, and i >> 8 shifts each page
// by one, so data from a wrong page shows up: with seed 0, byte 0 is 0 and byte 256 is 1. The seed
// sets images apart.
byte_vector pattern(std::size_t size, std::uint8_t seed = 0)
{
    byte_vector bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed + (i >> 8)) & 0xFF);
    return bytes;
}

// (address, length) of every request of an opcode with type, width and the two words.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(const std::vector<byte_vector>& list, std::size_t at)
{
    // The offset is past the 4-byte header and the two bytes of type and width: 6 for reads
    // (0x0110) and erases (0x0112). Verify requests (0x0114) are read at 10, as four more bytes
    // come before the address.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& request : list)
        out.emplace_back(le32(request, at), le32(request, at + 4));
    return out;
}

using range_list = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Adds the client on top of the transport and gives tests direct access to the virtual chip's
// memory. The client works over link, so it is released before link and rig, both on reopening and
// on tear-down.
class zvdap_test : public dap_fixture {
protected:
    // Each call rebuilds the DUT and the link, so flash contents, faults and request logs do not
    // carry over. The link is not connected here: the client does that when an operation needs it.
    void open_client(std::uint32_t baud = 921600, zvsim::vdut::dap_agent_options options = {},
                     std::uint16_t acl_length = 1021)
    {
        client.reset();
        start(baud, options, acl_length);
        // Four extra bytes in read replies belong to one chip variant, and the client has to be
        // the matching one.
        client = options.read_extra == 4 ? create_zvdap_kw6304_012(link) : create_zvdap_kw6303_001(link);
        ASSERT_TRUE(client->set_memory_type(3, 0));
    }

    void TearDown() override
    {
        client.reset();
        dap_fixture::TearDown();
    }

    // Reads the chip's memory without the protocol. The agent's mutex is held because the agent
    // may be serving requests at the same time.
    byte_vector flash(std::uint32_t address, std::size_t count)
    {
        boost::lock_guard<boost::recursive_mutex> lock(agent().mutex());
        return agent().core().read(address, count);
    }

    void poke(std::uint32_t address, const byte_vector& bytes)
    {
        boost::lock_guard<boost::recursive_mutex> lock(agent().mutex());
        agent().core().poke(address, bytes);
    }

    handle<zvdap_type> client;
};

TEST_F(zvdap_test, memory_type_and_access_unit)
{
    open_client();
    EXPECT_FALSE(client->set_memory_type(0, 0));
    EXPECT_FALSE(client->set_memory_type(7, 0));
    EXPECT_EQ(client->memory_type(), 3);
    struct row {
        std::uint8_t type, width;
        std::uint32_t unit;
    };
    // All these pairs are accepted, but the last two have no access unit; the loop ends on type 2,
    // width 0, which the write below relies on.
    for (const row r : {row{3, 0, 4}, row{3, 4, 4}, row{3, 1, 2}, row{3, 2, 1}, row{3, 3, 0}, row{2, 0, 0}}) {
        ASSERT_TRUE(client->set_memory_type(r.type, r.width));
        EXPECT_EQ(client->access_unit(), r.unit) << int(r.type) << "/" << int(r.width);
    }
    // Without an access unit every write fails before anything is sent.
    const bank_list image = {pattern(64)};
    EXPECT_FALSE(client->write_block(image, 0, 64, op_timeout));
    EXPECT_TRUE(requests(0x0111).empty());
}

TEST_F(zvdap_test, simple_commands_on_the_wire)
{
    open_client();
    EXPECT_TRUE(client->lock_memory(op_timeout));
    EXPECT_TRUE(client->unlock_memory(op_timeout));
    {
        boost::lock_guard<boost::recursive_mutex> lock(agent().mutex());
        agent().core().set_query_data(0x34, 0x12);
    }
    byte_vector data;
    EXPECT_TRUE(client->query_memory(data, op_timeout));
    EXPECT_EQ(data, (byte_vector{0x34, 0x12}));
    byte_vector status;
    EXPECT_TRUE(client->send_c101({0xAA, 0xBB}, status, op_timeout));
    EXPECT_EQ(status, (byte_vector{0x00, 0x00}));
    // 0x12000 goes out as 00 20 01 00 and 0x800 as 00 08 00 00. Erasing everything is the same
    // opcode with address and length both 0.
    EXPECT_TRUE(client->erase(0x12000, 0x800, op_timeout));
    EXPECT_TRUE(client->erase_all(op_timeout));

    // The whole log is compared, so order matters and any extra request would fail. Lock and
    // unlock differ in the last byte only.
    EXPECT_EQ(agent().requests(), (std::vector<byte_vector>{
                                      {0x00, 0x01, 0x03, 0x00, 0x03, 0x00, 0x00},
                                      {0x00, 0x01, 0x03, 0x00, 0x03, 0x00, 0x01},
                                      {0x20, 0x00, 0x02, 0x00, 0x03, 0x00},
                                      {0x01, 0xC1, 0x04, 0x00, 0x00, 0x00, 0xAA, 0xBB},
                                      {0x12, 0x01, 0x0A, 0x00, 0x03, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00},
                                      {0x12, 0x01, 0x0A, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
                                  }));

    // A 0xC101 reply with status 1 is dropped by the receive path: false.
    {
        boost::lock_guard<boost::recursive_mutex> lock(agent().mutex());
        agent().core().set_c101_status(1);
    }
    EXPECT_FALSE(client->send_c101({0x01}, status, op_timeout));
    EXPECT_TRUE(status.empty());

    // Without a memory type nothing is sent.
    open_client();
    auto fresh = create_zvdap_kw6303_102(link);
    EXPECT_FALSE(fresh->lock_memory(op_timeout));
}

TEST_F(zvdap_test, read_block_range_rule)
{
    open_client();
    const byte_vector bank1 = pattern(0x10000, 5);
    poke(0x10000, bank1);
    byte_vector out;
    // 0xFFF0 + 0x20 = 0x10010 crosses into the next 64 KB bank; the next call is one byte longer
    // than a bank. One read has to stay within a bank.
    EXPECT_FALSE(client->read_block(0xFFF0, 0x20, out, op_timeout));
    EXPECT_FALSE(client->read_block(0, 0x10001, out, op_timeout));
    EXPECT_TRUE(requests(0x0110).empty());
    ASSERT_TRUE(client->read_block(0x10000, 0x10000, out, op_timeout));
    EXPECT_EQ(out, bank1);

    bank_list banks;
    ASSERT_TRUE(client->read_all(2, banks, op_timeout));
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[0], byte_vector(0x10000, 0xFF));
    EXPECT_EQ(banks[1], bank1);
}

TEST_F(zvdap_test, chunk_sizes_follow_the_acl_length)
{
    // ACL length 64: P = 58, reads of 53, first write chunk 43 -> 40, continuations 49 -> 48.
    open_client(921600, {}, 64);
    const byte_vector data = pattern(200, 1);
    poke(0, data);
    byte_vector out;
    ASSERT_TRUE(client->read_block(0, 200, out, op_timeout));
    EXPECT_EQ(out, data);
    // 200 = 3 * 53 + 41, so the last read asks for the remainder only.
    EXPECT_EQ(ranges(requests(0x0110), 6), (range_list{{0, 53}, {53, 53}, {106, 53}, {159, 41}}));

    const bank_list image = {pattern(0x200, 9)};
    ASSERT_TRUE(client->write_block(image, 0x100, 200, op_timeout));
    const auto first = requests(0x0111);
    ASSERT_EQ(first.size(), 1u);
    // Type, width, address and total length take 10 bytes, and 40 data bytes follow: 50. The
    // length word at offset 10 holds the full 200, not this packet's share.
    EXPECT_EQ(first[0][2], 50);
    EXPECT_EQ(first[0][3], 0x80);
    EXPECT_EQ(le32(first[0], 6), 0x100u);
    EXPECT_EQ(le32(first[0], 10), 200u);
    std::vector<std::pair<int, bool>> continuations;
    // The low 15 bits are the length and bit 15 the more flag. 40 + 3 * 48 + 16 = 200, with the
    // flag clear on the last packet only.
    for (const auto& request : requests(0x0001))
        continuations.emplace_back(request[2] | ((request[3] & 0x7F) << 8), (request[3] & 0x80) != 0);
    EXPECT_EQ(continuations,
              (std::vector<std::pair<int, bool>>{{48, true}, {48, true}, {48, true}, {16, false}}));
    EXPECT_EQ(flash(0x100, 200), byte_vector(image[0].begin() + 0x100, image[0].begin() + 0x100 + 200));
}

TEST_F(zvdap_test, short_write_is_one_packet_without_more_flag)
{
    open_client();
    const bank_list image = {pattern(16, 3)};
    ASSERT_TRUE(client->write_block(image, 0, 16, op_timeout));
    ASSERT_EQ(agent().requests().size(), 1u);
    const byte_vector request = agent().requests()[0];
    EXPECT_EQ(byte_vector(request.begin(), request.begin() + 4), (byte_vector{0x11, 0x01, 0x1A, 0x00}));
    EXPECT_EQ(flash(0, 16), image[0]);
}

TEST_F(zvdap_test, write_block_refusals)
{
    open_client();
    const bank_list image = {pattern(0x10000), pattern(0x100)};
    trace_capture trace;
    EXPECT_FALSE(client->write_block(image, 2, 8, op_timeout));
    EXPECT_TRUE(trace.contains_text("Start Offset Must 4 * N : 0x00000002"));
    // The length must be a multiple of the access unit as well; the next one is 4 bytes more than
    // a bank.
    EXPECT_FALSE(client->write_block(image, 0, 6, op_timeout));
    EXPECT_FALSE(client->write_block(image, 0, 0x10004, op_timeout));
    EXPECT_FALSE(client->write_block(image, 0x10000, 0x104, op_timeout));   // past the bank's data
    EXPECT_FALSE(client->write_block(image, 0x20000, 4, op_timeout));       // no such bank
    EXPECT_FALSE(client->write_all({}, op_timeout));
    EXPECT_TRUE(agent().requests().empty());
}

TEST_F(zvdap_test, write_all_and_verify_a_multi_bank_image)
{
    open_client();
    const bank_list image = {pattern(0x10000, 1), pattern(0x1234 & ~3u, 2)};
    ASSERT_TRUE(client->erase_all(op_timeout));
    ASSERT_TRUE(client->write_all(image, op_timeout));
    EXPECT_EQ(flash(0, 0x10000), image[0]);
    // Bank n starts at n << 16, whatever the size of the banks before it.
    EXPECT_EQ(flash(0x10000, image[1].size()), image[1]);
    EXPECT_TRUE(client->verify_crc_all(image, op_timeout));
    EXPECT_TRUE(client->verify_readback_all(image, op_timeout));
    EXPECT_EQ(link->in_flight(), 0u);
    EXPECT_TRUE(client->verify_readback_all({}, op_timeout));
    EXPECT_TRUE(client->verify_crc_all({}, op_timeout));
}

TEST_F(zvdap_test, crc_verification_per_2k_armed_by_xmem)
{
    open_client();
    const bank_list image = {pattern(5000, 4)};
    poke(0, image[0]);
    ASSERT_TRUE(client->verify_crc_block(image, 0, 5000, op_timeout));
    // One CRC request covers at most 2048 bytes: 5000 = 2048 + 2048 + 904.
    EXPECT_EQ(ranges(requests(0x0114), 10), (range_list{{0, 2048}, {2048, 2048}, {4096, 904}}));
    // Each verify request followed its own XMemory arming.
    std::size_t armings = 0;
    // Finds the transport's writeXMem command, two bytes of 0xFF at 0x358E, which must go out once
    // for each of the three verify requests.
    for (const auto& packet : rig->hci().host_packets())
        if (packet == byte_vector{0x01, 0x0A, 0xFC, 0x05, 0x35, 0x8E, 0x02, 0xFF, 0xFF})
            ++armings;
    EXPECT_EQ(armings, 3u);

    // One changed byte in the chip, or a reply with another CRC: false.
    poke(3000, {static_cast<std::uint8_t>(image[0][3000] ^ 0x01)});
    trace_capture trace;
    EXPECT_FALSE(client->verify_crc_block(image, 0, 5000, op_timeout));
    EXPECT_TRUE(trace.contains_text("device CRC"));
    poke(3000, {image[0][3000]});
    agent().inject({dap_fault_kind::dap_fault_kind_crc_mismatch, 0x0114, 1});
    // The fault hits the second verify request and is used up, so the same call passes right
    // after.
    EXPECT_FALSE(client->verify_crc_block(image, 0, 5000, op_timeout));
    EXPECT_TRUE(client->verify_crc_block(image, 0, 5000, op_timeout));
}

TEST_F(zvdap_test, verify_range_rules)
{
    open_client();
    // Two full banks and a partial third one.
    const bank_list image = {pattern(0x10000, 1), pattern(0x10000, 2), pattern(0x3000, 3)};
    for (std::uint32_t i = 0; i < image.size(); ++i)
        poke(i << 16, image[i]);

    // Address at the end of the image with length 0: true without an exchange.
    EXPECT_TRUE(client->verify_crc_block(image, 0x30000, 0, op_timeout));
    EXPECT_TRUE(agent().requests().empty());
    // The end here is the bank count, 3 << 16 = 0x30000, not the end of the data at 0x23000; an
    // address beyond it is refused even with length 0.
    EXPECT_FALSE(client->verify_crc_block(image, 0x30004, 0, op_timeout));

    // Length 0 from inside a bank runs to the end of the image's data, later banks first.
    agent().clear_requests();
    ASSERT_TRUE(client->verify_readback_block(image, 0x8000, 0, op_timeout));
    range_list reads = ranges(requests(0x0110), 6);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().first, 0x20000u);
    std::uint64_t covered = 0;
    for (const auto& r : reads)
        covered += r.second;
    // 0x3000 of bank 2, all of bank 1, and bank 0 from 0x8000 to its end: 0x10000 - 0x8000 =
    // 0x8000.
    EXPECT_EQ(covered, 0x3000u + 0x10000u + 0x8000u);

    // A range over more than 64 KB that starts inside a bank.
    EXPECT_TRUE(client->verify_crc_block(image, 0x8000, 0x1A000, op_timeout));
    // Explicit ranges must stay inside the image's data.
    EXPECT_FALSE(client->verify_crc_block(image, 0x22000, 0x2000, op_timeout));
    EXPECT_FALSE(client->verify_readback_block(image, 0x40000, 0x10, op_timeout));
}

TEST_F(zvdap_test, except_regions)
{
    open_client();
    const bank_list image = {pattern(0x1000, 1), pattern(0x800, 2), pattern(0x1800, 3)};
    for (std::uint32_t i = 0; i < image.size(); ++i)
        poke(i << 16, image[i]);
    // A region's bytes differ in the chip: they must not be verified.
    poke(0x400, byte_vector(0x200, 0x00));
    poke(0x20100, byte_vector(0x100, 0x00));

    // The regions are not in address order, so the caller need not sort them.
    const std::vector<std::uint32_t> starts = {0x20100, 0x400};
    const std::vector<std::uint32_t> lengths = {0x100, 0x200};
    ASSERT_TRUE(client->verify_crc_except(image, starts, lengths, op_timeout));
    // Bank 0 leaves 0x600 to 0x1000, 0xA00 bytes, cut into 0x800 and 0x200. In bank 2 the rest
    // from 0x20200 to 0x21800 is 0x1600, cut into 0x800, 0x800 and 0x600. Pieces are counted from
    // the end of a region, not from 2 KB boundaries.
    EXPECT_EQ(ranges(requests(0x0114), 10), (range_list{{0, 0x400},
                                                        {0x600, 0x800},
                                                        {0xE00, 0x200},
                                                        {0x10000, 0x800},
                                                        {0x20000, 0x100},
                                                        {0x20200, 0x800},
                                                        {0x20A00, 0x800},
                                                        {0x21200, 0x600}}));
    agent().clear_requests();
    ASSERT_TRUE(client->verify_readback_except(image, starts, lengths, op_timeout));
    std::uint32_t read_bytes = 0;
    // Read chunks have other sizes than CRC pieces, so this checks only that no read touches a
    // region; the sum below checks how much was read.
    for (const auto& r : ranges(requests(0x0110), 6)) {
        EXPECT_TRUE(r.first + r.second <= 0x400 || r.first >= 0x600) << r.first;
        EXPECT_TRUE(r.first + r.second <= 0x20100 || r.first >= 0x20200) << r.first;
        read_bytes += r.second;
    }
    EXPECT_EQ(read_bytes, 0x400u + 0xA00u + 0x800u + 0x100u + 0x1600u);

    // No regions: every bank whole (which now differs in the regions).
    EXPECT_FALSE(client->verify_readback_except(image, {}, {}, op_timeout));
    // Counts that differ, overlapping regions: refused.
    EXPECT_FALSE(client->verify_crc_except(image, {0x400}, {}, op_timeout));
    EXPECT_FALSE(client->verify_crc_except(image, {0x400, 0x500}, {0x200, 0x10}, op_timeout));

    // An empty bank in the middle is skipped, not taken as "to the end".
    const bank_list gap = {image[0], {}, image[2]};
    // A region's address counts banks, so 0x20100 still means bank 2 though bank 1 is empty.
    // Length 0 has a special meaning in the single-range calls, which is why an empty bank must
    // not be passed on as one.
    EXPECT_TRUE(client->verify_readback_except(gap, {0x400, 0x20100}, {0x200, 0x100}, op_timeout));
}

TEST_F(zvdap_test, except_connects_within_the_callers_time)
{
    open_client();
    const bank_list image = {pattern(0x800, 1)};
    // The controller does not answer Read_Buffer_Size: the connect gives up
    // after the caller's time, not after the 10 s of each verified range.
    zvsim::vdut::fault silent;
    silent.kind = zvsim::vdut::fault_kind::fault_kind_no_reply;
    // Connecting starts with this command, so the connect fails before the agent sees a request.
    silent.opcode = 0x1005;
    silent.persistent = true;
    rig->hci().inject(silent);
    const auto started = zvbttool::tick_ms64();
    EXPECT_FALSE(client->verify_readback_except(image, {}, {}, 100));
    // The bound sits between the caller's 100 ms and the 10 s of a verified range, with room for a
    // slow machine.
    EXPECT_LT(zvbttool::tick_ms64() - started, 5000u);
    EXPECT_TRUE(agent().requests().empty());
}

TEST_F(zvdap_test, write_bytes_merges_each_sector_it_touches)
{
    open_client();
    const byte_vector before = pattern(0x1000, 6);
    poke(0, before);
    ASSERT_TRUE(client->write_bytes(0x7FE, {0xA1, 0xA2, 0xA3, 0xA4}, op_timeout));
    byte_vector expected = before;
    expected[0x7FE] = 0xA1;
    expected[0x7FF] = 0xA2;
    expected[0x800] = 0xA3;
    expected[0x801] = 0xA4;
    EXPECT_EQ(flash(0, 0x1000), expected);
    // Both sectors are erased whole, so the bytes around the new ones have to be read first and
    // written back; the comparison above checks all 0x1000 bytes for that.
    EXPECT_EQ(ranges(requests(0x0112), 6), (range_list{{0, 0x800}, {0x800, 0x800}}));

    // 2049 bytes is one more than a sector. The next call would run past the 32-bit address space:
    // 0xFFFFFFFE + 4.
    EXPECT_FALSE(client->write_bytes(0, byte_vector(2049, 0), op_timeout));
    EXPECT_FALSE(client->write_bytes(0xFFFFFFFE, {1, 2, 3, 4}, op_timeout));
}

TEST_F(zvdap_test, chip_variant_reads_carry_four_more_bytes)
{
    zvsim::vdut::dap_agent_options options;
    options.read_extra = 4;
    open_client(921600, options);
    const byte_vector data = pattern(600, 8);
    poke(0x100, data);
    byte_vector out;
    ASSERT_TRUE(client->read_block(0x100, 600, out, op_timeout));
    EXPECT_EQ(out, data);
    // 245 data bytes, 4 extra, 2 of status and a 4-byte header make a reply of 255. 600 = 245 +
    // 245 + 110.
    EXPECT_EQ(ranges(requests(0x0110), 6), (range_list{{0x100, 245}, {0x100 + 245, 245}, {0x100 + 490, 110}}));

    // Its 256-byte packets make replies of 255 bytes: longer than a controller
    // ACL length of 200, which bounds only what the host sends.
    open_client(921600, options, 200);
    agent().clear_requests();
    poke(0x100, data);
    ASSERT_TRUE(client->read_block(0x100, 600, out, op_timeout));
    EXPECT_EQ(out, data);
    EXPECT_EQ(ranges(requests(0x0110), 6).front(), (std::pair<std::uint32_t, std::uint32_t>{0x100, 245}));

    // A client that expects plain replies refuses them.
    auto plain = create_zvdap_kw6303_001(link);
    static_cast<void>(plain->set_memory_type(3, 0));
    // The replies carry four bytes more than this client expects for the length it asked for.
    EXPECT_FALSE(plain->read_block(0x100, 16, out, op_timeout));
}

TEST_F(zvdap_test, link_faults_do_not_stall_later_operations)
{
    open_client();
    const bank_list image = {pattern(0x4000, 2)};

    // Completed-packets events lost: the replies are still taken.
    agent().inject({dap_fault_kind::dap_fault_kind_lost_completed, zvsim::vdut::dap_any_request, 0, true});
    EXPECT_TRUE(client->write_block(image, 0, 0x4000, op_timeout));
    // Taking a reply frees its credit even when the event never came; otherwise two lost events
    // would stall a link of 2 credits.
    EXPECT_EQ(link->in_flight(), 0u);
    agent().clear_faults();

    // A late reply fails its operation; the next one runs on a clean link.
    agent().inject({dap_fault_kind::dap_fault_kind_late_reply, 0x0001, 3, false, 1, 300});
    // The reply comes after 300 ms, three times the time allowed here. The lock that follows must
    // not take it for its own answer.
    EXPECT_FALSE(client->write_block(image, 0, 0x4000, 100));
    EXPECT_TRUE(client->lock_memory(op_timeout));
    // The failed write may have left part of the data behind, so the area is erased before it is
    // written again.
    EXPECT_TRUE(client->erase(0, 0x4000, op_timeout));
    EXPECT_TRUE(client->write_block(image, 0, 0x4000, op_timeout));
    EXPECT_TRUE(client->verify_crc_block(image, 0, 0x4000, op_timeout));

    // A missing reply, a wrong handle, a refusing status: false, then normal again.
    const dap_fault faults[] = {
        {dap_fault_kind::dap_fault_kind_no_reply, 0x0100},
        {dap_fault_kind::dap_fault_kind_completed_handle, 0x0100, 0, false, 0x0043},
        {dap_fault_kind::dap_fault_kind_completed_count, 0x0100, 0, false, 2},
        {dap_fault_kind::dap_fault_kind_reply_handle, 0x0100, 0, false, 0x0043},
        {dap_fault_kind::dap_fault_kind_status, 0x0100, 0, false, 0x0005},
    };
    for (const dap_fault& f : faults) {
        agent().inject(f);
        EXPECT_FALSE(client->lock_memory(100)) << int(f.kind);
        EXPECT_TRUE(client->lock_memory(op_timeout)) << int(f.kind);
        EXPECT_EQ(link->in_flight(), 0u) << int(f.kind);
    }
}

// A read refused part way, after its first chunks came back, hands back
// nothing: the bytes read before are no block.
TEST_F(zvdap_test, a_read_refused_part_way_hands_back_nothing)
{
    open_client();
    poke(0x100, pattern(2000, 3));
    agent().inject({dap_fault_kind::dap_fault_kind_status, 0x0110, 1, false, 0x0005});
    // Filled beforehand, so that an empty result proves the call cleared it.
    byte_vector out{0xEE};
    EXPECT_FALSE(client->read_block(0x100, 2000, out, op_timeout));
    EXPECT_GE(requests(0x0110).size(), 2u) << "refused after a chunk came back";
    EXPECT_TRUE(out.empty());
}

TEST_F(zvdap_test, change_baudrate_and_close)
{
    open_client(115200);
    ASSERT_TRUE(client->change_baudrate(921600, true, 5));
    EXPECT_EQ(link->port_baud(), 921600u);
    // Nothing here connects the link; the operation does so itself, at the new rate, which gives
    // the limit of 2 credits where 115200 would give 8.
    EXPECT_TRUE(client->lock_memory(op_timeout));
    EXPECT_EQ(link->credit_limit(), 2u);
    ASSERT_TRUE(client->reopen_port(921600));
    EXPECT_TRUE(client->close(1000));
    EXPECT_FALSE(link->is_connected());
}

}  // namespace test_zvdap_type
