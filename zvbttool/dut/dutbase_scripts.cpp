// The register-script runner, the named-script operations, and the loopback
// (band-pass-filter) and synthesizer tests built on them.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>

#include "zvbttool/dut/dutbase.h"
#include "zvbttool/dut/register_scripts.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

constexpr std::uint16_t devm_address = 0xB68B;           // demodulator DEVM code, low five bits
constexpr std::uint16_t detector_address = 0xB711;       // frequency detector: 1 = locked
// These four registers are also the ones that the start and stop functions for receive and
// transmit write, so the tests below act on the same radio state.
constexpr std::uint16_t continuous_rx_address = 0xBA2B;
constexpr std::uint16_t continuous_tx_address = 0xBA23;
constexpr std::uint16_t loopback_packet_address = 0xBA07;
constexpr std::uint16_t loopback_clock_address = 0xBA0F;

using script_call = boost::function<bool()>;

// One enabled loopback path.
struct loopback_entry {
    const char* name;
    script_call setup;
    script_call restore;
    double reads;
    double* devm;
};

// One enabled synthesizer frequency.
struct synthesizer_entry {
    const char* name;
    script_call start;
    script_call detector;
    script_call restore;
    double reads;
    std::uint8_t* pass;
};

bool write_byte(dutbase_type& dut, std::uint16_t address, std::uint8_t value)
{
    return dut.writeXMem(address, 1, &value) == 0;
}

bool read_byte(dutbase_type& dut, std::uint16_t address, std::uint8_t& value)
{
    // A short reply counts as a failure just like a bad status, and value is then left unchanged.
    byte_vector out;
    if (dut.readXMem(address, 1, out) != 0 || out.empty())
        return false;
    value = out[0];
    return true;
}

}  // namespace

// ---- the runner and the named scripts ----------------------------------------------

bool dutbase_type::vodx_load_script(const std::vector<std::string>& lines, dutbase_type& dut)
{
    // The script is run on the dut passed as argument, so the target does not depend on the object
    // the call is made through.
    return run_register_script(lines, dut);
}

