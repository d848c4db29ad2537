/*
 * Exercises the ACR122 reader code against a simulated reader, with no hardware. The fixture
 * installs the simulator as the PC/SC backend, tests register readers and tags with it by name,
 * and a reader object made for the same name then talks to that tag. Expected results are checked
 * on both sides: what the reader object returns, and what the simulator saw, such as connect
 * counts, commands sent and tag contents. A reader must be added to the simulator before the code
 * under test connects to it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "benchrun/instruments/acr122/acr122.h"
#include "sim/nfc/type2_reader.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"

namespace test_acr122 {

using namespace zvbttool::zvbtdev;
namespace pl = zvbttool::platform;
using bytes = std::vector<std::uint8_t>;

class acr122_test : public ::testing::Test {
protected:
    // The member initialisers have already run here, so sim exists when it is installed. The
    // backend it replaces is kept and put back by the destructor, so later tests do not inherit
    // this simulator.
    acr122_test() { previous = pl::set_pcsc_backend(sim); }
    ~acr122_test() override { pl::set_pcsc_backend(previous); }

    zvbttool::handle<acr122_type> connected(const std::string& name = "R1")
    {
        auto reader = make_acr122(name);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed connect is
        // recorded and the reader is still returned.
        EXPECT_TRUE(reader->connect(1000));
        return reader;
    }

    zv_test::thread_virtual_clock clock;
    std::shared_ptr<zvsim::nfc::type2_reader> sim = std::make_shared<zvsim::nfc::type2_reader>();
    std::shared_ptr<pl::pcsc_backend> previous;
};

// The size is in bytes. A page holds four bytes and data starts at page 4, so 16 bytes are pages 4
// to 7 and 48 bytes are pages 4 to 15.
zvsim::nfc::type2_tag blank_tag(std::size_t data_size)
{
    zvsim::nfc::type2_tag tag;
    tag.data.assign(data_size, 0);
    return tag;
}

TEST_F(acr122_test, ListsTheReaders)
{
    sim->add_reader("ACS ACR122 0", blank_tag(48));
    sim->add_reader("ACS ACR122 1", blank_tag(48));
    EXPECT_EQ(acr122_type::list_readers(), (std::vector<std::string>{"ACS ACR122 0", "ACS ACR122 1"}));
}

TEST_F(acr122_test, ConnectRetriesUntilTheTagArrivesOrTheTimeOut)
{
    zvsim::nfc::reader_faults late;
    // Three connects find no tag and the fourth succeeds, hence the count of 4 below.
    late.tag_arrives_after_connects = 3;
    sim->add_reader("R1", blank_tag(48), late);
    auto reader = make_acr122("R1");
    EXPECT_TRUE(reader->connect(1000));
    EXPECT_EQ(sim->connects("R1"), 4);
    EXPECT_EQ(reader->get_uid(), (bytes{0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x80}));

    zvsim::nfc::reader_faults none;
    none.no_tag = true;
    sim->add_reader("R2", blank_tag(48), none);
    auto empty = make_acr122("R2");
    // Taken as a difference, because the retries on R1 may already have added to the slept time.
    const auto before = zv_test::thread_virtual_clock::slept_ms();
    EXPECT_FALSE(empty->connect(500));
    EXPECT_GE(zv_test::thread_virtual_clock::slept_ms() - before, 500u);
    // A time-out of at most 100 ms makes one attempt.
    const int connects = sim->connects("R2");
    EXPECT_FALSE(empty->connect(100));
    EXPECT_EQ(sim->connects("R2"), connects + 1);
    EXPECT_TRUE(empty->read_tag().empty());
}

TEST_F(acr122_test, ReadTagStopsAtTheLastPage)
{
    zvsim::nfc::type2_tag tag = blank_tag(16);
    for (std::size_t i = 0; i < 16; ++i)
        tag.data[i] = static_cast<std::uint8_t>(i);
    sim->add_reader("R1", tag);
    auto reader = connected();
    EXPECT_EQ(reader->read_tag(), tag.data);
    // The arguments are the first page and a byte count, not a page count: page 5 starts at offset
    // (5 - 4) * 4 = 4, and six bytes from there are 4 to 9.
    EXPECT_EQ(reader->read_pages(5, 6), (bytes{4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(reader->read_pages(7, 8).empty());   // page 8 is past the end
}

// The third byte of the capability container is the data size divided by 8: 144 gives 0x12 and 48
// gives 0x06. Bits of the container on a Type 2 tag can be set but not cleared, so 0x13 cannot
// become 0x12 and the tag is unusable, while an all-zero container can still be written.
TEST_F(acr122_test, CapabilityContainerChecks)
{
    struct cc_case {
        std::uint8_t cc[4];
        std::uint32_t size;
        bool usable;
        bool write_needed;
    };
    const cc_case cases[] = {
        {{0, 0, 0, 0}, 144, true, true},              // blank
        {{0xE1, 0x10, 0x12, 0}, 144, true, false},    // already right
        {{0xE1, 0x11, 0x12, 0}, 144, true, false},    // version not compared
        {{0xE1, 0x10, 0x06, 0}, 48, true, false},
        {{0xE1, 0x10, 0x13, 0}, 144, false, true},    // a size bit 0x12 lacks
        {{0xE1, 0x10, 0x02, 0x0F}, 144, false, true}, // access bits set
    };
    for (const cc_case& c : cases) {
        zvsim::nfc::type2_tag tag = blank_tag(144);
        std::copy(c.cc, c.cc + 4, tag.cc);
        sim->add_reader("R1", tag);
        auto reader = connected();
        // Starts as the opposite of the expected answer, so a check_cc that leaves it untouched
        // fails the test.
        bool write_needed = !c.write_needed;
        EXPECT_EQ(reader->check_cc(c.size, write_needed), c.usable) << int(c.cc[2]);
        EXPECT_EQ(write_needed, c.write_needed) << int(c.cc[2]);
        // Writing must also succeed where no write was needed, and must be refused for the same
        // tags that check_cc rejects.
        EXPECT_EQ(reader->write_cc(c.size), c.usable) << int(c.cc[2]);
        if (c.usable) {
            const auto now = sim->tag("R1");
            EXPECT_EQ(now.cc[0], 0xE1);
            EXPECT_EQ(now.cc[2], c.size / 8);
        }
    }
}

TEST_F(acr122_test, WriteVerifyRefusesAndReportsFaults)
{
    zvsim::nfc::reader_faults faults;
    // The two settings fail differently: page 6 answers the write with an error status, while page
    // 8 accepts it but holds other data, which shows only on reading back.
    faults.page_write_fails = {6};
    faults.page_keeps_other = {8};
    sim->add_reader("R1", blank_tag(48), faults);
    auto reader = connected();
    const bytes four = {1, 2, 3, 4};
    const std::size_t sent_before = sim->commands("R1").size();
    EXPECT_FALSE(reader->write_verify(4, 3, four, true));   // page 3 is not data
    EXPECT_FALSE(reader->write_verify(3, 4, four, true));   // not whole pages
    EXPECT_EQ(sim->commands("R1").size(), sent_before);     // refused before any command

    zv_test::trace_capture trace;
    // Eight bytes from page 4 fill pages 4 and 5, so data[7] is the last byte written.
    EXPECT_TRUE(reader->write_verify(8, 4, {1, 2, 3, 4, 5, 6, 7, 8}, true));
    EXPECT_EQ(sim->tag("R1").data[7], 8);
    EXPECT_FALSE(reader->write_verify(4, 6, four, true));
    EXPECT_TRUE(trace.contains_text("[ERROR] SCardTransmit response code : 0x65, 0x81"));
    EXPECT_FALSE(reader->write_verify(4, 8, four, true));
    EXPECT_TRUE(trace.contains_text("not equal offset : 0, [W]01, [R] FE"));
    // The object stays usable.
    EXPECT_TRUE(reader->write_verify(4, 9, four, true));
}

// No reader is registered, so connect fails, and the calls after it must report failure through
// their return values.
TEST_F(acr122_test, WithoutAReaderEveryCallFails)
{
    auto reader = make_acr122("nobody");
    EXPECT_FALSE(reader->connect(0));
    EXPECT_TRUE(reader->get_uid().empty());
    bool write_needed = false;
    EXPECT_FALSE(reader->check_cc(48, write_needed));
}

}  // namespace
