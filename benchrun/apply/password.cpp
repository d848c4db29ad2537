/*
 * Checks typed passwords against the two fixed settings and the stored check value, and writes a
 * new check value when the password changes. password_check_value builds the text that
 * parse_check_value takes apart, so the two must change together. Both store_password and
 * password_ok derive digests through pbkdf2, the first with a fresh random salt and the current
 * iteration count, the second with the salt and count it finds in the stored text. A password
 * change runs password_change_error, which itself calls password_ok, before store_password has any
 * reason to run.
 */
#include "benchrun/apply/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/station_settings_lock.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/util/fixed_settings.h"

namespace zvbttool::benchrun {

namespace {

// The output size of SHA-256, written as 64 hex digits in the check value.
constexpr std::size_t digest_bytes = 32;

std::string hex_text(const byte_vector& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        // High half first: the byte 0xA7 becomes "a7", the order hex_bytes reads back.
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Exactly size bytes of lower- or upper-case hex digits; nothing otherwise.
std::optional<byte_vector> hex_bytes(std::string_view text, std::size_t size)
{
    if (text.size() != size * 2)
        return std::nullopt;
    byte_vector bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
        // The end check catches a pair that is only half hex: "4g" parses as 4 but stops one
        // character early.
        if (error != std::errc() || end != text.data() + 2 * i + 2)
            return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

struct check_value {
    std::uint32_t iterations = 0;
    byte_vector salt;
    byte_vector digest;
};

// The parts of a stored value of the current form; nothing for any other text.
std::optional<check_value> parse_check_value(std::string_view text)
{
    // Each call cuts one field off the front of text, so the order of the calls is the order of
    // the fields. After three calls text holds only the digest, and a further '$' in it fails as a
    // non-hex character.
    const auto next_field = [&text]() -> std::optional<std::string_view> {
        const auto end = text.find('$');
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view field = text.substr(0, end);
        text.remove_prefix(end + 1);
        return field;
    };
    const auto scheme = next_field();
    const auto iterations = next_field();
    const auto salt = next_field();
    if (!scheme || !iterations || !salt || *scheme != password_check_scheme)
        return std::nullopt;
    check_value value;
    const auto [end, error] = std::from_chars(iterations->data(), iterations->data() + iterations->size(), value.iterations);
    // Allows one spelling per count: "600000" passes, while "0600000", "600000x" and "0" are
    // refused. The limit also keeps the count within int for the cast in pbkdf2.
    if (error != std::errc() || end != iterations->data() + iterations->size() || iterations->empty()
        || (*iterations)[0] == '0' || value.iterations > password_iterations_limit)
        return std::nullopt;
    auto salt_bytes = hex_bytes(*salt, password_salt_bytes);
    auto digest = hex_bytes(text, digest_bytes);
    if (!salt_bytes || !digest)
        return std::nullopt;
    value.salt = std::move(*salt_bytes);
    value.digest = std::move(*digest);
    return value;
}

byte_vector pbkdf2(const std::wstring& password, const byte_vector& salt, std::uint32_t iterations)
{
    const std::string bytes = to_multibyte(password);
    byte_vector digest(digest_bytes);
    // OpenSSL returns 1 on success. The empty result on failure can never match in password_ok,
    // since a parsed digest has 32 bytes.
    if (PKCS5_PBKDF2_HMAC(bytes.data(), static_cast<int>(bytes.size()), salt.data(), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(digest.size()), digest.data())
        != 1)
        return {};
    return digest;
}

// Equal texts, in a time that depends only on the typed text's length.
bool same_text(const std::wstring& typed, const std::string& secret)
{
    const std::string bytes = to_multibyte(typed);
    // An empty secret matches nothing, not even an empty entry. The lengths must be equal before
    // CRYPTO_memcmp, which reads the same number of bytes from both.
    return !secret.empty() && bytes.size() == secret.size()
           && CRYPTO_memcmp(bytes.data(), secret.data(), secret.size()) == 0;
}

}  // namespace

std::string password_check_value(const std::wstring& password, const byte_vector& salt, std::uint32_t iterations)
{
    return std::string(password_check_scheme) + "$" + std::to_string(iterations) + "$" + hex_text(salt) + "$"
           + hex_text(pbkdf2(password, salt, iterations));
}

bool password_ok(const std::wstring& typed)
{
    // Tried first, so the master password opens the lock whatever is stored and without the cost
    // of the slow hash.
    if (same_text(typed, fixed_setting_get(fixed_setting_benchrun_master_password)))
        return true;
    const std::string stored = reg_read_string(std::string(registry_passwd_check));
    // The default password counts only while nothing is stored. A stored text that does not parse
    // is refused below and does not bring the default back.
    if (stored.empty())
        return same_text(typed, fixed_setting_get(fixed_setting_benchrun_default_password));
    const auto value = parse_check_value(stored);
    if (!value)
        return false;
    const byte_vector digest = pbkdf2(typed, value->salt, value->iterations);
    return digest.size() == value->digest.size()
           && CRYPTO_memcmp(digest.data(), value->digest.data(), digest.size()) == 0;
}

std::wstring store_password(const std::wstring& password)
{
    byte_vector salt(password_salt_bytes);
    // Without a random salt nothing is written, so the earlier value stays in force.
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return L"store the password: the system gives no random salt";
    // The slow hash is finished before save_station_settings is called, leaving its callback only
    // the write.
    const std::string check = password_check_value(password, salt, password_iterations);
    const station_save saved =
        save_station_settings([&] { return platform::settings_write_value(registry_passwd_check, check); });
    // A refusal is reported ahead of the error code, so the code is read only when the save was
    // not refused.
    if (!saved.refusal.empty())
        return to_wide("store the password: " + saved.refusal);
    if (saved.error == 0)
        return {};
    return to_wide("store the password in " + platform::settings_store_file().string() + ": "
                   + platform::settings_write_failure_text(saved.error));
}

std::wstring password_change_error(const std::wstring& old_password, const std::wstring& new_password,
                                   const std::wstring& double_check)
{
    // Comes before the comparison because two empty entries would count as equal.
    if (new_password.empty() || double_check.empty())
        return text_new_password_empty;
    if (new_password != double_check)
        return text_passwords_differ;
    if (!password_ok(old_password))
        return text_wrong_password;
    return {};
}

}  // namespace zvbttool::benchrun
