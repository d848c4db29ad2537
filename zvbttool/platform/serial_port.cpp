#include "zvbttool/platform/serial_port.h"

#include <cerrno>

namespace zvbttool::platform {

serial_port::serial_port() = default;
serial_port::~serial_port() = default;
std::string serial_port::device_path(std::string_view name) { return std::string(name); }
bool serial_port::baud_supported(std::uint32_t) noexcept { return false; }
serial_open_result serial_port::open(std::string_view, std::uint32_t, const serial_timeouts&)
{
    return {ENOSYS, serial_open_step::serial_open_step_open};
}
bool serial_port::is_open() const noexcept { return fd >= 0; }
void serial_port::set_timeouts(const serial_timeouts& t) noexcept { current = t; }
serial_timeouts serial_port::timeouts() const noexcept { return current; }
serial_result serial_port::read(void*, std::size_t, const serial_wait_hook&) { return {EBADF, 0}; }
serial_result serial_port::write(const void*, std::size_t, const serial_wait_hook&, std::uint32_t) { return {EBADF, 0}; }
int serial_port::purge_receive() noexcept { return EBADF; }
int serial_port::purge_transmit() noexcept { return EBADF; }
std::size_t serial_port::available() const noexcept { return 0; }
void serial_port::cancel() noexcept {}
void serial_port::clear_cancel() noexcept {}
void serial_port::close() noexcept {}
int serial_port::wait_ready(wait_for, int) const noexcept { return ETIMEDOUT; }
bool serial_port::cancelled() const noexcept { return false; }

}  // namespace zvbttool::platform
