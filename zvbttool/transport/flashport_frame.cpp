/*
 * Builds and takes apart the byte-stuffed, CRC-checked frames of the serial link. Encoding doubles
 * each '<' in the payload and CRC, so inside a frame an undoubled '<' can only belong to a marker.
 * scan_marker relies on that to find a marker in partly received bytes, and decode_frame undoes
 * the doubling before it checks the CRC. Nothing is kept between calls.
 */
#include "zvbttool/transport/flashport_frame.h"

#include "zvbttool/util/crc16.h"

namespace zvbttool::zvbtdev::flashport_wire {

namespace {

void put_stuffed(byte_vector& out, std::uint8_t b)
{
    out.push_back(b);
    if (b == delimiter)
        out.push_back(b);
}

}  // namespace

byte_vector encode_frame_with_crc(const std::uint8_t* payload, std::size_t size, std::uint16_t crc)
{
    byte_vector out;
    // Worst case: every payload byte and both CRC bytes doubled, plus four marker bytes, 2 * size
    // + 4 + 4.
    out.reserve(2 * size + 8);
    out.push_back(delimiter);
    out.push_back(frame_start);
    for (std::size_t i = 0; i < size; ++i)
        put_stuffed(out, payload[i]);
    put_stuffed(out, static_cast<std::uint8_t>(crc >> 8));
    put_stuffed(out, static_cast<std::uint8_t>(crc & 0xFF));
    out.push_back(delimiter);
    out.push_back(frame_end);
    return out;
}

byte_vector encode_frame(const std::uint8_t* payload, std::size_t size)
{
    return encode_frame_with_crc(payload, size, crc16_ccitt(payload, size));
}

scan_result scan_marker(const std::uint8_t* data, std::size_t size, std::size_t from, std::uint8_t second)
{
    std::size_t i = from;
    while (i + 1 < size) {
        if (data[i] == delimiter) {
            if (data[i + 1] == second)
                return {true, i, i};
            // Both bytes must be skipped together: in 3C 3C 5A the second 3C would otherwise pair
            // with 5A and pass for "<Z".
            if (data[i + 1] == delimiter) {
                i += 2;
                continue;
            }
        }
        ++i;
    }
    // A lone '<' in the last place is not stepped over, so a later scan from here sees it together
    // with its successor.
    return {false, 0, i};
}

decode_result decode_frame(const std::uint8_t* frame, std::size_t size, byte_vector& payload)
{
    payload.clear();
    decode_result r;
    if (size < 4 || frame[0] != delimiter || frame[1] != frame_start) {
        r.status = decode_status::decode_status_no_start;
        return r;
    }
    const std::uint8_t* inner = frame + 2;
    // The size check above keeps this from wrapping; the closing marker is dropped by length
    // alone, not compared.
    const std::size_t inner_size = size - 4;
    if (inner_size == 0) {
        r.status = decode_status::decode_status_empty;
        return r;
    }
    byte_vector raw;
    raw.reserve(inner_size);
    for (std::size_t i = 0; i < inner_size; ++i) {
        if (inner[i] != delimiter) {
            raw.push_back(inner[i]);
            continue;
        }
        if (i + 1 >= inner_size || inner[i + 1] != delimiter) {
            r.status = decode_status::decode_status_bad_stuffing;
            return r;
        }
        raw.push_back(delimiter);
        ++i;
    }
    // Set before the CRC check, so the count is also available when the CRC fails.
    r.unstuffed = raw.size();
    // A frame too short to hold a CRC cannot match one.
    if (raw.size() < 2) {
        r.status = decode_status::decode_status_crc;
        return r;
    }
    const std::size_t n = raw.size() - 2;
    const std::uint16_t expected = static_cast<std::uint16_t>((raw[n] << 8) | raw[n + 1]);
    if (crc16_ccitt(raw.data(), n) != expected) {
        r.status = decode_status::decode_status_crc;
        return r;
    }
    raw.resize(n);
    payload = std::move(raw);
    return r;
}

}  // namespace zvbttool::zvbtdev::flashport_wire
