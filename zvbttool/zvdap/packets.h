#pragma once
// Packets of the debug-access protocol.
//
// Wire layout of one protocol packet (the whole payload of one ACL data
// packet, little-endian):
//   0  2       opcode
//   2  2       body length; bit 15 set: more packets of the same transfer follow
//   4  length  body; every reply body starts with a 16-bit status, 0 = success
//
// packet_type is the general form of up to three parts (header, body, tail)
// with a maximum size; zvdap_packet is the two-part form the protocol uses.

#include <cstdint>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

class packet_type : public refcount {
public:
    explicit packet_type(int max_size);
    ~packet_type() override;

    // Each setter replaces its part; false (and no change) for empty bytes.
    [[nodiscard]] virtual bool set_header(const byte_vector& bytes);
    [[nodiscard]] virtual bool set_body(const byte_vector& bytes);
    [[nodiscard]] virtual bool set_tail(const byte_vector& bytes);
    // The largest body a request of this packet may carry.
    [[nodiscard]] virtual bool max_payload(int& size) const = 0;
    // Each getter replaces the contents of out.
    [[nodiscard]] virtual bool get_header(byte_vector& out) const;
    // False (out unchanged) while the body is empty.
    [[nodiscard]] virtual bool get_body(byte_vector& out) const;
    [[nodiscard]] virtual bool get_tail(byte_vector& out) const;
    // Header, body and tail; false unless all three are non-empty.
    [[nodiscard]] virtual bool serialize(byte_vector& out) const;
    [[nodiscard]] virtual int format() const = 0;

    // The largest body set_payload accepts, fixed at creation.
    [[nodiscard]] int max_size() const noexcept { return maximum_size; }

protected:
    const int maximum_size;
    byte_vector header;
    byte_vector body;
    byte_vector tail;
};

class zvdap_packet : public packet_type {
public:
    ~zvdap_packet() override;

    // Width 2: maximum size - 6; width 1: maximum size - 5; false for a
    // maximum size of 0 or another width.
    [[nodiscard]] bool max_payload(int& size) const override;
    // Header followed by body; false unless both are non-empty.
    [[nodiscard]] bool serialize(byte_vector& out) const override;
    [[nodiscard]] int format() const override { return 2; }

    // Size of the length field in the header: 1 or 2 (always 2 in this protocol).
    std::uint8_t length_width() const noexcept { return width; }

private:
    friend handle<zvdap_packet> create_zvdap_packet(int max_size);
    zvdap_packet(int max_size, std::uint8_t length_width);

    const std::uint8_t width;
};

handle<zvdap_packet> create_zvdap_packet(int max_size);

// Appends the body length to the two opcode bytes of the header and sets the
// body. False when bytes is empty or longer than the maximum size (nothing
// changes), or when the header is not 4 bytes afterwards (the appended length
// stays in the header).
[[nodiscard]] bool set_payload(zvdap_packet& packet, const byte_vector& bytes);

// Sets bit 15 of the length (more packets of the transfer follow). False, and
// no change, unless the header holds exactly the opcode and the length.
[[nodiscard]] bool set_more_flag(zvdap_packet& packet);

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
