#pragma once
// The MT885x driver: an Anritsu MT8850A, MT8852A or MT8852B Bluetooth test set
// over GPIB. It is the station's CRfIn for the family (CW frequency offset and
// power), and it configures and runs the instrument's own test scripts.
// One object serves both sites under the station's RF-instrument lock; it
// holds no lock of its own.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/instruments/links/gpib_link.h"
#include "benchrun/instruments/instrument_base.h"

namespace zvbttool::zvbtdev {

// The parameters of one script test: parameter id (Can885x::CFG_PARAM_TYPE) -> value text.
using cfg_param_map = std::map<int, std::string>;
// One script's tests: test bit -> its parameters, walked in ascending bit order.
using script_test_config = std::map<unsigned, cfg_param_map>;

// How the instrument reaches the DUT in a script run.
enum eut_source : int {
    eut_source_manual = 0,    // by Bluetooth address
    eut_source_rs232 = 1,
    eut_source_inquiry = 2,
    eut_source_usb = 3,
    eut_source_ble2wire = 4,
};

// The name of an extended sub-result (1..24); empty for any other id.
std::string can885x_item_name(int id);

// The frequency selection of one test, as check_script_pkt judges it.
struct script_pkt_check {
    unsigned bit = 0;
    bool low = false;
    bool mid = false;
    bool high = false;
    int hopping = -1;    // Can885x::parse_hopping's value; -1 when not given
    int hop_mode = -1;   // Can885x::parse_hop_mode's value; -1 when not given
};

// Whether a test's frequency selection lets it run.
bool check_script_pkt(const script_pkt_check& record);

class Can885x : public CRfIn {
public:
    static constexpr int model_id = 2002;
    static constexpr int mode_unknown = 999;

    enum operation_mode : int { mode_script = 0, mode_stest = 1, mode_siggen = 2, mode_cwmeas = 3 };

    // Test bits.
    enum test_bit : unsigned {
        test_op = 0x1, test_pc = 0x2, test_ic = 0x4, test_cd = 0x8, test_ss = 0x10, test_ms = 0x20,
        test_mi = 0x40, test_mp = 0x80, test_epc = 0x100, test_erp = 0x200, test_ecm = 0x400,
        test_edp = 0x800, test_ebs = 0x1000, test_efs = 0x2000, test_emp = 0x4000, test_leop = 0x8000,
        test_leicd = 0x10000, test_lemi = 0x20000, test_less = 0x40000, test_lepri = 0x80000,
        test_lemp = 0x100000,
    };

    // Parameter ids of a script test (ids 0, 7, 8, 9 have no key text).
    enum CFG_PARAM_TYPE : int {
        CFG_ENABLE, CFG_DIRTYTAB, CFG_DIRTYTX, CFG_DRIFTS, CFG_LFREQSEL, CFG_MFREQSEL, CFG_HFREQSEL,
        CFG_LRXFREQ, CFG_MRXFREQ, CFG_HRXFREQ, CFG_HOPPING, CFG_HOPMODE, CFG_HOPSTATE, CFG_MINCHECK,
        CFG_MINPWR, CFG_NUMBITS, CFG_NUMBLKS, CFG_NUMCYC, CFG_NUMPKTS, CFG_PAYLOAD, CFG_PKTCOUNT,
        CFG_PKTNUMMODE, CFG_PKTSIZE, CFG_PKTTYPE, CFG_PTXLEV, CFG_PWRDELAY, CFG_THBITCNT, CFG_TOGGLE,
        CFG_TSTCTRL, CFG_TTBITCNT, CFG_TXPWR, CFG_DHXPKT2M, CFG_DHXPKT3M, CFG_ONESLOT, CFG_THREESLOT,
        CFG_FIVESLOT, CFG_AVGMXLIM, CFG_AVGMNLIM, CFG_PEAKLIM, CFG_MXSTEPLIM, CFG_MNSTEPLIM, CFG_MXEPCLIM,
        CFG_MXPOSLIM, CFG_MXNEGLIM, CFG_DFTBLELIM, CFG_DFTBLERATE, CFG_DFT1LIM, CFG_DFT3LIM, CFG_DFT5LIM,
        CFG_DFTNPLIM, CFG_DFTRATE, CFG_BERLIM, CFG_FERLIM, CFG_F1AVGMIN, CFG_F1AVGMAX, CFG_F2MAXLIM,
        CFG_F1F2MAX, CFG_LOWPERLIM, CFG_HGHPERLIM, CFG_PDIFFLH, CFG_PDIFFLL, CFG_INITFRQLH, CFG_INITFRQLL,
        CFG_FREQERLH, CFG_FREQERLL, CFG_BLKFRQLH, CFG_BLKFRQLL, CFG_LRMSDEVM, CFG_HRMSDEVM, CFG_LPKDEVM,
        CFG_HPKDEVM, CFG_LPCTDEVM, CFG_HPCTDEVM, CFG_PCTPKT, CFG_THERR, CFG_TTERR,
        CFG_PARAM_COUNT,
    };

    Can885x();
    ~Can885x() override;

    // --- connection and identity
    bool open(const instrument_cfg_type& cfg) override;
    bool close() override;
    bool is_open() const override { return link.is_open(); }
    bool GetIdentification(instrument_identity& out);
    const instrument_identity& identity() const noexcept { return unit; }
    bool check_alive();
    // Closes and opens the link again with the last configuration opened;
    // false when none was opened, the open fails or another unit answers
    // (its serial number differs from the one before).
    bool reopen();
    bool self_test_passed();

    // --- status registers and script end
    bool GetINS(std::uint8_t& value);
    bool check_errors(int& end_flag);

