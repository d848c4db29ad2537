/*
 * Builds a 32-bit key one byte at a time under a single lock, from a replaceable source or the
 * engine held beside it in a function-local static.
 */
#include "benchrun/instruments/wendmark/random_key.h"

#include <mutex>
#include <random>

namespace zvbttool::zvbtdev {
namespace {

constexpr std::uint32_t key_byte_modulus = 255;

struct key_generator {
    std::mutex lock;
    std::mt19937 engine{std::random_device{}()};
    random_key_source source;   // empty: the engine
};

key_generator& generator()
{
    static key_generator g;
    return g;
}

}  // namespace

std::uint32_t draw_random_key()
{
    key_generator& g = generator();
    const std::lock_guard<std::mutex> guard(g.lock);
    std::uint32_t key = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The source runs with the lock held, so it must not call either public function: the
        // mutex is not recursive.
        const std::uint32_t raw = g.source ? g.source() : static_cast<std::uint32_t>(g.engine());
        // A remainder is at most 254, so no byte carries into the next: raw 255 adds 0, raw 511
        // adds 1.
        key += (raw % key_byte_modulus) << shift;
    }
    return key;
}

random_key_source set_random_key_source(random_key_source source)
{
    key_generator& g = generator();
    const std::lock_guard<std::mutex> guard(g.lock);
    std::swap(g.source, source);
    return source;
}

}  // namespace zvbttool::zvbtdev
