/*
 * Answers flash protocol packets over a byte array that stands for the chip's memory. The entry
 * point checks the header and counts the request, then handles the two write opcodes itself,
 * because they share the open transfer; other opcodes go to a second switch that needs no state
 * between packets. All replies are put together by one helper, which keeps their layout the same.
 * Nothing here locks, so callers must serialise their access.
 */
#include "sim/vdut/dap_agent_core.h"

#include <algorithm>

#include "zvbttool/base/byte_order.h"
#include "zvbttool/util/crc16.h"

namespace zvsim::vdut {

namespace {

using zvbttool::le16;
using zvbttool::le32;
using zvbttool::put_le16;
using zvbttool::put_le32;

}  // namespace

// The memory starts erased: 16 banks give 0x100000 bytes of FF.
dap_agent_core::dap_agent_core(std::size_t bank_count) : flash(bank_count * bank_size, 0xFF) {}

std::optional<byte_vector> dap_agent_core::handle(const byte_vector& request)
{
    if (request.size() < 4)
        return std::nullopt;
    const auto opcode = static_cast<std::uint16_t>(le16(request, 0));
    const std::uint32_t length_word = le16(request, 2);
    // The top bit is the more flag, so 0x8010 means 16 body bytes with further packets to follow.
    const std::uint32_t length = length_word & 0x7FFF;
    // Counted before the length check, so malformed requests are included.
    ++counts[opcode];
    if (request.size() != 4 + length) {
        ++refused;
        return reply(opcode == 0xC101 ? 0x0020 : opcode, dap_status_failed);
    }
    byte_vector body(request.begin() + 4, request.end());
    const bool more = (length_word & 0x8000) != 0;
    switch (opcode) {
    case 0x0111: {
        if (body.size() < 10) {
            ++refused;
            return reply(opcode, dap_status_failed);
        }
        type = body[0];
        width_code = body[1];
        const std::uint32_t address = le32(body, 2);
        const std::uint32_t total = le32(body, 6);
        // A new write abandons an unfinished one, even when its own range is then refused.
        transfer.reset();
        if (!in_memory(address, total)) {
            ++refused;
            return reply(opcode, dap_status_failed);
        }
        transfer = write_transfer{address, total};
        const bool ok = take_data(body.data() + 10, body.size() - 10, more);
        if (!ok)
            ++refused;
        return reply(opcode, ok ? dap_status_ok : dap_status_failed);
    }
    case 0x0001: {
        const bool ok = transfer.has_value() && take_data(body.data(), body.size(), more);
        // Refused when no write is open, when the data overruns the total, or when the more flag
        // disagrees with the bytes left. The transfer is closed, so the host has to begin again
        // with 0x0111.
        if (!ok) {
            transfer.reset();
            ++refused;
        }
        return reply(opcode, ok ? dap_status_ok : dap_status_failed);
    }
    default:
        return answer(opcode, body);
    }
}

// Writes the data of a transfer: bits can only be cleared. The transfer ends
// with its last byte, which must come in a packet without the more flag.
bool dap_agent_core::take_data(const std::uint8_t* data, std::size_t count, bool more)
{
    // Callers must make sure a transfer is open.
    write_transfer& t = *transfer;
    // Checked before the loop, so a packet that overruns the total writes nothing.
    if (count > t.remaining) {
        transfer.reset();
        return false;
    }
    // Writing F0 over 3C leaves 30; getting a bit back to 1 takes an erase.
    for (std::size_t i = 0; i < count; ++i)
        flash[t.next + i] &= data[i];
    t.next += static_cast<std::uint32_t>(count);
    t.remaining -= static_cast<std::uint32_t>(count);
    if (t.remaining == 0) {
        transfer.reset();
        return !more;
    }
    // With bytes outstanding the flag must be set. A total of 300 can come as 200 with the flag,
    // leaving 100, then 100 without it. Bytes written before a refusal stay written.
    return more;
}

byte_vector dap_agent_core::answer(std::uint16_t opcode, const byte_vector& body)
{
    // Takes the reply opcode as an argument because 0xC101 is refused under 0x0020.
    auto refuse = [&](std::uint16_t reply_opcode) {
        ++refused;
        return reply(reply_opcode, dap_status_failed);
    };
    switch (opcode) {
    case 0x0100:
        if (body.size() != 3 || body[2] > 1)
            return refuse(opcode);
        // Type and width are only recorded; no value of them is refused.
        type = body[0];
        width_code = body[1];
        is_locked = body[2] == 0;
        return reply(opcode, dap_status_ok);
    case 0x0020:
        if (body.size() != 2)
            return refuse(opcode);
        return reply(opcode, dap_status_ok, {query_data[0], query_data[1]});
    case 0xC101:
        if (body.size() < 2)
            return refuse(0x0020);
        // A configured failure status counts as a refusal even though the request was well formed.
        if (c101_status != dap_status_ok)
            ++refused;
        return reply(0x0020, c101_status);
    case 0x0110: {
        if (body.size() != 10)
            return refuse(opcode);
        const std::uint32_t address = le32(body, 2);
        const std::uint32_t count = le32(body, 6);
        // The 6 bytes are opcode, length and status. With a limit of 1021 and 4 extra bytes, the
        // largest read is 1011 bytes.
        if (!in_memory(address, count) || 6u + read_extra + count > max_reply)
            return refuse(opcode);
        byte_vector data(read_extra, 0);
        data.insert(data.end(), flash.begin() + address, flash.begin() + address + count);
        return reply(opcode, dap_status_ok, data);
    }
    case 0x0112: {
        if (body.size() != 10)
            return refuse(opcode);
        const std::uint32_t address = le32(body, 2);
        const std::uint32_t count = le32(body, 6);
        std::uint64_t from = 0;
        std::uint64_t to = flash.size();
        // Only address 0 together with length 0 erases everything.
        if (address != 0 || count != 0) {
            if (!in_memory(address, count))
                return refuse(opcode);
            // Rounds outward to whole sectors: address 0x1234 with length 0x1000 erases from
            // 0x1000 up to 0x2800. The 64-bit mask and sum keep the end from wrapping.
            from = address & ~std::uint64_t{sector_size - 1};
            to = (std::uint64_t{address} + count + sector_size - 1) & ~std::uint64_t{sector_size - 1};
            to = std::min<std::uint64_t>(to, flash.size());
        }
        std::fill(flash.begin() + static_cast<std::ptrdiff_t>(from), flash.begin() + static_cast<std::ptrdiff_t>(to),
                  0xFF);
        byte_vector echo;
        put_le32(echo, address);
        put_le32(echo, count);
        return reply(opcode, dap_status_ok, echo);
    }
    case 0x0114: {
        if (body.size() != 14)
            return refuse(opcode);
        const std::uint32_t address = le32(body, 6);
        const std::uint32_t count = le32(body, 10);
        // The range is tested first, so a verify outside the memory does not use up the arming.
        // Without a gate every verify in range is allowed.
        if (!in_memory(address, count) || (verify_gate && !verify_gate()))
            return refuse(opcode);
        byte_vector data;
        put_le32(data, 1);
        put_le16(data, zvbttool::crc16_nibble(flash.data() + address, count));
        return reply(opcode, dap_status_ok, data);
    }
    default:
        return refuse(opcode);
    }
}

byte_vector dap_agent_core::reply(std::uint16_t opcode, std::uint16_t status, const byte_vector& data)
{
    byte_vector out;
    out.reserve(6 + data.size());
    put_le16(out, opcode);
    // The length counts the status word and the data but not the four header bytes, so a 12-byte
    // verify reply says 8.
    put_le16(out, static_cast<std::uint32_t>(2 + data.size()));
    put_le16(out, status);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bool dap_agent_core::in_memory(std::uint64_t address, std::uint64_t count) const noexcept
{
    // The 64-bit parameters keep the sum of two 32-bit request fields from wrapping: 0xFFFFFFFF +
    // 1 stays above the memory size. A zero count exactly at the end is accepted.
    return address + count <= flash.size();
}

byte_vector dap_agent_core::read(std::uint32_t address, std::size_t count) const
{
    // A range outside the memory gives an empty vector, which looks the same as a read of zero
    // bytes.
    if (!in_memory(address, count))
        return {};
    return byte_vector(flash.begin() + address, flash.begin() + address + static_cast<std::ptrdiff_t>(count));
}

void dap_agent_core::poke(std::uint32_t address, const byte_vector& bytes)
{
    // Overwrites bytes outright, so unlike a protocol write it can set bits. A range that does not
    // fit is ignored as a whole.
    if (in_memory(address, bytes.size()))
        std::copy(bytes.begin(), bytes.end(), flash.begin() + address);
}

std::size_t dap_agent_core::request_count(std::uint16_t opcode) const
{
    const auto found = counts.find(opcode);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace zvsim::vdut
