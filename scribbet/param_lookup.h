#pragma once
// Finding a parameter of a test item by the name it has in the MP script
// (its MSFNAME), and reading or setting one field of it.
//
// The item box lists its parameter boxes' node names in "P_PARAM_NAMES"; the
// search walks that list in order and compares each box's MSFNAME with the
// wanted name, ASCII letters compared without case, everything else exactly.
// The first equal parameter is found; a parameter box without a readable
// MSFNAME ends the search (nothing is found). Only true or false is reported.

#include <string_view>

#include "scribbet/info_param.h"

namespace zvbttool::scribbet {

// Whether two names are equal with ASCII letters compared without case (the
// comparison of script names; also of parameter keys and file paths).
bool same_msfname(std::wstring_view a, std::wstring_view b);

// True when the item has such a parameter.
bool has_param_by_msfname(const param_handle& item, std::wstring_view msfname);

// The parameter box in found (emptied on entry).
bool find_param_by_msfname(const param_handle& item, std::wstring_view msfname, param_handle& found);

// As find_param_by_msfname, searching the given node names of the item box
// instead of its "P_PARAM_NAMES".
bool find_param_by_msfname_in(const param_handle& item, std::wstring_view msfname, const text_list& names,
                              param_handle& found);

// One field of the found parameter: false when there is no such parameter or
// it has no child under the field key; else the tree operation's result.
bool get_param_value_by_msfname(const param_handle& item, std::wstring_view msfname, std::wstring_view field,
                                param_any& value);
bool get_param_text_by_msfname(const param_handle& item, std::wstring_view msfname, std::wstring_view field,
                               std::wstring& text);
bool get_param_list_by_msfname(const param_handle& item, std::wstring_view msfname, std::wstring_view field,
                               text_list& list);
// Sets an existing field; never creates one.
bool set_param_value_by_msfname(const param_handle& item, std::wstring_view msfname, std::wstring_view field,
                                const param_any& value);

}  // namespace zvbttool::scribbet
