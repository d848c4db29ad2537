#pragma once
// The test boards' per-open random key: the golden unit's link word is drawn
// from it. One process-wide generator, seeded once from the system's entropy
// and guarded by a mutex, so boards opened on several sites at once (even in
// the same second) draw different keys.

#include <cstdint>
#include <functional>

namespace zvbttool::zvbtdev {

// Four draws, each reduced modulo 255, as the bytes of the key from the least
// significant up: every byte lies in 0..254.
std::uint32_t draw_random_key();

// The raw draws behind the key. An empty source restores the process-wide
// generator; returns the previous source (empty for that generator). Tests
// install a fixed sequence.
using random_key_source = std::function<std::uint32_t()>;
random_key_source set_random_key_source(random_key_source source);

}  // namespace zvbttool::zvbtdev
