#pragma once
// A DUT link on the virtual DUT with the trace captured and the sleeps
// recorded, for the register-script and loopback tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/dut/register_scripts.h"

namespace zv_test {

class dut_fixture : public ::testing::Test {
protected:
    vdut_link link{vdut_transport::pty};
    trace_capture traces;
    sleep_recorder sleeps;

    bool load_script(const std::vector<std::string>& lines)
    {
        return zvbttool::zvbtdev::run_register_script(lines, link.host());
    }
    bool run_named(zvbttool::zvbtdev::register_script script)
    {
        return zvbttool::zvbtdev::run_named_register_script(script, link.host());
    }
    // A refusal (status 0x0C) of the next matching command, after skip others.
    void refuse(std::uint16_t opcode, std::uint32_t skip = 0)
    {
        zvsim::vdut::fault f = make_fault(zvsim::vdut::fault_kind::fault_kind_status, opcode, 0, skip);
        f.value = 0x0C;
        link.chip().inject(f);
    }
};

}  // namespace zv_test
