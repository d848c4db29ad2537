#pragma once
// Faults a simulated device injects into its replies, one plan per command.

#include <cstdint>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zvsim::vdut {

using zvbttool::byte_vector;

enum class fault_kind {
    fault_kind_no_reply,           // the command runs, nothing is sent
    fault_kind_status_only,        // a Command Status (status 0) instead of the Command Complete
    fault_kind_foreign_complete,   // a Command Complete for other_opcode first, then the reply
    fault_kind_stray_byte,         // the byte `value` before the reply
    fault_kind_split,              // the reply in two writes: its first `length` bytes (indicator
                                   // included), then gap_ms later the rest
    fault_kind_coalesce,           // the reply and the event `event_code`/`event_params` in one write
                                   // (event first when `before` is set)
    fault_kind_short_reply,        // return parameters cut to `length` bytes
    fault_kind_long_reply,         // `length` bytes 0xEE added behind the return parameters
    fault_kind_truncated_complete, // a Command Complete whose parameter length is `length` (0 to 2)
    fault_kind_wrong_echo,         // return parameter byte `index` changed (xor 0x01)
    fault_kind_status,             // status byte replaced by `value`
    fault_kind_hardware_error,     // a Hardware Error event (code `value`) before the reply
    fault_kind_delay,              // the reply gap_ms late
    fault_kind_vanish,             // the link disappears instead of replying
};

// Every command matches this opcode.
inline constexpr std::uint32_t fault_any_command = 0x10000;

struct fault {
    fault_kind kind = fault_kind::fault_kind_no_reply;
    std::uint32_t opcode = fault_any_command;   // the command it applies to
    std::uint32_t skip = 0;                     // matching commands to let pass first
    bool persistent = false;                    // applies to every match, not only the next one

    std::uint8_t value = 0;                     // status, stray byte or hardware error code
    std::size_t length = 0;                     // split point, cut length
    std::size_t index = 2;                      // byte a wrong echo changes (2: address low)
    std::uint16_t other_opcode = 0x0C03;        // foreign Command Complete
    std::uint32_t gap_ms = 20;                  // split gap, delay
    std::uint8_t event_code = 0x13;             // coalesced event
    byte_vector event_params;                   // empty: one completed packet on handle 0x0001
    bool before = false;
};

// Takes the faults due for one command out of a plan: those for the opcode
// (or for any command) whose skip count has run out. A fault still skipping
// counts this command down; a persistent fault stays in the plan.
template <class Fault>
std::vector<Fault> take_due_faults(std::vector<Fault>& plan, std::uint32_t opcode, std::uint32_t any)
{
    std::vector<Fault> due;
    for (auto it = plan.begin(); it != plan.end();) {
        if (it->opcode != any && it->opcode != opcode) {
            ++it;
            continue;
        }
        if (it->skip > 0) {
            --it->skip;
            ++it;
            continue;
        }
        due.push_back(*it);
        if (it->persistent)
            ++it;
        else
            it = plan.erase(it);
    }
    return due;
}

}  // namespace zvsim::vdut
