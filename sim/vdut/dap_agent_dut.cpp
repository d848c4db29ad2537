/*
 * Builds a simulated device on a pseudo-terminal, sets the buffer sizes it reports, and only then
 * plugs the agent into its controller.
 */
#include "sim/vdut/dap_agent_dut.h"

#include <boost/thread/lock_guard.hpp>

namespace zvsim::vdut {

dap_agent_dut::dap_agent_dut(std::uint32_t line_rate, dap_agent_options options, std::uint16_t acl_length,
                             std::uint16_t acl_count)
{
    pty_options pty;
    pty.bytes_per_second = line_rate;
    device = virtual_dut::on_pty(pty);
    // Needs device to exist already, since set_buffers locks and writes through it.
    set_buffers(acl_length, acl_count);
    plugged = std::make_unique<dap_agent>(device->hci(), options);
}

dap_agent_dut::~dap_agent_dut()
{
    // The agent's hooks go before the controller that calls them.
    plugged.reset();
    device.reset();
}

void dap_agent_dut::set_buffers(std::uint16_t acl_length, std::uint16_t acl_count)
{
    // One lock spans both writes, so a reader holding it sees a matching pair.
    boost::lock_guard<boost::recursive_mutex> lock(device->hci().mutex());
    device->hci().chip().buffers.acl_length = acl_length;
    device->hci().chip().buffers.acl_count = acl_count;
}

}  // namespace zvsim::vdut
