/*
 * Checks command-line values for the simulator programs and settles where their output goes.
 * parse_baud() builds on the strict parse_number() and puts its own message in place of the
 * general one; both hand the problem back as text. take_output_folder() prints its failures itself
 * and reports them through a status, using files_in_the_way() to find names that already exist.
 */
#include "sim/cli/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // strtoull reports overflow through errno, which it does not clear on success, so it is zeroed
    // first. The test of end refuses trailing text such as "12x".
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, base);
    if (errno != 0 || end == text || *end != '\0' || n < min || n > max)
        return refuse();
    return n;
}

std::optional<std::uint32_t> parse_baud(const std::string& option, const char* text, std::string& problem,
                                        const std::string& left_out, bool zero_unpaced)
{
    constexpr std::uint64_t highest = 0xFFFFFFFFu;
    // The upper bound is the largest 32-bit value, so the cast below loses nothing.
    const auto n = parse_number(option, text, 10, 1, highest, problem);
    if (!n) {
        problem = option + " " + text + ": not a serial rate in baud, a whole number from 1 to " +
                  std::to_string(highest) + " (e.g. 9600, 28800, 115200, 921600)" +
                  (zero_unpaced ? " or 0 (an unpaced line)" : "") + "; leaving the option out gives " + left_out;
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*n);
}

std::uint32_t uart_bytes_per_second(std::uint32_t baud) noexcept
{
    constexpr std::uint32_t bits_a_byte = 10;   // start, 8 data and stop bits
    if (baud == 0)
        return 0;
    // Rounds down but not to 0, which stands for an unpaced line: 115200 gives 11520, and 5 gives
    // 1.
    return baud < bits_a_byte ? 1 : baud / bits_a_byte;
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
        // symlink_status does not follow links, so a dangling link counts as in the way. So does a
        // name whose status cannot be read, since its type is then not not_found.
        if (std::filesystem::symlink_status(folder / name, ec).type() != std::filesystem::file_type::not_found)
            found.push_back(name);
    }
    if (found.empty())
        return {};
    std::string listed = found[0];
    // Only the last name is joined with "and": three names read "a, b and c".
    for (std::size_t i = 1; i < found.size(); ++i)
        listed += (i + 1 == found.size() ? " and " : ", ") + found[i];
    const bool many = found.size() > 1;
    return listed + (many ? " are" : " is") + " already in " + folder.string() + "; --force overwrites " +
           (many ? "them" : "it");
}

output_folder take_output_folder(const char* program, const std::string& folder, bool force,
                                 const std::vector<std::string>& names)
{
    namespace fs = std::filesystem;
    output_folder taken;
    std::string chosen = folder;
    if (chosen.empty()) {
        std::string pattern = (fs::temp_directory_path() / (std::string(program) + ".XXXXXX")).string();
        // mkdtemp creates the folder and writes its final name over the X's in pattern, which is
        // why the string is passed writable and copied only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "%s: mkdtemp: %s\n", program, std::strerror(errno));
            taken.status = 1;
            return taken;
        }
        chosen = pattern;
    }
    std::error_code ec;
    fs::create_directories(chosen, ec);
    taken.path = fs::absolute(chosen);
    if (!force) {
        const std::string in_the_way = files_in_the_way(taken.path, names);
        // The path stays set after this refusal; only status shows that the folder is not to be
        // used.
        if (!in_the_way.empty())
            taken.status = refuse(program, in_the_way);
    }
    return taken;
}

}  // namespace zvsim::cli
