// Item 70: the kw6301 system power verify. Each check has its own flag and
// lower limit; the SAR checks read the DUT's converter, the voltage checks
// the board in the check's voltage mode, and ALGORITHM 0 also reads PMU
// register 8's indicator bits. Readings below their limits are collected and
// fail the item at the end; any other failure ends it at once.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "benchrun/core/tester.h"
#include "benchrun/instruments/links/station_link.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The check tables, a row a line: name, enabled by, SAR channel (SAR checks)
// or board voltage mode (voltage checks), limit parameter, value column,
// limit column.
struct check_row {
    // Shown in the trace and output text. The item also compares it with "BUCK_SW" to decide on
    // the supply mode switch, so that spelling matters.
    const char* name;
    // Both the flag's parameter key and the key of its limit in power_settings, so it must be
    // spelled as in flag_order.
    const char* enable;
    int source;
    const char* limit_param;
    const char* value_column;
    const char* limit_column;
};
struct indicator_row {
    const char* enable;
    const char* column;
    std::uint16_t bit;
    const char* failure;
};

constexpr check_row sar_checks[] = {
    {"ADAP", "ADAP_SAR_EN", 10, "LIMIT_ADAP_SAR", "007005:ADAP_SAR", "007008:ADAP_SAR_LIM"},
    {"BAT", "BAT_SAR_EN", 12, "LIMIT_BAT_SAR", "007015:BAT_SAR", "007018:BAT_SAR_LIM"},
};

// Rows run in this order. The same rail can sit on another board mode in the other table: CLDO1V2
// is mode 0 here and mode 3 for ALGORITHM 1.
constexpr check_row volt_checks_algorithm0[] = {
    {"PMIC_1V8", "PMIC_OUT_EN", 1, "LIMIT_PMIC_OUT_VOLT", "007025:PMIC_OUT_VOLT", "007028:PMIC_OUT_VOLT_LIM"},
    {"LDO31_CODEC", "LDO31_CODEC_EN", 4, "LIMIT_LDO31_CODEC_VOLT", "007035:LDO31_CODEC_VOLT", "007038:LDO31_CODEC_VOLT_LIM"},
    {"LDO31_IO", "LDO31_IO_EN", 7, "LIMIT_LDO31_IO_VOLT", "007045:LDO31_IO_VOLT", "007048:LDO31_IO_VOLT_LIM"},
    {"CLDO1V2", "CLDO1V2_EN", 0, "LIMIT_CLDO1V2_VOLT", "007055:CLDO1V2_VOLT", "007058:CLDO1V2_VOLT_LIM"},
    {"RFLDO1V2", "RFLDO1V2_EN", 3, "LIMIT_RFLDO1V2_VOLT", "007065:RFLDO1V2_VOLT", "007068:RFLDO1V2_VOLT_LIM"},
};

// BUCK_SW and BUCK_PWM both measure in board mode 1; what differs is the DUT's supply mode at that
// moment. The CLDO1V2 and RFLDO1V2 rows must keep the limit parameters and columns of the
// ALGORITHM 0 table, because the parameter reading takes whichever row it finds there first.
constexpr check_row volt_checks_algorithm1[] = {
    {"BUCK_SW", "BUCK_SW_EN", 1, "LIMIT_BUCK_SW_VOLT", "007051:BUCK_SW_VOLT", "007052:BUCK_SW_VOLT_LIM"},
    {"BUCK_PWM", "BUCK_PWM_EN", 1, "LIMIT_BUCK_PWM_VOLT", "007049:BUCK_PWM_VOLT", "007050:BUCK_PWM_VOLT_LIM"},
    {"ULPC", "ULPC_EN", 0, "LIMIT_ULPC_VOLT", "007071:ULPC_VOLT", "007072:ULPC_VOLT_LIM"},
    {"CLDO1V2", "CLDO1V2_EN", 3, "LIMIT_CLDO1V2_VOLT", "007055:CLDO1V2_VOLT", "007058:CLDO1V2_VOLT_LIM"},
    {"RFLDO1V2", "RFLDO1V2_EN", 4, "LIMIT_RFLDO1V2_VOLT", "007065:RFLDO1V2_VOLT", "007068:RFLDO1V2_VOLT_LIM"},
    {"PALDO", "PALDO_EN", 5, "LIMIT_PALDO_VOLT", "007069:PALDO_VOLT", "007070:PALDO_VOLT_LIM"},
};

