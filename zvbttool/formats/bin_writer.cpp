/*
 * Builds a container file in one growing buffer and saves it. save_bin goes through
 * assemble_bin_now, which supplies the time and random filler, to assemble_bin, which lays out a
 * fixed header, the image data, a run of records and a digest seal. Records are tagged items with
 * a length, and items can nest: begin_item reserves the length and end_item fills it in once the
 * content is written. The order at the end matters, since the seal covers all bytes before it and
 * needs the records' length already in place.
 */
#include "zvbttool/formats/bin_writer.h"

#include <algorithm>

#include "zvbttool/base/byte_order.h"
#include "zvbttool/formats/e2p_text.h"
#include "zvbttool/formats/ipf_writer.h"
#include "zvbttool/platform/random_bytes.h"
#include "zvbttool/platform/seconds_clock.h"
#include "zvbttool/util/digest.h"

namespace zvbttool::e2pfile {

namespace {

constexpr std::uint32_t base_block_size = 128;
constexpr std::uint32_t base_block_marker = 3;  // readers ignore it

void append(byte_vector& out, const std::uint8_t* bytes, std::size_t count) { out.insert(out.end(), bytes, bytes + count); }

void append_zeros(byte_vector& out, std::size_t count) { out.insert(out.end(), count, std::uint8_t{0}); }

// A name field: the characters, zero-padded to 32 bytes (callers checked the length).
void append_name_field(byte_vector& out, const std::string& text)
{
    append(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // A text over 32 bytes would wrap this subtraction to a huge count; names_fit rules that out
    // before anything is written. A text of exactly 32 bytes gets no terminating zero.
    append_zeros(out, name_field_size - text.size());
}

// {tag, length: big-endian 32-bit; bytes}: the length is filled in by end_item.
std::size_t begin_item(byte_vector& out, std::uint32_t tag)
{
    put_be32(out, tag);
    // An offset and not a pointer, because later appends may move the buffer.
    const std::size_t at = out.size();
    put_be32(out, 0);
    return at;
}

void end_item(byte_vector& out, std::size_t length_at)
{
    // The 4 is the length field itself. For a text item "abc" at offset 0, the field is at 4 and
    // the buffer ends at 12, giving 12 - 4 - 4 = 4: three characters and the zero.
    store_be32(out.data() + length_at, static_cast<std::uint32_t>(out.size() - length_at - 4));
}

void append_text_item(byte_vector& out, std::uint32_t tag, const std::string& text)
{
    // An empty text leaves out the whole item, tag included.
    if (text.empty())
        return;
    const std::size_t at = begin_item(out, tag);
    append(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    out.push_back(0);
    end_item(out, at);
}

void append_list_item(byte_vector& out, std::uint32_t tag, const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    const std::size_t at = begin_item(out, tag);
    // The lines "ab" and "c" become 61 62 00 63 00, length 5. The item's length marks the end of
    // the list; no extra zero is added.
    for (const auto& line : lines) {
        append(out, reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
        out.push_back(0);
    }
    end_item(out, at);
}

void append_u32_item(byte_vector& out, std::uint32_t tag, std::uint32_t value)
{
    put_be32(out, tag);
    put_be32(out, 4);
    put_be32(out, value);
}

// The texts of a line list: an empty one would end the list on reading.
std::vector<std::string> non_empty(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept), [](const std::string& l) { return !l.empty(); });
    return kept;
}

// Splits at newlines and skips empty lines: "a\n\nb" gives "a" and "b", and the last line needs no
// newline. A carriage return stays part of its line.
std::vector<std::string> non_empty_lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

void append_base_record(byte_vector& out, const e2p_header& base)
{
    const std::size_t at = begin_item(out, tag_base_header);
    put_be32(out, base_block_marker);
    put_be32(out, base.device_key);
    put_be32(out, base.version);
    put_be32(out, static_cast<std::uint32_t>(base.data.size()));
    put_be32(out, base.time_stamp);
    // Taken over the base data alone, whereas the seal at the end of the file covers everything
    // before it.
    put_be32(out, digest_byte_sum(seal_digest(base.data.data(), base.data.size())));
    append_zeros(out, 8);
    append_name_field(out, base.company);
    append_name_field(out, base.project);
    // Six words (24 bytes), 8 zeros and two names of 32 make the 96 subtracted here, so 32 zeros
    // complete the block. A field added above must be taken off this padding.
    append_zeros(out, base_block_size - 96);
    append(out, base.data.data(), base.data.size());
    end_item(out, at);
}

bool append_text_record(byte_vector& out, const e2p_image& text)
{
    const std::vector<std::string> lines = non_empty(text.lines);
    // Tested before begin_item, so a refused text adds no bytes.
    if (text.name.empty() || lines.empty() || text.cells.empty())
        return false;
    const std::size_t at = begin_item(out, tag_text_file);
    append_text_item(out, sub_name, text.name);
    append_list_item(out, sub_lines, lines);
    const std::size_t cells_at = begin_item(out, sub_cells);
    for (const auto cell : text.cells)
        put_be16(out, cell);
    end_item(out, cells_at);
    end_item(out, at);
    return true;
}

bool append_patch_record(byte_vector& out, const ipf_patch& patch)
{
    std::string patch_text;
    // format_ipf_text serves twice: its failure refuses the patch, and its text supplies the lines
    // when the patch has no non-empty line of its own.
    if (patch.name.empty() || patch.entries.empty() || !format_ipf_text(patch, patch_text))
        return false;
    std::vector<std::string> lines = non_empty(patch.lines);
    if (lines.empty())
        lines = non_empty_lines_of(patch_text);
    const std::size_t at = begin_item(out, tag_patch_file);
    append_text_item(out, sub_name, patch.name);
    append_u32_item(out, sub_device, patch.device);
    append_u32_item(out, sub_version, patch.version);
    append_text_item(out, sub_brief, patch.brief);
    append_list_item(out, sub_lines, lines);
    const std::size_t entries_at = begin_item(out, sub_entries);
    for (const auto& entry : patch.entries) {
        put_be32(out, static_cast<std::uint32_t>(entry.kind));
        put_be32(out, entry.address);
        // A value entry has a fixed body of the first data byte and the mask, 14 bytes in all with
        // its three words. Other kinds store their data whole.
        if (entry.kind == e2p_record::kind_value) {
            put_be32(out, 2);
            out.push_back(entry.data[0]);
            out.push_back(entry.mask);
        } else {
            put_be32(out, static_cast<std::uint32_t>(entry.data.size()));
            append(out, entry.data.data(), entry.data.size());
        }
    }
    end_item(out, entries_at);
    end_item(out, at);
    return true;
}

bool names_fit(const e2p_header& header)
{
    return header.company.size() <= name_field_size && header.project.size() <= name_field_size;
}

// An estimate used only to reserve memory: a figure that is too low costs a reallocation and does
// not change the file.
std::size_t records_capacity(const bin_image& image)
{
    std::size_t size = 8 + base_block_size + image.base_header.data.size();
    for (const auto& text : image.txt_files)
        size += 64 + text.name.size() + text.cells.size() * 2 + text.lines.size() * 80;
    for (const auto& patch : image.ipf_files)
        for (const auto& entry : patch.entries)
            size += 12 + entry.data.size() * 4;  // entries, and about as much again for their lines
    return size;
}

}  // namespace

bool assemble_bin(const bin_image& image, std::uint32_t write_time, const filler_bytes& filler, assembled_bin& out)
{
    const e2p_header& h = image.header;
    const std::size_t n = h.data.size();
    // Both headers' names are checked because both are written, one in the file header and one in
    // the base record.
    if (n != image.base_header.data.size() || n < min_image_size || !names_fit(h) || !names_fit(image.base_header))
        return false;

    // Header, data and records go straight into one buffer; the records'
    // length at offset 92 is filled in once they are written.
    byte_vector file;
    file.reserve(container_header_size + n + records_capacity(image) + seal_size);
    append(file, reinterpret_cast<const std::uint8_t*>("EHV4"), 4);
    file.push_back(4);
    append_zeros(file, 2);
    file.push_back(h.flag ? 1 : 0);
    put_be32(file, h.device_key);
    put_be32(file, h.version);
    // Little-endian, as is the data size below, while the other header words are big-endian. The
    // caller's time goes here; the base record keeps its own time_stamp.
    put_le32(file, write_time);
    append_name_field(file, h.company);
    append_name_field(file, h.project);
    put_be32(file, h.header_word);
    put_le32(file, static_cast<std::uint32_t>(n));
    const std::size_t records_length_at = file.size();
    put_be32(file, 0);
    // The file offset of the first record, the same number as records_at below.
    put_be32(file, static_cast<std::uint32_t>(n + container_header_size));
    put_be32(file, image.v4_word);
    // Pads so that the filler ends at container_header_size, where the data starts. The fields
    // above take 104 bytes; a new one shrinks this padding, and too many would wrap the
    // subtraction.
    append_zeros(file, container_header_size - filler_size - file.size());
    append(file, filler.data(), filler.size());
    append(file, h.data.data(), n);

    const std::size_t records_at = file.size();
    append_base_record(file, image.base_header);
    for (const auto& text : image.txt_files)
        if (!append_text_record(file, text))
            return false;
    for (const auto& patch : image.ipf_files)
        if (!append_patch_record(file, patch))
            return false;
    // Must come before the digest, which would otherwise cover the zero placeholder. The length
    // leaves out the seal.
    store_be32(file.data() + records_length_at, static_cast<std::uint32_t>(file.size() - records_at));

    const byte_vector digest = seal_digest(file.data(), file.size());
    // The file stores the first seal_size bytes of the digest, while the checksum is computed from
    // the digest vector itself.
    append(file, digest.data(), seal_size);
    // out is first touched here, so a refused image leaves it as it was.
    out.bytes = std::move(file);
    out.checksum = digest_byte_sum(digest);
    return true;
}

// Supplies the two inputs that differ from run to run; assemble_bin itself reads neither clock nor
// random source.
bool assemble_bin_now(const bin_image& image, assembled_bin& out)
{
    filler_bytes filler{};
    platform::random_bytes(filler.data(), filler.size());
    const auto now = static_cast<std::uint32_t>(platform::unix_seconds());
    return assemble_bin(image, now, filler, out);
}

bool save_bin(const bin_image& image, const std::wstring& path, std::uint32_t& checksum)
{
    assembled_bin assembled;
    if (!assemble_bin_now(image, assembled))
        return false;
    // Set before the write, so a failed save still changes checksum, while a failed assembly
    // leaves it alone.
    checksum = assembled.checksum;
    return save_file(path, assembled.bytes.data(), assembled.bytes.size(), false);
}

}  // namespace zvbttool::e2pfile
