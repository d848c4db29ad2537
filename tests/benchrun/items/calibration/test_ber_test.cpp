// The BER test: the golden unit transmits while the DUT receives; the DUT's
// counters move by one programmed session each time its receiver stops.

#include <cmath>

#include "benchrun/items/calibration/ber_test.h"
#include "radio_rig.h"

namespace test_ber_test {

using namespace radio_test;
using zvbttool::benchrun::ber_test;
using zvbttool::benchrun::find_ber_packet_type;
using zvbttool::benchrun::read_ber_counters;
using zvbttool::benchrun::rx_verify_result;

constexpr std::uint32_t key = 0x00018001;

// Sets what the simulated chip adds to its counters for one receive session. The order inside the
// braces is packets, failed packets, bits, bit errors, so the two 16-bit counts come first. Call
// it before ber_test, which is what runs the session.
void program_session(radio_rig& rig, std::uint16_t packets, std::uint16_t failed, std::uint32_t bits,
                     std::uint32_t errors)
{
    rig.dut.with_chip([&](zvsim::vdut::chip_state& s) { s.rf.per_session = {packets, failed, bits, errors}; });
}

// Fills ber and packets_worth with 99 so that an expected result of 0 proves ber_test wrote the
// field. A zeroed record would pass such a check without any write.
rx_verify_result record_for(const char* name, int mhz)
{
    rx_verify_result r;
    r.test_name = name;
    r.frequency = mhz;
    r.ber = 99.0;
    r.packets_worth = 99;
    return r;
}

// Puts the counters at chosen start values, runs one session and compares the record with the
// movement alone. In the first case the 100 bits and 3 errors already counted must not matter: 20
// / 8000 gives 0.25 percent.
TEST(ber_test, rates_from_the_counter_differences)
{
    const struct {
        const char* name;
        const char* type;
        std::uint32_t start_bits;
        std::uint32_t start_errors;
        std::uint16_t start_packets;
        std::uint16_t start_failed;
        std::uint16_t packets;
        std::uint16_t failed;
        std::uint32_t bits;
        std::uint32_t errors;
        int t;
        int e;
        // A percentage. In the 2^24 case the bit counter goes from 0xFFFF00 to 0x000100; taken
        // modulo 2^24 the difference is still 512, the errors move by 32, and 32 / 512 is 6.25.
        double ber;
        // A percentage too, with missing packets counted as lost. With 27 received the base is 30,
        // so 1 failed plus 3 missing gives 4 / 30; with 28 received the base is the received
        // count, giving 1 / 28. In the 2^16 case 0xFFF0 plus 40 wraps to 0x0018, the difference is
        // 40, and 2 / 40 is 5.
        double fer;
        int worth;
    } cases[] = {
        {"27 received: 30 expected", "2dh5", 100, 3, 0, 0, 27, 1, 8000, 20, 8000, 20, 0.25, 4.0 / 30 * 100, 1},
        {"28 received", "1DH1", 0, 0, 0, 0, 28, 1, 2160, 0, 2160, 0, 0.0, 1.0 / 28 * 100, 10},
        // The bit counters wrap at 2^24 between the readings.
        {"a wrap across 2^24", "3DH5", 0xFFFF00, 0xFFFFF0, 0, 0, 40, 0, 0x200, 0x20, 0x200, 0x20, 6.25, 0.0, 0},
        // The packet counters wrap at 2^16 (erased memory reads 0xFFFF before the first packet).
        {"a wrap across 2^16", "2DH5", 0, 0, 0xFFF0, 0xFFFF, 40, 2, 1000, 0, 1000, 0, 0.0, 5.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps counters, recorded pauses and the golden unit's log from
        // carrying over.
        radio_rig rig(key);
        rig.dut.with_chip(
            [&](zvsim::vdut::chip_state& s) {
                zvsim::vdut::set_bit_counters(s, c.start_bits, c.start_errors);
                zvsim::vdut::set_packet_counters(s, c.start_packets, c.start_failed);
            });
        program_session(rig, c.packets, c.failed, c.bits, c.errors);
        rx_verify_result record = record_for(c.type, 2441);
        ASSERT_TRUE(ber_test(rig.ctx, record, true));
        EXPECT_EQ(record.bit_count, c.t);
        EXPECT_EQ(record.bit_errors, c.e);
        EXPECT_DOUBLE_EQ(record.ber, c.ber);
        // The record holds the packets really received, 27 in the first case, even though the
        // frame error rate there is based on 30.
        EXPECT_EQ(record.packet_count, c.packets);
        EXPECT_EQ(record.packets_received, c.packets);
        EXPECT_EQ(record.packet_errors, c.failed);
        EXPECT_NEAR(record.fer, c.fer, 1e-9);
        EXPECT_EQ(record.packets_worth, c.worth);
        EXPECT_FALSE(rig.board->transmitting());
        // Exactly one pause of 150 belongs to a run, so an added or dropped wait fails here.
        EXPECT_EQ(rig.pauses.pauses(), std::vector<std::uint32_t>{150});
    }
}

// The lower-case names must find the same types as the upper-case ones, so the lookup has to
// ignore case.
TEST(ber_test, the_type_name_selects_the_receive_mode_and_the_golden_unit_packet)
{
    radio_rig rig(key);
    program_session(rig, 30, 0, 1000, 0);
    rx_verify_result record = record_for("2dh5", 2402);
    ASSERT_TRUE(ber_test(rig.ctx, record, true));
    rig.dut.with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.xmem[0xB807], 1);      // EDR
        EXPECT_EQ(s.xmem[0xB87B], 0x09);   // rate 1
        EXPECT_EQ(s.xmem[0xBC22], 0x80);   // 2402 MHz
    });
    // Here the full call text is counted, arguments included, so a changed frequency or packet
    // argument brings the count to 0.
    EXPECT_EQ(rig.board->gu_count("rf_start_tx(2402,8,1,0,0)"), 1);
    EXPECT_EQ(find_ber_packet_type("3dh5")->payload_bytes, 1021);
    // The leading rate digit is part of the name. Without it the lookup returns null, so a caller
    // has to check the pointer before using it.
    EXPECT_EQ(find_ber_packet_type("DH5"), nullptr);
}

