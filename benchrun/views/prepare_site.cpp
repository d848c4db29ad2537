/*
 * Turns a run request into a tester configuration and its devices, or into an error text at the
 * first check that fails. The handler variant branches off at once and takes its address from the
 * request, while the other two share one path. On that path the caller's pending address is the
 * only state changed, and it is used up before the later checks run.
 */
#include "benchrun/views/prepare_site.h"

#include "benchrun/sites/site_binding.h"

namespace zvbttool::benchrun {

namespace {

// The handler view's run: the handler's address and serial number, no
// progress control, no tag.
prepared_site prepare_handler_site(const prepare_request& request)
{
    prepared_site prepared;
    if (request.site != 1 && request.site != 2) {
        prepared.error = text_program_error;
        return prepared;
    }
    prepared.config.callback = request.callback;
    prepared.config.operator_address = request.handler_address;
    prepared.config.handler_serial = request.handler_serial;
    prepared.config.operator_id = request.handler_operator;
    // Only the DUT and the board are required; a missing RF instrument passes through to the run.
    if (!request.instruments.dut || !request.instruments.board) {
        prepared.error = text_program_error;
        return prepared;
    }
    prepared.instruments = request.instruments;
    return prepared;
}

}  // namespace

prepared_site prepare_site(const prepare_request& request, std::uint64_t& pending_address)
{
    prepared_site prepared;
    if (request.variant == view_variant::handler) {
        return prepare_handler_site(request);
    }
    const bool two_site = request.variant == view_variant::two_site;
    if (two_site && request.site != 1 && request.site != 2) {
        prepared.error = text_program_error;
        return prepared;
    }
    if (request.address_input) {
        if (pending_address == no_pending_address) {
            prepared.error = text_input_address;
            return prepared;
        }
        prepared.config.operator_address = pending_address;
        // Cleared here so that a second run cannot reuse the address. A later error return does
        // not restore it, and address_taken then comes back true together with the error.
        pending_address = no_pending_address;
        prepared.address_taken = true;
    }
    prepared.config.callback = request.callback;
    prepared.config.progress = request.progress;
    // Without a mode the single-site view simply goes on and requests no device name.
    if (two_site && !request.address_mode) {
        prepared.error = text_program_error;
        return prepared;
    }
    if (request.address_mode && *request.address_mode == address_mode_from_tag) {
        prepared.config.device_name_request = true;
        prepared.config.device_name_address = request.tag_address;
        prepared.config.device_name = request.tag_device_name;
    }
    if (!request.instruments.dut || !request.instruments.board) {
        prepared.error = two_site ? text_program_error : text_no_instrument;
        return prepared;
    }
    prepared.instruments = request.instruments;
    return prepared;
}

site_instruments store_site_instruments(int site)
{
    return {get_site_dut(site), get_site_test_board(site), get_rf_instrument(site)};
}

}  // namespace zvbttool::benchrun
