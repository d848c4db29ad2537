// The packet-error computation that closes the receive-sensitivity test with
// the golden unit: the counters the receiver counted since Rx_Sens_Gu_Init,
// against the number of packets the golden unit sent.

#include <cstdlib>

#include "zvbttool/dut/dutbase.h"

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// The chip's counters wrap: the total counter is taken as counting to 65535,
// the failed counter to 1023.
constexpr long long total_counter_span = 65535;
constexpr long long failed_counter_span = 1023;
constexpr double per_not_measured = 99.9;

}  // namespace

bool dutbase_type::Rx_Sens_Gu_Calculate(int ideal_total, unsigned previous_total, unsigned previous_failed,
                                        double* per)
{
    if (per)
        *per = per_not_measured;
    std::uint32_t total = 0;
    std::uint32_t failed = 0;
    if (getpktcount(&total, &failed) != 1) {
        get_trace_printer()("getpktcount() error");
        return false;
    }
    (void)stop_rx();   // ends the receive test; its result does not change the measurement

    long long dt = static_cast<long long>(total) - previous_total;
    if (total < previous_total) {
        dt += total_counter_span;
        get_trace_printer()("Total Packet Over MAX Counter");
    }
    long long df = static_cast<long long>(failed) - previous_failed;
    if (failed < previous_failed) {
        df += failed_counter_span;
        get_trace_printer()("Fail Packet Over MAX Counter");
    }
    if (ideal_total == 0) {
        get_trace_printer()("[ERROR] Rx_Sens_Gu_Calculate: ideal total of 0 packets, no packet error rate");
        return false;
    }
    const long long pass = dt - df;
    const long long loss = std::llabs(ideal_total - pass);
    const double rate = static_cast<double>(loss) / ideal_total * 100;
    get_trace_printer()("Sensitivity %0.3f", rate);
    if (per)
        *per = rate;
    return true;
}

}  // namespace zvbttool::zvbtdev
