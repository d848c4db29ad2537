// The PKX shielding box against the box simulator. Exchanges that must
// succeed run the box's line time-outs in real time, seconds long, so a
// loaded machine never cuts one short; the tests of time-outs alone run the
// clock five times faster than real time so they pass quickly.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "benchrun/instruments/pkx/pkx_sbox.h"
#include "sim/sbox/pkx_box.h"
#include "support/eventually.h"
#include "support/vdut_link.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/clock.h"

namespace test_pkx_sbox {

using zvbttool::handle;
using zvbttool::benchrun::cut_line;
using zvbttool::benchrun::pkx_sbox;

class PkxSbox : public ::testing::Test {
protected:
    PkxSbox() { ticks.run_scaled(1000, 1); }
    // For a test in which every exchange is meant to time out.
    void time_outs_run_fast() { ticks.run_scaled(1000, 5); }

    handle<pkx_sbox> box_driver() { return zvbttool::benchrun::make_pkx_sbox(zvbttool::to_wide(box.path()), 9600); }

    zv_test::tick_control ticks;
    zvsim::sbox::pkx_box box{9600};
};

TEST_F(PkxSbox, QueryCloseOpenCycle)
{
    const handle<pkx_sbox> driver = box_driver();
    ASSERT_TRUE(driver->query_state()) << driver->error_text;
    EXPECT_TRUE(driver->is_opened());
    ASSERT_TRUE(driver->close()) << driver->error_text;
    EXPECT_TRUE(box.lid_closed());
    ASSERT_TRUE(driver->open()) << driver->error_text;
    EXPECT_FALSE(box.lid_closed());
    EXPECT_TRUE(driver->error_text.empty());
    EXPECT_EQ(box.commands(), (std::vector<std::string>{"Status", "Status", "CLOSE", "OPEN"}));
}

TEST_F(PkxSbox, ClosedLidAnswersCloseReady)
{
    box.set_lid_closed(true);
    const handle<pkx_sbox> driver = box_driver();
    EXPECT_TRUE(driver->query_state());
    EXPECT_TRUE(driver->is_closed());
    EXPECT_FALSE(driver->is_opened());
    EXPECT_TRUE(driver->error_text.empty());  // is_opened sets no text
}

TEST_F(PkxSbox, LinesEndingWithCrLfAndSplitAnswers)
{
    zvsim::sbox::box_faults faults;
    faults.line_feed = true;
    faults.answer_plan.piece = 3;
    faults.answer_plan.gap = std::chrono::milliseconds(2);
    box.set_faults(faults);
    const handle<pkx_sbox> driver = box_driver();
    EXPECT_TRUE(driver->close()) << driver->error_text;
    EXPECT_TRUE(driver->is_closed()) << driver->error_text;
    EXPECT_TRUE(driver->open()) << driver->error_text;
}

TEST_F(PkxSbox, MissingStatusLineTimesOutAfterThreeSeconds)
{
    time_outs_run_fast();
    zvsim::sbox::box_faults faults;
    faults.missing_status = true;
    box.set_faults(faults);
    const handle<pkx_sbox> driver = box_driver();
    const std::uint64_t start = zvbttool::tick_ms64();
    EXPECT_FALSE(driver->open());
    EXPECT_GE(zvbttool::tick_ms64() - start, 3000u);
    EXPECT_EQ(driver->error_text, "shiedling box open fail");

    EXPECT_FALSE(driver->close());
    EXPECT_EQ(driver->error_text, "shiedling box close fail");
    EXPECT_FALSE(driver->query_state());
    EXPECT_EQ(driver->error_text, "Query Status Get None Support Result");
}

TEST_F(PkxSbox, StrayStatusLineIsDrainedBeforeTheCommand)
{
    box.set_lid_closed(true);
    const handle<pkx_sbox> driver = box_driver();
    ASSERT_TRUE(driver->is_closed());
    const std::string stray = "CLOSE READY\r";
    ASSERT_EQ(driver->unread_bytes(), 0u);
    box.send_stray("CLOSE READY");
    // Left over from an earlier exchange: it is in the port's buffer before the command.
    ASSERT_TRUE(zv_test::eventually([&] { return driver->unread_bytes() == stray.size(); }));
    ASSERT_TRUE(driver->open()) << driver->error_text;
    EXPECT_FALSE(box.lid_closed());
}

TEST_F(PkxSbox, CaseDifferenceFails)
{
    time_outs_run_fast();
    zvsim::sbox::box_faults faults;
    faults.wrong_case = true;
    box.set_faults(faults);
    const handle<pkx_sbox> driver = box_driver();
    EXPECT_FALSE(driver->open());
    EXPECT_EQ(driver->error_text, "shiedling box open fail");
    EXPECT_FALSE(driver->query_state());
    EXPECT_EQ(driver->error_text, "Query Status Get None Support Result");
}

TEST_F(PkxSbox, SilentBoxGivesLineTimeout)
{
    time_outs_run_fast();
    zvsim::sbox::box_faults faults;
    faults.answer_plan.drop_count = 1000;  // nothing of any answer goes out
    box.set_faults(faults);
    const handle<pkx_sbox> driver = box_driver();
    EXPECT_FALSE(driver->is_opened());
    EXPECT_EQ(driver->error_text, "get_line timeout");
}

TEST(PkxSboxPort, PortThatCannotOpen)
{
    const handle<pkx_sbox> driver = zvbttool::benchrun::make_pkx_sbox(L"/nonexistent/ttyBOX", 9600);
    EXPECT_FALSE(driver->open());
    EXPECT_EQ(driver->error_text, "open com port fail !");
    EXPECT_FALSE(driver->query_state());
    EXPECT_EQ(driver->error_text, "open com port fail !");
}

TEST(SboxLines, CutLine)
{
    struct line_case {
        std::string buffer;
        bool cut;
        std::string line;
        std::string rest;
    };
    const std::vector<line_case> cases{
        {"OPEN\rOPEN R", true, "OPEN", "OPEN R"},
        {"OPEN\r\nOPEN ", true, "OPEN", "OPEN "},
        {"E READY\r", true, "E READY", ""},
        {"OPEN READY", false, "", "OPEN READY"},
        {"", false, "", ""},
        {"\r", true, "", ""},
        {"a\rb\rc\nd", true, "a", "d"},
        {"x\r\r\n\n", true, "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        std::string buffer = c.buffer;
        std::string line;
        EXPECT_EQ(cut_line(buffer, line), c.cut);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(buffer, c.rest);
    }
}

// The settings files stations have written hold these texts: no box first
// (the DEVICE page's first entry), the PKX box among the families.
TEST(SboxTypes, TheNamesStationsHaveWrittenStay)
{
    const std::vector<std::string> names(std::begin(zvbttool::benchrun::sbox_kinds),
                                         std::end(zvbttool::benchrun::sbox_kinds));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "NONE_SBOX");
    EXPECT_EQ(std::count(names.begin(), names.end(), "PKX_SBOX"), 1);
}

}  // namespace
