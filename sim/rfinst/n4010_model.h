#pragma once
// A simulated Agilent N4010A Bluetooth test set as its SCPI command set shows
// it: identification, options, the standard event status register and an
// error queue, the RF analyser and link personalities, a test plan of
// sequences with instances (each with its own link settings and limits),
// plan runs seen through the operation condition, the link's connected bit
// and programmed FETCh and verdict replies. The simulator keeps its own
// reading of the commands (headers compared without case).
// Not thread-safe by itself: the instrument_core serialises it (program it
// under the core's mutex while a server runs).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/rfinst/cw_input.h"
#include "sim/rfinst/instrument_core.h"

namespace zvsim::rfinst {

class n4010_model : public instrument_model {
public:
    n4010_model();

    std::vector<std::string> answer(const std::string& command) override;

    // --- programming
    std::string serial = "MY46150123";
    std::string firmware = "A.05.03.00";
    std::string options = "100,101";
    int run_busy_polls = 2;     // condition polls with 512 after INITiate; -1: the run never ends
    int link_drop_polls = 1;    // link polls with bit 3 after the disconnect; -1: the link never drops
    std::vector<std::string> refused;              // command prefixes answered with a command error
    std::vector<std::string> queued_errors;        // SYStem:ERRor? answers these first ("-230,\"Data corrupt\"")
    std::map<std::string, std::string> verdicts;   // "NAME,n" (upper case) -> FAIL? reply; default "0"
    std::map<std::string, std::string> values;     // whole FETCh query (upper case) -> reply
    std::string default_value = "1.500";           // any other FETCh query
    std::string guard_time = "+6.250000E-006";     // FETCh:GTIMe?
    std::string cw_offset = "1250.5";              // FETCh:FOFFset?
    std::string cw_power = "-12.25";               // FETCh:APOWer?
    // The carriers at the input on a frequency (Hz). Set, FETCh:FOFFset? and
    // FETCh:APOWer? read them on the centre frequency in place of the values
    // above: no carrier gives the no-signal readings, two or more collide
    // (cw_input.h; counted).
    cw_source cw_input;
    std::string no_signal_power = "-99.00";
    std::string no_signal_offset = "0";
    int collisions = 0;
    std::string selection_reply;                   // answers SEQuence:SELect? when not empty (a wrong reply)

    // --- state the tests read
    struct instance {
        std::string name;                              // SCPI name as added
        std::map<std::string, std::string> settings;   // LINK:CONFigure header (upper case) -> value
        std::vector<std::string> limits;               // CALCulate commands other than the verdict, in order
    };
    std::uint8_t esr = 0;
    std::string personality;       // "RFA", "LINK" or empty after *RST
    int center_mhz = 0;
    std::string cable_loss_state;
    std::string cable_loss;
    std::string inquiry_duration;
    std::string loop;
    bool testmode_active = true;
    int runs = 0;
    std::vector<instance> plan;
    int selected = -1;             // index into plan; -1 when none
    bool connected = false;

    // The instances of one sequence name (case ignored), in plan order.
    std::vector<const instance*> instances_of(const std::string& name) const;

private:
    std::vector<std::string> one(const std::string& command);
    void refuse();
    int find_instance(const std::string& name, int number) const;

    std::string heard_reading(bool offset);

    int busy_left = 0;
    std::size_t beat = 0;
    int drop_left = -2;            // -2: no disconnect pending
    std::vector<std::string> error_queue;
};

}  // namespace zvsim::rfinst
