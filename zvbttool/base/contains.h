#pragma once
// Whether a fixed list (a table of device keys, ROM ids, chips) holds a value.
// The value is taken as the list's element type first, as a parameter of that
// type would take it.

#include <cstddef>
#include <span>
#include <type_traits>

namespace zvbttool {

template <class T>
[[nodiscard]] constexpr bool contains(std::span<const T> list, const std::type_identity_t<T>& value)
{
    for (const T& entry : list)
        if (entry == value)
            return true;
    return false;
}

template <class T, std::size_t N>
[[nodiscard]] constexpr bool contains(const T (&list)[N], const std::type_identity_t<T>& value)
{
    return contains(std::span<const T>(list), value);
}

}  // namespace zvbttool
