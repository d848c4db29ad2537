#pragma once
// The chip's own radio measurements that the host reads from XMemory: the
// demodulator's signal-quality code (DEVM, low five bits of 0xB68B) during a
// loopback test, and the synthesizer's frequency detector (0xB711, 1 when the
// synthesizer is locked within the detector's threshold).
//
// The measurements are programmed as series: every host read that covers one
// of these bytes takes the next value of its series into XMemory first; once
// a series is used up the byte keeps its last value. Plain data inside
// chip_state, guarded by the controller's lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace zvsim::vdut {

inline constexpr std::uint16_t devm_address = 0xB68B;
inline constexpr std::uint16_t synthesizer_detector_address = 0xB711;

class rf_readings {
public:
    // Appends values to the series of an XMemory byte.
    void program(std::uint16_t address, const std::vector<std::uint8_t>& values);
    void program_devm(const std::vector<std::uint8_t>& values) { program(devm_address, values); }
    void program_detector(const std::vector<std::uint8_t>& values) { program(synthesizer_detector_address, values); }

    // Values of an address's series not yet read.
    std::size_t pending(std::uint16_t address) const;
    void clear();

    // Before a host read of count bytes at address: moves the next value of
    // every series in that range into the memory.
    void before_read(std::vector<std::uint8_t>& memory, std::size_t address, std::size_t count);

private:
    std::map<std::uint16_t, std::deque<std::uint8_t>> series;
};

}  // namespace zvsim::vdut
