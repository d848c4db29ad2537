/*
 * Builds extension-data bytes from the inside out: a builder lays out its content big-endian and
 * hands it to block(), which puts the id and length in front. The payload builders make patch code
 * with its header, ready to be wrapped by versioned(). ext_runs() joins finished blocks into one
 * stream beside the plain cells, and the text image and file writers are built on that.
 */
#include "support/ext_data_fixtures.h"

#include <algorithm>

#include "support/file_fixtures.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/formats/e2p_text.h"

namespace zv_test::ext {

using namespace zvbttool;

// The length counts the content alone, not the four bytes before it: dev_id(0x06108A1C) gives 01
// 00 00 04 06 10 8A 1C. It has 16 bits, so content must stay within 65535 bytes for the field to
// match.
byte_vector block(std::uint16_t id, const byte_vector& content)
{
    byte_vector out;
    put_be16(out, id);
    put_be16(out, static_cast<std::uint16_t>(content.size()));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

byte_vector dev_id(std::uint32_t device_key)
{
    byte_vector content;
    put_be32(content, device_key);
    return block(0x0100, content);
}

byte_vector ui_block(const byte_vector& data) { return block(0x0200, data); }

// Each entry takes seven bytes: id, version, then the rule byte.
byte_vector depend(const std::vector<depend_entry>& entries)
{
    byte_vector content;
    for (const auto& e : entries) {
        put_be16(content, e.id);
        put_be32(content, e.version);
        content.push_back(e.rule);
    }
    return block(0x0300, content);
}

byte_vector bits(const std::vector<bit_entry>& entries)
{
    byte_vector content;
    for (const auto& e : entries) {
        put_be16(content, e.address);
        content.push_back(e.mask);
        content.push_back(e.value);
    }
    return block(0x1000, content);
}

byte_vector ability(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries)
{
    byte_vector content;
    for (const auto& [id, version] : entries) {
        put_be16(content, id);
        put_be32(content, version);
    }
    return block(0x9000, content);
}

// An end block has no content, so it is the four bytes 99 66 00 00.
byte_vector ender() { return block(0x9966, {}); }

byte_vector versioned(std::uint16_t id, std::uint32_t version, const byte_vector& payload, int size_field)
{
    byte_vector content;
    put_be32(content, version);
    // A size_field of 0 or more is written as given, which lets a test declare a size that
    // disagrees with the payload. The outer block length still counts the real bytes.
    put_be16(content, static_cast<std::uint16_t>(size_field < 0 ? static_cast<int>(payload.size()) : size_field));
    content.insert(content.end(), payload.begin(), payload.end());
    return block(id, content);
}

// The tables are built first because their size goes in front of them. It includes both count
// words: one RF entry and one EEPROM entry give 2 + 5 + 2 + 4 = 13, and a block length of 19 with
// version and size.
byte_vector rqlt(std::uint32_t version, const std::vector<rf_entry>& rf, const std::vector<bit_entry>& eeprom)
{
    byte_vector tables;
    put_be16(tables, static_cast<std::uint16_t>(rf.size()));
    for (const auto& e : rf) {
        tables.push_back(e.reg);
        put_be16(tables, e.mask);
        put_be16(tables, e.value);
    }
    put_be16(tables, static_cast<std::uint16_t>(eeprom.size()));
    for (const auto& e : eeprom) {
        put_be16(tables, e.address);
        tables.push_back(e.mask);
        tables.push_back(e.value);
    }
    byte_vector content;
    put_be32(content, version);
    put_be16(content, static_cast<std::uint16_t>(tables.size()));
    content.insert(content.end(), tables.begin(), tables.end());
    return block(0x7000, content);
}

namespace {

byte_vector code_payload(std::size_t header_size, std::uint8_t fill, std::uint8_t first, std::uint8_t second,
                         std::size_t fields_at, std::uint16_t address, const byte_vector& code, std::uint8_t count)
{
    // The header grows to hold the five field bytes even when header_size is smaller, so the
    // writes below stay in range: with fields_at 39 it has at least 44 bytes. The fill goes in
    // first and the fields overwrite it.
    byte_vector payload(std::max<std::size_t>(header_size, fields_at + 5), fill);
    payload[0] = first;
    payload[1] = second;
    payload[fields_at] = static_cast<std::uint8_t>(address >> 8);
    payload[fields_at + 1] = static_cast<std::uint8_t>(address);
    payload[fields_at + 2] = static_cast<std::uint8_t>(code.size() >> 8);
    payload[fields_at + 3] = static_cast<std::uint8_t>(code.size());
    payload[fields_at + 4] = count;
    payload.insert(payload.end(), code.begin(), code.end());
    return payload;
}

}  // namespace

byte_vector dsp_payload(const byte_vector& code, std::uint8_t patch_count, std::size_t header_size, std::uint8_t fill)
{
    return code_payload(header_size, fill, 0xAA, 0x55, 2, 0x087C, code, patch_count);
}

byte_vector payload_8051(const byte_vector& code, std::uint8_t patch_count, std::size_t header_size, std::uint8_t fill)
{
    return code_payload(header_size, fill, 0xAA, 0x55, 39, 0x087C, code, patch_count);
}

byte_vector kw6304_payload(const byte_vector& code, std::uint8_t count0, std::uint8_t count1, std::uint8_t count2)
{
    // The check bytes are in the opposite order to the other two payloads. The fields start at 2,
    // so count0 lands at 6; the 190-byte header keeps 39 and 72 inside it.
    auto payload = code_payload(190, 0x64, 0x55, 0xAA, 2, 0x08BE, code, count0);
    payload[39] = count1;
    payload[72] = count2;
    return payload;
}

std::map<std::uint32_t, byte_vector> ext_runs(const std::map<std::uint32_t, byte_vector>& plain,
                                              const std::vector<byte_vector>& blocks)
{
    auto runs = plain;
    byte_vector stream;
    for (const auto& b : blocks)
        stream.insert(stream.end(), b.begin(), b.end());
    // A plain run that starts at the stream address is replaced by the stream, not joined to it.
    if (!stream.empty())
        runs[stream_address] = stream;
    return runs;
}

e2p_image ext_text_image(const std::string& name, const std::vector<std::string>& lines,
                         const std::map<std::uint32_t, byte_vector>& plain, const std::vector<byte_vector>& blocks)
{
    std::map<int, byte_vector> runs;
    for (const auto& [address, bytes] : ext_runs(plain, blocks))
        runs[static_cast<int>(address)] = bytes;
    e2p_image image;
    image.name = name;
    image.lines = lines;
    image.cells = e2p_image::flatten(runs);
    return image;
}

bool write_ext_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines,
                         const std::map<std::uint32_t, byte_vector>& plain, const std::vector<byte_vector>& blocks)
{
    return e2pfile::dump_e2p_text(ext_text_image(path.filename().string(), lines, plain, blocks), wide_path(path));
}

}  // namespace zv_test::ext
