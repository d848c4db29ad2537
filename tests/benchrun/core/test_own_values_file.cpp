// The station's own file: what it writes reads back as it was, and it reads
// only whole, refusing everything else with the file, why and what kind of
// fault it is. Forms 1 and 2, which earlier releases wrote, still read;
// from form 2 on it keeps the settings folder's identity and reads whatever
// its note says; form 3 keeps the values' generation.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "benchrun/core/own_values.h"
#include "benchrun/core/own_values_file.h"
#include "store_fixture.h"
#include "zvbttool/platform/file_descriptor.h"
#include "zvbttool/platform/ini_file.h"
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

constexpr const char* some_machine = "3d1219c7a5e04f0b8c6d2e1f0a9b8c7d";

settings_folder_identity some_identity() { return {1234, folder_birth{1734480595, 944585532}, some_machine}; }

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

const fs::path given_file = "/station/Benchrun2.ini.given";
const std::string lead = "The values this station handed out, kept in /station/Benchrun2.ini.given, cannot be read: ";

// The bytes do not read, for why (the start of the text after the lead-in),
// and nothing of them is taken.
void expect_refused(std::string_view bytes, const std::string& why)
{
    const own_values_file_reading reading = parse_own_values_file(given_file, bytes);
    EXPECT_TRUE(reading.found);
    EXPECT_EQ(reading.unreadable.rfind(lead + why, 0), 0u) << reading.unreadable;
    EXPECT_EQ(reading.fault, own_file_fault::content);
    EXPECT_EQ(reading.values, own_values_kept{}) << "nothing read";
    EXPECT_EQ(reading.form, 0);
    EXPECT_EQ(reading.written_in, std::nullopt);
}

// Bytes that do not read, and why.
struct refused_bytes {
    const char* name;
    std::string bytes;
    std::string why;
};
void expect_refused(const std::vector<refused_bytes>& rows)
{
    for (const refused_bytes& row : rows) {
        SCOPED_TRACE(row.name);
        expect_refused(row.bytes, row.why);
    }
}

// Sets a seam for the scope of a test, then puts back the one set before.
template <typename T, T (*set)(T)>
class seam_set {
public:
    explicit seam_set(T value) : previous(set(std::move(value))) {}
    ~seam_set() { (void)set(std::move(previous)); }
    seam_set(const seam_set&) = delete;
    seam_set& operator=(const seam_set&) = delete;

private:
    T previous;
};
using look_hook_set = seam_set<folder_look_hook, &set_folder_look_hook>;
using machine_id_file_set = seam_set<fs::path, &set_machine_id_file>;

TEST_F(own_values_file_test, what_the_station_writes_reads_back_as_it_was)
{
    own_values_kept used_up;
    used_up.record = {0xFFFFFFFFFFF0ull, 16, 0x1000000000000ull, 0, {{0xFFFFFFFFFFF0ull, 0x1000000000000ull}}};
    const settings_folder_identity identities[] = {
        some_identity(),
        {0, std::nullopt, ""},
        {std::numeric_limits<std::uint64_t>::max(), folder_birth{0, 0}, some_machine},
        {7, folder_birth{std::numeric_limits<std::uint64_t>::max(), 999999999}, ""},
    };
    own_values_kept later = some_values();
    later.generation = std::numeric_limits<std::uint64_t>::max();
    for (const own_values_kept& values : {some_values(), own_values_kept{}, used_up, later}) {
        // The earlier forms keep no generation: they read with none.
        own_values_kept without_generation = values;
        without_generation.generation = 0;
        for (const settings_folder_identity& identity : identities) {
            SCOPED_TRACE(settings_folder_identity_text(identity));
            const std::string text = own_values_file_text(values, identity);
            EXPECT_EQ(text.rfind("Form=3\n;", 0), 0u) << text;
            const own_values_file_reading reading = parse_own_values_file(given_file, text);
            EXPECT_TRUE(reading.found);
            EXPECT_EQ(reading.unreadable, "");
            EXPECT_EQ(reading.fault, own_file_fault::none);
            EXPECT_EQ(reading.form, 3);
            EXPECT_EQ(reading.values, values);
            EXPECT_EQ(reading.written_in, identity);
            const own_values_file_reading form_2 =
                parse_own_values_file(given_file, own_values_file_text_of_form_2(values, identity));
            EXPECT_EQ(form_2.unreadable, "");
            EXPECT_EQ(form_2.form, 2);
            EXPECT_EQ(form_2.values, without_generation);
            EXPECT_EQ(form_2.written_in, identity);
        }
        const own_values_file_reading form_1 = parse_own_values_file(given_file, own_values_file_text_of_form_1(values));
        EXPECT_EQ(form_1.unreadable, "");
        EXPECT_EQ(form_1.form, 1);
        EXPECT_EQ(form_1.values, without_generation);
        EXPECT_EQ(form_1.written_in, std::nullopt);
    }
    EXPECT_EQ(own_values_file_of("/station/line1.ini"), fs::path("/station/line1.ini.given"));
}

