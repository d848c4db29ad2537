#pragma once
// How late a paced line put its bytes out: each write adds its bytes with the
// time between their due time and the moment they went out (0 when on time),
// so a benchmark can tell a loaded machine from a slow library.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvsim {

struct lateness_figures {
    std::uint64_t bytes = 0;       // paced bytes counted
    std::uint64_t late_bytes = 0;  // of them, put out after their due time
    double median_us = 0;          // lateness of the median byte
    double p90_us = 0;             // lateness the 90th percentile byte stays within
};

// Not thread-safe: the owner serialises add() and figures().
class lateness_meter {
public:
    lateness_meter();

    void add(std::int64_t late_ns, std::size_t bytes);
    lateness_figures figures() const;
    void reset();

private:
    std::vector<std::uint64_t> bins;   // bytes per microsecond of lateness; the last bin holds the rest
    std::uint64_t total = 0;
    std::uint64_t late = 0;
};

}  // namespace zvsim
