#pragma once
// A view's runs (its seams.runs) made as the station makes them, with a
// registry hook that changes their steps, such as one that holds a step
// until the test lets it go on.

#include <memory>
#include <utility>

#include "benchrun/registry/tester_registry.h"
#include "benchrun/views/site_run.h"

namespace zv_test {

// A tester behind the view's run face.
class hooked_run final : public zvbttool::benchrun::site_run {
public:
    explicit hooked_run(zvbttool::handle<zvbttool::benchrun::tester> run) : held(std::move(run)) {}
    void on_ui_reply(const zvbttool::benchrun::ui_info& reply) override { held->on_ui_reply(reply); }

private:
    zvbttool::handle<zvbttool::benchrun::tester> held;
};

// The runs of a view, each a tester made with the hook.
inline zvbttool::benchrun::site_run_factory hooked_runs(zvbttool::benchrun::registry_hook hook)
{
    return [hook = std::move(hook)](int site, const zvbttool::benchrun::site_run_config& config,
                                    zvbttool::benchrun::site_instruments instruments) {
        return std::make_unique<hooked_run>(
            zvbttool::benchrun::create_tester_for_tests(site, config, std::move(instruments), hook));
    };
}

}  // namespace zv_test
