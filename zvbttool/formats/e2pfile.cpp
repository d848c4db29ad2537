/*
 * Decodes sealed image containers and IPF patch texts, and trims images to an EEPROM's size.
 * parse_bin first tells a legacy image from a container, checks the seal over everything but the
 * last bytes, and only then decodes the identity fields, the data and, from version 3 on, the
 * records. Nested structures go through walk_items, whose visitors parse into local objects before
 * handing them on. Patch texts take another path: ipf_reader consumes the lines in order and
 * gathers the accepted ones in one string, over which parse_ipf verifies the check value.
 */
#include "zvbttool/formats/e2pfile.h"

#include <algorithm>
#include <cstring>

#include "zvbttool/base/byte_order.h"
#include "zvbttool/util/digest.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::e2pfile {

namespace {

// A bounded view of bytes; every read below checks against its size first, so
// no length field of a file can move a read outside the buffer.
struct byte_span {
    // Does not own the bytes; the file buffer must outlive each view of it.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    // Checks nothing itself: the caller has to compare offset and count with size beforehand.
    byte_span sub(std::size_t offset, std::size_t count) const { return {data + offset, count}; }
};

// Text of a fixed field: its bytes up to the first NUL.
std::string field_text(const std::uint8_t* p, std::size_t size)
{
    const auto* end = std::find(p, p + size, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

// NUL-terminated strings one after another; the last may end at the end of the
// bytes without a NUL, and an empty string ends the list.
std::vector<std::string> line_list(byte_span bytes)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < bytes.size) {
        const auto* begin = bytes.data + pos;
        const auto* end = std::find(begin, bytes.data + bytes.size, std::uint8_t{0});
        // An empty string stops the list even if more follows: "ab\0\0cd" gives just "ab".
        if (end == begin)
            break;
        lines.emplace_back(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
        // Steps over the NUL. After a last string without one, pos ends up one past the size,
        // which the loop condition catches.
        pos = static_cast<std::size_t>(end - bytes.data) + 1;
    }
    return lines;
}

// Walks {tag, length: big-endian 32-bit; length bytes} items that must fill
// the bytes exactly. Stops with false at the first item that does not fit or
// that the visitor refuses.
template <class Visitor>
bool walk_items(byte_span bytes, Visitor&& visit)
{
    std::size_t pos = 0;
    while (pos < bytes.size) {
        if (bytes.size - pos < 8)
            return false;
        const std::uint32_t tag = be32(bytes.data + pos);
        const std::uint32_t length = be32(bytes.data + pos + 4);
        pos += 8;
        // pos never exceeds the size, so comparing with the bytes left cannot wrap, whereas pos +
        // length might. An item with 4 bytes of content moves pos from 0 to 8 and then to 12.
        if (length > bytes.size - pos)
            return false;
        if (!visit(tag, bytes.sub(pos, length)))
            return false;
        pos += length;
    }
    return true;
}

bool parse_base_header(byte_span body, e2p_header& out)
{
    if (body.size < 128)
        return false;
    const std::uint32_t length = be32(body.data + 12);
    // The subtraction relies on the size test above. A 640-byte body holds at most 640 - 128 = 512
    // data bytes; bytes beyond the declared length are ignored.
    if (length > body.size - 128)
        return false;
    e2p_header header;
    header.device_key = be32(body.data + 4);
    header.version = be32(body.data + 8);
    // Big-endian here, unlike the little-endian time in the container's own header.
    header.time_stamp = be32(body.data + 16);
    header.checksum = be32(body.data + 20);
    header.company = field_text(body.data + 32, 32);
    header.project = field_text(body.data + 64, 32);
    header.data.assign(body.data + 128, body.data + 128 + length);
    out = std::move(header);
    return true;
}

bool parse_text_file(byte_span body, e2p_image& out)
{
    e2p_image image;
    const bool fits = walk_items(body, [&](std::uint32_t tag, byte_span item) {
        switch (tag) {
        case sub_name:
            image.name = field_text(item.data, item.size);
            return true;
        case sub_lines:
            image.lines = line_list(item);
            return !image.lines.empty();
        case sub_cells:
            // Cells are stored as 16-bit big-endian units, so 00 A7 is the cell 0x00A7. An odd or
            // zero length cannot be a cell list.
            if (item.size == 0 || item.size % 2 != 0)
                return false;
            image.cells.resize(item.size / 2);
            for (std::size_t i = 0; i < image.cells.size(); ++i)
                image.cells[i] = static_cast<std::uint16_t>((item.data[2 * i] << 8) | item.data[2 * i + 1]);
            return true;
        // Unknown tags are stepped over by their length and do not refuse the text file.
        default:
            return true;
        }
    });
    // Items may come in any order, so whether the required ones were present can be judged only
    // after the walk.
    if (!fits || image.name.empty() || image.lines.empty() || image.cells.empty())
        return false;
    out = std::move(image);
    return true;
}

// Entries {kind, address, length: big-endian 32-bit; bytes}; kind 0 a run of
// data, kind 1 a value byte and its mask. Any other kind refuses them all.
bool parse_entries(byte_span bytes, std::vector<e2p_record>& out)
{
    std::vector<e2p_record> entries;
    std::size_t pos = 0;
    while (pos < bytes.size) {
        if (bytes.size - pos < 12)
            return false;
        const auto kind = static_cast<std::int32_t>(be32(bytes.data + pos));
        const std::uint32_t address = be32(bytes.data + pos + 4);
        const std::uint32_t length = be32(bytes.data + pos + 8);
        pos += 12;
        if (length > bytes.size - pos)
            return false;
        const std::uint8_t* payload = bytes.data + pos;
        if (kind == e2p_record::kind_data) {
            entries.emplace_back(kind, std::string(), address, byte_vector(payload, payload + length), 0);
        } else if (kind == e2p_record::kind_value && length == 2) {
            // A value entry has exactly two payload bytes, the value and then its mask. The
            // comment stays empty, because the entry layout has no place for one.
            entries.emplace_back(kind, std::string(), address, byte_vector{payload[0]}, payload[1]);
        } else {
            return false;
        }
        pos += length;
    }
    out = std::move(entries);
    return true;
}

bool parse_patch_file(byte_span body, ipf_patch& out)
{
    ipf_patch patch;
    const bool fits = walk_items(body, [&](std::uint32_t tag, byte_span item) {
        switch (tag) {
        case sub_name:
            patch.name = field_text(item.data, item.size);
            return true;
        case sub_lines:
            // The writer leaves the list out when it is empty; when present it must hold a line.
            patch.lines = line_list(item);
            return !patch.lines.empty();
        case sub_entries:
            return parse_entries(item, patch.entries);
        case sub_version:
            if (item.size < 4)
                return false;
            patch.version = be32(item.data);
            return true;
        case sub_brief:
            patch.brief = field_text(item.data, item.size);
            return true;
        case sub_device:
            if (item.size < 4)
                return false;
            patch.device = be32(item.data);
            return true;
        default:
            return true;
        }
    });
    // Version, brief and device are optional and keep their defaults when absent; a name and at
    // least one entry are required.
    if (!fits || patch.name.empty() || patch.entries.empty())
        return false;
    out = std::move(patch);
    return true;
}

// The records area. A record that does not fit or does not decode ends the
// walk; the records before it stay and the container is still accepted.
void parse_records(byte_span area, bin_image& image)
{
    (void)walk_items(area, [&](std::uint32_t tag, byte_span body) {
        switch (tag) {
        case tag_base_header:
            return parse_base_header(body, image.base_header);
        case tag_text_file: {
            e2p_image text;
            // Decoded into a local first, so a text file that fails halfway is never added to the
            // list.
            if (!parse_text_file(body, text))
                return false;
            image.txt_files.push_back(std::move(text));
            return true;
        }
        case tag_patch_file: {
            ipf_patch patch;
            if (!parse_patch_file(body, patch))
                return false;
            image.ipf_files.push_back(std::move(patch));
            return true;
        }
        default:
            return true;
        }
    });
}

// The identity fields, laid out alike from offset 0 of a container and from
// offset 1020 of a legacy image.
void decode_identity(const std::uint8_t* base, std::uint32_t checksum, e2p_header& h)
{
    h.checksum = checksum;
    h.flag = base[7] != 0;
    h.device_key = be32(base + 8);
    h.version = be32(base + 12);
    // The one little-endian field among the numbers read here. The function needs 88 readable
    // bytes from base, which callers ensure by checking the file size first.
    h.time_stamp = le32(base + 16);
    h.company = field_text(base + 20, 32);
    h.project = field_text(base + 52, 32);
    h.header_word = be32(base + 84);
}

bool seal_matches(const byte_vector& file, const byte_vector& digest)
{
    // The file keeps only the first seal_size bytes of the digest. The file must be at least that
    // long, or the start position would lie before its beginning.
    return std::equal(file.end() - seal_size, file.end(), digest.begin());
}

}  // namespace

byte_vector seal_digest(const std::uint8_t* data, std::size_t size)
{
    return keyed_digest(data, size, seal_constant());
}

bool parse_bin(const byte_vector& file, bin_image& out)
{
    const std::size_t size = file.size();
    if (size < seal_size)
        return false;
    bin_image image;

    // Size and marker byte alone select the legacy layout. A file that matches both but has a
    // wrong seal is refused without being tried as a container.
    if (size == legacy_size && file[legacy_data_size] == 1) {
        const byte_vector digest = seal_digest(file.data(), size - seal_size);
        if (!seal_matches(file, digest))
            return false;
        decode_identity(file.data() + legacy_identity_offset, digest_byte_sum(digest), image.header);
        image.header.data.assign(file.begin(), file.begin() + legacy_data_size);
        image.format = bin_image::format_legacy;
        // Copied after the data is in place, so the base image of a legacy file is the image
        // itself, bytes included.
        image.base_header = image.header;
        out = std::move(image);
        return true;
    }

    if (size <= container_header_size + seal_size)
        return false;
    const std::uint8_t* p = file.data();
    if (std::memcmp(p, "EHV", 3) != 0 || p[3] < '2' || p[3] > '4')
        return false;
    const std::uint32_t data_size = le32(p + 88);
    // Widened to 64 bits because a data length near 2^32 would wrap in 32 bits and pass. With 512
    // data bytes the file needs at least 512 + 256 + 4 = 772.
    if (size < std::uint64_t{data_size} + container_header_size + seal_size)
        return false;
    const byte_vector digest = seal_digest(p, size - seal_size);
    if (!seal_matches(file, digest))
        return false;
    const int version = p[3] - '0';
    // The version is stored twice, as a digit in the magic and as a number: '4' must be followed
    // by 4.
    if (p[4] != version)
        return false;

    image.format = version;
    decode_identity(p, digest_byte_sum(digest), image.header);
    image.header.data.assign(p + container_header_size, p + container_header_size + data_size);

    // Version 2 has no records, so the image serves as its own base. Later versions take the base
    // from a record, and it stays default when none decodes.
    if (version == 2) {
        image.base_header = image.header;
    } else {
        if (version == 4)
            image.v4_word = be32(p + 100);
        // Offset and length of the records are big-endian, although the data length at 88 is
        // little-endian. Both are widened so that their sum cannot wrap.
        const std::uint64_t offset = be32(p + 96);
        const std::uint64_t length = be32(p + 92);
        if (offset + length > size)
            return false;
        parse_records({p + offset, static_cast<std::size_t>(length)}, image);
    }
    out = std::move(image);
    return true;
}

std::uint32_t ipf_check_value(const std::string& sealed_text)
{
    const byte_vector d = keyed_digest(sealed_text.data(), sealed_text.size(), std::string());
    // The three parts do not overlap, as the byte sum is at most 0x1FE0. With d[0] = 0x12, d[1] =
    // 0x34 and a sum of 0x0F00 the result is 0x12340F00.
    return digest_byte_sum(d) + std::uint32_t{d[0]} * 0x1000000u + std::uint32_t{d[1]} * 0x10000u;
}

namespace {

// The state of one patch text while its lines are read.
struct ipf_reader {
    bool has_device = false;
    std::uint32_t device = 0;
    std::uint32_t version = 0;
    std::uint32_t expected = 0xFFFFFFFFu;  // never a check value, so a missing CHECKSUM line fails
    std::string brief;
    // Holds the latest comment line until an address line takes it over.
    std::string pending_comment;
    // The lines covered by the check value, joined without line ends.
    std::string sealed;
    std::vector<e2p_record> entries;

