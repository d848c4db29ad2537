#include "sim/cli/option_table.h"

#include <cstdio>

#include "sim/cli/options.h"

namespace zvsim::cli {

namespace {

const option_spec* find_named(const program_spec& program, const std::string& name)
{
    for (const option_spec& option : program.options) {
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
    case value_kind::flag:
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
        if (value.text == "0") {
            value.number = 0;
            return {};
        }
        [[fallthrough]];
    case value_kind::baud: {
        const auto baud = parse_baud(option.name, text, problem);
        if (!baud)
            return problem;
        value.number = *baud;
        return {};
    }
    case value_kind::choice:
        for (const char* word : option.choice->words) {
            if (value.text == word)
                return {};
        }
        return std::string(option.name) + " " + value.text + ": " + option.choice->refusal;
    }
    return {};
}

}  // namespace

void print_usage(const program_spec& program)
{
    std::string text = std::string("usage: ") + program.name + " " + program.synopsis + "\n\n" + program.about + "\n\n";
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

int parse_options(const program_spec& program, int argc, char** argv, const option_handler& handle)
{
    const option_spec* positional = find_positional(program);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            print_usage(program);
            return 0;
        }
        const option_spec* option = nullptr;
        const char* text = argv[i];
        if (positional != nullptr && arg.rfind("--", 0) != 0) {
            option = positional;
        } else {
            option = find_named(program, arg);
            if (option == nullptr || option->kind == value_kind::help)
                return refuse(program.name, "unknown option " + arg);
            if (option->kind == value_kind::flag) {
                text = "";
            } else {
                if (i + 1 >= argc)
                    return refuse(program.name, arg + " needs a value");
                text = argv[++i];
            }
        }
        option_value value;
        std::string problem = read_value(*option, text, value);
        if (problem.empty() && handle)
            problem = handle(*option, value);
        if (!problem.empty())
            return refuse(program.name, problem);
    }
    return -1;
}

}  // namespace zvsim::cli