// The third argument is true for 2402 MHz and false afterwards: init_tx must run once while
// rf_start_tx runs for each channel.
TEST(ber_test, the_link_is_set_up_once_for_three_channels)
{
    radio_rig rig(key);
    program_session(rig, 30, 0, 1000, 10);
    bool first = true;
    for (const int mhz : {2402, 2441, 2480}) {
        rx_verify_result record = record_for("1DH5", mhz);
        EXPECT_TRUE(ber_test(rig.ctx, record, first)) << mhz;
        // The counters keep growing over the three runs, yet 10 / 1000 stays 1.0 percent because a
        // run is rated from its own start and end readings.
        EXPECT_DOUBLE_EQ(record.ber, 1.0);
        first = false;
    }
    EXPECT_EQ(rig.board->gu_count("init_tx"), 1);
    EXPECT_EQ(rig.board->gu_count("rf_start_tx"), 3);
    rig.dut.with_chip([&](zvsim::vdut::chip_state& s) {
        const std::uint32_t sync = rig.board->get_random_key();
        // The DUT must hold the golden unit's key as its sync word, low byte first: bits 0 to 7 at
        // 0xB810 and bits 24 to 31 at 0xB813.
        EXPECT_EQ(s.xmem[0xB813], sync >> 24);
        EXPECT_EQ(s.xmem[0xB810], sync & 0xFF);
        EXPECT_EQ(s.rf.sessions, 3u);
    });
}

