// The station's own file: what it writes reads back as it was, and it reads
// only whole, refusing everything else with the file and why.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "benchrun/core/own_values_file.h"
#include "store_fixture.h"
#include "zvbttool/platform/file_descriptor.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/sha256.h"

namespace test_own_values_file {

using namespace zvbttool;
using namespace zvbttool::benchrun;
namespace fs = std::filesystem;

class own_values_file_test : public zv_test::station_store_test {};

own_values_kept some_values()
{
    own_values_kept values;
    // Addresses 0 to 2 and 4 given, 3 skipped; the range goes on from 5.
    values.record = {0x001122330000ull, 100, 0x001122330005ull, 95,
                     {{0x001122330000ull, 0x001122330003ull}, {0x001122330004ull, 0x001122330005ull}}};
    values.next_log_serial = 7;
    values.next_device_name_sn = 18446744073709551614ull;
    values.next_accessory_sn = 0;
    return values;
}

// The text with its last line made again for what comes before it, as a
// hand that knows the checksum would write it.
std::string resealed(std::string text)
{
    text.erase(text.rfind("SHA256="));
    std::string sum;
    for (const std::uint8_t byte : sha256_of(text))
        sum += format_string("%02X", byte);
    return text + "SHA256=" + sum + "\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(own_values_file_test, what_the_station_writes_reads_back_as_it_was)
{
    const fs::path file = "/station/Benchrun2.ini.given";
    own_values_kept used_up;
    used_up.record = {0xFFFFFFFFFFF0ull, 16, 0x1000000000000ull, 0, {{0xFFFFFFFFFFF0ull, 0x1000000000000ull}}};
    for (const own_values_kept& values : {some_values(), own_values_kept{}, used_up}) {
        const std::string text = own_values_file_text(values);
        const own_values_file_reading reading = parse_own_values_file(file, text);
        EXPECT_TRUE(reading.found);
        EXPECT_EQ(reading.unreadable, "");
        EXPECT_EQ(reading.values, values);
    }
    EXPECT_EQ(own_values_file_of("/station/line1.ini"), fs::path("/station/line1.ini.given"));
}

// Anything but the bytes the station writes for the values it holds.
TEST_F(own_values_file_test, a_file_not_whole_does_not_read_and_says_why)
{
    const std::string text = own_values_file_text(some_values());
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } rows[] = {
        {"empty", "", "it is empty"},
        {"a byte changed", replaced(text, "NEXT_SERIAL_NUM=7", "NEXT_SERIAL_NUM=8"),
         "the bytes above its last line are not those its SHA256 was taken of: a byte was changed, added or removed"},
        {"cut within its last line", text.substr(0, text.size() - 1),
         "its last line is cut (it ends without a line end)"},
        {"cut by a line", text.substr(0, text.rfind("SHA256=")),
         "its last line \"SI64_SPP_ACC_SN=0\" is not the line SHA256=<64 hexadecimal digits> that closes it: the "
         "file was cut or added to"},
        {"a line added after it", text + "NEXT_SERIAL_NUM=9\n",
         "its last line \"NEXT_SERIAL_NUM=9\" is not the line SHA256=<64 hexadecimal digits> that closes it: the "
         "file was cut or added to"},
        {"a NUL", replaced(text, "Count=", std::string("Co\0nt=", 6)), "it holds a NUL byte at byte "},
        {"a line twice", resealed(replaced(text, "NEXT_SERIAL_NUM=7\n", "NEXT_SERIAL_NUM=7\nNEXT_SERIAL_NUM=7\n")),
         "line 10 \"NEXT_SERIAL_NUM=7\" stands in it a second time"},
        {"a line missing", resealed(replaced(text, "Left=95\n", "")),
         "it holds no line \"Left\" before line 6 \"Spans=001122330000-001122330002,001122330004-001122330004\""},
        {"a line unknown", resealed(replaced(text, "[Serials]", "[Serial]")),
         "line 8 \"[Serial]\" is no line the station writes there (it writes \"[Serials]\")"},
        {"an S/N that does not read", resealed(replaced(text, "NEXT_SERIAL_NUM=7", "NEXT_SERIAL_NUM=7x")),
         "line 9 \"NEXT_SERIAL_NUM=7x\": not an S/N of at most 20 decimal digits below 18446744073709551615"},
        {"a record that does not read", resealed(replaced(text, "Next=001122330005", "Next=001122330001")),
         "[BtAddressesGiven] Next=001122330001: an address given already (Spans)"},
        {"a number with a leading zero", resealed(replaced(text, "NEXT_SERIAL_NUM=7", "NEXT_SERIAL_NUM=07")),
         "its lines are not as the station writes them for the values they hold"},
    };
    const fs::path file = "/station/Benchrun2.ini.given";
    const std::string lead = "The values this station handed out, kept in /station/Benchrun2.ini.given, cannot be read: ";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const own_values_file_reading reading = parse_own_values_file(file, row.bytes);
        EXPECT_TRUE(reading.found);
        EXPECT_EQ(reading.unreadable.rfind(lead + row.why, 0), 0u) << reading.unreadable;
        EXPECT_EQ(reading.values, own_values_kept{}) << "nothing read";
    }
}

// What stands at its name is looked at without following a link: nothing
// there is no file, and what is no regular file with one name does not read.
TEST_F(own_values_file_test, what_stands_at_its_name_is_read_only_as_a_regular_file_with_one_name)
{
    zv_test::scratch_dir dir;
    const fs::path file = dir.file("Benchrun2.ini.given");
    const platform::file_descriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    const std::string name = file.filename().string();
    const auto read = [&] { return read_own_values_file_at(folder.get(), name, file); };
    EXPECT_FALSE(read().found);
    EXPECT_EQ(read().unreadable, "");

    ASSERT_EQ(write_own_values_file_at(folder.get(), name, some_values()), 0);
    EXPECT_EQ(read().values, some_values());
    const fs::path copy = dir.file("copy");
    fs::copy_file(file, copy);

    const std::string lead = "The values this station handed out, kept in " + file.string() + ", cannot be read: ";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string why;
    } rows[] = {
        {"a link to a copy that reads", [&] { fs::create_symlink(copy, file); }, "a symbolic link stands at its name"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a named pipe, not a regular file"},
        {"a folder", [&] { fs::create_directory(file); }, "a folder, not a regular file"},
        {"a second name", [&] { fs::create_hard_link(copy, file); },
         "it has 2 names (hard links): the station writes it with one"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(file);
        row.make();
        EXPECT_TRUE(read().found);
        EXPECT_EQ(read().unreadable, lead + row.why);
    }
    // A write replaces whatever stands at its name, never writing through it.
    fs::remove_all(file);
    fs::create_symlink(copy, file);
    const std::string copied = zv_test::scratch_dir::read(copy);
    ASSERT_EQ(write_own_values_file_at(folder.get(), name, own_values_kept{}), 0);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(read().values, own_values_kept{});
    EXPECT_EQ(zv_test::scratch_dir::read(copy), copied) << "the link's target untouched";
}

}  // namespace test_own_values_file
