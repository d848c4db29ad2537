#pragma once
// The station's access password. Loading a script and changing the password
// ask for it. Three things open the lock: the master password (a fixed
// setting), the default password (a fixed setting) while the store holds no
// "PasswdCheck" value, and the password the engineers set, whose check value
// "PasswdCheck" holds.
//
// The check value is a salted slow hash, never the password:
//   pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<digest, 64 hex digits>
// PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes with a random 16-byte
// salt per stored password; a check uses the iteration count it finds.
// A value of any other form (the old "%08X" byte sums among them) matches no
// password: only the master password opens the lock until a new one is set.
// Every comparison takes the same time whatever the texts hold; neither the
// passwords nor the check value are ever traced or shown.
//
// A check takes about a third of a second (the iteration count): the window
// calls it only while no site runs and shows a busy cursor meanwhile.

#include <cstddef>
#include <cstdint>
#include <string>

#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

// Iterations of each new check value.
inline constexpr std::uint32_t password_iterations = 600000;
// The most iterations a stored value may ask for (a larger count is not a
// value this station wrote, and would stall the window).
inline constexpr std::uint32_t password_iterations_limit = 10000000;
inline constexpr std::size_t password_salt_bytes = 16;
inline constexpr std::string_view password_check_scheme = "pbkdf2-sha256";

// The check value of a password with a given salt and iteration count.
std::string password_check_value(const std::wstring& password, const byte_vector& salt, std::uint32_t iterations);

// Whether typed opens the lock (the rules above).
[[nodiscard]] bool password_ok(const std::wstring& typed);

// Stores the check value of a new password with a fresh salt, replacing the
// old one in one atomic write. Empty on success; otherwise the reason, and
// the old password keeps working.
[[nodiscard]] std::wstring store_password(const std::wstring& password);

// The messages of the password dialog.
inline constexpr const wchar_t* text_wrong_password = L"WRONG PASSWORD";
inline constexpr const wchar_t* text_new_password_empty = L"THE NEW PASSWORD IS EMPTY";
inline constexpr const wchar_t* text_passwords_differ = L"PASSWORDS ARE NOT ACCORDED WITH";
inline constexpr const wchar_t* text_password_changed = L"THE PASSWORD HAS CHANGED";

// The change mode's checks in their order: the new password, its double
// check, their equality, then the old password. The first failure's
// message, or empty when all pass (the old password is checked last, so the
// slow check runs only for a well-formed request).
std::wstring password_change_error(const std::wstring& old_password, const std::wstring& new_password,
                                   const std::wstring& double_check);

}  // namespace zvbttool::benchrun
