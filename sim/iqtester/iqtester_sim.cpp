/*
 * Turns each library call into a logged, scriptable step on one shared simulator object.
 * Constructing the simulator publishes it through a global pointer and installs it as the loader;
 * the driver then opens, resolves names to the static entry functions and calls them. An entry
 * first goes through result_of, which logs the call and takes the next programmed code, and the
 * setters store their settings only when that code is 0. Frame counts and captures then reach out
 * to receivers and carrier sources with the simulator's mutex released. That mutex is not
 * recursive, so these steps must follow one another, not nest.
 */
#include "sim/iqtester/iqtester_sim.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <boost/thread/lock_guard.hpp>

#include "sim/vdut/controller.h"

namespace zvsim::iqtester {

namespace {

// The entry points have no context argument, so they find their simulator here; the constructor
// sets it and the destructor clears it.
std::atomic<iqtester_sim*> active{nullptr};
zvbttool::platform::iqmeasure_loader* previous_loader = nullptr;
// Only the address matters, as a non-null handle that resolve and close can recognise; the value
// is never used.
int module_token = 0;   // the address handed out as the module

// Ten significant digits keep a frequency in Hz whole in the log: 2402000000 stays "2402000000",
// where plain %g would give "2.402e+09".
std::string number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

// The library's entry points.
struct entries {
    // Dereferenced without a check, so an entry may be called only while a simulator exists. The
    // struct must stay outside the unnamed namespace, or the header's friend declaration would no
    // longer name it.
    static iqtester_sim& sim() { return *active.load(); }