// The masks pick bits 15 and 13 of the register value. With 0x8000 read, the ADAP bit is set and
// the MFB bit is clear.
constexpr indicator_row indicator_checks[] = {
    {"ADAP_INDIC_EN", "007075:ADAP_INDICATE", 0x8000, "adap_indicate = 0"},
    {"MFB_INDIC_EN", "007085:MFB_INDICATE", 0x2000, "mfb_indicate = 0"},
};

// The flags in the order the parameters are read; a flag's limit follows it.
constexpr const char* flag_order[] = {
    "ADAP_SAR_EN", "BAT_SAR_EN", "PMIC_OUT_EN", "LDO31_CODEC_EN", "LDO31_IO_EN", "CLDO1V2_EN", "RFLDO1V2_EN",
    "PALDO_EN",    "ULPC_EN",    "BUCK_PWM_EN", "BUCK_SW_EN",     "ADAP_INDIC_EN", "MFB_INDIC_EN",
};

constexpr std::uint8_t indicator_register = 8;
constexpr std::uint64_t ef_read_timeout_ms = 1000;
constexpr int code_image = 3;
constexpr const char* buck_failure = "[ERROR] DUT switch BUCK PWM mode";

// Only the columns present whatever the flags say; those of the checks are merged in once the
// parameters have been read.
constexpr column_row always_columns[] = {{kind_integer, "007000:ITEM NO"}, {kind_integer, "007099:TIME"}, {kind_end, ""}};

// A check's record, built at run time: name, SAR channel or voltage mode,
// lower limit (SAR counts or volts), value column.
template <class Limit>
struct check_rec {
    std::string name;
    int source = 0;
    Limit limit{};
    std::string value_column;
};
using sar_check_rec = check_rec<std::uint32_t>;
using volt_check_rec = check_rec<double>;

// Comparing through string_view matches the text, not the pointers. A null result is an ordinary
// answer that lets the caller try the next table.
template <class Row, std::size_t N>
const Row* find_row(const Row (&table)[N], std::string_view enable)
{
    for (const Row& row : table)
        if (enable == row.enable)
            return &row;
    return nullptr;
}

// What reading the parameters gave: the flags that are on and their limits.
struct power_settings {
    // The two limit maps hold only checks that are switched on, so presence in the map means
    // enabled. The indicators map holds both states, since those checks have no limit to store.
    std::map<std::string, std::uint32_t> sar_limits;   // by enable key
    std::map<std::string, double> volt_limits;
    std::map<std::string, bool> indicators;
    std::uint32_t algorithm = 0;
};

// Reads the parameters in order; each flag that is on declares its columns
// and sets its limit column at once. False at the first key missing.
bool read_power_settings(item_params& p, power_settings& settings, column_registry& declared, element_type& group)
{
    // ALGORITHM comes after all the flags, so limits are read before it is known which voltage
    // table applies.
    for (const char* enable : flag_order) {
        bool on = false;
        if (!p.flag(enable, on))
            return false;
        if (const auto* row = find_row(indicator_checks, enable)) {
            settings.indicators[enable] = on;
            if (on)
                declared[row->column] = kind_boolean;
            continue;
        }
        if (!on)
            continue;
        if (const auto* row = find_row(sar_checks, enable)) {
            // Declared before the limit is read, so a missing limit still leaves both columns in
            // the registry.
            declared[row->value_column] = declared[row->limit_column] = kind_integer;
            std::uint32_t limit = 0;
            if (!p.decimal(row->limit_param, limit))
                return false;
            settings.sar_limits[enable] = limit;
            group.set_result_value(row->limit_column, format_string("%d", static_cast<int>(limit)));
            continue;
        }
        // Whatever reaches this point is a voltage flag and must have a row in one of the two
        // tables, since row is used next without a null test. A new entry in flag_order therefore
        // needs its table row as well.
        const check_row* row = find_row(volt_checks_algorithm0, enable);
        if (row == nullptr)
            row = find_row(volt_checks_algorithm1, enable);
        declared[row->value_column] = declared[row->limit_column] = kind_real;
        double limit = 0.0;
        if (!p.number(row->limit_param, limit))
            return false;
        settings.volt_limits[enable] = limit;
        group.set_result_value(row->limit_column, format_string("%.3f", limit));
    }
    std::uint32_t retry = 0;
    // Both keys are required, even when every flag is off.
    return p.decimal("ALGORITHM", settings.algorithm) && p.decimal("RETRY", retry);
}

