/*
 * Checks which passwords open the station and how a new one is stored. password_ok() accepts the
 * master password beside either the stored password or, when none is stored, the default one. The
 * stored value is text of the form scheme, iteration count, salt and digest, separated by dollar
 * signs, and lives in the settings store; the master and default passwords are settings that can
 * be overridden. Tests plant values directly in the store, or go through store_password() when the
 * writing itself is the subject.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "benchrun/apply/password.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/store_fixture.h"
#include "support/file_size_limit.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/util/fixed_settings.h"

namespace test_password {

using namespace zvbttool;
using namespace zvbttool::benchrun;

const std::string passwd_check(registry_passwd_check);

// A stored value with a small iteration count, so a check costs nothing
// (a check uses the count it finds).
std::string quick_value(const std::wstring& password, std::uint8_t salt_byte = 0x5A, std::uint32_t iterations = 1000)
{
    // The salt is one byte repeated, so the same arguments give the same value in every run.
    return password_check_value(password, byte_vector(password_salt_bytes, salt_byte), iterations);
}

class password_test : public zv_test::station_store_test {
protected:
    // Both settings go back to their built-in values first, so an override set by an earlier test
    // cannot decide which passwords open.
    password_test()
    {
        fixed_setting_reset(fixed_setting_benchrun_master_password);
        fixed_setting_reset(fixed_setting_benchrun_default_password);
    }
    // Writes past store_password(), which is how malformed values get into the store. A failing
    // ASSERT here ends only this helper, not the test that called it.
    static void stored(const std::string& value) { ASSERT_EQ(platform::settings_write_value(passwd_check, value), 0); }
};

struct typed_case {
    const wchar_t* typed;
    bool opens;
};

TEST_F(password_test, without_a_stored_value_the_default_and_the_master_password_open)
{
    const typed_case cases[] = {
        {L"wolt", true}, {L"PDRYcux", true}, {L"", false}, {L"other", false}, {L"WOLT", false}, {L"pdrycux", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(password_ok(c.typed), c.opens) << to_multibyte(c.typed);
}

TEST_F(password_test, a_stored_password_replaces_the_default_one)
{
    // From here the default password is refused, while the master password still opens. Case and
    // length both count: S3CRET and s3cre fail.
    stored(quick_value(L"s3cret"));
    const typed_case cases[] = {
        {L"s3cret", true}, {L"PDRYcux", true}, {L"wolt", false}, {L"", false}, {L"S3CRET", false}, {L"s3cre", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(password_ok(c.typed), c.opens) << to_multibyte(c.typed);
}

TEST_F(password_test, store_password_writes_a_salted_slow_hash_with_a_fresh_salt_each_time)
{
    ASSERT_EQ(store_password(L"n3w pass"), L"");
    const std::string first = reg_read_string(passwd_check);
    EXPECT_EQ(first.find("pbkdf2-sha256$600000$"), 0u) << "the iteration count is the named constant";
    // The prefix has 21 characters, the 16-byte salt takes 32 hex digits, then comes one separator
    // and the 32-byte SHA-256 digest as 64 digits: 118 in all.
    EXPECT_EQ(first.size(), std::string("pbkdf2-sha256$600000$").size() + 32 + 1 + 64);
    EXPECT_EQ(first.find("n3w"), std::string::npos);
    EXPECT_TRUE(password_ok(L"n3w pass"));
    EXPECT_FALSE(password_ok(L"wolt"));

    ASSERT_EQ(store_password(L"n3w pass"), L"");
    const std::string second = reg_read_string(passwd_check);
    // The first 54 characters are the prefix (21), the salt (32) and the separator (1). The prefix
    // is equal in both values, so a difference can only lie in the salt.
    EXPECT_NE(first.substr(0, 54), second.substr(0, 54)) << "two stores of one password share no salt";
}

TEST_F(password_test, a_value_of_another_form_lets_only_the_master_password_pass)
{
    const std::string good = quick_value(L"s3cret");
    // The offsets follow from a good value with the count 1000: the scheme fills 0 to 12, the
    // count 14 to 17, the salt 19 to 50 and the digest starts at 52. So substr(18) keeps
    // everything from the separator before the salt, and replacing 22 and 23 damages the salt
    // only.
    const std::string malformed[] = {
        "00000FA0",                                       // the old byte-sum form
        "not hexadecimal",                                // any other text
        "pbkdf2-sha1" + good.substr(13),                  // another scheme
        "pbkdf2-sha256$0" + good.substr(18),              // no iterations
        "pbkdf2-sha256$99999999" + good.substr(18),       // beyond the limit
        "pbkdf2-sha256$01000" + good.substr(18),          // a count not as written
        good.substr(0, good.size() - 2),                  // a short digest
        good + "00",                                      // a long digest
        good.substr(0, 22) + "zz" + good.substr(24),      // a salt that is not hex
        "pbkdf2-sha256$1000$" + good.substr(52),          // no salt field
    };
    for (const auto& value : malformed) {
        stored(value);
        EXPECT_TRUE(password_ok(L"PDRYcux")) << value;
        EXPECT_FALSE(password_ok(L"s3cret")) << value;
        // A value that cannot be read does not count as no value: the default password stays
        // refused.
        EXPECT_FALSE(password_ok(L"wolt")) << value;
        EXPECT_FALSE(password_ok(L"")) << value;
    }
}

TEST_F(password_test, the_check_uses_the_stored_iteration_count)
{
    const std::string value = quick_value(L"s3cret", 0x11, 1000);
    stored(value);
    ASSERT_TRUE(password_ok(L"s3cret"));
    // Salt and digest stay as they were and only the count changes from 1000 to 1001, so the right
    // password now derives another digest and is refused.
    stored("pbkdf2-sha256$1001" + value.substr(18));
    EXPECT_FALSE(password_ok(L"s3cret"));
}

TEST_F(password_test, a_failed_write_reports_the_reason_and_keeps_the_old_password)
{
    stored(quick_value(L"old one"));
    const auto file = platform::settings_store_file();
    std::wstring error;
    {
        // The limit is the present size of the file, and the new value is two characters longer
        // than the old (600000 against 1000), so it does not fit. The inner block ends the limit
        // before the checks that follow.
        zv_test::file_size_limit limit(std::filesystem::file_size(file));
        error = store_password(L"new one");
    }
    EXPECT_NE(error.find(L"store the password"), std::wstring::npos);
    EXPECT_NE(error.find(L"too large"), std::wstring::npos) << to_multibyte(error);
    EXPECT_TRUE(password_ok(L"old one"));
    EXPECT_FALSE(password_ok(L"new one"));
}

TEST_F(password_test, the_master_and_default_passwords_are_settings)
{
    fixed_setting_set(fixed_setting_benchrun_master_password, "elsewhere");
    fixed_setting_set(fixed_setting_benchrun_default_password, "");
    EXPECT_TRUE(password_ok(L"elsewhere"));
    EXPECT_FALSE(password_ok(L"PDRYcux"));
    EXPECT_FALSE(password_ok(L"wolt"));
    EXPECT_FALSE(password_ok(L"")) << "an empty setting opens nothing";
    // The fixture resets these only when it is constructed, so tests outside it would still see
    // the overrides.
    fixed_setting_reset(fixed_setting_benchrun_master_password);
    fixed_setting_reset(fixed_setting_benchrun_default_password);
}

TEST_F(password_test, the_change_checks_run_in_their_order)
{
    struct change_case {
        const wchar_t* old_password;
        const wchar_t* new_password;
        const wchar_t* double_check;
        const wchar_t* error;
    };
    // Rows with several faults show the order: an empty new field is reported before a mismatch,
    // and both before a wrong old password. The two new entries are compared with case, and the
    // master password is accepted as the old one.
    const change_case cases[] = {
        {L"wrong", L"", L"x", text_new_password_empty},
        {L"wrong", L"x", L"", text_new_password_empty},
        {L"wrong", L"abc", L"abd", text_passwords_differ},
        {L"wrong", L"abc", L"ABC", text_passwords_differ},
        {L"wrong", L"abc", L"abc", text_wrong_password},
        {L"wolt", L"abc", L"abc", L""},
        {L"PDRYcux", L"abc", L"abc", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(password_change_error(c.old_password, c.new_password, c.double_check), c.error)
            << to_multibyte(c.old_password) << " " << to_multibyte(c.new_password);
}

}  // namespace
