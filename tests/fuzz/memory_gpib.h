#pragma once
// An in-memory GPIB table for the fuzz targets of the instrument drivers: it
// serves the input as reply chunks (a length byte, then that many bytes, one
// chunk per Receive) and answers ERR to every call once the input is used up,
// so no operation waits for a time-out.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"
#include "zvbttool/platform/gpib.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/sleep.h"

namespace zv_fuzz {

namespace gp = zvbttool::platform;

// Once per process: pauses return at once and the settings store points at a
// folder that does not exist, so a driver's waits and setting reads cost nothing.
inline void quiet_instrument_process()
{
    static const bool once = [] {
        gp::set_sleep_function([](std::uint32_t) {});
        gp::set_settings_store_root("/nonexistent-zv-fuzz-root");
        return true;
    }();
    (void)once;
}

class memory_gpib : public gp::gpib_library {
public:
    explicit memory_gpib(input& bytes) : source(bytes) {}

    gp::gpib_status ibdev(int, int, int, int, int, int, int& descriptor) override
    {
        descriptor = 1;
        return state();
    }
    gp::gpib_status ibclr(int) override { return state(); }
    gp::gpib_status ibln(int, int, int, short& listener) override
    {
        listener = 1;
        return state();
    }
    gp::gpib_status ibonl(int, int) override { return state(); }
    gp::gpib_status ibwait(int, int) override { return state(); }
    gp::gpib_status Send(int, std::uint16_t, const void*, long count, int) override
    {
        gp::gpib_status s = state();
        s.ibcntl = count;
        return s;
    }
    gp::gpib_status Receive(int, std::uint16_t, void* buffer, long count, int) override
    {
        if (source.empty()) {
            return {gp::gpib_err, gp::gpib_eabo, 0};
        }
        const auto chunk = source.take(source.byte());
        const std::size_t n = std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(count));
        if (n > 0) {
            std::memcpy(buffer, chunk.data(), n);
        }
        return {gp::gpib_cmpl | gp::gpib_end, 0, static_cast<long>(n)};
    }

private:
    gp::gpib_status state() const
    {
        return source.empty() ? gp::gpib_status{gp::gpib_err, gp::gpib_edvr, 0} : gp::gpib_status{gp::gpib_cmpl, 0, 0};
    }

    input& source;
};

// A table that accepts every command: each Receive answers "0" (a clear
// status register, a passing verdict).
class accepting_gpib : public gp::gpib_library {
public:
    gp::gpib_status ibdev(int, int, int, int, int, int, int& descriptor) override
    {
        descriptor = 1;
        return done();
    }
    gp::gpib_status ibclr(int) override { return done(); }
    gp::gpib_status ibln(int, int, int, short& listener) override
    {
        listener = 1;
        return done();
    }
    gp::gpib_status ibonl(int, int) override { return done(); }
    gp::gpib_status ibwait(int, int) override { return done(); }
    gp::gpib_status Send(int, std::uint16_t, const void*, long count, int) override
    {
        gp::gpib_status s = done();
        s.ibcntl = count;
        return s;
    }
    gp::gpib_status Receive(int, std::uint16_t, void* buffer, long count, int) override
    {
        if (count < 2) {
            return {gp::gpib_err, gp::gpib_earg, 0};
        }
        std::memcpy(buffer, "0\n", 2);
        return {gp::gpib_cmpl | gp::gpib_end, 0, 2};
    }

private:
    static gp::gpib_status done() { return {gp::gpib_cmpl, 0, 0}; }
};

}  // namespace zv_fuzz
