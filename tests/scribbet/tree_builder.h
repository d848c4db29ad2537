#pragma once
// Builds test items the way the definition reader lays them out: one box per
// parameter (node names P0, P1, ...) with its MSFNAME and current value, and
// the node names in P_PARAM_NAMES.

#include <string>
#include <utility>
#include <vector>

#include "scribbet/info_param.h"
#include "scribbet/keywords.h"

namespace scribbet_test {

using namespace zvbttool::scribbet;

struct param_spec {
    std::wstring msfname;
    param_any value;
};

inline param_handle make_param(const std::wstring& node, const std::wstring& msfname, const param_any& value)
{
    param_handle param = CInfoParamBox::Create(node);
    param->AddItem(kw::MSFNAME, msfname);
    param->AddItem(kw::P_VALUE, value);
    return param;
}

inline param_handle make_item(const std::wstring& name, const std::vector<param_spec>& params)
{
    param_handle item = CInfoParamBox::Create(name);
    text_list names;
    for (const param_spec& spec : params) {
        const std::wstring node = L"P" + std::to_wstring(names.size());
        item->AddChild(make_param(node, spec.msfname, spec.value));
        names.push_back(node);
    }
    item->AddItem(kw::P_PARAM_NAMES, names);
    return item;
}

inline param_any text(const wchar_t* t) { return param_any(std::wstring(t)); }

}  // namespace scribbet_test
