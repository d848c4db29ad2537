// Fuzz target of the parameter parsers: the token parser with its cursor
// operations, the KEY VALUE line parser and the 32-bit number reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zvbttool/util/parser.h"
#include "zvbttool/util/zvparser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto tokens = zvbttool::make_parser(text);
    std::uint32_t index = 0;
    while (tokens->cursor() < tokens->tokens().size()) {
        const std::uint32_t before = tokens->cursor();
        // A match names its phrase and moves past it; no match leaves index 0 and the cursor.
        const bool matched = tokens->match_tokens4({"SET", "PORT"}, {"GET"}, {"ITEM", nullptr, "x"}, {"END", ""}, index);
        if (matched ? index >= 4 || tokens->cursor() <= before : index != 0 || tokens->cursor() != before)
            __builtin_trap();
        (void)tokens->equals({"A", "B", "C"});
        (void)tokens->get_ulong(0x10000, before % 2 == 0 ? 0 : 16);
        if (tokens->cursor() == before)
            (void)tokens->get_string();
    }

    const auto pairs = zvbttool::zvparser::create(text);
    if (pairs->parse()) {
        std::string value;
        std::uint32_t number = 0;
        (void)pairs->get_string("PORT", value);
        (void)pairs->get_ulong("BAUD", number);
    }

    const char* end = nullptr;
    for (int base : {0, 10, 16, 36})
        (void)zvbttool::strtoul32(text.c_str(), &end, base);
    return 0;
}