TEST(ber_test, failures)
{
    {
        radio_rig rig(key);
        // No packet arrives although 1000 bits are counted. The run fails with code 20, but the
        // measured numbers still reach the record.
        program_session(rig, 0, 0, 1000, 0);
        rx_verify_result record = record_for("1DH5", 2441);
        EXPECT_FALSE(ber_test(rig.ctx, record, true));
        EXPECT_EQ(rig.ctx.last_error.code, 20);
        EXPECT_EQ(record.bit_count, 1000);
        EXPECT_EQ(record.packet_count, 0);
        EXPECT_DOUBLE_EQ(record.ber, 0.0);
        EXPECT_TRUE(rig.traces.contains("[ERROR] BER total:1000.00 err:0.00 / FER total:0.00 err:0.00"));
    }
    {
        radio_rig rig(key);
        // Empties the packet record so that the check below covers the call alone.
        rig.take();
        rx_verify_result record = record_for("4DH5", 2441);
        EXPECT_FALSE(ber_test(rig.ctx, record, true));
        EXPECT_EQ(rig.ctx.last_error.code, 0);
        // The code stays 0 in this failure, so the failed flag is what tells it from a pass.
        EXPECT_TRUE(rig.ctx.last_error.failed);
        EXPECT_TRUE(rig.traces.contains("[ERROR] Unknow test type :4DH5"));
        EXPECT_TRUE(rig.take().empty());
        EXPECT_TRUE(rig.board->gu_log().empty());
    }
    {
        // A counter reply of three data bytes: the link refuses it (-1).
        radio_rig rig(key);
        program_session(rig, 30, 0, 1000, 0);
        zvsim::vdut::fault shortened;
        shortened.kind = zvsim::vdut::fault_kind::fault_kind_short_reply;
        shortened.opcode = 0xFC09;
        // Lets one matching reply through unharmed before the fault strikes.
        shortened.skip = 1;   // the packet counters' read
        shortened.length = 7;
        rig.dut.chip().inject(shortened);
        rx_verify_result record = record_for("1DH5", 2441);
        EXPECT_FALSE(ber_test(rig.ctx, record, true));
        EXPECT_EQ(rig.ctx.last_error.code, -1);
        EXPECT_TRUE(rig.traces.contains("[ERROR] getberres command Failed!"));
        // Both ends stopped.
        EXPECT_EQ(rig.board->gu_log().back(), "stop_tx");
    }
    {
        radio_rig rig(key);
        rig.board->fail_gu("rf_start_tx");
        rx_verify_result record = record_for("1DH5", 2441);
        EXPECT_FALSE(ber_test(rig.ctx, record, true));
        // A refusal by the golden unit leaves the code at 0, unlike the -1 of a bad counter reply.
        EXPECT_EQ(rig.ctx.last_error.code, 0);
        EXPECT_TRUE(rig.traces.contains("[ERROR] WENDMARK start_tx Failed!"));
        rig.dut.with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.xmem[0xBA2B], 0x0C); });
    }
    {
        radio_rig rig(key);
        rig.board->fail_gu("init_tx");
        rx_verify_result record = record_for("1DH5", 2441);
        EXPECT_FALSE(ber_test(rig.ctx, record, true));
        EXPECT_TRUE(rig.traces.contains("[ERROR] WENDMARK init_tx Failed!"));
        // init_tx is refused before a transmission has started, so there is nothing to stop and no
        // stop_tx goes out.
        EXPECT_EQ(rig.board->gu_count("stop_tx"), 0);
    }
}

TEST(ber_test, read_ber_counters_takes_bytes_1_to_3)
{
    radio_rig rig(key);
    rig.dut.with_chip([](zvsim::vdut::chip_state& s) {
        // A marker outside both counters: a read that took one byte too many would carry 0xAB into
        // a result.
        s.xmem[0xB888] = 0xAB;
        zvsim::vdut::set_bit_counters(s, 0x123456, 0x000102);
    });
    std::uint32_t total = 0;
    std::uint32_t errors = 0;
    ASSERT_TRUE(read_ber_counters(rig.ctx, total, errors));
    EXPECT_EQ(total, 0x123456u);
    EXPECT_EQ(errors, 0x000102u);
}

}  // namespace
