/*
 * Turns each scanned line into a barcode_outcome that tells the view what to show and which site
 * to run; nothing is started here. The scanner keeps the pending address and a state between
 * lines: in state 1 it wants an address, in state 2 a site choice or another address. configure()
 * supplies the search record and site facts that on_barcode_line and take_address decide by.
 */
#include "benchrun/views/barcode_scanner.h"

#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

bd_address_search no_bd_address_search()
{
    bd_address_search search;
    search.mode = 2;
    return search;
}

barcode_scanner::barcode_scanner(view_variant kind) : variant(kind) {}

void barcode_scanner::configure(const bd_address_search& record, bool ready, int count)
{
    search = record;
    site_ready = ready;
    site_count = count;
}

barcode_outcome barcode_scanner::take_address(std::uint64_t address, bool site1_running)
{
    barcode_outcome outcome;
    pending = address;
    const std::string text = bd_address_to_text(address, ":");
    outcome.address_label = text;
    get_trace_printer()("[INFO] barcode : get address success %s", text.c_str());
    // A new address while a site choice is open replaces the pending one, and the choice stays
    // open.
    if (state == 2) {
        outcome.prompt = text_prompt_site;
        return outcome;
    }
    if (variant == view_variant::single_site) {
        if (site_ready) {
            state = 2;
            outcome.prompt = text_prompt_site;
            return outcome;
        }
        outcome.run_site = 1;
        outcome.prompt = text_prompt_address;
        return outcome;
    }
    if (site_count == 2) {
        state = 2;
        outcome.prompt = text_prompt_site;
        return outcome;
    }
    // The address stays pending and its label is shown, but no run is asked for while site 1 runs.
    if (site1_running) {
        return outcome;
    }
    outcome.disable_edit = true;
    outcome.run_site = 1;
    outcome.prompt = text_prompt_address;
    // An engaged empty string clears the label; an unset field would leave it.
    outcome.address_label = std::string();
    return outcome;
}

barcode_outcome barcode_scanner::on_barcode_line(const std::string& text, bool site1_running, bool site2_running)
{
    get_trace_printer()("[INFO] barcode cmd line : %s", text.c_str());
    barcode_outcome outcome;
    if (text.empty()) {
        outcome.focus_only = true;
        return outcome;
    }
    std::uint64_t address = 0;
    // An address of zero counts as not found.
    const bool found = find_bd_address(text, search, address) && address != 0;
    if (state == 1) {
        if (!found) {
            get_trace_printer()("[INFO] barcode : get address failed");
            outcome.prompt = text_address_error;
            return outcome;
        }
        return take_address(address, site1_running);
    }
    // In state 2 the address search comes before the commands below.
    if (found) {
        return take_address(address, site1_running);
    }
    const bool two_site = variant == view_variant::two_site;
    if (text == "N") {
        pending = no_pending_address;
        state = 1;
        outcome.prompt = text_prompt_address;
        outcome.address_label = std::string();
        return outcome;
    }
    if (text == "SITE1") {
        // The scanner stays in state 2 here, so the choice can be scanned again; the single-site
        // variant does not look at site1_running.
        if (two_site && site1_running) {
            return outcome;
        }
        outcome.run_site = 1;
        state = 1;
        outcome.prompt = text_prompt_address;
        if (two_site) {
            outcome.address_label = std::string();
        }
        return outcome;
    }
    if (text == "SITE2" && two_site && !site2_running) {
        outcome.run_site = 2;
        state = 1;
        outcome.prompt = text_prompt_address;
        outcome.address_label = std::string();
        return outcome;
    }
    return outcome;
}

}  // namespace zvbttool::benchrun
