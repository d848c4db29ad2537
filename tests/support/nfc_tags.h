#pragma once
// Tag images the NFC tests share (and the tag_tlv fuzz target's seeds).

#include <cstdint>
#include <string>
#include <vector>

namespace zv_test {

// An NDEF record header for a record of the type with the payload; short
// (one-byte payload length) unless long_form.
inline std::vector<std::uint8_t> ndef_record(std::uint8_t flags_tnf, const std::string& type,
                                             const std::vector<std::uint8_t>& payload, bool long_form = false)
{
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(flags_tnf | (long_form ? 0 : 0x10)),
                                        static_cast<std::uint8_t>(type.size())};
    if (long_form) {
        const auto n = static_cast<std::uint32_t>(payload.size());
        record.insert(record.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    } else {
        record.push_back(static_cast<std::uint8_t>(payload.size()));
    }
    record.insert(record.end(), type.begin(), type.end());
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

// The OOB payload of an address (least significant byte first) and a name.
inline std::vector<std::uint8_t> oob_payload(std::uint64_t address, const std::string& name, std::uint8_t name_type = 0x09)
{
    std::vector<std::uint8_t> payload = {0, 0};
    for (int i = 0; i < 6; ++i)
        payload.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    if (!name.empty()) {
        payload.push_back(static_cast<std::uint8_t>(name.size() + 1));
        payload.push_back(name_type);
        payload.insert(payload.end(), name.begin(), name.end());
    }
    payload[0] = static_cast<std::uint8_t>(payload.size());
    return payload;
}

inline const std::string oob_media_type = "application/vnd.bluetooth.ep.oob";

// A TLV area holding the message, then the terminator and zeros up to size.
inline std::vector<std::uint8_t> tlv_area(const std::vector<std::uint8_t>& message, std::size_t size = 0)
{
    std::vector<std::uint8_t> area = {0x03};
    if (message.size() < 0xFF) {
        area.push_back(static_cast<std::uint8_t>(message.size()));
    } else {
        area.insert(area.end(), {0xFF, static_cast<std::uint8_t>(message.size() >> 8),
                                 static_cast<std::uint8_t>(message.size())});
    }
    area.insert(area.end(), message.begin(), message.end());
    area.push_back(0xFE);
    if (area.size() < size)
        area.resize(size, 0);
    return area;
}

}  // namespace zv_test