    static int LP_Init(int type, int flag)
    {
        const int r = sim().result_of("LP_Init", std::to_string(type) + "," + std::to_string(flag));
        if (r == 0) {
            // Locked only after result_of has returned, since result_of takes the same mutex;
            // locking earlier would deadlock. The other entries keep this order too.
            std::lock_guard<std::mutex> hold(sim().guard);
            sim().initialised_type = type;
        }
        return r;
    }
    static int LP_InitTester(const char* address, int flag)
    {
        const int r = sim().result_of("LP_InitTester", std::string(address) + "," + std::to_string(flag));
        if (r == 0) {
            std::lock_guard<std::mutex> hold(sim().guard);
            sim().tester_address = address;
        }
        return r;
    }
    static int LP_ConOpen()
    {
        const int r = sim().result_of("LP_ConOpen", "");
        if (r == 0) {
            std::lock_guard<std::mutex> hold(sim().guard);
            sim().connected = true;
        }
        return r;
    }
    static int LP_ConClose()
    {
        const int r = sim().result_of("LP_ConClose", "");
        std::lock_guard<std::mutex> hold(sim().guard);
        // Cleared whatever the programmed result, unlike LP_ConOpen, which needs a 0 to set it.
        sim().connected = false;
        return r;
    }
    static int LP_Term() { return sim().result_of("LP_Term", ""); }
    // A code queued for this entry is used up but not returned; version_result decides instead.
    // With version_result 0 or no room, the buffer stays untouched.
    static int LP_GetVersion(char* buffer, int size)
    {
        sim().result_of("LP_GetVersion", std::to_string(size));
        std::lock_guard<std::mutex> hold(sim().guard);
        if (sim().version_result == 0 || size <= 0) {
            return 0;
        }
        // Cuts the text to fit and always terminates it: a size of 10 yields "IQmeasure" from the
        // default version.
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", sim().version.c_str());
        return sim().version_result;
    }
    static int LP_SetVsa(double f, double level, int port, double attenuation, double trigger, double pre_time,
                         double shift)
    {
        const int r = sim().result_of("LP_SetVsa", number(f) + "," + number(level) + "," + std::to_string(port) +
                                                       "," + number(attenuation) + "," + number(trigger) + "," +
                                                       number(pre_time) + "," + number(shift));
        if (r == 0) {
            std::lock_guard<std::mutex> hold(sim().guard);
            // Values follow the member order of vsa_settings, not the parameter order: port is
            // third in the call but last here.
            sim().vsa = {f, level, attenuation, trigger, pre_time, shift, port};
        }
        return r;
    }
    static int LP_Agc(double* level, int allow)
    {
        // Logs the level the caller passed in, before a successful call overwrites it with
        // agc_level.
        const int r = sim().result_of("LP_Agc", number(*level) + "," + std::to_string(allow));
        if (r == 0) {
            std::lock_guard<std::mutex> hold(sim().guard);
            *level = sim().agc_level;
            sim().vsa.level_dbm = *level;
        }
        return r;
    }
    static int LP_VsaDataCapture(double seconds, int trigger, double rate, int ht40, int mode)
    {
        const int r = sim().result_of("LP_VsaDataCapture", number(seconds) + "," + std::to_string(trigger) + "," +
                                                               number(rate) + "," + std::to_string(ht40) + "," +
                                                               std::to_string(mode));
        // A failed capture leaves the previous one in place, so later scalar reads still answer
        // from that.
        if (r == 0)
            sim().capture_carriers();
        return r;
    }
    static int LP_AnalyzePower(double p1, double p2)
    {
        return sim().result_of("LP_AnalyzePower", number(p1) + "," + number(p2));
    }
    static int LP_AnalyzeCW() { return sim().result_of("LP_AnalyzeCW", ""); }
    // Looks first in the last capture, then in the programmed scalars, and falls back to the
    // missing value. A code queued for this entry is consumed without effect.
    static double LP_GetScalarMeasurement(const char* name, int index)
    {
        sim().result_of("LP_GetScalarMeasurement", std::string(name) + "," + std::to_string(index));
        std::lock_guard<std::mutex> hold(sim().guard);
        if (const std::optional<double> heard = sim().captured_scalar(name))
            return *heard;
        const auto found = sim().scalars.find(name);
        return found == sim().scalars.end() ? zvbttool::platform::iqmeasure_missing_value : found->second;
    }
    static int LP_SetVsg(double f, double level, int port, int gap, double shift)
    {
        const int r = sim().result_of("LP_SetVsg", number(f) + "," + number(level) + "," + std::to_string(port) +
                                                       "," + std::to_string(gap) + "," + number(shift));
        if (r == 0) {
            std::lock_guard<std::mutex> hold(sim().guard);
            // Assigned one by one so that modulation and frame_count, set by other entries,
            // survive a new generator setting.
            sim().vsg.frequency_hz = f;
            sim().vsg.level_dbm = level;
            sim().vsg.port = port;
            sim().vsg.gap_power_off = gap;
            sim().vsg.shift_hz = shift;
        }
        return r;
    }
    static int LP_SetVsgModulation(const char* file, int internal)
    {
        const int r = sim().result_of("LP_SetVsgModulation", std::string(file) + "," + std::to_string(internal));
        if (r == 0) {
            std::lock_guard<std::mutex> hold(sim().guard);
            sim().vsg.modulation = file;
        }
        return r;
    }
    static int LP_SetFrameCnt(int count)
    {
        const int r = sim().result_of("LP_SetFrameCnt", std::to_string(count));
        if (r == 0) {
            std::lock_guard<std::mutex> hold(sim().guard);
            sim().vsg.frame_count = count;
            // Every successful frame count restarts the countdown, even a count of 0, which sends
            // nothing.
            sim().tx_left = sim().tx_done_polls;
        }
        if (r == 0 && count > 0)
            sim().send_on_air(count);
        return r;
    }
    // Counts down the polls set by LP_SetFrameCnt: with tx_done_polls 2 the answers are 1, 1, then
    // 0 from there on. A negative count is never decremented, so it answers 1 until the next frame
    // count.
    static int LP_TxDone()
    {
        sim().result_of("LP_TxDone", "");
        std::lock_guard<std::mutex> hold(sim().guard);
        if (sim().tx_left < 0) {
            return 1;
        }
        if (sim().tx_left == 0) {
            return 0;
        }
        --sim().tx_left;
        return 1;
    }
    static const char* LP_GetErrorString(int code)
    {
        // Not logged: the driver asks for a text with every failure it traces.
        std::lock_guard<std::mutex> hold(sim().guard);
        // The returned pointer refers to the string inside the map, so it holds only while that
        // code's text is neither changed nor erased; adding other codes does not move it.
        const auto found = sim().error_texts.find(code);
        return found == sim().error_texts.end() ? "unknown error" : found->second.c_str();
    }
};

namespace {

// The address has lost its function type, so the caller must cast it back to the exact signature
// of the entry.
struct entry_row {
    const char* name;
    void* address;
};

// name, the simulator's function
const entry_row entry_rows[] = {
    {"LP_Init", reinterpret_cast<void*>(&entries::LP_Init)},
    {"LP_InitTester", reinterpret_cast<void*>(&entries::LP_InitTester)},
    {"LP_ConOpen", reinterpret_cast<void*>(&entries::LP_ConOpen)},
    {"LP_ConClose", reinterpret_cast<void*>(&entries::LP_ConClose)},
    {"LP_Term", reinterpret_cast<void*>(&entries::LP_Term)},
    {"LP_GetVersion", reinterpret_cast<void*>(&entries::LP_GetVersion)},
    {"LP_SetVsa", reinterpret_cast<void*>(&entries::LP_SetVsa)},
    {"LP_Agc", reinterpret_cast<void*>(&entries::LP_Agc)},
    {"LP_VsaDataCapture", reinterpret_cast<void*>(&entries::LP_VsaDataCapture)},
    {"LP_AnalyzePower", reinterpret_cast<void*>(&entries::LP_AnalyzePower)},
    {"LP_AnalyzeCW", reinterpret_cast<void*>(&entries::LP_AnalyzeCW)},
    {"LP_GetScalarMeasurement", reinterpret_cast<void*>(&entries::LP_GetScalarMeasurement)},
    {"LP_SetVsg", reinterpret_cast<void*>(&entries::LP_SetVsg)},
    {"LP_SetVsgModulation", reinterpret_cast<void*>(&entries::LP_SetVsgModulation)},
    {"LP_SetFrameCnt", reinterpret_cast<void*>(&entries::LP_SetFrameCnt)},
    {"LP_TxDone", reinterpret_cast<void*>(&entries::LP_TxDone)},
    {"LP_GetErrorString", reinterpret_cast<void*>(&entries::LP_GetErrorString)},
};

}  // namespace

iqtester_sim::iqtester_sim()
{
    // Set before the loader is registered, so that an entry resolved through it already finds the
    // simulator. The destructor undoes the two in reverse order.
    active = this;
    previous_loader = zvbttool::platform::set_iqmeasure_loader(this);
}

iqtester_sim::~iqtester_sim()
{
    zvbttool::platform::set_iqmeasure_loader(previous_loader);
    active = nullptr;
}

iqtester_sim* iqtester_sim::current()
{
    return active.load();
}

void* iqtester_sim::open(const std::string& absolute_path, std::string& error)
{
    std::lock_guard<std::mutex> hold(guard);
    // Recorded before the refusal check, so refused attempts show up in loaded_paths as well.
    loaded_paths.push_back(absolute_path);
    if (refuse_load) {
        error = absolute_path + ": cannot open shared object file";
        return nullptr;
    }
    ++open_modules;
    return &module_token;
}

void* iqtester_sim::resolve(void* module, const char* name)
{
    std::lock_guard<std::mutex> hold(guard);
    // A name in left_out resolves to null just like an unknown one, which is how a library lacking
    // that entry is played.
    if (module != &module_token || left_out.count(name) != 0) {
        return nullptr;
    }
    for (const auto& row : entry_rows) {
        if (std::strcmp(row.name, name) == 0) {
            return row.address;
        }
    }
    return nullptr;
}

void iqtester_sim::close(void* module)
{
    std::lock_guard<std::mutex> hold(guard);
    if (module == &module_token) {
        --open_modules;
    }
}

// Copies what it needs under the simulator's lock, then releases it before running the rule or
// locking a chip. The two locks are never held together here, so no lock order between them
// arises, and the rule may itself use the simulator.
void iqtester_sim::send_on_air(int frames)
{
    std::vector<vdut::controller*> chips;
    level_rule outcome_of;
    vsg_settings now;
    std::uint32_t word = 0;
    {
        std::lock_guard<std::mutex> hold(guard);
        chips = receivers;
        outcome_of = rule;
        now = vsg;
        word = waveform_access_word;
    }
    frame_outcome outcome{frames, 0};
    if (outcome_of)
        outcome = outcome_of(now.level_dbm, frames);
    // Rounded rather than truncated, so 2401999999.9 Hz still counts as 2402 MHz.
    const int mhz = static_cast<int>(std::lround(now.frequency_hz / 1e6));
    for (vdut::controller* chip : chips) {
        boost::lock_guard<boost::recursive_mutex> hold(chip->mutex());
        // The counts are narrowed to 16 bits, so a rule should return values from 0 to 65535.
        vdut::receive_frames(chip->chip(), word, mhz, static_cast<std::uint16_t>(outcome.received),
                             static_cast<std::uint16_t>(outcome.failed));
    }
}

void iqtester_sim::capture_carriers()
{
    rfinst::cw_source source;
    double tuned_hz = 0.0;
    {
        std::lock_guard<std::mutex> hold(guard);
        source = cw_input;
        tuned_hz = vsa.frequency_hz;
    }
    if (!source)
        return;
    // Snaps the tuning to the nearest whole MHz: tuned to 2440.3 MHz, the source is asked for 2440
    // MHz and captured_tuning_hz becomes 300000.
    const double channel_hz = std::round(tuned_hz / 1e6) * 1e6;
    const std::vector<rfinst::cw_carrier> carriers = source(static_cast<long long>(channel_hz));
    // Taken again only after the source has run, because the source is outside code that may need
    // the lock; the capture, collisions and beat are simulator state.
    std::lock_guard<std::mutex> hold(guard);
    captured_any = true;
    captured = rfinst::hear_carriers(carriers, collisions, beat);
    captured_tuning_hz = tuned_hz - channel_hz;
}

// An empty result sends the caller to the programmed scalars. captured_any set with captured empty
// means a capture that heard nothing, which still answers here.
std::optional<double> iqtester_sim::captured_scalar(const std::string& name) const
{
    // With the lock held.
    if (!captured_any)
        return std::nullopt;
    // Converts from an offset to the channel into one to the VSA's tuning: a carrier 10000 Hz
    // above the channel, with the VSA 300000 Hz above it, reads -290000.
    if (name == "frequency")
        return captured ? captured->offset_hz - captured_tuning_hz : -captured_tuning_hz;
    if (name == "P_av_all_dBm" || name == "P_peak_all_dBm" || name == "P_av_no_gap_all_dBm")
        return captured ? captured->power_dbm : no_signal_dbm;
    return std::nullopt;
}

// Takes codes from the front of the entry's queue: {5, 0} makes the first call return 5, and every
// call from the second on returns 0. The caller must not hold the lock.
int iqtester_sim::result_of(const char* entry, const std::string& arguments)
{
    std::lock_guard<std::mutex> hold(guard);
    calls.push_back(std::string(entry) + "(" + arguments + ")");
    auto found = results.find(entry);
    if (found == results.end() || found->second.empty()) {
        return 0;
    }
    const int code = found->second.front();
    found->second.pop_front();
    return code;
}

std::vector<std::string> iqtester_sim::log() const
{
    std::lock_guard<std::mutex> hold(guard);
    return {calls.begin(), calls.end()};
}

void iqtester_sim::clear_log()
{
    std::lock_guard<std::mutex> hold(guard);
    // Only the log is emptied; queued results, settings and the last capture stay.
    calls.clear();
}

}  // namespace zvsim::iqtester
