// USB I/O of the flash port: finding the device and its flash-port I/O control.

#include <cerrno>

#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_link.h"
#include "zvbttool/util/exception.h"

namespace zvbttool::zvbtdev {

namespace {

constexpr std::uint32_t ioctl_flashport_request = 0x22000C;
constexpr std::size_t reply_capacity = 8192;
constexpr std::uint32_t usb_block_size = 1024;

}  // namespace

void flashport::openUSB()
{
    close();
    // Held locally until a device opens, so a failed search never puts an unopened link into
    // link_.
    auto opened = std::make_unique<link>();
    int error = ENOENT;
    // The first number that opens wins; when none does, the error raised is that of the last
    // number tried.
    for (int index = 0; index < usb_device_count; ++index) {
        error = opened->usb.open(static_cast<unsigned>(index));
        if (error == 0)
            break;
    }
    if (error != 0)
        ZV_THROW_CODE(error);
    link_ = std::move(opened);
    block_size_ = usb_block_size;
}

byte_vector flashport::ioctlUSB(const byte_vector& request)
{
    if (!is_open() || !link_->usb.is_open())
        ZV_THROW_CODE(EBADF);
    byte_vector reply(reply_capacity);
    // The lambda ends the wait_scope before the result is examined, so waiting_ is already false
    // when an exception leaves this function.
    const auto r = [&] {
        const wait_scope blocked(*this);
        return link_->usb.io_control(ioctl_flashport_request, request.data(), request.size(), reply.data(),
                                     reply.size(), platform::usb_wait_forever, [this] { return wait_slice(); });
    }();
    // A close() or a failed callback during the wait counts even if the I/O control itself
    // reported success.
    if (r.error == ECANCELED || closing_ || hook_failure_)
        wait();
    if (r.error != 0)
        ZV_THROW_CODE(r.error);
    // Cuts the full-capacity buffer down to the bytes the driver delivered.
    reply.resize(r.transferred);
    return reply;
}

}  // namespace zvbttool::zvbtdev
