#pragma once
// SHA-256 (FIPS 180-4): the library's file seals, script check values and
// digests, computed by OpenSSL's libcrypto (its EVP digest interface), which
// picks the processor's SHA instructions when they are present.
//
// The context functions keep the classic four-step form; `sha256` wraps them
// for incremental use, and `sha256_of` hashes one buffer in one call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zvbttool {

inline constexpr std::size_t sha256_digest_size = 32;
inline constexpr std::size_t sha256_block_size = 64;

using sha256_digest = std::array<std::uint8_t, sha256_digest_size>;

// One running computation; owned by the caller, never shared between threads.
// It owns libcrypto's digest context (allocated on construction, freed on
// destruction); a copy continues from the same point independently.
struct sha256_context {
    sha256_context() noexcept;
    ~sha256_context();
    sha256_context(const sha256_context& other) noexcept;
    sha256_context& operator=(const sha256_context& other) noexcept;

    void* evp;   // EVP_MD_CTX
};

// Resets the context to an empty message.
void sha256_starts(sha256_context& context) noexcept;
// Feeds bytes.
void sha256_update(sha256_context& context, const void* data, std::size_t length) noexcept;
// Appends the padding and the bit length and writes the digest. The context
// must be started again before it is reused.
void sha256_finish(sha256_context& context, std::uint8_t digest[sha256_digest_size]) noexcept;
// Feeds one whole 64-byte block (the message so far must be whole blocks).
void sha256_process(sha256_context& context, const std::uint8_t block[sha256_block_size]) noexcept;

// Incremental hashing: update any number of times, then finish once.
// finish() leaves the object started again, ready for a new message.
class sha256 {
public:
    sha256() noexcept { sha256_starts(context); }

    sha256& update(const void* data, std::size_t length) noexcept
    {
        sha256_update(context, data, length);
        return *this;
    }
    sha256& update(std::string_view text) noexcept { return update(text.data(), text.size()); }

    sha256_digest finish() noexcept;
    void reset() noexcept { sha256_starts(context); }

private:
    sha256_context context;
};

// SHA-256 of one buffer.
sha256_digest sha256_of(const void* data, std::size_t length) noexcept;
inline sha256_digest sha256_of(std::string_view text) noexcept { return sha256_of(text.data(), text.size()); }

}  // namespace zvbttool
