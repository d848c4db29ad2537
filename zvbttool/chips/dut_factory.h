#pragma once
// The device factory: turns the device key of an MP script into a DUT object
// of the key's chip model class. The key-to-class table is one explicit list
// (chip_classes.cpp beside it); there is no self-registration, so a
// static link cannot drop a class and answer "unknown key" for it.

#include <cstdint>
#include <span>
#include <string>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/transport/ic_version.h"

namespace zvbttool::zvbtdev {

// A chip model class's create operation: a new object on the port, link closed.
using dut_create_function = handle<dutbase_type> (*)(const std::wstring& port_name, std::uint32_t baud);

// One row of the key-to-class table.
struct dut_class_entry {
    std::uint32_t device_key;
    dut_create_function create;
};

// The table of chip model classes, defined in chip_classes.cpp.
std::span<const dut_class_entry> dut_class_table();

// The one selection over the table: a new object of the key's class on the
// port at the baud rate, or an empty handle for a key outside the table. No
// check of port and baud; the factory and create_dut_by_key both use it.
handle<dutbase_type> create_dut_of_class(std::uint32_t device_key, const std::wstring& port_name,
                                         std::uint32_t baud);

// A chip object of the key's chip model class on the given port at 115200 baud,
// with its link closed; an empty handle for a key without a chip class. Unlike
// the device factory it checks neither port name nor baud rate.
handle<dutbase_type> create_dut_by_key(const std::wstring& port_name, std::uint32_t device_key);

// A port other than exactly "USB" with a baud rate below 1200 throws
// zvbttool::exception (code -1), whatever the key; otherwise the object of the
// key's class, or an empty handle for a key outside the table.
handle<dutbase_type> s_dut_factory(const std::wstring& port_name, std::uint32_t baud, std::uint32_t device_key);

}  // namespace zvbttool::zvbtdev
