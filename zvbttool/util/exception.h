#pragma once
// The one exception type the library throws.
//
// It carries an error code (an errno value, or one of the library's own codes
// such as -1 and -2 of the HCI link or 1117 for a link closed during a wait,
// or 87 for an exception made from a text), the fully qualified name of the
// throwing function, its source line and the complete printable text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace zvbttool {

class exception : public std::exception {
public:
    static constexpr std::size_t text_size = 516;

    exception() noexcept { text[0] = '\0'; }
    const char* what() const noexcept override { return text; }

    const char* function = "";   // e.g. "zvbttool::zvbtdev::devbase_type::openUART"
    std::int32_t line = 0;       // source line of the throw
    std::int32_t code = 0;       // errno value or library code
    char text[text_size];        // NUL-terminated complete message
    std::wstring description;    // set only for exceptions made from a text
};

// Code used for every exception made from a text (the system's "invalid parameter").
inline constexpr std::int32_t exception_text_code = 87;

// "ERROR %d [%s:%d] desc:%s" below 0x10000000 (unsigned), "ERROR 0x%X ..." at or above,
// with the system's text for the code as desc.
exception exception_from_code(std::int32_t code, const char* function, std::int32_t line);

// "ERROR 0x57 [%s:%d] desc:%s" with the description as UTF-8.
exception exception_from_text(const std::wstring& description, const char* function, std::int32_t line);

namespace detail {

// Compile-time extraction of "ns::class::name" from the compiler's pretty function text.
template <std::size_t N>
struct fixed_string {
    char value[N]{};
    constexpr fixed_string(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            value[i] = s[i];
    }
};

template <std::size_t N>
constexpr std::array<char, N> qualified_function_name(const char (&pretty)[N])
{
    std::size_t open = 0;
    while (open < N && pretty[open] != '(' && pretty[open] != '\0')
        ++open;
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = open; i-- > 0;) {
        const char c = pretty[i];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    std::array<char, N> out{};
    std::size_t k = 0;
    for (std::size_t i = start; i < open; ++i)
        out[k++] = pretty[i];
    return out;
}

template <fixed_string Pretty>
struct function_name {
    static constexpr auto value = qualified_function_name(Pretty.value);
};

}  // namespace detail
}  // namespace zvbttool

// The fully qualified name of the enclosing function, as a static C string.
#define ZV_FUNCTION (::zvbttool::detail::function_name<__PRETTY_FUNCTION__>::value.data())

// Throw helpers that record the enclosing function and line.
#define ZV_THROW_CODE(code) throw ::zvbttool::exception_from_code((code), ZV_FUNCTION, __LINE__)
#define ZV_THROW_TEXT(text) throw ::zvbttool::exception_from_text((text), ZV_FUNCTION, __LINE__)
