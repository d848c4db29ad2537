#pragma once
// Shared pieces of the fuzz targets: a check of a result's contract, a cursor
// over the input bytes and an in-process USB backend that answers every read from them, so a target that
// drives a link never waits for a device: once the input runs out, every
// request fails at once as if the device had gone (ENODEV).

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/usb_driver.h"

namespace zv_fuzz {

using zvbttool::byte_vector;

// A result that breaks its contract ends the run as a finding.
inline void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class input {
public:
    input(const std::uint8_t* data, std::size_t size) : at(data), left(size) {}

    bool empty() const noexcept { return left == 0; }
    std::size_t remaining() const noexcept { return left; }
    // The next byte, 0 once the input ran out.
    std::uint8_t byte() noexcept
    {
        if (left == 0)
            return 0;
        --left;
        return *at++;
    }
    // Up to n bytes.
    byte_vector take(std::size_t n)
    {
        n = std::min(n, left);
        byte_vector out(at, at + n);
        at += n;
        left -= n;
        return out;
    }

private:
    const std::uint8_t* at;
    std::size_t left;
};

// Every request with room for output gets a piece of the input: one length
// byte, then that many bytes. Requests without output succeed.
class usb_backend : public zvbttool::platform::usb_backend {
public:
    explicit usb_backend(input& bytes) : source(bytes) {}

    void submit(const zvbttool::handle<zvbttool::platform::usb_request>& request) override
    {
        if (request->output_capacity == 0) {
            request->complete();
            return;
        }
        if (source.empty()) {
            request->fail(ENODEV);
            return;
        }
        request->complete(source.take(source.byte()));
    }
    void cancel(const zvbttool::handle<zvbttool::platform::usb_request>& request) override
    {
        request->fail(ECANCELED);
    }

private:
    input& source;
};

// Registers a backend on index 0 for one input and removes it again.
class usb_device_scope {
public:
    explicit usb_device_scope(input& bytes)
    {
        zvbttool::platform::register_usb_backend(0, zvbttool::handle<usb_backend>(new usb_backend(bytes)));
    }
    ~usb_device_scope() { zvbttool::platform::register_usb_backend(0, nullptr); }
    usb_device_scope(const usb_device_scope&) = delete;
    usb_device_scope& operator=(const usb_device_scope&) = delete;
};

}  // namespace zv_fuzz
