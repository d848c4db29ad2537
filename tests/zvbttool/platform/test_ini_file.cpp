#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/file_size_limit.h"
#include "support/not_regular_files.h"
#include "support/plain_user.h"
#include "support/scratch_dir.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/ini_file.h"

namespace test_ini_file {

namespace platform = zvbttool::platform;

const std::string settings_file =
    "; flash programmer settings\r\n"
    "top=outside any section\r\n"
    "[SYSTEM]\r\n"
    "  Port = ttyUSB0  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"x'\r\n"
    "OneQuote=\"\r\n"
    "Empty=\r\n"
    "port=second\r\n"
    ";Hidden=1\r\n"
    "NoEquals\r\n"
    "Eq=a=b\r\n"
    "[ interface0 ]\r\n"
    "Baud=115200\r\n"
    "[System]\r\n"
    "Later=in the second section of the name\r\n";

TEST(ini_document, whole_section_reads)
{
    const std::string bytes = "[A]\r\n; note\r\n\r\n key = \"v w\" \r\nno equals\r\n[ b ]\nK=1\n[a]\nX=2\n";
    for (const std::string& file : {bytes, "\xEF\xBB\xBF" + bytes}) {
        const auto document = platform::ini_document::parse(file);
        EXPECT_EQ(document.section_names(), (std::vector<std::string>{"A", "b", "a"}));
        EXPECT_EQ(document.section_entries("a"), (std::vector<std::string>{"key=\"v w\"", "no equals"}));
        EXPECT_FALSE(document.section_entries("c"));
        const auto sections = document.sections();
        ASSERT_EQ(sections.size(), 3u);
        EXPECT_EQ(sections[2].name, "a");
        EXPECT_EQ(sections[2].entries, (std::vector<std::string>{"X=2"}));
    }
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[S]\r\nk=v\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(platform::ini_document::parse(utf16).section_entries("S"), (std::vector<std::string>{"k=v"}));
}

// Whether the text parsed ends inside its last line, on the decoded text: a
// file cut short, or saved without its last line end. A UTF-16 file cut
// after the LF's first byte but before its zero byte is cut inside a
// character; only after that zero byte is it whole.
TEST(ini_document, tells_a_last_line_without_its_line_end)
{
    const std::string utf16_ended("\xFF\xFE[\0S\0]\0\r\0\n\0", 12);
    const struct {
        const char* text;
        std::string bytes;
        bool unended;
    } cases[] = {
        {"UTF-8, ended with CR LF", "[S]\r\nk=v\r\n", false},
        {"UTF-8, ended with CR", "[S]\rk=v\r", false},
        {"UTF-8, cut in its last line", "[S]\r\nk=", true},
        {"UTF-8 with a mark, ended", "\xEF\xBB\xBF[S]\n", false},
        {"UTF-8 with a mark, cut", "\xEF\xBB\xBF[S]", true},
        {"UTF-16 LE, after its last zero byte", utf16_ended, false},
        {"UTF-16 LE, before its last zero byte", utf16_ended.substr(0, utf16_ended.size() - 1), true},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::ini_document::parse(c.bytes).last_line_unended(), c.unended);
    }
}

// Text above the first header belongs to no section: the whole-section reads
// pass over it, leading_entries gives it (a line with text before its '['
// is no header either).
TEST(ini_document, entries_before_the_first_header)
{
    const auto document =
        platform::ini_document::parse("; note\r\n\r\n key = 1 \r\nno equals\r\nx[A]\r\n[A]\r\nk=v\r\nlater=2\r\n");
    EXPECT_EQ(document.leading_entries(), (std::vector<std::string>{"key=1", "no equals", "x[A]"}));
    EXPECT_EQ(document.sections().size(), 1u);
    EXPECT_TRUE(platform::ini_document::parse("[A]\r\nk=v\r\n").leading_entries().empty());
}

