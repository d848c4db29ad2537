/*
 * Serves a simulated chip as a USB device, turning I/O control requests into packets for the core
 * and the core's deliveries into answers to reads. Output passes from deliver() into a queue,
 * where a dispatcher thread waits out delay and line pacing, then into the ready list, where
 * match() pairs it with waiting reads. One mutex guards this state, and calls into the core or a
 * handler are made after releasing it, because they may call deliver(). vanish() can be undone by
 * reopen(), whereas shutdown() is final and has to come before the core is destroyed.
 */
#include "sim/vdut/usb_link.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <deque>
#include <set>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

namespace zvsim::vdut {

using zvbttool::handle;
using zvbttool::platform::usb_request;

struct usb_link::impl {
    explicit impl(device_core& c) : core(&c) {}

    boost::mutex lock;                        // guards everything below
    boost::condition_variable changed;
    device_core* core;                        // null once shut down
    std::map<std::uint32_t, ioctl_handler> handlers;
    std::map<std::uint32_t, std::uint8_t> packet_codes;
    std::set<std::uint32_t> read_codes;
    std::deque<delivery> queue;               // deliveries waiting for their time
    std::deque<byte_vector> ready;            // event bytes a read may take
    std::deque<handle<usb_request>> readers;  // reads waiting for bytes
    line_pacer pacer;
    bool gone = false;
    bool opened = false;
    bool stopping = false;
    unsigned opens = 0;
    std::uint64_t reads = 0;                  // read requests submitted
    boost::thread dispatcher;

    // Hands ready bytes to waiting reads; lock held.
    void match()
    {
        // Reads are served in order of arrival. A read leaves the list either way, but the bytes
        // leave only when complete returns true; otherwise they are offered to the next read.
        while (!readers.empty() && !ready.empty()) {
            handle<usb_request> r = readers.front();
            readers.pop_front();
            if (r->complete(ready.front()))
                ready.pop_front();
        }
    }

    // Fails every waiting read; lock held.
    void fail_readers(int error)
    {
        for (const handle<usb_request>& r : readers)
            r->fail(error);
        readers.clear();
    }

    void wait_until(boost::unique_lock<boost::mutex>& guard, std::int64_t target)
    {
        // The timed wait releases the lock, so callers have to check again whatever they rely on
        // afterwards. New deliveries also wake it, hence the loop, which works out the remaining
        // time afresh.
        for (;;) {
            const std::int64_t now = monotonic_ns();
            if (now >= target || stopping)
                return;
            // Rounds up to whole microseconds: 1500 ns left gives 2, and 1 ns gives 1, so the wait
            // is never zero while time remains.
            changed.timed_wait(guard, boost::posix_time::microseconds((target - now + 999) / 1000));
        }
    }

    // Moves deliveries to the ready list when their time has come.
    void dispatch_loop()
    {
        boost::unique_lock<boost::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            // The delivery is taken out before waiting because vanish or reopen may clear the
            // queue meanwhile. Deliveries are handled one by one, so a delayed one also holds back
            // those behind it.
            delivery d = std::move(queue.front());
            queue.pop_front();
            // A delay of 5 ms becomes 5000000 ns, counted from when the dispatcher picks the
            // delivery up, not from when it was queued.
            if (d.delay_ms != 0)
                wait_until(guard, monotonic_ns() + static_cast<std::int64_t>(d.delay_ms) * 1000000);
            byte_vector bytes = packet_bytes(d);
            if (!bytes.empty()) {
                wait_until(guard, pacer.schedule(monotonic_ns(), bytes.size()));
                // The device may have vanished during either wait, in which case the bytes are
                // dropped.
                if (!gone) {
                    ready.push_back(std::move(bytes));
                    match();
                }
            }
            // The new rate takes effect after this delivery's own bytes, which were still paced at
            // the old one.
            if (d.line_rate)
                pacer.set_rate(*d.line_rate);
            // The registration is left in place here; open_device and submit refuse through gone.
            if (d.vanish)
                vanish_locked();
        }
    }

    // The caller holds the lock. Bytes not yet read are lost, and waiting reads fail at once
    // rather than hang.
    void vanish_locked()
    {
        gone = true;
        queue.clear();
        ready.clear();
        fail_readers(ENODEV);
    }
};

usb_link::usb_link(device_core& core, unsigned index, std::uint32_t bytes_per_second)
    : p(std::make_unique<impl>(core)), device_index(index)
{
    // The codes are set before the backend is registered, since requests can arrive from that
    // moment on.
    p->pacer.set_rate(bytes_per_second);
    set_packet_code(usb_ioctl_hci_command, h4_command);
    set_read_code(usb_ioctl_hci_event);
    p->dispatcher = boost::thread([this] { p->dispatch_loop(); });
    zvbttool::platform::register_usb_backend(index, handle<usb_backend>(this));
}

usb_link::~usb_link() { shutdown(); }

