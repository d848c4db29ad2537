#pragma once
// The N4010A driver: an Agilent N4010A Bluetooth test set over GPIB with its
// SCPI command set. As the station's CRfIn it measures a DUT's CW carrier with
// the RF analyser; in link test mode it connects over the air to a DUT in
// Bluetooth test mode, runs the test plan configured at apply time and reads
// each sequence instance's verdict and values.
// One object serves both sites under the station's RF-instrument lock; it
// holds no lock of its own.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "benchrun/instruments/links/gpib_link.h"
#include "benchrun/instruments/instrument_base.h"
#include "benchrun/instruments/agi_4010/instrument_text.h"

namespace zvbttool::zvbtdev {

// The test plan: sequence type (DEFI_SEQ_TYPE) -> its parameter text, walked
// in ascending type order.
using n4010_test_plan = std::map<int, std::string>;

// Result ids of one sequence instance; one id space serves every type.
enum n4010_result_id : int {
    N4010_VERDICT = 0,
    N4010_OPOW_AVG_MIN = 1, N4010_OPOW_AVG_MAX = 2, N4010_OPOW_PEAK = 3,
    N4010_PCON_STEP_MIN = 13, N4010_PCON_STEP_MAX = 14, N4010_PCON_AVG = 15,
    N4010_MCHA_DF1_MIN = 16, N4010_MCHA_DF1_MAX = 17, N4010_MCHA_DF2_MAX = 18, N4010_MCHA_DF2_PASS = 19,
    N4010_MCHA_RATIO = 20,
    N4010_ICFT_MIN = 21, N4010_ICFT_MAX = 22,
    N4010_CFDR_DH1_MIN = 23, N4010_CFDR_DH1_MAX = 24, N4010_CFDR_DH3_MIN = 25, N4010_CFDR_DH3_MAX = 26,
    N4010_CFDR_DH5_MIN = 27, N4010_CFDR_DH5_MAX = 28, N4010_CFDR_RATE = 29,
    N4010_SEN_BER = 30, N4010_SEN_EBITS = 31, N4010_SEN_PER = 32, N4010_SEN_EPACKETS = 33, N4010_SEN_MPACKETS = 34,
    N4010_RPOW_HIGH_DPSK_MIN = 35, N4010_RPOW_HIGH_DPSK_MAX = 36,
    N4010_RPOW_HIGH_GFSK_MIN = 38, N4010_RPOW_HIGH_GFSK_MAX = 39,
    N4010_RPOW_HIGH_REL_MIN = 41, N4010_RPOW_HIGH_REL_MAX = 42,
    N4010_RPOW_LOW_DPSK_MIN = 44, N4010_RPOW_LOW_DPSK_MAX = 45,
    N4010_RPOW_LOW_GFSK_MIN = 47, N4010_RPOW_LOW_GFSK_MAX = 48,
    N4010_RPOW_LOW_REL_MIN = 50, N4010_RPOW_LOW_REL_MAX = 51,
    N4010_FSMA_DEVM_NNP = 53, N4010_FSMA_DEVM_PEAK = 54, N4010_FSMA_DEVM_RMS = 55, N4010_FSMA_FERR_INIT = 56,
    N4010_FSMA_FERR_BLOCK = 57, N4010_FSMA_FERR_TOTAL = 58,
    N4010_DPEN_EPACKETS = 59, N4010_DPEN_MPACKETS = 60, N4010_DPEN_PER = 61,
    N4010_GTIM_GUARD = 62,
    N4010_RESULT_END = 63,   // ends the drift rows; never a key
};

// One instance's results: id -> "%0.3f" value, "PASS"/"FAIL" or the guard-time reply.
using n4010_result_map = std::map<int, std::string>;

// The shape of a FETCh query's arguments (the fetch type is always "SUMMary").
enum class n4010_fetch_args {
    fetch,               // "%s": fetch type
    fetch_opt,           // "%s,%s": fetch type, statistic
    fetch_opt_slot,      // "%s,%s,%s": fetch type, statistic, slot
    fetch_opt_instance,  // "%s,%s,%d": fetch type, statistic, instance
    fetch_instance,      // "%s,MAX,%d": fetch type, instance
    name_fetch_instance, // "FETCh:%s:...? %s,MAX,%d": SCPI name, fetch type, instance
    instance,            // "SUMMary,MAX,%d": instance
};

// One value query of a result group: {id, query format, argument shape, statistic, slot}.
struct n4010_fetch_row {
    int id;
    const char* format;
    n4010_fetch_args args;
    int statistic;   // DEFI_FETCH_OPT_TYPE, or -1 when the query takes none
    int slot;        // DEFI_FETCH_SLOT_TYPE, or -1
};

// The parameter lines of an EDR sequence's text: the 2 Mb/s line, then the
// 3 Mb/s line; a rate set to "OFF" has none.
std::vector<std::string> gen_edr2m3m_test(const std::string& text);

class agi_4010 : public CRfIn {
public:
    static constexpr int model_id = 2401;

