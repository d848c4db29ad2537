// The RF group's frame over its items: the devices it needs, the incoming
// result, parameters, attempts and their time, unbound items and the failure
// code of a status.

#include <gtest/gtest.h>

#include <climits>

#include "benchrun/items/rf/rf_item_frame.h"
#include "rf_item_rig.h"
#include "support/thread_virtual_clock.h"

namespace test_rf_group {

using zv_test::rf_kind;
namespace br = zvbttool::benchrun;

// Runs RF items against a simulated site and checks what surrounds their measurements: which
// condition stops an item first, how attempts repeat and how a status becomes a failure code. The
// tests of early exits share one table of item numbers, and each finishes by checking that no
// command reached the DUT. The later tests script the chip's registers so that a measurement fails
// predictably, or set the group's last_status directly. Each test builds its site with make before
// it touches the chip or the group.
class RfGroup : public zv_test::rf_item_test {};

// A valid parameter text of each item.
const std::map<std::uint32_t, std::string> valid_params = {
    {2025, "MEASURE 5 RETRY 0 ALGORITHM 0"},
    {2050, "RETRY 0 ALGORITHM 0 PARAM_WEEP off"},
    {2180, "PARAM_FREQ 2441 PARAM_BDR_L0 -7 PARAM_BDR_L1 -4 PARAM_BDR_L2 0 PARAM_BDR_MAX 2 PARAM_EDR_MAX 1 "
           "PARAM_MAX_VGA 127 LIMIT_LOW_THRESHOLD -30 ALGORITHM 0"},
    {2298, "PARAM_PCHSEL 1 PARAM_PFREQ 2402 PARAM_SCHSEL 0 PARAM_SFREQ 2441 PARAM_TCHSEL 0 PARAM_TFREQ 2480"},
    {2320, "PKTTYPE 1DH5 PARAM_POWER_LEVEL -70 FERLIM 1 PCHSEL 1 PFREQ 2402 SCHSEL 0 SFREQ 2441 TCHSEL 0 TFREQ 2480"},
};

TEST_F(RfGroup, WithoutBoardEveryItemIsInstrumentPoint)
{
    // The instrument is present and the parameters are valid, so only the absent board can produce
    // the 97.
    make(key_plain, rf_kind::litepoint, false);
    for (const auto& [item, params] : valid_params) {
        SCOPED_TRACE(item);
        const auto r = run(item, params);
        EXPECT_EQ(br::errline_code_text(r), zvbttool::format_string("%04d-97", static_cast<int>(item)));
        EXPECT_EQ(r.message, "instrument point");
    }
    EXPECT_TRUE(take_opcodes().empty());
}

TEST_F(RfGroup, FailedIncomingPassesUnchangedEvenWithoutParameters)
{
    make();
    const br::errline_type incoming(77, 12, "earlier");
    for (const auto& [item, params] : valid_params) {
        SCOPED_TRACE(item);
        (void)params;
        // Empty parameters alone would give 98, so getting 77-12 back shows that the incoming
        // failure is looked at before the parameters are parsed.
        const auto r = run(item, "", incoming);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.item, 77u);
        EXPECT_EQ(r.code, 12);
        EXPECT_EQ(r.message, "earlier");
    }
    EXPECT_TRUE(take_opcodes().empty());
}

TEST_F(RfGroup, EmptyOrTrailingCharactersGiveBadInput)
{
    make();
    const std::map<std::uint32_t, std::string> trailing = {
        {2025, "MEASURE 3x RETRY 0 ALGORITHM 0"},
        {2050, "RETRY 3x ALGORITHM 0 PARAM_WEEP off"},
        {2180, "PARAM_FREQ 2441x"},
        {2298, "PARAM_PCHSEL 1 PARAM_PFREQ 3x PARAM_SCHSEL 0 PARAM_SFREQ 2441 PARAM_TCHSEL 0 PARAM_TFREQ 2480"},
        {2320, "PKTTYPE 1DH5 PARAM_POWER_LEVEL -70x FERLIM 1 PCHSEL 1 PFREQ 2402 SCHSEL 0 SFREQ 2441 TCHSEL 0 "
               "TFREQ 2480"},
    };
    for (const auto& [item, params] : trailing) {
        // Each item gets an empty text and then one with a number followed by a stray x; both must
        // end in the same 98 with no message.
        for (const std::string& text : {std::string(), params}) {
            SCOPED_TRACE(text);
            const auto r = run(item, text);
            EXPECT_EQ(br::errline_code_text(r), zvbttool::format_string("%04d-98", static_cast<int>(item)));
            EXPECT_EQ(r.message, "");
            // The item number is written before parsing can fail: item 2025 leaves 2025 under
            // 202500:ITEM NO even though it ends in 98.
            EXPECT_EQ(result(zvbttool::format_string("%04d00:ITEM NO", static_cast<int>(item))),
                      std::to_string(item));
        }
    }
    EXPECT_TRUE(take_opcodes().empty());
}

