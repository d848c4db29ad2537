#include "zvbttool/chips/dut_factory.h"

#include "zvbttool/util/exception.h"

namespace zvbttool::zvbtdev {

handle<dutbase_type> create_dut_of_class(std::uint32_t device_key, const std::wstring& port_name,
                                         std::uint32_t baud)
{
    for (const dut_class_entry& entry : dut_class_table()) {
        if (entry.device_key == device_key)
            return entry.create(port_name, baud);
    }
    return {};
}

handle<dutbase_type> create_dut_by_key(const std::wstring& port_name, std::uint32_t device_key)
{
    constexpr std::uint32_t lookup_baud = 115200;  // the port stays closed
    return create_dut_of_class(device_key, port_name, lookup_baud);
}

handle<dutbase_type> s_dut_factory(const std::wstring& port_name, std::uint32_t baud, std::uint32_t device_key)
{
    if (compare_usb(port_name) != 0 && baud < 1200)
        throw exception_from_code(-1, "zvbttool::zvbtdev::s_dut_factory", 4136);
    return create_dut_of_class(device_key, port_name, baud);
}

ic_version_record parse_ic_version(const byte_vector& block)
{
    ic_version_record record;
    if (block.size() != ic_version_block_size)
        return record;
    record.body_name.assign(reinterpret_cast<const char*>(block.data()), 14);
    record.version = block[14];
    record.segment = block[16];
    return record;
}

}  // namespace zvbttool::zvbtdev