TEST(ini_read_string, lookups)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("settings.ini", settings_file);
    struct lookup {
        const char* section;
        const char* key;
        const char* expected;
    };
    const lookup cases[] = {
        {"SYSTEM", "Port", "ttyUSB0"},                 // trimmed
        {"system", "PORT", "ttyUSB0"},                 // case-insensitive, first match wins
        {"SYSTEM", "Quoted", "  spaced  "},            // one pair of quotes removed
        {"SYSTEM", "Single", "x"},
        {"SYSTEM", "Mismatched", "\"x'"},
        {"SYSTEM", "OneQuote", "\""},
        {"SYSTEM", "Empty", ""},
        {"SYSTEM", "Hidden", "default"},               // comment
        {";Hidden", "x", "default"},
        {"SYSTEM", "NoEquals", "default"},
        {"SYSTEM", "Eq", "a=b"},
        {"SYSTEM", "top", "default"},                  // before any section
        {"INTERFACE0", "baud", "115200"},              // section name trimmed
        {"SYSTEM", "Baud", "default"},
        {"SYSTEM", "Later", "default"},                // only the first section of a name
        {"MISSING", "Port", "default"},
        {" SYSTEM\t", "  Port ", "ttyUSB0"},          // names asked for are trimmed too
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ini_read_string(file, c.section, c.key, "default"), c.expected)
            << c.section << "/" << c.key;
}

TEST(ini_read_string, defaults)
{
    zv_test::scratch_dir dir;
    EXPECT_EQ(platform::ini_read_string(dir.file("missing.ini"), "A", "B", "def  "), "def");
    EXPECT_EQ(platform::ini_read_string(dir.file("missing.ini"), "A", "B", "  lead"), "  lead");
    EXPECT_EQ(platform::ini_read_string(dir.path(), "A", "B", "dir"), "dir");
    const auto empty = dir.write("empty.ini", "");
    EXPECT_EQ(platform::ini_read_string(empty, "A", "B", ""), "");
}

