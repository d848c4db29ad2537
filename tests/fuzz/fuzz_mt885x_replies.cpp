// Fuzz target of the MT885x driver's reply handling: a GPIB table kept in
// memory serves the input as reply chunks (a length byte, then that many
// bytes, one chunk per Receive) and answers ERR to every call once the input
// is used up, so no operation waits for a time-out or sleeps. The first chunk
// is also a parameter text for validate_param, split_text and to_ulong_or.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "benchrun/instruments/can885x/can885x.h"
#include "fuzz_input.h"
#include "memory_gpib.h"
#include "zvbttool/platform/gpib.h"

namespace {

namespace gp = zvbttool::platform;
using namespace zvbttool::zvbtdev;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zv_fuzz::quiet_instrument_process();

    zv_fuzz::input source(data, size);
    const std::uint8_t first = source.empty() ? 0 : source.byte();
    const auto text_bytes = source.take(first);
    const std::string text(text_bytes.begin(), text_bytes.end());
    Can885x::validate_param(text, first % 80);
    split_text(text, ',');
    split_text(text, '.');
    to_ulong_or(text, 10000);

    zv_fuzz::memory_gpib bus(source);
    gp::gpib_library* previous = gp::set_gpib_library(&bus);
    {
        auto driver = make_can885x();
        instrument_cfg_type cfg;
        cfg.kind = instrument_cfg_type::kind_gpib;
        driver->open(cfg);
        instrument_identity identity;
        driver->GetIdentification(identity);
        std::uint8_t value = 0;
        driver->GetINS(value);
        driver->gpib().GetESR(value);
        bool same = false;
        driver->check_operation_mode(Can885x::mode_cwmeas, same);
        float result = 0.0f;
        driver->GetFrequency({{_RfIn_Freq, 2441.0f}, {_RfIn_Cw_Gate, 3.0f}}, result);
        driver->GetPower({{_RfIn_Freq, 2402.0f}, {_RfIn_Cw_Gate, 1.0f}}, result);
        int end_flag = 0;
        driver->check_errors(end_flag);
        driver->get_result(Can885x::test_op);
        driver->get_xresult(Can885x::test_lemi, 7);
        driver->get_options();
        driver->has_le_option();
        driver->self_test_passed();
        driver->check_alive();
    }
    gp::set_gpib_library(previous);
    return 0;
}
