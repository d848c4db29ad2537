// The RF test operations against the virtual DUT: the XMemory write sequences
// of the receive and transmit set-ups, frequency ranges, the packet counters,
// the test-mode and audio-loopback commands, the output power calibration and
// the RF record area of the EEPROM.

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dut_fixture.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/catalogue/catalogue.h"

namespace test_dutbase_rf {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::dutbase_type;
using zvbttool::zvbtdev::item_location;
using zvsim::vdut::chip_state;
using zvsim::vdut::fault_kind;
using zv_test::hex;
using zv_test::make_fault;

using xwrites = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// The chip answers the command (after doing it) with status 0x12.
zvsim::vdut::fault status_fault(std::uint32_t opcode, std::uint32_t skip = 0)
{
    // The skip count lets that many matching commands through first, so skip 3 hits the fourth
    // one.
    zvsim::vdut::fault f = make_fault(fault_kind::fault_kind_status, opcode, 0, skip);
    f.value = 0x12;
    return f;
}

// "B007=83 BF93=00 ..." as (address, byte) pairs.
xwrites parse(const std::string& text)
{
    // Extraction splits on white space, so the leading blank of the fragments below does no harm
    // and an empty text gives an empty list, which the calibration table uses for "no writes".
    // Each item must contain '='.
    xwrites out;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        const auto eq = item.find('=');
        out.emplace_back(static_cast<std::uint16_t>(std::stoul(item.substr(0, eq), nullptr, 16)),
                         static_cast<std::uint8_t>(std::stoul(item.substr(eq + 1), nullptr, 16)));
    }
    return out;
}

// Only for failure messages. The cast to int keeps the byte from being printed as a character, and
// digits are not zero-padded, so a zero byte appears as "0".
std::string show(const xwrites& w)
{
    std::ostringstream out;
    out << std::hex;
    for (const auto& [a, v] : w)
        out << a << '=' << int(v) << ' ';
    return out.str();
}

// A DUT whose EEPROM items lie where the test says (as a firmware line's own map does).
class located_dut : public dutbase_type {
public:
    using dutbase_type::dutbase_type;
    // An id that is not in the map yields a default item_location, which the tests use as "no
    // location". find() is used so that a lookup never adds an entry.
    item_location eeprom_item_location(int item_id) override
    {
        const auto found = items.find(item_id);
        return found == items.end() ? item_location{} : found->second;
    }
    // Starts empty for each DUT, so a test has to fill it again after every open().
    std::map<int, item_location> items;
};

class dut_rf : public ::testing::Test {
protected:
    // Replaces the DUT and the virtual chip together, so registers, EEPROM, logs and item
    // locations from an earlier open() are gone. It must run before any other helper, since
    // fixture is null until then.
    void open(std::uint32_t key) { fixture = std::make_unique<zv_test::dut_on_vdut<located_dut>>(key); }
    located_dut& dut() { return fixture->dut(); }
    // Copies the logged writes out inside with_chip() and leaves the log as it is; only clear() or
    // a new open() empties it.
    xwrites writes()
    {
        xwrites out;
        fixture->with_chip([&](chip_state& s) { out = zvsim::vdut::xmem_writes(s); });
        return out;
    }
    // Empties both logs, the chip's XMemory writes and the commands sent. Register and EEPROM
    // contents stay, so a test may prepare them before or after this call.
    void clear()
    {
        fixture->with_chip([](chip_state& s) { s.rf.writes.clear(); });
        fixture->take_sent();
    }
    // Counting also drains the log, so a second call sees only commands sent since the first.
    std::size_t commands() { return fixture->take_sent().size(); }

    std::unique_ptr<zv_test::dut_on_vdut<located_dut>> fixture;
};

// ---- the set-up sequences -----------------------------------------------------------------

const std::string step2 =
    " B006=02 B00B=40 B00A=0E B009=00 B008=00 B00F=08 B00E=00 B00D=62 B00C=00 BF23=FF BF22=FF BF33=FF BF32=FF"
    " B8AF=00 B8AE=40 B882=10 BE03=FF BE13=03";
// 0xBE07 and 0xBE06 are written twice with different values, so the order within this fragment
// matters and a comparison of final register contents would miss half of it.
const std::string step3 = " BE07=67 BE06=05 BC1B=80 BE07=3B BE06=01 BE1B=01";
// Kept apart from its neighbours because the receive set-up for key 0x06108A1E is expected to
// leave it out.
const std::string step4 = " BE07=E2 BE06=04 BE1B=02";
const std::string step5 = " BC17=44 BC16=03 BC1F=44 BC1E=03 BC27=0A BC03=80 B86E=80 B403=20 B006=02";
// The argument 0x12345678 appears at 0xB813 down to 0xB810, its top byte at the highest address.
// Before that, the same four bytes 99 77 55 AA go to three register groups.
const std::string access_12345678 =
    " B803=99 B802=77 B801=55 B800=AA B80B=99 B80A=77 B809=55 B808=AA B80F=99 B80E=77 B80D=55 B80C=AA"
    " B813=12 B812=34 B811=56 B810=78";
