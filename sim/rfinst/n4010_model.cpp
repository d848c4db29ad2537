/*
 * Answers one SCPI command per call by splitting it at the first blank into header and argument
 * and walking a chain of header comparisons. A branch that accepts the command returns; one whose
 * argument or state does not fit falls out of the chain to refuse(), which records the error in
 * both esr and the error queue. Link settings and limits go to the plan entry that selected points
 * at, so a sequence must be added and then selected before it is configured. Runs and disconnects
 * advance only when the host polls their condition.
 */
#include "sim/rfinst/n4010_model.h"

#include <cctype>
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

bool starts(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The sequence names the set knows, upper case.
constexpr const char* sequence_names[] = {
    "OPOWER", "PCONTROL", "MCHAR", "ICFT", "CFDRIFT", "SSENSITIVITY", "MSENSITIVITY", "MILEVEL",
    "RPOWER", "FSMACCURACY", "DPENCODING", "ESENSITIVITY", "BFPERFORM", "EMILEVEL", "GTIME",
};

bool known_sequence(const std::string& name)
{
    for (const char* known : sequence_names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

n4010_model::n4010_model() = default;

// The pointers lead into plan, so adding a sequence or clearing the plan can leave them dangling.
std::vector<const n4010_model::instance*> n4010_model::instances_of(const std::string& name) const
{
    std::vector<const instance*> found;
    for (const auto& entry : plan) {
        if (upper(entry.name) == upper(name)) {
            found.push_back(&entry);
        }
    }
    return found;
}

// Expects name in upper case already; number counts from 1 among entries of that name. In a plan
// of OPOWER, ICFT, OPOWER the pair OPOWER and 2 gives index 2. A number below 1 finds nothing.
int n4010_model::find_instance(const std::string& name, int number) const
{
    int seen = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        // The order of the && matters: seen goes up only when the name matches.
        if (upper(plan[i].name) == name && ++seen == number) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void n4010_model::refuse()
{
    esr |= 0x20;
    error_queue.push_back("-113,\"Undefined header\"");
}

std::vector<std::string> n4010_model::answer(const std::string& command)
{
    // Compared with the whole command, so a prefix may reach into the argument.
    for (const auto& prefix : refused) {
        if (starts(upper(command), upper(prefix))) {
            refuse();
            return {};
        }
    }
    return one(command);
}

std::vector<std::string> n4010_model::one(const std::string& command)
{
    const auto blank = command.find(' ');
    // Without a blank, substr gets npos and the header is the whole command.
    const std::string header = upper(command.substr(0, blank));
    // Keeps the host's spelling for storing; arg_upper is for comparisons.
    const std::string argument = blank == std::string::npos ? std::string() : command.substr(blank + 1);
    const std::string arg_upper = upper(argument);

    if (header == "*IDN?") {
        return {"Agilent Technologies,N4010A," + serial + "," + firmware};
    }
    if (header == "*RST") {
        // The plan, its selection, esr and the queued errors survive a reset.
        personality.clear();
        center_mhz = 0;
        connected = false;
        busy_left = 0;
        drop_left = -2;
        return {};
    }
    if (header == "*CLS") {
        esr = 0;
        // Empties the model's own errors only; the programmed queued_errors remain to be read.
        error_queue.clear();
        return {};
    }
    if (header == "*ESR?") {
        const std::uint8_t value = esr;
        esr = 0;
        return {std::to_string(value)};
    }
    if (header == "SYSTEM:ERROR?") {
        // Programmed errors leave before the model's own. Each query removes one line, so the host
        // can read until "No error".
        if (!queued_errors.empty()) {
            const std::string line = queued_errors.front();
            queued_errors.erase(queued_errors.begin());
            return {line};
        }
        if (!error_queue.empty()) {
            const std::string line = error_queue.front();
            error_queue.erase(error_queue.begin());
            return {line};
        }
        return {"+0,\"No error\""};
    }
    if (header == "SYSTEM:OPTIONS?") {
        return {options};
    }
    if (header == "ABORT") {
        // Ends a run of any length, including the endless one set by -1.
        busy_left = 0;
        return {};
    }
    if (header == "INSTRUMENT:SELECT") {
        // The quotes belong to the argument and are cut off before storing. Any other name falls
        // through to refuse().
        if (arg_upper == "\"RFA\"" || arg_upper == "\"LINK\"") {
            personality = arg_upper.substr(1, arg_upper.size() - 2);
            return {};
        }
    } else if (header == "LINK:TYPE" && arg_upper == "TESTMODE") {
        return {};
    } else if (header == "LINK:EUT:BDADDRESS:CLEAR") {
        return {};
    } else if (header == "SENSE:FREQUENCY:CENTER") {
        center_mhz = std::atoi(argument.c_str());
        return {};
    } else if (header == "SEQUENCE:LOOP") {
        loop = argument;
        return {};
    } else if (header == "INITIATE:IMMEDIATE") {
        ++runs;
        busy_left = run_busy_polls;
        // A run under the link personality also makes the connection, and cancels a drop still
        // pending from an earlier disconnect.
        if (personality == "LINK") {
            connected = true;
            drop_left = -2;
        }
        return {};
    } else if (header == "STATUS:OPERATION:CONDITION?") {
        // With 2 busy polls the replies are 512, 512, 0. A negative count is not lowered, so it
        // reports 512 until ABORT, *RST or a new run.
        if (busy_left == 0) {
            return {"0"};
        }
        if (busy_left > 0) {
            --busy_left;
        }
        return {"512"};
    } else if (header == "STATUS:OPERATION:LINK:BLUETOOTH:CONDITION?") {
        // With link_drop_polls at 1, the first poll after the disconnect lowers the count to 0 and
        // still answers 8; the second finds 0 and answers 0. Both -1 (stays up) and -2 (nothing
        // pending) skip the countdown.
        if (connected && drop_left >= 0) {
            if (drop_left == 0) {
                connected = false;
            } else {
                --drop_left;
            }
        }
        return {connected ? "8" : "0"};
    } else if (header == "LINK:CONTROL:DISCONNECT:IMMEDIATE") {
        if (connected) {
            drop_left = link_drop_polls;
        }
        return {};
    } else if (header == "LINK:INQUIRY:DURATION") {
        inquiry_duration = argument;
        return {};
    } else if (header == "SENSE:CORRECTION:LOSS") {
        cable_loss_state = argument;
        return {};
    } else if (header == "SENSE:CORRECTION:LOSS:FIXED") {
        cable_loss = argument;
        return {};
    } else if (header == "SEQUENCE:TESTMODE:ACTIVE") {
        testmode_active = argument != "0";
        return {};
    } else if (header == "SEQUENCE:CLEAR") {
        plan.clear();
        // The old index would point outside the emptied plan.
        selected = -1;
        return {};
    } else if (header == "SEQUENCE:ADD") {
        // The new entry is not selected by this. Unknown names fall through to refuse().
        if (known_sequence(arg_upper)) {
            plan.push_back({argument, {}, {}});
            return {};
        }
    } else if (header == "SEQUENCE:SELECT") {
        const auto comma = arg_upper.find(',');
        if (comma != std::string::npos) {
            // "OPOWER,2" asks for the second OPOWER. If there is none, the earlier selection stays
            // and the command is refused.
            const int index = find_instance(arg_upper.substr(0, comma), std::atoi(arg_upper.c_str() + comma + 1));
            if (index >= 0) {
                selected = index;
                return {};
            }
        }
    } else if (header == "SEQUENCE:SELECT?") {
        if (!selection_reply.empty()) {
            return {selection_reply};
        }
        if (selected < 0) {
            return {"\"\""};
        }
        // The reverse of find_instance: counts entries of the same name up to and including the
        // selected one. In OPOWER, ICFT, OPOWER with index 2 selected, the reply is "OPOWER,2".
        int number = 0;
        for (int i = 0; i <= selected; ++i) {
            number += upper(plan[static_cast<std::size_t>(i)].name) == upper(plan[static_cast<std::size_t>(selected)].name);
        }
        return {plan[static_cast<std::size_t>(selected)].name + "," + std::to_string(number)};
    } else if (header == "LINK:CONFIGURE:PACKET:TYPE?") {
        if (selected >= 0) {
            const auto& settings = plan[static_cast<std::size_t>(selected)].settings;
            // The key is the header under which the general LINK:CONFIGURE: branch below stores
            // the setting; DH1 stands in until it is set.
            const auto found = settings.find("LINK:CONFIGURE:PACKET:TYPE");
            return {found == settings.end() ? "DH1" : found->second};
        }
        return {"DH1"};
    } else if (header == "LINK:CONFIGURE:DEFAULT") {
        if (selected >= 0) {
            // Limits of the instance are kept.
            plan[static_cast<std::size_t>(selected)].settings.clear();
            return {};
        }
    } else if (starts(header, "LINK:CONFIGURE:") && !argument.empty()) {
        // Has to come after the packet type query and DEFAULT, which share its prefix. A setting
        // sent twice keeps the last value.
        if (selected >= 0) {
            plan[static_cast<std::size_t>(selected)].settings[header] = argument;
            return {};
        }
    } else if (starts(header, "CALCULATE:") && header.find(":LIMIT:FAIL?") != std::string::npos) {
        // "CALCULATE:OPOWER:LIMIT:FAIL? 1" gives the name OPOWER and the key "OPOWER,1"; the 10 is
        // the length of "CALCULATE:". This branch must precede the next, whose condition also fits
        // a verdict query.
        const std::string name = header.substr(10, header.find(":LIMIT:") - 10);
        const auto found = verdicts.find(name + "," + argument);
        return {found == verdicts.end() ? "0" : found->second};
    } else if (starts(header, "CALCULATE:") && header.find(":LIMIT:") != std::string::npos) {
        const std::string name = header.substr(10, header.find(":LIMIT:") - 10);
        if (known_sequence(name) && selected >= 0) {
            plan[static_cast<std::size_t>(selected)].limits.push_back(command);
            return {};
        }
    } else if (header == "FETCH:FOFFSET?") {
        return {cw_input ? heard_reading(true) : cw_offset};
    } else if (header == "FETCH:APOWER?") {
        return {cw_input ? heard_reading(false) : cw_power};
    } else if (header == "FETCH:GTIME?") {
        // The key is the whole query with its argument, so the same header can have a different
        // reply for each argument.
        const auto found = values.find(upper(command));
        return {found == values.end() ? guard_time : found->second};
    } else if (starts(header, "FETCH:") && header.back() == '?') {
        // Offset, power and guard time were answered above, so default_value does not reach them.
        const auto found = values.find(upper(command));
        return {found == values.end() ? default_value : found->second};
    }
    // Reached by unknown headers and by known ones that did not accept their argument or had no
    // instance selected.
    refuse();
    return {};
}

std::string n4010_model::heard_reading(bool offset)
{
    // The long long makes the product 64 bits wide: 2402 MHz is 2402000000 Hz, more than a 32-bit
    // int holds.
    constexpr long long hz_per_mhz = 1000000;
    const std::optional<cw_carrier> heard = hear_carriers(cw_input(center_mhz * hz_per_mhz), collisions, beat);
    return reading_text(heard, offset, offset ? no_signal_offset : no_signal_power);
}

}  // namespace zvsim::rfinst
