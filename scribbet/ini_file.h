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

namespace zvbttool::scribbet {

// Lines of the script assembly: the item lines under "%05d" of the item
// number, the blocks held by kind under the kind name.
using script_line_map = std::map<std::wstring, text_list>;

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