// Ends by clearing the twelve bytes 0x4100 to 0x410B one at a time, each as a write of its own.
const std::string rx_tail =
    " B81B=79 B81A=01 B81F=AA B817=56 B883=20 B881=0D B87A=02 B402=01 B87E=49 B8A3=0E B8A2=13 B8A1=06"
    " BF27=FF BF26=FF BF37=FF BF36=FF B897=30 B896=FC B895=30 B894=FC B89B=60 B89A=84"
    " 4100=00 4101=00 4102=00 4103=00 4104=00 4105=00 4106=00 4107=00 4108=00 4109=00 410A=00 410B=00";
// Used only by the transmit set-ups, between the common steps and the access writes. start_rx
// later puts 0xBA03 and 0xBA0B back to 0.
const std::string tx_enable = " BA03=02 BA0B=02 BA07=FC BA0F=FC";
// The ten values 0x10 to 0x19 rise in write order, but each address group is filled from its
// highest address down: 0x5209 before 0x5208, then 0x520F to 0x520C, then 0x5213 to 0x5210.
const std::string ab_tables =
    " B613=00 B612=52 B617=FF B616=52 B61B=0A B61A=52 B61F=FF B61E=52"
    " 5209=10 5208=11 520F=12 520E=13 520D=14 520C=15 5213=16 5212=17 5211=18 5210=19"
    " B603=00 B602=41 B607=FF B606=41 B60B=00 B60A=41 B60F=00 B60E=42";

// p goes to 0xB807 and r to 0xB87B, which is written at both the start and the end. The rows use
// "01" and "09" when the init_tx flag is true, "00" and "08" when it is false.
std::string tx_format(const char* p, const char* r)
{
    return std::string(" B883=20 B881=0D B87B=") + r +
           " B87A=02 B402=01 B87E=49 B8A3=0E B8A2=13 B8A1=06 BF27=FF BF26=FF BF37=FF BF36=FF B873=00 B807=" + p +
           " B87B=" + r;
}

// Follows tx_format in variant C only. q is the value for 0xB81B, which variants A and B write
// earlier, before their tables; here it is "71" with the flag true and "19" with it false.
std::string c_tail(const char* p, const char* q, const char* r)
{
    return std::string(" B8AF=00 B8AE=00 B882=14 B87F=20 B807=") + p + " B81B=" + q + " B87B=" + r +
           " B805=00 B87A=52 B879=50 B878=A0 B8A7=74 B8A6=74 B8A5=30 B8A4=00 B8AF=00 B8AE=20 B8AD=02 B8AC=55";
}

// Unlike the A and B tables, this one is filled in rising address order, 0x0109 to 0x0112
// receiving 0x19 to 0x22.
const std::string c_table =
    " B613=00 B612=01 B617=FF B616=01 B61B=0A B61A=01 B61F=FF B61E=01"
    " 0109=19 010A=1A 010B=1B 010C=1C 010D=1D 010E=1E 010F=1F 0110=20 0111=21 0112=22";

// One row per call. The operation is a std::function so that calls with different arguments share
// one table, and name labels the row in a failure message.
struct sequence_case {
    const char* name;
    std::uint32_t key;
    std::function<bool(dutbase_type&)> op;
    std::string expected;
};

