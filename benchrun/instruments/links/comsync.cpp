/*
 * Gives a serial port a read that waits a bounded time for a short reply. The reader thread sets a
 * flag and wakes the waiter through on_receive, while read sleeps on that flag and then takes
 * bytes from the front of the receive buffer. The flag only says that something arrived, so read
 * checks the byte count itself after each wake.
 */
#include "benchrun/instruments/links/comsync.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "zvbttool/util/clock.h"

namespace zvbttool {

namespace {
// Longest slice of one wait on the data event, and the last slice after the deadline.
constexpr std::uint64_t slice_ms = 100;
constexpr std::uint64_t last_slice_ms = 5;
}  // namespace

handle<comsync_type> make_comsync_type(const std::wstring& port_name, std::uint32_t baud)
{
    return handle<comsync_type>(new comsync_type(port_name, baud));
}

comsync_type::comsync_type(const std::wstring& port_name, std::uint32_t baud) : combase_type(port_name, baud) {}

// Closes while the event members that the reader thread signals through still exist.
comsync_type::~comsync_type() { close(); }

void comsync_type::post_notify() { on_receive(); }

void comsync_type::on_receive()
{
    {
        boost::lock_guard<boost::mutex> guard(event_lock);
        signalled = true;
    }
    event_set.notify_all();
}

std::size_t comsync_type::buffered() const { return peek_received().size(); }

bool comsync_type::wait_data(std::uint64_t ms)
{
    boost::unique_lock<boost::mutex> guard(event_lock);
    const bool set = event_set.wait_for(guard, boost::chrono::milliseconds(static_cast<long long>(ms)),
                                        [this] { return signalled; });
    // Clearing the flag under the lock makes each signal wake one wait; a signal set before the
    // wait began is still seen.
    signalled = false;
    return set;
}

std::size_t comsync_type::read(std::uint8_t* out)
{
    if (out == nullptr || !is_open())
        return 0;
    if (buffered() < read_max) {
        const std::uint64_t deadline = tick_ms64() + read_wait_ms;
        for (;;) {
            const std::uint64_t now = tick_ms64();
            const bool last = now >= deadline;
            // With nothing arriving the waits are about 100, 100 and a final 5 ms, so a 4-byte
            // reply is returned after roughly 205 ms.
            const std::uint64_t slice = last ? last_slice_ms : std::min(deadline - now, slice_ms);
            if (wait_data(slice) && buffered() >= read_max)
                break;
            if (last)
                break;
        }
    }
    // Only this caller takes bytes out; the reader thread only appends behind them.
    const byte_vector bytes = peek_received();
    const std::size_t n = std::min(bytes.size(), read_max);
    if (n == 0)
        return 0;
    std::memcpy(out, bytes.data(), n);
    drop_received(n);
    return n;
}

}  // namespace zvbttool
