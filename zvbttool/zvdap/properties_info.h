#pragma once
// The typed settings map of the debug-access transport.
//
// Callers hand the transport its port and rates through it: "PORT" (wide
// text), "BAUDRATE" (unsigned 32-bit), "timeout" (signed 64-bit ms) and
// "re_opep_port" (bool). A value is read back only with exactly the type it
// was stored with; nothing is converted.

#include <cstdint>
#include <map>
#include <string>

#include <boost/any.hpp>

#include "zvbttool/base/refcount.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

class properties_info : public refcount {
public:
    static handle<properties_info> create();

    // Adds the name with a copy of the value; false, and no change, when the
    // name is present already.
    [[nodiscard]] bool set(const std::string& name, std::uint32_t value);
    [[nodiscard]] bool set(const std::string& name, const std::wstring& value);
    [[nodiscard]] bool set(const std::string& name, bool value);
    [[nodiscard]] bool set(const std::string& name, std::int64_t value);
    // A wide literal is text (without this it would silently become a bool).
    [[nodiscard]] bool set(const std::string& name, const wchar_t* value);
    // A narrow literal would become a bool just as silently; text is wide here
    // (convert with to_wide).
    [[nodiscard]] bool set(const std::string& name, const char* value) = delete;

    // True and the value when the name is present with exactly that type.
    [[nodiscard]] bool get(const std::string& name, std::uint32_t& value) const;
    [[nodiscard]] bool get(const std::string& name, bool& value) const;
    [[nodiscard]] bool get(const std::string& name, std::wstring& value) const;
    [[nodiscard]] bool get(const std::string& name, std::int64_t& value) const;

private:
    properties_info() = default;

    [[nodiscard]] bool put(const std::string& name, boost::any value);
    template <class T>
    [[nodiscard]] bool fetch(const std::string& name, T& value) const;

    std::map<std::string, boost::any> values;
};

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