TEST_F(dut_rf, setup_sequences)
{
    // The usual prologue writes 0x83 to 0xB007. The rows for ROM ids 0x850B and 0x850D spell
    // theirs out because they expect 0xE3 there.
    const std::string common_83 = "BF93=00 B007=83" + step2 + step3 + step4 + step5;
    // For the start rows, the value at 0xBC22 fits 0x80 plus the distance from 2402 MHz: 2480 -
    // 2402 = 78 = 0x4E gives 0xCE, and 2481 gives 0xCF. In variant C the flag also decides whether
    // 0xB816 is written at all: 0x08 when true, nothing when false.
    const sequence_case cases[] = {
        {"init_rx", 0x8A1C, [](dutbase_type& d) { return d.init_rx(0x12345678); }, common_83 + access_12345678 + rx_tail},
        {"init_rx 0x850B", 0x850B, [](dutbase_type& d) { return d.init_rx(0x12345678); },
         "BF93=00 B007=E3" + step2 + step3 + step4 + step5 + access_12345678 + rx_tail},
        {"init_rx 0x8A1E", 0x06108A1E, [](dutbase_type& d) { return d.init_rx(0x12345678); },
         "BF93=00 B007=83" + step2 + step3 + step5 + access_12345678 + rx_tail},
        {"init_tx A", 0x8007, [](dutbase_type& d) { return d.init_tx(0x12345678, true); },
         common_83 + tx_enable + access_12345678 + " B807=01 B805=00 B81B=71 B81A=01 B81F=AA B817=56" + ab_tables +
             tx_format("01", "09")},
        {"init_tx A flag false", 0x8A04, [](dutbase_type& d) { return d.init_tx(0x12345678, false); },
         common_83 + tx_enable + access_12345678 + " B807=00 B805=00 B81B=19 B81A=01 B81F=AA B817=56" + ab_tables +
             tx_format("00", "08")},
        {"init_tx B", 0x800D, [](dutbase_type& d) { return d.init_tx(0x12345678, true); },
         common_83 + tx_enable + access_12345678 + " B807=01 B805=00 B81B=71 B81A=01 B81F=AA B817=EE B816=1F" +
             ab_tables + tx_format("01", "09")},
        // Variants A and B write 0xE3 never and always keep step 4, whatever the ROM id; 0x8013 is B.
        {"init_tx C", 0x8A1C, [](dutbase_type& d) { return d.init_tx(0x12345678, true); },
         common_83 + tx_enable + access_12345678 + " B807=01 B805=00 B81A=01 B81F=AA B817=56 B816=08" + c_table +
             tx_format("01", "09") + c_tail("01", "71", "09")},
        {"init_tx C flag false", 0x8A1C, [](dutbase_type& d) { return d.init_tx(0x12345678, false); },
         common_83 + tx_enable + access_12345678 + " B807=00 B805=00 B81A=01 B81F=AA B817=56" + c_table +
             tx_format("00", "08") + c_tail("00", "19", "08")},
        {"init_tx C on 0x850D", 0x850D, [](dutbase_type& d) { return d.init_tx(0x12345678, false); },
         "BF93=00 B007=E3" + step2 + step3 + step4 + step5 + tx_enable + access_12345678 +
             " B807=00 B805=00 B81A=01 B81F=AA B817=56" + c_table + tx_format("00", "08") + c_tail("00", "19", "08")},
        {"start_rx", 0x8A1C, [](dutbase_type& d) { return d.start_rx(2480, 0x1F, 3); },
         "BA03=00 BA0B=00 BA07=FC BA0F=FC BC22=CE B807=1F B805=1F B87B=0B BA2B=82"},
        {"stop_rx", 0x8A1C, [](dutbase_type& d) { return d.stop_rx(); }, "BA2B=0C BA07=00 BA0F=00"},
        {"start_tx", 0x8A1C, [](dutbase_type& d) { return d.start_tx(2480); }, "BC22=CE BA07=FC BA0F=FC BA23=81"},
        {"start_tx 2481", 0x8A1C, [](dutbase_type& d) { return d.start_tx(2481); }, "BC22=CF BA07=FC BA0F=FC BA23=81"},
        {"stop_tx", 0x8A1C, [](dutbase_type& d) { return d.stop_tx(); }, "BA23=01 BA07=00 BA0F=00"},
    };
    for (const auto& c : cases) {
        // A fresh chip per row keeps writes and register values of one sequence out of the next.
        open(c.key);
        clear();
        EXPECT_TRUE(c.op(dut())) << c.name;
        const xwrites expected = parse(c.expected);
        // Whole lists are compared, so a missing, extra, repeated or reordered write fails the row
        // even when the registers would end up the same.
        EXPECT_EQ(writes(), expected) << c.name << "\n got: " << show(writes()) << "\nwant: " << show(expected);
    }
}

TEST_F(dut_rf, frequency_ranges_fail_without_traffic)
{
    open(0x8A1C);
    clear();
    // The upper limits differ: start_rx refuses 2481, while start_tx accepts 2481, as the sequence
    // table shows, and refuses only from 2482 here. Both refuse 2401.
    EXPECT_FALSE(dut().start_rx(2481, 1, 10));
    EXPECT_FALSE(dut().start_rx(2401, 1, 10));
    EXPECT_FALSE(dut().start_tx(2401));
    EXPECT_FALSE(dut().start_tx(2482));
    EXPECT_FALSE(dut().tx_devm_chk_gu_init(0x12345678, 79));
    // Proves that the range checks come before any command, so a refused call leaves the chip as
    // it was.
    EXPECT_EQ(commands(), 0u);

    // Channel 78 starts the transmitter at 2480 MHz after a reset and the set-up.
    zv_test::sleep_recorder sleeps;
    EXPECT_TRUE(dut().tx_devm_chk_gu_init(0x12345678, 78));
    EXPECT_EQ(sleeps.pauses(), std::vector<std::uint32_t>{2});   // stop_tx waits 2 ms after 0xBA23=0x01
    const xwrites w = writes();
    // The iterator arithmetic below needs at least four entries, so the test must stop here if
    // there are fewer.
    ASSERT_GE(w.size(), 4u);
    // The last four writes are those of start_tx at 2402 + 78 = 2480 MHz, and the first three are
    // those of stop_tx; the long set-up between them is covered by the sequence table.
    EXPECT_EQ(xwrites(w.end() - 4, w.end()), parse("BC22=CE BA07=FC BA0F=FC BA23=81"));
    EXPECT_EQ(xwrites(w.begin(), w.begin() + 3), parse("BA23=01 BA07=00 BA0F=00"));
    fixture->with_chip([](chip_state& s) { EXPECT_EQ(s.reset_count, 1u); });
}