// Stations in the field wrote this before form 2: it reads on, with its
// values and no folder.
TEST_F(own_values_file_test, a_file_of_form_1_as_the_last_release_wrote_it_still_reads)
{
    const std::string written =
        "; The Bluetooth addresses and S/Ns this station handed out. The station alone writes this file: never edit "
        "it, and remove it only together with its settings file.\n"
        "[BtAddressesGiven]\n"
        "Start=001122330000\n"
        "Count=100\n"
        "Next=001122330005\n"
        "Left=95\n"
        "Spans=001122330000-001122330002,001122330004-001122330004\n"
        "[Serials]\n"
        "NEXT_SERIAL_NUM=7\n"
        "SI64_DEVICE_NAME_SN=18446744073709551614\n"
        "SI64_SPP_ACC_SN=0\n"
        "SHA256=F940CB28CFB3241F5B56A9A6D471B83CA9B9FFEF7ADB6EE996ADC113B402A4DA\n";
    const own_values_file_reading reading = parse_own_values_file(given_file, written);
    EXPECT_EQ(reading.unreadable, "");
    EXPECT_EQ(reading.form, 1);
    EXPECT_EQ(reading.values, some_values());
    EXPECT_EQ(reading.written_in, std::nullopt);
    EXPECT_EQ(own_values_file_text_of_form_1(some_values()), written);
}

