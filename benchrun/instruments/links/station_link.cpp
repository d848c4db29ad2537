/*
 * Sends two station commands over an HCI link and turns each outcome into a device status.
 */
#include "benchrun/instruments/links/station_link.h"

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

constexpr std::uint64_t sar_timeout_ms = 8000;
constexpr std::uint16_t sar_too_high = 0x8000;

}  // namespace

int read_sar_checked(std::uint8_t channel, std::uint16_t& value, devbase_type& link)
{
    value = 0;
    const std::uint8_t command[] = {0x35, 0xFC, 0x01, channel};
    const byte_vector reply = link.sendCmd(command, sizeof command, sar_timeout_ms);
    if (reply.size() != 3)
        return -1;
    // High byte first: 0x01, 0x2C after the status give 256 + 44 = 300.
    value = static_cast<std::uint16_t>(reply[1] * 256 + reply[2]);
    if ((value & sar_too_high) != 0) {
        get_trace_printer()("The Sar Value is too high : 0x%04X", value);
        return -1;
    }
    // A nonzero HCI status comes back with value already filled in, so callers must test the
    // result first.
    return reply[0];
}

int write_xmem_vec(devbase_type& link, std::uint16_t address, const byte_vector& bytes)
{
    if (bytes.empty())
        return -1;
    return link.writeXMem(address, static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

}  // namespace zvbttool::zvbtdev
