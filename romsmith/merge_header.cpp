// The header of an EEPROM text file: its lines read into the header map and
// checked against the device the merge is for.

#include <algorithm>
#include <cctype>

#include "romsmith/builder_constants.h"
#include "romsmith/merge_plain.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/rom_info.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::romsmith {

namespace {

// Which header values a device's text files must match, searched from the
// start (the first row of a key wins; the repeated rows change nothing).
// Rows: device key, check ROM information, check EEPROM table version.
constexpr header_check_row header_check_table[] = {
    {0x06508A06, 0, 0},
    {0x0231A003, 0, 0},
    {0x0371A00E, 0, 0},
    {0x03208A02, 0, 0},
    {0x03508A06, 0, 0},
    {0x0260800B, 0, 0},
    {0x02D08509, 0, 0},
    {0x01728201, 0, 0},
    {0x01738201, 0, 0},
    {0x01E28201, 0, 0},
    {0x03019002, 0, 0},
    {0x0360850A, 0, 0},
    {0x0371A014, 0, 0},
    {0x0371A016, 0, 0},
    {0x07D0A01D, 0, 0},
    {0x08A1A01F, 0, 0},
    {0x08A1A021, 0, 0},
    {0x05C18A17, 0, 0},
    {0x05918A14, 0, 0},
    {0x05E18A1B, 0, 0},
    {0x05A18A16, 0, 0},
    {0x05B08A18, 0, 0},
    {0x05F18A1A, 0, 0},
    {0x05F18A1E, 0, 0},
    {0x05F18A21, 0, 0},
    {0x05F18A22, 0, 0},
    {0x05F18A1F, 0, 0},
    {0x05F18A20, 0, 0},
    {0x05F18A25, 0, 0},
    {0x05F18A26, 0, 0},
    {0x05F08A20, 0, 0},
    {0x05D08A19, 0, 0},
    {0x02E08A03, 0, 0},
    {0x02F08A03, 0, 0},
    {0x02E08A05, 0, 0},
    {0x02F08A05, 0, 0},
    {0x02408A02, 0, 0},
    {0x0371A00A, 0, 0},
    {0x0371A013, 0, 0},
    {0x0471A00F, 0, 0},
    {0x0471A010, 0, 0},
    {0x0481A00F, 0, 0},
    {0x0481A010, 0, 0},
    {0x0481A011, 0, 0},
    {0x0481A012, 0, 0},
    {0x0481A01B, 0, 0},
    {0x03518A07, 0, 0},
    {0x03908A05, 0, 0},
    {0x02E18A05, 1, 0},
    {0x04318A05, 1, 0},
    {0x03F18A05, 1, 0},
    {0x04418A05, 1, 0},
    {0x04518A05, 1, 0},
    {0x04508A09, 1, 0},
    {0x04308A0C, 1, 0},
    {0x03308017, 1, 0},
    {0x03418017, 1, 0},
    {0x03818018, 1, 0},
    {0x04A08019, 1, 0},
    {0x04208017, 1, 0},
    {0x0661801C, 1, 0},
    {0x0661801D, 1, 0},
    {0x0661801E, 1, 0},
    {0x0751801C, 1, 0},
    {0x0751801D, 1, 0},
    {0x0751801E, 1, 0},
    {0x0761801C, 1, 0},
    {0x0761801D, 1, 0},
    {0x0761801E, 1, 0},
    {0x05108019, 1, 0},
    {0x05208019, 1, 0},
    {0x0510801B, 1, 0},
    {0x0520801B, 1, 0},
    {0x03A08A05, 1, 0},
    {0x03A18A05, 1, 0},
    {0x0360850B, 1, 0},
    {0x03B0850B, 1, 0},
    {0x0360850D, 1, 0},
    {0x03B0850D, 1, 0},
    {0x0230A00B, 1, 0},
    {0x0230A00C, 1, 0},
    {0x0231A00B, 1, 0},
    {0x0231A00C, 1, 0},
    {0x02338202, 1, 0},
    {0x03C08A07, 1, 0},
    {0x04008A07, 1, 0},
    {0x04108A07, 1, 0},
    {0x03C08A08, 1, 0},
    {0x04008A08, 1, 0},
    {0x04608A08, 1, 0},
    {0x03508A08, 1, 0},
    {0x01A1850C, 1, 0},
    {0x04D08A0B, 1, 0},
    {0x04C08A0B, 1, 0},
    {0x04F08A0B, 1, 0},
    {0x04B08A0B, 1, 0},
    {0x04E18A0A, 1, 0},
    {0x05018A0A, 1, 0},
    {0x04918A0A, 1, 0},
    {0x05408A0D, 1, 0},
    {0x05508A0D, 1, 0},
    {0x05608A0D, 1, 0},
    {0x05708A0D, 1, 0},
    {0x05818A0E, 1, 0},
    {0x05A18A0F, 1, 0},
    {0x05918A12, 1, 0},
    {0x05918A15, 1, 0},
    {0x05918A13, 1, 0},
    {0x05A18A11, 1, 0},
    {0x02D0850E, 1, 0},
    {0x05308A0B, 1, 0},
    {0x05B08A0D, 1, 0},
    {0x0231A001, 1, 1},
    {0x0231A004, 1, 1},
    {0x0231A002, 1, 1},
    {0x0231A005, 1, 1},
    {0x0231A006, 1, 1},
    {0x0231A005, 1, 1},
    {0x0231A006, 1, 1},
    {0x0231A007, 1, 1},
    {0x0231A008, 1, 1},
    {0x0231A009, 1, 1},
    {0x0311A007, 1, 1},
    {0x0311A009, 1, 1},
    {0x03D1A00D, 1, 1},
    {0x03E1A00D, 1, 1},
    {0x03D1A01A, 1, 1},
    {0x03E1A01A, 1, 1},
    {0x02A08015, 1, 1},
    {0x02A0801A, 1, 1},
    {0xFFFFFFFF, 0, 0},
};

// Returns a pointer into the static table, valid for the whole run, or null for a device without a
// row, which check_txt_header reports as unknown.
const header_check_row* find_header_check_row(std::uint32_t device_key)
{
    for (const auto& row : header_check_table) {
        // The end row is tested before the comparison, so a device key of 0xFFFFFFFF finds nothing
        // instead of matching the end row.
        if (row.device_key == 0xFFFFFFFF)
            return nullptr;
        if (row.device_key == device_key)
            return &row;
    }
    return nullptr;
}

// Removes blanks only, not tabs, and only in front: "  01 " becomes "01 ". Text made of blanks
// alone gives an empty string.
std::string without_leading_blanks(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// The key's own EEPROM table version as the text files carry it: the first
// two digits of the value of its "E2PROM_Table_Version" ROM line, "%02d"
// ("0100" gives "01"); empty when the key has no such line.
std::string expected_table_version(std::uint32_t device_key)
{
    for (const auto& line : zvbtdev::device_rom_info_text(device_key)) {
        const auto colon = line.find(':');
        // The label is compared as a prefix because the text before the colon may be padded:
        // "E2PROM_Table_Version  " still matches.
        if (colon == std::string::npos || !istarts_with("E2PROM_Table_Version", line.substr(0, colon)))
            continue;
        const auto value = without_leading_blanks(line.substr(colon + 1));
        // The length is tested before the characters are read. The casts are needed because
        // isdigit is undefined for negative char values. An empty result makes check_txt_header
        // refuse the file, if that device's row asks for the version.
        if (value.size() < 2 || !std::isdigit(static_cast<unsigned char>(value[0])) ||
            !std::isdigit(static_cast<unsigned char>(value[1])))
            return {};
        return format_string("%02d", (value[0] - '0') * 10 + (value[1] - '0'));
    }
    return {};
}

}  // namespace

// The span leaves out the closing 0xFFFFFFFF row, so callers see only real devices and need no end
// test.
std::span<const header_check_row> header_check_rows() noexcept
{
    return {header_check_table, std::size(header_check_table) - 1};
}

// Recognised labels are stored under the fixed hdr_ keys, which check_txt_header and txt_data_type
// look up; other lines keep their own key text. When a key occurs twice, the later line replaces
// the earlier one.
txt_header_map parse_txt_header(const std::vector<std::string>& lines)
{
    struct fixed_key {
        const char* label;
        std::string_view key;
    };
    // Tested in this order; each label is a prefix of the line's key, any case.
    static constexpr fixed_key fixed_keys[] = {
        {"Project Name", hdr_project_name},
        {"E2PROM_Table_Version", hdr_e2p_table_version},
        {"ROM Information", hdr_rom_info},
        {"ROM Infomation", hdr_rom_info},
        {"Data_type", hdr_data_type},
        {"Data_Version", hdr_data_version},
    };

    txt_header_map header;
    for (const auto& line : lines) {
        // Only the first colon splits the line, so "Time: 10:20" gives the key "Time" and the
        // value " 10:20". A line with nothing after its colon is skipped, which means it cannot
        // clear a value set by an earlier line.
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon + 1 == line.size())
            continue;
        const auto key = line.substr(0, colon);
        const auto rest = line.substr(colon + 1);
        // The prefix match absorbs padding before the colon: "Project Name      " is stored under
        // hdr_project_name. Both spellings of the ROM information label lead to the same key, so
        // later checks need only one lookup.
        const auto fixed = std::find_if(std::begin(fixed_keys), std::end(fixed_keys),
                                        [&](const fixed_key& f) { return istarts_with(f.label, key); });
        // Only these values lose their leading blanks, since they are compared from their first
        // character or read as a number. The brief and unknown lines keep their text as it stands.
        if (fixed != std::end(fixed_keys))
            header[std::string(fixed->key)] = without_leading_blanks(rest);
        else if (istarts_with("Brief", key))
            header[std::string(hdr_brief)] = rest;
        else
            header[key] = rest;
    }
    return header;
}

