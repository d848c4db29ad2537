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
    const read_result got = read({"--baud", "28800x"});
    EXPECT_EQ(got.outcome.problem,
              "--baud 28800x: not a serial rate in baud, a whole number from 1 to 4294967295 (e.g. 9600, 28800, "
              "115200, 921600) or 0 (an unpaced line); leaving the option out gives 115200");
    EXPECT_EQ(read({"--baud", "0"}).outcome.kind, read_outcome::go_on);

    std::string problem;
    for (const char* refused : {"0", "4294967296", "-9600", "", "9600.5"}) {
        EXPECT_FALSE(zvsim::cli::parse_baud("--baud", refused, problem, "an unpaced line")) << refused;
        EXPECT_EQ(problem, "--baud " + std::string(refused) +
                               ": not a serial rate in baud, a whole number from 1 to 4294967295 (e.g. 9600, 28800, "
                               "115200, 921600); leaving the option out gives an unpaced line");
    }
}

// The station opens any rate, standard or not (a DUT link at 28800): the
// simulators' lines take them all.
TEST(option_table, any_rate_the_station_opens_is_taken)
{
    for (const char* rate : {"28800", "14400", "12345", "7", "115200", "4000000", "4294967295"}) {
        std::string problem;
        const auto baud = zvsim::cli::parse_baud("--baud", rate, problem, "115200");
        ASSERT_TRUE(baud) << rate << ": " << problem;
        EXPECT_EQ(std::to_string(*baud), rate);
        EXPECT_EQ(read({"--baud", rate}).outcome.kind, read_outcome::go_on) << rate;
    }
    EXPECT_EQ(zvsim::cli::uart_bytes_per_second(28800), 2880u);
    EXPECT_EQ(zvsim::cli::uart_bytes_per_second(7), 1u);   // paced, however slowly
    EXPECT_EQ(zvsim::cli::uart_bytes_per_second(0), 0u);   // unpaced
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
