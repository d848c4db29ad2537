#pragma once
// The simulator programs' command lines as data: each program (sim/bin) lists
// its options in one table (name, value kind, range, help text), and one
// parser and one usage printer serve them all, with the refusals of
// options.h ("unknown option X", "X needs a value", out-of-range numbers
// and rates) and "--help" / "-h" printing the usage. Every option,
// the positional value included, is taken at most once, and an option that
// conflicts with another is refused when both are given: a command line that
// says two things is refused instead of one of them silently winning.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zvsim::cli {

// How an option's value is read.
enum class value_kind {
    help,          // no value: prints the usage
    decimal,       // a whole number in [min, max]
    hexadecimal,   // the same, in hexadecimal (an optional 0x)
    baud,          // a serial rate, any the station opens
    baud_or_zero,  // "0" (an unpaced line) or a serial rate
    text,          // any text
    path,          // a text that is not empty ("<name> needs a path")
    flag,          // no value: given or not (the handler sees the number 1)
    choice,        // one of the words of the option's choice_spec
};

// The words a choice option accepts, and what its refusal says after
// "<name> <value>: ".
struct choice_spec {
    std::span<const char* const> words;
    const char* refusal;
};

struct option_spec {
    const char* name;     // "--baud"; for the positional value its name in messages ("N")
    value_kind kind;
    std::uint64_t min;    // decimal and hexadecimal only
    std::uint64_t max;
    const char* label;    // the usage's left column, e.g. "--baud N"
    const char* help;     // the usage's right column; its later lines align under the first
    bool positional;      // a value without option name (the first that does not begin with "--")
    // What leaving the option out gives ("115200", "an unpaced line"): the
    // baud kinds' refusal says it.
    const char* left_out = nullptr;
    // An option of the same table that cannot be given together with this one.
    const char* conflicts = nullptr;
    const choice_spec* choice = nullptr;  // choice only
};

struct program_spec {
    const char* name;      // "vdut"
    const char* synopsis;  // what follows "usage: <name> "
    const char* about;     // the paragraph under it
    int column;            // width of the usage's left column
    std::span<const option_spec> options;
};

// One value as read: the number for the numeric kinds and the rates, the
// text for the text kinds.
struct option_value {
    std::string text;
    std::uint64_t number = 0;
};

// Called in command-line order for every option with its value; a non-empty
// answer refuses the command line with that problem.
using option_handler = std::function<std::string(const option_spec& option, const option_value& value)>;

// Prints the usage text to stdout.
void print_usage(const program_spec& program);

// What reading a command line came to.
struct read_outcome {
    enum { go_on, usage, refused } kind = go_on;
    std::string problem;  // the refusal's text
};

// Reads argv against the table, calling handle for each value, without
// printing: "--help" answers usage, a refusal its problem.
read_outcome read_options(const program_spec& program, int argc, char** argv, const option_handler& handle);

// Reads argv against the table, calling handle for each value. Returns -1 when
// the program goes on; otherwise the exit status: 0 after the usage was
// printed, 2 after a refusal (printed by refuse()).
int parse_options(const program_spec& program, int argc, char** argv, const option_handler& handle);

}  // namespace zvsim::cli
