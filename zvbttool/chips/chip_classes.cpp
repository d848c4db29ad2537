// The key-to-class table of the device factory: one row per chip model class,
// {device key, the class's create operation}, in key order.

#include "zvbttool/dut/dut_factory.h"

namespace zvbttool::zvbtdev {

std::span<const dut_class_entry> dut_class_table()
{
    // The chip model classes add their rows here.
    return {};
}

}  // namespace zvbttool::zvbtdev
