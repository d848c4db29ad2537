#pragma once
// The debug-access agent of a simulated chip, independent of its link: it
// takes one protocol packet (opcode, length with the more flag, body) and
// answers with the reply packet, over a flash memory of 64 KB banks.
//
// Requests and replies (little-endian; every reply body starts with a status):
//   0x0100 lock/unlock  type, width, 0 lock / 1 unlock     -> 0x0100 status
//   0x0020 query        type, width                        -> 0x0020 status, 2 data bytes
//   0xC101              0, 0, bytes                        -> 0x0020 status (settable)
//   0x0110 read         type, width, address, length       -> 0x0110 status, [4 extra bytes,] data
//   0x0111 write        type, width, address, total, data  -> 0x0111 status
//   0x0001 continuation data                               -> 0x0001 status
//   0x0112 erase        type, width, address, length       -> 0x0112 status, address, length
//   0x0114 verify       type, width, 1,0,0,0, address, len -> 0x0114 status, 1 (32-bit), CRC-16
//
// Flash behaves like flash: erase sets whole 2 KB sectors to FF (length 0:
// everything), a write can only clear bits. A verify request must be armed by
// FF FF at XMemory 0x358E first; the agent takes the arming with each verify.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zvsim::vdut {

using zvbttool::byte_vector;

// Status words of the agent's replies.
inline constexpr std::uint16_t dap_status_ok = 0;
inline constexpr std::uint16_t dap_status_failed = 1;

class dap_agent_core {
public:
    static constexpr std::uint32_t bank_size = 0x10000;
    static constexpr std::uint32_t sector_size = 0x800;

    explicit dap_agent_core(std::size_t bank_count = 16);

    // Answers one request packet; nullopt when it is too short to be one.
    std::optional<byte_vector> handle(const byte_vector& request);

    // ---- memory ------------------------------------------------------------
    std::size_t memory_size() const noexcept { return flash.size(); }
    byte_vector read(std::uint32_t address, std::size_t count) const;
    // Puts bytes into the memory directly (a test's preset or corruption).
    void poke(std::uint32_t address, const byte_vector& bytes);

    // ---- behaviour -----------------------------------------------------------
    // Bytes between the status and the data of a read reply (0, or 4 for the
    // chips that carry them).
    void set_read_extra(std::uint8_t count) { read_extra = count; }
    // Largest reply packet the link carries (the ACL data length); a read
    // that would not fit is refused.
    void set_max_reply(std::size_t size) { max_reply = size; }
    void set_query_data(std::uint8_t low, std::uint8_t high) { query_data = {low, high}; }
    void set_c101_status(std::uint16_t status) { c101_status = status; }
    // Asked before each verify: true when the verify was armed (and takes the arming).
    void set_verify_gate(std::function<bool()> gate) { verify_gate = std::move(gate); }

    // ---- what happened -----------------------------------------------------------
    bool locked() const noexcept { return is_locked; }
    std::uint8_t memory_type() const noexcept { return type; }
    std::uint8_t width() const noexcept { return width_code; }
    // Requests answered, by opcode.
    std::size_t request_count(std::uint16_t opcode) const;
    // Requests answered with a status other than 0.
    std::size_t refused_count() const noexcept { return refused; }
    // A write transfer has begun and not received all its data.
    bool transfer_open() const noexcept { return transfer.has_value(); }

private:
    struct write_transfer {
        std::uint32_t next = 0;        // address of the next data byte
        std::uint32_t remaining = 0;   // bytes still to come
    };

    byte_vector answer(std::uint16_t opcode, const byte_vector& body);
    byte_vector reply(std::uint16_t opcode, std::uint16_t status, const byte_vector& data = {});
    bool in_memory(std::uint64_t address, std::uint64_t count) const noexcept;
    bool take_data(const std::uint8_t* data, std::size_t count, bool more);

    byte_vector flash;
    std::optional<write_transfer> transfer;
    std::map<std::uint16_t, std::size_t> counts;
    std::size_t refused = 0;
    std::uint8_t read_extra = 0;
    std::size_t max_reply = 0xFFFF;
    std::array<std::uint8_t, 2> query_data{{0x00, 0x00}};
    std::uint16_t c101_status = dap_status_ok;
    std::function<bool()> verify_gate;
    bool is_locked = false;
    std::uint8_t type = 0;
    std::uint8_t width_code = 0;
};

}  // namespace zvsim::vdut
