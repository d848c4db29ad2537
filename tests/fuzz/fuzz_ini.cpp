// Fuzz target of the INI reader: parse, look up, edit, write and read again.
// The first line of the input names the section and key to look up and set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "zvbttool/platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using zvbttool::platform::ini_document;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ini_document document = ini_document::parse(bytes);
    const auto& lines = document.lines();
    const std::string name = lines.empty() ? std::string("S") : lines.front().substr(0, 16);
    (void)document.get(name, name);
    (void)document.get("SYSTEM", "Port");

    ini_document edited = document;
    edited.set(name, "Key", "value");
    edited.set("SYSTEM", name, name);
    const ini_document again = ini_document::parse(edited.serialize());
    if (again.encoding() != document.encoding())
        __builtin_trap();
    (void)again.get("SYSTEM", name);
    // A removal reports whether the key was there, and leaves none of it.
    for (const auto& [section, key] : {std::pair<std::string_view, std::string_view>{name, "Key"}, {"SYSTEM", name}}) {
        const bool had = edited.get(section, key).has_value();
        if (edited.remove(section, key) != had || edited.get(section, key))
            __builtin_trap();
    }
    (void)edited.serialize();
    return 0;
}
