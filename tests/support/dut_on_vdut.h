/*
 * Pairs a DUT object with the virtual DUT it reaches over a pty, and opens the link in the
 * constructor, so a test gets a live pair or an exception. A test drives dut(), then looks at the
 * other end through with_chip() or take_sent().
 */
#pragma once
// A DUT object (any class built on dutbase_type) opened on a virtual DUT.

#include <memory>
#include <stdexcept>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "sim/vdut/vdut.h"
#include "zvbttool/dut/dutbase.h"

namespace zv_test {

template <class Dut = zvbttool::zvbtdev::dutbase_type>
class dut_on_vdut {
public:
    explicit dut_on_vdut(std::uint32_t device_key)
        : device(zvsim::vdut::virtual_dut::on_pty()),
          object(new Dut(device->port_name(), device_key, 115200))
    {
        // A throw here skips the destructor below; the members still go in reverse order, object
        // before device.
        if (!object->open())
            throw std::runtime_error("the DUT link did not open on the virtual DUT");
    }
    ~dut_on_vdut()
    {
        object->close();
        object.reset();
        device.reset();
    }

    Dut& dut() { return *object; }
    zvsim::vdut::controller& chip() { return device->hci(); }
    zvsim::vdut::virtual_dut& simulator() { return *device; }

    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip().mutex());
        f(chip().chip());
    }

    // Packets the host sent since the last call (indicator first).
    std::vector<zvbttool::byte_vector> take_sent()
    {
        std::vector<zvbttool::byte_vector> sent = chip().host_packets();
        chip().clear_host_packets();
        return sent;
    }

private:
    // Declared before object, whose initialiser reads the port name from it.
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<Dut> object;
};

}  // namespace zv_test