TEST_F(RfGroup, RetryCountsAttemptsAndTimeCoversThemAll)
{
    zv_test::thread_virtual_clock clock;
    struct retry_case {
        const char* retry;
        std::size_t attempts;
    } cases[] = {{"0", 1}, {"2", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry);
        // Rebuilding the site for each case keeps the first case's register writes and results out
        // of the second's counts.
        make(key_plain, rf_kind::none);
        // No setting ever reads a target code: every attempt fails after its nine 1 ms readings.
        with_chip([](zvsim::vdut::chip_state& s) { s.rf.thermal.fitted = true; });
        const auto r = run(2050, std::string("RETRY ") + c.retry + " ALGORITHM 0 PARAM_WEEP off");
        EXPECT_EQ(br::errline_code_text(r), "2050-00");
        const auto opcodes = take_opcodes();
        // One attempt makes 2 * 9 + 2 + 8 = 28 writes, so RETRY 0 expects 28 and RETRY 2, with
        // three attempts, expects 84.
        EXPECT_EQ(count_of(opcodes, 0xFC2E), c.attempts * (2 * 9 + 2 + 8));   // register writes per attempt
        // The virtual clock makes the time exact: 9 ms for one attempt and 27 ms for three. TIME
        // is present although the item failed.
        EXPECT_EQ(result("205099:TIME"), std::to_string(9 * c.attempts));
    }
}

TEST_F(RfGroup, UnboundItemsAnswerNotRegistered)
{
    make();
    for (const std::uint32_t item : {8905u}) {
        SCOPED_TRACE(item);
        const auto r = run(item, "RETRY 0");
        // The error line carries item 0 rather than 8905, hence 0000-97.
        EXPECT_EQ(br::errline_code_text(r), "0000-97");
        EXPECT_EQ(r.message, "NOT register test item");
    }
    const auto bound = br::rf_type::bindings();
    // The number of bindings and the first and last entries are pinned, so adding an item or
    // reordering the ends means updating these lines.
    ASSERT_EQ(bound.size(), 19u);
    EXPECT_EQ(bound.front().item, 2298u);
    EXPECT_EQ(bound.back().item, 2911u);
}

TEST_F(RfGroup, FailureCodeIsTheStatusWithoutSign)
{
    make();
    struct status_case {
        std::int32_t status;
        // INT_MIN has no positive counterpart in an int, so plain negation would overflow; the
        // code is expected to stop at INT_MAX.
        int code;
    } cases[] = {{-1, 1}, {0x0C, 12}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MAX}};
    for (const auto& c : cases) {
        group->last_status = c.status;
        EXPECT_EQ(group->failure(2025).code, c.code) << c.status;
    }
}

TEST_F(RfGroup, EachItemStartsWithACleanStatus)
{
    make(key_plain, rf_kind::none);
    // A leftover 7 would turn the result into 2025-07; the expected 2025-00 shows that the run
    // cleared it first.
    group->last_status = 7;
    // Two bad readings: the readings fail the item, no device call did.
    with_chip([](zvsim::vdut::chip_state& s) { s.rf.register_series[0x2D] = {0x10, 0x0E, 0x03}; });
    EXPECT_EQ(br::errline_code_text(run(2025, "MEASURE 3 RETRY 0 ALGORITHM 0")), "2025-00");
}

}  // namespace
