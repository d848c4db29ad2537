#include "benchrun/items/audio/audio_type.h"

#include <utility>

#include "benchrun/items/item_groups.h"

namespace zvbttool::benchrun {

errline_type audio_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_shared(item, params, incoming);
}

handle<audio_type> make_audio_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                   handle<zvbtdev::test_board_type> board)
{
    return make_group<audio_type>(group_audio, owner, site, std::move(dut), std::move(board));
}

}  // namespace zvbttool::benchrun
