#pragma once
// The RF shielding box of a site: the station closes its lid before the RF
// items and opens it at the end of the run. Every operation returns false on
// a failure and leaves its reason in error_text.

#include <set>
#include <string>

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

// The box type names of the station's settings: "NONE_SBOX" (no box) and "PKX_SBOX".
const std::set<std::string>& sbox_type_names();

}  // namespace zvbttool::benchrun