// Anything but the bytes the station writes for the values it holds, in
// any form: forms 2 and 3 put seven lines before the record that form 1 has
// not (the form line, three note lines, [Folder] and its three), and form 3
// closes its S/Ns with the generation's line.
TEST_F(own_values_file_test, a_file_not_whole_does_not_read_and_says_why)
{
    for (const int form : {1, 2, 3}) {
        SCOPED_TRACE(form);
        const std::string text = form == 1   ? own_values_file_text_of_form_1(some_values())
                                 : form == 2 ? own_values_file_text_of_form_2(some_values(), some_identity())
                                             : own_values_file_text(some_values(), some_identity());
        const std::size_t shift = form == 1 ? 0 : 7;
        const std::string last_value_line = form == 3 ? "VALUES_GENERATION=0" : "SI64_SPP_ACC_SN=0";
        expect_refused({
            {"empty", "", "it is empty"},
            {"a byte changed", replaced(text, "NEXT_SERIAL_NUM=7", "NEXT_SERIAL_NUM=8"),
             "the bytes above its last line are not those its SHA256 was taken of: a byte was changed, added or "
             "removed"},
            {"cut within its last line", text.substr(0, text.size() - 1),
             "its last line is cut (it ends without a line end)"},
            {"cut by a line", text.substr(0, text.rfind("SHA256=")),
             "its last line \"" + last_value_line +
                 "\" is not the line SHA256=<64 hexadecimal digits> that closes it: the file was cut or added to"},
            {"a line added after it", text + "NEXT_SERIAL_NUM=9\n",
             "its last line \"NEXT_SERIAL_NUM=9\" is not the line SHA256=<64 hexadecimal digits> that closes it: the "
             "file was cut or added to"},
            {"a NUL", replaced(text, "Count=", std::string("Co\0nt=", 6)), "it holds a NUL byte at byte "},
            {"a line twice",
             resealed(replaced(text, "NEXT_SERIAL_NUM=7\n", "NEXT_SERIAL_NUM=7\nNEXT_SERIAL_NUM=7\n")),
             format_string("line %zu \"NEXT_SERIAL_NUM=7\" stands in it a second time", 10 + shift)},
            {"a line missing", resealed(replaced(text, "Left=95\n", "")),
             format_string("it holds no line \"Left\" before line %zu "
                           "\"Spans=001122330000-001122330002,001122330004-001122330004\"",
                           6 + shift)},
            {"a line unknown", resealed(replaced(text, "[Serials]", "[Serial]")),
             format_string("line %zu \"[Serial]\" is no line the station writes there (it writes \"[Serials]\")",
                           8 + shift)},
            {"a note line among the values", resealed(replaced(text, "[Serials]\n", "[Serials]\n; a note\n")),
             format_string("line %zu \"; a note\" is no line the station writes there (it writes "
                           "\"NEXT_SERIAL_NUM\")",
                           9 + shift)},
            {"an S/N that does not read", resealed(replaced(text, "NEXT_SERIAL_NUM=7", "NEXT_SERIAL_NUM=7x")),
             format_string("line %zu \"NEXT_SERIAL_NUM=7x\": not an S/N of at most 20 decimal digits below "
                           "18446744073709551615",
                           9 + shift)},
            {"a record that does not read", resealed(replaced(text, "Next=001122330005", "Next=001122330001")),
             "[BtAddressesGiven] Next=001122330001: an address given already (Spans)"},
            {"a number with a leading zero", resealed(replaced(text, "NEXT_SERIAL_NUM=7", "NEXT_SERIAL_NUM=07")),
             "its lines are not as the station writes them for the values they hold"},
        });
    }
    const std::string form_3 = own_values_file_text(some_values(), some_identity());
    const std::string generation = "not a generation number of decimal digits without a leading zero";
    expect_refused({
        {"the generation missing", resealed(replaced(form_3, "VALUES_GENERATION=0\n", "")),
         "it holds no line \"VALUES_GENERATION\""},
        {"the generation empty", resealed(replaced(form_3, "VALUES_GENERATION=0", "VALUES_GENERATION=")),
         "line 19 \"VALUES_GENERATION=\": " + generation},
        {"the generation with a leading zero", resealed(replaced(form_3, "VALUES_GENERATION=0", "VALUES_GENERATION=01")),
         "line 19 \"VALUES_GENERATION=01\": " + generation},
        {"the generation past 64 bits",
         resealed(replaced(form_3, "VALUES_GENERATION=0", "VALUES_GENERATION=18446744073709551616")),
         "line 19 \"VALUES_GENERATION=18446744073709551616\": " + generation},
        {"form 3 named Form=2", resealed(replaced(form_3, "Form=3\n", "Form=2\n")),
         "line 19 \"VALUES_GENERATION=0\" is no line the station writes"},
        {"form 2 named Form=3",
         resealed(replaced(own_values_file_text_of_form_2(some_values(), some_identity()), "Form=2\n", "Form=3\n")),
         "it holds no line \"VALUES_GENERATION\""},
    });
}

