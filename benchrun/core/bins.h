#pragma once
// Bins: the small number an auto handler sorts a tested DUT by. The station
// takes it from the item number of the run's first failure, 10000 standing
// for a passed DUT, through one process-wide map (item -> bin) that a script
// load fills with defaults and the handler configuration page edits item by
// item. The save-log step writes a run's bin into its log row and the handler
// view hands it to the handler.
//
// The map sits behind a reader-writer lock: the site threads read it while
// the window thread may write it, and a read never sees a half-made map.

#include <cstdint>
#include <map>
#include <vector>

namespace zvbttool::benchrun {

// The item number a passed run is binned by.
inline constexpr std::uint32_t passed_bin_item = 10000;

// The bin an item gets when the map has none for it.
[[nodiscard]] int default_bin_of(std::uint32_t item);

// A copy of the process-wide map (empty until the first init_bin_base).
[[nodiscard]] std::map<std::uint32_t, int> bin_map();

// Replaces the map: each listed item with its default bin, then item 0 with
// 4 and item 10000 with 1.
void init_bin_base(const std::vector<std::uint32_t>& items);

// The bin stored for the item, or its default bin.
[[nodiscard]] int get_bin_number(std::uint32_t item);

// Stores the bin for the item (adding the item when it is not in the map).
void set_bin_number(std::uint32_t item, int bin);

}  // namespace zvbttool::benchrun
