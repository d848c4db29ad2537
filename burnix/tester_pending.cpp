// Steps not built yet: each succeeds without touching the device.
#include "burnix/tester.h"
#include "zvbttool/transport/flashport.h"

namespace zvbttool {

std::string tester::write_app_code() { return {}; }
std::string tester::write_app_ui() { return {}; }

}  // namespace zvbttool
