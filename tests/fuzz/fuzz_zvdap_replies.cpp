// Fuzz target of the debug-access protocol's reply handling: a transport
// kept in memory hands the protocol object one reply per receive, built from
// the input in the shape the HCI ACL transport delivers (a 4-byte header of
// opcode and body length, a body that starts with a zero status), so every
// operation sees arbitrary replies without a port or a time-out. Once the
// input runs out, no reply comes.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "fuzz_input.h"
#include "zvbttool/zvdap/transport_type.h"
#include "zvbttool/zvdap/zvdap_type.h"

namespace {

using namespace zvbttool::zvbtdev::zvbt_zvdap;
using zvbttool::handle;
using zv_fuzz::byte_vector;

class memory_transport : public transport_type {
public:
    explicit memory_transport(zv_fuzz::input& bytes) : source(bytes) {}

    bool open(std::int64_t) override { return true; }
    bool close(std::int64_t) override { return true; }
    bool send(const handle<packet_type>& packet) override { return packet != nullptr; }
    int receive(std::int64_t) override
    {
        if (source.empty())
            return receive_no_reply;
        const std::uint8_t opcode_low = source.byte();
        const std::uint8_t opcode_high = source.byte();
        byte_vector body{0x00, 0x00};
        const byte_vector rest = source.take(source.byte() | ((source.byte() & 0x03) << 8));
        body.insert(body.end(), rest.begin(), rest.end());
        // Neither part is empty, so the packet takes both.
        auto reply = create_zvdap_packet(1021);
        zv_fuzz::require(reply->set_header({opcode_low, opcode_high, static_cast<std::uint8_t>(body.size() & 0xFF),
                                            static_cast<std::uint8_t>(body.size() >> 8)}));
        zv_fuzz::require(reply->set_body(body));
        replies.push_back(reply);
        return receive_reply_queued;
    }
    handle<packet_type> pop_packet() override
    {
        if (replies.empty())
            return nullptr;
        handle<packet_type> next = replies.front();
        replies.pop_front();
        return next;
    }
    bool set_packet_body(const byte_vector& bytes, const handle<packet_type>& packet) override
    {
        return packet && packet->set_body(bytes);
    }
    bool max_packet_size(int& size) override
    {
        size = 1021;
        return true;
    }
    bool acl_credits(std::uint32_t& count) override
    {
        count = 8;
        return true;
    }
    bool is_connected() override { return true; }
    bool connect(std::int64_t) override { return true; }
    bool change_baudrate(const handle<properties_info>&) override { return true; }
    bool reopen_port(const handle<properties_info>&) override { return true; }
    bool writeXMem(std::uint16_t, std::uint8_t count, const byte_vector& bytes) override
    {
        return bytes.size() >= count;
    }
    void on_receive(const byte_vector&) override {}

private:
    zv_fuzz::input& source;
    std::deque<handle<packet_type>> replies;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zv_fuzz::input in(data, size);
    const std::uint8_t chip = in.byte();
    const handle<transport_type> transport(new memory_transport(in));
    handle<zvbttool::zvbtdev::zvbt_zvdap::zvdap_type> dap;
    switch (chip % 3) {
    case 0:
        dap = create_zvdap_kw6303_001(transport);
        break;
    case 1:
        dap = create_zvdap_kw6303_102(transport);
        break;
    default:
        dap = create_zvdap_kw6304_012(transport);
        break;
    }
    // Memory type 1 to 6, length width 1 or 2, from the same byte: always a type the object takes.
    zv_fuzz::require(
        dap->set_memory_type(static_cast<std::uint8_t>(1 + (chip >> 2) % 6), (chip & 0x80) != 0 ? 1 : 2));
    const zvbttool::zvbtdev::zvbt_zvdap::bank_list banks(1, byte_vector(0x1000, 0x5A));
    for (int round = 0; round < 16 && !in.empty(); ++round) {
        byte_vector out;
        switch (round % 6) {
        case 0:
            // A lock is a reply matched against a fixed one; the input is the
            // chip, so its success or failure says nothing more to check.
            (void)dap->lock_memory(100);
            break;
        case 1:
            // The two data bytes of the reply, or nothing.
            zv_fuzz::require(dap->query_memory(out, 100) ? out.size() == 2 : out.empty());
            break;
        case 2:
            // Every byte asked for, or nothing.
            zv_fuzz::require(dap->read_block(0x0000, 0x0900, out, 100) ? out.size() == 0x0900 : out.empty());
            break;
        case 3:
            // The CRCs come from the input: a match or a mismatch is the chip's answer, not a fault here.
            (void)dap->verify_crc_block(banks, 0x0000, 0x1000, 100);
            break;
        case 4:
            // The two status bytes of the reply, or nothing.
            zv_fuzz::require(dap->send_c101({0x01, 0x02}, out, 100) ? out.size() == 2 : out.empty());
            break;
        case 5:
            // The sector read, merged, erased and written back all answer from
            // the input; no memory stands behind them to read the write back from.
            (void)dap->write_bytes(0x0100, {1, 2, 3, 4}, 100);
            break;
        }
    }
    return 0;
}
