/*
 * Builds the byte images and texts of the script, container and patch formats by hand, so that
 * tests can compare them with what the library reads and writes. Small encoders for words, names
 * and tagged records are combined into whole files. Checks and seals come last, since they are
 * computed over the bytes already laid down. The sample functions supply contents to feed into
 * these builders.
 */
#include "support/file_fixtures.h"

#include <algorithm>

#include "zvbttool/util/digest.h"
#include "zvbttool/formats/msf_script.h"

namespace zv_test {

using namespace zvbttool;

std::wstring wide_path(const std::filesystem::path& path) { return to_wide(path.string()); }

byte_vector to_bytes(const std::string& text) { return byte_vector(text.begin(), text.end()); }

std::string to_text(const byte_vector& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---- MP scripts --------------------------------------------------------------

byte_vector encode_text(const std::wstring& text, text_encoding encoding)
{
    switch (encoding) {
    case text_encoding::utf16_le:
        return to_utf16le(text);
    case text_encoding::utf16_be: {
        byte_vector bytes = to_utf16le(text);
        // Swaps each pair in place to turn the little-endian bytes into big-endian ones.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
        return bytes;
    }
    // Both give the same bytes here; only the mark from byte_order_mark() tells them apart. It is
    // kept separate because msf_bytes() encodes line by line and needs the mark just once.
    case text_encoding::utf8_bom:
    case text_encoding::ansi:
        return to_bytes(to_multibyte(text));
    }
    return {};
}

byte_vector byte_order_mark(text_encoding encoding)
{
    switch (encoding) {
    case text_encoding::utf16_le:
        return {0xFF, 0xFE};
    case text_encoding::utf16_be:
        return {0xFE, 0xFF};
    case text_encoding::utf8_bom:
        return {0xEF, 0xBB, 0xBF};
    case text_encoding::ansi:
        return {};
    }
    return {};
}

byte_vector msf_bytes(const std::vector<std::wstring>& lines, text_encoding encoding, std::optional<int> check)
{
    byte_vector bytes = byte_order_mark(encoding);
    for (const auto& line : lines) {
        const byte_vector encoded = encode_text(line + L"\r\n", encoding);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    // The default check covers the byte order mark and all lines with their ends, but not the ENDS
    // line itself, so it must be taken before that line is added. Passing check writes that number
    // instead, for a script whose check need not match.
    const int value = check ? *check : msf_check_value(bytes.data(), bytes.size());
    const byte_vector ends = encode_text(L"ENDS " + std::to_wstring(value), encoding);
    bytes.insert(bytes.end(), ends.begin(), ends.end());
    return bytes;
}

std::vector<std::wstring> sample_msf_lines()
{
    return {
        L";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;",
        L";",
        L"; Scribbet Version : 1.0.0.0",
        L"; Date : 2026/12/14 10:00:00",
        L";",
        L";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;",
        L"",
        L"PRODUCTNAME my product",
        L"GU 1",
        L"DUT 0771A015",
        L"RFINDEVICE 2001",
        L"METERDEVICE -1",
        L"SUPPLYDEVICE -1",
        L"I-METERDEVICE -1",
        L"",
        L";POWER ON",
        L"ITEM 100 VOLT 3.3 DELAY 100 ",
        L"",
        L";WRITE FLASH",
        L"ITEM 300 FILE \"FLASHDATA\" SIZE 4 ",
        L"",
        L"EXTDATA FLASHDATA",
        L"0011223344",
        L"5566778899",
        L"EXTDATAEND FLASHDATA",
        L"",
    };
}

// ---- Image containers -------------------------------------------------------

namespace {

void put_be32(byte_vector& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(value);
}

// The container header mixes byte orders: its time stamp and data size use this one, its other
// words put_be32().
void put_le32(byte_vector& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 3] = static_cast<std::uint8_t>(value >> 24);
}

// A name field: the characters without terminator, zero-padded to 32 bytes.
void put_field(byte_vector& bytes, std::size_t at, const std::string& text)
{
    // Writes no padding itself, so the buffer must already be zero. Text beyond 32 characters is
    // dropped, and a name of 32 or more leaves no zero behind it.
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 32), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// The identity fields, which the container header and the legacy image lay
// out alike from a base offset (0 and 1020).
void put_identity(byte_vector& file, std::size_t base, const e2p_header& h)
{
    // The bytes before base + 7 are left alone; the callers fill what they need there.
    file[base + 7] = h.flag ? 1 : 0;
    put_be32(file, base + 8, h.device_key);
    put_be32(file, base + 12, h.version);
    put_le32(file, base + 16, h.time_stamp);
    put_field(file, base + 20, h.company);
    put_field(file, base + 52, h.project);
    put_be32(file, base + 84, h.header_word);
}

void append(byte_vector& to, const byte_vector& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

byte_vector be32_bytes(std::uint32_t value)
{
    byte_vector bytes(4);
    put_be32(bytes, 0, value);
    return bytes;
}

// The length counts the payload only, not the eight bytes of tag and length: a one-byte payload AB
// gives the tag, 00 00 00 01, AB. Records nest by passing finished records as the payload.
byte_vector tagged(std::uint32_t tag, const byte_vector& payload)
{
    byte_vector bytes = be32_bytes(tag);
    append(bytes, be32_bytes(static_cast<std::uint32_t>(payload.size())));
    append(bytes, payload);
    return bytes;
}

byte_vector text_value(const std::string& text)
{
    byte_vector bytes = to_bytes(text);
    bytes.push_back(0);
    return bytes;
}

// An empty line remains as a lone zero byte, so {"a", ""} becomes 61 00 00 and the number of lines
// can be recovered.
byte_vector line_list_value(const std::vector<std::string>& lines)
{
    byte_vector bytes;
    for (const auto& line : lines)
        append(bytes, text_value(line));
    return bytes;
}

// A fixed block of 128 bytes comes before the data, and the record length covers both. The time
// stamp is big-endian here, unlike in put_identity(). Bytes not set below stay zero.
byte_vector base_header_record(const e2p_header& header)
{
    byte_vector block(128, 0);
    put_be32(block, 0, 3);
    put_be32(block, 4, header.device_key);
    put_be32(block, 8, header.version);
    put_be32(block, 12, static_cast<std::uint32_t>(header.data.size()));
    put_be32(block, 16, header.time_stamp);
    // The sum is taken over the digest of the data alone, so a change to the other fields leaves
    // it as it is.
    put_be32(block, 20, digest_byte_sum(e2pfile::seal_digest(header.data.data(), header.data.size())));
    put_field(block, 32, header.company);
    put_field(block, 64, header.project);
    append(block, header.data);
    return tagged(e2pfile::tag_base_header, block);
}

// An empty part is left out altogether instead of being written with length 0. An image with
// nothing in it therefore gives a record of length 0.
byte_vector text_file_record(const e2p_image& image)
{
    byte_vector body;
    if (!image.name.empty())
        append(body, tagged(e2pfile::sub_name, text_value(image.name)));
    if (!image.lines.empty())
        append(body, tagged(e2pfile::sub_lines, line_list_value(image.lines)));
    if (!image.cells.empty()) {
        byte_vector cells;
        for (auto cell : image.cells) {
            // Two bytes per cell, high byte first: 0x0011 becomes 00 11 and 0xFF00 becomes FF 00.
            cells.push_back(static_cast<std::uint8_t>(cell >> 8));
            cells.push_back(static_cast<std::uint8_t>(cell));
        }
        append(body, tagged(e2pfile::sub_cells, cells));
    }
    return tagged(e2pfile::tag_text_file, body);
}

byte_vector patch_file_record(const ipf_patch& patch)
{
    byte_vector body;
    if (!patch.name.empty())
        append(body, tagged(e2pfile::sub_name, text_value(patch.name)));
    // Device and version are written even when they are 0, unlike the parts that are skipped when
    // empty.
    append(body, tagged(e2pfile::sub_device, be32_bytes(patch.device)));
    append(body, tagged(e2pfile::sub_version, be32_bytes(patch.version)));
    if (!patch.brief.empty())
        append(body, tagged(e2pfile::sub_brief, text_value(patch.brief)));
    if (!patch.lines.empty())
        append(body, tagged(e2pfile::sub_lines, line_list_value(patch.lines)));
    if (!patch.entries.empty()) {
        byte_vector entries;
        for (const auto& entry : patch.entries) {
            append(entries, be32_bytes(static_cast<std::uint32_t>(entry.kind)));
            append(entries, be32_bytes(entry.address));
            // A value entry has a fixed length of 2, the value and then its mask, with 0 standing
            // in for a missing value. The second entry of sample_patch() ends in 00 00 02 00, 00
            // 00 00 02, 80 F0. A data entry stores its bytes and no mask.
            if (entry.kind == e2p_record::kind_value) {
                append(entries, be32_bytes(2));
                entries.push_back(entry.data.empty() ? 0 : entry.data[0]);
                entries.push_back(entry.mask);
            } else {
                append(entries, be32_bytes(static_cast<std::uint32_t>(entry.data.size())));
                append(entries, entry.data);
            }
        }
        append(body, tagged(e2pfile::sub_entries, entries));
    }
    return tagged(e2pfile::tag_patch_file, body);
}

// The order is fixed: the base header, then the text files, then the patches, each group in the
// order of its list.
byte_vector records_of(const bin_image& image)
{
    byte_vector records = base_header_record(image.base_header);
    for (const auto& text : image.txt_files)
        append(records, text_file_record(text));
    for (const auto& patch : image.ipf_files)
        append(records, patch_file_record(patch));
    return records;
}

// Takes the records as bytes so a test can pass altered ones and still get a matching seal. The
// version must be a single digit, since it is written both as a character and as a number: 4 gives
// E H V 4 and then the byte 04.
byte_vector container_bytes(const bin_image& image, int version, const byte_vector& records)
{
    const e2p_header& h = image.header;
    const auto data_size = static_cast<std::uint32_t>(h.data.size());
    byte_vector file(e2pfile::container_header_size, 0);
    file[0] = 'E';
    file[1] = 'H';
    file[2] = 'V';
    file[3] = static_cast<std::uint8_t>('0' + version);
    file[4] = static_cast<std::uint8_t>(version);
    put_identity(file, 0, h);
    put_le32(file, 88, data_size);
    // Below version 3 the records are ignored: their size is written as 0 and their bytes are left
    // out.
    const bool has_records = version >= 3;
    put_be32(file, 92, has_records ? static_cast<std::uint32_t>(records.size()) : 0);
    put_be32(file, 96, data_size + 256);
    if (version >= 4)
        put_be32(file, 100, image.v4_word);
    // A pattern without zero bytes, starting 60 85, because i * 37 is cut to its low byte.
    for (std::size_t i = 224; i < 256; ++i)
        file[i] = static_cast<std::uint8_t>(i * 37);
    append(file, h.data);
    if (has_records)
        append(file, records);
    // The room for the seal must be added after everything else, because reseal() takes the last
    // seal_size bytes of the file as the seal.
    file.resize(file.size() + e2pfile::seal_size);
    reseal(file);
    return file;
}

byte_vector container_bytes(const bin_image& image, int version)
{
    return container_bytes(image, version, records_of(image));
}

byte_vector legacy_bytes(const e2p_header& header)
{
    byte_vector file(e2pfile::legacy_size, 0);
    // Data beyond 1024 bytes is cut off; shorter data leaves zeros behind it.
    std::copy_n(header.data.begin(), std::min<std::size_t>(header.data.size(), 1024), file.begin());
    // This byte lies inside the span of the identity fields, at base + 4, but put_identity()
    // writes nothing below base + 7 and so keeps it.
    file[1024] = 1;
    put_identity(file, e2pfile::legacy_identity_offset, header);
    reseal(file);
    return file;
}

// Recomputes the seal over all bytes before it and overwrites the old one in place, so call it
// again after changing a byte of a finished file. The file must be at least seal_size long, or the
// unsigned subtraction wraps.
void reseal(byte_vector& file)
{
    const std::size_t body = file.size() - e2pfile::seal_size;
    const byte_vector digest = e2pfile::seal_digest(file.data(), body);
    std::copy_n(digest.begin(), e2pfile::seal_size, file.begin() + static_cast<std::ptrdiff_t>(body));
}

bin_image sample_image(std::size_t data_size)
{
    bin_image image;
    e2p_header& h = image.header;
    h.device_key = 0x0771A015;
    h.version = 0x01020304;
    h.company = "ZVKM";
    h.project = "demo_headset";
    h.header_word = 0xA1B2C3D4;
    h.time_stamp = 0x5F5E1000;
    h.data.resize(data_size);
    // The low byte of i * 7 + 1: 1, 8, 15 and so on, wrapping at i = 37, where 260 becomes 4.
    for (std::size_t i = 0; i < data_size; ++i)
        h.data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    image.v4_word = static_cast<std::uint32_t>(data_size);
    // Copied once the header is complete, so both share the identity fields; then the time stamp
    // and the data are changed to tell the two apart.
    image.base_header = h;
    image.base_header.time_stamp = 0x5F000000;
    image.base_header.data.assign(data_size, 0xFF);
    return image;
}

e2p_image sample_text_file()
{
    e2p_image text;
    text.name = "ui_patch.txt";
    text.lines = {"Project Name      : demo_headset", "ROM Version       : 0200"};
    // The third cell has its high byte set, so the cells cannot be mistaken for plain bytes.
    text.cells = {0x00, 0x11, 0xFF00, 0xFF, 0x42};
    return text;
}

std::vector<std::string> hex_block_lines(const byte_vector& bytes)
{
    std::string text;
    for (const std::uint8_t b : bytes)
        text += format_string("%02X", b);
    std::vector<std::string> lines;
    // 64 digits are 32 bytes a line, so 33 bytes give a full line and one of two digits. No bytes
    // give no lines.
    for (std::size_t i = 0; i < text.size(); i += 64)
        lines.push_back(text.substr(i, 64));
    return lines;
}

// Has one entry of each kind, one with a comment and one without. The name stays empty, so
// patch_file_record() leaves out its name part.
ipf_patch sample_patch()
{
    ipf_patch patch;
    patch.device = 0x0771A015;
    patch.version = 0x00010002;
    patch.brief = "volume table";
    patch.entries.emplace_back(e2p_record::kind_data, "gain", 0x0100, byte_vector{0x01, 0x02, 0x03}, 0);
    patch.entries.emplace_back(e2p_record::kind_value, "", 0x0200, byte_vector{0x80}, 0xF0);
    return patch;
}

// ---- Patch texts --------------------------------------------------------------

std::vector<std::string> ipf_lines(const ipf_patch& patch, std::optional<std::uint32_t> check)
{
    std::vector<std::string> lines;
    std::string sealed;
    // Adds a line to the result and to the text the checksum is computed over, which has no line
    // ends. Empty lines and comments go to the result alone and do not affect the checksum.
    auto sealed_line = [&](const std::string& line) {
        lines.push_back(line);
        sealed += line;
    };
    sealed_line(format_string("DEVICE %08X", patch.device));
    lines.emplace_back();
    sealed_line(format_string("VERSION %08X", patch.version));
    lines.emplace_back();
    if (!patch.brief.empty()) {
        sealed_line(format_string("BRIEF \"%s\"", patch.brief.c_str()));
        lines.emplace_back();
    }
    for (const auto& entry : patch.entries) {
        lines.push_back(entry.comment.empty() ? std::string() : ";" + entry.comment);
        if (entry.kind == e2p_record::kind_value) {
            sealed_line(format_string("ADDR %04X VALUE %02X MASK %02X", entry.address,
                                      entry.data.empty() ? 0u : entry.data[0], entry.mask));
            lines.emplace_back();
            continue;
        }
        // Splits the data into lines of 128 bytes, each with its own address: 300 bytes at 0x0100
        // give lines at 0100, 0180 and 0200, the last with 44 bytes. An entry without data gives
        // only its comment line.
        for (std::size_t at = 0; at < entry.data.size(); at += 128) {
            std::string hex;
            for (std::size_t i = at; i < std::min(entry.data.size(), at + 128); ++i)
                hex += format_string(i == at ? "%02X" : " %02X", entry.data[i]);
            sealed_line(format_string("ADDR %04X DATA \"%s\"", static_cast<unsigned>(entry.address + at), hex.c_str()));
        }
    }
    lines.emplace_back();
    // A given check replaces the computed one, so a test can write a checksum that does not match.
    lines.push_back(format_string("CHECKSUM %08X", check ? *check : e2pfile::ipf_check_value(sealed)));
    return lines;
}

// The checksum of ipf_lines() still holds for what is kept, since empty lines are not part of it.
std::vector<std::string> without_empty(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept), [](const std::string& l) { return !l.empty(); });
    return kept;
}

// The last line, the checksum, gets its CR LF too.
std::string ipf_text(const ipf_patch& patch)
{
    std::string text;
    for (const auto& line : ipf_lines(patch))
        text += line + "\r\n";
    return text;
}

}  // namespace zv_test
