#pragma once
// A plain DUT on the virtual DUT with the trace captured and the sleeps
// recorded, for the register-script, loopback and synthesizer tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dut_fixture.h"
#include "support/device_keys.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/dut/register_scripts.h"

namespace zv_test {

class script_fixture : public ::testing::Test {
protected:
    dut_on_vdut<> link{zv_test::kw6301_001_key};
    trace_capture traces;
    sleep_recorder sleeps;

    zvbttool::zvbtdev::dutbase_type& dut() { return link.dut(); }
    std::vector<zvbttool::byte_vector> take_sent() { return link.take_sent(); }

    bool load_script(const std::vector<std::string>& lines)
    {
        return zvbttool::zvbtdev::dutbase_type::vodx_load_script(lines, dut());
    }
    // A refusal (status 0x0C, command disallowed) of the next matching command, after skip others.
    void refuse(std::uint16_t opcode, std::uint32_t skip = 0)
    {
        zvsim::vdut::fault f = make_fault(zvsim::vdut::fault_kind::fault_kind_status, opcode, 0, skip);
        f.value = 0x0C;
        link.chip().inject(f);
    }
};

}  // namespace zv_test
