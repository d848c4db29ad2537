/*
 * Fills buffers through a replaceable, atomically held function pointer whose default draws from
 * getrandom and falls back to std::random_device.
 */
#include "zvbttool/platform/random_bytes.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <random>

namespace zvbttool::platform {

namespace {
std::atomic<random_byte_source> current_source{&system_random_bytes};
}

void system_random_bytes(std::uint8_t* out, std::size_t count) noexcept
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = getrandom(out + done, count - done, 0);
        if (got > 0) {
            // getrandom may deliver fewer bytes than asked, so the next call continues behind
            // those already written.
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    if (done == count)
        return;
    // Opening the device or drawing from it can throw, and an exception leaving this noexcept
    // function would end the program.
    try {
        std::random_device device;
        for (; done < count; ++done)
            out[done] = static_cast<std::uint8_t>(device());
    } catch (...) {
        // No source at all: the rest stays as the caller left it.
    }
}

void random_bytes(std::uint8_t* out, std::size_t count) noexcept
{
    current_source.load(std::memory_order_acquire)(out, count);
}

random_byte_source set_random_byte_source(random_byte_source source) noexcept
{
    return current_source.exchange(source != nullptr ? source : &system_random_bytes, std::memory_order_acq_rel);
}

}  // namespace zvbttool::platform
