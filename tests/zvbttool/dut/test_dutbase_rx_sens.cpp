// The packet-error computation that closes the receive-sensitivity test, on a
// plain DUT against the virtual DUT's packet counters.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dut_fixture.h"
#include "sim/vdut/rf_model.h"
#include "support/device_keys.h"
#include "support/trace_capture.h"
#include "support/sleep_recorder.h"
#include "support/vdut_link.h"

namespace test_dutbase_rx_sens {

using zvbttool::byte_vector;
using zv_test::hex;

struct per_case {
    const char* name;
    std::uint16_t total;
    std::uint16_t failed;
    // The rate is measured against this count and divided by it, so 0 makes the call return false
    // and leaves 99.9.
    int ideal;
    // Earlier reading to subtract. A chip total below it has wrapped: 500 after 65000 counts as
    // 65535 - 65000 + 500 = 1035.
    unsigned previous_total;
    // The failed counter wraps at a smaller range: 5 after 1000 counts as 1023 - 1000 + 5 = 28.
    unsigned previous_failed;
    bool result;
    // Percent, from |ideal - (total - failed)| / ideal: 1035 - 2 = 1033 against 1000 gives 3.3,
    // and 50 - 28 = 22 against 50 gives 56.0.
    double per;
    std::vector<std::string> traces;
};

class rx_sens_calculate : public ::testing::Test {
protected:
    zv_test::dut_on_vdut<> link{zv_test::kw6301_001_key};
    zv_test::trace_capture traces;
    zv_test::sleep_recorder sleeps;
};

TEST_F(rx_sens_calculate, packet_error_rate_from_the_counters)
{
    const per_case cases[] = {
        {"total counter wrapped: 1035 received, 2 failed", 500, 12, 1000, 65000, 10, true, 3.3,
         {"Total Packet Over MAX Counter", "Sensitivity 3.300"}},
        {"failed counter wrapped adds 1023", 100, 5, 50, 50, 1000, true, 56.0,
         {"Fail Packet Over MAX Counter", "Sensitivity 56.000"}},
        {"more passed than sent counts as loss too", 1200, 0, 1000, 0, 0, true, 20.0, {"Sensitivity 20.000"}},
        {"no loss", 1000, 0, 1000, 0, 0, true, 0.0, {"Sensitivity 0.000"}},
        {"ideal total 0 fails without dividing", 10, 0, 0, 0, 0, false, 99.9,
         {"[ERROR] Rx_Sens_Gu_Calculate: ideal total of 0 packets, no packet error rate"}},
    };
    for (const per_case& c : cases) {
        SCOPED_TRACE(c.name);
        link.with_chip([&](zvsim::vdut::chip_state& s) { zvsim::vdut::set_packet_counters(s, c.total, c.failed); });
        link.take_sent();
        traces.clear();
        // No case expects -1, so a call that leaves the output unwritten fails the comparison
        // below.
        double per = -1;
        EXPECT_EQ(link.dut().Rx_Sens_Gu_Calculate(c.ideal, c.previous_total, c.previous_failed, &per), c.result);
        EXPECT_NEAR(per, c.per, 1e-9);
        for (const std::string& t : c.traces)
            EXPECT_TRUE(traces.contains(t)) << t;
        // The counters are read, then the receiver is stopped (the base's stop_rx).
        const std::vector<byte_vector> sent = link.take_sent();
        // Holds for the ideal total of 0 as well: that case still reads the counters and stops the
        // receiver before it fails. The assertion also guards the indexing below.
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[0], hex("01 09 FC 03 B8 90 04"));
        EXPECT_EQ(sent[1], hex("01 0A FC 04 BA 2B 01 0C"));
    }
}

TEST_F(rx_sens_calculate, unread_counters_leave_99_9_and_stop_nothing)
{
    zvsim::vdut::fault f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0xFC09);
    f.value = 0x0C;
    link.chip().inject(f);
    link.take_sent();
    double per = 0;
    EXPECT_FALSE(link.dut().Rx_Sens_Gu_Calculate(1000, 0, 0, &per));
    EXPECT_EQ(per, 99.9);
    EXPECT_TRUE(traces.contains("getpktcount() error"));
    // The one packet is the refused counter read.
    EXPECT_EQ(link.take_sent().size(), 1u);
}

}  // namespace