// The note's words are no part of the bytes compared, so a release that
// words it anew still reads the file; the checksum covers it all the same,
// and a form-2 file without one does not read; so does a form-3 file.
TEST_F(own_values_file_test, a_form_2_file_reads_whatever_its_note_says)
{
    for (const int form : {2, 3}) {
        SCOPED_TRACE(form);
        const std::string text = form == 2 ? own_values_file_text_of_form_2(some_values(), some_identity())
                                           : own_values_file_text(some_values(), some_identity());
        const std::size_t note_start = text.find('\n') + 1;
        const std::string note = text.substr(note_start, text.find("[Folder]") - note_start);
        const auto with_note = [&](const std::string& other) { return resealed(replaced(text, note, other)); };
        const struct {
            const char* name;
            std::string bytes;
        } reading[] = {
            {"a word changed", with_note(replaced(note, "never edit it", "do not edit it"))},
            {"a line added", with_note(note + "; Written by release 9.\n")},
            {"one line", with_note("; Kept by the station.\n")},
            {"an empty comment", with_note(";\n")},
            {"other bytes", with_note("; Die Adressen \xC3\xBC\x62\x65rgeben\r\n")},
        };
        for (const auto& row : reading) {
            SCOPED_TRACE(row.name);
            const own_values_file_reading read = parse_own_values_file(given_file, row.bytes);
            EXPECT_EQ(read.unreadable, "");
            EXPECT_EQ(read.form, form);
            EXPECT_EQ(read.values, some_values());
            EXPECT_EQ(read.written_in, some_identity());
        }
        expect_refused({
            {"no note", with_note(""), "it holds no note (a line beginning with ';') after its first line"},
            {"a blank line in the note", with_note(note + "\n"),
             "line 5 \"\" is no line the station writes there (it writes \"[Folder]\")"},
            {"a word changed, the checksum not made again", replaced(text, "never edit it", "do not edit it"),
             "the bytes above its last line are not those its SHA256 was taken of"},
        });
    }
}

// The first line tells the form before anything else is read: a later
// release's file is refused as such, whatever follows, and so is a first
// line that is neither form's.
TEST_F(own_values_file_test, the_first_line_names_the_form_and_an_unknown_one_is_refused)
{
    const std::string form_3 = own_values_file_text(some_values(), some_identity());
    const std::string form_1 = own_values_file_text_of_form_1(some_values());
    const std::string rest = form_3.substr(form_3.find('\n'));
    const std::string later = "which this station does not read (it reads forms 1 to 3): a later release wrote it";
    const std::string named = " names no form this station reads (it reads forms 1 to 3)";
    expect_refused({
        {"form 4", "Form=4" + rest, "it is of form 4, " + later},
        {"form 4 closed otherwise", "Form=4\n; a note\n[Folder]\nSHA512=00\n", "it is of form 4, " + later},
        {"form 4 alone", "Form=4", "it is of form 4, " + later},
        {"form 10", resealed("Form=10" + rest), "it is of form 10, " + later},
        {"form 1 named", resealed("Form=1" + rest), "its first line \"Form=1\"" + named},
        {"form 02", resealed("Form=02" + rest), "its first line \"Form=02\"" + named},
        {"a blank after the form", resealed("Form=3 " + rest), "its first line \"Form=3 \"" + named},
        {"a line end of CR LF", resealed("Form=3\r" + rest), "its first line \"Form=3<0D>\"" + named},
        {"a key in other letters", resealed("form=2" + rest),
         "its first line \"form=2\" is neither a line Form=<form> nor the note a file of form 1 begins with"},
        {"form 1's note with a word changed", resealed(replaced(form_1, "never edit it", "do not edit it")),
         "its first line \"; The Bluetooth addresses and S/Ns this station handed out. The station alone writes "
         "this file: do not edit it, and remove it only together with its settings file.\" is neither a line "
         "Form=<form> nor the note a file of form 1 begins with"},
        {"a note first", resealed("; a note\n" + form_3),
         "its first line \"; a note\" is neither a line Form=<form> nor the note a file of form 1 begins with"},
    });
}

