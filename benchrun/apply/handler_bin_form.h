#pragma once
// The HANDLER page (dialog 154) without a window: the auto handler's type,
// its serial port and baud rate or its ATS folder, the handler number, and
// the bin of every test item (the station's bin map, edited in place), with
// the handler bin map file (".hbin") that saves and loads the bins.
//
// The .hbin file: one data line "item,bin" per list row, each ended by a
// single CR (the PASS row written as item 10000), then "CHECKSUM <n>" and a
// LF. n is the byte sum of the SHA-256 digest of the data lines joined
// without separators, each character as a UTF-16 code unit, low byte first.
//
// Bin changes (MODIFY, a loaded file) go into the bin map at once; the
// page's other values are written to the store each time the page is left,
// also while the configuration is applied, so a show fills every control
// from the store before the applied page disables them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/apply/device_form.h"
#include "benchrun/apply/page_form.h"

namespace zvbttool::benchrun {

enum handler_page_control : int {
    hp_type = 1328,
    hp_number = 1205,
    hp_com_port = 1141,
    hp_baud = 1140,
    hp_folder = 1333,
    hp_select = 1334,
    hp_item = 1202,
    hp_bin = 1136,
    hp_modify = 1197,
    hp_list = 1265,
    hp_load = 1179,
    hp_save = 1153,
};

// Combo 1328 in its order.
inline constexpr const char* handler_page_types[] = {"MANUAL", "HT3000", "PKX_ATS"};
// Combo 1140; 38400 is selected at first.
inline constexpr std::uint32_t handler_page_bauds[] = {2400, 4800, 9600, 38400, 57600, 115200};
inline constexpr std::uint32_t handler_default_baud = 38400;

// The page's modes: 1 applied, 2 MANUAL, 3 HT3000, 4 PKX ATS; any other
// mode disables every control of the table.
inline constexpr int handler_mode_applied = 1;
inline constexpr int handler_mode_manual = 2;
inline constexpr int handler_mode_ht3000 = 3;
inline constexpr int handler_mode_pkx_ats = 4;

struct handler_enable_row {
    int id;
    bool on[4];   // modes 1 to 4
};
// control                          1  2  3  4
inline constexpr handler_enable_row handler_page_enable_table[] = {
    {hp_type,                     {0, 1, 1, 1}},
    {hp_item,                     {0, 0, 1, 1}},
    {hp_bin,                      {0, 0, 1, 1}},
    {hp_list,                     {0, 0, 1, 1}},
    {hp_modify,                   {0, 0, 1, 1}},
    {hp_number,                   {0, 0, 1, 1}},
    {hp_com_port,                 {0, 0, 1, 0}},
    {hp_baud,                     {0, 0, 1, 0}},
    {hp_folder,                   {0, 0, 0, 1}},
    {hp_select,                   {0, 0, 0, 1}},
    {hp_load,                     {0, 0, 1, 1}},
    {hp_save,                     {0, 0, 1, 1}},
};

// The highest bin a handler type takes (0: any).
inline constexpr int ht3000_bin_max = 24;
inline constexpr int pkx_ats_bin_max = 6;

// Whether the bin text fits the handler type: any bin under MANUAL (or an
// unknown type); under the HT3000 a whole decimal number above 24 is out
// and a text that is no number passes; under the PKX ATS a number above 6
// is out (a text that is no number reads 0).
[[nodiscard]] bool check_bin_range(const std::string& handler_type, const std::string& bin_text);

// The .hbin checksum of the data lines (without their line ends).
[[nodiscard]] std::uint32_t hbin_checksum(const std::vector<std::string>& data_lines);

inline constexpr const char* hbin_pass_item_text = "10000";
inline constexpr const char* text_bin_over_range = "Select Bin over range";
inline constexpr const char* text_update_ui_failed = "Update UI Information Failed";
inline constexpr const char* text_create_file_failed = "Create File Failed";
inline constexpr const char* text_bin_list_empty = "The Bin List Is Empty";
inline constexpr const char* text_save_success = "Save File Success";
inline constexpr const char* text_open_file_failed = "Open File Failed";
inline constexpr const char* text_data_format_error = "The Data Format Is Error";
inline constexpr const char* text_get_data_failed = "Get Data Failed";
inline constexpr const char* text_load_bin_over_range = "Load file into Bin over range";
inline constexpr const char* text_checksum_format_error = "The Data Checksum Format Is Error";
inline constexpr const char* text_get_checksum_failed = "Get Data Checksum Failed";
inline constexpr const char* text_checksum_mismatch = "CheckSum compare fail";
inline constexpr const char* text_size_differs = "The file and msf are not the same size";
inline constexpr const char* text_items_differ = "Compare file and msf's test item failed";
inline constexpr const char* text_load_success = "Load File Success";
inline constexpr const wchar_t* text_benchrun_caption = L"Benchrun";
inline constexpr const char* hbin_file_filter = "ZVKM MP BIN File (*.hbin)|*.hbin|";

// What the page tells the operator after a step: the box's text, caption and icon.
struct page_message {
    std::wstring text;
    std::wstring caption;
    bool error = true;
};

// The bytes of a .hbin file for the rows ("item text", "bin text"), or
// nothing when a row's bin is out of range for the type.
struct hbin_row {
    std::string item;   // "%04d", or "PASS"
    std::string bin;
};
[[nodiscard]] std::optional<std::string> hbin_file_bytes(const std::vector<hbin_row>& rows,
                                                        const std::string& handler_type);

// A .hbin file read and checked against the type and the station's items:
// the map it holds, or the failure's text.
struct hbin_load {
    std::map<std::uint32_t, int> bins;
    std::string error;
};
[[nodiscard]] hbin_load read_hbin_file(const std::filesystem::path& file, const std::string& handler_type,
                                       const std::map<std::uint32_t, int>& station_bins);

class handler_bin_form final : public page_form {
public:
    // ports: the serial ports less the sites' FT232H ports are offered.
    handler_bin_form(station_ports ports, std::string program_folder);

