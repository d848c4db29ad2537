/*
 * Checks the tokenizer, the parser that walks its tokens with a cursor, and zvparser, which reads
 * the same kind of text as pairs of key and value. A parser's number read moves the cursor only
 * when it succeeds, and returns its upper limit as the sign of failure. zvparser's getters look up
 * a key instead, return true or false and leave the output as it was on failure. Phrases and keys
 * are compared without regard to case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvbttool/util/parser.h"
#include "zvbttool/util/zvparser.h"

namespace test_parser {

using zvbttool::keyword_phrase;
using zvbttool::make_parser;
using strings = std::vector<std::string>;

TEST(parser, tokenizing)
{
    struct tokenize_case {
        const char* name;
        std::string text;
        strings tokens;
    };
    // Inside single quotes, = and two hex digits stand for one byte, so 'x=41y' gives xAy. A quote
    // opens a token only at its start. Outside quotes, blanks and control bytes separate tokens;
    // inside them, tab and line ends are kept, but another control byte closes the token, and what
    // follows starts a new one. Texts with a NUL pass their length, as a plain literal would be
    // cut there.
    const tokenize_case cases[] = {
        {"quoted tokens and escapes", "A  'x=41y'\t\"b c\" D", {"A", "xAy", "b c", "D"}},
        {"incomplete escape is dropped", "'x=4'", {"x"}},
        {"non-hex escape digit counts as 0", "'a=G1'", {std::string("a\x01")}},
        {"lower-case escape and escaped quote", "'=6a=27'", {"j'"}},
        {"double quotes do not decode", "\"x=41\"", {"x=41"}},
        {"empty text", "", {}},
        {"blanks only", " \t\r\n ", {}},
        {"control byte at the start", "\x01" "A B", {}},
        {"quote opens a token only at its start", "'ab'cd", {"ab", "cd"}},
        {"quote inside a plain run", "ab'cd' e", {"ab'cd'", "e"}},
        {"unterminated quote runs to the end", "A 'b c", {"A", "b c"}},
        {"empty quoted tokens", "'' \"\" x", {"", "", "x"}},
        {"control bytes between tokens separate", "a\x01\x02" "b\x7F" "c", {"a", "b", "c"}},
        {"control byte inside quotes ends the token", "'ab\x01" "cd'", {"ab", "cd'"}},
        {"nothing after a NUL byte", std::string("a b\0c d", 7), {"a", "b"}},
        {"NUL inside quotes ends the token and the text", std::string("'a\0b' c", 7), {"a"}},
        {"escape to NUL stays in the token", "'a=00b'", {std::string("a\0b", 3)}},
        {"high bytes are token bytes", "\xC3\xA9t\xE9 \x80", {"\xC3\xA9t\xE9", "\x80"}},
        {"blank, tab and line ends inside quotes", "'a b\tc\r\nd'", {"a b\tc\r\nd"}},
        {"control byte where a later token starts", "a \x1F\x05" "b", {"a", "b"}},
    };
    for (const auto& c : cases) {
        const auto p = make_parser(c.text);
        EXPECT_EQ(p->tokens(), c.tokens) << c.name;
        EXPECT_EQ(p->cursor(), 0u) << c.name;
    }
}

TEST(parser, get_string_walks_and_stays_at_the_end)
{
    const auto p = make_parser("a b");
    EXPECT_EQ(p->get_string(), "a");
    EXPECT_EQ(p->get_string(), "b");
    // An empty quoted token also reads as "", so only the cursor tells the end of the text from an
    // empty value.
    EXPECT_EQ(p->get_string(), "");
    EXPECT_EQ(p->cursor(), 2u);
}

TEST(parser, get_ulong)
{
    struct ulong_case {
        std::string text;
        // Exclusive upper limit, returned when the read fails: with 256 and base 16, FF gives 255
        // and moves on, while 100 equals the limit and gives 256 without a move.
        std::uint32_t bound;
        int base;
        std::uint32_t result;
        bool advances;
    };
    const ulong_case cases[] = {
        {"FF", 256, 16, 255, true},
        {"100", 256, 16, 256, false},
        {"1G", 256, 16, 256, false},
        {"-1", 0xFFFFFFFF, 10, 0xFFFFFFFF, false},
        {"-2", 0xFFFFFFFF, 10, 0xFFFFFFFE, true},   // wraps like a 32-bit strtoul
        {"-2", 0, 10, 0, false},
        {"4294967294", 0xFFFFFFFF, 10, 4294967294u, true},
        {"4294967296", 0xFFFFFFFF, 10, 0xFFFFFFFF, false},
        {"99999999999999999999999", 0xFFFFFFFF, 10, 0xFFFFFFFF, false},
        {"0x1F", 256, 16, 0x1F, true},
        {"0x1F", 256, 0, 0x1F, true},
        {"017", 256, 0, 15, true},
        {"0x", 256, 16, 256, false},          // "0" converts, the x is left over
        {"+7", 256, 10, 7, true},
        {"' 12'", 256, 10, 12, true},          // leading blank inside a quoted token
        {"''", 256, 10, 0, true},              // empty token converts to 0
        {"'12 '", 256, 10, 256, false},        // trailing blank is left over
        {"", 256, 10, 256, false},             // no token
        {"z", 256, 36, 35, true},
        {"12", 256, 37, 256, false},           // invalid base converts nothing
    };
    for (const auto& c : cases) {
        // The extra token keeps a cursor of 1 apart from the end of the text. For the empty row it
        // is the token that get_ulong tries and refuses.
        const auto p = make_parser(c.text + " next");
        const bool has_token = !c.text.empty();
        EXPECT_EQ(p->get_ulong(c.bound, c.base), c.result) << c.text << " base " << c.base;
        EXPECT_EQ(p->cursor(), c.advances ? 1u : 0u) << c.text;
        if (!has_token) {
            EXPECT_EQ(p->get_string(), "next");
        }
    }
    // Here there is truly no token, which the rows above cannot show because of the added word.
    EXPECT_EQ(make_parser("")->get_ulong(256, 10), 256u);
}

TEST(parser, get_ulong_with_lower_bound_and_64_bit_reads)
{
    struct bounded_case {
        std::string text;
        std::uint32_t low;
        std::uint32_t bound;
        std::uint32_t result;
    };
    const bounded_case bounded[] = {
        {"5", 5, 10, 5},    // the lower bound is allowed
        {"4", 5, 10, 10},   // below it: the limit, no move
        {"9", 5, 10, 9},
        {"10", 5, 10, 10},
        {"x", 0, 10, 10},
    };
    for (const auto& c : bounded) {
        const auto p = make_parser(c.text);
        EXPECT_EQ(p->get_ulong(c.low, c.bound, 10), c.result) << c.text;
        // A successful result is below the limit, so a result equal to it can only mean failure,
        // and the cursor must still be 0.
        EXPECT_EQ(p->cursor(), c.result == c.bound ? 0u : 1u) << c.text;
    }

    struct wide_case {
        std::string text;
        std::uint64_t bound;
        int base;
        std::uint64_t result;
    };
    constexpr std::uint64_t all_ones = ~std::uint64_t{0};
    // Minus signs wrap in 64 bits: -2 becomes the second largest value and is below all_ones,
    // while -1 becomes all_ones itself, which is below no limit.
    const wide_case wide[] = {
        {"FFFFFFFFFF", all_ones, 16, 0xFFFFFFFFFFull},
        {"18446744073709551614", all_ones, 10, 18446744073709551614ull},
        {"18446744073709551615", all_ones, 10, all_ones},   // not below the limit
        {"18446744073709551616", all_ones, 10, all_ones},   // out of range
        {"-1", 100, 10, 100},                                // wraps to all ones
        {"-2", all_ones, 10, all_ones - 1},
        {"12z", 1000, 10, 1000},
        {"", 7, 10, 7},
    };
    for (const auto& c : wide) {
        const auto p = make_parser(c.text);
        EXPECT_EQ(p->get_ulong64(c.bound, c.base), c.result) << c.text;
        EXPECT_EQ(p->cursor(), c.result == c.bound ? 0u : 1u) << c.text;
    }
}

TEST(parser, phrases)
{
    struct phrase_case {
        const char* name;
        std::string text;
        std::uint32_t skip;
        keyword_phrase phrase;
        bool match;
    };
    const phrase_case cases[] = {
        {"set and empty word at the end", "SET", 0, {"SET", ""}, true},
        {"set and empty word before another token", "SET X", 0, {"SET", ""}, false},
        {"ignores case", "set Mode", 0, {"SET", "mode"}, true},
        {"at the cursor", "A SET MODE", 1, {"SET", "MODE"}, true},
        {"tokens run out before the phrase", "SET", 0, {"SET", "MODE"}, false},
        {"null word inside never matches", "A B C", 0, {"A", nullptr, "C"}, false},
        {"empty word in the middle", "A B", 0, {"A", "", "B"}, false},
        {"empty phrase matches", "A", 0, {}, true},
        {"only an empty word at the end of the tokens", "A", 1, {""}, true},
        {"NUL in a token ends its comparison", "'AB=00C'", 0, {"ab"}, true},
    };
    for (const auto& c : cases) {
        const auto p = make_parser(c.text);
        p->skip(c.skip);
        // equals only looks, so it runs first, and the cursor is checked before accept may move
        // it.
        EXPECT_EQ(p->equals(c.phrase), c.match) << c.name;
        EXPECT_EQ(p->cursor(), c.skip) << c.name;
        EXPECT_EQ(p->accept(c.phrase), c.match) << c.name;
        const auto tokens = static_cast<std::uint32_t>(p->tokens().size());
        // An empty last word matches the end of the tokens but uses none up. For the text SET and
        // the phrase SET, "" the count is 2 but there is 1 token, so the cursor stops at 1.
        EXPECT_EQ(p->cursor(), c.match ? std::min(c.skip + c.phrase.count, tokens) : c.skip) << c.name;
    }
    // A null between other words is counted and prevents a match, while nulls at the end, as in
    // the next phrase, are left out of the count.
    const keyword_phrase phrase{"A", nullptr, "C"};
    EXPECT_EQ(phrase.count, 3u);
    const keyword_phrase trailing_nulls{"A", nullptr, nullptr};
    EXPECT_EQ(trailing_nulls.count, 1u);
}

TEST(parser, skip_stops_at_the_end)
{
    const auto p = make_parser("a b c");
    p->skip(2);
    EXPECT_EQ(p->cursor(), 2u);
    // Added to a cursor of 2 in 32 bits, this would wrap to 1; the cursor must stop at the token
    // count instead.
    p->skip(0xFFFFFFFF);
    EXPECT_EQ(p->cursor(), 3u);
}

TEST(parser, match_tokens_lowest_matching_phrase_wins)
{
    std::uint32_t index = 99;
    auto p = make_parser("ON X");
    // Both ON and ON X fit, and the lower index wins though the other phrase is longer, so X is
    // left unread. To have the longer phrase chosen, a caller must put it first.
    EXPECT_TRUE(p->match_tokens3({"ON"}, {"ON", "X"}, {"OFF"}, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(p->cursor(), 1u);

    p = make_parser("OFF X");
    EXPECT_TRUE(p->match_tokens4({"ON"}, {"ON", "X"}, {"OFF", "Y"}, {"OFF", "X"}, index));
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(p->cursor(), 2u);

    p = make_parser("G");
    EXPECT_TRUE(p->match_tokens6({"A"}, {"B"}, {"C"}, {"D"}, {"E"}, {"G", ""}, index));
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(p->cursor(), 1u);

    p = make_parser("H");
    EXPECT_TRUE(p->match_tokens8({"A"}, {"B"}, {"C"}, {"D"}, {"E"}, {"F"}, {"G"}, {"h"}, index));
    EXPECT_EQ(index, 7u);

    p = make_parser("Z Y");
    p->skip(1);
    // The start value 99 shows that a failed match still writes index. It writes 0, the same as a
    // match of the first phrase, so the return value must be tested.
    index = 99;
    EXPECT_FALSE(p->match_tokens3({"Z"}, {"A"}, {"B"}, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(p->cursor(), 1u);
}

TEST(zvparser, pairs_by_key)
{
    const auto z = zvbttool::zvparser::create("a 1 B 2 a 3 EMPTY '' NUM 12x");
    std::string text;
    std::uint32_t number = 77;
    // The key a occurs twice, and the later pair wins.
    EXPECT_TRUE(z->get_string("A", text));
    EXPECT_EQ(text, "3");
    EXPECT_TRUE(z->get_ulong("b", number));
    EXPECT_EQ(number, 2u);
    EXPECT_TRUE(z->get_ulong("empty", number));
    EXPECT_EQ(number, 0u);
    // Set again because the read of EMPTY stored 0; both failed reads below must leave 77.
    number = 77;
    EXPECT_FALSE(z->get_ulong("NUM", number));
    EXPECT_FALSE(z->get_ulong("missing", number));
    EXPECT_EQ(number, 77u);
    text = "untouched";
    EXPECT_FALSE(z->get_string("c", text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(z->parse());
}

// One token without a partner makes the whole line invalid: the complete pair a 1 is not found
// either.
TEST(zvparser, odd_token_count_gives_no_keys)
{
    const auto z = zvbttool::zvparser::create("a 1 b");
    std::string text;
    EXPECT_FALSE(z->get_string("a", text));
    EXPECT_FALSE(z->get_string("b", text));
    EXPECT_FALSE(z->parse());
}

TEST(zvparser, eeprom_settings_line)
{
    const auto z = zvbttool::zvparser::create("EEPTYPE 2 PARAM_I2C_ENABLE 1 param_i2c_clock 400 PARAM_PAGE_SIZE 0x20");
    std::uint32_t number = 0;
    EXPECT_TRUE(z->get_ulong("PARAM_I2C_CLOCK", number));
    EXPECT_EQ(number, 400u);
    EXPECT_FALSE(z->get_ulong("PARAM_PAGE_SIZE", number));   // decimal only
    EXPECT_EQ(z->line(), "EEPTYPE 2 PARAM_I2C_ENABLE 1 param_i2c_clock 400 PARAM_PAGE_SIZE 0x20");
}

TEST(zvparser, ulong_in_base_16_and_10)
{
    const auto z = zvbttool::zvparser::create("A 1F B 12ab C 0x20 D 12");
    struct row {
        const char* key;
        int base;
        bool found;
        std::uint32_t expected;
    };
    // D tells the bases apart: the same text 12 reads as 18 in base 16 and as 12 in base 10.
    const row rows[] = {
        {"A", 16, true, 0x1F}, {"A", 10, false, 0},     {"B", 16, true, 0x12AB},
        {"B", 10, false, 0},   {"C", 16, true, 0x20},   {"D", 16, true, 0x12},
        {"D", 10, true, 12},
    };
    for (const auto& r : rows) {
        std::uint32_t number = 0xDEAD;
        EXPECT_EQ(z->get_ulong(r.key, number, r.base), r.found) << r.key << " base " << r.base;
        EXPECT_EQ(number, r.found ? r.expected : 0xDEADu) << r.key << " base " << r.base;
    }
}

TEST(zvparser, double_converts_only_the_whole_value)
{
    // Infinity is refused though strtod would take it, and so is 1.5 with a trailing blank, which
    // the quotes keep inside the value.
    const auto z = zvbttool::zvparser::create("A 1.5 B 1.5x C -2e3 D inf E +.25 F '1.5 '");
    struct row {
        const char* key;
        bool found;
        double expected;
    };
    const row rows[] = {
        {"a", true, 1.5}, {"B", false, 0}, {"C", true, -2000.0}, {"D", false, 0},
        {"E", true, 0.25}, {"F", false, 0}, {"missing", false, 0},
    };
    for (const auto& r : rows) {
        double number = 7.0;
        EXPECT_EQ(z->get_double(r.key, number), r.found) << r.key;
        EXPECT_EQ(number, r.found ? r.expected : 7.0) << r.key;
    }
}

TEST(zvparser, bool_knows_eight_words)
{
    const auto z = zvbttool::zvparser::create(
        "W1 On W2 TRUE W3 1 W4 EnAbLe W5 oFF W6 False W7 0 W8 DISABLE W9 yes");
    struct row {
        const char* key;
        bool found;
        bool expected;
    };
    const row rows[] = {
        {"W1", true, true},  {"W2", true, true},  {"W3", true, true},  {"W4", true, true},
        {"W5", true, false}, {"W6", true, false}, {"W7", true, false}, {"W8", true, false},
        {"W9", false, false}, {"W10", false, false},
    };
    for (const auto& r : rows) {
        // Runs each row with both start values, since one alone could not tell an untouched flag
        // from one set to the same value.
        for (const bool before : {false, true}) {
            bool flag = before;
            EXPECT_EQ(z->get_bool(r.key, flag), r.found) << r.key;
            EXPECT_EQ(flag, r.found ? r.expected : before) << r.key;
        }
    }
}

TEST(zvparser, set_values_are_written_back_as_pairs_that_parse_the_same)
{
    const auto z = zvbttool::zvparser::create("PFREQ 2426 pchsel off NAME \"two words\"");
    z->set_bool("pchsel", true);
    z->set_string("SFREQ", "2402");
    z->set_string("EMPTY", "");
    // Keys come out sorted and in upper case, each pair followed by a blank. Empty values and
    // values with blanks are quoted: without "" after EMPTY the text would have nine tokens, and
    // an odd count gives no keys at all.
    const std::string text = z->to_text();
    EXPECT_EQ(text, "EMPTY \"\" NAME \"two words\" PCHSEL on PFREQ 2426 SFREQ 2402 ");
    const auto again = zvbttool::zvparser::create(text);
    std::string value;
    ASSERT_TRUE(again->get_string("NAME", value));
    EXPECT_EQ(value, "two words");
    ASSERT_TRUE(again->get_string("EMPTY", value));
    EXPECT_EQ(value, "");
    bool flag = false;
    ASSERT_TRUE(again->get_bool("PCHSEL", flag));
    EXPECT_TRUE(flag);
}

}  // namespace test_parser
