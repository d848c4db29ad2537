/*
 * Carries out RUN on one site. The old run is destroyed, the check that belongs to the view's
 * variant gives a text, and an empty text leads on to preparation and then to the factory, whose
 * run is left in current. tester_run_factory supplies a factory that wraps a tester as a site_run.
 * Each early return tells by its status how far the sequence came.
 */
#include "benchrun/views/site_run.h"

#include "benchrun/registry/tester_registry.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

class tester_site_run final : public site_run {
public:
    explicit tester_site_run(handle<tester> run) : held(std::move(run)) {}
    void on_ui_reply(const ui_info& reply) override
    {
        // A reply is dropped when the handle is empty.
        if (held) {
            held->on_ui_reply(reply);
        }
    }

private:
    handle<tester> held;
};

}  // namespace

site_run_factory tester_run_factory()
{
    return [](int site, const site_run_config& config, site_instruments instruments) -> std::unique_ptr<site_run> {
        return std::make_unique<tester_site_run>(create_tester(site, config, std::move(instruments)));
    };
}

run_attempt run_site(const run_request& request, std::unique_ptr<site_run>& current, const site_probes& probes,
                     std::uint64_t& pending_address, const site_run_factory& factory)
{
    run_attempt attempt;
    // Returns with the default status busy before current is touched, so a site at work keeps its
    // run.
    if (request.running) {
        return attempt;
    }
    current.reset();
    switch (request.variant) {
    case view_variant::single_site:
        attempt.text = check_single_site(request.facts, probes);
        break;
    case view_variant::two_site:
        attempt.text = check_two_site(request.site, request.facts, probes);
        break;
    case view_variant::handler:
        attempt.text = check_handler_site(request.site, request.facts, probes);
        break;
    }
    if (!attempt.text.empty()) {
        attempt.status = run_attempt::check_failed;
        return attempt;
    }
    prepare_request prepare = request.prepare;
    prepare.variant = request.variant;
    prepare.site = request.site;
    // For other site numbers, or without a devices function, the instruments already in prepare
    // stand.
    if (request.devices && (request.site == 1 || request.site == 2)) {
        prepare.instruments = request.devices(request.site);
    }
    prepared_site prepared = prepare_site(prepare, pending_address);
    // Copied before the error test, so the caller also learns from a failed preparation whether an
    // address was taken.
    attempt.address_taken = prepared.address_taken;
    if (!prepared.error.empty()) {
        attempt.status = run_attempt::prepare_failed;
        attempt.text = prepared.error;
        return attempt;
    }
    get_trace_printer()("[INFO] site %d run", request.site);
    current = factory(request.site, prepared.config, prepared.instruments);
    attempt.status = run_attempt::started;
    return attempt;
}

}  // namespace zvbttool::benchrun
