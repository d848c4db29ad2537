/*
 * Builds a watcher whose code is read from the fixed settings once, at construction.
 */
#include "benchrun/apply/key_code_watcher.h"

#include "zvbttool/util/fixed_settings.h"

namespace zvbttool::benchrun {

KeyCodeWatcher::KeyCodeWatcher() : KeyCodeWatcher(fixed_setting_get(fixed_setting_benchrun_engineering_code)) {}

}  // namespace zvbttool::benchrun