// The first line of the ROM text that starts with the word "Project" decides. "Project Name : ABC"
// splits into four words and gives "ABC".
std::string expected_project_name(std::uint32_t device_key)
{
    for (const auto& line : zvbtdev::device_rom_info_text(device_key)) {
        // Blank-separated words: "Project", "Name", ":", the name.
        auto words = make_parser(line)->tokens();
        // The test for an empty list has to come first, because front() on a blank line's empty
        // word list is undefined.
        if (words.empty() || words.front() != "Project")
            continue;
        // A wrong word count is traced but does not always end in failure: a name of two words
        // makes five, and its first word is returned. With fewer than four words the result is
        // empty, and check_txt_header refuses the device.
        if (words.size() != 4)
            get_trace_printer()("[ERROR] The Project Name format error");
        return words.size() >= 4 ? words[3] : std::string();
    }
    return {};
}

// Returns the message of the first check that fails, or an empty string when the file fits. The
// project name is checked for every device in the table; the two other checks depend on the
// device's row.
std::string check_txt_header(const txt_header_map& header, std::uint32_t device_key)
{
    const auto* row = find_header_check_row(device_key);
    if (!row)
        return "Unknow device";

    const auto project = expected_project_name(device_key);
    if (project.empty())
        return "[ERROR] Un-defined Project Name";
    const auto file_project = header.find(std::string(hdr_project_name));
    if (file_project == header.end())
        return "[ERROR] Cannot find Project Name in txt header";
    // The device's name must be a prefix of the file's value, ignoring case. For "ABC" the values
    // "abc" and "ABC  " pass, while "AB" does not, so trailing blanks left by the parser do no
    // harm.
    if (!istarts_with(project, file_project->second))
        return format_string("[ERROR] Project Name doesn't match. %s - %s", file_project->second.c_str(),
                             project.c_str());

    if (row->check_rom_info) {
        const auto file_rom = header.find(std::string(hdr_rom_info));
        if (file_rom == header.end())
            return "[ERROR] Cannot find ROM Information in txt header";
        // Compared in the same way as the project name: the file may carry more text after the
        // device's ROM name, but not less.
        const auto rom_name = zvbtdev::device_rom_info(device_key).rom_name;
        if (!istarts_with(rom_name, file_rom->second))
            return format_string("[ERROR] ROM Information doesn't match. %s - %s", file_rom->second.c_str(),
                                 rom_name.c_str());
    }

    if (row->check_table_version) {
        const auto file_version = header.find(std::string(hdr_e2p_table_version));
        if (file_version == header.end())
            return "[ERROR] Cannot EEPROM find E2PROM_Table_Version in txt header";
        const auto expected = expected_table_version(device_key);
        // The expected two digits need only start the file's value: "01" accepts "01" and "0100"
        // but not "0200". The empty case is refused separately, because an empty prefix would fit
        // any version.
        if (expected.empty() || !istarts_with(expected, file_version->second))
            return format_string("[ERROR] E2PROM_Table_Version doesn't match. %s - %s", file_version->second.c_str(),
                                 expected.c_str());
    }
    return {};
}

// Gives 0 for a missing entry, for text with any character other than a digit and for a number too
// large for int, so callers cannot tell these cases from a real 0.
int txt_data_type(const txt_header_map& header)
{
    const auto value = header.find(std::string(hdr_data_type));
    if (value == header.end())
        return 0;
    const auto& text = value->second;
    // Signs and blanks count as non-digits too. The parser strips only leading blanks, so "3"
    // gives 3 but "3 " gives 0.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const char* end = nullptr;
    const auto number = strtoul32(text.c_str(), &end, 10);
    // Keeps the conversion to int in range: 2147483647 is returned as it is, 2147483648 becomes 0.
    return number > 0x7FFFFFFF ? 0 : static_cast<int>(number);
}

}  // namespace zvbttool::romsmith
