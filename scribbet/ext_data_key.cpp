/*
 * Hands back the stored key of an extension-data block, or, when the box's flag asks for it, draws
 * an unused key from the clock, stores it and clears the flag.
 */
#include "scribbet/ext_data_key.h"

#include "scribbet/keywords.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/seconds_clock.h"
#include "zvbttool/platform/sleep.h"

namespace zvbttool::scribbet {

namespace {

std::wstring key_at(std::int64_t seconds)
{
    return format_wstring("%08X", static_cast<unsigned>(static_cast<std::uint32_t>(seconds)));
}

}  // namespace

bool renew_ext_data_key(std::wstring_view kind, const param_handle& box, text_set& used_keys, bool& renewed,
                        std::wstring& key)
{
    renewed = false;
    const std::wstring flag = std::wstring(kind) + L"_REKEY";
    if (!box || !box->GetChildValue(flag, renewed))
        return false;
    if (!renewed)
        return box->GetChildValue(kw::P_VALUE, key);

    std::wstring fresh = key_at(platform::unix_seconds());
    while (used_keys.contains(fresh)) {
        platform::sleep_ms(key_clock_pause_ms);
        fresh = key_at(platform::unix_seconds());
    }
    used_keys.insert(fresh);
    key = fresh;
    if (!box->SetChildValue(kw::P_VALUE, std::move(fresh)))
        return false;
    // The flag falls only after the key is stored, so a failed store leaves it set and the next
    // call renews again.
    return box->SetChildValue(flag, false);
}

}  // namespace zvbttool::scribbet
