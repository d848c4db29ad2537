#include "zvbttool/util/sha256.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

namespace zvbttool {

namespace {

// A digest that cannot be computed (out of memory, no SHA-256 in libcrypto)
// leaves no sound way on: a wrong seal or check value must never be returned.
[[noreturn]] void digest_failed(const char* what) noexcept
{
    std::fprintf(stderr, "zvbttool: SHA-256 %s failed in libcrypto\n", what);
    std::abort();
}

// The algorithm, fetched once: an implicit fetch on every start costs more
// than hashing a short message.
const EVP_MD* sha256_md() noexcept
{
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr)
        digest_failed("fetch");
    return md;
}

EVP_MD_CTX* ctx(const sha256_context& context) noexcept { return static_cast<EVP_MD_CTX*>(context.evp); }

}  // namespace

sha256_context::sha256_context() noexcept : evp(EVP_MD_CTX_new())
{
    if (evp == nullptr)
        digest_failed("context");
}

sha256_context::~sha256_context() { EVP_MD_CTX_free(ctx(*this)); }

sha256_context::sha256_context(const sha256_context& other) noexcept : sha256_context()
{
    *this = other;
}

sha256_context& sha256_context::operator=(const sha256_context& other) noexcept
{
    if (this != &other && EVP_MD_CTX_copy_ex(ctx(*this), ctx(other)) != 1)
        digest_failed("copy");
    return *this;
}

void sha256_starts(sha256_context& context) noexcept
{
    if (EVP_DigestInit_ex(ctx(context), sha256_md(), nullptr) != 1)
        digest_failed("start");
}

void sha256_update(sha256_context& context, const void* data, std::size_t length) noexcept
{
    if (length != 0 && EVP_DigestUpdate(ctx(context), data, length) != 1)
        digest_failed("update");
}

void sha256_finish(sha256_context& context, std::uint8_t digest[sha256_digest_size]) noexcept
{
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx(context), digest, &length) != 1 || length != sha256_digest_size)
        digest_failed("finish");
}

void sha256_process(sha256_context& context, const std::uint8_t block[sha256_block_size]) noexcept
{
    sha256_update(context, block, sha256_block_size);
}

sha256_digest sha256::finish() noexcept
{
    sha256_digest digest{};
    sha256_finish(context, digest.data());
    sha256_starts(context);
    return digest;
}

sha256_digest sha256_of(const void* data, std::size_t length) noexcept
{
    sha256_digest digest{};
    unsigned int size = 0;
    if (EVP_Digest(data, length, digest.data(), &size, sha256_md(), nullptr) != 1 || size != sha256_digest_size)
        digest_failed("digest");
    return digest;
}

}  // namespace zvbttool
