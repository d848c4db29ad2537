/*
 * Walks sysfs to list serial ports and to find FTDI devices with the tty bound to each, and writes
 * a device's latency timer. Searches start from process-wide root folders, which are copied out
 * under a mutex so that a scan keeps the same roots while others are installed. find_ftdi_devices
 * filters entries by name and vendor, lets find_tty fill in the tty and timer paths, and sorts the
 * result; set_latency_timer then works from the stored path.
 */
#include "zvbttool/platform/serial_list.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace zvbttool::platform {

bool is_serial_port_name(std::string_view name)
{
    if (name.empty() || name == "USB")
        return false;
    // A slash may only come first: /dev/ttyUSB0 and ttyUSB0 pass, while sub/ttyUSB0 has its first
    // slash at 3 and fails.
    const auto slash = name.find('/');
    return slash == std::string_view::npos || slash == 0;
}

namespace {

std::mutex roots_lock;
usb_serial_roots current_roots;

usb_serial_roots roots_now()
{
    const std::lock_guard<std::mutex> guard(roots_lock);
    return current_roots;
}

// A sysfs attribute's first line; empty when it cannot be read.
std::string read_attribute(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Trailing blanks would otherwise make the length test in read_id fail.
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// A four-digit hexadecimal id attribute; -1 when it is not one.
int read_id(const std::filesystem::path& file)
{
    const std::string text = read_attribute(file);
    // Four digits also bound the value to 0xFFFF, so it fits 16 bits and -1 stays free to mark
    // failure.
    if (text.size() != 4)
        return -1;
    int value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        // For "0403" the value goes 0, 4, 64, 1027, which is 0x0403.
        value = value * 16 + digit;
    }
    return value;
}

// A USB device name ("1-1.10") as numbers (bus, ports) for ordering: ports
// compare as numbers, so 1-1.2 comes before 1-1.10. A name that is not of
// this form orders after the numbered ones, by its text.
std::vector<long> usb_path_key(const std::string& name)
{
    std::vector<long> key;
    // -1 means no digit since the last separator, which is how "1-" and "1--2" are rejected;
    // "1-1.10" gives {1, 1, 10}.
    long number = -1;
    for (const char c : name) {
        if (c >= '0' && c <= '9') {
            number = (number < 0 ? 0 : number * 10) + (c - '0');
            // Checked after each digit, so the number cannot overflow however long the name is.
            if (number > 1000000)
                return {};
            continue;
        }
        if ((c != '-' && c != '.') || number < 0)
            return {};
        key.push_back(number);
        number = -1;
    }
    if (number < 0)
        return {};
    key.push_back(number);
    return key;
}

bool usb_path_before(const ftdi_device& a, const ftdi_device& b)
{
    const std::vector<long> ka = usb_path_key(a.usb_path);
    const std::vector<long> kb = usb_path_key(b.usb_path);
    if (ka.empty() != kb.empty())
        return !ka.empty();
    // Keys compare element by element and a prefix comes first, so a hub 1-1 precedes its child
    // 1-1.2. Equal keys, such as two empty ones, fall through to the text.
    if (ka != kb)
        return ka < kb;
    return a.usb_path < b.usb_path;
}

// The ttyUSB<n> bound under one of the device's interfaces ("<name>:<config>.<n>").
void find_tty(const std::filesystem::path& device_dir, const std::filesystem::path& dev_root, ftdi_device& device)
{
    namespace fs = std::filesystem;
    std::vector<std::string> interfaces;
    std::error_code ec;
    for (fs::directory_iterator it(device_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The colon keeps other names out: for device 1-1, the entry 1-1:1.0 matches but 1-1.2:1.0
        // does not.
        if (name.rfind(device.usb_path + ":", 0) == 0)
            interfaces.push_back(name);
    }
    // Directory order is unspecified; sorting makes the choice of interface repeatable.
    std::sort(interfaces.begin(), interfaces.end());
    for (const std::string& interface : interfaces) {
        std::vector<std::string> ttys;
        std::error_code tty_ec;
        for (fs::directory_iterator it(device_dir / interface, tty_ec), end; !tty_ec && it != end;
             it.increment(tty_ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind("ttyUSB", 0) == 0 && name.size() > 6)
                ttys.push_back(name);
        }
        // An interface without a tty, or one whose folder cannot be read, passes the search on to
        // the next.
        if (ttys.empty())
            continue;
        std::sort(ttys.begin(), ttys.end());
        device.tty = (dev_root / ttys.front()).string();
        device.latency_timer = device_dir / interface / ttys.front() / "latency_timer";
        return;
    }
}

}  // namespace

usb_serial_roots set_usb_serial_roots(usb_serial_roots roots)
{
    const std::lock_guard<std::mutex> guard(roots_lock);
    // The parameter takes the old roots in the swap and carries them back to the caller.
    std::swap(current_roots, roots);
    return roots;
}

std::vector<std::string> serial_device_paths(const usb_serial_roots& roots)
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code ec;
    fs::directory_iterator it(roots.sysfs / "class" / "tty", ec);
    if (ec)
        return paths;
    for (const auto& entry : it) {
        std::error_code link_ec;
        // Virtual terminals have no device link; real and USB serial ports do.
        if (!fs::exists(entry.path() / "device", link_ec))
            continue;
        paths.push_back((roots.dev / entry.path().filename()).string());
    }
    return paths;
}

