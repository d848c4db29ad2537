#include "zvbttool/platform/usb_driver.h"

#include <cerrno>

namespace zvbttool::platform {

struct usb_device::impl {};

usb_request::usb_request(std::uint32_t code_, byte_vector input_, std::size_t output_capacity_)
    : code(code_), input(std::move(input_)), output_capacity(output_capacity_)
{
}
bool usb_request::complete(byte_vector) { return false; }
bool usb_request::fail(int) { return false; }
bool usb_request::done() const { return finished; }
bool usb_request::abandoned() const { return given_up; }
bool usb_request::wait_done(std::uint32_t) const { return finished; }
int usb_request::error() const { return status; }
const byte_vector& usb_request::output() const { return result; }
void usb_request::mark_abandoned() {}

void register_usb_backend(unsigned, handle<usb_backend>) {}
handle<usb_backend> find_usb_backend(unsigned) { return {}; }
std::string usb_node_path(unsigned) { return {}; }

usb_device::usb_device() = default;
usb_device::~usb_device() = default;
int usb_device::open(unsigned) { return ENOENT; }
bool usb_device::is_open() const { return false; }
int usb_device::index() const { return -1; }
void usb_device::close() {}
usb_io_result usb_device::io_control(std::uint32_t, const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t,
                                     std::uint32_t, const usb_wait_hook&)
{
    return {ENODEV, 0};
}
void usb_device::cancel() {}

}  // namespace zvbttool::platform