TEST_F(dut_rf, a_failing_write_ends_the_sequence)
{
    open(0x8A1C);
    clear();
    // Three 0xFC0A commands pass and the fourth is answered with an error. Because the chip still
    // carries that one out, the write log is expected to hold four entries, not three.
    fixture->chip().inject(status_fault(0xFC0A, 3));
    zv_test::trace_capture trace;
    EXPECT_FALSE(dut().init_rx(0x12345678));
    // The fourth write was answered with an error; nothing follows it.
    EXPECT_EQ(writes().size(), 4u);
    EXPECT_EQ(commands(), 4u);
    // The info line belongs to a completed set-up only, so it must be absent after an early end.
    EXPECT_FALSE(trace.contains("[INFO] init_rx"));
}

// ---- counters and golden-unit receive --------------------------------------------------------

TEST_F(dut_rf, packet_counters_programmed_and_counting_with_wrap)
{
    open(0x8A1C);
    fixture->with_chip([](chip_state& s) {
        // The total starts two below the 16-bit limit so that a single step of 3 wraps it: 0xFFFE
        // + 3 = 0x10001, of which 1 remains.
        zvsim::vdut::set_packet_counters(s, 0xFFFE, 7);
        s.rf.total_step = 3;
        s.rf.failed_step = 1;
    });
    std::uint32_t total = 0, failed = 0;
    // Receiver off: the counters stand still.
    ASSERT_EQ(dut().getpktcount(&total, &failed), 1);
    EXPECT_EQ(total, 0xFFFEu);
    EXPECT_EQ(failed, 7u);
    // The second read shows that reading alone does not advance the counters while the receiver is
    // off.
    ASSERT_EQ(dut().getpktcount(&total, &failed), 1);
    EXPECT_EQ(total, 0xFFFEu);

    int t = 0, f = 0;
    // Starts the receiver and hands back the counts as they stood before any step, so they still
    // equal the programmed values. The next read is the first to show a step.
    ASSERT_TRUE(dut().Rx_Sens_Gu_Init(0x12345678, 2441, &t, &f));
    EXPECT_EQ(t, 0xFFFE);
    EXPECT_EQ(f, 7);
    ASSERT_EQ(dut().getpktcount(&total, &failed), 1);
    EXPECT_EQ(total, 1u);     // 0xFFFE + 3 wraps
    EXPECT_EQ(failed, 8u);

    // Shortens a reply to the read command, so getpktcount must report failure instead of using
    // incomplete data.
    fixture->chip().inject(make_fault(fault_kind::fault_kind_short_reply, 0xFC09, 5));
    zv_test::trace_capture trace;
    EXPECT_EQ(dut().getpktcount(&total, &failed), 0);
    EXPECT_TRUE(trace.contains("[ERROR] readXMem"));
}

// ---- test-mode commands -----------------------------------------------------------------------

TEST_F(dut_rf, force_into_test_frame)
{
    open(0x8A1C);
    clear();
    const byte_vector address = hex("11 22 33 44 55 66");
    // The parameter length 0x15 is 21 bytes. Index 8 selects the three bytes 2E 02 A7, a code
    // followed by a payload length with its high byte first: 0x02A7 = 679.
    EXPECT_TRUE(dut().force_into_test(5, 8, 4, 5, 3, address));
    EXPECT_EQ(fixture->take_sent(),
              std::vector<byte_vector>{hex("01 02 FC 15 00 00 04 00 05 05 03 01 2E 02 A7 01 01 11 22 33 44 55 66 00 00")});

    // Indexes 12 and -1 lie outside the list and give FF FF FF, yet the command is still sent and
    // the call still succeeds.
    const struct {
        int index;
        const char* code_and_payload;
    } rows[] = {{0, "03 00 11"}, {5, "0F 01 53"}, {6, "24 00 36"}, {9, "28 00 53"}, {11, "2F 03 FD"},
                {12, "FF FF FF"}, {-1, "FF FF FF"}};
    for (const auto& r : rows) {
        EXPECT_TRUE(dut().force_into_test(0, r.index, 11, 0, 3, address));
        byte_vector frame;
        fixture->with_chip([&](chip_state& s) { frame = s.rf.test_mode; });
        // Guards the fixed offsets below. The stored frame has no four-byte command header, so
        // code and payload sit at 8 to 10 here but at 12 to 14 in the bytes sent.
        ASSERT_EQ(frame.size(), 21u);
        EXPECT_EQ(byte_vector(frame.begin() + 8, frame.begin() + 11), hex(r.code_and_payload)) << r.index;
    }

    clear();
    // An address of five bytes instead of six is refused before anything is sent.
    EXPECT_FALSE(dut().force_into_test(0, 6, 11, 0, 3, hex("01 02 03 04 05")));
    EXPECT_EQ(commands(), 0u);

    // An error status and a missing reply must both come back as false.
    fixture->chip().inject(status_fault(0xFC02));
    EXPECT_FALSE(dut().force_into_test(0, 6, 11, 0, 3, address));
    fixture->chip().inject(make_fault(fault_kind::fault_kind_no_reply, 0xFC02));
    EXPECT_FALSE(dut().force_into_test(0, 6, 11, 0, 3, address));
}

