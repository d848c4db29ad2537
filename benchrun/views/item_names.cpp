/*
 * Turns an item number into UTF-8 text through one catalogue, built at the first call and kept
 * afterwards.
 */
#include "benchrun/views/item_names.h"

#include "zvbttool/base/strings.h"
#include "zvbttool/util/item_catalogue.h"

namespace zvbttool::benchrun {

std::string catalogue_item_name(std::uint32_t item)
{
    static const test_item_dictionary catalogue = test_item_catalog();
    return to_multibyte(test_item_name(item, catalogue));
}

}  // namespace zvbttool::benchrun
