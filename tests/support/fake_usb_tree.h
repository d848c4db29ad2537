#pragma once
// A fake sysfs USB tree and /dev root in a scratch folder, installed as the
// FTDI scan's roots for as long as the object lives. Each device is
// <sysfs>/bus/usb/devices/<path> with idVendor and idProduct, and, when it has
// a tty, the interface <path>:1.0 holding ttyUSB<n>/latency_timer; the tty's
// /dev entry is a symbolic link to the device a test names (a pty slave).

#include <filesystem>
#include <string>

#include "sim/station/sysfs_tree.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/serial_list.h"

namespace zv_test {

class fake_usb_tree {
public:
    fake_usb_tree() : tree(scratch.path())
    {
        previous = zvbttool::platform::set_usb_serial_roots({tree.sys(), tree.dev()});
    }
    ~fake_usb_tree() { zvbttool::platform::set_usb_serial_roots(previous); }
    fake_usb_tree(const fake_usb_tree&) = delete;
    fake_usb_tree& operator=(const fake_usb_tree&) = delete;

    std::filesystem::path devices() const { return tree.devices(); }
    std::filesystem::path dev() const { return tree.dev(); }

    // A USB device at the path ("1-1.2") with the ids; with a tty number n >= 0
    // its interface holds ttyUSB<n>, whose /dev entry links to target (a
    // plain file when target is empty). Returns the /dev path of the tty.
    std::string add(const std::string& path, const std::string& vendor, const std::string& product, int tty = -1,
                    const std::filesystem::path& target = {})
    {
        return tree.add_usb(path, vendor, product, tty, target);
    }
    // An FT232H (0403:6014).
    std::string add_ft232h(const std::string& path, int tty = -1, const std::filesystem::path& target = {})
    {
        return tree.add_ft232h(path, tty, target);
    }
    // Points the tty's /dev entry at another device (a board that came back on a new pty).
    void relink(int tty, const std::filesystem::path& target) { tree.relink(tty, target); }
    // The latency timer file of a device's tty.
    std::filesystem::path latency_timer(const std::string& path, int tty) const { return tree.latency_timer(path, tty); }
    std::string latency(const std::string& path, int tty) const { return scratch_dir::read(latency_timer(path, tty)); }
    // The latency timer cannot be written: a folder stands in its place (the
    // tests run as root, for whom a file's mode refuses nothing).
    void refuse_latency(const std::string& path, int tty) const
    {
        std::filesystem::remove(latency_timer(path, tty));
        std::filesystem::create_directories(latency_timer(path, tty));
    }
    // The USB tree cannot be read.
    void remove_tree() const { std::filesystem::remove_all(tree.sys()); }

private:
    scratch_dir scratch;
    zvsim::sysfs_tree tree;
    zvbttool::platform::usb_serial_roots previous;
};

}  // namespace zv_test
