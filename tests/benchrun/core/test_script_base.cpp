/*
 * Writes small script files, loads them and compares what comes back: the error text, the header,
 * the completed items, the extra data and the trace lines. Scripts are listed as wide strings,
 * encoded to bytes in a scratch directory and handed to load by path. load reads the file, checks
 * the header, then the items, and returns the first error as text, or an empty string on success.
 * Several tests lean on that order, ending a script with an item that has no check to show that
 * the header was accepted. The closing tests call the parameter and option helpers directly,
 * without a file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "benchrun/core/script_base.h"
#include "support/file_fixtures.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/util/zvparser.h"

namespace test_script_base {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// A device key the chip catalogue knows, for the DUT lines of the scripts.
std::uint32_t known_key()
{
    // Takes the first candidate the catalogue accepts. A result of 0 means none was, so tests that
    // need a DUT line assert on it first; otherwise "DUT 0" would fail for a reason unrelated to
    // the loader.
    for (std::uint32_t key : {0x8013u, 0x8A1Cu, 0x0771A015u})
        if (zvbtdev::device_is_known(key, false)) return key;
    return 0;
}

std::wstring dut_line()
{
    return to_wide(format_string("DUT %X", known_key()));
}

// The station's loader with two item checks of its own, so the item pass is
// seen apart from the item tables: item 100 through a parameter table, item
// 300 rejecting every text.
class checked_script : public script_base {
public:
    checked_script()
    {
        // A check gets the item's text and returns the completed text to store; an empty return
        // means rejection, which is all that item 300's check ever gives.
        item_checks[100] = [](const std::string& text) { return check_item_params(volt_table, text); };
        item_checks[300] = [](const std::string&) { return std::string(); };
    }
    std::uint32_t device_key() const { return dut_key; }

    // Each row is a name, a default and a kind. VOLT has no default, so a text without a usable
    // VOLT is rejected, while a missing DELAY is filled in as 500. The table travels as a bare
    // pointer with no length, so the empty last row must stay as its end mark.
    static constexpr param_spec volt_table[] = {
        {"VOLT", std::nullopt, param_kind::real},
        {"DELAY", "500", param_kind::dec},
        {},
    };
};

class script_load_test : public ::testing::Test {
protected:
    std::string write(const std::vector<std::wstring>& lines, const char* name = "test.msf")
    {
        // The encoded script may contain zero bytes, so the string is built from an iterator pair,
        // which keeps them; building it from a char pointer would stop at the first one.
        const byte_vector bytes = zv_test::msf_bytes(lines);
        return dir.write(name, std::string(bytes.begin(), bytes.end())).string();
    }

    zv_test::scratch_dir dir;
};

TEST_F(script_load_test, a_checked_script_loads_with_its_completed_item_texts)
{
    ASSERT_NE(known_key(), 0u);
    zv_test::trace_capture trace;
    checked_script script;
    // The item line ends in a blank, yet the expected text below has just one blank before the
    // appended DELAY.
    const std::string path = write({L"PRODUCTNAME my product", L"GU 1", dut_line(), L"RFINDEVICE 2001",
                                    L"ITEM 100 VOLT 3.3 ", L"EXTDATA BLOCK", L"0011", L"EXTDATAEND BLOCK"});
    EXPECT_EQ(script.load(path), "");
    EXPECT_EQ(script.items(), (msf_item_map{{100, L"VOLT 3.3 DELAY 500"}}));
    EXPECT_EQ(script.header().at(L"PRODUCTNAME"), L"my product");
    // PRODUCTNAME, GU, DUT and RFINDEVICE make the four; item and EXTDATA lines do not count as
    // header entries.
    EXPECT_EQ(script.header().size(), 4u);
    EXPECT_EQ(script.ext_data().at(L"BLOCK"), std::vector<std::wstring>{L"0011"});
    EXPECT_EQ(script.device_key(), known_key());
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(script_load_test, header_lines_are_held_against_the_ten_rules)
{
    ASSERT_NE(known_key(), 0u);
    struct header_case {
        std::vector<std::wstring> lines;
        std::string error;
    };
    // In UTF-16 U+10000 is the pair D800 DC00, and D800 sorts below E000; as whole code points
    // E000 comes first. The last case expects the U+10000 key to be reported although it stands
    // second in the file, so the key order must follow UTF-16 units even where wchar_t is 32 bits
    // wide.
    const std::wstring supplementary = L"\U00010000KEY 1";   // first by UTF-16 units, last by code points
    const std::wstring private_use = L"\uE000KEY 1";
    // An empty error means the header passes. Keys match in either case, and the message repeats
    // the script's own spelling, so "gu 2" gives "load gu failed". The whole value must be a
    // number: "01" passes as 1, "1x" does not. "DUT 100000001" needs 33 bits and must be refused,
    // not cut down to 1.
    const std::vector<header_case> cases = {
        {{L"PRODUCTNAME x", L"GU 1", L"GPIO_GU 2", L"SUPPLYDEVICE 2003", L"L-METERDEVICE 2101"}, ""},
        {{L"productname x", L"gu 1"}, ""},
        {{L"RFINDEVICE 2401", L"METERDEVICE 2012", L"I-METERDEVICE 2013", L"V-METERDEVICE 2014"}, ""},
        {{L"COLOR red"}, "function COLOR is unknown"},
        {{L"Color red"}, "function Color is unknown"},
        // Environment parameters pass unchecked; a key merely like one does not.
        {{L"SET:FREQEEPVAL 90", L"set:tx0eepval anything"}, ""},
        {{L"SETFREQEEPVAL 90"}, "function SETFREQEEPVAL is unknown"},
        {{L"gu 2"}, "load gu failed"},
        {{L"GU 01"}, ""},
        {{L"GU 1x"}, "load GU failed"},
        {{L"RFINDEVICE 2004"}, "load RFINDEVICE failed"},
        {{L"METERDEVICE -1"}, "load METERDEVICE failed"},
        {{L"SUPPLYDEVICE 2012"}, "load SUPPLYDEVICE failed"},
        {{L"DUT FFFFFFFF"}, "load DUT failed"},
        {{L"DUT 100000001"}, "load DUT failed"},
        {{dut_line() + L"Z"}, "load DUT failed"},
        {{L"DUT 7FFFFFF0"}, "load DUT failed"},
        {{dut_line()}, ""},
        // Of several bad lines the first by key order is reported.
        {{L"SUPPLYDEVICE 1", L"GU 5", L"RFINDEVICE 1"}, "load GU failed"},
        {{L"ZZZ 1", L"GU 5"}, "load GU failed"},
        {{private_use, supplementary}, "function " + to_multibyte(L"\U00010000KEY") + " is unknown"},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.error + " / " + to_multibyte(c.lines.front()));
        script_base script;
        std::vector<std::wstring> lines = c.lines;
        lines.push_back(L"ITEM 7 A 1");   // no check: reached only after a clean header
        const std::string error = script.load(write(lines));
        // script_base has no check for item 7, so a clean header shows up as that item's error,
        // while a bad header is returned before any item is looked at.
        EXPECT_EQ(error, c.error.empty() ? "test item 7 is unknown" : c.error);
    }
}

TEST_F(script_load_test, environment_parameters_are_kept_in_the_header)
{
    script_base script;
    const std::string error = script.load(write({L"SET:FREQEEPVAL 90", L"ITEM 7 A 1"}));
    EXPECT_EQ(error, "test item 7 is unknown");
    // The load failed on item 7, yet the header read before it is still available.
    EXPECT_EQ(script.header().at(L"SET:FREQEEPVAL"), L"90");
}

TEST_F(script_load_test, the_item_pass_stops_at_the_first_item_it_cannot_accept)
{
    struct item_case {
        std::vector<std::wstring> lines;
        std::string error;
        msf_item_map items;
    };
    // The items column holds what was accepted before the stop. In the first case 100 is completed
    // and stored, 200 has no check and ends the pass, and 300 is never reached, so its rejection
    // is not reported.
    const std::vector<item_case> cases = {
        {{L"ITEM 100 VOLT 1", L"ITEM 200 X 1", L"ITEM 300 Y 1"}, "test item 200 is unknown", {{100, L"VOLT 1 DELAY 500"}}},
        {{L"ITEM 100 VOLT 1 DELAY 20", L"ITEM 300 Y 1"}, "load test item 300 failed", {{100, L"VOLT 1 DELAY 20"}}},
        // Items are checked by number, not in file order.
        {{L"ITEM 300 Y 1", L"ITEM 100 VOLT 1"}, "load test item 300 failed", {{100, L"VOLT 1 DELAY 500"}}},
        {{L"ITEM 100 DELAY 20"}, "load test item 100 failed", {}},
        {{L"ITEM 100 VOLT high"}, "load test item 100 failed", {}},
    };
    for (const item_case& c : cases) {
        SCOPED_TRACE(c.error);
        checked_script script;
        std::vector<std::wstring> lines = {L"GU 1"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(script.load(write(lines)), c.error);
        EXPECT_EQ(script.items(), c.items);
    }
}

// An editor that strips trailing blanks leaves "ITEM 15" of "ITEM 15 ": the
// station checks it as the item with no parameters, taking what the item's
// check takes and refusing what it refuses, never leaving the item out.
TEST_F(script_load_test, an_item_line_with_nothing_after_its_number_is_checked_as_the_item)
{
    struct bare_case {
        unsigned item;
        bool loads;   // item 15's parameter is defaulted; item 5's two are mandatory
    };
    for (const bare_case& c : {bare_case{15, true}, bare_case{5, false}}) {
        SCOPED_TRACE(c.item);
        const std::wstring line = L"ITEM " + std::to_wstring(c.item);
        // The line with the trailing blank sets the expectation; the bare line must then give the
        // same error and the same items.
        script_base blank_ended;
        const std::string blank_error = blank_ended.load(write({L"GU 1", line + L" "}, "blank.msf"));
        script_base bare;
        EXPECT_EQ(bare.load(write({L"GU 1", line}, "bare.msf")), blank_error);
        EXPECT_EQ(bare.items(), blank_ended.items());
        // Equal results alone would also hold if both forms failed alike, so the expected outcome
        // is pinned for each item as well.
        EXPECT_EQ(blank_error.empty(), c.loads) << blank_error;
        EXPECT_EQ(bare.items().count(static_cast<int>(c.item)), c.loads ? 1u : 0u);
    }
}

TEST_F(script_load_test, an_item_line_whose_number_is_not_a_whole_number_refuses_the_script)
{
    zv_test::trace_capture trace;
    script_base script;
    const std::string error = script.load(write({L"GU 1", L"ITEM 15 TESTMODE Quick", L"ITEM 6x5 VALUE 7"}));
    // Lines are counted from 1 across the whole script: GU is 1, item 15 is 2 and the bad item is
    // 3. The trace carries the same text behind a fixed prefix.
    EXPECT_EQ(error, "Error: script line 3 \"ITEM 6x5 VALUE 7\": the item number is not a whole decimal number !!");
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"load script err : " + error});
}

TEST_F(script_load_test, an_item_number_without_a_check_is_unknown)
{
    script_base script;
    EXPECT_EQ(script.load(write({L"GU 1", L"ITEM 7530 RETRY 0"})), "test item 7530 is unknown");
    EXPECT_TRUE(script.items().empty());
    // The same object loads a good script after a failed one, so the earlier error does not stick.
    EXPECT_EQ(script.load(write({L"GU 1"})), "");
}

TEST_F(script_load_test, a_reader_failure_returns_its_own_text_and_is_traced)
{
    const byte_vector wrong = zv_test::msf_bytes({L"GU 1"}, zv_test::text_encoding::utf16_le, 7);
    const std::string wrong_check = dir.write("wrong.msf", std::string(wrong.begin(), wrong.end())).string();
    // A directory with a script's name exists but cannot be read as a file, which is a different
    // failure from a missing path.
    std::filesystem::create_directory(dir.file("folder.msf"));
    for (const std::string& path : {dir.file("missing.msf").string(), wrong_check, dir.file("folder.msf").string()}) {
        SCOPED_TRACE(path);
        zv_test::trace_capture trace;
        checked_script script;
        std::string error;
        // Reader failures must arrive as returned text, not as exceptions. error is declared
        // outside because the macro runs its statement in a scope of its own.
        ASSERT_NO_THROW(error = script.load(path));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(trace.lines(), std::vector<std::string>{"load script err : " + error});
    }
}

TEST_F(script_load_test, a_second_load_starts_from_empty_content)
{
    checked_script script;
    // The first script puts something into the header, the items and the extra data, so anything
    // carried over into the second load would show.
    ASSERT_EQ(script.load(write({L"PRODUCTNAME a", L"ITEM 100 VOLT 1", L"EXTDATA B", L"1", L"EXTDATAEND B"})), "");
    EXPECT_EQ(script.load(write({L"GU 1"}, "second.msf")), "");
    EXPECT_EQ(script.header(), (msf_header_map{{L"GU", L"1"}}));
    EXPECT_TRUE(script.items().empty());
    EXPECT_TRUE(script.ext_data().empty());
}

TEST(check_item_params, completes_rejects_and_overrides_as_the_table_says)
{
    static constexpr param_spec retry_table[] = {
        {"RETRY", std::nullopt, param_kind::dec},
        {"DELAY", "500", param_kind::dec},
        {},
    };
    static constexpr param_spec kinds_table[] = {
        {"R", "1.5", param_kind::real},
        {"H", "FF", param_kind::hex},
        {"B", "ON", param_kind::boolean},
        {"T", "none", param_kind::text},
        {},
    };
    struct params_case {
        const param_spec* table;
        std::string text;
        std::string result;
    };
    // Defaults are appended as blank, name, blank, value, which is why an empty text yields a
    // leading blank. A malformed value stays in place and its default is added behind it; without
    // a default the text is rejected. The last occurrence counts, so "RETRY 2 DELAY 1 RETRY x"
    // fails on x. Names outside the table, such as EXTRA, pass through. In the last row T lacks a
    // value, and every default is appended, not only T's.
    const std::vector<params_case> cases = {
        {retry_table, "RETRY 2", "RETRY 2 DELAY 500"},
        {retry_table, "RETRY", ""},
        {retry_table, "", ""},
        {retry_table, "retry 2 delay 9 EXTRA x", "retry 2 delay 9 EXTRA x"},
        {retry_table, "RETRY 2 DELAY soon", "RETRY 2 DELAY soon DELAY 500"},
        {retry_table, "RETRY two", ""},
        {retry_table, "RETRY 2 DELAY 1 RETRY x", ""},
        {kinds_table, "", " R 1.5 H FF B ON T none"},
        {kinds_table, "R -2e3 H 1a B Disable T \"a b\"", "R -2e3 H 1a B Disable T \"a b\""},
        {kinds_table, "R 1.5x H 1g B maybe T x", "R 1.5x H 1g B maybe T x R 1.5 H FF B ON"},
        {kinds_table, "R 1 H 1 B 1 T", "R 1 H 1 B 1 T R 1.5 H FF B ON T none"},
    };
    for (const params_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check_item_params(c.table, c.text), c.result);
    }
    // The appended default is the value a later reader finds, the malformed one is shadowed.
    std::uint32_t delay = 0;
    // The text read here is "RETRY 2 DELAY soon DELAY 500", so the reader must settle on the
    // second DELAY, the same last-one-counts rule the check applies.
    EXPECT_TRUE(zvparser::create(check_item_params(retry_table, "RETRY 2 DELAY soon"))->get_ulong("DELAY", delay));
    EXPECT_EQ(delay, 500u);
}

TEST(read_8852_extlog_options, absent_ids_leave_the_defaults_and_present_ones_override)
{
    // The starting values are the opposite of the expected defaults, so the call has to write all
    // five outputs even when no option is present.
    int hop_mode = 0;
    int hopping = 0;
    bool low = true;
    bool mid = true;
    bool high = true;
    read_8852_extlog_options({}, hop_mode, hopping, low, mid, high);
    EXPECT_EQ(hop_mode, 3);
    EXPECT_EQ(hopping, 3);
    EXPECT_FALSE(low || mid || high);

    // The hop texts turn into numbers other than the default 3, and a flag can be switched on by
    // either "ON" or "1".
    read_8852_extlog_options({{11, "ANY"}, {10, "HOPOFF"}, {4, "ON"}, {6, "1"}}, hop_mode, hopping, low, mid, high);
    EXPECT_EQ(hop_mode, 2);
    EXPECT_EQ(hopping, 1);
    EXPECT_TRUE(low);
    EXPECT_FALSE(mid);
    EXPECT_TRUE(high);
}

}  // namespace
