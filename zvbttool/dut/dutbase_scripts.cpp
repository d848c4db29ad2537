// The register-script runner and the loopback and synthesizer tests built on it.

#include "zvbttool/dut/dutbase.h"

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

bool dutbase_type::vodx_load_script(const std::vector<std::string>& /*lines*/, dutbase_type& /*dut*/)
{
    get_trace_printer()("vodx_load_script: not implemented");
    return false;
}

bool dutbase_type::bandpass_filter_test(bool* /*daad_enable*/, bool* /*analog_enable*/, bool* /*rf_enable*/,
                                        double* /*daad_devm*/, double* /*analog_devm*/, double* /*rf_devm*/,
                                        double /*daad_limit*/, double /*analog_limit*/, double /*rf_limit*/,
                                        double /*daad_reads*/, double /*analog_reads*/, double /*rf_reads*/,
                                        void* /*unused*/)
{
    get_trace_printer()("bandpass_filter_test: not implemented");
    return false;
}

bool dutbase_type::synthesizer_test(bool* /*enable_2400*/, bool* /*enable_2480*/, std::uint8_t* /*pass_2400*/,
                                    std::uint8_t* /*pass_2480*/, double /*reads_2400*/, double /*reads_2480*/,
                                    void* /*unused*/)
{
    get_trace_printer()("synthesizer_test: not implemented");
    return false;
}

}  // namespace zvbttool::zvbtdev