// Each value of the folder's identity reads only as the station writes it.
TEST_F(own_values_file_test, a_folder_identity_spelt_otherwise_does_not_read)
{
    const std::string text = own_values_file_text(some_values(), some_identity());
    const std::string inode = "not an inode number of decimal digits without a leading zero";
    const std::string birth =
        "neither empty nor a birth time <seconds>.<9 digits of nanoseconds> in decimal digits";
    const std::string machine = "neither empty nor a machine id of 32 lower-case hexadecimal digits";
    const struct {
        std::string from;
        std::string to;
        std::string why;
    } rows[] = {
        {"Inode=1234", "Inode=01234", "line 6 \"Inode=01234\": " + inode},
        {"Inode=1234", "Inode=+1234", "line 6 \"Inode=+1234\": " + inode},
        {"Inode=1234", "Inode= 1234", "line 6 \"Inode= 1234\": " + inode},
        {"Inode=1234", "Inode=", "line 6 \"Inode=\": " + inode},
        {"Inode=1234", "Inode=18446744073709551616", "line 6 \"Inode=18446744073709551616\": " + inode},
        {"Birth=1734480595.944585532", "Birth=1734480595", "line 7 \"Birth=1734480595\": " + birth},
        {"Birth=1734480595.944585532", "Birth=1734480595.94458553", "line 7 \"Birth=1734480595.94458553\": " + birth},
        {"Birth=1734480595.944585532", "Birth=1734480595.9445855320",
         "line 7 \"Birth=1734480595.9445855320\": " + birth},
        {"Birth=1734480595.944585532", "Birth=01734480595.944585532",
         "line 7 \"Birth=01734480595.944585532\": " + birth},
        {"Birth=1734480595.944585532", "Birth=-1.000000000", "line 7 \"Birth=-1.000000000\": " + birth},
        {"Birth=1734480595.944585532", "Birth=1734480595.+44585532", "line 7 \"Birth=1734480595.+44585532\": " + birth},
        {"Birth=1734480595.944585532", "Birth=.944585532", "line 7 \"Birth=.944585532\": " + birth},
        {some_machine, "3D1219C7A5E04F0B8C6D2E1F0A9B8C7D",
         "line 8 \"Machine=3D1219C7A5E04F0B8C6D2E1F0A9B8C7D\": " + machine},
        {some_machine, std::string(some_machine).substr(1), "line 8 \"Machine=d1219c7a5e04f0b8c6d2e1f0a9b8c7d\": " + machine},
        {some_machine, std::string(some_machine) + "0",
         "line 8 \"Machine=3d1219c7a5e04f0b8c6d2e1f0a9b8c7d0\": " + machine},
        {some_machine, "3d1219c7-a5e0-4f0b-8c6d-2e1f0a9b8c7d",
         "line 8 \"Machine=3d1219c7-a5e0-4f0b-8c6d-2e1f0a9b8c7d\": " + machine},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.to);
        expect_refused(resealed(replaced(text, row.from, row.to)), row.why);
    }
}

// A look at a folder that a test changes: the device number, another inode,
// another birth or none.
void another_device(folder_look& look) { look.device ^= 0x55; }
void another_inode(folder_look& look) { look.inode += 1; }
void another_birth(folder_look& look) { look.birth = folder_birth{86400, 5}; }
void no_birth(folder_look& look) { look.birth.reset(); }

