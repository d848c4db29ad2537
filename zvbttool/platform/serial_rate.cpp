#include "zvbttool/platform/serial_rate.h"

#include <atomic>
#include <cerrno>

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zvbttool::platform {

namespace {

std::atomic<serial_rate_reader> installed_rate_reader{&serial_rate};

}  // namespace

int set_serial_rate(int fd, std::uint32_t baud) noexcept
{
    if (baud == 0)
        return EINVAL;   // rate 0 would hang the line up
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return errno;
    // BOTHER in both directions: the rates are the numbers in c_ispeed and c_ospeed.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        return errno;
    return 0;
}

std::uint32_t serial_rate(int fd) noexcept
{
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    // The kernel fills c_ospeed for a standard code too.
    return tio.c_ospeed;
}

std::uint32_t read_back_serial_rate(int fd) noexcept { return installed_rate_reader.load(std::memory_order_acquire)(fd); }

serial_rate_reader set_serial_rate_reader(serial_rate_reader reader) noexcept
{
    return installed_rate_reader.exchange(reader != nullptr ? reader : &serial_rate, std::memory_order_acq_rel);
}

bool serial_rate_close_enough(std::uint32_t asked, std::uint32_t set) noexcept
{
    const std::uint64_t off = asked > set ? asked - set : set - asked;
    return off * 100 <= static_cast<std::uint64_t>(asked) * serial_rate_tolerance_percent;
}

}  // namespace zvbttool::platform
