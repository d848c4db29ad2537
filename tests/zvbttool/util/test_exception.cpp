/*
 * Checks the message and fields of zvbttool exceptions and the replaceable trace printer. An
 * exception made from a code takes its message text from the system, while one made from text
 * keeps that text as its description; both build a line of the form "ERROR code [function:line]
 * desc:". The trace printer is one shared function pointer, which its test swaps and puts back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "zvbttool/platform/error_text.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace test_exception {

std::string expected_prefix_dec(int code, const char* fn, int line)
{
    return "ERROR " + std::to_string(code) + " [" + fn + ":" + std::to_string(line) + "] desc:";
}

TEST(exception, code_below_0x10000000_is_decimal_with_the_system_text)
{
    const auto e = zvbttool::exception_from_code(ENOENT, "f", 10);
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_STREQ(e.function, "f");
    EXPECT_EQ(e.line, 10);
    // The system text appears only in what(); description stays empty for an exception made from a
    // code.
    EXPECT_TRUE(e.description.empty());
    const std::string system_text = zvbttool::platform::system_error_text(ENOENT);
    EXPECT_FALSE(system_text.empty());
    EXPECT_EQ(std::string(e.what()), expected_prefix_dec(ENOENT, "f", 10) + system_text);
}

TEST(exception, large_and_negative_codes_are_hexadecimal)
{
    struct row {
        int code;
        const char* prefix;
    };
    const row rows[] = {
        {0x10000000, "ERROR 0x10000000 [f:10] desc:"},
        {-1, "ERROR 0xFFFFFFFF [f:10] desc:"},
        {-2, "ERROR 0xFFFFFFFE [f:10] desc:"},
    };
    for (const auto& r : rows) {
        const auto e = zvbttool::exception_from_code(r.code, "f", 10);
        // rfind from position 0 tests for a prefix, since the text after desc: comes from the
        // system.
        EXPECT_EQ(std::string(e.what()).rfind(r.prefix, 0), 0u) << e.what();
        EXPECT_EQ(e.code, r.code);
    }
    // Codes the system has no text for leave desc empty.
    EXPECT_STREQ(zvbttool::exception_from_code(-1, "f", 10).what(), "ERROR 0xFFFFFFFF [f:10] desc:");
}

TEST(exception, from_text_uses_code_87_and_the_utf8_description)
{
    // 87 is printed as 0x57 here, though exception_from_code prints codes of that size in decimal.
    const auto e = zvbttool::exception_from_text(L"abc", "f", 3);
    EXPECT_STREQ(e.what(), "ERROR 0x57 [f:3] desc:abc");
    EXPECT_EQ(e.code, 87);
    EXPECT_EQ(e.description, L"abc");

    const auto euro = zvbttool::exception_from_text(L"\u20AC", "g", 1);
    EXPECT_STREQ(euro.what(), "ERROR 0x57 [g:1] desc:\xE2\x82\xAC");
}

TEST(exception, long_description_is_cut_to_515_characters)
{
    const std::wstring long_text(600, L'x');
    const auto e = zvbttool::exception_from_text(long_text, "f", 3);
    // The limit covers the prefix too: its 22 characters leave room for 493 of the 600 x's, while
    // description keeps them all.
    EXPECT_EQ(std::strlen(e.what()), 515u);
    EXPECT_EQ(e.description, long_text);
}

TEST(exception, copies_carry_every_field)
{
    try {
        throw zvbttool::exception_from_text(L"copied", "zvbttool::x", 42);
    } catch (const zvbttool::exception& caught) {
        zvbttool::exception copy = caught;
        EXPECT_STREQ(copy.what(), caught.what());
        EXPECT_EQ(copy.code, 87);
        EXPECT_EQ(copy.line, 42);
        EXPECT_STREQ(copy.function, "zvbttool::x");
        EXPECT_EQ(copy.description, L"copied");
    }
}

namespace ns {
// Gives the macro a function nested in two namespaces and a class, so each level must show up in
// the recorded name.
struct thrower {
    static void fail() { ZV_THROW_CODE(EACCES); }
};
}  // namespace ns

TEST(exception, throw_macro_records_the_qualified_function_name)
{
    try {
        ns::thrower::fail();
        FAIL() << "no throw";
    } catch (const zvbttool::exception& e) {
        EXPECT_STREQ(e.function, "test_exception::ns::thrower::fail");
        EXPECT_EQ(e.code, EACCES);
    }
}

std::string seen;
void record_format(const char* format, ...) { seen = format; }

TEST(trace, default_sink_discards_and_can_be_routed)
{
    EXPECT_EQ(zvbttool::get_trace_printer(), &zvbttool::trace_nop);
    zvbttool::get_trace_printer()("[INFO] %d %s", 1, "nothing happens");

    const auto previous = zvbttool::set_trace_printer(&record_format);
    zvbttool::get_trace_printer()("line %d", 7);
    EXPECT_EQ(seen, "line %d");
    zvbttool::set_trace_printer(previous);
    EXPECT_EQ(zvbttool::get_trace_printer(), &zvbttool::trace_nop);
}

}  // namespace