// The enabled checks of a table, in table order.
template <class Limit, std::size_t N>
std::vector<check_rec<Limit>> enabled_checks(const check_row (&table)[N], const std::map<std::string, Limit>& limits)
{
    // A check needs both a row in this table and a stored limit. With ALGORITHM 1, for example,
    // LDO31_IO_EN may be on and have its limit recorded, yet it yields no record because that
    // table has no such row.
    std::vector<check_rec<Limit>> out;
    for (const check_row& row : table)
        if (const auto found = limits.find(row.enable); found != limits.end())
            out.push_back({row.name, row.source, found->second, row.value_column});
    return out;
}

std::vector<volt_check_rec> volt_records(const power_settings& settings)
{
    if (settings.algorithm == 0)
        return enabled_checks(volt_checks_algorithm0, settings.volt_limits);
    if (settings.algorithm == 1)
        return enabled_checks(volt_checks_algorithm1, settings.volt_limits);
    // Any other algorithm number gives no voltage checks; the item then runs just its enabled SAR
    // checks, with neither preparation nor indicator bits.
    return {};
}

// The embedded-flash preparation of ALGORITHM 1, in order: each step, and
// the trace line, code and text that end the item when it fails.
struct prepare_step {
    bool (*run)(zvbtdev::dutbase_type&);
    // Null for the two mode switches, which end the item without a trace line.
    const char* trace;
    int code;
    const char* text;
};
// The order counts: both clears come before the read, and the format check after it. The last step
// puts the DUT in BUCK mode, the mode the later voltage checks start from.
const prepare_step prepare_steps[] = {
    {[](zvbtdev::dutbase_type& d) { return d.clear_ib_sram_buf(); }, "[ERROR] DUT clear_ib_sram_buf fail", code_image,
     "[ERROR] DUT clear ib sram buf fail"},
    {[](zvbtdev::dutbase_type& d) { return d.clear_ib_ef_buf(); }, "[ERROR] DUT clear_ib_ef_buf fail", code_image,
     "[ERROR] DUT clear ib ef buf fail"},
    {[](zvbtdev::dutbase_type& d) { return d.read_ib_ef_from_dut(ef_read_timeout_ms); },
     "[ERROR] DUT read_ib_ef_from_dut fail", code_image, "[ERROR] DUT read ef from dut fail"},
    {[](zvbtdev::dutbase_type& d) { return d.check_ft_mp_flow_fmt_sram_buf(); },
     "[ERROR] DUT check_ft_mp_flow_fmt_sram_buf fail", code_image, "[ERROR] DUT check ft_mp_flow format fail"},
    {[](zvbtdev::dutbase_type& d) { return d.switch_PALDO_LDO_mode(); }, nullptr, code_dut,
     "[ERROR] DUT switch PALDO LDO mode"},
    {[](zvbtdev::dutbase_type& d) { return d.switch_BUCK_mode(); }, nullptr, code_dut, buck_failure},
};

}  // namespace

