#include "zvbttool/formats/ipf_writer.h"

#include <algorithm>

#include "zvbttool/formats/e2p_text.h"

namespace zvbttool::e2pfile {

namespace {

// The reader takes the brief as one double-quoted token: a quote would end it
// and a control byte other than tab would end the tokens.
bool brief_reads_back(const std::string& brief)
{
    return std::none_of(brief.begin(), brief.end(), [](char c) {
        const auto b = static_cast<std::uint8_t>(c);
        return c == '"' || (b < 0x20 && c != '\t') || b == 0x7F;
    });
}

// A comment is the rest of its line: a line end would start another line and
// the line reader ends a line's text at NUL.
bool comment_reads_back(const std::string& comment)
{
    return comment.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Builds the file text T and the sealed text S together.
class ipf_text_builder {
public:
    // A line that is part of the seal, followed by `ends` line ends.
    bool sealed_line(const std::string& line, int ends)
    {
        if (line.size() > max_line_length)
            return false;
        sealed += line;
        text += line;
        text.append(static_cast<std::size_t>(ends), '\n');
        return true;
    }

    bool comment_line(const std::string& comment)
    {
        if (!comment_reads_back(comment) || comment.size() + 1 > max_line_length)
            return false;
        if (!comment.empty()) {
            text += ';';
            text += comment;
        }
        text += '\n';
        return true;
    }

    bool data_lines(const e2p_record& entry)
    {
        if (entry.data.empty() || entry.address > eep_max_size || entry.data.size() > eep_max_size - entry.address)
            return false;
        static constexpr char digits[] = "0123456789ABCDEF";
        for (std::size_t at = 0; at < entry.data.size(); at += ipf_data_line_bytes) {
            const std::size_t end = std::min(entry.data.size(), at + ipf_data_line_bytes);
            std::string line = format_string("ADDR %04X DATA \"", static_cast<unsigned>(entry.address + at));
            for (std::size_t i = at; i < end; ++i) {
                if (i != at)
                    line += ' ';
                line += digits[entry.data[i] >> 4];
                line += digits[entry.data[i] & 0x0F];
            }
            line += '"';
            if (!sealed_line(line, 1))
                return false;
        }
        return true;
    }

    bool value_line(const e2p_record& entry)
    {
        if (entry.data.size() != 1 || entry.address >= eep_max_size)
            return false;
        return sealed_line(format_string("ADDR %04X VALUE %02X MASK %02X", entry.address, entry.data[0], entry.mask), 2);
    }

    std::string finish()
    {
        text += '\n';
        text += format_string("CHECKSUM %08X", ipf_check_value(sealed));
        text += '\n';
        return std::move(text);
    }

private:
    std::string text;
    std::string sealed;
};

}  // namespace

bool format_ipf_text(const ipf_patch& patch, std::string& text)
{
    if (!brief_reads_back(patch.brief))
        return false;
    ipf_text_builder builder;
    builder.sealed_line(format_string("DEVICE %08X", patch.device), 2);
    builder.sealed_line(format_string("VERSION %08X", patch.version), 2);
    if (!patch.brief.empty() && !builder.sealed_line("BRIEF \"" + patch.brief + "\"", 2))
        return false;
    for (const auto& entry : patch.entries) {
        if (!builder.comment_line(entry.comment))
            return false;
        bool written = false;
        if (entry.kind == e2p_record::kind_data)
            written = builder.data_lines(entry);
        else if (entry.kind == e2p_record::kind_value)
            written = builder.value_line(entry);
        if (!written)
            return false;
    }
    text = builder.finish();
    return true;
}

bool save_ipf(const ipf_patch& patch, const std::wstring& path)
{
    std::string text;
    if (!format_ipf_text(patch, text))
        return false;
    return save_file(path, text.data(), text.size(), true);
}

}  // namespace zvbttool::e2pfile
