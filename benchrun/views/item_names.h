#pragma once
// The names the test views show for script items: the station's test item
// catalogue, the one the APPLY rows, the HANDLER page and the result log
// name items from. The views' models take it as their item-name lookup.

#include <cstdint>
#include <string>

namespace zvbttool::benchrun {

// The catalogue's display name of the item in UTF-8 (trailing blanks kept);
// empty for an item the catalogue lacks.
std::string catalogue_item_name(std::uint32_t item);

}  // namespace zvbttool::benchrun