errline_type system_type::item_sys_pwrverify_kw6301(std::uint32_t item, const std::string& params,
                                                    const errline_type& incoming)
{
    item_params p(params);
    power_settings settings;
    // The lambda can use owner without a test because open_test_item returns before calling it
    // when the group has no owner.
    if (auto early = open_test_item(*this, item_spec{"system power verify for kw6301", always_columns}, item, incoming,
                                    [&] {
                                        column_registry declared;
                                        const bool read = p.ok() && read_power_settings(p, settings, declared, *this);
                                        // Merged even after an incomplete reading, so the columns
                                        // of the flags read up to that point are declared.
                                        owner->merge_result_columns(declared);
                                        return read;
                                    }))
        return *early;
    const auto trace = get_trace_printer();

    if (settings.algorithm == 1) {
        for (const prepare_step& step : prepare_steps) {
            // A missing DUT counts as a failure of the first step.
            if (dut && step.run(*dut))
                continue;
            if (step.trace != nullptr)
                trace("%s", step.trace);
            return errline_type(item, step.code, step.text);
        }
    }

    // Started after the preparation, so the TIME column covers the checks alone.
    const std::uint32_t started = platform::time_get_time();
    bool below = false;
    std::string output;
    std::string errors;
    const auto note_below = [&](const std::string& entry) {
        // Entries are joined without a separator, and each trace line shows the whole text
        // collected so far, not just the newest entry.
        errors += entry;
        trace("%s", errors.c_str());
        below = true;
    };

    for (const sar_check_rec& check : enabled_checks(sar_checks, settings.sar_limits)) {
        std::uint16_t reading = 0;
        if (!dut || zvbtdev::read_sar_checked(static_cast<std::uint8_t>(check.source), reading, *dut) != 0)
            return errline_type(item, code_dut, format_string("[ERROR] DUT Read Sar Error (Ch:%d)", check.source));
        trace("[INFO] %s SAR_CH:%d,  SAR:%d (LIM: %d)", check.name.c_str(), check.source, reading,
              static_cast<int>(check.limit));
        output += format_string("'%s: SAR %d(LIM %d) '", check.name.c_str(), reading, static_cast<int>(check.limit));
        set_result_value(check.value_column, format_string("%d", reading));
        // A reading equal to the limit passes: with a limit of 600, 599 is noted and 600 is not.
        if (reading < check.limit)
            note_below(format_string("[ERROR] SAR %d < LIMIT:%d", reading, static_cast<int>(check.limit)));
    }

    for (const volt_check_rec& check : volt_records(settings)) {
        const bool switching = check.name == "BUCK_SW";
        // BUCK_SW is measured with the DUT in LDO18 mode, so the switch has to come before the
        // board takes its reading.
        if (switching && (!dut || !dut->switch_LDO18_mode()))
            return errline_type(item, code_dut, buck_failure);
        if (!board || !board->SetVoltageMode(check.source))
            return errline_type(item, code_board, "GU switch voltage mode");
        double volts = 0.0;
        if (!board->GetVoltage(volts))
            return errline_type(item, code_board, "GU measure voltage");
        // Back to BUCK mode before the reading is judged, so a low value does not leave the
        // following checks in LDO18 mode. The DUT pointer was already tested above for this check.
        if (switching && !dut->switch_BUCK_mode())
            return errline_type(item, code_dut, buck_failure);
        set_result_value(check.value_column, format_string("%.3f", volts));
        trace("[INFO] %s voltage(Ch%d): %.3f V (LIM:%.3f V)", check.name.c_str(), check.source, volts, check.limit);
        output += format_string("'%s: Volt %.3f(LIM %.3f) '", check.name.c_str(), volts, check.limit);
        // Compares the unrounded value while the text shows three decimals: 1.7496 V against a
        // limit of 1.75 fails, although both print as 1.750.
        if (volts < check.limit)
            note_below(format_string("[ERROR] voltage %.3f < LIMIT:%.3f", volts, check.limit));
    }

    if (settings.algorithm == 0) {
        std::uint16_t value = 0;
        if (!dut || dut->pmu_spiRead(indicator_register, value) != 0)
            return errline_type(item, code_dut, "SYS read PMU spi");
        trace("[INFO] PMU(%02X) SPI read value: 0x%04X", indicator_register, value);
        output += format_string("'PMU(%02X): 0x%04X '", indicator_register, value);
        for (const indicator_row& row : indicator_checks) {
            // Both keys are in the map by now, because a successful reading stores each indicator
            // flag whether on or off.
            if (!settings.indicators[row.enable])
                continue;
            const bool set = (value & row.bit) != 0;
            set_result_value(row.column, set ? "1" : "0");
            // A clear bit ends the item here with code 0 and its own text, before the TIME column
            // and the output message are written. For example, 0xA000 passes both checks, while
            // 0x8000 fails the MFB one if it is enabled.
            if (!set)
                return errline_type(item, 0, row.failure);
        }
    }

    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("007099:TIME", format_string("%d", elapsed));
    output_msg(output + format_string("'time:%d msec'", elapsed));
    // Decided only after the time and output message are recorded, so an item with low readings
    // still reports all its measurements.
    if (below)
        return errline_type(item, 0, errors);
    // A failed incoming result was returned at the opening, so this passes on a good one.
    return incoming;
}

}  // namespace zvbttool::benchrun