TEST_F(dut_rf, audio_loopback_and_rf_test)
{
    open(0x8017);
    clear();
    EXPECT_TRUE(dut().audio_loopback(1, 2, 3));
    fixture->with_chip([](chip_state& s) { EXPECT_EQ(s.rf.audio_loopback, hex("01 02 03")); });
    fixture->chip().inject(status_fault(0xFC69));
    EXPECT_FALSE(dut().audio_loopback(1, 2, 3));

    clear();
    // ROM ids 0x8017 and 0x8018 open 0xB6B1 before a test mode other than 0.
    EXPECT_EQ(dut().rf_test(8, 1, 2, 3), 0);
    EXPECT_EQ(fixture->take_sent(),
              (std::vector<byte_vector>{hex("01 0A FC 04 B6 B1 01 07"), hex("01 24 FC 04 08 01 02 03")}));
    EXPECT_EQ(dut().rf_test(0, 0, 0, 0), 0);
    EXPECT_EQ(fixture->take_sent(), std::vector<byte_vector>{hex("01 24 FC 03 00 00 00")});

    open(0x8A1C);
    clear();
    // The second argument is cut to one byte, 0x127 becoming 0x27, and the fourth argument is not
    // sent for this ROM id.
    EXPECT_EQ(dut().rf_test(1, 0x127, 2, 3), 0);
    EXPECT_EQ(fixture->take_sent(), std::vector<byte_vector>{hex("01 24 FC 03 01 27 02")});
}

// ---- output power calibration -------------------------------------------------------------------

TEST_F(dut_rf, output_power_calibration_table)
{
    // Result 0 means done, 1 that the new value would fall below the range, 2 that it would exceed
    // it; on 1 and 2 nothing is written. Type 17 steps the register down by one, 18 steps it up
    // with 0x1F as the top, and 19 subtracts the value: 20 - 3 = 17 = 0x11.
    const struct {
        const char* name;
        std::uint32_t key;
        std::uint8_t type;
        int value;
        std::uint8_t a4e3;      // register before
        int result;
        const char* writes;     // XMemory writes expected
    } cases[] = {
        {"19 below", 0x8005, 19, 6, 5, 1, ""},
        {"19 above", 0x8005, 19, 0, 40, 2, ""},
        {"19 in range", 0x800C, 19, 3, 20, 0, "A4E3=11"},
        {"17 at 0", 0x8005, 17, 0, 0, 1, ""},
        {"17", 0x8005, 17, 0, 5, 0, "A4E3=04"},
        {"18 at 1F", 0x8005, 18, 0, 0x1F, 2, ""},
        {"18", 0x8005, 18, 0, 0x1E, 0, "A4E3=1F"},
        {"other type", 0x8005, 5, 0, 0x1E, 0, ""},
    };
    for (const auto& c : cases) {
        open(c.key);
        fixture->with_chip([&](chip_state& s) { s.xmem[0xA4E3] = c.a4e3; });
        clear();
        EXPECT_EQ(dut().OutputPowerCalibration(c.type, c.value), c.result) << c.name;
        EXPECT_EQ(writes(), parse(c.writes)) << c.name;
    }
}