void usb_link::shutdown()
{
    {
        boost::lock_guard<boost::mutex> guard(p->lock);
        // A null core marks a link already shut down, so the destructor may follow an explicit
        // call without doing the work twice.
        if (p->core == nullptr)
            return;
        p->core = nullptr;
        p->stopping = true;
        p->vanish_locked();
        p->changed.notify_all();
    }
    // The registry is changed only while it still names this link, so another backend that has
    // taken over the index keeps its place.
    if (zvbttool::platform::find_usb_backend(device_index).get() == this)
        zvbttool::platform::register_usb_backend(device_index, nullptr);
    // The join happens without the lock, which the dispatcher needs to leave its wait. A thread
    // cannot join itself, so the call is skipped on the dispatcher's own thread.
    if (p->dispatcher.get_id() != boost::this_thread::get_id())
        p->dispatcher.join();
}

void usb_link::set_ioctl_handler(std::uint32_t code, ioctl_handler handler)
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    p->handlers[code] = std::move(handler);
}

void usb_link::set_packet_code(std::uint32_t code, std::uint8_t indicator)
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    p->packet_codes[code] = indicator;
}

void usb_link::set_read_code(std::uint32_t code)
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    p->read_codes.insert(code);
}

void usb_link::set_line_rate(std::uint32_t bytes_per_second)
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    p->pacer.set_rate(bytes_per_second);
}

void usb_link::vanish()
{
    {
        boost::lock_guard<boost::mutex> guard(p->lock);
        p->vanish_locked();
    }
    if (zvbttool::platform::find_usb_backend(device_index).get() == this)
        zvbttool::platform::register_usb_backend(device_index, nullptr);
}

bool usb_link::vanished() const
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    return p->gone;
}

void usb_link::reopen()
{
    {
        boost::lock_guard<boost::mutex> guard(p->lock);
        if (p->core == nullptr)
            return;
        // Clearing opened lets a host open the device again without having closed it. The new
        // pacer keeps the rate but starts a fresh schedule.
        p->gone = false;
        p->opened = false;
        p->queue.clear();
        p->ready.clear();
        p->pacer = line_pacer(p->pacer.bytes_per_second());
    }
    zvbttool::platform::register_usb_backend(device_index, handle<usb_backend>(this));
}

unsigned usb_link::open_count() const
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    return p->opens;
}

std::size_t usb_link::waiting_reads() const
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    return p->readers.size();
}

std::uint64_t usb_link::read_count() const
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    return p->reads;
}

int usb_link::open_device()
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    if (p->gone || p->core == nullptr)
        return ENODEV;
    // One host at a time: a second open gets EBUSY and is not counted.
    if (p->opened)
        return EBUSY;
    p->opened = true;
    ++p->opens;
    return 0;
}

void usb_link::close_device()
{
    device_core* core = nullptr;
    {
        boost::lock_guard<boost::mutex> guard(p->lock);
        p->opened = false;
        p->fail_readers(ECANCELED);
        // The pointer is copied under the lock and used after it is released, so host_closed() may
        // call back into the link.
        core = p->core;
    }
    if (core != nullptr)
        core->host_closed();
}

void usb_link::submit(const handle<usb_request>& request)
{
    device_core* core = nullptr;
    std::uint8_t indicator = 0;
    ioctl_handler handler;
    {
        boost::lock_guard<boost::mutex> guard(p->lock);
        if (p->gone || p->core == nullptr) {
            request->fail(ENODEV);
            return;
        }
        // The order decides when a code is registered more than once: read first, then packet,
        // then handler. A read completes immediately if bytes are ready, otherwise it waits in
        // readers.
        if (p->read_codes.count(request->code) != 0) {
            ++p->reads;
            p->readers.push_back(request);
            p->match();
            return;
        }
        const auto packet = p->packet_codes.find(request->code);
        const auto own = p->handlers.find(request->code);
        if (packet != p->packet_codes.end()) {
            core = p->core;
            indicator = packet->second;
        } else if (own != p->handlers.end()) {
            // Copied so that the handler can be replaced while this call is running.
            handler = own->second;
        } else {
            request->fail(EINVAL);
            return;
        }
    }
    // The core and the handlers run without the link's lock: they deliver output through it.
    if (core != nullptr) {
        // The request completes, with no output bytes, only after the core has processed the
        // packet; the core's answer comes through a separate read.
        core->receive_packet(indicator, request->input.data(), request->input.size());
        request->complete();
        return;
    }
    const reply r = handler(request->input);
    if (r.error != 0)
        request->fail(r.error);
    else
        request->complete(r.output);
}

void usb_link::cancel(const handle<usb_request>& request)
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    // The read is removed first so that match() cannot hand it bytes later. A request not found in
    // the list is failed as well.
    for (auto it = p->readers.begin(); it != p->readers.end(); ++it) {
        if (*it == request) {
            p->readers.erase(it);
            break;
        }
    }
    request->fail(ECANCELED);
}

void usb_link::deliver(delivery d)
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    if (p->gone || p->stopping)
        return;
    p->queue.push_back(std::move(d));
    p->changed.notify_all();
}

}  // namespace zvsim::vdut
