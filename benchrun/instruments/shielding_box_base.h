#pragma once
// The RF shielding box of a site: the station closes its lid before the RF
// items and opens it at the end of the run. Every operation returns false on
// a failure and leaves its reason in error_text.

#include <string>
#include <string_view>

#include "zvbttool/base/refcount.h"

namespace zvbttool::benchrun {

class shielding_box_base : public refcount {
public:
    virtual bool open() = 0;
    virtual bool close() = 0;
    virtual bool is_opened() = 0;
    virtual bool is_closed() = 0;
    // True when the box reports a lid state it knows.
    virtual bool query_state() = 0;

    // The text of the last failure (empty after a success).
    std::string error_text;
};

// The box types of the station's settings (STRI_SBOX_TYPE), the one home of
// their names: no box, then one per box family, in the DEVICE page's order.
inline constexpr std::string_view sbox_kind_none = "NONE_SBOX";
inline constexpr std::string_view sbox_kind_pkx = "PKX_SBOX";
inline constexpr std::string_view sbox_kinds[] = {sbox_kind_none, sbox_kind_pkx};

}  // namespace zvbttool::benchrun
