/*
 * Keeps settings of several types in one map by storing each value type-erased under its name. The
 * set overloads all go through put and the get overloads through fetch, so the rules for
 * duplicates and type matching each live in one place. The first value stored under a name stays.
 */
#include "zvbttool/zvdap/properties_info.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

handle<properties_info> properties_info::create()
{
    return handle<properties_info>(new properties_info());
}

bool properties_info::put(const std::string& name, boost::any value)
{
    return values.emplace(name, std::move(value)).second;
}

template <class T>
bool properties_info::fetch(const std::string& name, T& value) const
{
    const auto found = values.find(name);
    if (found == values.end())
        return false;
    // The pointer form of any_cast yields null on a type mismatch instead of throwing. A value
    // stored as std::uint32_t and requested as std::int64_t therefore returns false, and the
    // caller's variable keeps its earlier value.
    const T* stored = boost::any_cast<T>(&found->second);
    if (stored == nullptr)
        return false;
    value = *stored;
    return true;
}

bool properties_info::set(const std::string& name, std::uint32_t value) { return put(name, value); }
bool properties_info::set(const std::string& name, const std::wstring& value) { return put(name, value); }
bool properties_info::set(const std::string& name, bool value) { return put(name, value); }
bool properties_info::set(const std::string& name, std::int64_t value) { return put(name, value); }
bool properties_info::set(const std::string& name, const wchar_t* value)
{
    // Converting to std::wstring copies the text and stores the type that get looks for; a null
    // pointer becomes empty text, because a string cannot be constructed from null.
    return put(name, std::wstring(value != nullptr ? value : L""));
}

bool properties_info::get(const std::string& name, std::uint32_t& value) const { return fetch(name, value); }
bool properties_info::get(const std::string& name, bool& value) const { return fetch(name, value); }
bool properties_info::get(const std::string& name, std::wstring& value) const { return fetch(name, value); }
bool properties_info::get(const std::string& name, std::int64_t& value) const { return fetch(name, value); }

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
