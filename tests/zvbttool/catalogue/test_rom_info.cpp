// ROM information texts: the label forms byte for byte, the keys without
// lines, and the lines shared by the keys of one ROM id.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/rom_info.h"

namespace test_rom_info {

using namespace zvbttool::zvbtdev;
using lines = std::vector<std::string>;

// The labels of a key's lines, each up to and including ": ".
std::vector<std::string> labels_of(const lines& text)
{
    std::vector<std::string> labels;
    // Keeps the padding, so comparing labels also covers the column widths. In a line without ":
    // ", npos + 2 wraps to 1 and only the first character is left, which matches no form.
    for (const std::string& line : text)
        labels.push_back(line.substr(0, line.find(": ") + 2));
    return labels;
}

// The expected label sets, whose spelling and padding must equal the library's output. A and B
// differ only in Infomation against Information; A4 and C add a fourth line to them; N and W have
// A's spelling with other padding, W with the fourth line.
const std::map<std::string, std::vector<std::string>> forms = {
    {"A", {"Project Name      : ", "ROM Infomation    : ", "ROM Version       : "}},
    {"A4", {"Project Name      : ", "ROM Infomation    : ", "ROM Version       : ", "E2PROM_Table_Version : "}},
    {"B", {"Project Name      : ", "ROM Information   : ", "ROM Version       : "}},
    {"C", {"Project Name      : ", "ROM Information   : ", "ROM Version       : ", "E2PROM_Table_Version : "}},
    {"N", {"Project Name   : ", "ROM Infomation : ", "ROM Version    : "}},
    {"W", {"Project Name         : ", "ROM Infomation       : ", "ROM Version          : ", "E2PROM_Table_Version : "}},
    {"P", {"Project Name      : "}},
};

std::string form_of(const lines& text)
{
    if (text.empty())
        return "none";
    // Whole label lists are compared, so a four-line A4 text does not pass as A, and since no two
    // forms are equal the map's order does not matter.
    for (const auto& [name, labels] : forms) {
        if (labels_of(text) == labels)
            return name;
    }
    return "unknown";
}

TEST(rom_info_text, forms_by_key)
{
    struct {
        std::uint32_t key;
        const char* form;
    } const cases[] = {
        {0x00208001, "A"}, {0x01A18508, "A4"}, {0x01A1850C, "A4"}, {0x00B18010, "B"}, {0x02338202, "B"},
        {0x01F18016, "C"}, {0x0231A001, "C"},  {0x00108001, "N"},  {0x00E0800B, "N"}, {0x00618A04, "W"},
        {0x05A18A10, "P"}, {0x01C18010, "A"},  {0x00308001, "none"}, {0x01D19001, "none"},
        {0x12345678, "none"}, {0xFFFFFFFF, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form_of(device_rom_info_text(c.key)), c.form) << std::hex << c.key;
}

TEST(rom_info_text, every_catalogue_key)
{
    std::map<std::string, int> count;
    for (const device_catalogue_entry& row : catalogue_entries()) {
        const lines text = device_rom_info_text(row.device_key);
        const std::string form = form_of(text);
        // Counted before the early continues, so "none" is included; an "unknown" would add an
        // entry that the expected map lacks and fail the last check.
        ++count[form];
        if (text.empty())
            continue;
        SCOPED_TRACE(row.device_key);
        // The image builder splits the project line into exactly four words.
        std::istringstream words(text[0]);
        // Splits at white space: Project, Name, the colon and the project name make four, so a
        // project name containing a space would give five and end the test.
        std::vector<std::string> split{std::istream_iterator<std::string>(words), {}};
        ASSERT_EQ(split.size(), 4u);
        EXPECT_EQ(split[0], "Project");
        // The one-line form P has no text[1] or text[2] to read.
        if (text.size() < 3)
            continue;
        const std::string version = text[2].substr(text[2].find(": ") + 2);
        EXPECT_EQ(version.size(), 4u);
        EXPECT_EQ(version.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        if (row.rom_name[0] != '\0') {
            EXPECT_EQ(text[1].substr(text[1].find(": ") + 2), row.rom_name);
        }
        if (text.size() == 4) {
            static const std::set<std::string> in_use = {"0100", "0101", "0102", "0104", "0200", "0201",
                                                         "0300", "0301", "0400", "0401", "0500"};
            EXPECT_TRUE(in_use.count(text[3].substr(text[3].find(": ") + 2)));
        }
    }
    // The counts add up to 199, one for each catalogue row, so adding a row or changing a key's
    // form means changing a number here.
    const std::map<std::string, int> expected = {{"A", 42}, {"A4", 2}, {"B", 71}, {"C", 70},
                                                 {"N", 3},  {"W", 1},  {"P", 1},  {"none", 9}};
    EXPECT_EQ(count, expected);
}

TEST(rom_info_text, shared_and_own_lines)
{
    // The keys of ROM ids 0x8010, 0x8011, 0x8016 and 0x8017 share one set per ROM id.
    EXPECT_EQ(device_rom_info_text(0x01F08011), device_rom_info_text(0x02C08011));
    EXPECT_EQ(device_rom_info_text(0x00B18010), device_rom_info_text(0x01908010));
    EXPECT_EQ(device_rom_info_text(0x03308017), device_rom_info_text(0x04208017));
    EXPECT_NE(device_rom_info_text(0x00B18010), device_rom_info_text(0x01C18010));
    // Other keys of one ROM id have lines of their own.
    EXPECT_NE(device_rom_info_text(0x0661801C), device_rom_info_text(0x0751801C));
}

TEST(rom_info_text, one_line_form)
{
    const lines text = device_rom_info_text(0x05A18A10);
    ASSERT_EQ(text.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // project name open.
    EXPECT_EQ(text[0].rfind("Project Name      : ", 0), 0u);
}

}  // namespace
