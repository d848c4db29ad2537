#pragma once
// A virtual DUT on a pseudo-terminal with the debug-access agent plugged in:
// what tests and benchmarks of the debug-access transport talk to.

#include <cstdint>
#include <memory>
#include <string>

#include "sim/vdut/dap_agent.h"
#include "sim/vdut/vdut.h"

namespace zvsim::vdut {

class dap_agent_dut {
public:
    // line_rate in bytes per second (0: unpaced); acl_length and acl_count are
    // what Read_Buffer_Size answers.
    explicit dap_agent_dut(std::uint32_t line_rate = 0, dap_agent_options options = {},
                           std::uint16_t acl_length = 1021, std::uint16_t acl_count = 8);
    ~dap_agent_dut();
    dap_agent_dut(const dap_agent_dut&) = delete;
    dap_agent_dut& operator=(const dap_agent_dut&) = delete;

    virtual_dut& dut() noexcept { return *device; }
    controller& hci() noexcept { return device->hci(); }
    dap_agent& agent() noexcept { return *plugged; }
    // The port name the host opens.
    std::wstring port_name() const { return device->port_name(); }

    // Read_Buffer_Size values from now on.
    void set_buffers(std::uint16_t acl_length, std::uint16_t acl_count);

private:
    std::unique_ptr<virtual_dut> device;
    std::unique_ptr<dap_agent> plugged;
};

}  // namespace zvsim::vdut
