/*
 * Gives the calibration items their channel, link word and column keys, and opens the golden-unit
 * ones. open_gu_item arms the clean-up before its caller looks at the failure, so the stop routine
 * runs even when the board model is wrong.
 */
#include "benchrun/items/rf/rf_cal_frame.h"

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/instruments/board_base.h"
#include "benchrun/items/rf/rf_golden_unit.h"
#include "benchrun/items/rf/rf_groups.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

std::uint32_t primary_channel_mhz(bool le_default)
{
    std::uint32_t mhz = 0;
    if (dc_get_size(SIZE_RF_FREQ_CH_PRIMARY, mhz))
        return mhz;
    return le_default ? 2440 : 2441;
}

int channel_index(std::uint32_t mhz, bool le)
{
    // Unsigned, so mhz must not be below the first channel: 2441 gives 39, and 2440 for LE gives
    // 38 / 2 = 19.
    const std::uint32_t offset = mhz - first_channel_mhz;
    return static_cast<int>(le ? offset / 2 : offset);
}

std::uint32_t link_word(zvbtdev::test_board_type& board)
{
    return (board.get_random_key() & 0xFFFFFF00u) | 0xAAu;
}

gu_cleanup::~gu_cleanup()
{
    try {
        (group.*stop)();
    } catch (...) {
        // A clean-up never fails the item, nor ends the unwinding of another failure.
    }
}

gu_item_opening open_gu_item(rf_type& group, std::uint32_t item, gu_cleanup::routine stop, const char* cast_failure)
{
    constexpr int code_board_model = 95;
    const item_clock clock;
    zvbtdev::wendmark2_5* const board = board_2_5(group);
    std::optional<errline_type> failure;
    if (board == nullptr)
        failure = item_failure(item, code_board_model, cast_failure);
    // gu_cleanup can be neither copied nor moved, so it is built in place here; a named local
    // could not be returned.
    return {clock, gu_cleanup(group, stop), board, std::move(failure)};
}

std::string suffixed_column_key(std::uint32_t item, const char* suffix)
{
    return format_string("%u%s", static_cast<unsigned>(item), suffix);
}

}  // namespace zvbttool::benchrun
