/*
 * Builds a controller together with one transport, a pseudo-terminal or a USB index, and takes
 * them apart in a fixed order. The transport is created with a reference to the controller and
 * then attached as its output port, so the controller has to outlive it.
 */
#include "sim/vdut/vdut.h"

namespace zvsim::vdut {

virtual_dut::virtual_dut() : core(std::make_unique<controller>()) {}

virtual_dut::~virtual_dut()
{
    // Detach first, so nothing the controller sends reaches a transport being torn down.
    core->attach(nullptr);
    serial.reset();
    // The registry may hold its own reference, so dropping ours might not destroy the link;
    // shutdown makes it forget the controller.
    if (usb_dev)
        usb_dev->shutdown();
    usb_dev.reset();
}

std::unique_ptr<virtual_dut> virtual_dut::on_pty(pty_options options)
{
    std::unique_ptr<virtual_dut> dut(new virtual_dut());
    dut->serial = std::make_unique<pty_link>(*dut->core, std::move(options));
    dut->core->attach(dut->serial.get());
    return dut;
}

std::unique_ptr<virtual_dut> virtual_dut::on_usb(unsigned index, std::uint32_t bytes_per_second)
{
    std::unique_ptr<virtual_dut> dut(new virtual_dut());
    dut->usb_dev = zvbttool::handle<usb_link>(new usb_link(*dut->core, index, bytes_per_second));
    dut->core->attach(dut->usb_dev.get());
    return dut;
}

std::wstring virtual_dut::port_name() const
{
    if (serial)
        return zvbttool::to_wide(serial->path());
    return L"USB";
}

}  // namespace zvsim::vdut
