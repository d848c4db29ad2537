// The apply step that makes and opens the automatic handler (860), and the
// site folders of the file-based handler.

#include <filesystem>
#include <system_error>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/instruments/ht3000/ht3000.h"
#include "benchrun/instruments/pkx/exchange_folder.h"
#include "benchrun/instruments/pkx/pkx_ats.h"
#include "benchrun/instruments/shielding_box_base.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The file APPLY makes and removes in each site folder to try it.
constexpr std::string_view temp_ini = "temp.ini";

}  // namespace

// Returns two kinds of failure. A missing folder fills error and stops the whole check, while a
// folder that exists but cannot be written is noted in refused for its site alone, so the other
// sites can still run. With a site count of 0 both loops are skipped and the result is empty.
site_folders_check prepare_site_folders(const std::string& folder, int site_count)
{
    namespace fs = std::filesystem;
    site_folders_check check;
    // All folders are looked up before any file is made, so a missing SITE2 is found before SITE1
    // is touched.
    for (int site = 1; site <= site_count; ++site) {
        const fs::path path = fs::path(folder) / format_string("SITE%d", site);
        std::error_code ec;
        // With the error_code overload a lookup that fails is reported as a missing folder instead
        // of throwing.
        if (!fs::is_directory(path, ec)) {
            check.error = path.string() + " not exist";
            return check;
        }
    }
    for (int site = 1; site <= site_count; ++site) {
        const exchange_folder files(fs::path(folder) / format_string("SITE%d", site));
        const std::string file = (files.path() / temp_ini).string();
        if (std::string refusal = files.create_empty(temp_ini); !refusal.empty()) {
            check.refused[site] = format_string("Create file %s fail", file.c_str()) + "\n" + refusal;
            // Nothing was created, so there is nothing to remove, and the create failure stays as
            // the site's reason.
            continue;
        }
        if (std::string refusal = files.remove(temp_ini); !refusal.empty())
            check.refused[site] = format_string("Remove file %s fail", file.c_str()) + "\n" + refusal;
    }
    for (const auto& [site, why] : check.refused)
        get_trace_printer()("[ERROR] PKX_ATS site%d refused: %s", site, why.c_str());
    return check;
}

// Checks the settings first, then makes, holds, opens and publishes the handler, in that order. An
// early return with a text leaves no new handler published.
std::string apply_engine::step_handler(std::uint32_t)
{
    std::string type;
    if (!dc_get_string(STRI_ATUO_HANDLER_TYPE, type))
        return "[ERROR] Get Handler Type Failed";
    // MANUAL needs no handler, so the step succeeds before the shielding box and address settings
    // are even read.
    if (iequals(type, std::string(handler_kind_manual)))
        return {};
    std::string box_type;
    if (!dc_get_string(STRI_SBOX_TYPE, box_type))
        return "[ERROR] Get Shidleing Box Type Failed";
    if (!iequals(box_type, std::string(sbox_kind_none)))
        return "[ERROR] The auto-handler don't need set shielding box type";
    std::uint32_t mode = 0;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode))
        return "[ERROR] Unknow BT Address mode";
    if (mode == address_mode_bar_code)
        return "[ERROR] Auto-Handler Mode does not Support Barcode Input Of BT Address";
    // Passed to the handler when it is made and tested against what it supports before it is
    // opened.
    const bool provides_address = mode == address_mode_from_handler;

    handle<handler_base> handler;
    if (iequals(type, std::string(handler_kind_ht3000))) {
        std::string port;
        if (!dc_get_string(STRI_SLT_COM_PORT, port))
            return "[ERROR] Get Handler COM Port config Failed";
        std::uint32_t baud = 0;
        if (!dc_get_size(SIZE_SLT_COM_BAUDRATE, baud))
            return "[ERROR] Get Handler COM Baudrate config Failed";
        if (get_site_count() != 1)
            return "[ERROR] The auto-handler HT3000 is not support dual site";
        dc_set_bool(IS_PARALLEL_TEST_DONE, false);
        // The handle returned by make_ht3000 lives until the end of this statement, so its pointer
        // is still valid while the base handle is built from it.
        handler = handle<handler_base>(make_ht3000(type, to_wide(port), baud, provides_address).get());
        if (!handler)
            return "[ERROR] Create Handler Failed";
    } else if (iequals(type, std::string(handler_kind_pkx_ats))) {
        std::string folder;
        if (!dc_get_string(STRI_PKX_ATS_FOLDER, folder))
            return "[ERROR] Get auto-handler PKX_ATS folder name from dcenter fail";
        const int sites = get_site_count();
        const site_folders_check prepared = prepare_site_folders(folder, sites);
        if (!prepared.error.empty())
            return "[ERROR] " + prepared.error;
        dc_set_bool(IS_PARALLEL_TEST_DONE, false);
        // Kept as the derived type because refuse_site is called on it before the base handle
        // takes over.
        const handle<pkx_ats> pkx = make_pkx_ats(type, folder, sites, provides_address);
        // A site whose folder refused its temp.ini is refused alone when the view starts waiting.
        for (const auto& [site, why] : prepared.refused)
            pkx->refuse_site(site, why);
        handler = handle<handler_base>(pkx.get());
    } else {
        return "[ERROR] Undefined Handler type";
    }

    // Tested before open, so a handler that cannot deliver the addresses is turned down without
    // its interface being opened.
    if (provides_address && !handler->support_bt_address())
        return "[ERROR] The auto-handler doesn't provide BT ADDRESS";
    // A station that closes, or whose log alarm stands until this APPLY ends, takes no DUT yet;
    // nor does a site whose result the handler refused.
    the_station_hold().hold_handler(*handler);
    // The holds are set before this call, so they already stand when the handler opens.
    if (!handler->open())
        return "[ERROR] Open auto-handler interface failed";
    // Published only after a successful open, so the station hold never receives a handler from
    // this step that failed to open.
    the_station_hold().publish_handler(handler);
    return {};
}

}  // namespace zvbttool::benchrun