TEST_F(dut_rf, output_power_save_needs_a_location)
{
    open(0x8005);
    fixture->with_chip([](chip_state& s) { s.xmem[0xA4E3] = 0x13; });
    clear();
    // Without a location nothing is read or written (EEPROM 0xFFFF stands for "none").
    EXPECT_EQ(dut().OutputPowerCalibration(0, 0), -1);
    EXPECT_EQ(commands(), 0u);
    fixture->with_chip([](chip_state& s) { EXPECT_EQ(s.eeprom[0xFFFF], 0xFF); });

    dut().items[6005] = {0x0120, 1};
    EXPECT_EQ(dut().OutputPowerCalibration(0, 0), 0);
    fixture->with_chip([](chip_state& s) { EXPECT_EQ(s.eeprom[0x0120], 0x13); });

    open(0x8006);
    // open() made a new DUT with an empty map, so the location has to be given again.
    dut().items[6005] = {0x0040, 1};
    fixture->with_chip([](chip_state& s) { s.xmem[0xA4E3] = 0x07; });
    EXPECT_EQ(dut().OutputPowerCalibration(0, 0), 0);
    fixture->with_chip([](chip_state& s) { EXPECT_EQ(s.eeprom[0x0040], 0x07); });
    clear();
    // 0x13 is the type, 19, and 0x145 is cut to 0x45. This ROM id sends one command where 0x800C
    // changes 0xA4E3 itself.
    EXPECT_EQ(dut().OutputPowerCalibration(19, 0x145), 0);   // the chip's own command, value as one byte
    EXPECT_EQ(fixture->take_sent(), std::vector<byte_vector>{hex("01 36 FC 02 13 45")});
}

TEST_F(dut_rf, output_power_calibration_8a06)
{
    open(0x8A06);
    dut().items[6019] = {0x0300, 2};
    fixture->with_chip([](chip_state& s) {
        // Only the low three bits are stepped and the upper ones stay: type 1 turns 0xF2 into
        // 0xF1, and type 10 then starts from that and returns to 0xF2.
        s.xmem[0xA503] = 0xF2;
        s.eeprom[0x0300] = 0x8F;
        s.eeprom[0x0301] = 0x5A;
    });
    clear();
    EXPECT_EQ(dut().OutputPowerCalibration(1, 0), 0);
    EXPECT_EQ(writes(), parse("A4E5=00 A502=64 A503=F1"));
    clear();
    EXPECT_EQ(dut().OutputPowerCalibration(10, 0), 0);
    EXPECT_EQ(writes(), parse("A4E5=00 A502=66 A503=F2"));
    fixture->with_chip([](chip_state& s) { s.xmem[0xA503] = 0xF7; });
    clear();
    // The low bits of 0xF7 are already at their maximum of 7, so the result is 2. The two
    // preparing writes still go out; only the one to 0xA503 is held back.
    EXPECT_EQ(dut().OutputPowerCalibration(2, 0), 2);
    EXPECT_EQ(writes(), parse("A4E5=00 A502=64"));

    // Type 64: bits 0..2 of 0xA503 into bits 4..6 of the item's first byte.
    fixture->with_chip([](chip_state& s) { s.xmem[0xA503] = 0x05; });
    // The value 5 shifted up by four is 0x50; 0x8F with bits 4 to 6 replaced by it is 0xDF. The
    // item's second byte must stay as it was.
    EXPECT_EQ(dut().OutputPowerCalibration(64, 0), 0);
    fixture->with_chip([](chip_state& s) {
        EXPECT_EQ(s.eeprom[0x0300], 0xDF);
        EXPECT_EQ(s.eeprom[0x0301], 0x5A);
    });
    // Type 0: the byte at EEPROM 694.
    EXPECT_EQ(dut().OutputPowerCalibration(0, 0), 0);
    fixture->with_chip([](chip_state& s) { EXPECT_EQ(s.eeprom[694], 0x05); });
    clear();
    EXPECT_EQ(dut().OutputPowerCalibration(136, 0), 0);
    // The chip logs one entry per byte, so a single command covering four consecutive addresses
    // appears here as four writes.
    EXPECT_EQ(writes(), parse("A500=00 A501=25 A502=64 A503=8D"));
    EXPECT_EQ(fixture->take_sent().size(), 1u);   // one command of length 4
}

// ---- RF record area -------------------------------------------------------------------------------

class rf_area : public dut_rf {
protected:
    static constexpr std::uint16_t base = 0x0200;
    // Room for 30 records of three bytes. The refusal at 85 bytes below therefore comes from a
    // tighter limit than the item length.
    static constexpr std::uint32_t length = 90;