TEST(ini_read_string, encodings_and_line_ends)
{
    zv_test::scratch_dir dir;
    const auto lf = dir.write("lf.ini", "[A]\nk=lf\n");
    EXPECT_EQ(platform::ini_read_string(lf, "A", "k", ""), "lf");
    const auto cr = dir.write("cr.ini", "[A]\rk=cr");
    EXPECT_EQ(platform::ini_read_string(cr, "A", "k", ""), "cr");
    const auto mark = dir.write("mark.ini", "\xEF\xBB\xBF[A]\r\nk=caf\xC3\xA9\r\n");
    EXPECT_EQ(platform::ini_read_string(mark, "A", "k", ""), "caf\xC3\xA9");

    std::string utf16 = "\xFF\xFE";
    for (char16_t c : std::u16string(u"[A]\r\nk=\u00E9\U0001F600\r\n")) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    const auto wide = dir.write("wide.ini", utf16);
    EXPECT_EQ(platform::ini_read_string(wide, "a", "K", ""), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(ini_write_string, keeps_other_lines_and_order)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("s.ini",
                                "; head comment\n"
                                "[SYSTEM]\n"
                                "  Port = ttyUSB0\n"
                                "; keep me\n"
                                "Rate=1\n"
                                "\n"
                                "[INTERFACE0]\n"
                                "Baud=115200\n");
    ASSERT_EQ(platform::ini_write_string(file, "system", "PORT", "ttyUSB1"), 0);
    ASSERT_EQ(platform::ini_write_string(file, "SYSTEM", "New", "v"), 0);
    ASSERT_EQ(platform::ini_write_string(file, "INTERFACE1", "Baud", "921600"), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(file),
              "; head comment\r\n"
              "[SYSTEM]\r\n"
              "Port=ttyUSB1\r\n"
              "; keep me\r\n"
              "Rate=1\r\n"
              "New=v\r\n"
              "\r\n"
              "[INTERFACE0]\r\n"
              "Baud=115200\r\n"
              "[INTERFACE1]\r\n"
              "Baud=921600\r\n");
    EXPECT_EQ(platform::ini_read_string(file, "SYSTEM", "port", ""), "ttyUSB1");
}

// A name asked for with blanks around it is the name without them: the write
// replaces that key instead of adding a line that no read finds.
TEST(ini_write_string, names_are_trimmed)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("s.ini", "[S]\r\nK=old\r\n");
    ASSERT_EQ(platform::ini_write_string(file, " S ", "\tK ", "new"), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\nK=new\r\n");
    EXPECT_EQ(platform::ini_read_string(file, " S ", " K", ""), "new");
    ASSERT_EQ(platform::ini_write_string(file, " T ", " L ", "v"), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\nK=new\r\n[T]\r\nL=v\r\n");
    ASSERT_EQ(platform::ini_remove_key(file, "S ", " K"), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\n[T]\r\nL=v\r\n");
}

TEST(ini_write_string, creates_the_file_and_keeps_its_encoding)
{
    zv_test::scratch_dir dir;
    const auto file = dir.file("new.ini");
    ASSERT_EQ(platform::ini_write_string(file, "S", "K", "v"), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\nK=v\r\n");

    const std::string utf16_file("\xFF\xFE[\0S\0]\0\r\0\n\0", 12);
    const auto wide = dir.write("wide.ini", utf16_file);
    ASSERT_EQ(platform::ini_write_string(wide, "S", "K", "\xC3\xA9"), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(wide), utf16_file + std::string("K\0=\0\xE9\0\r\0\n\0", 10));

    const auto mark = dir.write("mark.ini", "\xEF\xBB\xBF[S]\n");
    ASSERT_EQ(platform::ini_write_string(mark, "S", "K", "v"), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(mark), "\xEF\xBB\xBF[S]\r\nK=v\r\n");
}

TEST(ini_write_string, refuses_text_that_would_change_other_lines)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("s.ini", "[S]\r\nK=v\r\n");
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "K", "a\r\n[X]"}, {"S", "K\n", "v"}, {"S\r", "K", "v"}, {"S", "", "v"},   {"S", "  ", "v"},
        {"S", "K=1", "v"},      {"S]", "K", "v"},  {"S", "[K", "v"},  {"S", ";K", "v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ini_write_string(file, c.section, c.key, c.value), EINVAL) << c.key << c.value;
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\nK=v\r\n");
}

TEST(ini_write_strings, sets_every_key_in_one_write_or_none)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("s.ini", "[S]\r\nA=old\r\n[T]\r\nB=t\r\n");
    ASSERT_EQ(platform::ini_write_strings(file, "S", {{"A", "1"}, {"C", "3"}, {"a", "2"}}), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\nA=2\r\nC=3\r\n[T]\r\nB=t\r\n");
    const std::string before = zv_test::scratch_dir::read(file);
    // One refused entry, or a write that does not fit: nothing of the set is written.
    EXPECT_EQ(platform::ini_write_strings(file, "S", {{"A", "new"}, {"D", "x\ny"}}), EINVAL);
    {
        zv_test::file_size_limit limit(before.size());
        EXPECT_EQ(platform::ini_write_strings(file, "S", {{"A", "new"}, {"D", "4"}}), EFBIG);
    }
    EXPECT_EQ(zv_test::scratch_dir::read(file), before);
}

TEST(ini_remove_key, removes_every_line_of_the_key_in_the_section)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("s.ini", "[S]\r\nK=1\r\n;c\r\nk=2\r\nL=3\r\n[T]\r\nK=4\r\n");
    ASSERT_EQ(platform::ini_remove_key(file, "s", "K"), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\n;c\r\nL=3\r\n[T]\r\nK=4\r\n");
    EXPECT_EQ(platform::ini_read_string(file, "S", "K", "gone"), "gone");
    // Nothing to remove: success, file untouched, no file created.
    EXPECT_EQ(platform::ini_remove_key(file, "S", "missing"), 0);
    EXPECT_EQ(platform::ini_remove_key(file, "missing", "K"), 0);
    EXPECT_EQ(platform::ini_remove_key(dir.file("none.ini"), "S", "K"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));
}

TEST(ini_store, failed_write_leaves_the_old_file)
{
    zv_test::scratch_dir dir;
    const std::string old_content = "[S]\r\nK=old\r\n";
    const auto file = dir.write("s.ini", old_content);
    int result = 0;
    {
        // The new content cannot be written in full.
        zv_test::file_size_limit limit(16);
        result = platform::ini_write_string(file, "S", "K", std::string(100, 'n'));
    }
    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(zv_test::scratch_dir::read(file), old_content);
    // No temporary file is left beside it, only the writers' lock file.
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), (std::set<std::string>{"s.ini", "s.ini.lock"}));
}

TEST(ini_write_string, writers_in_two_processes_keep_every_key)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("shared.ini", "[S]\r\n");
    constexpr int keys_each = 200;
    pid_t children[2] = {};
    for (int writer = 0; writer < 2; ++writer) {
        children[writer] = ::fork();
        ASSERT_GE(children[writer], 0);
        if (children[writer] == 0) {
            int failures = 0;
            for (int i = 0; i < keys_each; ++i)
                failures += platform::ini_write_string(file, "S", "W" + std::to_string(writer) + "_" + std::to_string(i),
                                                       std::to_string(i)) != 0;
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const auto document = platform::ini_load(file);
    ASSERT_TRUE(document);
    int found = 0;
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < keys_each; ++i)
            found += document->get("S", "W" + std::to_string(writer) + "_" + std::to_string(i)) == std::to_string(i);
    EXPECT_EQ(found, 2 * keys_each);
}

TEST(ini_write_string, refuses_names_a_utf16_file_cannot_hold)
{
    zv_test::scratch_dir dir;
    const std::string utf16_file("\xFF\xFE[\0S\0]\0\r\0\n\0", 12);
    const auto wide = dir.write("wide.ini", utf16_file);
    // A lone lead byte, a stray continuation byte, an overlong '/', a surrogate.
    for (const char* name : {"K\xC3", "\x80K", "\xC0\xAF", "\xED\xA0\x80"}) {
        EXPECT_EQ(platform::ini_write_string(wide, "S", name, "v"), EINVAL) << name;
        EXPECT_EQ(platform::ini_write_string(wide, name, "K", "v"), EINVAL) << name;
    }
    EXPECT_EQ(zv_test::scratch_dir::read(wide), utf16_file);
}

TEST(ini_store, failures_are_reported)
{
    zv_test::scratch_dir dir;
    EXPECT_EQ(platform::ini_write_string(dir.file("no/such/dir.ini"), "S", "K", "v"), ENOENT);
    EXPECT_EQ(platform::ini_write_string(dir.path(), "S", "K", "v"), EISDIR);
    int error = 0;
    EXPECT_FALSE(platform::ini_load(dir.file("missing.ini"), &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(ini_store, keeps_permissions_and_writes_through_a_link)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("s.ini", "[S]\r\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    const auto link = dir.file("link.ini");
    std::filesystem::create_symlink(file, link);
    ASSERT_EQ(platform::ini_write_string(link, "S", "K", "v"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\nK=v\r\n");
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

TEST(ini_load, refusing_links_reads_no_link)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("s.ini", "[S]\r\nK=v\r\n");
    std::filesystem::create_symlink(file, dir.file("link.ini"));
    int error = 0;
    EXPECT_FALSE(platform::ini_load(dir.file("link.ini"), &error, platform::link_policy::refuse));
    EXPECT_EQ(error, ELOOP);
    const auto document = platform::ini_load(file, &error, platform::link_policy::refuse);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->get("S", "K"), "v");
}

// An INI file's name where no regular file stands (a folder, a named pipe,
// a link to /dev/zero) loads nothing, answering what the whole-file read
// refused it for, at once: the pipe is not waited on, the device not read on;
// a lookup there gives its default.
TEST(ini_load, what_is_no_regular_file_loads_nothing)
{
    zv_test::scratch_dir dir;
    const auto at = dir.file("s.ini");
    for (const auto& made : zv_test::not_regular_files) {
        SCOPED_TRACE(made.kind);
        made.make(at);
        int error = 0;
        EXPECT_FALSE(platform::ini_load(at, &error));
        EXPECT_EQ(error, made.error);
        EXPECT_EQ(platform::ini_read_string(at, "S", "K", "default"), "default");
    }
}

// A file over the bound an INI file may hold is refused before it is read
// (EFBIG), naming its size and the bound; one at the bound loads. The files
// are sparse: nothing big is written.
TEST(ini_load, a_file_over_the_bound_is_refused_naming_its_size)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("big.ini", "[S]\r\nK=v\r\n");
    const struct {
        const char* name;
        off_t size;
        std::string why;   // empty: it loads
    } rows[] = {
        {"at the bound", off_t{8} << 20, ""},
        {"a byte over it", (off_t{8} << 20) + 1, "a file of 8,388,609 bytes, over the 8 MiB an INI file may hold"},
        {"250 MB", 262144000, "a file of 262,144,000 bytes, over the 8 MiB an INI file may hold"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(::truncate(file.c_str(), row.size), 0);
        int error = -1;
        std::string why = "unset";
        const auto document = platform::ini_load(file, &error, platform::link_policy::follow, &why);
        if (row.why.empty()) {
            ASSERT_TRUE(document) << why;
            EXPECT_EQ(document->get("S", "K"), "v");
            EXPECT_EQ(error, 0);
            continue;
        }
        EXPECT_FALSE(document);
        EXPECT_EQ(error, EFBIG);
        EXPECT_EQ(why, row.why);
    }
}

// ---- the writers' lock file ------------------------------------------------------

namespace fs = std::filesystem;

// What a write and a key's removal gave, and the text of the write's failure.
struct write_outcome {
    int written = -1;
    int removed = -1;
    std::string text;
};

// Writes a key into file and removes another, in a child process run as a
// user to whom permissions apply ("nobody" when this runs as root).
write_outcome write_as_writer(const fs::path& file)
{
    const zv_test::plain_user_run run = zv_test::run_as_plain_user([&](std::ostream& said) {
        const int written = platform::ini_write_string(file, "S", "K", "v");
        const int removed = platform::ini_remove_key(file, "S", "Old");
        said << written << " " << removed << " " << platform::ini_write_failure_text(file, written);
    });
    EXPECT_TRUE(run.became && run.ended);
    write_outcome outcome;
    std::istringstream in(run.said);
    in >> outcome.written >> outcome.removed;
    in.get();
    std::getline(in, outcome.text, '\0');
    return outcome;
}

// Each state at the lock file's name, for a write of cfg/s.ini in a folder
// that is the writer's own: the write and the key's removal give the same,
// nothing is made through a link, and only where the lock file is the cause
// does the failure's text name it.
TEST(ini_write_string, every_state_at_the_lock_file_name)
{
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto lock_file = [](const fs::path& folder, fs::perms mode) {
        std::ofstream(folder / "s.ini.lock") << "";
        fs::permissions(folder / "s.ini.lock", mode);
    };
    const struct {
        const char* state;
        // Made in cfg before the write; the writer's own unless others_file.
        std::function<void(const fs::path& folder)> prepare;
        bool others_file;     // what prepare made stays this process's (root's): another user's
        bool no_new_file;     // cfg is made read-only after prepare
        int error;
        const char* reason;   // of the text's second line; null: no second line
    } states[] = {
        {"a link to nowhere",
         [](const fs::path& folder) {
             fs::create_symlink(folder.parent_path() / "outside/made.lock", folder / "s.ini.lock");
         },
         false, false, ELOOP, "is a symbolic link, which is never followed"},
        {"a link to a file",
         [](const fs::path& folder) {
             std::ofstream(folder.parent_path() / "outside/made.lock") << "";
             fs::create_symlink(folder.parent_path() / "outside/made.lock", folder / "s.ini.lock");
         },
         false, false, ELOOP, "is a symbolic link, which is never followed"},
        {"a folder", [](const fs::path& folder) { fs::create_directory(folder / "s.ini.lock"); }, false, false,
         EISDIR, "is not a regular file"},
        {"a pipe the writer may only read",
         [&](const fs::path& folder) {
             ASSERT_EQ(::mkfifo((folder / "s.ini.lock").c_str(), 0600), 0);
             fs::permissions(folder / "s.ini.lock", read_only);
         },
         false, false, EINVAL, "is not a regular file"},
        {"a lock file of mode 0000", [&](const fs::path& folder) { lock_file(folder, fs::perms::none); }, false,
         false, EACCES, "is one this user can neither read nor write"},
        {"a lock file the writer may only read", [&](const fs::path& folder) { lock_file(folder, read_only); },
         false, false, 0, nullptr},
        {"another user's lock file, mode 0644",
         [&](const fs::path& folder) { lock_file(folder, read_only | fs::perms::owner_write); }, true, false, 0,
         nullptr},
        {"a folder that takes no new file", [](const fs::path&) {}, false, true, EACCES, nullptr},
        {"a folder that takes no new file, a lock file the writer may only read there",
         [&](const fs::path& folder) { lock_file(folder, read_only); }, false, true, EACCES, nullptr},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        if (s.others_file && !zv_test::plain_user_is_nobody()) {
            std::printf("[ SKIPPED  ] %s: only root makes another user's file\n", s.state);
            continue;
        }
        zv_test::scratch_dir dir;
        const fs::path folder = dir.file("cfg");
        fs::create_directories(folder);
        fs::create_directories(dir.file("outside"));
        const fs::path file = folder / "s.ini";
        const std::string old_content = "[S]\r\nOld=1\r\n";
        std::ofstream(file, std::ios::binary) << old_content;
        zv_test::hand_to_plain_user(dir.path());
        s.prepare(folder);
        if (!s.others_file && fs::exists(fs::symlink_status(folder / "s.ini.lock")))
            zv_test::hand_to_plain_user(folder / "s.ini.lock");
        if (s.no_new_file)
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        const std::set<std::string> outside = zv_test::scratch_dir::names(dir.file("outside"));

        const write_outcome outcome = write_as_writer(file);
        EXPECT_EQ(outcome.written, s.error);
        EXPECT_EQ(outcome.removed, s.error);
        EXPECT_EQ(zv_test::scratch_dir::read(file), s.error == 0 ? "[S]\r\nK=v\r\n" : old_content);
        if (s.error != 0) {
            std::string text = platform::system_error_text(s.error);
            if (s.reason != nullptr)
                text += "\nThe lock file " + (folder / "s.ini.lock").string() + " " + s.reason +
                        "; remove it while no program that writes s.ini runs.";
            EXPECT_EQ(outcome.text, text);
        }
        EXPECT_EQ(zv_test::scratch_dir::names(dir.file("outside")), outside) << "nothing is made through a link";
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    }
}

// A write refused because the process has no descriptor left (as under a
// descriptor leak) is the process's fault, not the lock file's: its text
// names no lock file.
TEST(ini_write_string, a_process_out_of_descriptors_blames_no_lock_file)
{
    zv_test::scratch_dir dir;
    const fs::path file = dir.write("s.ini", "[S]\r\nOld=1\r\n");
    dir.write("s.ini.lock", "");
    // The text once before: a sanitizer's first check of a call's type may
    // need a descriptor of its own.
    const std::string expected = platform::system_error_text(EMFILE);
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit none = previous;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const int written = platform::ini_write_string(file, "S", "K", "v");
    const std::string text = platform::ini_write_failure_text(file, written);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &previous), 0);
    EXPECT_EQ(written, EMFILE);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\nOld=1\r\n");
}

// ---- a writer's file in a folder held ---------------------------------------------

// A write through a folder held that finds a file its owner tells a writer
// may still be writing (here every file but the one kept): one made anew is
// merged into once its size and modification time have stood still for the
// half second since the read that last found them changed, as a writer
// that finished early in the wait leaves it, but the wait ends 2 s after its
// first read, the file kept replacing one still changing; one written in
// place, or of 0 bytes, is replaced by the file kept at the half second's
// bound. The writer appends at the write's loads at the times of its row, on
// a clock of this thread's own: the time the write paused tells when it
// ended its wait.
TEST(ini_write_edited, a_file_made_anew_is_merged_into_once_it_stands_still)
{
    static_assert(platform::being_written_pause_ms == 15 && platform::being_written_still_ms == 500 &&
                      platform::being_written_bound_ms == 2000,
                  "the rows' times");
    using writing = platform::ini_writing;
    const auto never = [](std::uint32_t) { return false; };
    const auto at = [](std::uint32_t when) { return [when](std::uint32_t now) { return now == when; }; };
    const auto up_to = [](std::uint32_t last) { return [last](std::uint32_t now) { return now <= last; }; };
    const struct {
        const char* writer;
        writing told;                                  // how the owner tells a file that is not empty
        std::size_t first;                             // bytes written as the write first loads
        std::function<bool(std::uint32_t)> writes_at;  // whether it writes more at a later load then
        bool merged;                                   // else replaced by the file kept
        std::uint32_t waited;                          // ms the write paused
    } rows[] = {
        {"made anew, standing still from the first read", writing::anew, 10, never, true, 510},
        {"made anew, 0 bytes at the first read, whole at the next", writing::anew, 0, at(15), true, 525},
        {"made anew, part way at the first read, whole 30 ms before the half second's bound", writing::anew, 10,
         at(480), true, 990},
        {"made anew, written up to 1.5 s", writing::anew, 10, up_to(1500), true, 2010},
        {"made anew, written up to 1.515 s, still changing at 2 s", writing::anew, 10, up_to(1515), false, 2010},
        {"made anew, 0 bytes at the half second's bound", writing::anew, 0, never, false, 510},
        {"written in place, whole at the next read", writing::in_place, 10, at(15), false, 510},
    };
    const std::string writers = "; the writer's file " + std::string(2000, 'x');
    for (const auto& row : rows) {
        SCOPED_TRACE(row.writer);
        zv_test::scratch_dir dir;
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        const fs::path file = dir.file("s.ini");
        std::size_t written = 0;
        const auto write_up_to = [&](std::size_t end) {
            std::ofstream(file, std::ios::binary | std::ios::app) << writers.substr(written, end - written);
            written = end;
        };
        platform::ini_file_in_folder held;
        held.folder = folder;
        held.name = "s.ini";
        held.shown = file;
        held.kept = [] { return platform::ini_document::parse("[kept]\r\nk=1\r\n"); };
        held.being_written = [&](int, const platform::ini_document&, const platform::ini_document&) {
            return row.told;
        };
        held.before_load = [&] {
            const auto now = static_cast<std::uint32_t>(zv_test::thread_virtual_clock::slept_ms());
            if (now == 0)
                write_up_to(row.first);
            else if (row.writes_at(now))
                write_up_to(written + 10);
        };
        std::uint64_t waited = 0;
        {
            const zv_test::thread_virtual_clock clock;
            EXPECT_EQ(platform::ini_write_edited(held, platform::ini_set_edit("given", {{"n", "1"}})), 0);
            waited = zv_test::thread_virtual_clock::slept_ms();
        }
        ::close(folder);
        EXPECT_EQ(waited, row.waited);
        const auto document = platform::ini_load(file);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->get("given", "n"), "1") << "the write's edit";
        EXPECT_EQ(!document->get("kept", "k"), row.merged) << zv_test::scratch_dir::read(file);
        if (row.merged) {
            EXPECT_EQ(document->lines().front(), writers.substr(0, written)) << "the writer's bytes as they stood";
        }
    }
}

}  // namespace
