#pragma once
// A debug-access transport connected to the virtual DUT's agent over a
// pseudo-terminal, and helpers to read what went over the wire.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/vdut/dap_agent_dut.h"
#include "support/trace_capture.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/zvdap/bthci_transport.h"

namespace dap_test {

using zvbttool::byte_vector;
using zvbttool::handle;
using namespace zvbttool::zvbtdev::zvbt_zvdap;

inline handle<properties_info> port_properties(const std::wstring& port, std::uint32_t baud)
{
    const auto properties = properties_info::create();
    // A new set holds neither name yet: both sets succeed.
    (void)properties->set("PORT", port);
    (void)properties->set("BAUDRATE", baud);
    return properties;
}

using zvbttool::le32;

inline std::uint16_t opcode_of(const byte_vector& request)
{
    return zvbttool::le16(request, 0);
}

using zv_test::trace_capture;

class dap_fixture : public ::testing::Test {
protected:
    void start(std::uint32_t baud, zvsim::vdut::dap_agent_options options = {}, std::uint16_t acl_length = 1021,
               std::uint16_t acl_count = 8)
    {
        link.reset();
        rig.reset();
        rig = std::make_unique<zvsim::vdut::dap_agent_dut>(0, options, acl_length, acl_count);
        link = create_bthci_transport(port_properties(rig->port_name(), baud));
    }

    void TearDown() override
    {
        link.reset();
        rig.reset();
    }

    zvsim::vdut::dap_agent& agent() { return rig->agent(); }

    // The protocol requests the agent received with the given opcode.
    std::vector<byte_vector> requests(std::uint16_t opcode)
    {
        std::vector<byte_vector> found;
        for (const auto& request : agent().requests())
            if (opcode_of(request) == opcode)
                found.push_back(request);
        return found;
    }

    std::unique_ptr<zvsim::vdut::dap_agent_dut> rig;
    handle<bthci_transport> link;
};

}  // namespace dap_test