// The identity of a real folder is its inode, its birth where statx gives
// one, and the machine's id; the device number changes nothing.
TEST_F(own_values_file_test, the_identity_of_a_folder_is_its_inode_birth_and_machine)
{
    zv_test::scratch_dir dir;
    const machine_id_file_set machine_id(dir.write("machine-id", std::string(some_machine) + "\n"));
    fs::create_directory(dir.file("station"));
    const platform::file_descriptor folder(::open(dir.file("station").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    int error = -1;
    const std::optional<settings_folder_identity> identity = folder_identity_of(folder.get(), &error);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(error, 0);
    struct stat status {};
    ASSERT_EQ(::fstat(folder.get(), &status), 0);
    EXPECT_EQ(identity->inode, status.st_ino);
    struct statx look {};
    ASSERT_EQ(::statx(folder.get(), "", AT_EMPTY_PATH, STATX_BTIME, &look), 0);
    if ((look.stx_mask & STATX_BTIME) != 0)
        EXPECT_EQ(identity->birth, (folder_birth{static_cast<std::uint64_t>(look.stx_btime.tv_sec),
                                                 look.stx_btime.tv_nsec}));
    else
        EXPECT_EQ(identity->birth, std::nullopt);
    EXPECT_EQ(identity->machine, some_machine);
    EXPECT_EQ(folder_identity_of(folder.get()), identity) << "the same folder looked at again";

    const struct {
        const char* name;
        folder_look_hook hook;
        settings_folder_identity expected;
    } rows[] = {
        {"another device number", another_device, *identity},
        {"another inode", another_inode, {identity->inode + 1, identity->birth, some_machine}},
        {"another birth", another_birth, {identity->inode, folder_birth{86400, 5}, some_machine}},
        {"no birth", no_birth, {identity->inode, std::nullopt, some_machine}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const look_hook_set hook(row.hook);
        EXPECT_EQ(folder_identity_of(folder.get()), row.expected);
    }

    EXPECT_EQ(folder_identity_of(-1, &error), std::nullopt);
    EXPECT_EQ(error, EBADF);
}

// The machine's id is the first line of its file where that is an id of 32
// lower-case hexadecimal digits; else the machine has none.
TEST_F(own_values_file_test, the_machine_id_is_the_first_line_of_its_file_when_it_is_one)
{
    zv_test::scratch_dir dir;
    const platform::file_descriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    const struct {
        const char* name;
        std::optional<std::string> bytes;   // nullopt: no file
        std::string machine;
    } rows[] = {
        {"an id", std::string(some_machine) + "\n", some_machine},
        {"an id without a line end", std::string(some_machine), some_machine},
        {"an id, then more lines", std::string(some_machine) + "\nmore\n", some_machine},
        {"not set up yet", "uninitialized\n", ""},
        {"upper case", "3D1219C7A5E04F0B8C6D2E1F0A9B8C7D\n", ""},
        {"a CR LF line end", std::string(some_machine) + "\r\n", ""},
        {"empty", "", ""},
        {"no file", std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(dir.file("machine-id"));
        if (row.bytes)
            dir.write("machine-id", *row.bytes);
        const machine_id_file_set machine_id(dir.file("machine-id"));
        const std::optional<settings_folder_identity> identity = folder_identity_of(folder.get());
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity->machine, row.machine);
    }
}

// Two identities are the same folder where their inodes are and, where both
// have one, their births and machines; a message names an identity whole.
TEST_F(own_values_file_test, identities_compare_where_both_know_and_read_for_a_message)
{
    const settings_folder_identity here = some_identity();
    const std::string other_machine = "00000000000000000000000000000001";
    const struct {
        const char* name;
        settings_folder_identity there;
        bool machine;
        bool folder;
    } rows[] = {
        {"the same", here, true, true},
        {"another inode", {1235, here.birth, some_machine}, true, false},
        {"another birth", {1234, folder_birth{1734480595, 944585533}, some_machine}, true, false},
        {"no birth", {1234, std::nullopt, some_machine}, true, true},
        {"another machine", {1234, here.birth, other_machine}, false, false},
        {"no machine", {1234, here.birth, ""}, true, true},
        {"nothing but the inode", {1234, std::nullopt, ""}, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(same_machine(here, row.there), row.machine);
        EXPECT_EQ(same_machine(row.there, here), row.machine);
        EXPECT_EQ(same_settings_folder(here, row.there), row.folder);
        EXPECT_EQ(same_settings_folder(row.there, here), row.folder);
    }

    const struct {
        settings_folder_identity identity;
        const char* text;
    } texts[] = {
        {here, "folder inode 1234, made 2024-12-18 00:09:55.944585532 UTC, machine 3d1219c7a5e04f0b8c6d2e1f0a9b8c7d"},
        {{0, std::nullopt, ""}, "folder inode 0"},
        {{5, folder_birth{0, 5}, ""}, "folder inode 5, made 1970-01-01 00:00:00.000000005 UTC"},
        {{5, folder_birth{std::numeric_limits<std::uint64_t>::max(), 0}, other_machine},
         "folder inode 5, made 18446744073709551615.000000000 seconds after 1970-01-01 00:00:00 UTC, machine "
         "00000000000000000000000000000001"},
    };
    for (const auto& row : texts)
        EXPECT_EQ(settings_folder_identity_text(row.identity), row.text);
}

// The settings file's line of the folder its values were handed out in:
// the identity spelt as the own file spells it, then the folder's path,
// which may hold commas and is left out where a reader could take it for a
// line of the station's own values. A line that does not read, stands twice
// (in any letter case, in any section) or stands outside the first
// [Benchrun2] counts as none.
TEST_F(own_values_file_test, the_settings_files_folder_line_reads_back_or_counts_as_none)
{
    const settings_folder_identity here = some_identity();
    const struct {
        settings_folder_identity identity;
        const char* folder;
        const char* value;
        const char* path;
    } written[] = {
        {here, "/home/op/.config/ZVKM",
         "1234,1734480595.944585532,3d1219c7a5e04f0b8c6d2e1f0a9b8c7d,/home/op/.config/ZVKM",
         "/home/op/.config/ZVKM"},
        {{7, std::nullopt, ""}, "/srv/line 1, bench 2/ZVKM", "7,,,/srv/line 1, bench 2/ZVKM",
         "/srv/line 1, bench 2/ZVKM"},
        {{7, std::nullopt, ""}, "/srv/next_serial_num =3/ZVKM", "7,,,", ""},
        {{7, std::nullopt, ""}, "/srv/a\nNEXT_ACC_SN=1", "7,,,", ""},
    };
    for (const auto& row : written) {
        SCOPED_TRACE(row.folder);
        const std::string value = settings_file_folder_value(row.identity, row.folder);
        EXPECT_EQ(value, row.value);
        const auto document =
            platform::ini_document::parse("[Benchrun2]\r\nCRC_SUM=0\r\nWRITTEN_IN_FOLDER=" + value + "\r\n");
        EXPECT_EQ(read_own_values(document).fault, "") << "no reader takes it for a value of its own";
        const auto read = read_settings_file_folder(document);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->identity, row.identity);
        EXPECT_EQ(read->path, row.path);
    }

    const std::string line = "WRITTEN_IN_FOLDER=1234,,,/home/op/.config/ZVKM\r\n";
    const struct {
        const char* name;
        std::string text;
    } none[] = {
        {"no line", "[Benchrun2]\r\nCRC_SUM=0\r\n"},
        {"twice", "[Benchrun2]\r\n" + line + line},
        {"twice in another letter case", "[Benchrun2]\r\n" + line + " written_in_folder = 5,,,\r\n"},
        {"a second one in another section", "[Benchrun2]\r\n" + line + "[Notes]\r\n" + line},
        {"in another section alone", "[Benchrun2]\r\nCRC_SUM=0\r\n[Notes]\r\n" + line},
        {"an inode with a leading zero", "[Benchrun2]\r\nWRITTEN_IN_FOLDER=01234,,,/x\r\n"},
        {"no inode", "[Benchrun2]\r\nWRITTEN_IN_FOLDER=,,,/x\r\n"},
        {"a birth without nanoseconds", "[Benchrun2]\r\nWRITTEN_IN_FOLDER=1234,1734480595,,/x\r\n"},
        {"a machine id in capitals", "[Benchrun2]\r\nWRITTEN_IN_FOLDER=1234,,3D1219C7A5E04F0B8C6D2E1F0A9B8C7D,/x\r\n"},
        {"three fields", "[Benchrun2]\r\nWRITTEN_IN_FOLDER=1234,,\r\n"},
    };
    for (const auto& row : none) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(read_settings_file_folder(platform::ini_document::parse(row.text)));
    }
}

// The settings file's line of the values' generation reads only as the
// station writes it, once in the whole file: any other counts as none.
TEST_F(own_values_file_test, the_settings_files_generation_line_reads_only_once_and_whole)
{
    const std::string line = "VALUES_GENERATION=12\r\n";
    EXPECT_EQ(read_values_generation(platform::ini_document::parse("[Benchrun2]\r\n" + line)), 12u);
    EXPECT_EQ(read_own_values(platform::ini_document::parse("[Benchrun2]\r\n" + line)).fault, "")
        << "no reader takes it for a value of its own";
    const struct {
        const char* name;
        std::string text;
    } none[] = {
        {"no line", "[Benchrun2]\r\nCRC_SUM=0\r\n"},
        {"twice", "[Benchrun2]\r\n" + line + line},
        {"twice in another letter case", "[Benchrun2]\r\n" + line + "values_generation = 13\r\n"},
        {"in another section alone", "[Benchrun2]\r\nCRC_SUM=0\r\n[Notes]\r\n" + line},
        {"a leading zero", "[Benchrun2]\r\nVALUES_GENERATION=012\r\n"},
        {"not a number", "[Benchrun2]\r\nVALUES_GENERATION=12a\r\n"},
        {"empty", "[Benchrun2]\r\nVALUES_GENERATION=\r\n"},
        {"past 64 bits", "[Benchrun2]\r\nVALUES_GENERATION=18446744073709551616\r\n"},
    };
    for (const auto& row : none) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(read_values_generation(platform::ini_document::parse(row.text)));
    }
}

// What stands at its name is looked at without following a link: nothing
// there is no file, and what is no regular file with one name does not read,
// each with the kind of fault it is and, for a second name, the other names
// in its folder.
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
    EXPECT_EQ(read().fault, own_file_fault::none);

    ASSERT_EQ(write_own_values_file_at(folder.get(), name, some_values(), some_identity()), 0);
    EXPECT_EQ(read().values, some_values());
    EXPECT_EQ(read().written_in, some_identity());
    const fs::path copy = dir.file("copy");
    fs::copy_file(file, copy);
    fs::create_directory(dir.file("elsewhere"));
    fs::copy_file(file, dir.file("elsewhere/kept"));

    const std::string lead = "The values this station handed out, kept in " + file.string() + ", cannot be read: ";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string why;
        own_file_fault fault;
        std::vector<std::string> other_names;
    } rows[] = {
        {"a link to a copy that reads", [&] { fs::create_symlink(copy, file); }, "a symbolic link stands at its name",
         own_file_fault::not_regular_file, {}},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a named pipe, not a regular file",
         own_file_fault::not_regular_file, {}},
        {"a folder", [&] { fs::create_directory(file); }, "a folder, not a regular file",
         own_file_fault::not_regular_file, {}},
        {"a file over the size a settings file may have",
         [&] {
             fs::copy_file(copy, file);
             fs::resize_file(file, platform::ini_file_limit + 1);
         },
         format_string("larger than %zu bytes", platform::ini_file_limit), own_file_fault::content, {}},
        {"a second name", [&] { fs::create_hard_link(copy, file); },
         "it has 2 names (hard links): the station writes it with one", own_file_fault::second_name, {"copy"}},
        {"a second name in another folder", [&] { fs::create_hard_link(dir.file("elsewhere/kept"), file); },
         "it has 2 names (hard links): the station writes it with one", own_file_fault::second_name, {}},
        {"two more names",
         [&] {
             fs::create_hard_link(copy, file);
             fs::create_hard_link(copy, dir.file("a copy"));
         },
         "it has 3 names (hard links): the station writes it with one", own_file_fault::second_name,
         {"a copy", "copy"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(file);
        row.make();
        const own_values_file_reading reading = read();
        EXPECT_TRUE(reading.found);
        EXPECT_EQ(reading.unreadable, lead + row.why);
        EXPECT_EQ(reading.fault, row.fault);
        EXPECT_EQ(reading.error, 0);
        EXPECT_EQ(reading.other_names, row.other_names);
    }
    fs::remove(dir.file("a copy"));

    // What cannot be looked at gives the errno.
    const std::string too_long(NAME_MAX + 1, 'g');
    const own_values_file_reading unnamed = read_own_values_file_at(folder.get(), too_long, file);
    EXPECT_TRUE(unnamed.found);
    EXPECT_EQ(unnamed.fault, own_file_fault::cannot_open);
    EXPECT_EQ(unnamed.error, ENAMETOOLONG);
    EXPECT_EQ(unnamed.unreadable, lead + "File name too long");

    // A write replaces whatever stands at its name, never writing through it.
    fs::remove_all(file);
    fs::create_symlink(copy, file);
    const std::string copied = zv_test::scratch_dir::read(copy);
    ASSERT_EQ(write_own_values_file_at(folder.get(), name, own_values_kept{}, some_identity()), 0);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(read().values, own_values_kept{});
    EXPECT_EQ(zv_test::scratch_dir::read(copy), copied) << "the link's target untouched";
}

}  // namespace test_own_values_file
