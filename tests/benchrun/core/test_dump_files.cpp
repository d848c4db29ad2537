// Reserving a set of new files under one name in a scratch folder.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "benchrun/core/dump_files.h"
#include "support/scratch_dir.h"

namespace test_dump_files {

namespace br = zvbttool::benchrun;

// A name is had only where every file of the set is free: a file that
// stands is neither replaced nor joined, and a name whose files were made
// only in part keeps none of them.
TEST(reserve_new_names, takes_the_first_name_whose_whole_set_is_free)
{
    const struct {
        const char* name;
        std::vector<std::string> standing;
        std::vector<std::string> made;
        std::vector<std::string> kept_clear;
        const char* reserved;
        std::set<std::string> made_names;
    } cases[] = {
        {"nothing stands", {}, {".csv", "_s.csv"}, {}, "d", {"d.csv", "d_s.csv"}},
        {"the first file taken", {"d.csv"}, {".csv", "_s.csv"}, {}, "d_1", {"d_1.csv", "d_1_s.csv"}},
        {"the second file taken", {"d_s.csv"}, {".csv", "_s.csv"}, {}, "d_1", {"d_1.csv", "d_1_s.csv"}},
        {"a file kept clear stands", {"d.csv"}, {"_s.csv"}, {".csv"}, "d_1", {"d_1_s.csv"}},
        {"taken twice", {"d.csv", "d_1_s.csv"}, {".csv"}, {"_s.csv"}, "d_2", {"d_2.csv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zv_test::scratch_dir dir;
        std::set<std::string> names;
        for (const std::string& name : c.standing) {
            (void)dir.write(name, "kept");
            names.insert(name);
        }
        EXPECT_EQ(br::reserve_new_names(dir.path(), "d", c.made, c.kept_clear), std::optional<std::string>(c.reserved));
        for (const std::string& name : c.standing)
            EXPECT_EQ(zv_test::scratch_dir::read(dir.file(name)), "kept") << name;
        for (const std::string& name : c.made_names) {
            EXPECT_EQ(zv_test::scratch_dir::read(dir.file(name)), "") << name;
            names.insert(name);
        }
        EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), names);
    }
}

TEST(reserve_new_names, a_folder_that_takes_no_file_gives_none)
{
    zv_test::scratch_dir dir;
    EXPECT_EQ(br::reserve_new_names(dir.file("missing"), "d", {".csv"}), std::nullopt);
    EXPECT_EQ(br::reserve_new_file(dir.file("missing"), "d", ".csv"), std::filesystem::path());
}

}  // namespace
