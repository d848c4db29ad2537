#pragma once
// The maker's USB driver: a device opened by index that is spoken to only with
// device I/O controls (code, input bytes, output buffer).
//
// An index is served either by an in-process backend registered with
// register_usb_backend (the simulators do this), or by the device node
// /dev/fbtusbNN that a kernel driver creates. The seam knows no I/O control
// code: callers pass whatever codes their protocol uses.
//
// Device node protocol: the node is opened read/write, non-blocking and
// exclusive; an I/O control is ioctl(fd, code, &usb_node_request). A request
// that cannot finish yet fails with EAGAIN and is retried when poll() reports
// the node readable or writable, so every wait stays cancellable.
//
// Waits: io_control blocks the calling thread until the request completes, its
// time limit passes (ETIMEDOUT), cancel() is called from another thread, or
// the wait hook returns false (both ECANCELED). The hook runs on the calling
// thread at least every 100 ms while the request is pending. An abandoned
// request is cancelled at the backend and waited for at most
// usb_cancel_grace_ms; after that the caller goes on regardless.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::platform {

// Called while a request is pending; false abandons the request.
using usb_wait_hook = std::function<bool()>;

// No time limit: the request waits until it completes, is cancelled or abandoned.
inline constexpr std::uint32_t usb_wait_forever = 0xFFFFFFFFu;

// Longest wait for a backend to finish a request after it was cancelled.
inline constexpr std::uint32_t usb_cancel_grace_ms = 100;

// Longest time between two calls of the wait hook.
inline constexpr std::uint32_t usb_hook_slice_ms = 100;

// Outcome of one I/O control: error 0 on success, else an errno value
// (ETIMEDOUT, ECANCELED, ENODEV for a device that went away, or the backend's own).
struct usb_io_result {
    int error = 0;
    std::size_t transferred = 0;   // output bytes written into the caller's buffer
};

// The argument block of an I/O control on a device node.
struct usb_node_request {
    std::uint64_t input = 0;          // address of the input bytes
    std::uint32_t input_size = 0;
    std::uint32_t output_capacity = 0;
    std::uint64_t output = 0;         // address of the output buffer
    std::uint32_t returned = 0;       // set by the driver: output bytes written
    std::uint32_t reserved = 0;
};

// One I/O control handed to a backend. The backend finishes it exactly once,
// from any thread, with complete() or fail(); later calls are ignored.
class usb_request : public refcount {
public:
    usb_request(std::uint32_t code, byte_vector input, std::size_t output_capacity);

    const std::uint32_t code;
    const byte_vector input;
    const std::size_t output_capacity;

    // Finishes with output bytes (cut to output_capacity); true when this call finished it.
    // Not a failure status: false only says an earlier call settled the request,
    // and its answer stands, so callers may drop it.
    bool complete(byte_vector output = {});
    // Finishes with an errno value; true when this call finished it (as above).
    bool fail(int error);

    [[nodiscard]] bool done() const;
    // True once the caller abandoned the request (cancel, hook, time limit).
    [[nodiscard]] bool abandoned() const;

    // Waits up to timeout_ms for the request to finish; true when it has.
    [[nodiscard]] bool wait_done(std::uint32_t timeout_ms) const;
    // Error (0 on success) and output; meaningful once done() is true.
    [[nodiscard]] int error() const;
    const byte_vector& output() const;

private:
    friend class usb_device;
    // Marks the request abandoned and wakes its waiter.
    void mark_abandoned();
    // Waits up to timeout_ms for the request to finish, ignoring abandonment.
    [[nodiscard]] bool wait_finished(std::uint32_t timeout_ms) const;

    mutable boost::mutex lock;
    mutable boost::condition_variable changed;
    bool finished = false;
    bool given_up = false;
    int status = 0;
    byte_vector result;
};

// An in-process provider of one device index.
class usb_backend : public refcount {
public:
    // A device opens the backend before its first request: 0, or an errno
    // value such as EBUSY (opened elsewhere) or ENODEV (gone) that refuses the open.
    [[nodiscard]] virtual int open_device() { return 0; }
    // The device closed; every request of it has been finished or abandoned.
    virtual void close_device() {}
    // Accepts one request and finishes it at once or later from any thread.
    virtual void submit(const handle<usb_request>& request) = 0;
    // The caller abandoned a request it submitted: finish it soon (ECANCELED),
    // unless it finished already.
    virtual void cancel(const handle<usb_request>& request) = 0;
};

// Serves an index from a backend (a null backend removes the registration).
// A device already open on the index keeps the backend it opened.
void register_usb_backend(unsigned index, handle<usb_backend> backend);
// The backend registered for an index, or null.
handle<usb_backend> find_usb_backend(unsigned index);

// "/dev/fbtusb%02u": the device node of an index.
std::string usb_node_path(unsigned index);

// One open device. Belongs to one thread, except cancel(), which any thread may call.
class usb_device {
public:
    usb_device();
    ~usb_device();
    usb_device(const usb_device&) = delete;
    usb_device& operator=(const usb_device&) = delete;

    // Opens the index: its registered backend, else its device node.
    // 0, or an errno value (ENOENT when the index has neither, EBUSY when in use).
    [[nodiscard]] int open(unsigned index);
    [[nodiscard]] bool is_open() const;
    // Index of the open device, or -1.
    [[nodiscard]] int index() const;
    // Cancels a pending request and closes; harmless when closed.
    void close();

    // One I/O control. output may be null when output_size is 0.
    usb_io_result io_control(std::uint32_t code, const std::uint8_t* input, std::size_t input_size,
                             std::uint8_t* output, std::size_t output_size, std::uint32_t timeout_ms,
                             const usb_wait_hook& hook = {});

    // Ends the pending request of this device with ECANCELED (from any thread);
    // ignored when none is pending.
    void cancel();

private:
    struct impl;
    std::unique_ptr<impl> p;
};

}  // namespace zvbttool::platform
