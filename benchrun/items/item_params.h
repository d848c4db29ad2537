#pragma once
// An item's KEY VALUE parameters read in order, each required: the first key
// missing or unreadable ends the reading, and every later read fails too. An
// empty parameter text reads nothing.

#include <cstdint>
#include <string>

#include "benchrun/base/conversions.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

class item_params {
public:
    explicit item_params(const std::string& text) : parser(text), good(!text.empty()) {}

    // True while every read so far succeeded.
    bool ok() const noexcept { return good; }

    bool decimal(const char* key, std::uint32_t& out) { return take(good && parser.get_ulong(key, out, 10)); }
    // A decimal value above limit is malformed.
    bool decimal_at_most(const char* key, std::uint32_t limit, std::uint32_t& out)
    {
        std::uint32_t value = 0;
        if (!decimal(key, value) || !take(value <= limit))
            return false;
        out = value;
        return true;
    }
    bool number(const char* key, double& out) { return take(good && parser.get_double(key, out)); }
    bool flag(const char* key, bool& out) { return take(good && parser.get_bool(key, out)); }
    bool text(const char* key, std::string& out) { return take(good && parser.get_string(key, out)); }
    // A pin mask: the whole value a hexadecimal number (64 bits).
    bool hex_mask(const char* key, std::uint64_t& out)
    {
        std::string value;
        if (!good || !parser.get_string(key, value))
            return take(false);
        const std::uint64_t mask = text_to_uint64(value, 16);
        if (mask == ~std::uint64_t{0})
            return take(false);
        out = mask;
        return true;
    }
    // Whether the key is present (an optional parameter); reads nothing.
    bool has(const char* key) const
    {
        std::string value;
        return parser.get_string(key, value);
    }
    const zvparser& values() const noexcept { return parser; }

private:
    bool take(bool read)
    {
        good = good && read;
        return read;
    }

    zvparser parser;
    bool good;
};

}  // namespace zvbttool::benchrun
