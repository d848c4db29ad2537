// The simulator programs' option table: flags (no value) and choices among
// fixed words, read and refused like the other value kinds.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/cli/option_table.h"

namespace test_option_kinds {

using zvsim::cli::value_kind;

constexpr const char* models[] = {"MT8852B", "MT8850A"};
constexpr zvsim::cli::choice_spec model_choice = {models, "MT8852B or MT8850A"};

constexpr zvsim::cli::option_spec options_table[] = {
    {"--model", value_kind::choice, 0, 0, "--model NAME", "the model.", false, nullptr, nullptr, &model_choice},
    {"--log", value_kind::flag, 0, 0, "--log", "print the log.", false},
    {"--delay", value_kind::decimal, 0, 10, "--delay MS", "wait.", false},
    {"--help", value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {"vtest", "[--model NAME] [--log]", "A test program.", 14,
                                              options_table};

struct argv_case {
    std::vector<std::string> args;
    int status;           // -1: the program goes on
    std::string handled;  // the handler's calls, "name=value;" each
    std::string refusal;  // the first line on standard error
};

// A case as its test's name shows it: the arguments (an empty one as ''),
// not the bytes of the object.
void PrintTo(const argv_case& c, std::ostream* os)
{
    for (std::size_t i = 0; i < c.args.size(); ++i)
        *os << (i == 0 ? "" : " ") << (c.args[i].empty() ? "''" : c.args[i]);
}

class option_table_kinds : public testing::TestWithParam<argv_case> {};

TEST_P(option_table_kinds, reads_or_refuses)
{
    const argv_case& c = GetParam();
    std::vector<std::string> storage = {"vtest"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage)
        argv.push_back(arg.data());

    std::string handled;
    testing::internal::CaptureStderr();
    const int status = zvsim::cli::parse_options(
        program, static_cast<int>(argv.size()), argv.data(),
        [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            handled += std::string(option.name) + "=" + value.text + ";";
            return std::string();
        });
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(err.substr(0, err.find('\n')), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    cases, option_table_kinds,
    testing::Values(
        argv_case{{"--log"}, -1, "--log=;", ""},
        // A flag takes no value: what follows is the next option.
        argv_case{{"--log", "--model", "MT8850A"}, -1, "--log=;--model=MT8850A;", ""},
        argv_case{{"--log", "--log"}, 2, "--log=;", "vtest: --log is given twice; give it once"},
        argv_case{{"--log", "MT8850A"}, 2, "--log=;", "vtest: unknown option MT8850A"},
        argv_case{{"--model", "MT8852B"}, -1, "--model=MT8852B;", ""},
        // A choice matches its words exactly.
        argv_case{{"--model", "mt8852b"}, 2, "", "vtest: --model mt8852b: MT8852B or MT8850A"},
        argv_case{{"--model", ""}, 2, "", "vtest: --model : MT8852B or MT8850A"},
        argv_case{{"--model", "MT8852"}, 2, "", "vtest: --model MT8852: MT8852B or MT8850A"},
        argv_case{{"--model"}, 2, "", "vtest: --model needs a value"},
        // The word after a choice is its value even when it looks like an option.
        argv_case{{"--model", "--log"}, 2, "", "vtest: --model --log: MT8852B or MT8850A"},
        argv_case{{"--delay", "3", "--log"}, -1, "--delay=3;--log=;", ""}));

TEST(option_table_usage, lists_flags_and_choices_like_other_options)
{
    testing::internal::CaptureStdout();
    zvsim::cli::print_usage(program);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "usage: vtest [--model NAME] [--log]\n\nA test program.\n\n"
              "  --model NAME  the model.\n"
              "  --log         print the log.\n"
              "  --delay MS    wait.\n"
              "  --help        show this text.\n");
}

}  // namespace
