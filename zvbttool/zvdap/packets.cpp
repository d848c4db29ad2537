/*
 * Holds packet parts and joins them into wire bytes. A request is built in order: the opcode is
 * stored as a two-byte header, set_payload appends the length and stores the body, set_more_flag
 * may then mark that length, and serialize concatenates the parts. The two helpers judge by the
 * header's size whether the earlier steps have been done.
 */
#include "zvbttool/zvdap/packets.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

packet_type::packet_type(int max_size) : maximum_size(max_size) {}

packet_type::~packet_type() = default;

bool packet_type::set_header(const byte_vector& bytes)
{
    if (bytes.empty())
        return false;
    header = bytes;
    return true;
}

bool packet_type::set_body(const byte_vector& bytes)
{
    if (bytes.empty())
        return false;
    body = bytes;
    return true;
}

bool packet_type::set_tail(const byte_vector& bytes)
{
    if (bytes.empty())
        return false;
    tail = bytes;
    return true;
}

bool packet_type::get_header(byte_vector& out) const
{
    // An empty header also counts as success, so callers such as set_payload must check the size
    // themselves.
    out = header;
    return true;
}

bool packet_type::get_body(byte_vector& out) const
{
    if (body.empty())
        return false;
    out = body;
    return true;
}

bool packet_type::get_tail(byte_vector& out) const
{
    out = tail;
    return true;
}

bool packet_type::serialize(byte_vector& out) const
{
    // Tested before out is cleared, so a failure leaves the caller's bytes untouched.
    if (header.empty() || body.empty() || tail.empty())
        return false;
    out.clear();
    out.reserve(header.size() + body.size() + tail.size());
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return true;
}

zvdap_packet::zvdap_packet(int max_size, std::uint8_t length_width)
    : packet_type(max_size), width(length_width)
{
}

zvdap_packet::~zvdap_packet() = default;

bool zvdap_packet::max_payload(int& size) const
{
    if (maximum_size == 0)
        return false;
    switch (width) {
    case 1:
        size = maximum_size - 5;
        return true;
    case 2:
        // For a maximum size of 100 this gives 94.
        size = maximum_size - 6;
        return true;
    default:
        return false;
    }
}

bool zvdap_packet::serialize(byte_vector& out) const
{
    // The tail plays no part in this form: one that was set is neither required nor written.
    if (header.empty() || body.empty())
        return false;
    out.clear();
    out.reserve(header.size() + body.size());
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return true;
}

handle<zvdap_packet> create_zvdap_packet(int max_size)
{
    return handle<zvdap_packet>(new zvdap_packet(max_size, 2));
}

bool set_payload(zvdap_packet& packet, const byte_vector& bytes)
{
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(packet.max_size()))
        return false;
    byte_vector header;
    (void)packet.get_header(header);   // the header's size is checked below
    const std::size_t count = bytes.size();
    // The low byte goes first: a 300-byte body (0x012C) appends 0x2C, then 0x01.
    header.push_back(static_cast<std::uint8_t>(count & 0xFF));
    if (packet.length_width() == 2)
        header.push_back(static_cast<std::uint8_t>((count >> 8) & 0xFF));
    (void)packet.set_header(header);   // a header of another size is refused below
    // A second call on the same packet ends here, since its four-byte header has grown to six; a
    // packet takes its payload length once.
    if (header.size() != 4)
        return false;
    return packet.set_body(bytes);
}

bool set_more_flag(zvdap_packet& packet)
{
    byte_vector header;
    (void)packet.get_header(header);   // the header's size is checked below
    // Bit 15 is the top bit of the length's high byte, the last header byte: length 0x012C, stored
    // as 2C 01, becomes 2C 81. The size test below also guarantees that this index exists.
    const std::size_t flag_byte = packet.length_width() == 2 ? 3 : 1;
    const std::size_t header_size = packet.length_width() == 2 ? 4 : 2;
    if ((packet.length_width() != 1 && packet.length_width() != 2) || header.size() != header_size)
        return false;
    header[flag_byte] |= 0x80;
    return packet.set_header(header);
}

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
