#pragma once
// Command-line values of the simulator programs (sim/bin): numbers and line
// rates checked against their range, each refusal with a message that names
// the option and what it accepts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zvsim::cli {

// A whole number in [min, max] written in the given base (16 accepts an
// optional 0x); nullopt with `problem` set otherwise.
std::optional<std::uint64_t> parse_number(const std::string& option, const char* text, int base, std::uint64_t min,
                                          std::uint64_t max, std::string& problem);

// A serial rate in baud: any rate the station's serial ports open, standard
// or not (28800 as well as 115200), a whole number from 1 to 4294967295;
// nullopt with `problem` set otherwise. The refusal says what leaving the
// option out gives (left_out: "115200", "an unpaced line") and, when the
// caller takes 0 for an unpaced line (zero_unpaced), that 0 does so.
std::optional<std::uint32_t> parse_baud(const std::string& option, const char* text, std::string& problem,
                                        const std::string& left_out, bool zero_unpaced = false);

// The bytes a second each way of a UART line at baud, 8N1 (10 bits a byte):
// at least 1 for any rate but 0, which stays 0 (an unpaced line).
[[nodiscard]] std::uint32_t uart_bytes_per_second(std::uint32_t baud) noexcept;

// Why a program may not write its files into folder: those of names (paths
// relative to folder) that are already there (a dangling link counts too:
// writing through it would create its target), named in the text with
// "--force overwrites it/them"; "" when none is.
std::string files_in_the_way(const std::filesystem::path& folder, const std::vector<std::string>& names);

// The folder a sample writer writes into: the one given (made when missing)
// or, for an empty text, a new one under the temporary folder named
// <program>.XXXXXX, as an absolute path; without force, files of names
// already there refuse it (refuse: exit status 2). `status` is -1 when the
// folder is taken, else the exit status (1: no temporary folder, told on
// stderr).
struct output_folder {
    std::filesystem::path path;
    int status = -1;
};
output_folder take_output_folder(const char* program, const std::string& folder, bool force,
                                 const std::vector<std::string>& names);

// Prints "<program>: <problem>" and where the options are explained; returns
// the exit status of a refused command line (2).
int refuse(const char* program, const std::string& problem);

}  // namespace zvsim::cli
