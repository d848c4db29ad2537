// Fuzz target of the test station's script checks: the first byte chooses the
// script's device key (none, or one of a few chip ids), the rest is a text
// handed to every registered item check as a parameter text and to every
// header check as a header value. A check either rejects (empty text) or
// returns the text with at most defaults appended; a header check returns the
// value unchanged. The MT8852 extended-log options read the text as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "benchrun/core/script_base.h"
#include "zvbttool/util/trace.h"

namespace {

using namespace zvbttool;
using namespace zvbttool::benchrun;

void quiet(const char*, ...) {}

// Device keys a script may name: no DUT line, chip ids inside and outside
// the range with the battery defaults, bit 16 set and clear.
constexpr std::uint32_t device_keys[] = {0xFFFFFFFF, 0x02538013, 0x06108A1C, 0x0000800E, 0x00008100, 0x0771A015};

class all_checks : public script_base {
public:
    void run(std::uint32_t key, const std::string& text)
    {
        for (const auto& [item, check] : item_checks) {
            dut_key = key;
            const std::string result = check(text);
            if (!result.empty() && result.compare(0, text.size(), text) != 0) std::abort();
        }
        for (const auto& [key_name, check] : header_checks) {
            const std::string result = check(text);
            if (!result.empty() && result != text) std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static all_checks* const checks = [] {
        set_trace_printer(quiet);
        return new all_checks();
    }();
    if (size == 0) return 0;
    const std::uint32_t key = device_keys[data[0] % std::size(device_keys)];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    checks->run(key, text);

    int hop_mode = 0;
    int hopping = 0;
    bool low = false;
    bool mid = false;
    bool high = false;
    read_8852_extlog_options({{11, text}, {10, text}, {4, text}, {5, text}, {6, text}}, hop_mode, hopping, low, mid,
                             high);
    return 0;
}
