/*
 * Reads a program's command line against its option table and prints the usage from the same
 * table. read_options() matches each argument to an entry, refuses repeats and conflicts, converts
 * the value with read_value() and only then calls the handler, stopping at the first problem.
 * Problems travel as strings, where an empty one means success. parse_options() wraps this, does
 * the printing and turns the outcome into a status.
 */
#include "sim/cli/option_table.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "sim/cli/options.h"

namespace zvsim::cli {

namespace {

const option_spec* find_named(const program_spec& program, const std::string& name)
{
    for (const option_spec& option : program.options) {
        // A positional entry's name serves only in messages, so it is passed over here.
        if (!option.positional && name == option.name)
            return &option;
    }
    return nullptr;
}

const option_spec* find_positional(const program_spec& program)
{
    for (const option_spec& option : program.options) {
        if (option.positional)
            return &option;
    }
    return nullptr;
}

// The value of one option; an empty answer when it reads, else the problem.
std::string read_value(const option_spec& option, const char* text, option_value& value)
{
    std::string problem;
    value.text = text;
    switch (option.kind) {
    case value_kind::help:
    case value_kind::text:
        return {};
    case value_kind::flag:
        value.number = 1;
        return {};
    case value_kind::path:
        return *text == '\0' ? std::string(option.name) + " needs a path" : std::string();
    case value_kind::decimal:
    case value_kind::hexadecimal: {
        const auto n = parse_number(option.name, text, option.kind == value_kind::hexadecimal ? 16 : 10, option.min,
                                    option.max, problem);
        if (!n)
            return problem;
        value.number = *n;
        return {};
    }
    case value_kind::baud_or_zero:
        // Zero is taken here because parse_baud() accepts nothing below 1. The comparison is on
        // the text, so "00" goes on to parse_baud() and is refused.
        if (value.text == "0") {
            value.number = 0;
            return {};
        }
        [[fallthrough]];
    case value_kind::baud: {
        // left_out may be null in the table, and a std::string must not be built from a null
        // pointer.
        const auto baud = parse_baud(option.name, text, problem, option.left_out ? option.left_out : "",
                                     option.kind == value_kind::baud_or_zero);
        if (!baud)
            return problem;
        value.number = *baud;
        return {};
    }
    case value_kind::choice:
        // A choice entry must have its choice pointer set. The handler gets the word in
        // value.text; number stays 0.
        for (const char* word : option.choice->words) {
            if (value.text == word)
                return {};
        }
        return std::string(option.name) + " " + value.text + ": " + option.choice->refusal;
    }
    return {};
}

bool conflict(const option_spec& a, const option_spec& b)
{
    // Checked both ways, so it is enough that one of the two entries names the other.
    return (a.conflicts != nullptr && std::strcmp(a.conflicts, b.name) == 0) ||
           (b.conflicts != nullptr && std::strcmp(b.conflicts, a.name) == 0);
}

read_outcome refused(std::string problem) { return {read_outcome::refused, std::move(problem)}; }

}  // namespace

void print_usage(const program_spec& program)
{
    std::string text = std::string("usage: ") + program.name + " " + program.synopsis + "\n\n" + program.about + "\n\n";
    // The extra 2 covers the blanks before each label: with column 10, help starts after 12
    // characters. A label that is longer is not cut; its help follows at once.
    const std::string indent(static_cast<std::size_t>(program.column) + 2, ' ');
    for (const option_spec& option : program.options) {
        std::string label = std::string("  ") + option.label;
        if (label.size() < indent.size())
            label.resize(indent.size(), ' ');
        text += label;
        for (const char* c = option.help; *c != '\0'; ++c) {
            text += *c;
            if (*c == '\n')
                text += indent;
        }
        text += '\n';
    }
    std::fputs(text.c_str(), stdout);
}

read_outcome read_options(const program_spec& program, int argc, char** argv, const option_handler& handle)
{
    const option_spec* positional = find_positional(program);
    std::map<const option_spec*, std::string> given;  // option -> its value's text
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Seen only where an option may stand: in "--baud --help" the second word is taken as the
        // rate's text. Handlers of earlier options have already run by then.
        if (arg == "--help" || arg == "-h")
            return {read_outcome::usage, {}};
        const option_spec* option = nullptr;
        const char* text = argv[i];
        // With a positional entry in the table, a word such as "-x" is its value too; without one,
        // such a word is looked up by name and refused as unknown.
        if (positional != nullptr && arg.rfind("--", 0) != 0) {
            option = positional;
        } else {
            option = find_named(program, arg);
            if (option == nullptr || option->kind == value_kind::help)
                return refused("unknown option " + arg);
            if (option->kind == value_kind::flag) {
                text = "";
            } else {
                if (i + 1 >= argc)
                    return refused(arg + " needs a value");
                text = argv[++i];
            }
        }
        // Looked up before the new value is read, so a repeat is reported even if its value is
        // bad: "--baud 9600 --baud x" is refused with "(9600, then x)".
        const auto before = given.find(option);
        if (before != given.end()) {
            std::string problem = std::string(option->name) + " is given twice";
            if (option->kind != value_kind::flag)
                problem += " (" + before->second + ", then " + text + ")";
            return refused(problem + "; give it once");
        }
        for (const auto& [other, other_text] : given) {
            if (conflict(*option, *other))
                return refused(std::string(other->name) + " and " + option->name +
                               " cannot be given together; give one of them");
        }
        given.emplace(option, text);
        option_value value;
        std::string problem = read_value(*option, text, value);
        // The handler sees only values that read well, and may be left empty when the caller wants
        // just the check.
        if (problem.empty() && handle)
            problem = handle(*option, value);
        if (!problem.empty())
            return refused(problem);
    }
    return {};
}

int parse_options(const program_spec& program, int argc, char** argv, const option_handler& handle)
{
    const read_outcome outcome = read_options(program, argc, argv, handle);
    switch (outcome.kind) {
    case read_outcome::go_on:
        return -1;
    case read_outcome::usage:
        print_usage(program);
        return 0;
    case read_outcome::refused:
        break;
    }
    return refuse(program.name, outcome.problem);
}

}  // namespace zvsim::cli
