#pragma once
// The serial devices of the machine: entries of <sysfs>/class/tty that have a
// `device` link, as <dev root>/<name>.
//
// The FTDI USB bridges: the devices of <sysfs>/bus/usb/devices with vendor
// 0403, in USB path order (bus, then the port chain), each with the
// ttyUSB<n> its driver bound under one of its interfaces, named below the
// /dev root.
//
// Both roots are process-wide: /sys and /dev unless installed otherwise, by
// a test (set_usb_serial_roots) or, for a whole program, from the
// environment variables ZV_SYSFS_ROOT and ZV_DEV_ROOT, which a rig program
// (sim/bin/vstation) prints so that the programs find its simulated boards
// and ports as pseudo-terminal slaves behind a fake tree.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zvbttool::platform {

// Where the serial lists look: the sysfs root and the /dev root of the ttys.
struct usb_serial_roots {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
};
// Installs the roots and returns the previous ones.
usb_serial_roots set_usb_serial_roots(usb_serial_roots roots);

// The serial devices under the given roots, and under the installed ones.
std::vector<std::string> serial_device_paths(const usb_serial_roots& roots);
std::vector<std::string> serial_device_paths();

inline constexpr const char* sysfs_root_variable = "ZV_SYSFS_ROOT";
inline constexpr const char* dev_root_variable = "ZV_DEV_ROOT";

// Reads ZV_SYSFS_ROOT and ZV_DEV_ROOT once through the reader (nullptr: not
// set) and installs the roots they name; an unset or empty variable keeps
// its root. A variable naming no existing folder installs nothing and gives
// one line naming the variable and the path; otherwise the empty text.
std::string install_serial_roots_from_environment(const std::function<const char*(const char*)>& read_environment);

// Whether a port name names a serial port (where the design asks for a COM
// port name): a device path, or a bare device name such as ttyUSB0 or com3
// (meaning /dev/<name>). "USB", the maker's USB driver, and the empty name
// are not; neither is a relative path with folders.
bool is_serial_port_name(std::string_view name);

inline constexpr std::uint16_t ftdi_vendor_id = 0x0403;
inline constexpr std::uint16_t ft232h_product_id = 0x6014;

// One FTDI USB device.
struct ftdi_device {
    std::string usb_path;                  // its sysfs name, such as "1-1.2"
    std::uint16_t product_id = 0;
    std::string tty;                       // <dev root>/ttyUSB<n>; empty when no tty is bound
    std::filesystem::path latency_timer;   // the tty's latency_timer attribute (with a tty)
};

struct ftdi_scan {
    bool readable = false;                 // the USB device tree could be read
    std::vector<ftdi_device> devices;      // vendor 0403, in USB path order
};

ftdi_scan find_ftdi_devices();

// Writes the latency timer of the device's tty in milliseconds (the
// attribute exists already: it is never created); 0 or the errno value.
int set_latency_timer(const ftdi_device& device, unsigned milliseconds);

}  // namespace zvbttool::platform
