#pragma once
// The frame the RF group's calibration items share (frequency, TX power,
// gain peaking, thermal, band-pass): the primary channel from the persisted
// setting, the golden unit's link word, the model 2.5 board check and the
// golden-unit clean-up that runs on every return.

#include <cstdint>
#include <optional>
#include <string>

#include "benchrun/core/step_result.h"
#include "benchrun/items/rf/rf_item_frame.h"
#include "zvbttool/transport/bt_channels.h"

namespace zvbttool::zvbtdev {
class test_board_type;
class wendmark2_5;
}

namespace zvbttool::benchrun {

class rf_type;

// The primary RF channel in MHz: SIZE_RF_FREQ_CH_PRIMARY, or when unset or
// not a size 2441 (2440 for the LE items, le_default).
std::uint32_t primary_channel_mhz(bool le_default);
// The channel index the DUT hooks take: MHz - 2402, or for LE (MHz - 2402) / 2.
int channel_index(std::uint32_t mhz, bool le);

// The board's random key with its low byte 0xAA: the golden unit's and the
// DUT's test-link word.
std::uint32_t link_word(zvbtdev::test_board_type& board);

// The item's failure with its code and text.
inline errline_type item_failure(std::uint32_t item, int code, std::string text)
{
    return errline_type(item, code, std::move(text));
}

// Runs the group's golden-unit clean-up when it goes out of scope, on
// every path out of the item (an exception included).
class gu_cleanup {
public:
    using routine = void (rf_type::*)();
    gu_cleanup(rf_type& group, routine stop) : group(group), stop(stop) {}
    ~gu_cleanup();
    gu_cleanup(const gu_cleanup&) = delete;
    gu_cleanup& operator=(const gu_cleanup&) = delete;

private:
    rf_type& group;
    routine stop;
};

// The opening the golden-unit items share: the item's clock started, the
// clean-up armed, and the group's board as a model 2.5 board. Another board
// model leaves board null and the item's failed result (code 95 with
// cast_failure, the item's own text) in failure.
struct gu_item_opening {
    item_clock clock;
    gu_cleanup cleanup;
    zvbtdev::wendmark2_5* board;
    std::optional<errline_type> failure;
};
gu_item_opening open_gu_item(rf_type& group, std::uint32_t item, gu_cleanup::routine stop, const char* cast_failure);

// Result columns of one item: "<item><suffix>", e.g. 2580 and "10:Channel".
std::string suffixed_column_key(std::uint32_t item, const char* suffix);

}  // namespace zvbttool::benchrun
