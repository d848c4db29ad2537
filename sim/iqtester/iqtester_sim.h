#pragma once
// A simulated LitePoint IQ tester behind its measurement library, in process:
// registered as the loader of the IQmeasure seam, it hands out its own entry
// points for the library's names. It keeps the VSA and VSG settings, a log of
// every call with its arguments, programmed results and error codes per
// entry (with their error texts), programmed scalar measurements (a missing
// one is -99999.99), a countdown of LP_TxDone after a frame count, and can
// leave an entry out of the library or refuse to load at all. With a CW
// source its VSA hears carriers: a capture takes the carriers on the channel
// the VSA is tuned to (cw_input.h: none is no signal, two or more collide),
// and the CW frequency and the power scalars come from that capture.
// One simulator at a time (the entry points are plain functions); calls and
// programming may come from any thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/rfinst/cw_input.h"
#include "zvbttool/platform/iqmeasure.h"

namespace zvsim::vdut {
class controller;
}

namespace zvsim::iqtester {

// What a receiver makes of a burst: frames received and, of those, failed.
struct frame_outcome {
    int received = 0;
    int failed = 0;
};
// The outcome of a burst of frames at a level (dBm).
using level_rule = std::function<frame_outcome(double level_dbm, int frames)>;

class iqtester_sim : public zvbttool::platform::iqmeasure_loader {
public:
    // Registers itself as the seam's loader; the destructor restores the previous one.
    iqtester_sim();
    ~iqtester_sim() override;
    iqtester_sim(const iqtester_sim&) = delete;
    iqtester_sim& operator=(const iqtester_sim&) = delete;

    // --- the loader
    void* open(const std::string& absolute_path, std::string& error) override;
    void* resolve(void* module, const char* name) override;
    void close(void* module) override;

    // --- programming (under lock(): the entries run on the caller's thread)
    bool refuse_load = false;                          // open fails
    std::set<std::string> left_out;                    // entry names the library lacks
    std::map<std::string, std::deque<int>> results;    // entry -> its next return codes (0 when none left)
    std::map<int, std::string> error_texts;            // LP_GetErrorString texts
    std::map<std::string, double> scalars;             // LP_GetScalarMeasurement values by name
    int tx_done_polls = 0;                             // LP_TxDone answers 1 this often after a frame count; -1: always
    int version_result = 1;                            // LP_GetVersion's return
    std::string version = "IQmeasure 3.1.2\r\nIQ tester FW 1.5.0";
    double agc_level = -7.5;                           // the reference level LP_Agc chooses
    std::uint32_t waveform_access_word = 0x997755AA;   // the access word of the waveforms' packets
    level_rule rule;                                   // empty: every frame received, none failed
    std::vector<vdut::controller*> receivers;          // the chips that hear the generator
    // The carriers on air at a frequency (Hz). Set, a VSA capture takes what
    // is on air on the VSA's channel and the CW "frequency" (the offset from
    // the VSA's tuning) and the power scalars (P_av_all_dBm, P_peak_all_dBm,
    // P_av_no_gap_all_dBm) answer it in place of the programmed ones:
    // nothing on air gives no_signal_dbm, two or more carriers in one capture
    // collide (cw_input.h; counted).
    rfinst::cw_source cw_input;
    double no_signal_dbm = -99.0;
    int collisions = 0;

    // --- state the tests read
    struct vsa_settings {
        double frequency_hz = 0, level_dbm = 0, attenuation_db = 0, trigger_level_db = 0, pre_time_s = 0,
               shift_hz = 0;
        int port = 0;
    };
    struct vsg_settings {
        double frequency_hz = 0, level_dbm = 0, shift_hz = 0;
        int port = 0, gap_power_off = 0;
        std::string modulation;
        int frame_count = 0;
    };
    vsa_settings vsa;
    vsg_settings vsg;
    int initialised_type = -1;    // the last successful LP_Init's tester type
    std::string tester_address;   // the last successful LP_InitTester's address
    bool connected = false;
    std::vector<std::string> loaded_paths;   // every path open was asked for
    int open_modules = 0;                    // opened and not yet closed

    // Every call, "LP_Name(arguments)" with %.10g numbers, in order.
    std::vector<std::string> log() const;
    void clear_log();
    std::mutex& lock() noexcept { return guard; }

    // The entries call these (the current simulator).
    int result_of(const char* entry, const std::string& arguments);
    static iqtester_sim* current();

private:
    // Hands a burst to every receiver (outside the simulator's lock).
    void send_on_air(int frames);
    // A capture hears the carriers on the VSA's channel (outside the simulator's lock).
    void capture_carriers();
    // The captured value of a scalar, when the capture answers it.
    std::optional<double> captured_scalar(const std::string& name) const;

    mutable std::mutex guard;
    std::deque<std::string> calls;   // the log: grows without moving what it holds
    int tx_left = 0;
    bool captured_any = false;
    std::optional<rfinst::cw_carrier> captured;
    double captured_tuning_hz = 0.0;   // the VSA's distance above the channel
    std::size_t beat = 0;
    friend struct entries;
};

}  // namespace zvsim::iqtester
