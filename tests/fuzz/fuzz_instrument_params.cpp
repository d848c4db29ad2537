// Fuzz target of the station's text utilities on outside texts: an MT885x
// parameter text of the script, a scanned bar-code text searched for a
// Bluetooth address by a search record taken from the input, and the number
// and address conversions. The first byte chooses which; every result is
// checked against its contract.
#include <cstddef>
#include <cstdint>
#include <string>

#include "benchrun/base/conversions.h"
#include "benchrun/instruments/can885x/script_params.h"
#include "fuzz_input.h"

namespace br = zvbttool::benchrun;
using zvbttool::zvbtdev::Can885x;

namespace {

constexpr std::uint64_t address_mask = 0xFFFFFFFFFFFFull;

std::string text_of(const zv_fuzz::byte_vector& bytes) { return std::string(bytes.begin(), bytes.end()); }

void check_address(std::uint64_t address)
{
    if (address == 0 || (address & ~address_mask) != 0)
        __builtin_trap();
    // An address found reads back from its own text, with and without separators.
    if (br::text_to_bd_address(br::bd_address_to_text(address, ""), false) != address)
        __builtin_trap();
    if (br::text_to_bd_address(br::bd_address_to_text(address, ":"), true) != address)
        __builtin_trap();
}

void parameter_text(const std::string& text)
{
    zvbttool::zvbtdev::cfg_param_map params;
    const bool accepted = br::parse_param_text(text, params);
    for (const auto& [id, value] : params) {
        if (id < 0 || id >= Can885x::CFG_PARAM_COUNT || !Can885x::validate_param(value, id))
            __builtin_trap();
    }
    // The enable flag comes only after the last pair.
    if (accepted != (params.count(Can885x::CFG_ENABLE) == 1))
        __builtin_trap();
}

void address_search(zv_fuzz::input& in)
{
    const int mode = in.byte() % 3;
    const bool separators = (in.byte() & 1) != 0;
    const int start = static_cast<std::int16_t>(in.byte() | in.byte() << 8);
    const std::string prefix = text_of(in.take(in.byte() % 20));
    const std::string key = text_of(in.take(in.byte() % 8));
    const std::string text = text_of(in.take(in.remaining()));
    const br::bd_address_search search = br::init_bd_address_search(mode, key, prefix, start, separators);
    std::uint64_t address = 0;
    if (br::find_bd_address(text, search, address))
        check_address(address);
}

void conversions(zv_fuzz::input& in)
{
    const bool separators = (in.byte() & 1) != 0;
    const int base = in.byte() % 37;
    const std::uint32_t limit = in.byte() | in.byte() << 8 | 1u << 16;
    const std::uint32_t minimum = in.byte();
    const std::string text = text_of(in.take(in.remaining()));
    if (const std::uint64_t address = br::text_to_bd_address(text, separators); address != 0)
        check_address(address);
    const std::uint32_t number = br::text_to_uint(text, base == 1 ? 0 : base, limit, minimum);
    if (number != limit && (number < minimum || number >= limit))
        __builtin_trap();
    (void)br::text_to_uint64(text, base == 1 ? 0 : base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zv_fuzz::input in(data, size);
    switch (in.byte() % 3) {
    case 0:
        parameter_text(text_of(in.take(in.remaining())));
        break;
    case 1:
        address_search(in);
        break;
    default:
        conversions(in);
        break;
    }
    return 0;
}
