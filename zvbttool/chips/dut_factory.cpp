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

// The line number the factory's refusal of a baud rate has always carried in
// its text ("[function:line]"); logs and callers compare with it, so it stays fixed.
constexpr std::int32_t factory_refusal_line = 4136;

handle<dutbase_type> s_dut_factory(const std::wstring& port_name, std::uint32_t baud, std::uint32_t device_key)
{
    if (compare_usb(port_name) != 0 && baud < 1200)
        throw exception_from_code(-1, "zvbttool::zvbtdev::s_dut_factory", factory_refusal_line);
    return create_dut_of_class(device_key, port_name, baud);
}

}  // namespace zvbttool::zvbtdev
