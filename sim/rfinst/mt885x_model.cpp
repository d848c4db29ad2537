/*
 * Answers a command line by cutting it at semicolons and running each piece, upper-cased, through
 * a chain of comparisons in which the first match decides the reply. Setters return no lines and
 * leave their effect in the public members, while queries build one line from them. A rejected
 * command shows only as bit 0x20 in esr, which the host has to fetch with *ESR?. A run is a
 * countdown: RUN loads busy_left, and the *INS? polls that follow use it up.
 */
#include "sim/rfinst/mt885x_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zvsim::rfinst {

namespace {

std::string upper(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    // Cannot fail here: begin has already found a character that is not blank.
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool starts(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal, and an empty prefix matches every text.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The script number after the first blank ("OPCFG 3,..." gives 3), or -1.
int script_of(const std::string& command)
{
    const auto blank = command.find(' ');
    if (blank == std::string::npos) {
        return -1;
    }
    char* end = nullptr;
    const long n = std::strtol(command.c_str() + blank + 1, &end, 10);
    // strtol leaves end at its start when it finds no digits, which tells a missing number from a
    // real 0.
    if (end == command.c_str() + blank + 1) {
        return -1;
    }
    return static_cast<int>(n);
}

constexpr const char* modes[] = {"SCRIPT", "STEST", "SIGGEN", "CWMEAS"};

// Upper case, because they are compared with the upper-cased command. The number after the name
// picks the script that stores the command.
constexpr const char* config_commands[] = {
    "OPCFG",  "PCCFG",  "ICCFG",  "CDCFG",  "SSCFG",   "MSCFG",    "MICFG",   "MPCFG",   "EPCCFG",
    "ERPCFG", "ECMCFG", "EDPCFG", "EBSCFG", "EFSCFG",  "EMPCFG",   "LEOPCFG", "LEICDCFG", "LEMICFG",
    "LESSCFG", "LEPRICFG", "LEMPCFG",
};

}  // namespace

mt885x_model::mt885x_model() = default;

void mt885x_model::power_cycle()
{
    // Assigned, not or-ed: error bits from before the power cycle are gone. Readings, results and
    // stored configuration stay as they were.
    esr = 0x80;
    mode = "SCRIPT";
    running = false;
    // Needs 64 bits: the default 6201234567 does not fit in 32 and becomes 6201234568.
    const long long next = std::atoll(serial.c_str()) + 1;
    serial = std::to_string(next);
}

std::string mt885x_model::next_reading(std::deque<std::string>& series)
{
    if (series.empty()) {
        return "0";
    }
    std::string value = series.front();
    // The last reading stays in the series, so a series of A, B answers A, B, B and so on.
    if (series.size() > 1) {
        series.pop_front();
    }
    return value;
}

// Callers test cw_input first. Both the offset and the power reading pass the same beat and
// collisions, so the two queries share that state.
std::string mt885x_model::heard_reading(bool offset)
{
    const std::optional<cw_carrier> heard = hear_carriers(cw_input(cw_frequency_hz), collisions, beat);
    return reading_text(heard, offset, offset ? no_signal_offset : no_signal_power);
}

// Programmed values go first and use up no busy polls. With run_busy_polls at 2, the polls after
// RUN give 0, 0 and then 4, or 5 when run_fails is set.
std::uint8_t mt885x_model::next_ins()
{
    if (!ins_series.empty()) {
        const std::uint8_t value = ins_series.front();
        ins_series.pop_front();
        return value;
    }
    if (running && busy_left > 0) {
        --busy_left;
        return 0x00;
    }
    return static_cast<std::uint8_t>(0x04 | (run_fails ? 0x01 : 0x00));
}

std::vector<std::string> mt885x_model::answer(const std::string& line)
{
    // "OPMD CWMEAS; *OPC": several commands on one line.
    std::vector<std::string> out;
    std::size_t start = 0;
    // The <= lets start equal the size after a trailing semicolon; that empty piece is skipped
    // below. For "OPMD CWMEAS; *OPC" start goes 0, 12, 18, and 18 is past the size of 17, which
    // ends the loop.
    while (start <= line.size()) {
        auto end = line.find(';', start);
        if (end == std::string::npos) {
            end = line.size();
        }
        const std::string command = trim(line.substr(start, end - start));
        if (!command.empty()) {
            auto replies = one(command);
            out.insert(out.end(), replies.begin(), replies.end());
        }
        start = end + 1;
    }
    return out;
}

std::vector<std::string> mt885x_model::one(const std::string& command)
{
    // Only the matching uses the upper-cased copy; commands kept for the tests are stored as the
    // host wrote them.
    const std::string u = upper(command);
    // Checked before everything else, so even *IDN? or *ESR? can be refused. A refused *ESR? adds
    // the error bit and clears nothing.
    for (const auto& prefix : refused) {
        if (starts(u, upper(prefix))) {
            esr |= 0x20;
            return {};
        }
    }
    if (u == "*IDN?") {
        return {"ANRITSU," + model + "," + serial + "," + firmware};
    }
    if (u == "*ESR?") {
        // Reading clears the register, so the value is copied before the reset.
        const std::uint8_t value = esr;
        esr = 0;
        return {std::to_string(value)};
    }
    if (u == "*INS?") {
        return {std::to_string(next_ins())};
    }
    if (u == "*RST") {
        // Leaves esr, the CW settings and the stored script configuration alone.
        mode = "SCRIPT";
        running = false;
        return {};
    }
    if (u == "*CLS") {
        esr = 0;
        return {};
    }
    if (u == "*OPC") {
        esr |= 0x01;
        return {};
    }
    if (u == "ERRLST") {
        return {error_list};
    }
    if (u == "STERR") {
        return {self_test};
    }
    if (u == "OPTSTATUS?") {
        return {options};
    }
    if (u == "OPMD?") {
        return {mode};
    }
    if (starts(u, "OPMD ")) {
        const std::string wanted = trim(u.substr(5));
        if (std::find(std::begin(modes), std::end(modes), wanted) == std::end(modes)) {
            esr |= 0x20;
            return {};
        }
        mode = wanted;
        return {};
    }
    if (u == "CWMEAS?") {
        char reply[96];
        // The defaults read back as "FREQ,2402000000,0.001".
        std::snprintf(reply, sizeof reply, "FREQ,%lld,%g", cw_frequency_hz, cw_gate_s);
        return {reply};
    }
    if (starts(u, "CWMEAS FREQ,")) {
        // CWMEAS FREQ,<MHz>e6,<ms>e-3
        const std::string rest = u.substr(12);
        const auto comma = rest.find(',');
        if (comma == std::string::npos) {
            esr |= 0x20;
            return {};
        }
        // strtod takes the exponent form, so "2402E6" becomes 2402000000 Hz and "1E-3" a gate of
        // 0.001 s.
        cw_frequency_hz = static_cast<long long>(std::strtod(rest.substr(0, comma).c_str(), nullptr));
        cw_gate_s = std::strtod(rest.substr(comma + 1).c_str(), nullptr);
        return {};
    }
    if (u == "CWRESULT FREQOFF") {
        return {cw_input ? heard_reading(true) : next_reading(freq_offsets)};
    }
    if (u == "CWRESULT POWER") {
        return {cw_input ? heard_reading(false) : next_reading(powers)};
    }
    if (starts(u, "ORESULT TEST,0,")) {
        const std::string name = trim(u.substr(15));
        for (const auto& r : results) {
            // The appended 0 is part of the stored line: a query for OP finds "OP0,...". The first
            // match wins and goes out in its stored case.
            if (starts(upper(r), name + "0")) {
                return {r};
            }
        }
        return {"NORESULT"};
    }
    if (starts(u, "XRESULT ")) {
        // XRESULT <name>, <item>
        const std::string rest = u.substr(8);
        const auto comma = rest.find(',');
        const std::string name = trim(rest.substr(0, comma));
        const std::string item = comma == std::string::npos ? std::string() : trim(rest.substr(comma + 1));
        // "XRESULT OP, HOPOFFL" looks for a line starting "XOP,HOPOFFL". Without a comma the item
        // is empty, and the first line starting "XOP," answers.
        const std::string wanted = "X" + name + "," + item;
        for (const auto& r : results) {
            if (starts(upper(r), wanted)) {
                return {r};
            }
        }
        return {"NORESULT"};
    }
    if (starts(u, "SYSCFG ")) {
        system_config.push_back(command);
        return {};
    }
    if (starts(u, "SCPTSEL ")) {
        selected_script = script_of(u);
        return {};
    }
    if (u == "RUN") {
        ++runs;
        running = true;
        // A second RUN starts the countdown afresh, even in the middle of a run.
        busy_left = run_busy_polls;
        return {};
    }
    if (u == "DISCONNECT") {
        running = false;
        return {};
    }
    if (starts(u, "SCPTCFG ") || starts(u, "PATHOFF ") || starts(u, "FIXEDOFF ") || starts(u, "TXPWR ")) {
        const int script = script_of(u);
        // Also catches the -1 that script_of gives when no number follows the blank.
        if (script < 1 || script > 10) {
            esr |= 0x20;
            return {};
        }
        script_config[script].push_back(command);
        return {};
    }
    for (const char* name : config_commands) {
        // The added blank demands the whole name: "OPCFG 3" matches, "OPCFGX 3" does not.
        if (starts(u, std::string(name) + " ")) {
            const int script = script_of(u);
            if (script < 1 || script > 10) {
                esr |= 0x20;
                return {};
            }
            script_config[script].push_back(command);
            return {};
        }
    }
    esr |= 0x20;   // not a command of this instrument
    return {};
}

}  // namespace zvsim::rfinst
