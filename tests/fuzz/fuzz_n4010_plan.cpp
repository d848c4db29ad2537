// Fuzz target of the N4010A test plan's parameter texts: arbitrary texts go
// through gen_edr2m3m_test, set_sequence_params and each sequence type's
// configuration (its limits included) against a GPIB table that accepts every
// command. The first two bytes pick a sequence type and an instance; the rest
// is the text.
#include <cstddef>
#include <cstdint>
#include <string>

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
    static zv_fuzz::accepting_gpib bus;
    static const bool installed = (gp::set_gpib_library(&bus), true);
    (void)installed;

    zv_fuzz::input source(data, size);
    const int type = source.byte() % SEQ_END;
    const int instance = 1 + source.byte() % 2;
    const auto bytes = source.take(source.remaining());
    const std::string text(bytes.begin(), bytes.end());

    gen_edr2m3m_test(text);
    auto driver = make_agi_4010();
    driver->set_sequence_params(text);
    if (const auto configure = driver->find_config_function(type)) {
        configure(text, instance);
    }
    driver->config_test_plan({{type, text}});
    return 0;
}
