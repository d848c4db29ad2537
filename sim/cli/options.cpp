#include "sim/cli/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "zvbttool/platform/serial_port.h"

namespace zvsim::cli {

std::optional<std::uint64_t> parse_number(const std::string& option, const char* text, int base, std::uint64_t min,
                                          std::uint64_t max, std::string& problem)
{
    const std::string value = text;
    const std::string range = base == 16 ? " (hexadecimal)" : "";
    const auto refuse = [&] {
        problem = option + " " + value + ": expected a whole number from " + std::to_string(min) + " to " +
                  std::to_string(max) + range;
        return std::nullopt;
    };
    // strtoull accepts a sign and blanks; a count or size here has neither.
    if (value.empty() || value.find_first_of("+- \t") != std::string::npos)
        return refuse();
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, base);
    if (errno != 0 || end == text || *end != '\0' || n < min || n > max)
        return refuse();
    return n;
}

std::optional<std::uint32_t> parse_baud(const std::string& option, const char* text, std::string& problem,
                                        const std::string& left_out, bool zero_unpaced)
{
    const auto n = parse_number(option, text, 10, 1, 4000000, problem);
    if (!n || !zvbttool::platform::serial_port::baud_supported(static_cast<std::uint32_t>(*n))) {
        problem = option + " " + text + ": not a standard serial rate (e.g. 9600, 57600, 115200, 230400, 460800, 921600)" +
                  (zero_unpaced ? " nor 0 (an unpaced line)" : "") + "; leaving the option out gives " + left_out;
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*n);
}

int refuse(const char* program, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\n(%s --help explains the options)\n", program, problem.c_str(), program);
    return 2;
}

std::string files_in_the_way(const std::filesystem::path& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    for (const std::string& name : names) {
        std::error_code ec;
        if (std::filesystem::symlink_status(folder / name, ec).type() != std::filesystem::file_type::not_found)
            found.push_back(name);
    }
    if (found.empty())
        return {};
    std::string listed = found[0];
    for (std::size_t i = 1; i < found.size(); ++i)
        listed += (i + 1 == found.size() ? " and " : ", ") + found[i];
    const bool many = found.size() > 1;
    return listed + (many ? " are" : " is") + " already in " + folder.string() + "; --force overwrites " +
           (many ? "them" : "it");
}

}  // namespace zvsim::cli
