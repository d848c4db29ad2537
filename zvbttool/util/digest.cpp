/*
 * Hashes data with a key text behind it by SHA-256, and folds digests into plain sums of bytes or,
 * for the EEPROM signature, of 16-bit words. The key is read from the fixed settings at each call,
 * so a replaced setting changes the next signature.
 */
#include "zvbttool/util/digest.h"

#include "zvbttool/util/fixed_settings.h"
#include "zvbttool/util/sha256.h"

namespace zvbttool {

byte_vector keyed_digest(const void* data, std::size_t length, const std::string& suffix)
{
    sha256 hasher;
    hasher.update(data, length);
    hasher.update(suffix);
    const sha256_digest digest = hasher.finish();
    return byte_vector(digest.begin(), digest.end());
}

std::uint32_t digest_byte_sum(const byte_vector& digest)
{
    std::uint32_t sum = 0;
    for (auto b : digest)
        sum += b;
    return sum;
}

int make_e2p_signature(const void* data, std::size_t length)
{
    const byte_vector d = keyed_digest(data, length, e2p_signature_key());
    std::uint32_t sum = 0;
    // Bytes 0x12, 0x34 add 0x1234.
    for (std::size_t i = 0; i + 1 < d.size(); i += 2)
        sum += (std::uint32_t{d[i]} << 8) | d[i + 1];
    return static_cast<int>(sum);
}

std::string e2p_signature_key() { return fixed_setting_get(fixed_setting_e2p_signature_key); }

std::string seal_constant() { return fixed_setting_get(fixed_setting_seal_constant); }

}  // namespace zvbttool
