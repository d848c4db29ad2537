#pragma once
// Keyed digest and the EEPROM image signature.
//
// keyed_digest is SHA-256 over data followed by the bytes of a suffix text (no
// separator, no terminator); an empty suffix gives plain SHA-256. The two fixed
// suffixes of the system are settings (fixed_settings.h), read only through the
// two accessors below.

#include <cstddef>
#include <cstdint>
#include <string>

#include "zvbttool/base/strings.h"

namespace zvbttool {

// 32 bytes: SHA-256 of the length bytes at data, then of the bytes of suffix.
byte_vector keyed_digest(const void* data, std::size_t length, const std::string& suffix);
inline byte_vector keyed_digest(const byte_vector& data, const std::string& suffix)
{
    return keyed_digest(data.data(), data.size(), suffix);
}

// Sum of the bytes of a digest: the check sums of image seals, patch texts
// and EEPROM text files.
std::uint32_t digest_byte_sum(const byte_vector& digest);

// Sum of the sixteen big-endian 16-bit words of keyed_digest(data, the
// e2p signature key): 0 to 1048560. Callers use its low 16 bits.
[[nodiscard]] int make_e2p_signature(const void* data, std::size_t length);

// The seven-character key of make_e2p_signature (setting "e2p_signature_key").
std::string e2p_signature_key();
// The 31-character seal constant appended by image containers and the station's
// settings seal (setting "seal_constant").
std::string seal_constant();

}  // namespace zvbttool
