#pragma once
// CIniFile: the script editor's engine for definition files and MP scripts, a
// class without state of its own. Its operations return a success flag and
// fill a wide error text given by the caller; failures are also handed to the
// trace sink. Window thread only.
//
// This file holds the parameter definition checks, the relation check of the
// application and interface firmware items, and the MP script writer with its
// check line.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scribbet/info_param.h"
#include "zvbttool/formats/msf_script.h"

namespace zvbttool::scribbet {

// Lines of the script assembly: the item lines under "%05d" of the item
// number, the blocks held by kind under the kind name.
using script_line_map = std::map<std::wstring, text_list>;

// What the definition reader needs besides the file: the formatter reads
// with format_mode set, so names carry no "(Option)", captions no default
// and limits, and no item lands in the two selection maps.
struct ini_read_context {
    bool ini_format_mode = false;
};

// Item number -> name (a section name, or an item's displayed name).
using item_name_map = std::map<std::uint32_t, std::wstring>;

// A parameter's default or limit read into the form of its value type; a
// check fills only the fields of the type.
struct typed_param_value {
    param_any value;          // the attribute as it stands in the box
    std::int32_t int_value = 0;
    std::uint32_t uint_value = 0;
    double double_value = 0;
    std::wstring text;        // String default
    std::uint32_t length = 0; // String limit
    std::wstring hex;         // Hex32 / Hex64 default or limit
};

// Whether a value may stand in an MP script line so that every reader takes it
// back unchanged: no ';' (it would make the line a comment), no CR or LF, and
// in a quoted value no double quote.
bool is_msf_value_allowed(std::wstring_view text, bool quoted);

class CIniFile {
public:
    // Definition checks of one parameter box, in this order: the default
    // (gives the box "P_VALUE", a copy of it), the limits (a missing limit is
    // added as the widest of the type), the default within the limits.
    static bool check_item_parameter_default_value(const param_handle& box, std::wstring_view type,
                                                   typed_param_value& result);
    static bool check_item_parameter_min_value(const param_handle& box, std::wstring_view type,
                                               typed_param_value& result);
    static bool check_item_parameter_max_value(const param_handle& box, std::wstring_view type,
                                               typed_param_value& result);
    static bool check_item_parameter_default_range(std::wstring_view type, const typed_param_value& default_value,
                                                   const typed_param_value& min_value,
                                                   const typed_param_value& max_value);

    // ---- Definition checks of an item (run by the reader) -----------------

    // Every parameter of a non-GPIO item: required fields, default, caption,
    // limits, dependency, file and list parameters. names is sorted.
    static bool check_item_parameter(const param_handle& item, text_list& names, std::wstring& error,
                                     const ini_read_context& context = {});
    // Splits a ListBox's LISTVALUE at ",", empty pieces kept; only "String".
    static bool get_and_check_list_values(const std::wstring& text, std::wstring_view type, text_list& values,
                                          std::wstring& error);
    // Installs the item's check by its box name; false when it has none.
    static bool attach_item_check(const param_handle& item);
    // The GPIO item's TestPins, destination, pin data and PROCESS_TYPE; the
    // "_EXTDATA" parameter leaves the item and names.
    static bool check_gpio_item_parameter(const param_handle& item, text_list& names, std::wstring& error);
    static bool check_item_depend_parameter(const param_handle& item, const param_handle& param, std::wstring& error);
    // Parameters and group members must name the same set (both sorted).
    static bool check_item_group(const param_handle& item, const text_list& names, const text_list& members,
                                 std::wstring& error);
    // A FilePath parameter: its extension-data fields, EXTDATA_SRC from
    // DEFAULT, the destination's block bookkeeping.
    static bool check_file_path_parameter(const param_handle& item, const text_list& names, const param_handle& param,
                                          std::wstring_view type, std::wstring& error);

    // ---- Definition reader ---------------------------------------------------

    static bool ReadIni(const std::wstring& path, param_handle& root, item_name_map& names,
                        item_name_map& optional_items, item_name_map& selected_items, std::wstring& error,
                        const ini_read_context& context = {});
    static bool read_ini_setting_session(const std::wstring& path, std::uint32_t& device_key, text_list& rf_names,
                                         uint_text_map& rf_map, text_list& meter_names, uint_text_map& meter_map,
                                         text_list& test_items, param_handle& setting, std::wstring& error);
    static bool read_ini_test_names(const std::wstring& path, item_name_map& names, text_list& sections,
                                    std::wstring& error);
    static bool read_ini_item_session(const std::wstring& path, const uint_text_map& rf_map,
                                      const uint_text_map& meter_map, std::uint32_t item_number,
                                      const std::wstring& section, param_handle& item, item_name_map& optional_items,
                                      item_name_map& selected_items, std::wstring& error,
                                      const ini_read_context& context = {});
    static bool read_ini_item_parameter(const std::wstring& key, const std::wstring& value, const param_handle& item,
                                        text_list& names, text_set& fields, text_set& msfnames, std::wstring& error);
    static bool read_ini_item_group(const std::wstring& key, const std::wstring& value, const param_handle& item,
                                    text_list& groups, text_set& fields, text_list& members, std::wstring& error);
    static bool get_meter_ids(const std::wstring& text, text_list& names, uint_text_map& ids,
                              std::int32_t& default_id, std::wstring& default_name, std::wstring& error);
    static bool get_and_check_depend_meter_ids(const std::wstring& text, const uint_text_map& setting_ids,
                                               uint_text_map& ids, std::wstring& error);

