/*
 * Drives nfc_tag_reader tick by tick against a simulated PC/SC reader and checks its state number
 * and the outcome of a step. The fixture installs the simulated backend, a test adds reader "R1"
 * with a tag, and read_once then runs the fixed order: check_mode, a step into state 4, a step
 * that starts the read on the worker, a wait, and a step that takes the result. A read that ends
 * goes to state 5, a retry stays in 4, and a stopped reader is in 0. Where the single-site and
 * two-site variants differ, both get the same tag.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "benchrun/views/nfc_tag_reader.h"
#include "sim/nfc/type2_reader.h"
#include "zvbttool/platform/pcsc.h"

namespace test_nfc_tag_reader {

using namespace zvbttool::benchrun;
namespace dev = zvbttool::zvbtdev;
namespace pl = zvbttool::platform;

// The label for this value must read 00:11:22:AA:BB:CC: highest byte first, with the leading zero
// byte kept.
constexpr std::uint64_t tag_address = 0x001122AABBCCull;

// A missing name and an empty name are different tags: nullopt leaves the name record out, while
// an empty string adds a record with no bytes in it.
zvsim::nfc::type2_tag oob_tag(const std::optional<std::string>& name)
{
    dev::oob_items items;
    if (name) {
        items[dev::eir_complete_local_name] = dev::string_to_bytes(*name);
    }
    zvsim::nfc::type2_tag tag;
    tag.data = dev::build_ndef_oob(items, 96, tag_address);
    return tag;
}

// Skips build_ndef_oob, so a test can put bytes on the tag that the builder would not produce.
zvsim::nfc::type2_tag raw_tag(std::vector<std::uint8_t> data)
{
    zvsim::nfc::type2_tag tag;
    tag.data = std::move(data);
    return tag;
}

class nfc_tag_reader_test : public ::testing::Test {
protected:
    // The backend is shared by the whole process, so the one replaced here is kept and put back by
    // the destructor; otherwise later tests would still talk to this fixture's simulator.
    nfc_tag_reader_test() { previous = pl::set_pcsc_backend(sim); }
    ~nfc_tag_reader_test() override { pl::set_pcsc_backend(previous); }

    // Show in FROM TAG mode, then ticks until the read's result is taken.
    static nfc_outcome read_once(nfc_tag_reader& reader)
    {
        reader.check_mode();
        // The first step only enters the waiting state: it asks for a tick timer, disables Run and
        // starts no read yet.
        auto first = reader.step(address_mode_from_tag, "R1");
        EXPECT_EQ(first.timer, nfc_outcome::every_tick);
        EXPECT_EQ(first.run_enabled, false);
        EXPECT_EQ(reader.state(), 4);
        reader.step(address_mode_from_tag, "R1");   // starts the read on the worker
        // Without this wait the next step could come before the worker is done, and its outcome
        // would depend on thread timing.
        reader.wait_for_read();
        return reader.step(address_mode_from_tag, "R1");
    }

    std::shared_ptr<zvsim::nfc::type2_reader> sim = std::make_shared<zvsim::nfc::type2_reader>();
    std::shared_ptr<pl::pcsc_backend> previous;
};

TEST_F(nfc_tag_reader_test, NoTagKeepsWaiting)
{
    zvsim::nfc::reader_faults none;
    none.no_tag = true;
    sim->add_reader("R1", oob_tag("HEADSET"), none);
    // Both variants must treat an empty reader as a reason to go on waiting in state 4, not as a
    // failed read.
    for (auto variant : {view_variant::single_site, view_variant::two_site}) {
        nfc_tag_reader reader(variant, 1);
        auto outcome = read_once(reader);
        EXPECT_EQ(reader.state(), 4);
        EXPECT_FALSE(outcome.run_enabled);
    }
}

TEST_F(nfc_tag_reader_test, TagWithoutANameEnablesRun)
{
    // With no name record the read still succeeds: the address is taken and the device name stays
    // empty.
    sim->add_reader("R1", oob_tag(std::nullopt));
    nfc_tag_reader reader(view_variant::two_site, 2);
    auto outcome = read_once(reader);
    EXPECT_EQ(reader.state(), 5);
    EXPECT_EQ(outcome.run_enabled, true);
    EXPECT_EQ(outcome.prompt, "");
    EXPECT_EQ(outcome.address_label, "00:11:22:AA:BB:CC");
    EXPECT_EQ(reader.tag_address(), tag_address);
    EXPECT_EQ(reader.tag_device_name(), "");
    // State 5 lasts for one more step, which stops the timer and returns the reader to state 0.
    auto done = reader.step(address_mode_from_tag, "R1");
    EXPECT_EQ(done.timer, nfc_outcome::stop);
    EXPECT_EQ(reader.state(), 0);
}

// The same 20-character name is accepted by the single-site view and refused by the two-site view,
// so the limit depends on the variant and not on the tag.
TEST_F(nfc_tag_reader_test, NameLimitsDifferByView)
{
    sim->add_reader("R1", oob_tag(std::string(20, 'N')));
    nfc_tag_reader single(view_variant::single_site, 1);
    auto accepted = read_once(single);
    EXPECT_EQ(accepted.run_enabled, true);
    EXPECT_EQ(single.tag_device_name(), std::string(20, 'N'));

    nfc_tag_reader two(view_variant::two_site, 1);
    auto refused = read_once(two);
    EXPECT_FALSE(refused.run_enabled);
    EXPECT_EQ(two.state(), 4);   // retries on the next tick
}

// Data that cannot be used ends the read in the single-site view: state 5 without Run, then a last
// step that empties the result text and restores the header labels. The two-site view stays in
// state 4 and tries again.
TEST_F(nfc_tag_reader_test, MalformedDataFinishesSingleAndRetriesTwoSite)
{
    sim->add_reader("R1", raw_tag({0xFE, 0, 0, 0, 0, 0, 0, 0}));
    nfc_tag_reader single(view_variant::single_site, 1);
    auto finished = read_once(single);
    EXPECT_EQ(single.state(), 5);
    EXPECT_FALSE(finished.run_enabled);
    auto end = single.step(address_mode_from_tag, "R1");
    EXPECT_EQ(end.result_text, "");
    EXPECT_TRUE(end.header_labels_restored);

    nfc_tag_reader two(view_variant::two_site, 1);
    read_once(two);
    EXPECT_EQ(two.state(), 4);
}

// A name record of length zero counts as an error here, yet the read is over: the state is 5, not
// 4.
TEST_F(nfc_tag_reader_test, EmptyNameRecordShowsTagDataErrorInTheSingleSiteView)
{
    sim->add_reader("R1", oob_tag(std::string()));
    nfc_tag_reader single(view_variant::single_site, 1);
    auto outcome = read_once(single);
    EXPECT_EQ(outcome.status_line, "Tag Data Error");
    EXPECT_EQ(single.state(), 5);
}

TEST_F(nfc_tag_reader_test, OtherModesStopAndAbsentModeWaits)
{
    nfc_tag_reader reader(view_variant::two_site, 2);
    reader.check_mode();
    // An absent mode leaves the timer as it is and the state at 1, so a later step can still act
    // on the mode once it is there, as the bar code step below does.
    EXPECT_EQ(reader.step(std::nullopt, "R1").timer, nfc_outcome::keep);
    EXPECT_EQ(reader.state(), 1);
    auto stopped = reader.step(address_mode_bar_code, "R1");
    EXPECT_EQ(stopped.timer, nfc_outcome::stop);
    EXPECT_EQ(stopped.edit_visible, true);
    EXPECT_TRUE(stopped.hide_site2_labels);
    EXPECT_EQ(reader.state(), 0);
}

TEST_F(nfc_tag_reader_test, AbsentReaderNameStartsNoRead)
{
    sim->add_reader("R1", oob_tag("HEADSET"));
    nfc_tag_reader reader(view_variant::single_site, 1);
    reader.check_mode();
    // Two steps are what read_once needs to start a read, so the zero connects below come from the
    // absent reader name and not from too few ticks.
    reader.step(address_mode_from_tag, std::nullopt);
    reader.step(address_mode_from_tag, std::nullopt);
    reader.wait_for_read();
    EXPECT_EQ(sim->connects("R1"), 0);
    EXPECT_EQ(reader.state(), 4);
}

// During a run the tag item's state drives the reader: 0 leads to state 2, 1 to state 3 and 2 to
// state 5. An unknown value such as 7 keeps the state but still asks for the tick timer.
TEST_F(nfc_tag_reader_test, TagItemStatesDuringARun)
{
    for (auto variant : {view_variant::single_site, view_variant::two_site}) {
        const bool single = variant == view_variant::single_site;
        nfc_tag_reader reader(variant, 1);
        auto waiting = reader.on_tag_state(0);
        EXPECT_EQ(waiting.result_colour, 0x5032FFu);
        EXPECT_EQ(waiting.header_labels_black, single);
        EXPECT_EQ(waiting.timer, nfc_outcome::every_tick);
        EXPECT_EQ(reader.state(), 2);
        // Each step shows the next animation frame, and the two views use different spacing, so
        // the texts are compared exactly.
        EXPECT_EQ(reader.step(address_mode_from_tag, "R1").result_text, single ? "DUT>   READER" : ">  READER");
        EXPECT_EQ(reader.step(address_mode_from_tag, "R1").result_text, single ? "DUT >  READER" : " > READER");
        reader.on_tag_state(1);
        EXPECT_EQ(reader.state(), 3);
        EXPECT_EQ(reader.step(address_mode_from_tag, "R1").result_text, single ? "PROCESS... " : "PROCESS...");   // one counter runs on
        auto unknown = reader.on_tag_state(7);
        EXPECT_EQ(unknown.timer, nfc_outcome::every_tick);
        EXPECT_EQ(reader.state(), 3);
        auto finished = reader.on_tag_state(2);
        EXPECT_EQ(finished.timer, nfc_outcome::at_once);
        // Only the single-site view asks for its run step at once; both views set the timer to
        // at_once.
        EXPECT_EQ(finished.run_step_now, single);
        EXPECT_EQ(reader.state(), 5);
    }
}

TEST_F(nfc_tag_reader_test, LeavingAbandonsARead)
{
    sim->add_reader("R1", oob_tag("HEADSET"));
    nfc_tag_reader reader(view_variant::two_site, 1);
    reader.check_mode();
    reader.step(address_mode_from_tag, "R1");
    reader.step(address_mode_from_tag, "R1");
    // The read has been started but its result not taken when finish() is called; the reader goes
    // to state 0 without waiting for the worker.
    auto left = reader.finish();
    EXPECT_EQ(left.timer, nfc_outcome::stop);
    EXPECT_EQ(reader.state(), 0);
    // Lets the abandoned read end before the new session starts, so a leftover result would be
    // there to be taken by mistake.
    reader.wait_for_read();
    reader.check_mode();
    reader.step(address_mode_from_tag, "R1");
    EXPECT_FALSE(reader.step(address_mode_from_tag, "R1").run_enabled);   // the dropped result is never taken
}

}  // namespace
