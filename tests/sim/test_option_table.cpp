// The simulator programs' command lines: one table per program, one reader.
// A command line that says two things (a value given twice, two options that
// set the same thing) is refused instead of one of them silently winning, and
// a rate's refusal says what leaving the option out gives.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/cli/option_table.h"
#include "sim/cli/options.h"

namespace test_option_table {

using zvsim::cli::option_spec;
using zvsim::cli::read_outcome;
using zvsim::cli::value_kind;

// Shaped like vline's and vdut's tables.
constexpr option_spec line_options[] = {
    {"N", value_kind::decimal, 1, 8, "N", "devices.", true},
    {"--folder", value_kind::text, 0, 0, "--folder DIR", "where.", false},
    {"--force", value_kind::flag, 0, 0, "--force", "overwrite.", false},
    {"--baud", value_kind::baud_or_zero, 0, 0, "--baud N", "pace.", false, "115200"},
    {"--rate", value_kind::decimal, 1, 400000, "--rate B", "pace.", false, nullptr, "--baud"},
    {"--help", value_kind::help, 0, 0, "--help", "show this text.", false},
};
constexpr zvsim::cli::program_spec line_program = {"vline", "[N]", "About.", 14, line_options};

struct read_result {
    read_outcome outcome;
    std::vector<std::string> seen;  // "name=text" in the order handed over
};

read_result read(std::vector<std::string> args)
{
    args.insert(args.begin(), "vline");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    read_result r;
    r.outcome = zvsim::cli::read_options(line_program, static_cast<int>(argv.size()), argv.data(),
                                         [&](const option_spec& option, const zvsim::cli::option_value& value) {
                                             r.seen.push_back(std::string(option.name) + "=" + value.text);
                                             return std::string();
                                         });
    return r;
}

TEST(option_table, each_option_once_and_no_two_that_conflict)
{
    struct row {
        std::vector<std::string> args;
        std::string problem;  // "" when the line goes on
    };
    const std::vector<row> rows = {
        {{"3", "--baud", "9600", "--folder", "/tmp/x", "--force"}, ""},
        {{"3", "4"}, "N is given twice (3, then 4); give it once"},
        {{"--baud", "9600", "--baud", "0"}, "--baud is given twice (9600, then 0); give it once"},
        {{"--force", "--force"}, "--force is given twice; give it once"},
        {{"--baud", "9600", "--rate", "960"}, "--baud and --rate cannot be given together; give one of them"},
        {{"--rate", "960", "--baud", "9600"}, "--rate and --baud cannot be given together; give one of them"},
        {{"--force", "3"}, ""},
        {{"--rate"}, "--rate needs a value"},
    };
    for (const row& r : rows) {
        const read_result got = read(r.args);
        EXPECT_EQ(got.outcome.problem, r.problem) << testing::PrintToString(r.args);
        EXPECT_EQ(got.outcome.kind, r.problem.empty() ? read_outcome::go_on : read_outcome::refused)
            << testing::PrintToString(r.args);
    }
    // A flag takes no value: what follows it is the next argument.
    EXPECT_EQ(read({"--force", "3"}).seen, (std::vector<std::string>{"--force=", "N=3"}));
}

TEST(option_table, a_refused_rate_says_what_leaving_it_out_gives)
{
    const read_result got = read({"--baud", "12345"});
    EXPECT_EQ(got.outcome.problem,
              "--baud 12345: not a standard serial rate (e.g. 9600, 57600, 115200, 230400, 460800, 921600) nor 0 "
              "(an unpaced line); leaving the option out gives 115200");
    EXPECT_EQ(read({"--baud", "0"}).outcome.kind, read_outcome::go_on);

    std::string problem;
    EXPECT_FALSE(zvsim::cli::parse_baud("--baud", "7", problem, "an unpaced line"));
    EXPECT_EQ(problem,
              "--baud 7: not a standard serial rate (e.g. 9600, 57600, 115200, 230400, 460800, 921600); leaving the "
              "option out gives an unpaced line");
}

TEST(option_table, refusals_exit_2_and_help_exits_0)
{
    std::vector<std::string> args = {"vline", "3", "4"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvsim::cli::parse_options(line_program, 3, argv.data(), nullptr), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vline: N is given twice"), std::string::npos);
    EXPECT_EQ(zvsim::cli::parse_options(line_program, 2, argv.data(), nullptr), -1);
}

}  // namespace