    // --- operation mode
    bool set_operation_mode(int mode);
    bool check_operation_mode(int wanted, bool& same);
    static int parse_operation_mode(const std::string& text);
    int cached_mode() const noexcept { return mode; }

    // --- CW measurement
    bool set_cw_measure(int gate_ms, int frequency_mhz);
    bool ensure_cw_measure(int frequency_mhz, int gate_ms);
    bool read_cw_freq_offset(int& offset_hz);
    bool read_cw_power(float& power_dbm);
    bool GetFrequency(const rf_param_map& params, float& offset) override;
    bool GetPower(const rf_param_map& params, float& power) override;
    bool set_fixed_offset(int script, double loss_db);

    // --- script configuration
    static std::string test_name(unsigned bit);
    static std::string test_config_name(unsigned bit);
    static std::string test_error_name(unsigned bit);
    static bool validate_param(const std::string& value, int id);
    static bool set_param(int id, cfg_param_map& params, const std::string& value);
    // The key text of a parameter id in a script item's parameter text
    // ("DIRTYTAB" for 1); empty for ids 0, 7, 8, 9 and any id out of range.
    static std::string param_key(int id);
    static bool parse_bool(const std::string& value);
    static double to_double(const std::string& value, double fallback);
    static int parse_hopping(const std::string& value);
    static int parse_hop_mode(const std::string& value);
    static int parse_packet_type(const std::string& value);
    static int parse_2dh_packet(const std::string& value);
    static int parse_3dh_packet(const std::string& value);
    static int parse_test_control(const std::string& value);
    static int parse_tx_rx(const std::string& value);
    static int parse_once_cont(const std::string& value);

    bool enable_script_tests(std::string& error, int script, const script_test_config& tests, double cable_loss_db);
    bool set_script_tx_power(int script, double power_dbm);
    bool set_script_config(int script, unsigned bit, bool on);
    bool set_test_default(int script, unsigned bit);
    bool set_freq_select(int script, unsigned bit, bool low, bool mid, bool high);
    bool set_test_control(int script, unsigned bit, int control);
    bool set_packet_type(int script, unsigned bit, int type);
    bool set_2dh_packet(int script, unsigned bit, int type);
    bool set_3dh_packet(int script, unsigned bit, int type);
    bool set_num_packets(int script, unsigned bit, unsigned count);
    bool set_hop_mode(int script, unsigned bit, int hop_mode);
    bool set_hopping(int script, unsigned bit, int hopping);
    bool set_packet_count(int script, unsigned bit, int tx_rx);
    bool set_tx_power(int script, unsigned bit, double power);
    bool set_low_rx_freq(int script, unsigned bit, unsigned mhz);
    bool set_mid_rx_freq(int script, unsigned bit, unsigned mhz);
    bool set_high_rx_freq(int script, unsigned bit, unsigned mhz);
    int current_script() const noexcept { return script_number; }

    // The writers of the tests' parameters (script number, parameters).
    bool opcfg(int script, const cfg_param_map& params);
    bool pccfg(int script, const cfg_param_map& params);
    bool iccfg(int script, const cfg_param_map& params);
    bool cdcfg(int script, const cfg_param_map& params);
    bool sscfg(int script, const cfg_param_map& params);
    bool mscfg(int script, const cfg_param_map& params);
    bool micfg(int script, const cfg_param_map& params);
    bool mpcfg(int script, const cfg_param_map& params);
    bool erpcfg(int script, const cfg_param_map& params);
    bool ecmcfg(int script, const cfg_param_map& params);
    bool edpcfg(int script, const cfg_param_map& params);
    bool ebscfg(int script, const cfg_param_map& params);
    bool efscfg(int script, const cfg_param_map& params);
    bool empcfg(int script, const cfg_param_map& params);
    bool leopcfg(int script, const cfg_param_map& params);
    bool leicdcfg(int script, const cfg_param_map& params);
    bool lemicfg(int script, const cfg_param_map& params);
    bool lesscfg(int script, const cfg_param_map& params);
    bool lepricfg(int script, const cfg_param_map& params);
    bool lempcfg(int script, const cfg_param_map& params);

    // --- script run and results
    bool select_script(int source, int script, const std::string& bd_address);
    std::string get_result(unsigned bit);
    std::string get_xresult(unsigned bit, int id);
    bool disconnect();
    std::vector<std::string> get_options();
    bool has_le_option();

    // The site's cable loss in dB, added to every CW power result.
    double cw_power_offset = 0.0;

    // The link, for the drivers' tests and the benchmarks.
    gpib_link& gpib() noexcept { return link; }

    struct writer_key;   // one key of a writer's table (can885x_config.cpp)

private:
    using config_writer = bool (Can885x::*)(int, const cfg_param_map&);

    void register_config_writers();
    bool run_writer(int script, unsigned bit, const cfg_param_map& params, const writer_key* keys,
                    std::size_t count);
    bool run_key(int script, unsigned bit, const writer_key& key, const std::string& value,
                 script_pkt_check& selection);
    bool send_builder(int script, unsigned bit, const char* field, const char* value);
    // Reads a CW result until two readings agree; false only on a failed send.
    bool read_cw_result(const char* query, const char* send_trace, bool frequency, double& result, bool& stable);
    bool get_cw(const rf_param_map& params, const char* caller, bool frequency, float& value);
    std::string query_prefixed(const std::string& query, const std::string& expected, const char* mismatch_trace,
                               const char* over_trace);

    gpib_link link;
    instrument_identity unit;
    std::optional<instrument_cfg_type> opened_cfg;
    int mode = mode_unknown;
    int script_number = 0;
    std::map<unsigned, config_writer> writers;
};

// The driver, constructed, in a counted handle.
handle<Can885x> make_can885x();

}  // namespace zvbttool::zvbtdev
