/*
 * Carries one I/O control at a time to a USB device, either through a registered in-process
 * backend or through ioctl on a device node. The backend path wraps the call in a shared request
 * object that the backend settles from its own thread while the caller waits on it; the node path
 * retries the ioctl between polls. Both wait in slices against one deadline and run the caller's
 * hook in between. cancel() reaches a waiting call from another thread: it marks the pending
 * request abandoned, or raises a flag and wakes the poll through an eventfd.
 */
#include "zvbttool/platform/usb_driver.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/lock_guard.hpp>

#include "zvbttool/platform/sliced_wait.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::platform {

// ---- requests ---------------------------------------------------------------

usb_request::usb_request(std::uint32_t code_, byte_vector input_, std::size_t output_capacity_)
    : code(code_), input(std::move(input_)), output_capacity(output_capacity_)
{
}

bool usb_request::complete(byte_vector output)
{
    boost::lock_guard<boost::mutex> guard(lock);
    // The first call to settle the request wins, so a backend that completes late cannot replace
    // the error the caller already gave up with.
    if (finished)
        return false;
    if (output.size() > output_capacity)
        output.resize(output_capacity);
    result = std::move(output);
    status = 0;
    finished = true;
    changed.notify_all();
    return true;
}

bool usb_request::fail(int error)
{
    boost::lock_guard<boost::mutex> guard(lock);
    if (finished)
        return false;
    // A status of 0 means success to the reader of error(), so a failure reported with 0 is stored
    // as EIO.
    status = error != 0 ? error : EIO;
    finished = true;
    changed.notify_all();
    return true;
}

bool usb_request::done() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return finished;
}

bool usb_request::abandoned() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return given_up;
}

bool usb_request::wait_done(std::uint32_t timeout_ms) const
{
    boost::unique_lock<boost::mutex> guard(lock);
    // The predicate also ends the wait on abandonment, so the result of timed_wait cannot tell the
    // two apart; finished is returned instead, and false means either abandoned or timed out.
    changed.timed_wait(guard, boost::posix_time::milliseconds(timeout_ms), [this] { return finished || given_up; });
    return finished;
}

int usb_request::error() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return status;
}

const byte_vector& usb_request::output() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    // The reference outlives the lock. That works once the request is finished, because complete()
    // and fail() then return before touching result; before that, complete() may still move new
    // bytes into it.
    return result;
}

bool usb_request::wait_finished(std::uint32_t timeout_ms) const
{
    boost::unique_lock<boost::mutex> guard(lock);
    // By the time this is called given_up is already set, so wait_done() would return at once;
    // this predicate leaves it out to give the backend real time.
    return changed.timed_wait(guard, boost::posix_time::milliseconds(timeout_ms), [this] { return finished; });
}

void usb_request::mark_abandoned()
{
    boost::lock_guard<boost::mutex> guard(lock);
    given_up = true;
    changed.notify_all();
}

// ---- backend registry -------------------------------------------------------

