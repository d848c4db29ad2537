// Serial I/O of the flash port: opening the port and the blocking reads and
// writes whose waits run through flashport::wait_slice.

#include <cerrno>

#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_link.h"
#include "zvbttool/transport/serial_open_error.h"
#include "zvbttool/util/exception.h"

namespace zvbttool::zvbtdev {

namespace {

// Reads give up 5 s after the last byte, or 1 s plus 2 ms a byte after the
// call; writes get 1 s plus 2 ms a byte.
constexpr platform::serial_timeouts uart_timeouts{5000, 2, 1000, 2, 1000};
// A read of an acknowledgement and the reply behind it gives up when the
// acknowledgement's own read would (1 s plus 2 ms for its two bytes), however
// much of the reply it asks for: a silent boot loader fails as soon as ever,
// and a reply still on its way by then is taken by the reads that follow.
constexpr platform::serial_timeouts acknowledgement_timeouts{
    uart_timeouts.read_interval, 0, uart_timeouts.read_total_constant + 2 * uart_timeouts.read_total_multiplier,
    uart_timeouts.write_total_multiplier, uart_timeouts.write_total_constant};
constexpr std::size_t receive_reserve = 8192;

}  // namespace

void flashport::openUART(std::uint32_t baud, std::uint32_t block_size)
{
    close();
    link_ = std::make_unique<link>();
    const auto r = link_->serial.open(to_multibyte(port_name_), baud, uart_timeouts);
    if (r.error != 0) {
        link_.reset();
        throw serial_open_exception(to_multibyte(port_name_), r, ZV_FUNCTION, __LINE__);
    }
    block_size_ = block_size != 0 ? block_size : 128;
    received_.reserve(receive_reserve);
}

std::size_t flashport::readUART(std::size_t count, read_rule rule)
{
    if (!is_open() || !link_->serial.is_open())
        ZV_THROW_CODE(EBADF);
    std::uint8_t buffer[receive_reserve];
    if (count > sizeof buffer)
        count = sizeof buffer;
    const bool acknowledgement = rule == read_rule::read_rule_acknowledgement;
    const auto r = [&] {
        const wait_scope blocked(*this);
        if (acknowledgement)
            link_->serial.set_timeouts(acknowledgement_timeouts);
        const auto result = link_->serial.read(buffer, count, [this] { return wait_slice(); });
        if (acknowledgement)
            link_->serial.set_timeouts(uart_timeouts);
        return result;
    }();
    if (r.error == ECANCELED || closing_ || hook_failure_)
        wait();
    if (r.error != 0)
        ZV_THROW_CODE(r.error);
    if (elapsed_ms() > deadline_)
        ZV_THROW_TEXT(L"readUART Timeout");
    received_.insert(received_.end(), buffer, buffer + r.count);
    return received_.size();
}

void flashport::writeUART(const std::uint8_t* data, std::size_t size)
{
    if (!is_open() || !link_->serial.is_open())
        ZV_THROW_CODE(EBADF);
    const auto r = [&] {
        const wait_scope blocked(*this);
        return link_->serial.write(data, size, [this] { return wait_slice(); });
    }();
    if (r.error == ECANCELED || closing_ || hook_failure_)
        wait();
    if (r.error != 0 && r.error != ETIMEDOUT)
        ZV_THROW_CODE(r.error);
    // A write that moved fewer bytes than asked has failed.
    if (r.count != size)
        throw exception_from_text(format_wstring("writeUART: %zu of %zu bytes written (error %d)", r.count, size,
                                                 r.error),
                                  ZV_FUNCTION, __LINE__);
}

}  // namespace zvbttool::zvbtdev