    void load() override;   // init_controls
    void show() override;   // show_settings
    // The lists and their first choices (once, at creation).
    void init_controls();
    // The store into the controls; then the mode's enabling, or every
    // control disabled while applied.
    void show_settings();
    // CBN_SELCHANGE of 1328: the new mode's bin choices; a row whose bin the
    // new type refuses keeps the enabling as it was and gives the message.
    std::optional<page_message> handler_type_changed();
    // The folder the browser chose (none: cancelled).
    void select_folder(const std::optional<std::string>& chosen);
    // MODIFY: the selected item's bin into its row and the bin map at once.
    void modify();
    void store() override;
    bool stores_while_applied() const override { return true; }

    // Save To File and Load From File on the chosen path.
    page_message save_bin_file(const std::filesystem::path& file) const;
    page_message load_bin_file(const std::filesystem::path& file);

    struct list_row {
        std::uint32_t item = 0;
        std::string item_text;
        std::wstring description;
        std::string bin;
    };
    const std::vector<list_row>& rows() const { return rows_; }
    // The message the last show raised ("Update UI Information Failed").
    const std::optional<page_message>& show_message() const { return show_message_; }
    [[nodiscard]] int mode() const { return mode_; }
    [[nodiscard]] std::string handler_type() const;

    // The enable table for a mode.
    void enable_by_mode(int mode);

private:
    void set_bin_choices(int last);
    void fill_bin_list(const std::map<std::uint32_t, int>& bins);
    // A loaded file's bins into the list and the bin map.
    void show_bin_map(const std::map<std::uint32_t, int>& bins);
    int mode_of(const std::string& type);

    station_ports ports_;
    std::string program_folder_;
    std::vector<list_row> rows_;
    std::optional<page_message> show_message_;
    int mode_ = handler_mode_manual;
};

}  // namespace zvbttool::benchrun
