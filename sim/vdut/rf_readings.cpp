/*
 * Keeps a queue of values per address, which program extends and before_read drains by one value
 * per covering read, storing it in the memory the read then answers from.
 */
#include "sim/vdut/rf_readings.h"

namespace zvsim::vdut {

void rf_readings::program(std::uint16_t address, const std::vector<std::uint8_t>& values)
{
    std::deque<std::uint8_t>& s = series[address];
    s.insert(s.end(), values.begin(), values.end());
}

std::size_t rf_readings::pending(std::uint16_t address) const
{
    const auto found = series.find(address);
    return found == series.end() ? 0 : found->second.size();
}

void rf_readings::clear()
{
    series.clear();
}

void rf_readings::before_read(std::vector<std::uint8_t>& memory, std::size_t address, std::size_t count)
{
    for (auto& [at, values] : series) {
        // The range's end is exclusive: four bytes from 0xB688 reach 0xB68B, four from 0xB687 do
        // not.
        if (values.empty() || at < address || at >= address + count || at >= memory.size())
            continue;
        memory[at] = values.front();
        values.pop_front();
    }
}

}  // namespace zvsim::vdut
