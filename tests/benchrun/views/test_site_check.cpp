/*
 * Runs the single-site and two-site checks against a fake site whose probes answer from plain
 * flags. A table row pairs header facts with a device condition and expects the code of the first
 * step that fails, or an empty string for a pass. Separate tests cover the parsing of header
 * numbers and the item ranges that count as RF, which supply the facts. The call log shows how a
 * dead board is released and attached again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchrun/views/site_check.h"

namespace test_site_check {

using namespace zvbttool::benchrun;

// Devices of one site as the probes see them, with a log of what was asked.
struct fake_site {
    // The defaults describe a healthy site, so a test changes only the flags it is about. A dead
    // board stays dead after an attach unless alive_after_attach is set.
    bool alive = true;
    bool alive_after_attach = false;
    bool board = true;
    bool board_rf = true;
    bool rf = true;
    bool rf_ok = true;
    std::vector<std::string> calls;

    // The lambdas hold a pointer to this object, so the probes must not outlive it, and a copy of
    // the site needs its own probes() call.
    site_probes probes()
    {
        site_probes p;
        p.board_alive = [this](int) { return alive; };
        p.release_board = [this](int site) { calls.push_back("release " + std::to_string(site)); };
        p.attach_board = [this](int site, bool check) {
            calls.push_back("attach " + std::to_string(site) + (check ? " check" : " any"));
            // The attach result becomes the new alive flag, so a later board_alive query agrees
            // with what attach returned.
            alive = alive_after_attach;
            return alive;
        };
        p.board_exists = [this](int) { return board; };
        p.board_rf_init = [this](int) { return board_rf; };
        p.rf_exists = [this](int) { return rf; };
        p.rf_check = [this](int, std::uint32_t model) {
            calls.push_back("rf check " + std::to_string(model));
            return rf_ok;
        };
        return p;
    }
};

// An empty optional leaves its key out of the header altogether, which the checks treat
// differently from a wrong value: in the single-site check GU absent gives 0000-97, GU 2 gives
// 0000-04.
site_check_facts facts(std::optional<std::uint32_t> count, std::optional<std::uint32_t> gu,
                       std::optional<std::uint32_t> rf_model, bool rf_items)
{
    site_check_facts f;
    f.site_count = count;
    if (gu) {
        f.header["GU"] = *gu;
    }
    if (rf_model) {
        f.header["RFINDEVICE"] = *rf_model;
    }
    f.rf_items = rf_items;
    return f;
}

TEST(header_numbers, KeepsOnlyWholeDecimalValuesBelowAllOnes)
{
    // 4294967295 is all ones in 32 bits and is dropped although it fits; 4294967296 does not fit.
    // Text, trailing letters, a sign and an empty value drop the entry rather than give 0.
    auto numbers = header_numbers({{"GU", "1"}, {"RFINDEVICE", "2002"}, {"PRODUCTNAME", "ZV4109"}, {"A", "12x"},
                                   {"B", ""}, {"C", "4294967295"}, {"D", "4294967296"}, {"E", "-1"}});
    EXPECT_EQ(numbers, (std::map<std::string, std::uint32_t>{{"GU", 1}, {"RFINDEVICE", 2002}}));
}

// One matching item is enough, as 2100 beside 10 shows. The values sit at the edges: 2079 counts
// and 2078 does not, 8999 counts and 9000 does not.
TEST(script_has_rf_items, TakesTheTwoRanges)
{
    EXPECT_TRUE(script_has_rf_items({{10, ""}, {2100, ""}}));
    EXPECT_TRUE(script_has_rf_items({{2079, ""}}));
    EXPECT_TRUE(script_has_rf_items({{8999, ""}}));
    EXPECT_FALSE(script_has_rf_items({{2078, ""}, {3000, ""}, {7999, ""}, {9000, ""}}));
}

// The order is site count, GU, board, then RF device. With count 1, GU 1, a live board, model 2002
// and RF items, a missing instrument gives 0000-97, while one that is there but fails its check
// gives 0000-98.
TEST(check_single_site, FirstFailingStepGivesTheCode)
{
    struct row {
        const char* name;
        site_check_facts facts;
        fake_site site;
        const char* code;
    };
    fake_site dead;
    dead.alive = false;
    fake_site revived = dead;
    revived.alive_after_attach = true;
    fake_site no_rf;
    no_rf.rf = false;
    fake_site rf_fails;
    rf_fails.rf_ok = false;
    fake_site no_board;
    no_board.board = false;
    fake_site board_rf_fails;
    board_rf_fails.board_rf = false;
    // Without RF items the RF device is not looked at, so even the unknown model 1234 passes.
    // Model 2003 uses the board itself for RF, so its failures carry the board code 0000-04.
    std::vector<row> rows = {
        {"site count 0", facts(0u, 1u, {}, false), {}, "0000-04"},
        {"site count 1", facts(1u, 1u, {}, false), {}, ""},
        {"site count absent", facts({}, 1u, {}, false), {}, ""},
        {"GU absent", facts(1u, {}, {}, false), {}, "0000-97"},
        {"GU 2", facts(1u, 2u, {}, false), {}, "0000-04"},
        {"dead board not re-attached", facts(1u, 1u, {}, false), dead, "0000-04"},
        {"dead board re-attached", facts(1u, 1u, {}, false), revived, ""},
        {"no RFINDEVICE", facts(1u, 1u, {}, true), no_rf, ""},
        {"MT8852B without RF items", facts(1u, 1u, 2002u, false), no_rf, ""},
        {"MT8852B missing", facts(1u, 1u, 2002u, true), no_rf, "0000-97"},
        {"MT8852A reopen fails", facts(1u, 1u, 2001u, true), rf_fails, "0000-98"},
        {"MT8852B reopens", facts(1u, 1u, 2002u, true), {}, ""},
        {"N4010A fails", facts(1u, 1u, 2401u, true), rf_fails, "0000-98"},
        {"N4010A missing", facts(1u, 1u, 2401u, true), no_rf, "0000-97"},
        {"IQflex fails", facts(1u, 1u, 2501u, true), rf_fails, "0000-98"},
        {"IQflex answers", facts(1u, 1u, 2501u, true), {}, ""},
        {"board as RF without board", facts(1u, 1u, 2003u, true), no_board, "0000-04"},
        {"board as RF init fails", facts(1u, 1u, 2003u, true), board_rf_fails, "0000-04"},
        {"board as RF", facts(1u, 1u, 2003u, true), {}, ""},
        {"unknown model", facts(1u, 1u, 1234u, true), {}, "0000-97"},
        {"unknown model without RF items", facts(1u, 1u, 1234u, false), {}, ""},
    };
    // Taken by non-const reference because the probes change the site: an attach rewrites alive
    // and the calls are logged.
    for (auto& r : rows) {
        EXPECT_EQ(check_single_site(r.facts, r.site.probes()), r.code) << r.name;
    }
}

TEST(check_single_site, ReattachesADeadBoardWithoutTheSiteCheck)
{
    fake_site dead;
    dead.alive = false;
    check_single_site(facts(1u, 1u, {}, false), dead.probes());
    // The release must come before the attach, and "any" shows that the single-site check does not
    // ask for the board to be matched to the site.
    EXPECT_EQ(dead.calls, (std::vector<std::string>{"release 1", "attach 1 any"}));
}

// Differs from the single-site check in several codes: a count of 0 or a GU of 2 gives 0000-97, a
// count of 1 admits only site 1, and an unknown model fails even without RF items. A missing board
// used as RF gives 0000-97, but its failed init gives 0000-04.
TEST(check_two_site, FirstFailingStepGivesTheCode)
{
    struct row {
        const char* name;
        int site;
        site_check_facts facts;
        fake_site site_devices;
        const char* code;
    };
    fake_site dead;
    dead.alive = false;
    fake_site no_rf;
    no_rf.rf = false;
    // Both RF probes would fail here, so the passing rows with models 2002 and 2401 prove that
    // neither answer is used.
    no_rf.rf_ok = false;
    fake_site no_board;
    no_board.board = false;
    fake_site board_rf_fails;
    board_rf_fails.board_rf = false;
    std::vector<row> rows = {
        {"count 0 site 1", 1, facts(0u, 1u, {}, false), {}, "0000-97"},
        {"count 0 site 2", 2, facts(0u, 1u, {}, false), {}, "0000-97"},
        {"count 1 site 1", 1, facts(1u, 1u, {}, false), {}, ""},
        {"count 1 site 2", 2, facts(1u, 1u, {}, false), {}, "0000-97"},
        {"count 2 site 2", 2, facts(2u, 1u, {}, false), {}, ""},
        {"count above 2", 2, facts(3u, 1u, {}, false), {}, ""},
        {"GU absent", 1, facts(2u, {}, {}, false), {}, "0000-97"},
        {"GU 2", 1, facts(2u, 2u, {}, false), {}, "0000-97"},
        {"dead board", 2, facts(2u, 1u, {}, false), dead, "0000-04"},
        {"instruments unchecked", 1, facts(2u, 1u, 2002u, true), no_rf, ""},
        {"N4010A unchecked", 1, facts(2u, 1u, 2401u, true), no_rf, ""},
        {"board as RF without RF items", 1, facts(2u, 1u, 2003u, false), no_board, ""},
        {"board as RF without board", 1, facts(2u, 1u, 2003u, true), no_board, "0000-97"},
        {"board as RF init fails", 1, facts(2u, 1u, 2003u, true), board_rf_fails, "0000-04"},
        {"unknown model", 1, facts(2u, 1u, 7u, false), {}, "0000-97"},
    };
    for (auto& r : rows) {
        EXPECT_EQ(check_two_site(r.site, r.facts, r.site_devices.probes()), r.code) << r.name;
    }
}

TEST(check_two_site, ReattachesADeadBoardWithTheSiteCheck)
{
    fake_site dead;
    dead.alive = false;
    dead.alive_after_attach = true;
    EXPECT_EQ(check_two_site(2, facts(2u, 1u, {}, false), dead.probes()), "");
    // Unlike the single-site check, this one attaches with the site check on, and the run goes on
    // because the board answers afterwards.
    EXPECT_EQ(dead.calls, (std::vector<std::string>{"release 2", "attach 2 check"}));
}

}  // namespace
