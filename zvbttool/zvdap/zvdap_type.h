#pragma once
// The client of the debug-access protocol: selects a chip memory, locks it,
// erases, writes, reads and verifies it in 64 KB banks over a transport, and
// changes the link's rate. Three chip classes derive from it; only
// zvdap_kw6304_012_type differs (its read replies carry four more bytes).
//
// An image is a bank list: bank i holds the bytes of the addresses
// i x 0x10000 onward, at most 0x10000 of them. Every operation returns false
// on any failure and throws nothing; one caller thread per object.

#include <cstdint>
#include <vector>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/zvdap/packets.h"
#include "zvbttool/zvdap/transport_type.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

using bank_list = std::vector<byte_vector>;

inline constexpr std::uint32_t zvdap_bank_size = 0x10000;
// The sector write_bytes reads, merges, erases and writes back.
inline constexpr std::uint32_t zvdap_sector_size = 0x800;
// The piece of memory one CRC verification request covers.
inline constexpr std::uint32_t zvdap_verify_piece = 0x800;
// How long a programming job waits for the memory lock, and for one erase,
// write or verification of the embedded flash.
inline constexpr std::int64_t zvdap_lock_timeout_ms = 3000;
inline constexpr std::int64_t zvdap_flash_timeout_ms = 10000;

class zvdap_type : public refcount {
public:
    // Closes the transport (1000 ms) and releases it.
    ~zvdap_type() override;

    // False, and no change, for type 0 or above 6.
    [[nodiscard]] virtual bool set_memory_type(std::uint8_t type, std::uint8_t width);
    // Vendor rate change with "timeout" 1000 ms; reopen moves the host port too.
    [[nodiscard]] virtual bool change_baudrate(std::uint32_t rate, bool reopen, std::int64_t timeout);
    [[nodiscard]] virtual bool reopen_port(std::uint32_t rate);
    [[nodiscard]] virtual bool close(std::int64_t timeout);
    [[nodiscard]] virtual bool lock_memory(std::int64_t timeout);
    [[nodiscard]] virtual bool unlock_memory(std::int64_t timeout);
    // out := the two data bytes of the query reply.
    [[nodiscard]] virtual bool query_memory(byte_vector& out, std::int64_t timeout);
    // out := the two status bytes of the reply.
    [[nodiscard]] virtual bool send_c101(const byte_vector& bytes, byte_vector& out, std::int64_t timeout);
    [[nodiscard]] virtual bool erase(std::uint32_t address, std::uint32_t length, std::int64_t timeout);
    // erase(0, 0): the whole memory.
    [[nodiscard]] virtual bool erase_all(std::int64_t timeout);
    [[nodiscard]] virtual bool write_all(const bank_list& banks, std::int64_t timeout);
    // Writes the image bytes of address .. address + length - 1; address and
    // length multiples of 4, the range inside one bank of the image.
    [[nodiscard]] virtual bool write_block(const bank_list& banks, std::uint32_t address, std::uint32_t length,
                             std::int64_t timeout);
    [[nodiscard]] virtual bool read_all(std::uint32_t count, bank_list& out, std::int64_t timeout);
    // At most 0x10000 bytes, not crossing a 64 KB boundary; out holds them
    // all, or nothing when false.
    [[nodiscard]] virtual bool read_block(std::uint32_t address, std::uint32_t length, byte_vector& out,
                            std::int64_t timeout);
    // Read-modify-write of the 2048-byte sectors the bytes fall in (at most 2048 bytes).
    [[nodiscard]] virtual bool write_bytes(std::uint32_t address, const byte_vector& bytes, std::int64_t timeout);
    // Verify every byte of the image outside the listed regions.
    [[nodiscard]] virtual bool verify_crc_except(const bank_list& banks, const std::vector<std::uint32_t>& starts,
                                   const std::vector<std::uint32_t>& lengths, std::int64_t timeout);
    [[nodiscard]] virtual bool verify_crc_all(const bank_list& banks, std::int64_t timeout);
    // Length 0: from the address to the end of the image.
    [[nodiscard]] virtual bool verify_crc_block(const bank_list& banks, std::uint32_t address, std::uint32_t length,
                                  std::int64_t timeout);
    [[nodiscard]] virtual bool verify_readback_except(const bank_list& banks, const std::vector<std::uint32_t>& starts,
                                        const std::vector<std::uint32_t>& lengths, std::int64_t timeout);
    [[nodiscard]] virtual bool verify_readback_all(const bank_list& banks, std::int64_t timeout);
    [[nodiscard]] virtual bool verify_readback_block(const bank_list& banks, std::uint32_t address, std::uint32_t length,
                                       std::int64_t timeout);

