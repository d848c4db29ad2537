#pragma once
// A fake sysfs tree and /dev root below a folder, as the serial lists read
// them (zvbttool/platform/serial_list.h) when their roots point there:
// <folder>/sys and <folder>/dev.
//
// - A USB device is <sys>/bus/usb/devices/<path> with idVendor and idProduct;
//   with a tty, its interface <path>:1.0 holds ttyUSB<n>/latency_timer, and
//   <dev>/ttyUSB<n> is a symbolic link to the device it stands for (a
//   pseudo-terminal slave), or a plain file when none is named.
// - A serial port is <sys>/class/tty/<name>/device with <dev>/<name> linked
//   to its device, so the machine's port list names it.

#include <filesystem>
#include <string>

namespace zvsim {

class sysfs_tree {
public:
    // Makes the folders (sys/bus/usb/devices, sys/class/tty, dev); throws
    // std::filesystem::filesystem_error when they cannot be made.
    explicit sysfs_tree(const std::filesystem::path& folder);

    std::filesystem::path sys() const { return root / "sys"; }
    std::filesystem::path dev() const { return root / "dev"; }
    std::filesystem::path devices() const { return sys() / "bus" / "usb" / "devices"; }

    // A USB device at the path ("1-1.2") with the ids; with a tty number
    // n >= 0 its interface holds ttyUSB<n>. Returns the tty's /dev path
    // (empty without a tty).
    std::string add_usb(const std::string& path, const std::string& vendor, const std::string& product, int tty = -1,
                        const std::filesystem::path& target = {}) const;
    // An FT232H (0403:6014).
    std::string add_ft232h(const std::string& path, int tty = -1, const std::filesystem::path& target = {}) const;
    // A serial port <name> standing for the target; returns its /dev path.
    std::string add_tty(const std::string& name, const std::filesystem::path& target) const;
    // Points ttyUSB<n>'s /dev entry at another device.
    void relink(int tty, const std::filesystem::path& target) const;
    // The latency timer file of a device's tty.
    std::filesystem::path latency_timer(const std::string& path, int tty) const;

private:
    std::filesystem::path root;
};

}  // namespace zvsim
