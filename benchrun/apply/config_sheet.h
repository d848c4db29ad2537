#pragma once
// The configuration sheet without a window: its eight pages, which of them
// the sheet shows, the pending pages a script load brings in, the "Configure"
// tab's leave rule and what the sheet's end saves.
//
// A fresh sheet shows SYSTEM only; the other seven wait in navigation order
// (DEVICE, Instrument, BT ADDRESS, RF METER, HANDLER, MANUFACTURE INFO,
// APPLY). show_pages(1), after every successful script load, adds each
// pending page the sheet lacks, in that order; pages are never removed.

#include <array>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

enum class config_page { system, device, instrument, bt_address, rf_meter, handler, manufacture_info, apply };

struct config_page_row {
    config_page page;
    int dialog;
    const char* caption;
};

// In navigation order.
inline constexpr config_page_row config_page_rows[] = {
    {config_page::system, 142, "SYSTEM"},
    {config_page::device, 139, "DEVICE"},
    {config_page::instrument, 143, "Instrument"},
    {config_page::bt_address, 144, "BT ADDRESS"},
    {config_page::rf_meter, 145, "RF METER"},
    {config_page::handler, 154, "HANDLER"},
    {config_page::manufacture_info, 156, "MANUFACTURE INFO"},
    {config_page::apply, 148, "APPLY"},
};

// The order the sheet constructs its pages in.
inline constexpr std::array<config_page, 8> config_page_construction_order = {
    config_page::system, config_page::device,  config_page::instrument, config_page::bt_address,
    config_page::rf_meter, config_page::apply, config_page::handler,    config_page::manufacture_info,
};

const config_page_row& config_page_row_of(config_page page);

// show_pages' mode that brings in the pending pages.
inline constexpr int show_pending_pages = 1;

class config_sheet_model {
public:
    config_sheet_model();

    // The pages the sheet shows, in tab order.
    const std::vector<config_page>& shown() const { return shown_; }
    // Mode 1: adds every pending page not yet shown, in pending order, and
    // gives those added; any other mode adds nothing.
    std::vector<config_page> show_pages(int mode);

private:
    std::vector<config_page> shown_;
    std::vector<config_page> pending_;
};

// The "Configure" tab's leave check: empty when the tab may be left (the
// configuration is applied), else the error box's text.
std::wstring configure_leave_error(bool applied);
inline constexpr const wchar_t* text_press_apply = L"PLEASE PRESS APPLY";
// The caption of every page's and dialog's error box.
inline constexpr const wchar_t* text_error_caption = L"ERROR";

// The sheet's end: saves the persisted settings when APPLIED reads true;
// answers whether it tried. problems gets what the window shows: the save's
// failure (the settings file and the reason) and the values it refused;
// empty when all was written.
bool save_settings_at_sheet_end(std::wstring& problems);

}  // namespace zvbttool::benchrun
