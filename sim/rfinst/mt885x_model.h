#pragma once
// A simulated Anritsu MT8850A / MT8852A / MT8852B as its GPIB command set
// shows it: identification, the standard event and instrument status
// registers, operation modes, CW measurements with programmed readings,
// the script configuration (stored per script), script runs and programmed
// result lines. The simulator keeps its own reading of the commands.
// Not thread-safe by itself: the instrument_core serialises it (program it
// under the core's mutex while a server runs).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/rfinst/cw_input.h"
#include "sim/rfinst/instrument_core.h"

namespace zvsim::rfinst {

class mt885x_model : public instrument_model {
public:
    mt885x_model();

    std::vector<std::string> answer(const std::string& command) override;

    // --- programming
    std::string model = "MT8852B";       // MT8850A, MT8852A or MT8852B
    std::string serial = "6201234567";
    std::string firmware = "4.16";
    std::string self_test = "ALL TESTS PASSED";
    std::string options = "OPTSTATUS,1,2,27";
    std::string error_list = "0,No Error";
    std::deque<std::uint8_t> ins_series;  // *INS? answers these first, in order
    int run_busy_polls = 2;               // *INS? polls with bit 2 clear after RUN
    bool run_fails = false;               // the ended run reports bit 0 (a failed test)
    std::deque<std::string> freq_offsets; // CWRESULT FREQOFF readings; the last repeats
    std::deque<std::string> powers;       // CWRESULT POWER readings; the last repeats
    std::vector<std::string> results;     // ORESULT/XRESULT lines ("OP0,...", "XOP,HOPOFFL,...")
    std::vector<std::string> refused;     // command prefixes answered with a command error
    // The carriers at the input on a frequency (Hz). Set, it answers the CW
    // readings in place of the series: no carrier gives the no-signal
    // readings, two or more in one reading collide: the powers add and the
    // offset beats between them from one reading to the next (counted).
    cw_source cw_input;
    std::string no_signal_power = "-99.00";
    std::string no_signal_offset = "0";
    int collisions = 0;

    // The unit is switched off and on: power-on bit, a new serial, defaults.
    void power_cycle();

    // --- state the tests read
    std::uint8_t esr = 0;
    std::string mode = "SCRIPT";
    long long cw_frequency_hz = 2402000000LL;
    double cw_gate_s = 0.001;
    int selected_script = 0;
    int runs = 0;
    std::map<int, std::vector<std::string>> script_config;   // script -> its configuration commands
    std::vector<std::string> system_config;                  // SYSCFG commands

private:
    std::vector<std::string> one(const std::string& command);
    std::string next_reading(std::deque<std::string>& series);
    std::string heard_reading(bool offset);
    std::uint8_t next_ins();

    std::size_t beat = 0;
    int busy_left = 0;
    bool running = false;
};

}  // namespace zvsim::rfinst