std::vector<std::string> serial_device_paths() { return serial_device_paths(roots_now()); }

std::string install_serial_roots_from_environment(const std::function<const char*(const char*)>& read_environment)
{
    // Changes gather in this copy and are installed after both variables pass, so a bad second one
    // does not leave the first applied.
    usb_serial_roots roots = roots_now();
    for (const auto& [variable, root] : {std::pair{sysfs_root_variable, &roots.sysfs},
                                         std::pair{dev_root_variable, &roots.dev}}) {
        const char* value = read_environment(variable);
        if (value == nullptr || *value == '\0')
            continue;
        std::error_code ec;
        if (!std::filesystem::is_directory(value, ec))
            return std::string(variable) + " names no folder: " + value;
        *root = value;
    }
    set_usb_serial_roots(std::move(roots));
    return {};
}

ftdi_scan find_ftdi_devices()
{
    namespace fs = std::filesystem;
    const usb_serial_roots roots = roots_now();
    const fs::path usb_devices = roots.sysfs / "bus" / "usb" / "devices";
    ftdi_scan scan;
    std::error_code ec;
    fs::directory_iterator it(usb_devices, ec);
    if (ec)
        return scan;
    // Tells an opened tree without matching devices from one that could not be opened.
    scan.readable = true;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Interfaces carry a colon; root hubs are usb<bus>.
        if (name.find(':') != std::string::npos || name.rfind("usb", 0) == 0)
            continue;
        // An unreadable id reads as -1, which never equals the vendor id.
        if (read_id(it->path() / "idVendor") != ftdi_vendor_id)
            continue;
        const int product = read_id(it->path() / "idProduct");
        if (product < 0)
            continue;
        ftdi_device device;
        device.usb_path = name;
        device.product_id = static_cast<std::uint16_t>(product);
        find_tty(it->path(), roots.dev, device);
        scan.devices.push_back(std::move(device));
    }
    if (ec) {
        // An error partway drops what was found, so a partial list is not taken for a complete
        // one.
        scan.readable = false;
        scan.devices.clear();
        return scan;
    }
    std::sort(scan.devices.begin(), scan.devices.end(), usb_path_before);
    return scan;
}

int set_latency_timer(const ftdi_device& device, unsigned milliseconds)
{
    if (device.latency_timer.empty())
        return ENOENT;
    const int fd = ::open(device.latency_timer.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const std::string text = std::to_string(milliseconds);
    const ssize_t written = ::write(fd, text.data(), text.size());
    // Saved before close, which may overwrite errno.
    const int error = written < 0 ? errno : 0;
    const bool short_write = written >= 0 && static_cast<std::size_t>(written) != text.size();
    // close runs first in the condition, so the descriptor is released on each path; its own error
    // counts only after a full write.
    if (::close(fd) != 0 && error == 0 && !short_write)
        return errno;
    if (error != 0)
        return error;
    return short_write ? EIO : 0;
}

}  // namespace zvbttool::platform
