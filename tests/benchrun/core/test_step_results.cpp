/*
 * Checks the text forms that results take for display: the item-and-code text of a failure, the
 * fields of a final notification, stored values formatted by column kind, and column titles. The
 * functions are called directly on literal inputs, with no tester, fixture or shared state, so the
 * tests can run in any order. Most cases sit in tables that pair an input with its exact text.
 */
#include <gtest/gtest.h>

#include <string>

#include "benchrun/core/result_columns.h"
#include "benchrun/core/step_result.h"

namespace test_step_results {

namespace br = zvbttool::benchrun;

TEST(StepResults, CodeTextsNameItemAndCode)
{
    struct row {
        br::errline_type result;
        const char* text;
    };
    // An item of 0 is widened to 0000 while 20 stays as it is. The code gets at least two digits,
    // so 5 becomes 05 but 123 is not cut.
    const row rows[] = {
        {br::errline_type(1100, 5, "x"), "1100-05"},
        {br::errline_type(0, 97, "x"), "0000-97"},
        {br::errline_type(0, 50, ""), "0000-50"},
        {br::errline_type(20, 123, ""), "20-123"},
        {br::errline_type(), ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(br::errline_code_text(r.result), r.text);
}

TEST(StepResults, ResultMakerFillsTheFinalNotification)
{
    const auto info = br::ui_info::make_result("1100-05", false, 1100, 5, "low");
    EXPECT_EQ(info.kind, 12);
    EXPECT_EQ(info.text1(), "1100-05");
    EXPECT_EQ(info.pass_flag, 0);
    EXPECT_EQ(info.item, 1100);
    EXPECT_EQ(info.code, 5);
    EXPECT_EQ(info.message, "low");
    EXPECT_EQ(br::ui_info::make_value(0xFF9600).colour, 0xFF9600);
    EXPECT_EQ(br::ui_info::make_value(0xFF9600).kind, 3);
}

TEST(ResultColumns, StoredValuesReadByKind)
{
    struct row {
        int kind;
        const char* stored;
        const char* shown;
    };
    // Trailing characters spoil the whole number, so "12abc" reads 0, not 12, while a leading
    // space is accepted. An unreadable real gives "0.0", unlike a stored zero, which gives
    // "0.0000".
    const row rows[] = {
        {br::kind_integer, "0", "0"},       {br::kind_text, "0", "0"},          {br::kind_boolean, "0", "0"},
        {br::kind_real, "0", "0.0000"},     {br::kind_hex8, "0", "0x00"},       {br::kind_integer, "42", "42"},
        {br::kind_integer, "abc", "0"},     {br::kind_boolean, "PASS", "1"},    {br::kind_boolean, "no", "0"},
        {br::kind_real, "12.5", "12.5000"}, {br::kind_real, "abc", "0.0"},      {br::kind_hex16, "ff", "0x00FF"},
        {br::kind_hex32, "1A2B", "0x00001A2B"}, {br::kind_text, "a b", "a b"},  {br::kind_utf8, "\xC3\xA9", "\xC3\xA9"},
        {br::kind_integer, " 5", "5"},      {br::kind_integer, "12abc", "0"},   {br::kind_integer, "3.7", "0"},
        {br::kind_integer, "", "0"},
    };
    for (const row& r : rows)
        EXPECT_EQ(br::format_result_value(r.kind, r.stored), r.shown) << r.kind << " " << r.stored;
}

TEST(ResultColumns, TitleIsTheTextAfterTheFirstColon)
{
    EXPECT_EQ(br::column_title("058000:ITEM NO"), "ITEM NO");
    EXPECT_EQ(br::column_title("000035:TOTALTIME(sec)"), "TOTALTIME(sec)");
    EXPECT_EQ(br::column_title("a:b:c"), "b:c");
    EXPECT_EQ(br::column_title("plain"), "plain");
}

}  // namespace
