/*
 * Writes the directories, id files and links that make up the fake tree. The constructor lays the
 * common folders, and the add methods then put devices and ports below them. The object holds
 * nothing but the root path; all other state is on disk, which is why the methods are const.
 */
#include "sim/station/sysfs_tree.h"

#include <fstream>

namespace zvsim {

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string tty_name(int tty) { return "ttyUSB" + std::to_string(tty); }

}  // namespace

sysfs_tree::sysfs_tree(const fs::path& folder) : root(folder)
{
    fs::create_directories(devices());
    fs::create_directories(sys() / "class" / "tty");
    fs::create_directories(dev());
}

std::string sysfs_tree::add_usb(const std::string& path, const std::string& vendor, const std::string& product,
                                int tty, const fs::path& target) const
{
    const fs::path device = devices() / path;
    fs::create_directories(device);
    write(device / "idVendor", vendor + "\n");
    write(device / "idProduct", product + "\n");
    // Without a tty the device is its two id files alone, and nothing appears under dev.
    if (tty < 0)
        return {};
    fs::create_directories(latency_timer(path, tty).parent_path());
    write(latency_timer(path, tty), "16\n");
    const fs::path node = dev() / tty_name(tty);
    // Creating a link throws when the name is already there, so a tty number with a target can be
    // added once per folder; relink() changes it later.
    if (target.empty())
        write(node, "");
    else
        fs::create_symlink(target, node);
    return node.string();
}

std::string sysfs_tree::add_ft232h(const std::string& path, int tty, const fs::path& target) const
{
    return add_usb(path, "0403", "6014", tty, target);
}

std::string sysfs_tree::add_tty(const std::string& name, const fs::path& target) const
{
    fs::create_directories(sys() / "class" / "tty" / name / "device");
    const fs::path node = dev() / name;
    fs::create_symlink(target, node);
    return node.string();
}

void sysfs_tree::relink(int tty, const fs::path& target) const
{
    const fs::path node = dev() / tty_name(tty);
    // This removes the link itself, not the device it points to, and must come first because a
    // link cannot be created over an existing entry.
    fs::remove(node);
    fs::create_symlink(target, node);
}

fs::path sysfs_tree::latency_timer(const std::string& path, int tty) const
{
    // For path 1-1.2 and tty 0 this ends in 1-1.2/1-1.2:1.0/ttyUSB0/latency_timer.
    return devices() / path / (path + ":1.0") / tty_name(tty) / "latency_timer";
}

}  // namespace zvsim
