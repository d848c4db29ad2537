// Fuzz target of the HT3000 handler's receive state machine: arbitrary chunk
// sequences go through on_receive with every text the handler sends recorded
// (no port), and end_test is called between chunks. The receive text stays
// bounded, and only the handler's own texts are ever sent.
// First byte: bit 0 the address request, bit 1 failing acknowledgements, the
// rest the chunk size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/instruments/ht3000/ht3000.h"
#include "fuzz_input.h"

namespace {

class recording_ht3000 : public zvbttool::benchrun::ht3000 {
public:
    recording_ht3000(bool bd_address, bool sends_fail)
        : ht3000("HT3000", L"fuzz", 38400, bd_address), fail(sends_fail)
    {
    }

    std::vector<std::string> sent;

protected:
    bool send_text(const std::string& text) override
    {
        sent.push_back(text);
        return !fail;
    }

private:
    bool fail;
};

bool known_text(const std::string& text)
{
    return text == "SERIALNO_OK" || text == "DOSOK" || text == "ERR PASS0001 00000000 00000000" ||
           text.rfind("ERR FAIL0B", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zv_fuzz::input in(data, size);
    const std::uint8_t form = in.byte();
    const zvbttool::handle<recording_ht3000> handler(new recording_ht3000((form & 1) != 0, (form & 2) != 0));
    const std::size_t piece = static_cast<std::size_t>(form >> 2) * 8 + 1;
    handler->start_wait_signal();
    while (!in.empty()) {
        const zv_fuzz::byte_vector chunk = in.take(piece);
        handler->on_receive(chunk);
        const int state = handler->state();
        if (state < 0 || state > 5)
            __builtin_trap();
        if (!chunk.empty() && (chunk[0] & 0x80) != 0) {
            zvbttool::benchrun::ats_result_type result;
            result.passed = (chunk[0] & 1) != 0;
            result.bin = chunk[0];
            handler->end_test({result});
        }
    }
    for (const auto& text : handler->sent) {
        if (!known_text(text))
            __builtin_trap();
    }
    return 0;
}
