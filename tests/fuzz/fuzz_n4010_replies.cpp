// Fuzz target of the N4010A driver's reply handling: the in-memory GPIB table
// serves the input as reply chunks and fails every call once the input is used
// up, so the condition polls of wait_operation and Disconnect end without a
// time-out; sleeps return at once. The first two bytes pick a sequence type
// and an instance.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/instruments/agi_4010/agi_4010.h"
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
    const int type = source.byte() % (SEQ_END + 1);
    const int instance = 1 + source.byte() % 3;

    zv_fuzz::memory_gpib bus(source);
    gp::gpib_library* previous = gp::set_gpib_library(&bus);
    {
        auto driver = make_agi_4010();
        instrument_cfg_type cfg;
        cfg.kind = instrument_cfg_type::kind_gpib;
        driver->open(cfg);
        int code = 0;
        std::string message;
        driver->query_sys_error(code, message);
        agi_4010::id_info info;
        driver->GetIDNumber(info);
        std::vector<int> options;
        driver->GetSysOpt(options);
        driver->check_options();
        driver->within_limits(type, instance);
        double value = 0.0;
        driver->fetch_ber(SEQ_ESENSITIVITY, instance, value);
        driver->fetch_errbit(SEQ_SSENSITIVITY, instance, value);
        n4010_result_map results;
        driver->GetResult(results, type, instance);
        for (int t = SEQ_OPOWER; t <= SEQ_END && !source.empty(); ++t) {
            driver->GetResult(results, t, instance);
        }
        driver->wait_operation();
        driver->Disconnect();
        float reading = 0.0f;
        driver->GetFrequency({{_RfIn_Freq, 2441.0f}}, reading);
        driver->GetPower({{_RfIn_Freq, 2402.0f}}, reading);
    }
    gp::set_gpib_library(previous);
    return 0;
}
