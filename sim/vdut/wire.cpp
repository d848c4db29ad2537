#include "sim/vdut/wire.h"

#include <ctime>

namespace zvsim::vdut {

byte_vector stream_bytes(const delivery& d)
{
    byte_vector out;
    for (const segment& s : d.segments) {
        if (s.indicator != h4_raw)
            out.push_back(s.indicator);
        out.insert(out.end(), s.body.begin(), s.body.end());
    }
    return out;
}

byte_vector packet_bytes(const delivery& d)
{
    byte_vector out;
    for (const segment& s : d.segments)
        out.insert(out.end(), s.body.begin(), s.body.end());
    return out;
}

std::int64_t line_pacer::byte_ns() const noexcept
{
    return rate == 0 ? 0 : static_cast<std::int64_t>(1000000000ull / rate);
}

std::int64_t line_pacer::schedule(std::int64_t earliest, std::size_t n) noexcept
{
    if (rate == 0) {
        line_free = earliest;
        return earliest;
    }
    const std::int64_t start = earliest > line_free ? earliest : line_free;
    // Exact for any n: n bytes take n / rate seconds.
    line_free = start + static_cast<std::int64_t>(static_cast<std::uint64_t>(n) * 1000000000ull / rate);
    return line_free;
}

std::int64_t monotonic_ns() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace zvsim::vdut