    // One line; false fails the whole file.
    bool read(const std::string& line);
    bool read_addr(parser& tokens, std::size_t token_count);
};

bool ipf_reader::read_addr(parser& tokens, std::size_t token_count)
{
    const std::uint32_t address = tokens.get_ulong(eep_max_size, 16);
    if (address >= eep_max_size)
        return false;
    const std::string word = tokens.get_string();
    if (iequals(word, "data")) {
        // The count includes the keyword and address already consumed: "ADDR 0010 data 0A0B" has
        // four tokens and gives two bytes at 0x10. The value form below has six.
        if (token_count != 4)
            return false;
        byte_vector bytes = hex_to_bytes(tokens.get_string());
        if (bytes.empty())
            return false;
        // The address alone passed its limit above, but the run's end must also stay within the
        // EEPROM range; ending exactly at eep_max_size is allowed.
        if (address + bytes.size() > eep_max_size) {
            get_trace_printer()("the data over ZVBT_EEP_MAX_SIZE %d, addr:%08x , datasize :%d",
                                static_cast<int>(eep_max_size), address, static_cast<int>(bytes.size()));
            return false;
        }
        entries.emplace_back(e2p_record::kind_data, std::move(pending_comment), address, std::move(bytes), 0);
    } else if (iequals(word, "value")) {
        if (token_count != 6)
            return false;
        const std::uint32_t value = tokens.get_ulong(0x100, 16);
        if (value >= 0x100 || !iequals(tokens.get_string(), "mask"))
            return false;
        const std::uint32_t mask = tokens.get_ulong(0x100, 16);
        if (mask >= 0x100)
            return false;
        entries.emplace_back(e2p_record::kind_value, std::move(pending_comment), address,
                             byte_vector{static_cast<std::uint8_t>(value)}, static_cast<std::uint8_t>(mask));
    } else {
        return false;
    }
    // A moved-from string has unspecified content, so it is cleared explicitly to keep this
    // comment off the next entry.
    pending_comment.clear();
    return true;
}

bool ipf_reader::read(const std::string& line)
{
    if (line.empty())
        return true;
    if (line[0] == ';') {
        pending_comment = line.substr(1);
        return true;
    }
    auto tokens = make_parser(line);
    const std::size_t token_count = tokens->tokens().size();
    const std::string keyword = tokens->get_string();
    if (iequals(keyword, "checksum")) {
        // Returns before the line is sealed, since the check value cannot cover itself. The line
        // may therefore stand anywhere in the file.
        expected = tokens->get_ulong(0xFFFFFFFFu, 16);
        return true;
    }
    if (iequals(keyword, "device")) {
        const std::uint32_t value = tokens->get_ulong(0xFFFFFFFFu, 16);
        // A second device line fails the file, while a repeated version or brief line replaces the
        // earlier one.
        if (has_device || value == 0xFFFFFFFFu)
            return false;
        has_device = true;
        device = value;
    } else if (iequals(keyword, "version")) {
        const std::uint32_t value = tokens->get_ulong(0xFFFFFFFFu, 16);
        if (value == 0xFFFFFFFFu)
            return false;
        version = value;
    } else if (iequals(keyword, "brief")) {
        brief = tokens->get_string();
    } else if (iequals(keyword, "addr")) {
        if (!read_addr(*tokens, token_count))
            return false;
    } else {
        // Unknown keywords are ignored and left out of the sealed text, so such lines, like
        // comments, can change without affecting the check value.
        return true;
    }
    // The line is added exactly as read, so even a changed blank or letter case alters the check
    // value.
    sealed += line;
    return true;
}

}  // namespace

bool parse_ipf(const std::vector<std::string>& lines, ipf_patch& out)
{
    ipf_reader reader;
    for (const auto& line : lines) {
        if (!reader.read(line))
            return false;
    }
    if (!reader.has_device || ipf_check_value(reader.sealed) != reader.expected)
        return false;
    // Assigned only after the check passed. The name is left as it was, for the caller to fill in.
    out.device = reader.device;
    out.version = reader.version;
    out.brief = std::move(reader.brief);
    out.lines.clear();
    out.entries = std::move(reader.entries);
    return true;
}

std::string fit_image_to_eeprom(byte_vector& data, std::size_t eeprom_size)
{
    if (data.size() <= eeprom_size)
        return {};
    const auto cut = data.begin() + static_cast<std::ptrdiff_t>(eeprom_size);
    // 0xFF is the usual content of erased EEPROM cells, so only such a tail may be cut. An image
    // of 1024 bytes fits 512 if bytes 512 to 1023 are all 0xFF; otherwise data stays unchanged and
    // the returned text says why.
    if (std::any_of(cut, data.end(), [](std::uint8_t b) { return b != 0xFF; }))
        return format_string("image of %u bytes does not fit the EEPROM of %u bytes", static_cast<unsigned>(data.size()),
                             static_cast<unsigned>(eeprom_size));
    data.resize(eeprom_size);
    return {};
}

}  // namespace zvbttool::e2pfile