    // n records with registers 0x10.. and values 0x0100 + i, then 0xFF unless full.
    void fill(std::size_t n, bool terminator = true)
    {
        // Builds a new DUT on every call, so the location and the EEPROM contents are set afresh;
        // changes a test made earlier are lost.
        open(0x8A1C);
        dut().items[3032] = {base, length};
        fixture->with_chip([&](chip_state& s) {
            for (std::size_t i = 0; i < n; ++i) {
                // A record is one register byte followed by a 16-bit value, high byte first.
                s.eeprom[base + 3 * i] = static_cast<std::uint8_t>(0x10 + i);
                s.eeprom[base + 3 * i + 1] = 0x01;
                s.eeprom[base + 3 * i + 2] = static_cast<std::uint8_t>(i);
            }
            s.eeprom[base + 3 * n] = terminator ? 0xFF : 0x00;
            // Must stay last, because the snapshot has to include the records. A test that edits
            // the EEPROM afterwards has to take it again.
            before = s.eeprom;
        });
    }
    // Compares the whole EEPROM, not just the record area, so a stray write elsewhere is caught
    // too.
    bool eeprom_unchanged()
    {
        bool same = false;
        fixture->with_chip([&](chip_state& s) { same = s.eeprom == before; });
        return same;
    }
    std::vector<std::uint8_t> before;
};

TEST_F(rf_area, update_and_append)
{
    fill(2);
    fixture->with_chip([](chip_state& s) { s.eeprom[base + 12] = 0xAB; });   // after the new list: kept
    // Register 0x11 exists and is changed in place, while 0x40 is new and goes to the end. The
    // list grows from 6 to 9 bytes, and the terminator moves from offset 6 to 9.
    ASSERT_TRUE(dut().update_RF_eeprom({{0x11, 0xBEEF}, {0x40, 0x1234}}));
    fixture->with_chip([](chip_state& s) {
        EXPECT_EQ(byte_vector(s.eeprom.begin() + base, s.eeprom.begin() + base + 13),
                  hex("10 01 00 11 BE EF 40 12 34 FF FF FF AB"));
    });
}

TEST_F(rf_area, refusals_leave_the_eeprom_unchanged)
{
    zv_test::trace_capture trace;
    // 27 records and a new register: 28 entries are accepted, but 85 bytes are not.
    fill(27);
    EXPECT_FALSE(dut().update_RF_eeprom({{0x70, 0x0001}}));
    EXPECT_TRUE(eeprom_unchanged());
    // An update of an existing register still fits.
    EXPECT_TRUE(dut().update_RF_eeprom({{0x10, 0x0002}}));

    fill(28, false);   // 84 bytes of records and no terminator
    // The item ends exactly after the 28 records, so no 0xFF terminator can be found inside it.
    dut().items[3032] = {base, 84};
    EXPECT_FALSE(dut().update_RF_eeprom({{0x10, 0x0002}}));
    EXPECT_TRUE(trace.contains("[ERROR] RF's EEPROM no space to add data"));
    EXPECT_TRUE(eeprom_unchanged());

    fill(2);
    fixture->with_chip([&](chip_state& s) {
        // The first 0xFF is now at offset 5, which is not a multiple of three, so the records
        // before it do not divide evenly.
        s.eeprom[base + 5] = 0xFF;   // the terminator inside the second record
        s.eeprom[base + 6] = 0x00;
        before = s.eeprom;
    });
    // Without this, a message from an earlier refusal could satisfy the check below.
    trace.clear();
    EXPECT_FALSE(dut().update_RF_eeprom({{0x10, 0x0002}}));
    EXPECT_TRUE(trace.contains("[ERROR] RF's EEPROM format is error"));
    EXPECT_TRUE(eeprom_unchanged());

    // The new list longer than the item: refused.
    fill(2);
    // Two records and the terminator take 7 bytes and fit, but a third record makes it 10, one
    // more than the 9 available.
    dut().items[3032] = {base, 9};
    trace.clear();
    EXPECT_FALSE(dut().update_RF_eeprom({{0x40, 0x0001}}));
    EXPECT_TRUE(trace.contains("[ERROR] The new RF's EEPROM is too big"));
    EXPECT_TRUE(eeprom_unchanged());

    // No location: nothing on the wire at all.
    dut().items.erase(3032);
    clear();
    EXPECT_FALSE(dut().update_RF_eeprom({{0x40, 0x0001}}));
    EXPECT_EQ(commands(), 0u);
}

TEST_F(rf_area, empty_area_and_read_failure)
{
    // The terminator is the very first byte, so the area is valid but holds no records; the new
    // record must overwrite it and set another one behind.
    fill(0);
    EXPECT_TRUE(dut().update_RF_eeprom({{0x22, 0x0102}}));
    fixture->with_chip([](chip_state& s) {
        EXPECT_EQ(byte_vector(s.eeprom.begin() + base, s.eeprom.begin() + base + 4), hex("22 01 02 FF"));
    });

    zv_test::trace_capture trace;
    fixture->chip().inject(status_fault(0xFC29));
    EXPECT_FALSE(dut().update_RF_eeprom({{0x22, 0x0103}}));
    EXPECT_TRUE(trace.contains("[ERROR] Read EEPROM fail in update_RF_eeprom()"));
}