    // The instrument personality.
    enum TEST_TYPE : int { TEST_RFA = 0, TEST_LINK = 2 };
    // Sequence repetition; only single runs are used.
    enum REPE_TYPE : int { REPE_SINGLE = 0 };

    struct id_info {
        std::string manufacturer;
        std::string model;
        std::string serial_number;
        std::string firmware_revision;
        std::uint32_t version_number = 0;
    };

    // One sequence instance's configuration function (parameter text, instance).
    using config_function = std::function<bool(const std::string&, int)>;

    agi_4010();
    ~agi_4010() override;

    // --- connection (N4010A driver)
    bool open(const instrument_cfg_type& cfg) override;
    bool close() override;
    // The link's opened flag.
    bool is_open() const override { return link.is_open(); }
    bool reset();

    // --- commands and queries
    bool send_command(bool check, std::uint64_t timeout, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    std::string query(std::uint64_t timeout, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool read_esr(std::uint8_t& value);
    bool query_sys_error(int& code, std::string& message);

    // --- identification and options
    bool GetIDNumber(id_info& info);
    bool GetSysOpt(std::vector<int>& options);
    bool check_options();

    // --- personality and measurement set-up
    bool select_instrument(int type);
    bool set_center_frequency(int mhz);
    bool seq_loop_mode();
    bool start_measure();
    bool set_inquiry_duration(double duration);
    bool enable_cable_loss(double loss_db);
    bool setup_link_test(double loss_db);
    bool wait_operation();
    bool Disconnect();

    // --- CW measurement
    bool GetFrequency(const rf_param_map& params, float& offset) override;
    bool GetPower(const rf_param_map& params, float& power) override;

    // --- test plan (N4010A test plan)
    bool config_test_plan(const n4010_test_plan& plan);
    void register_config_functions();
    config_function find_config_function(int type) const;
    template <int Type>
    bool config_seq(const std::string& text, int instance);
    bool set_sequence_params(const std::string& text);
    template <int Type>
    bool set_limits(const std::string& text, int instance);
    bool default_limits(int type, int instance);
    bool set_testmode_active();
    bool clear_sequences();
    bool add_sequence(int type);
    bool select_sequence(int type, int instance);
    bool limit_state(int type, int instance);
    bool limit_clear(int type, int instance);
    bool limit_default(int type, int instance);

    // --- results (N4010A results)
    bool GetResult(n4010_result_map& results, int type, int instance);
    bool within_limits(int type, int instance);
    // The groups' members: each fills the map or leaves it empty.
    void fetch_results(int type, int instance, n4010_result_map& results);
    void fetch_drift_results(n4010_result_map& results);
    void fetch_guard_time(int instance, n4010_result_map& results);
    bool fetch_value(const n4010_fetch_row& row, int type, int instance, double& value);
    bool fetch_ber(int type, int instance, double& value);
    bool fetch_errbit(int type, int instance, double& value);

    // The link, for the tests and the benchmarks.
    gpib_link& gpib() noexcept { return link; }

private:
    bool send_text(bool check, const std::string& command,
                   std::uint64_t timeout = gpib_link::command_timeout_ms);
    bool send_traced(const std::string& command);
    template <class MakeCommand>
    bool send_for_sequence(int type, MakeCommand make_command);
    bool set_limits_of(int type, const std::string& text, int instance);
    bool send_limit(int type, std::size_t row, double value, int instance);
    bool get_cw(const rf_param_map& params, bool frequency, float& value);
    bool fetch_group(const n4010_fetch_row* rows, std::size_t count, int type, int instance,
                     n4010_result_map& results);
    bool fetch_query(const std::string& command, const char* trace_name, double& value);
    std::string vquery(std::uint64_t timeout, const char* format, va_list args);

    gpib_link link;
    std::map<int, config_function> config_func_;
};

// The driver, constructed, in a counted handle.
handle<agi_4010> make_agi_4010();

// A format of the plan's or the results' tables with its arguments (the
// formats are table data, so the compiler cannot check them).
std::string format_table_text(const char* format, ...);

}  // namespace zvbttool::zvbtdev