namespace {

struct backend_registry {
    boost::mutex lock;
    std::map<unsigned, handle<usb_backend>> backends;
};

backend_registry& registry()
{
    // Built on first use, so a registration made during static initialisation in another source
    // file finds a constructed map.
    static backend_registry r;
    return r;
}

constexpr std::chrono::milliseconds hook_period{usb_hook_slice_ms};

// The deadline of a time limit, none for usb_wait_forever.
sliced_wait::deadline_type deadline_of(std::uint32_t timeout_ms)
{
    if (timeout_ms == usb_wait_forever)
        return std::nullopt;
    return sliced_wait::clock::now() + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

void register_usb_backend(unsigned index, handle<usb_backend> backend)
{
    backend_registry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    if (backend)
        r.backends[index] = std::move(backend);
    else
        r.backends.erase(index);
}

handle<usb_backend> find_usb_backend(unsigned index)
{
    backend_registry& r = registry();
    boost::lock_guard<boost::mutex> guard(r.lock);
    const auto found = r.backends.find(index);
    // The caller gets its own handle, so a registration removed or replaced later does not take
    // the backend away from a device that opened it.
    return found == r.backends.end() ? handle<usb_backend>() : found->second;
}

std::string usb_node_path(unsigned index) { return format_string("/dev/fbtusb%02u", index); }

// ---- devices ----------------------------------------------------------------

struct usb_device::impl {
    int open_index = -1;
    handle<usb_backend> backend;   // set when a backend serves the device
    int fd = -1;                   // set when a device node serves it
    int cancel_fd = -1;            // eventfd that wakes a wait on the node

    boost::mutex lock;             // guards pending and cancel_requested
    handle<usb_request> pending;   // the backend request in progress
    bool cancel_requested = false; // cancel() while a node request is in progress
    bool node_busy = false;

    usb_io_result backend_call(std::uint32_t code, const std::uint8_t* input, std::size_t input_size,
                               std::uint8_t* output, std::size_t output_size, std::uint32_t timeout_ms,
                               const usb_wait_hook& hook);
    usb_io_result node_call(std::uint32_t code, const std::uint8_t* input, std::size_t input_size,
                            std::uint8_t* output, std::size_t output_size, std::uint32_t timeout_ms,
                            const usb_wait_hook& hook);
};

usb_device::usb_device() : p(std::make_unique<impl>()) {}

usb_device::~usb_device()
{
    close();
    if (p->cancel_fd >= 0)
        ::close(p->cancel_fd);
}

int usb_device::open(unsigned index)
{
    // The old device is closed before the new one is tried, so a failed open leaves the object
    // closed, not on its previous index.
    close();
    if (handle<usb_backend> backend = find_usb_backend(index)) {
        const int refused = backend->open_device();
        if (refused != 0)
            return refused;
        p->backend = std::move(backend);
        p->open_index = static_cast<int>(index);
        return 0;
    }
    const std::string path = usb_node_path(index);
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    // The lock belongs to this open of the node, so a second open is refused even within the same
    // process. It is taken without waiting, and a held lock is reported as EBUSY.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first, since ::close may overwrite it.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return error;
    }
    // The eventfd is made at the first node open and kept across close() and later opens; the
    // destructor releases it.
    if (p->cancel_fd < 0) {
        p->cancel_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (p->cancel_fd < 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
    }
    p->fd = fd;
    p->open_index = static_cast<int>(index);
    return 0;
}

bool usb_device::is_open() const { return p->open_index >= 0; }

int usb_device::index() const { return p->open_index; }

void usb_device::close()
{
    if (p->open_index < 0)
        return;
    // Must come before the backend handle and descriptor are given up, so that a request still
    // waiting is told to stop while they exist.
    cancel();
    if (p->backend) {
        p->backend->close_device();
        p->backend.reset();
    }
    if (p->fd >= 0) {
        ::close(p->fd);
        p->fd = -1;
    }
    p->open_index = -1;
}

void usb_device::cancel()
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    // The mark stays with this one request, so a cancel cannot spill over into the next call. With
    // nothing pending and no node call running, nothing is recorded.
    if (p->pending)
        p->pending->mark_abandoned();
    if (p->node_busy) {
        p->cancel_requested = true;
        const std::uint64_t one = 1;
        // The flag carries the decision and the write only wakes poll. A write refused because the
        // counter is full does no harm: the eventfd is then readable anyway.
        [[maybe_unused]] const ssize_t written = ::write(p->cancel_fd, &one, sizeof one);
    }
}

usb_io_result usb_device::io_control(std::uint32_t code, const std::uint8_t* input, std::size_t input_size,
                                     std::uint8_t* output, std::size_t output_size, std::uint32_t timeout_ms,
                                     const usb_wait_hook& hook)
{
    if (p->open_index < 0)
        return {EBADF, 0};
    if (p->backend)
        return p->backend_call(code, input, input_size, output, output_size, timeout_ms, hook);
    return p->node_call(code, input, input_size, output, output_size, timeout_ms, hook);
}

usb_io_result usb_device::impl::backend_call(std::uint32_t code, const std::uint8_t* input, std::size_t input_size,
                                             std::uint8_t* output, std::size_t output_size, std::uint32_t timeout_ms,
                                             const usb_wait_hook& hook)
{
    handle<usb_request> request(new usb_request(code, byte_vector(input, input + input_size), output_size));
    {
        boost::lock_guard<boost::mutex> guard(lock);
        // Published before submit(), so a cancel() arriving while the backend is still accepting
        // the request already finds it.
        pending = request;
    }
    backend->submit(request);

    // Wait in slices; the hook runs once per period while the request is pending.
    const auto deadline = deadline_of(timeout_ms);
    sliced_wait waiter(sliced_wait::clock::now(), hook_period);
    // Wait callback for one slice: 0 when the request finished, ECANCELED when cancel() marked it,
    // ETIMEDOUT when just this slice ran out. Whether the whole limit has passed is judged against
    // deadline, which is fixed once before the loop.
    const auto wait_request = [&request](int ms) {
        if (request->wait_done(static_cast<std::uint32_t>(ms)))
            return 0;
        return request->abandoned() ? ECANCELED : ETIMEDOUT;
    };
    int give_up = 0;
    while (give_up == 0 && !request->done())
        give_up = waiter.step(wait_request, deadline, hook);

    // done() is asked again because the backend may have finished between the last slice and here;
    // its answer is then kept and no cancel is sent.
    if (give_up != 0 && !request->done()) {
        // Abandoned: the backend gets a bounded time to finish it, then it is failed here.
        request->mark_abandoned();
        backend->cancel(request);
        // Whether the backend finished within the grace time changes nothing:
        // fail() below settles the request either way.
        (void)request->wait_finished(usb_cancel_grace_ms);
        request->fail(give_up);
    }
    {
        boost::lock_guard<boost::mutex> guard(lock);
        pending.reset();
    }

    const int error = request->error();
    // The reason for giving up replaces the backend's own error: after a time limit the backend
    // may fail the request with ECANCELED, yet the caller gets ETIMEDOUT. A success that arrived
    // before fail() still counts, and its output is delivered although give_up is set.
    if (error != 0)
        return {give_up != 0 ? give_up : error, 0};
    const byte_vector& out = request->output();
    const std::size_t n = std::min(out.size(), output_size);
    std::copy_n(out.begin(), n, output);
    return {0, n};
}

usb_io_result usb_device::impl::node_call(std::uint32_t code, const std::uint8_t* input, std::size_t input_size,
                                          std::uint8_t* output, std::size_t output_size, std::uint32_t timeout_ms,
                                          const usb_wait_hook& hook)
{
    {
        // Clears what an earlier cancel left behind, since a readable eventfd would end the first
        // poll at once. Draining, resetting the flag and setting node_busy share one lock hold, so
        // a cancel() falls either wholly before this call and is ignored, or after it and is seen.
        boost::lock_guard<boost::mutex> guard(lock);
        std::uint64_t drained = 0;
        [[maybe_unused]] const ssize_t got = ::read(cancel_fd, &drained, sizeof drained);
        cancel_requested = false;
        node_busy = true;
    }
    // Clears node_busy on every way out of the function, after which cancel() no longer signals
    // the eventfd.
    struct busy_reset {
        impl& d;
        ~busy_reset()
        {
            boost::lock_guard<boost::mutex> guard(d.lock);
            d.node_busy = false;
        }
    } reset{*this};

    usb_node_request args;
    args.input = reinterpret_cast<std::uintptr_t>(input);
    args.input_size = static_cast<std::uint32_t>(input_size);
    args.output = reinterpret_cast<std::uintptr_t>(output);
    args.output_capacity = static_cast<std::uint32_t>(output_size);

    const auto deadline = deadline_of(timeout_ms);
    sliced_wait waiter(sliced_wait::clock::now(), hook_period);
    const auto wait_node = [this](int ms) {
        pollfd fds[2] = {{fd, POLLIN | POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, ms);
        {
            boost::lock_guard<boost::mutex> guard(lock);
            // Checked before the poll results, so a cancel wins over a hang-up seen in the same
            // round.
            if (cancel_requested)
                return ECANCELED;
        }
        if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return ENODEV;
        // An interrupted poll (ready below 0) gives 0 like readiness does, not an error; the ioctl
        // is then the one to tell whether the request can finish.
        return ready == 0 ? ETIMEDOUT : 0;
    };
    for (;;) {
        // Reset before each attempt, so a count left by an attempt that failed is not reported as
        // output of this one.
        args.returned = 0;
        if (::ioctl(fd, code, &args) == 0)
            return {0, std::min<std::size_t>(args.returned, output_size)};
        // EAGAIN and EINTR mean try again after a wait; any other errno ends the call.
        if (errno != EAGAIN && errno != EINTR)
            return {errno, 0};
        const int w = waiter.step(wait_node, deadline, hook);
        if (w != 0)
            return {w, 0};
    }
}

}  // namespace zvbttool::platform
