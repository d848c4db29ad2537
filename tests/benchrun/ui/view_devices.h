#pragma once
// A site's devices for the test-view tests: a plain DUT and a board double
// (kept out of the Qt sources: the simulators' headers use Qt's keywords).

#include "benchrun/core/tester.h"

namespace zv_test {

zvbttool::benchrun::site_instruments view_site_devices(int site);

}  // namespace zv_test
