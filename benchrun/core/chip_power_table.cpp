/*
 * Gives the power row of a device key: a copy from the fixed table, else one built from the site
 * DUT's answers and a chip object made for the key.
 */
#include "benchrun/core/chip_power_table.h"

#include "zvbttool/chips/dut_factory.h"

namespace zvbttool::benchrun {

std::optional<chip_power_row> find_chip_power_row(std::uint32_t device_key)
{
    for (const chip_power_row& row : chip_power_table) {
        // This key ends the table and is tested first, so looking up 0xFFFFFFFF finds nothing.
        if (row.device_key == 0xFFFFFFFF)
            break;
        if (row.device_key == device_key)
            return row;
    }
    return std::nullopt;
}

chip_power_row chip_power_of(std::uint32_t device_key, const dutbase_answers& site_dut)
{
    if (const auto row = find_chip_power_row(device_key))
        return *row;
    // Without a chip object the row keeps these values.
    chip_power_row row{device_key, 0, site_dut.power_mode, 1, site_dut.pre_write_type, 0};
    const handle<zvbtdev::dutbase_type> chip = zvbtdev::create_dut_by_key(L"", device_key);
    if (chip) {
        row.system_power = static_cast<std::uint32_t>(chip->fw_line_kind());
        row.start_flag = chip->pmu_option() ? 1 : 0;
        row.interface_flag = chip->audio_option() ? 1 : 0;
    }
    return row;
}

}  // namespace zvbttool::benchrun
