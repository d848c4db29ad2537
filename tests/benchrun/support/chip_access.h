#pragma once
// Locked access to a virtual DUT's chip state, and the commands of one
// opcode it has received, for the tests that drive a DUT object on it.

#include <cstdint>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "sim/vdut/vdut.h"

namespace zv_test {

template <class F>
void with_chip_of(zvsim::vdut::virtual_dut& device, F f)
{
    boost::lock_guard<boost::recursive_mutex> guard(device.hci().mutex());
    f(device.hci().chip());
}

// The parameters of every command of the opcode since the packets were last cleared.
inline std::vector<zvbttool::byte_vector> received_commands(zvsim::vdut::virtual_dut& device, std::uint16_t opcode)
{
    std::vector<zvbttool::byte_vector> found;
    for (const auto& packet : device.hci().host_packets())
        if (packet.size() >= 4 && packet[0] == 0x01 && (packet[1] | packet[2] << 8) == opcode)
            found.emplace_back(packet.begin() + 4, packet.end());
    return found;
}

}  // namespace zv_test