    // ---- Extension-data blocks -------------------------------------------------

    // The stored block when no rebuild is asked for (reload false); a new
    // id rewraps the stored content.
    static bool take_stored_msf_ext_data(std::wstring_view kind, bool renewed, const std::wstring& id,
                                         const param_handle& destination, text_list& lines, bool& reload);
    // Block makers: one whole block (opening line, content, closing line)
    // in lines, its id in the destination's P_VALUE.
    static bool make_gpio_msf_ext_data(const param_handle& destination, text_set& used_ids, text_list& lines,
                                       std::wstring& error);
    static bool make_flash_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                        const param_handle& destination, text_set& used_ids, text_list& lines,
                                        std::wstring& error);
    static bool make_app_code_hex_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                               const param_handle& destination, text_set& used_ids, text_list& lines,
                                               std::wstring& error);
    static bool make_app_ui_hex_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                             const param_handle& destination, text_set& used_ids, text_list& lines,
                                             std::wstring& error);
    static bool make_patch_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                        const param_handle& destination, text_set& used_ids, text_list& lines,
                                        std::wstring& error);
    static bool make_raw_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                      const param_handle& destination, text_set& used_ids, text_list& lines,
                                      std::wstring& error);
    // Block readers: a loaded script's block back into the destination.
    static bool read_msf_gpio_extend_data(const std::wstring& name, const std::wstring& id,
                                          const msf_extdata_map& blocks, const param_handle& item, std::wstring& error);
    static bool read_msf_flash_extend_data(const std::wstring& name, const std::wstring& id,
                                           const msf_extdata_map& blocks, const param_handle& item, std::wstring& error);
    static bool read_msf_app_cod_hex_extend_data(const std::wstring& name, const std::wstring& id,
                                                 const msf_extdata_map& blocks, const param_handle& item,
                                                 std::wstring& error);
    static bool read_msf_app_ui_hex_extend_data(const std::wstring& name, const std::wstring& id,
                                                const msf_extdata_map& blocks, const param_handle& item,
                                                std::wstring& error);
    static bool read_msf_patch_extend_data(const std::wstring& name, const std::wstring& id,
                                           const msf_extdata_map& blocks, const param_handle& item, std::wstring& error);
    static bool read_msf_raw_extend_data(const std::wstring& name, const std::wstring& id,
                                         const msf_extdata_map& blocks, const param_handle& item, std::wstring& error);
    // An instrument setting of a loaded script against the definition.
    static bool read_msf_meter_setting(const msf_header_map& header, std::wstring_view name,
                                       const param_handle& setting, std::wstring& error);

    // ---- Script assembly, loader, formatter --------------------------------------

    static bool CheckMPItem(const param_handle& root, script_line_map& item_lines, script_line_map& kind_blocks,
                            text_list& patch_lines, text_list& raw_lines, text_list& test_data_lines,
                            std::wstring& error, bool all_items);
    static bool check_rf_item_selected(std::int32_t rf_id, const uint_list& selected);

    static bool LoadMsf(const std::wstring& path, const uint_text_map& solution_names,
                        const uint_text_map& definition_paths, param_handle& root, std::wstring& product_name,
                        item_name_map& names, item_name_map& optional_items, item_name_map& selected_items,
                        std::wstring& error);
    static bool read_item_from_msf(const std::wstring& text, const msf_extdata_map& blocks, const param_handle& item,
                                   std::wstring& error);

    // Rewrites the definition in its normal form into "NEW" beside it, sealed.
    static bool FormatIni(const std::wstring& path, std::wstring& error);

    // Compares the application-code (9850) and interface (9870) firmware
    // images the two items carry and writes the interface image's start and
    // length into item 9850's ITEM line (lines["09850"][1]).
    static bool chk_app_ui_device_relation(const param_handle& items, script_line_map& lines, std::wstring& error);

    // Writes the whole MP script at path and its check line, replacing the
    // file once; a failure leaves the old file as it was.
    static bool SaveMsf(const std::wstring& product_name, const std::wstring& path, const param_handle& tree,
                        const script_line_map& item_lines, const script_line_map& kind_blocks,
                        const text_list& patch_lines, const text_list& raw_lines, const text_list& test_data_lines,
                        std::wstring& error);

    // Seals a text file (a script or a definition file): its lines in UTF-16
    // LE with the byte-order mark, each ended by CR LF, then the check line.
    // A check line already at the end is replaced.
    static bool AddFileCheckSum(const std::wstring& path, std::wstring& error);

    // The one seal-and-write step: text (every line already ended by CR LF)
    // as UTF-16 LE with its mark, "ENDS n" with the check number over those
    // bytes, one atomic replacement of the file. source names the caller for
    // the trace line.
    static bool write_sealed_text(const std::wstring& path, const std::wstring& text, const char* source,
                                  std::wstring& error);
};

}  // namespace zvbttool::scribbet
