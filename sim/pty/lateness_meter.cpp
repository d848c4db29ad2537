#include "sim/pty/lateness_meter.h"

#include <algorithm>

namespace zvsim {

namespace {

// One bin per microsecond up to 10 ms; later bytes share the last bin.
constexpr std::size_t bin_count = 10000;

}  // namespace

lateness_meter::lateness_meter() : bins(bin_count, 0) {}

void lateness_meter::add(std::int64_t late_ns, std::size_t bytes)
{
    const std::int64_t us = std::max<std::int64_t>(late_ns, 0) / 1000;
    bins[std::min<std::size_t>(static_cast<std::size_t>(us), bin_count - 1)] += bytes;
    total += bytes;
    if (late_ns > 0)
        late += bytes;
}

lateness_figures lateness_meter::figures() const
{
    lateness_figures f;
    f.bytes = total;
    f.late_bytes = late;
    if (total == 0)
        return f;
    // The smallest lateness that covers the given share of the bytes.
    const auto percentile = [this](double share) {
        const double wanted = share * static_cast<double>(total);
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            seen += bins[i];
            if (static_cast<double>(seen) >= wanted)
                return static_cast<double>(i);
        }
        return static_cast<double>(bins.size() - 1);
    };
    f.median_us = percentile(0.5);
    f.p90_us = percentile(0.9);
    return f;
}

void lateness_meter::reset()
{
    std::fill(bins.begin(), bins.end(), 0);
    total = 0;
    late = 0;
}

}  // namespace zvsim