// The method name is pasted onto register_script_ to find its script, so both names must match
// exactly; a misspelt one fails to compile. Each method returns the runner's result unchanged.
#define ZV_NAMED_SCRIPT(name) \
    bool dutbase_type::name() { return run_named_register_script(register_script::register_script_##name, *this); }

ZV_NAMED_SCRIPT(DAAD_LoopBack_DRV_BT)
ZV_NAMED_SCRIPT(Analog_Loopback_Drv_BT)
ZV_NAMED_SCRIPT(RF_Loopback_PL3_BT)
ZV_NAMED_SCRIPT(BB_kw6301_RF_loopback_vodx_3DH5)
ZV_NAMED_SCRIPT(DAAD_LoopBack_BT_back)
ZV_NAMED_SCRIPT(Analog_LoopBack_BT_back)
ZV_NAMED_SCRIPT(RF_LoopBack_BT_back)
ZV_NAMED_SCRIPT(RF_SYNZ_Init_2400_BT)
ZV_NAMED_SCRIPT(RF_SYNZ_Init_2480_BT)
ZV_NAMED_SCRIPT(RF_SYNZ_Setting_BT)
ZV_NAMED_SCRIPT(RF_SYNZ_Back_BT)

#undef ZV_NAMED_SCRIPT

// ---- band-pass filter: DEVM over the loopback paths ------------------------------

bool dutbase_type::bandpass_filter_test(bool* daad_enable, bool* analog_enable, bool* rf_enable, double* daad_devm,
                                        double* analog_devm, double* rf_devm, double /*daad_limit*/,
                                        double /*analog_limit*/, double /*rf_limit*/, double daad_reads,
                                        double analog_reads, double rf_reads, void* /*unused*/)
{
    using boost::bind;
    *daad_devm = 0;
    *analog_devm = 0;
    *rf_devm = 0;

    // The order of the blocks below is the order of the test: RF, then analog, then DAAD. The
    // three enable pointers are read without a null check, and the results were set to 0 above, so
    // a path that is disabled or not reached reports 0.
    std::vector<loopback_entry> entries;
    if (*rf_enable)
        entries.push_back({"RF", bind(&dutbase_type::RF_Loopback_PL3_BT, this),
                           bind(&dutbase_type::RF_LoopBack_BT_back, this), rf_reads, rf_devm});
    if (*analog_enable)
        entries.push_back({"Analog", bind(&dutbase_type::Analog_Loopback_Drv_BT, this),
                           bind(&dutbase_type::Analog_LoopBack_BT_back, this), analog_reads, analog_devm});
    if (*daad_enable)
        entries.push_back({"DAAD", bind(&dutbase_type::DAAD_LoopBack_DRV_BT, this),
                           bind(&dutbase_type::DAAD_LoopBack_BT_back, this), daad_reads, daad_devm});

    const trace_printer trace = get_trace_printer();
    for (const loopback_entry& entry : entries) {
        // Any failed step returns false at once and skips the remaining paths. The limits are not
        // used in this function, so true means that the scripts and register accesses worked, not
        // that a DEVM value is acceptable.
        if (!entry.setup()) {
            trace("[ERROR] %s loopback script", entry.name);
            return false;
        }
        // This script is common to all three paths and runs after the path's own set-up. The 1 ms
        // pause after it comes before the first reading.
        if (!BB_kw6301_RF_loopback_vodx_3DH5()) {
            trace("[ERROR] BB_kw6301_RF_loopback_vodx_3DH5 script");
            return false;
        }
        platform::sleep_ms(1);
        // A fractional count rounds up (2.5 reads make 3); 0 or less makes none.
        for (std::uint64_t i = 0; static_cast<double>(i) < entry.reads; ++i) {
            std::uint8_t code = 0;
            if (!read_byte(*this, devm_address, code)) {
                trace("[ERROR] %s read DEVM XMem:%04X", entry.name, devm_address);
                return false;
            }
            // The low five bits are negated and the smallest value is kept, so the result is the
            // largest code seen with a minus sign. Codes 0x03, 0xE5 and 0x02 give -3, -5 and -2,
            // and the result is -5.
            const double value = 0 - static_cast<double>(code & 0x1F);
            *entry.devm = std::min(*entry.devm, value);
            trace("[INFO] %s Current DEVM value = %.2f , Max_DEVM value = %.2f", entry.name, value, *entry.devm);
            trace("[INFO] BPF - %s : DEVM %.2f", entry.name, value);
        }
        // Continuous receive and transmit are turned off before the restore script runs; the
        // loopback packet and clock registers are cleared only after it. Each path leaves these
        // registers in the same state for the next one.
        if (!write_byte(*this, continuous_rx_address, 0x80)) {
            trace("[ERROR] %s turn off continuous RX", entry.name);
            return false;
        }
        if (!write_byte(*this, continuous_tx_address, 0x80)) {
            trace("[ERROR] %s turn off continuous TX", entry.name);
            return false;
        }
        if (!entry.restore()) {
            trace("[ERROR] %s back script", entry.name);
            return false;
        }
        if (!write_byte(*this, loopback_packet_address, 0x00)) {
            trace("[ERROR] %s turn off loopback packet", entry.name);
            return false;
        }
        if (!write_byte(*this, loopback_clock_address, 0x00)) {
            trace("[ERROR] %s turn off loopback clk", entry.name);
            return false;
        }
    }
    return true;
}

// ---- synthesizer lock at 2400 and 2480 MHz ------------------------------------------

bool dutbase_type::synthesizer_test(bool* enable_2400, bool* enable_2480, std::uint8_t* pass_2400,
                                    std::uint8_t* pass_2480, double reads_2400, double reads_2480, void* /*unused*/)
{
    using boost::bind;
    *pass_2400 = 0;
    *pass_2480 = 0;

    // Both frequencies share the detector and restore scripts and differ only in the start script,
    // the read count and the result byte. 2400 runs before 2480 when both are enabled.
    std::vector<synthesizer_entry> entries;
    if (*enable_2400)
        entries.push_back({"2400", bind(&dutbase_type::RF_SYNZ_Init_2400_BT, this),
                           bind(&dutbase_type::RF_SYNZ_Setting_BT, this), bind(&dutbase_type::RF_SYNZ_Back_BT, this),
                           reads_2400, pass_2400});
    if (*enable_2480)
        entries.push_back({"2480", bind(&dutbase_type::RF_SYNZ_Init_2480_BT, this),
                           bind(&dutbase_type::RF_SYNZ_Setting_BT, this), bind(&dutbase_type::RF_SYNZ_Back_BT, this),
                           reads_2480, pass_2480});

    // The reset's status does not matter: the start scripts set the radio up anew.
    (void)sendReset(1000);

    const trace_printer trace = get_trace_printer();
    for (const synthesizer_entry& entry : entries) {
        if (!entry.start()) {
            trace("[ERROR] %s funcinit script", entry.name);
            return false;
        }
        platform::sleep_ms(1);
        if (!entry.detector()) {
            trace("[ERROR] %s RF_SYNZ_Setting_BT script", entry.name);
            return false;
        }
        // Waits 50 ms after the detector script before the lock state is polled; the reads
        // themselves follow each other without a further pause.
        platform::sleep_ms(50);
        // The count is an upper limit, since the first reading of 1 ends the loop. As in the
        // loopback test, a fraction rounds up, and with 0 or less nothing is read and the result
        // stays 0.
        for (std::uint64_t i = 0; static_cast<double>(i) < entry.reads; ++i) {
            std::uint8_t result = 0;
            if (!read_byte(*this, detector_address, result)) {
                trace("[ERROR] %s read DEVM XMem:%04X", entry.name, detector_address);
                return false;
            }
            if (result == 1) {
                *entry.pass = 1;
                trace("[INFO] Test %s : pass", entry.name);
                break;
            }
            trace("[INFO] Test %s : fail", entry.name);
        }
        // Runs whether or not lock was seen. A frequency that never locks is not an error: the
        // function still returns true, and the caller has to look at the pass bytes for the
        // outcome.
        if (!entry.restore()) {
            trace("[ERROR] %s back script", entry.name);
            return false;
        }
    }
    return true;
}

}  // namespace zvbttool::zvbtdev