TEST(dynamic_rf, list_rules)
{
    using list_type = dutbase_type::dynamic_rf_type;
    list_type list(hex("10 00 01 11 00 02 10 00 03"));   // register 0x10 twice: accepted
    ASSERT_EQ(list.entries().size(), 3u);
    // With a repeated register only the first match changes; the entry at index 2 keeps its old
    // value.
    EXPECT_TRUE(list.update(0x10, 0x0505));
    EXPECT_EQ(list.entries()[0].value, 0x0505);
    EXPECT_EQ(list.entries()[2].value, 0x0003);
    // update never adds an unknown register, and append never accepts one that is already listed,
    // so callers have to choose between them.
    EXPECT_FALSE(list.update(0x99, 1));
    EXPECT_FALSE(list.append(0x11, 1));
    EXPECT_TRUE(list.append(0x12, 0x0A0B));
    // The byte put in beforehand shows that to_bytes replaces the contents of its argument instead
    // of appending to them.
    byte_vector out{0x42};
    EXPECT_TRUE(list.to_bytes(out));
    EXPECT_EQ(out, hex("10 05 05 11 00 02 10 00 03 12 0A 0B FF"));
    // Looks at single bytes, not three-byte records: 01 02 01 would be just one record, yet it
    // counts as repeated.
    EXPECT_TRUE(list_type::has_repeated_in_bytes(hex("01 02 01")));
    EXPECT_FALSE(list_type::has_repeated_in_bytes(hex("01 02 03")));
}

}  // namespace

namespace test_dutbase_rf {

// A chip that keeps its TX power in the alternative EEPROM item.
class alt_txpower_dut : public dutbase_type {
public:
    using dutbase_type::dutbase_type;
    // Changes only this one answer, so the difference from the plain DUT with the same key comes
    // from it alone.
    bool device_uses_alt_txpower_item() override { return true; }
};

TEST(dutbase_init_hci, alternative_txpower_chip_gets_only_a_reset)
{
    zv_test::dut_on_vdut<alt_txpower_dut> alt(0x8A1C);
    alt.take_sent();
    EXPECT_EQ(alt.dut().init_hci(true), 0);
    EXPECT_EQ(alt.take_sent(), std::vector<byte_vector>{hex("01 03 0C 00")});

    // Any other chip runs the whole start-up; the short form is the same for both.
    zv_test::dut_on_vdut<> plain(0x8A1C);
    plain.take_sent();
    EXPECT_EQ(plain.dut().init_hci(true), 0);
    EXPECT_GT(plain.take_sent().size(), 1u);
    EXPECT_EQ(alt.dut().init_hci(false), 0);
    EXPECT_EQ(plain.dut().init_hci(false), 0);
    // Both logs were drained after the full start-up, so this compares the short form's commands
    // only.
    EXPECT_EQ(alt.take_sent(), plain.take_sent());
}

}  // namespace

// ---- with the chip catalogue's answers ----------------------------------------------------------

namespace test_dutbase_rf {

TEST(dutbase_catalogue, init_hci_on_an_alternative_txpower_row_sends_only_a_reset)
{
    // Stays 0 if no row qualifies, and the assertion below then stops the test before a DUT is
    // built. Searching the catalogue avoids tying the test to one key.
    std::uint32_t key = 0;
    for (const auto& row : zvbttool::zvbtdev::catalogue_entries()) {
        if (row.alt_txpower_item) {
            key = row.device_key;
            break;
        }
    }
    ASSERT_NE(key, 0u) << "the catalogue has no row with the alternative TX power item";
    zv_test::dut_on_vdut<> fixture(key);
    fixture.take_sent();
    EXPECT_EQ(fixture.dut().init_hci(true), 0);
    EXPECT_EQ(fixture.take_sent(), std::vector<byte_vector>{hex("01 03 0C 00")});
}

TEST(dutbase_catalogue, output_power_save_uses_the_catalogue_location)
{
    {
        // This DUT uses the catalogue's own locations, not a map set by the test. The inner block
        // ends its life before the second one is built.
        zv_test::dut_on_vdut<> fixture(0x00608005);   // item 6005 at 692
        fixture.with_chip([](chip_state& s) { s.xmem[0xA4E3] = 0x1A; });
        EXPECT_EQ(fixture.dut().OutputPowerCalibration(0, 0), 0);
        fixture.with_chip([](chip_state& s) { EXPECT_EQ(s.eeprom[692], 0x1A); });
    }
    // ROM id 0x8005 but no location for the key: nothing read, nothing written at 0xFFFF.
    zv_test::dut_on_vdut<> fixture(0x00708005);
    fixture.take_sent();
    EXPECT_EQ(fixture.dut().OutputPowerCalibration(0, 0), -1);
    EXPECT_TRUE(fixture.take_sent().empty());
    fixture.with_chip([](chip_state& s) { EXPECT_EQ(s.eeprom[0xFFFF], 0xFF); });
}

}  // namespace
