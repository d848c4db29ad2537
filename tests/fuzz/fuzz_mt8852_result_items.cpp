// Fuzz target of the MT8852 result items on the in-memory GPIB table: the
// first chunk is the items' parameter text, the rest serve the driver's open
// and every ORESULT and XRESULT reply, read by each result item in turn with
// the extended results on (item 8350's pass-rate rewrite included); the
// first byte also picks a stage list to build.
#include <cstddef>
#include <cstdint>
#include <string>

#include "benchrun/core/tester.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/items/rf/mt8852_ext_results.h"
#include "benchrun/items/rf/rf_groups.h"
#include "fuzz_input.h"
#include "memory_gpib.h"
#include "benchrun/registry/tester_registry.h"
#include "zvbttool/platform/gpib.h"

namespace {

namespace gp = zvbttool::platform;
namespace br = zvbttool::benchrun;
using namespace zvbttool::zvbtdev;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zv_fuzz::quiet_instrument_process();

    zv_fuzz::input source(data, size);
    const std::uint8_t first = source.empty() ? 0 : source.byte();
    const auto text_bytes = source.take(first);
    const std::string params(text_bytes.begin(), text_bytes.end());
    (void)br::build_mt8852_ext_log_stages(first % 5, (first >> 3) % 4, (first >> 5) % 4, (first & 1) != 0,
                                          (first & 2) != 0, (first & 4) != 0);

    zv_fuzz::memory_gpib bus(source);
    gp::gpib_library* previous = gp::set_gpib_library(&bus);
    {
        auto driver = make_can885x();
        instrument_cfg_type cfg;
        cfg.kind = instrument_cfg_type::kind_gpib;
        driver->open(cfg);
        const zvbttool::handle<CRfIn> rf(driver.get());
        const zvbttool::handle<br::tester> owner(new br::tester(1, {}, {}, {}, rf));
        br::register_items(*owner);
        const auto group = br::make_mt8852_type(owner.get(), 1, {}, {}, rf);
        group->extended_results = true;
        for (const auto& row : br::mt8852_type::bindings()) {
            if (row.item == 8000)
                continue;
            (void)group->items[row.item](row.item, params, br::errline_type());
        }
        for (const auto& [item, stages] : owner->ext_log_stages)
            for (const int stage : stages)
                (void)owner->ext_log_writers[item](stage);
    }
    gp::set_gpib_library(previous);
    return 0;
}
