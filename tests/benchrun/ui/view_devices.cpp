/*
 * Builds a new DUT and a new board double on each call, whatever the site number, and leaves the
 * last instrument slot empty.
 */
#include "view_devices.h"

#include "benchrun/support/board_double.h"
#include "support/device_keys.h"
#include "zvbttool/dut/dutbase.h"

namespace zv_test {

zvbttool::benchrun::site_instruments view_site_devices(int)
{
    using namespace zvbttool;
    return {handle<zvbtdev::dutbase_type>(new zvbtdev::dutbase_type(L"USB", zv_test::kw6301_001_key, 115200)),
            handle<zvbtdev::test_board_type>(new board_double()), {}};
}

}  // namespace zv_test