    std::uint8_t memory_type() const noexcept { return type_code; }
    std::uint8_t width() const noexcept { return width_code; }
    // Bytes per write unit: memory type 3 only (width 0 or 4: 4, 1: 2, 2: 1); 0 = none.
    std::uint32_t access_unit() const noexcept;

protected:
    // Keeps the transport and opens it (1000 ms, result ignored).
    explicit zvdap_type(const handle<transport_type>& transport);

    // The read loop; fixed_packet_size 0 takes the size from the transport,
    // extra is the number of bytes between the status and the data of a reply.
    [[nodiscard]] bool read_chunks(std::uint32_t address, std::uint32_t length, byte_vector& out, std::int64_t timeout,
                     int fixed_packet_size, std::uint32_t extra);

    handle<transport_type> transport;

private:
    enum class verify_kind { verify_kind_crc, verify_kind_readback };

    [[nodiscard]] bool type_ok() const noexcept;
    [[nodiscard]] bool ensure_connected(std::int64_t timeout);
    // A request packet sized for the link; payload := its max_payload.
    handle<zvdap_packet> new_packet(int& payload);
    handle<zvdap_packet> new_packet(int packet_size, int& payload);
    // Takes the next reply with the opcode, serialised.
    [[nodiscard]] bool take_reply(std::uint16_t opcode, byte_vector& reply, std::int64_t timeout);
    // Sends the request and takes its reply.
    [[nodiscard]] bool exchange(const handle<zvdap_packet>& request, std::uint16_t reply_opcode, byte_vector& reply,
                  std::int64_t timeout);
    // Builds, exchanges and checks a request with a computed body.
    [[nodiscard]] bool simple_command(const char* name, const byte_vector& header, const byte_vector& body,
                        const byte_vector& expected, std::size_t reply_size, byte_vector& reply,
                        std::int64_t timeout);
    // Sends a write transfer (first packet and continuations) and checks the
    // replies in order once everything is sent.
    [[nodiscard]] bool write_transfer(std::uint32_t address, const std::uint8_t* data, std::uint32_t count,
                        std::int64_t timeout, bool sector);
    [[nodiscard]] bool write_memory_sector(const byte_vector& sector, std::uint32_t address, std::int64_t timeout);
    [[nodiscard]] bool verify_block(verify_kind kind, const bank_list& banks, std::uint32_t address, std::uint32_t length,
                      std::int64_t timeout);
    [[nodiscard]] bool verify_part(verify_kind kind, const bank_list& banks, std::uint32_t address, std::uint32_t length,
                     std::int64_t timeout);
    [[nodiscard]] bool verify_except(verify_kind kind, const bank_list& banks, const std::vector<std::uint32_t>& starts,
                       const std::vector<std::uint32_t>& lengths, std::int64_t timeout);
    [[nodiscard]] bool verify_all(verify_kind kind, const bank_list& banks, std::int64_t timeout);
    [[nodiscard]] bool send_verify_command(std::uint32_t start, std::uint32_t length);
    [[nodiscard]] bool check_verify_response(std::uint16_t crc, std::int64_t timeout);

    std::uint8_t type_code = 0;
    std::uint8_t width_code = 0;
};

class zvdap_kw6303_001_type : public zvdap_type {
public:
    ~zvdap_kw6303_001_type() override;

private:
    friend handle<zvdap_type> create_zvdap_kw6303_001(const handle<transport_type>& transport);
    using zvdap_type::zvdap_type;
};

class zvdap_kw6303_102_type : public zvdap_type {
public:
    ~zvdap_kw6303_102_type() override;

private:
    friend handle<zvdap_type> create_zvdap_kw6303_102(const handle<transport_type>& transport);
    using zvdap_type::zvdap_type;
};

// Reads in packets of 256 bytes whatever the link reports; each read reply
// carries four bytes between its status and its data.
class zvdap_kw6304_012_type : public zvdap_type {
public:
    ~zvdap_kw6304_012_type() override;
    [[nodiscard]] bool read_block(std::uint32_t address, std::uint32_t length, byte_vector& out,
                    std::int64_t timeout) override;

private:
    friend handle<zvdap_type> create_zvdap_kw6304_012(const handle<transport_type>& transport);
    using zvdap_type::zvdap_type;
};

handle<zvdap_type> create_zvdap_kw6303_001(const handle<transport_type>& transport);
handle<zvdap_type> create_zvdap_kw6303_102(const handle<transport_type>& transport);
handle<zvdap_type> create_zvdap_kw6304_012(const handle<transport_type>& transport);

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
