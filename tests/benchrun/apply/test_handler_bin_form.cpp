/*
 * Checks the page that shows the bin of each test item and that edits, loads and saves those bins
 * as a text file with a checksum. The fixture fills the shared store and the bin map, then made()
 * stores a handler type, builds a page and shows it. Tests work on the page's controls and files,
 * then compare the returned message, the page's rows and the bin map behind get_bin_number. Store
 * and map outlive a page, so the loops over refused loads set item 0 to bin 3 again after every
 * made().
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "benchrun/apply/handler_bin_form.h"
#include "benchrun/core/bins.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "support/pipe_failsafe.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"

namespace test_handler_bin_form {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// The file of the rows 0000 (bin 4) and PASS (bin 1).
const std::string two_row_file = "0000,4\r10000,1\rCHECKSUM 3773\n";

class handler_bin_form_test : public zv_test::station_store_test {
protected:
    handler_bin_form_test()
    {
        init_datacenter_defaults();
        init_bin_base({});   // items 0 (bin 4) and 10000 (bin 1)
    }

    // Replaces the page held in form, so a reference from an earlier call dangles afterwards: a
    // test must finish with one page before it asks for the next. Keys the first show should see,
    // such as APPLIED, have to be in the store before this call.
    handler_bin_form& made(const std::string& type = "PKX_ATS")
    {
        // The page learns its handler type from the store, not from an argument, so the key is
        // written before the page is built and shown.
        dc_set_string(STRI_ATUO_HANDLER_TYPE, type);
        form = std::make_unique<handler_bin_form>(station_ports{{"/dev/ttyS0", "/dev/ttyUSB0"}, {"/dev/ttyUSB0"}},
                                                  "/opt/benchrun");
        form->load();
        form->read_applied();
        form->show();
        return *form;
    }
    // Moves the selection of the type box and nothing more. The reaction to it is a separate call,
    // handler_type_changed(), which lets a test look at both the refusal and a save made while the
    // new type is selected.
    void choose_type(const char* type)
    {
        select_combo_text(hp_type, type, *form);
    }

    zv_test::scratch_dir folder;
    std::unique_ptr<handler_bin_form> form;
};

TEST(hbin_checksum, TheTwoRowsGive3773AndTheBytesAreExact)
{
    // The sum is taken over the lines without their ends. That is why the same 3773 holds for
    // files with CR, LF or CRLF in the load test below.
    EXPECT_EQ(hbin_checksum({"0000,4", "10000,1"}), 3773u);
    // Rows go in with the item text of the page, so PASS has to come out as item 10000. Data lines
    // end in CR and the checksum line in LF, which the byte comparison pins down.
    const auto bytes = hbin_file_bytes({{"0000", "4"}, {"PASS", "1"}}, "PKX_ATS");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, two_row_file);
}

TEST(check_bin_range, ByHandlerType)
{
    struct row {
        const char* type;
        const char* bin;
        bool in_range;
    };
    // The limits are 24 for HT3000, whatever the case of its letters, and 6 for PKX_ATS; both are
    // tested at the limit and one past it. The text x counts as in range because the range check
    // judges numbers alone: a load reports such a bin as Get Data Failed instead.
    const row rows[] = {
        {"HT3000", "24", true},   {"HT3000", "25", false},  {"ht3000", "25", false}, {"HT3000", "x", true},
        {"PKX_ATS", "6", true},   {"PKX_ATS", "7", false},  {"PKX_ATS", "x", true},  {"MANUAL", "999", true},
        {"OTHER", "999", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(check_bin_range(r.type, r.bin), r.in_range) << r.type << " " << r.bin;
}

TEST_F(handler_bin_form_test, SavedFileLoadsBackAndItsLineEndsMayVary)
{
    auto& page = made();
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(page.rows()[0].item_text, "0000");
    EXPECT_EQ(page.rows()[1].item_text, "PASS");
    const auto file = folder.file("bins.hbin");
    const auto saved = page.save_bin_file(file);
    EXPECT_EQ(saved.text, L"Save File Success");
    EXPECT_EQ(saved.caption, L"Benchrun");
    EXPECT_EQ(zv_test::scratch_dir::read(file), two_row_file);

    // The fourth text has a blank line at the start, one between the rows and no line end after
    // the checksum. Blank lines before the checksum line are skipped, and the last line needs no
    // terminator.
    for (const char* text : {"0000,4\r10000,1\rCHECKSUM 3773\n", "0000,4\n10000,1\nCHECKSUM 3773\n",
                             "0000,4\r\n10000,1\r\nCHECKSUM 3773\r\n", "\n0000,4\r\n\r\n10000,1\rCHECKSUM 3773"}) {
        const auto loaded = page.load_bin_file(folder.write("in.hbin", text));
        EXPECT_EQ(loaded.text, L"Load File Success") << text;
        EXPECT_FALSE(loaded.error);
    }
}

// Each content breaks one rule of the file format, and the message must name that rule. After a
// refusal both the bin map and the rows on the page must still hold the old bin, so a load may not
// store bins while it is still reading lines.
TEST_F(handler_bin_form_test, LoadRefusesBadFilesAndChangesNothing)
{
    struct row {
        const char* type;
        std::string content;
        const wchar_t* message;
    };
    // Several rows carry the wrong CHECKSUM 1 on purpose: the fault in the data line has to be
    // reported first. Item 0040 is not in the script either, yet its line is refused for its form,
    // as items are compared later. 7 and 25 lie one past the limits of their types, and 3774 is
    // one more than the right sum.
    const std::vector<row> rows = {
        {"PKX_ATS", "0040,2,1\r10000,1\rCHECKSUM 1\n", L"The Data Format Is Error"},
        {"PKX_ATS", "0040,x\r10000,1\rCHECKSUM 1\n", L"Get Data Failed"},
        {"PKX_ATS", "0000,7\r10000,1\rCHECKSUM 1\n", L"Load file into Bin over range"},
        {"HT3000", "0000,25\r10000,1\rCHECKSUM 1\n", L"Load file into Bin over range"},
        {"PKX_ATS", "0000,4\r10000,1\rCHECKSUM 3774\n", L"CheckSum compare fail"},
        {"PKX_ATS", "0000,4\r10000,1\rCHECKSUM\n", L"The Data Checksum Format Is Error"},
        {"PKX_ATS", "0000,4\r10000,1\rCHECKSUM x\n", L"Get Data Checksum Failed"},
        // A partial file (no checksum line) fails on its last data line.
        {"PKX_ATS", "0000,4\r10000,1\r", L"The Data Checksum Format Is Error"},
        {"PKX_ATS", "", L"The Data Checksum Format Is Error"},
        {"PKX_ATS", "\r\n\r\n", L"The Data Checksum Format Is Error"},
    };
    for (const auto& r : rows) {
        auto& page = made(r.type);
        // Bin 3 differs from the 4 in the files, so a load that wrote its first row before failing
        // would show. The second show() is needed because made() filled the rows before the map
        // was changed.
        set_bin_number(0, 3);
        page.show();
        const auto loaded = page.load_bin_file(folder.write("bad.hbin", r.content));
        EXPECT_EQ(loaded.text, r.message) << r.type << " " << r.content;
        EXPECT_EQ(loaded.caption, L"ERROR");
        EXPECT_EQ(get_bin_number(0), 3) << "bin map unchanged";
        EXPECT_EQ(page.rows()[0].bin, "3");
    }
    // A path with no file behind it gives its own message, apart from those for bad content.
    EXPECT_EQ(made().load_bin_file(folder.file("missing.hbin")).text, L"Open File Failed");
}

TEST_F(handler_bin_form_test, FileItemsMustMatchTheScriptsItems)
{
    auto& page = made();
    const std::string three = "0000,4\r0040,2\r10000,1\r";
    // Computes the right checksum for the given lines, so that these files pass the checksum
    // comparison and reach the comparison with the script's items, which comes after it.
    const auto sum = [](std::vector<std::string> lines) { return std::to_string(hbin_checksum(lines)); };
    // Three items against the station's two fail on the count. The next file has two items, but
    // 0040 stands where the station has 0000, so it passes the count and fails on the item itself.
    EXPECT_EQ(page.load_bin_file(folder.write("a.hbin", three + "CHECKSUM " + sum({"0000,4", "0040,2", "10000,1"}) + "\n")).text,
              L"The file and msf are not the same size");
    EXPECT_EQ(page.load_bin_file(folder.write("b.hbin", "0040,4\r10000,1\rCHECKSUM " + sum({"0040,4", "10000,1"}) + "\n")).text,
              L"Compare file and msf's test item failed");

    // A MANUAL page takes any bin.
    auto& manual = made("MANUAL");
    // Bin 99 would be over range for PKX_ATS, whose limit is 6. MANUAL has no limit, so the value
    // reaches both the bin map and the row shown on the page.
    const auto loaded = manual.load_bin_file(folder.write("c.hbin", "0000,99\r10000,1\rCHECKSUM " + sum({"0000,99", "10000,1"}) + "\n"));
    EXPECT_EQ(loaded.text, L"Load File Success");
    EXPECT_EQ(get_bin_number(0), 99);
    EXPECT_EQ(manual.rows()[0].bin, "99");
}

// The bin map holds int: a bin past the largest one is no usable number,
// whatever the type takes, even with a correct checksum.
TEST_F(handler_bin_form_test, ABinPastTheLargestIntIsNoUsableNumber)
{
    struct row {
        const char* bin;
        const wchar_t* message;
    };
    // 2147483647 is the largest 32-bit int and still loads. The others fit an unsigned 32-bit
    // number but not an int: cast down, 4294967295 would turn into -1 and 4294967294 into -2, so
    // the reader has to refuse them before any conversion.
    const row rows[] = {
        {"2147483647", L"Load File Success"},
        {"2147483648", L"Get Data Failed"},
        {"4294967294", L"Get Data Failed"},
        {"4294967295", L"Get Data Failed"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bin);
        // MANUAL takes any bin, which keeps the range check out of the way and leaves the size of
        // the number as the one reason to refuse.
        auto& page = made("MANUAL");
        set_bin_number(0, 3);
        page.show();
        const std::string line = std::string("0000,") + r.bin;
        const std::string file = line + "\r10000,1\rCHECKSUM " + std::to_string(hbin_checksum({line, "10000,1"})) + "\n";
        EXPECT_EQ(page.load_bin_file(folder.write("big.hbin", file)).text, r.message);
        // The expected message decides the expected bin: the new value after a success, the
        // earlier 3 after a refusal. The wstring makes this a comparison of text and not of two
        // pointers.
        const bool loaded = std::wstring(r.message) == L"Load File Success";
        EXPECT_EQ(get_bin_number(0), loaded ? 2147483647 : 3);
        EXPECT_EQ(page.rows()[0].bin, loaded ? "2147483647" : "3");
    }
}

// The answers in the order the checks come, also past the station's number
// of items and in every encoding the reader takes.
TEST_F(handler_bin_form_test, LoadAnswersInTheOrderOfItsChecks)
{
    const auto sum = [](const std::vector<std::string>& lines) { return std::to_string(hbin_checksum(lines)); };
    // Five items where the station has two. With them a file can be wrong in its count and in a
    // second way at once, which shows the check that answers first.
    const std::vector<std::string> five = {"0000,4", "0040,2", "0050,3", "0060,1", "10000,1"};
    std::string five_rows;
    for (const auto& line : five)
        five_rows += line + "\r";
    // Puts the little-endian mark FF FE in front and a zero byte after each character, which is
    // correct UTF-16 for ASCII text such as these files. The braces build a string of two
    // characters, so the zero byte is kept.
    const auto utf16le = [](const std::string& text) {
        std::string out = "\xFF\xFE";
        for (const char c : text)
            out += std::string{c, '\0'};
        return out;
    };
    struct row {
        const char* name;
        std::string content;
        const wchar_t* message;
        int bin_of_item_0;   // after the load
    };
    // The order shown is: form and range of the lines, then the checksum, then the count of items.
    // Items are counted once each, so three lines with 0000 twice still match two items and the
    // later bin 2 stays. In the last row the final line holds a space and is not blank; it stands
    // where the checksum line should, and CHECKSUM 3773 is then judged as a data line.
    const std::vector<row> rows = {
        {"more items than the station, then a bad line", five_rows + "0070,2,2\rCHECKSUM 1\n",
         L"The Data Format Is Error", 3},
        {"more items than the station, then a bin past the type's range", five_rows + "0070,9\rCHECKSUM 1\n",
         L"Load file into Bin over range", 3},
        {"more items than the station, wrong checksum", five_rows + "CHECKSUM 1\n", L"CheckSum compare fail", 3},
        {"more items than the station, right checksum", five_rows + "CHECKSUM " + sum(five) + "\n",
         L"The file and msf are not the same size", 3},
        {"a later line of an item wins", "0000,4\r0000,2\r10000,1\rCHECKSUM " + sum({"0000,4", "0000,2", "10000,1"}) + "\n",
         L"Load File Success", 2},
        {"UTF-16 LE", utf16le(two_row_file), L"Load File Success", 4},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + two_row_file, L"Load File Success", 4},
        {"a blank line last", two_row_file + "\r\n \r\n", L"The Data Format Is Error", 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto& page = made();
        // 3 is the bin of item 0 in none of the files that load, which give 2 or 4, so a 3
        // afterwards means that the map was not touched.
        set_bin_number(0, 3);
        EXPECT_EQ(page.load_bin_file(folder.write("order.hbin", r.content)).text, r.message);
        EXPECT_EQ(get_bin_number(0), r.bin_of_item_0);
    }
}

TEST_F(handler_bin_form_test, SaveRefusesABinOutOfRangeAndKeepsTheOldFileWhole)
{
    auto& page = made("HT3000");
    select_combo_text(hp_bin, "9", page);
    page.modify();   // row 0000 -> bin 9
    const auto file = folder.write("bins.hbin", two_row_file);
    // Bin 9 fits HT3000 but is past the 6 of PKX_ATS. The change is refused and the mode stays
    // HT3000, yet the save is refused as well: it judges the bins by the type selected in the box,
    // not by the mode.
    choose_type("PKX_ATS");
    EXPECT_EQ(page.handler_type_changed()->text, L"Select Bin over range");
    EXPECT_EQ(page.mode(), handler_mode_ht3000) << "the enabling stays";
    const auto saved = page.save_bin_file(file);
    EXPECT_EQ(saved.text, L"Select Bin over range");
    // The refusal must come before the file is opened for writing, or the old content would
    // already be cut off.
    EXPECT_EQ(zv_test::scratch_dir::read(file), two_row_file);

    choose_type("HT3000");
    EXPECT_FALSE(page.handler_type_changed());
    // The bins are in range again, so the save gets as far as creating the file and fails there,
    // because the folder new does not exist.
    EXPECT_EQ(page.save_bin_file(folder.file("new/none.hbin")).text, L"Create File Failed");
}

// A named pipe no program reads at the bin file's name refuses the save at
// once, and the trace beside "Create File Failed" names what stands there.
TEST_F(handler_bin_form_test, SaveToAPipeWithoutAReaderFailsAtOnceNamingIt)
{
    auto& page = made();
    const auto pipe = folder.file("bins.hbin");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    zv_test::trace_capture trace;
    // An ordinary open for writing blocks on a named pipe until a reader comes. The call therefore
    // runs under without_waiting_on, so that a save that waits cannot hang the test run. The
    // expected text in the trace is the system's wording for ENXIO, the error of a non-blocking
    // open for writing when nobody reads.
    const auto saved =
        zv_test::without_waiting_on(pipe, zv_test::pipe_end::write, [&] { return page.save_bin_file(pipe); });
    EXPECT_EQ(saved.text, L"Create File Failed");
    EXPECT_TRUE(saved.error);
    EXPECT_TRUE(trace.contains("[ERROR] save bin file " + pipe.string() +
                               " : No such device or address (a named pipe, not a regular file)"))
        << ::testing::PrintToString(trace.lines());
}

TEST_F(handler_bin_form_test, ModifyChangesTheBinAtOnce)
{
    auto& page = made("PKX_ATS");
    // The bin box offers as many entries as the type has bins, here the 6 of PKX_ATS.
    EXPECT_EQ(page.control(hp_bin)->entries.size(), 6u);
    select_combo_text(hp_item, "PASS", page);
    select_combo_text(hp_bin, "5", page);
    page.modify();
    EXPECT_EQ(get_bin_number(passed_bin_item), 5);
    EXPECT_EQ(page.rows()[1].bin, "5");
    // With no item selected, modify() has no row to change. Bin 2 is chosen first so that a change
    // made by mistake would replace the 5.
    page.control(hp_item)->selection = -1;
    select_combo_text(hp_bin, "2", page);
    page.modify();
    EXPECT_EQ(get_bin_number(passed_bin_item), 5) << "no item selected: nothing";
}

TEST_F(handler_bin_form_test, EnableTablePerMode)
{
    struct row {
        const char* type;
        std::vector<int> enabled;
    };
    const std::vector<row> rows = {
        {"MANUAL", {hp_type}},
        {"HT3000", {hp_type, hp_item, hp_bin, hp_list, hp_modify, hp_number, hp_com_port, hp_baud, hp_load, hp_save}},
        {"PKX_ATS", {hp_type, hp_item, hp_bin, hp_list, hp_modify, hp_number, hp_folder, hp_select, hp_load, hp_save}},
        {"ELSE", {}},
    };
    for (const auto& r : rows) {
        auto& page = made(r.type);
        // Goes through the whole table and not just the expected ids, so a control that is enabled
        // but missing from the row's list fails too. ELSE stands for a type the page does not
        // know: even the type box is disabled.
        for (const auto& entry : handler_page_enable_table) {
            const bool expected = std::find(r.enabled.begin(), r.enabled.end(), entry.id) != r.enabled.end();
            EXPECT_EQ(page.control(entry.id)->enabled, expected) << r.type << " " << entry.id;
        }
    }
    // Set before made() so that the first show already sees it. An applied station locks all
    // controls of the table, the type box included. This comes last because the key would lock the
    // pages of the loop as well.
    dc_set_bool(APPLIED, true);
    auto& applied = made("PKX_ATS");
    for (const auto& entry : handler_page_enable_table)
        EXPECT_FALSE(applied.control(entry.id)->enabled) << entry.id;
}

TEST_F(handler_bin_form_test, APageFirstShownAfterApplyLeavesTheKeysUnchanged)
{
    // This port is not among those made() hands to the page, so the page has no entry of its own
    // for it. Leaving the page must still not replace the stored port with another one.
    dc_set_string(STRI_SLT_COM_PORT, "/dev/pts/77");
    dc_set_size(SIZE_SLT_COM_BAUDRATE, 9600);
    dc_set_string(STRI_HANDLER_NUM, "H-07");
    dc_set_bool(APPLIED, true);
    auto& page = made("HT3000");
    EXPECT_TRUE(page.kill_active().may_leave);
    std::string text;
    ASSERT_TRUE(dc_get_string(STRI_ATUO_HANDLER_TYPE, text));
    EXPECT_EQ(text, "HT3000");
    ASSERT_TRUE(dc_get_string(STRI_SLT_COM_PORT, text));
    EXPECT_EQ(text, "/dev/pts/77");
    ASSERT_TRUE(dc_get_string(STRI_HANDLER_NUM, text));
    EXPECT_EQ(text, "H-07");
    std::uint32_t baud = 0;
    ASSERT_TRUE(dc_get_size(SIZE_SLT_COM_BAUDRATE, baud));
    EXPECT_EQ(baud, 9600u);
    bool automatic = false;
    ASSERT_TRUE(dc_get_bool(BOOL_ENABLE_AUTO_HANDLER, automatic));
    EXPECT_TRUE(automatic);
}

TEST_F(handler_bin_form_test, AMissingKeyOnShowGivesTheMessage)
{
    auto& page = made("PKX_ATS");
    EXPECT_FALSE(page.show_message());
    dc_remove_element(STRI_HANDLER_NUM);
    // The message belongs to the latest show: the first one found all its keys and left none, the
    // second misses STRI_HANDLER_NUM. show() itself returns normally, so a caller has to ask
    // show_message().
    page.show();
    ASSERT_TRUE(page.show_message());
    EXPECT_EQ(page.show_message()->text, L"Update UI Information Failed");
}

TEST_F(handler_bin_form_test, AnEmptyListIsNotSaved)
{
    handler_bin_form empty(station_ports{}, "/opt");
    // Built by hand because made() would also show the page and fill its rows. After load() alone
    // the list is empty, and the save must refuse before it touches the file that already stands
    // there.
    empty.load();
    const auto file = folder.write("keep.hbin", two_row_file);
    EXPECT_EQ(empty.save_bin_file(file).text, L"The Bin List Is Empty");
    EXPECT_EQ(zv_test::scratch_dir::read(file), two_row_file);
}

}  // namespace
