#pragma once
// One line of KEY VALUE pairs (tokenised like zvbttool::parser), answered by
// key ignoring ASCII case.

#include <cstdint>
#include <map>
#include <string>

#include "zvbttool/base/refcount.h"

namespace zvbttool {

class zvparser : public refcount {
public:
    static handle<zvparser> create(const std::string& line);

    // Parses the line at once (the result is not kept).
    explicit zvparser(const std::string& line);

    // Takes the tokens two by two as key and value; a later pair replaces an
    // earlier value of the same key. False, and no keys at all, when the token
    // count is odd.
    [[nodiscard]] bool parse();

    // True and the value copied out when the key is present; out untouched otherwise.
    [[nodiscard]] bool get_string(const std::string& key, std::string& value) const;
    // The value as a number in base 10 or 16 (strtoul's rules, 32-bit); true
    // only when the whole value was converted (an empty value is 0); out
    // untouched otherwise.
    [[nodiscard]] bool get_ulong(const std::string& key, std::uint32_t& number, int base = 10) const;
    // The value as a double (C locale: optional sign, digits, decimal point,
    // exponent); true only when the whole value converts; out untouched otherwise.
    [[nodiscard]] bool get_double(const std::string& key, double& number) const;
    // The value as a switch: "on", "true", "1", "enable" give true, "off",
    // "false", "0", "disable" false (ignoring case); any other word, or no
    // key, gives false with out untouched.
    [[nodiscard]] bool get_bool(const std::string& key, bool& flag) const;

    // Replaces the key's value, or adds the pair.
    void set_string(const std::string& key, const std::string& value);
    // The flag written "on" or "off".
    void set_bool(const std::string& key, bool flag);
    // The pairs written back as one text, each as "KEY VALUE " (keys upper-
    // cased, in key order). A value the tokens would split (a blank, or empty)
    // is written inside double quotes, so the text parses back to the same pairs.
    [[nodiscard]] std::string to_text() const;

    const std::string& line() const noexcept { return text; }

private:
    std::string text;                          // copy of the line given at creation
    std::map<std::string, std::string> values; // upper-cased key -> value as written
};

}  // namespace zvbttool
