#include "benchrun/core/script_base.h"

namespace zvbttool::benchrun {

// The parameter checks of the test items, by item number. None is registered
// yet: until the item tables are in, every item of a script is unknown to the
// station and its load fails, rather than an item reaching a tester unchecked.
void script_base::register_item_checks() {}

}  // namespace zvbttool::benchrun
