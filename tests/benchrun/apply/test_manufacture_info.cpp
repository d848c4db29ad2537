/*
 * Checks how lines of the form "name,data" become rows, how rows are joined into one text, and how
 * the manufacture page stores that text under MANUFACTURE_INFO. A file passes through load_file()
 * into the page's rows, and leaving the page or calling store() writes them out. load_file()
 * returns a message on refusal and nothing on success, so a false result is the good case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchrun/apply/manufacture_info.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "support/scratch_dir.h"

namespace test_manufacture_info {

using namespace zvbttool;
using namespace zvbttool::benchrun;

TEST(manufacture_rows, SplitAtTheFirstCommaAndSkipLinesWithout)
{
    // Only the first comma splits, so "AB,12" stays whole. An empty name or empty data still makes
    // a row; the line without a comma is dropped, giving four rows from five lines.
    const auto rows = manufacture_rows({"MODEL,AB,12", ",X", "X,", "no comma", "BATCH,A12"});
    // This must stop the test on a mismatch, because the loop below indexes the expected list by
    // the number of rows.
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"MODEL", "AB,12"}, {"", "X"}, {"X", ""}, {"BATCH", "A12"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].first) << i;
        EXPECT_EQ(rows[i].data, expected[i].second) << i;
    }
    // Each pair ends in a comma, the last one too, so no rows give an empty text.
    EXPECT_EQ(manufacture_info_text({{"BATCH", "A12"}, {"LINE", "3"}}), "BATCH:A12,LINE:3,");
    EXPECT_EQ(manufacture_info_text({}), "");
}

class manuf_info_form_test : public zv_test::station_store_test {
protected:
    manuf_info_form_test()
    {
        init_datacenter_defaults();
        form.load();
        form.read_applied();
        form.show();
    }
    // The key must exist even when its text is empty; a missing key fails the test here.
    std::string stored()
    {
        std::string text;
        EXPECT_TRUE(dc_get_string(MANUFACTURE_INFO, text));
        return text;
    }

    zv_test::scratch_dir folder;
    manuf_info_form form;
};

TEST_F(manuf_info_form_test, ASecondFileReplacesTheRowsAndLeavingStoresThem)
{
    EXPECT_FALSE(form.load_file(folder.write("a.txt", "BATCH,A12\r\nLINE,3\n")));
    EXPECT_FALSE(form.load_file(folder.write("b.txt", "MODEL,AB,12\nplain\n")));
    ASSERT_EQ(form.rows().size(), 1u);
    EXPECT_TRUE(form.kill_active().may_leave);
    EXPECT_EQ(stored(), "MODEL:AB,12,");
    // A file whose lines hold no comma empties the list without a message.
    EXPECT_FALSE(form.load_file(folder.write("c.txt", "plain\n")));
    EXPECT_TRUE(form.rows().empty());
}

TEST_F(manuf_info_form_test, FilesWithoutLinesAreRefusedAndTheListKept)
{
    ASSERT_FALSE(form.load_file(folder.write("a.txt", "BATCH,A12\n")));
    // In the long file the first line is valid, but the 9000-character one spoils the whole file:
    // the row keeps "A12" and does not become "B".
    const std::vector<std::filesystem::path> refused = {
        folder.file("missing.txt"),
        folder.write("empty.txt", ""),
        folder.write("long.txt", "BATCH,B\nNAME," + std::string(9000, 'x') + "\n"),
    };
    for (const auto& file : refused) {
        const auto message = form.load_file(file);
        ASSERT_TRUE(message) << file;
        EXPECT_EQ(*message, L"Load a txt file of Manufacture Information");
        ASSERT_EQ(form.rows().size(), 1u);
        EXPECT_EQ(form.rows()[0].data, "A12");
    }
}

TEST_F(manuf_info_form_test, AfterApplyShowingAndLeavingStoresAnEmptyText)
{
    ASSERT_FALSE(form.load_file(folder.write("a.txt", "BATCH,A12\n")));
    // Puts "BATCH:A12," in the store first, so the empty text at the end shows that leaving really
    // overwrote it.
    form.store();
    dc_set_bool(APPLIED, true);
    form.read_applied();
    form.applied_changed();
    form.show();
    EXPECT_FALSE(form.control(mi_load)->enabled);
    EXPECT_FALSE(form.control(mi_clear)->enabled);
    EXPECT_TRUE(form.kill_active().may_leave);
    EXPECT_EQ(stored(), "");
}

}  // namespace
