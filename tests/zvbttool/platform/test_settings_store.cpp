/*
 * These tests drive the settings store through real files: where its file lies, that text comes
 * back unchanged, and which writes are refused. Each case that writes first builds a
 * scratch_settings_store, and settings_store_file() then resolves beneath that scratch root, so
 * the calls need no path. Two forms are exercised side by side, one that names a section and one
 * that takes just a key and uses settings_values_section. A refusal is checked twice, by its errno
 * value and by the previous text still being readable. Environment variables and the written hook
 * belong to the whole process, so a case that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "support/file_size_limit.h"
#include "support/scratch_dir.h"
#include "support/scratch_settings_store.h"
#include "zvbttool/platform/settings_store.h"

namespace test_settings_store {

namespace platform = zvbttool::platform;

// Sets an environment variable for one scope and restores it.
class scoped_env {
public:
    // Only the pointer to the name is kept, so the name must outlive this object; the callers here
    // pass string literals.
    scoped_env(const char* name, const char* value) : key(name)
    {
        // The old value is copied into a string before the variable changes, because setenv and
        // unsetenv may invalidate what getenv returned.
        const char* old = std::getenv(name);
        had = old != nullptr;
        if (had)
            saved = old;
        // A null value removes the variable, while an empty string leaves it set but empty; the
        // path test needs both states.
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~scoped_env()
    {
        if (had)
            ::setenv(key, saved.c_str(), 1);
        else
            ::unsetenv(key);
    }

private:
    const char* key;
    // Tells a variable that was unset from one that was set to an empty string, as saved is empty
    // in both cases.
    bool had = false;
    std::string saved;
};

TEST(settings_store, file_lies_under_the_config_root)
{
    {
        // The inner block ends this override before the fallback cases set their own.
        scoped_env config("XDG_CONFIG_HOME", "/cfg/root");
        EXPECT_EQ(platform::settings_store_file(), std::filesystem::path("/cfg/root/ZVKM/Benchrun2.ini"));
    }
    // An unset, empty or relative root is passed over in favour of .config under HOME. The cast
    // gives all three list elements one type; a bare nullptr would stop the list type from being
    // deduced.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        scoped_env config("XDG_CONFIG_HOME", unusable);
        scoped_env home("HOME", "/home/op");
        EXPECT_EQ(platform::settings_store_file(), std::filesystem::path("/home/op/.config/ZVKM/Benchrun2.ini"));
    }
    zv_test::scratch_settings_store store;
    EXPECT_EQ(platform::settings_store_file(), store.root() / "ZVKM" / "Benchrun2.ini");
}

TEST(settings_store, values_and_sections_round_trip_in_a_new_folder)
{
    zv_test::scratch_settings_store store;
    EXPECT_FALSE(platform::settings_read_value("CRC_SUM"));
    EXPECT_EQ(platform::settings_read_string("GPIB0", "0x1B", "none"), "none");

    ASSERT_EQ(platform::settings_write_value("CRC_SUM", "0"), 0);
    ASSERT_EQ(platform::settings_write_string("GPIB0", "27", "127.0.0.1:5025"), 0);
    ASSERT_EQ(platform::settings_write_string("Instruments", "Power", "psu"), 0);

    EXPECT_EQ(platform::settings_read_value("crc_sum"), "0");   // names ignore case
    EXPECT_EQ(platform::settings_read_string("gpib0", "27", ""), "127.0.0.1:5025");
    EXPECT_EQ(platform::settings_read_string("Instruments", "Power", ""), "psu");
    EXPECT_FALSE(platform::settings_read_value("Power"));      // another section

    ASSERT_EQ(platform::settings_remove_key("Instruments", "Power"), 0);
    EXPECT_EQ(platform::settings_read_string("Instruments", "Power", "gone"), "gone");
    // Removing a key that is already gone counts as success, so callers need not check for it
    // first.
    EXPECT_EQ(platform::settings_remove_key("Instruments", "Power"), 0);
}

// The samples are those an INI reader could alter by trimming outer blanks or stripping a pair of
// quotes, along with backslashes and non-ASCII bytes.
TEST(settings_store, values_read_back_exactly)
{
    zv_test::scratch_settings_store store;
    const std::string values[] = {
        " a ", "\"q\"", "'x'", "\ttab", "end\t", "\"", "'", "a\"", "mid \"quoted\" text", "", "plain",
        "   ", "C:\\Log\\audio", "caf\xC3\xA9",
    };
    for (const auto& value : values) {
        ASSERT_EQ(platform::settings_write_value("V", value), 0) << value;
        // A missing key would compare unequal even to "", so the empty sample proves that empty
        // and missing stay distinct.
        EXPECT_EQ(platform::settings_read_value("V"), value) << value;
        ASSERT_EQ(platform::settings_write_string("S", "K", value), 0) << value;
        // The fallback "?" is none of the samples, so a lost key cannot pass as a match.
        EXPECT_EQ(platform::settings_read_string("S", "K", "?"), value) << value;
    }
}

int writes_seen = 0;
void count_write() { ++writes_seen; }

// Several keys of a section go in one replace of the file, as exactly as one
// key does, with no length limit; a key the INI seam refuses writes none.
TEST(settings_store, keys_of_a_section_are_written_together_in_one_replace)
{
    zv_test::scratch_settings_store store;
    const std::string long_value(2000, 'x');
    writes_seen = 0;
    // The call hands back the hook that was in place, which is kept for restoring at the end.
    const auto previous = platform::set_settings_written_hook(count_write);
    ASSERT_EQ(platform::settings_write_strings("S", {{"A", " a "}, {"B", long_value}, {"C", "\"q\""}}), 0);
    EXPECT_EQ(writes_seen, 1);
    EXPECT_EQ(platform::settings_read_string("S", "A", "?"), " a ");
    EXPECT_EQ(platform::settings_read_string("S", "B", "?"), long_value);
    EXPECT_EQ(platform::settings_read_string("S", "C", "?"), "\"q\"");
    // The new text for A is acceptable by itself, but the line feed in B refuses the whole call:
    // the count stays at 1 and A keeps " a ".
    EXPECT_EQ(platform::settings_write_strings("S", {{"A", "new"}, {"B", "a\nB=1"}}), EINVAL);
    EXPECT_EQ(writes_seen, 1);
    EXPECT_EQ(platform::settings_read_string("S", "A", "?"), " a ");
    platform::set_settings_written_hook(previous);
}

TEST(settings_store, line_ends_are_refused_and_the_old_value_stays)
{
    zv_test::scratch_settings_store store;
    ASSERT_EQ(platform::settings_write_value("V", "old"), 0);
    // Written raw, the first sample would add a line reading B=1, a key of its own; the others put
    // a line end last or alone.
    for (const char* value : {"a\nB=1", "a\r", "\n"}) {
        EXPECT_EQ(platform::settings_write_value("V", value), EINVAL) << value;
        EXPECT_EQ(platform::settings_read_value("V"), "old");
    }
}

TEST(settings_store, registry_values_over_512_utf16_units_read_as_missing)
{
    zv_test::scratch_settings_store store;
    struct row {
        std::string value;
        bool readable;
    };
    const std::string euro = "\xE2\x82\xAC";           // one unit, three bytes
    const std::string clef = "\xF0\x9D\x84\x9E";       // two units (a surrogate pair)
    std::string euros;
    for (int i = 0; i < 512; ++i)
        euros += euro;
    // 256 clefs of two units each make 512 units in 1024 bytes, and 512 euros make 512 units in
    // 1536 bytes. Both just fit, and one more "a" gives 513, so neither bytes nor characters can
    // be what is counted.
    std::string clefs;
    for (int i = 0; i < 256; ++i)
        clefs += clef;
    const row rows[] = {
        {std::string(512, 'a'), true}, {std::string(513, 'a'), false}, {euros, true},
        {euros + "a", false},          {clefs, true},                  {clefs + "a", false},
    };
    // Each overlong row follows one that fits, so before holds a full 512-unit value when the
    // refusal is checked.
    for (const auto& r : rows) {
        // A value that would read as missing is never written: the last one stays.
        const auto before = platform::settings_read_value("Long");
        ASSERT_EQ(platform::settings_write_value("Long", r.value), r.readable ? 0 : EOVERFLOW) << r.value.size();
        EXPECT_EQ(platform::settings_value_refusal(r.value), r.readable ? 0 : EOVERFLOW);
        EXPECT_EQ(platform::settings_read_value("Long"), r.readable ? r.value : before) << r.value.size();
        // The section form has no such limit; the value read does.
        ASSERT_EQ(platform::settings_write_string(platform::settings_values_section, "Long", r.value), 0);
        // Reading the full text back here shows that a miss in the value read below comes from its
        // length, not from a lost write.
        EXPECT_EQ(platform::settings_read_string(platform::settings_values_section, "Long", ""), r.value);
        EXPECT_EQ(platform::settings_read_value("Long").has_value(), r.readable) << r.value.size();
    }
}

TEST(settings_store, a_failed_write_leaves_the_old_file)
{
    zv_test::scratch_settings_store store;
    ASSERT_EQ(platform::settings_write_value("Kept", "value"), 0);
    const std::string before = zv_test::scratch_dir::read(platform::settings_store_file());
    {
        // The limit equals the present file size, so a rewrite that adds 400 more characters
        // cannot fit.
        zv_test::file_size_limit limit(before.size());
        EXPECT_EQ(platform::settings_write_value("Big", std::string(400, 'b')), EFBIG);
    }
    EXPECT_EQ(zv_test::scratch_dir::read(platform::settings_store_file()), before);
    EXPECT_EQ(platform::settings_read_value("Kept"), "value");
    EXPECT_FALSE(platform::settings_read_value("Big"));
}

// Both children change the same file under different keys, P0_0 to P0_39 and P1_0 to P1_39. If one
// replaced the file from a stale copy, keys of the other would vanish and the count would fall
// short of 80.
TEST(settings_store, two_processes_writing_keep_every_value)
{
    zv_test::scratch_settings_store store;
    constexpr int values_each = 40;
    pid_t children[2] = {};
    for (int writer = 0; writer < 2; ++writer) {
        children[writer] = ::fork();
        ASSERT_GE(children[writer], 0);
        // The child leaves through _exit, so it never runs the destructor of the scratch store
        // that the parent still uses, and reports failed writes in its exit status.
        if (children[writer] == 0) {
            int failures = 0;
            for (int i = 0; i < values_each; ++i)
                failures += platform::settings_write_value("P" + std::to_string(writer) + "_" + std::to_string(i),
                                                           std::to_string(i)) != 0;
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    // Both writers are reaped before counting, so the reads below see the finished file.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    int found = 0;
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < values_each; ++i)
            found += platform::settings_read_value("P" + std::to_string(writer) + "_" + std::to_string(i)) ==
                     std::to_string(i);
    EXPECT_EQ(found, 2 * values_each);
}

}  // namespace
