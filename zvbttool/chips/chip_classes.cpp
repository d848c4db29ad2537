// The key-to-class table of the device factory: one row per chip model class,
// {device key, the class's create operation}, in key order.

#include <array>
#include <utility>

#include "zvbttool/chips/chip_models.h"
#include "zvbttool/chips/dut_factory.h"

namespace zvbttool::zvbtdev {
namespace {

template <class... Model>
constexpr std::array<dut_class_entry, sizeof...(Model)> entries_of(std::tuple<Model...>*)
{
    return {{{Model::key, &Model::create}...}};
}

constexpr auto class_table = entries_of(static_cast<chip_model_classes*>(nullptr));

}  // namespace

std::span<const dut_class_entry> dut_class_table()
{
    return class_table;
}

}  // namespace zvbttool::zvbtdev
