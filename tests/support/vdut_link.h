#pragma once
// Test helpers for code that talks to the virtual DUT: a host link opened on
// a simulated chip (pseudo-terminal or USB driver index), a trace capture and
// injectable ticks.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "sim/vdut/vdut.h"
#include "support/trace_capture.h"
#include "zvbttool/transport/devbase.h"

namespace zv_test {

using zvbttool::byte_vector;

enum class vdut_transport { pty, usb };

// "pty" / "usb", for parameterised test names.
std::string transport_name(vdut_transport t);
// How GoogleTest prints a transport parameter.
void PrintTo(vdut_transport t, std::ostream* os);

// A chip served on a transport and a devbase_type host link opened on it.
class vdut_link {
public:
    explicit vdut_link(vdut_transport t, std::uint32_t bytes_per_second = 0, std::uint32_t baud = 115200);
    ~vdut_link();

    zvsim::vdut::virtual_dut& dut() { return *device; }
    zvsim::vdut::controller& chip() { return device->hci(); }
    zvbttool::zvbtdev::devbase_type& host() { return *link; }
    zvbttool::handle<zvbttool::zvbtdev::devbase_type> host_handle() { return link; }

    // Packets the host sent since the last call (indicator first), in order.
    std::vector<byte_vector> take_sent();

    // Runs f with the chip state locked.
    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip().mutex());
        f(chip().chip());
    }

private:
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zvbttool::zvbtdev::devbase_type> link;
};

// A tick source the test drives: now() returns the value set, or the
// real tick scaled by a factor from a start value.
class tick_control {
public:
    tick_control();
    ~tick_control();
    void set(std::uint32_t value);               // frozen at value
    void advance(std::uint32_t ms);              // frozen clock moves on
    void run_scaled(std::uint32_t start, std::uint32_t factor);   // start + factor x real elapsed ms
};

// A fault for one opcode (length and skip as the fault kind uses them).
zvsim::vdut::fault make_fault(zvsim::vdut::fault_kind kind, std::uint32_t opcode, std::size_t length = 0,
                              std::uint32_t skip = 0);

// Bytes from hexadecimal text ("01 03 0C 00").
byte_vector hex(const std::string& text);

}  // namespace zv_test
