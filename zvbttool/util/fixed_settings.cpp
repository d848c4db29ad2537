/*
 * Resolves named settings in two layers: a constant table of defaults, which also decides which
 * keys exist, and a map of values replaced at run time. Get, set and reset first check the key
 * against the table and throw for an unknown one before taking the lock. A read prefers the map
 * and falls back on the table, so a reset only has to erase the map's entry. Readers share the
 * lock, while a writer holds it alone.
 */
#include "zvbttool/util/fixed_settings.h"

#include <map>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "zvbttool/util/exception.h"
#include "zvbttool/base/strings.h"

namespace zvbttool {

namespace {

struct fixed_setting_default {
    std::string_view key;
    std::string_view value;
};

// The built-in defaults. Every program of the system must use the same values,
// or seals and signatures written by one will not verify in another.
constexpr fixed_setting_default fixed_setting_defaults[] = {
    {fixed_setting_e2p_signature_key, "ftve4cp"},
    {fixed_setting_seal_constant, "vkM_h_dpoe.0xivnxd.hBzoO5BxLgMW"},
    {fixed_setting_msf_master_check, "123456"},
    {fixed_setting_burnix_debug_wparam, "0x20151125"},
    {fixed_setting_burnix_debug_lparam, "0x0B0E1D17"},
    {fixed_setting_romsmith_ui_patch_code, "KVQJ"},
    {fixed_setting_benchrun_master_password, "PDRYcux"},
    {fixed_setting_benchrun_default_password, "wolt"},
    {fixed_setting_benchrun_engineering_code, "KVQJ"},
};

// The returned pointer stays valid for the whole run, as the table is static; null means an
// unknown key.
const fixed_setting_default* find_default(std::string_view key) noexcept
{
    for (const auto& entry : fixed_setting_defaults)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

// Function and line come from the caller, so the exception names the public function that was
// given the bad key.
const fixed_setting_default& require_default(std::string_view key, const char* function, int line)
{
    const auto* entry = find_default(key);
    if (entry == nullptr)
        throw exception_from_text(L"unknown fixed setting \"" + to_wide(std::string(key)) + L"\"", function, line);
    return *entry;
}

// Values replaced at run time; a key absent here reads its default.
struct override_store {
    boost::shared_mutex mutex;
    // The transparent std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, std::string, std::less<>> values;
};

override_store& overrides()
{
    static override_store store;
    return store;
}

}  // namespace

bool fixed_setting_known(std::string_view key) noexcept { return find_default(key) != nullptr; }

std::string fixed_setting_get(std::string_view key)
{
    const auto& entry = require_default(key, ZV_FUNCTION, __LINE__);
    auto& store = overrides();
    boost::shared_lock<boost::shared_mutex> lock(store.mutex);
    const auto it = store.values.find(key);
    if (it != store.values.end())
        return it->second;
    return std::string(entry.value);
}

void fixed_setting_set(std::string_view key, const std::string& value)
{
    require_default(key, ZV_FUNCTION, __LINE__);
    auto& store = overrides();
    boost::unique_lock<boost::shared_mutex> lock(store.mutex);
    // An empty value is stored like any other and hides the default until a reset.
    store.values.insert_or_assign(std::string(key), value);
}

void fixed_setting_reset(std::string_view key)
{
    require_default(key, ZV_FUNCTION, __LINE__);
    auto& store = overrides();
    boost::unique_lock<boost::shared_mutex> lock(store.mutex);
    const auto it = store.values.find(key);
    if (it != store.values.end())
        store.values.erase(it);
}

}  // namespace zvbttool
