#pragma once
// The audio item group (4) and its factory.

#include <cstdint>
#include <string>

#include "benchrun/core/element_type.h"

namespace zvbttool::benchrun {

// Audio items.
class audio_type : public element_type {
public:
    using element_type::element_type;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;
};

handle<audio_type> make_audio_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                   handle<zvbtdev::test_board_type> board);

}  // namespace zvbttool::benchrun
