#pragma once
// A site's run as a test view holds it, and RUN on a site: release the
// previous run, check the site, prepare it and start the new run. Releasing a
// run ends its site thread (the tester joins it), so a view releases one only
// when the site no longer runs and never while it holds its queue's lock.

#include <functional>
#include <memory>
#include <string>

#include "benchrun/core/tester.h"
#include "benchrun/views/prepare_site.h"
#include "benchrun/views/site_check.h"

namespace zvbttool::benchrun {

class site_run {
public:
    virtual ~site_run() = default;
    // The operator's answer (kind 5) to the run's question.
    virtual void on_ui_reply(const ui_info& reply) = 0;
};

using site_run_factory =
    std::function<std::unique_ptr<site_run>(int site, const site_run_config& config, site_instruments instruments)>;
// create_tester behind the site_run face.
site_run_factory tester_run_factory();

struct run_attempt {
    enum status_kind { started, busy, check_failed, prepare_failed };
    status_kind status = busy;
    std::string text;             // the check's code or the preparation's error
    bool address_taken = false;
};

struct run_request {
    view_variant variant = view_variant::single_site;
    int site = 1;
    bool running = false;
    site_check_facts facts;
    prepare_request prepare;      // its instruments come from devices
    std::function<site_instruments(int site)> devices = store_site_instruments;
};

// The RUN sequence; current is released before the check and holds the new
// run when it starts.
run_attempt run_site(const run_request& request, std::unique_ptr<site_run>& current, const site_probes& probes,
                     std::uint64_t& pending_address, const site_run_factory& factory);

}  // namespace zvbttool::benchrun
