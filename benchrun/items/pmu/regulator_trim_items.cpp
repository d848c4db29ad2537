// The regulator trim items of the power-management group (1185 buck, 1180
// LDO 1.8 V, 1350 codec LDO, 1355 LDO 3.1 V, 1370 CLDO 1.2 V, 1375 RF LDO
// 1.2 V, 1380 PA LDO 1.55 V, 1385 ULPCO 1.2 V): one body over a member table.
// An item reads its window and search settings, puts the PMU into the mode
// the output is trimmed in, selects the board's measurement channel, runs
// one trim loop per output and lets the DUT commit the result with its
// finish hook. A failed trim leaves the DUT in trim mode on its last step.

#include <iterator>

#include "benchrun/core/tester.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"

namespace zvbttool::benchrun {

namespace {

using zvbtdev::dutbase_type;

// Code below relies on two positions in these tables. TIME has to be the last row before kind_end,
// since time_column finds it by place, and in the two ldo_range tables MODE3V1 has to stay at
// index 1. The limit, voltage and step keys are repeated letter for letter in the members table,
// so a key is changed in both places.
constexpr column_row buck_columns[] = {
    {kind_integer, "118500:ITEM NO"},     {kind_real, "118510:LIMT_PWM_MAX"}, {kind_real, "118515:PWM_VOLTA"},
    {kind_real, "118520:LIMT_PWM_MIN"},   {kind_integer, "118525:PWM_STEP"},  {kind_integer, "118599:TIME"},
    {kind_end, ""},
};
// Joined to the registry only when the buck's PFM trim is on.
constexpr column_row buck_pfm_columns[] = {
    {kind_real, "118535:LIMT_PFM_MAX"}, {kind_real, "118540:PFM_VOLTA"}, {kind_real, "118545:LIMT_PFM_MIN"},
    {kind_integer, "118550:PFM_STEP"},
};
constexpr column_row ldo18_columns[] = {
    {kind_integer, "118000:ITEM NO"},      {kind_real, "118010:LIMT_LDO18_MAX"}, {kind_real, "118015:MLDO_VOLTA"},
    {kind_real, "118020:LIMT_LDO18_MIN"},  {kind_integer, "118025:MLDO_STEP"},   {kind_integer, "118099:TIME"},
    {kind_end, ""},
};
// MODE3V1 receives the DUT's range byte through m.columns[1]; a row put in front of it would send
// that value to another column.
constexpr column_row codec_columns[] = {
    {kind_integer, "135000:ITEM NO"},      {kind_integer, "135005:MODE3V1"},     {kind_real, "135020:LIMT_MAX"},
    {kind_real, "135025:TRIM_VOLTAGE"},    {kind_real, "135030:LIMT_MIN"},       {kind_integer, "135035:TRIM_VALUE"},
    {kind_integer, "135099:TIME"},         {kind_end, ""},
};
constexpr column_row ldo31_columns[] = {
    {kind_integer, "135500:ITEM NO"},      {kind_integer, "135505:MODE3V1"},     {kind_real, "135520:LIMT_MAX"},
    {kind_real, "135525:TRIM_VOLTAGE"},    {kind_real, "135530:LIMT_MIN"},       {kind_integer, "135535:TRIM_VALUE"},
    {kind_integer, "135599:TIME"},         {kind_end, ""},
};
constexpr column_row cldo_columns[] = {
    {kind_integer, "137000:ITEM NO"}, {kind_real, "137010:LIMT_MAX"}, {kind_real, "137015:VOLT"},
    {kind_real, "137020:LIMT_MIN"},   {kind_integer, "137025:STEP"},  {kind_integer, "137099:TIME"},
    {kind_end, ""},
};
constexpr column_row rfldo_columns[] = {
    {kind_integer, "137500:ITEM NO"}, {kind_real, "137510:LIMT_MAX"}, {kind_real, "137515:VOLT"},
    {kind_real, "137520:LIMT_MIN"},   {kind_integer, "137525:STEP"},  {kind_integer, "137599:TIME"},
    {kind_end, ""},
};
constexpr column_row paldo_columns[] = {
    {kind_integer, "138000:ITEM NO"}, {kind_real, "138010:LIMT_MAX"}, {kind_real, "138015:VOLT"},
    {kind_real, "138020:LIMT_MIN"},   {kind_integer, "138025:STEP"},  {kind_integer, "138099:TIME"},
    {kind_end, ""},
};
constexpr column_row ulpco_columns[] = {
    {kind_integer, "138500:ITEM NO"}, {kind_real, "138510:LIMT_MAX"}, {kind_real, "138515:VOLT"},
    {kind_real, "138520:LIMT_MIN"},   {kind_integer, "138525:STEP"},  {kind_integer, "138599:TIME"},
    {kind_end, ""},
};

using dut_operation = bool (*)(dutbase_type&);

// A null start hook means the item needs no mode switch of its own; run_regulator_trim tests for
// it before the call. The finish hook has no such test, so a row cannot use this value there.
constexpr dut_operation no_operation = nullptr;
// The lambdas capture nothing, which is what lets them convert to plain function pointers and sit
// in a constexpr table.
constexpr dut_operation buck_mode = [](dutbase_type& d) { return d.switch_BUCK_mode(); };
constexpr dut_operation ldo18_mode = [](dutbase_type& d) { return d.switch_LDO18_mode(); };

// Which window parameters an item reads.
enum class window_form {
    buck,        // PWM_MAX, PWM_MIN, BUCK_PFM_EN and, when on, PFM_MAX, PFM_MIN
    pair,        // one maximum and one minimum
    ldo_range,   // MIN3V1, MAX3V1, MIN1V8, MAX1V8; the DUT's range byte picks one pair
};

// The supply item 1380 trims on, and the one it returns to.
constexpr int paldo_trim_supply = 3;
constexpr int paldo_restore_supply = 2;
constexpr std::uint32_t paldo_supply_settle_ms = 100;

// Returned when a start or finish hook gives false; a failed trim carries the code from
// trim_adjust instead.
constexpr int hook_failure = 1;
// Returned for a refused PowerControl, both before the trim and on the way back.
constexpr int supply_failure = 99;

}  // namespace

// Which pointers may be null depends on the row. An ldo_range row leaves max_key and min_key null
// because its four parameter keys are fixed in the reader, and the other forms leave
// low_range_name null. start and start_failure are null together, while finish has to be set in
// each row.
struct pmu_type::regulator_member {
    std::uint32_t item;
    const char* title;                 // traced as "<title>(<item>)"
    const column_row* columns;
    window_form form;
    const char* max_key;               // pair: the window's keys and columns
    const char* min_key;
    const char* max_column;
    const char* min_column;
    const char* name;                  // record name; ldo_range: the high range's
    const char* low_range_name;        // ldo_range: the low range's
    const char* voltage_column;
    const char* step_column;
    // 20 in the 1185 and 1180 rows, 15 in the rest. It goes with min_window unchanged into each
    // pmu_trim_config, the PFM one included.
    int max_count;
    double min_window;
    // init_name and set_name reach trim_adjust as text, with the set name first in that call, the
    // reverse of their order here.
    const char* init_name;
    const char* set_name;
    dut_operation start;
    const char* start_failure;
    dut_operation finish;
    const char* finish_failure;
    bool paldo_supply;                 // 1380: trimmed on supply type 3, back to 2 before the finish
    // Looked at only for ldo_range rows, where it is compared with 1; the -1 of the other rows has
    // no effect.
    int ldo_selector;                  // ldo_range: 1 codec LDO, 0 the 3.1 V LDO
};

namespace {

using member = pmu_type::regulator_member;

constexpr dut_operation buck_finish = [](dutbase_type& d) { return d.buck_cal_finish(); };
constexpr dut_operation ldo18_finish = [](dutbase_type& d) { return d.ldo18_cal_finish(); };
// Shared by items 1350 and 1355; the other finish hooks serve a single row each.
constexpr dut_operation ldo_finish = [](dutbase_type& d) { return d.ldo_cal_finish(); };
constexpr dut_operation cldo_finish = [](dutbase_type& d) { return d.cldo1v2_cal_finish(); };
constexpr dut_operation rfldo_finish = [](dutbase_type& d) { return d.rfldo1v2_cal_finish(); };
constexpr dut_operation paldo_finish = [](dutbase_type& d) { return d.paldo1v5_cal_finish(); };
constexpr dut_operation ulpco_finish = [](dutbase_type& d) { return d.ulpco1v2_cal_finish(); };

// item, title, columns, form, max key, min key, max column, min column, name, low-range name,
// voltage column, step column, max count, min window, init, set, start, start failure, finish,
// finish failure, PA LDO supply, LDO selector
constexpr member members[] = {
    {1185, "item_pmu_kw6113_buck ", buck_columns, window_form::buck, "PWM_MAX", "PWM_MIN", "118510:LIMT_PWM_MAX", "118520:LIMT_PWM_MIN", "PWM", nullptr, "118515:PWM_VOLTA", "118525:PWM_STEP", 20, 0.05, "buck_cal_init", "buck_cal_set", buck_mode, "[ERROR] DUT switch PALDO SW mode", buck_finish, "[ERROR] DUT buck cal finish", false, -1},
    {1180, "item_pmu_kw6113_LDO18 ", ldo18_columns, window_form::pair, "LDO18_MAX", "LDO18_MIN", "118010:LIMT_LDO18_MAX", "118020:LIMT_LDO18_MIN", "LDO18", nullptr, "118015:MLDO_VOLTA", "118025:MLDO_STEP", 20, 0.05, "ldo18_cal_init", "ldo18_cal_set", ldo18_mode, "[ERROR] DUT switch LDO18 mode", ldo18_finish, "[ERROR] DUT LDO18 cal finish", false, -1},
    {1370, "item_pmu_kw6301_cldo1v2 ", cldo_columns, window_form::pair, "LIMIT_MAX", "LIMIT_MIN", "137010:LIMT_MAX", "137020:LIMT_MIN", "CLDO1V2", nullptr, "137015:VOLT", "137025:STEP", 15, 0.1, "cldo1v2_cal_init", "cldo1v2_cal_set", no_operation, nullptr, cldo_finish, "[ERROR] DUT cldo1v2_cal_finish", false, -1},
    {1375, "item_pmu_kw6301_rfldo1v2 ", rfldo_columns, window_form::pair, "LIMIT_MAX", "LIMIT_MIN", "137510:LIMT_MAX", "137520:LIMT_MIN", "RFLDO", nullptr, "137515:VOLT", "137525:STEP", 15, 0.03, "rfldo1v2_cal_init", "rfldo_cal_set", buck_mode, "[ERROR] DUT switch BUCK mode", rfldo_finish, "[ERROR] DUT rfldo1v2_cal_finish", false, -1},
    {1380, "item_pmu_kw6303_paldo1v55 ", paldo_columns, window_form::pair, "LIMIT_MAX", "LIMIT_MIN", "138010:LIMT_MAX", "138020:LIMT_MIN", "PALDO", nullptr, "138015:VOLT", "138025:STEP", 15, 0.06, "paldo1v5_cal_init", "paldo_cal_set", ldo18_mode, "[ERROR] DUT switch BUCK mode", paldo_finish, "[ERROR] DUT paldo1v5_cal_finish", true, -1},
    {1385, "item_pmu_kw6303_ulpco1v2 ", ulpco_columns, window_form::pair, "LIMIT_MAX", "LIMIT_MIN", "138510:LIMT_MAX", "138520:LIMT_MIN", "ULLPOC1V2", nullptr, "138515:VOLT", "138525:STEP", 15, 0.1, "ulpco1v2_cal_init", "ulpco1v2_cal_set", no_operation, nullptr, ulpco_finish, "[ERROR] DUT ulpco1v2_cal_finish", false, -1},
    {1350, "item_pmu_kw6113_CODEC ", codec_columns, window_form::ldo_range, nullptr, nullptr, "135020:LIMT_MAX", "135030:LIMT_MIN", "CODEC_LDO_HV", "CODEC_LDO_LV", "135025:TRIM_VOLTAGE", "135035:TRIM_VALUE", 15, 0.1, "codec_ldo_cal_init", "codec_ldo_cal_set", no_operation, nullptr, ldo_finish, "[ERROR] DUT CODEC cal finish", false, 1},
    {1355, "item_pmu_kw6113_LDO31 ", ldo31_columns, window_form::ldo_range, nullptr, nullptr, "135520:LIMT_MAX", "135530:LIMT_MIN", "3V1_LDO_HV", "3V1_LDO_LV", "135525:TRIM_VOLTAGE", "135535:TRIM_VALUE", 15, 0.1, "ldo31_cal_init", "ldo31_cal_set", no_operation, nullptr, ldo_finish, "[ERROR] DUT LDO3V1 cal finish", false, 0},
};

// The table's TIME column: its last row.
const char* time_column(const column_row* table)
{
    // last trails the walk by one row, so when row meets kind_end it holds the entry before it:
    // for buck_columns that is 118599:TIME. A table has to close with kind_end or the walk runs
    // past its end.
    const column_row* last = table;
    for (const column_row* row = table; row->kind != kind_end; ++row)
        last = row;
    return last->key;
}

// Searches the rows by item number. A number found in no row gives the first one, 1185, so a new
// wrapper needs its row in place before it is called. The reference stays valid because the table
// has static storage.
const member& member_of(std::uint32_t item)
{
    for (const member& m : members)
        if (m.item == item)
            return m;
    return members[0];
}

// What an item read from its parameter text.
struct trim_parameters {
    // The buck and pair forms fill these two; an ldo_range item leaves them at zero and picks its
    // window later from the four range limits.
    double limit_max = 0.0;
    double limit_min = 0.0;
    // Gates the whole second buck trim: whether its window is read, whether its columns are added
    // and whether its configuration is built.
    bool pfm = false;
    double pfm_max = 0.0;
    double pfm_min = 0.0;
    // Both ranges are read up front, since the DUT is asked which one applies only after the
    // multiplexer is set.
    double min_3v1 = 0.0;
    double max_3v1 = 0.0;
    double min_1v8 = 0.0;
    double max_1v8 = 0.0;
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    std::string test_mode;
    std::string test_channel;
    bool trim_up = false;
};

}  // namespace

// Each step returns at its own failure, so the finish hook is reached only when all trims passed,
// and TIME is written only for a complete run. m decides what is done, while item is the number
// that goes into the results and the helper calls.
errline_type pmu_type::run_regulator_trim(const regulator_member& m, std::uint32_t item, const std::string& params,
                                          const errline_type& incoming)
{
    trim_parameters p;
    // Handed to open_test_item, which gets the parameters read through it; p is filled by
    // reference and is used only after that call.
    const auto read = [&] {
        item_params in(params);
        // A column gets its limit only if the key could be read. Four decimals are logged, so 1.25
        // appears as 1.2500.
        const auto limit = [&](const char* key, double& out, const char* column) {
            if (in.number(key, out))
                set_result_value(column, format_string("%.4f", out));
        };
        switch (m.form) {
        case window_form::buck:
            limit(m.max_key, p.limit_max, m.max_column);
            limit(m.min_key, p.limit_min, m.min_column);
            // The flag has to be readable and on. With it off, PFM_MAX and PFM_MIN are not asked
            // for, so the text may omit them.
            if (in.flag("BUCK_PFM_EN", p.pfm) && p.pfm) {
                limit("PFM_MAX", p.pfm_max, "118535:LIMT_PFM_MAX");
                limit("PFM_MIN", p.pfm_min, "118545:LIMT_PFM_MIN");
            }
            break;
        case window_form::pair:
            limit(m.max_key, p.limit_max, m.max_column);
            limit(m.min_key, p.limit_min, m.min_column);
            break;
        // The chain stops at the first key that cannot be read, and its own value is dropped
        // because in.ok() gives the verdict below. No limit column is set yet, as the range that
        // applies is still unknown.
        case window_form::ldo_range:
            (void)(in.number("MIN3V1", p.min_3v1) && in.number("MAX3V1", p.max_3v1) &&
                   in.number("MIN1V8", p.min_1v8) && in.number("MAX1V8", p.max_1v8));
            break;
        }
        (void)(in.decimal("RETRY", p.retry) && in.decimal("ALGORITHM", p.algorithm) &&
               in.text("TEST_MODE", p.test_mode) && in.text("TEST_CH", p.test_channel) &&
               in.flag("TRIM_UP", p.trim_up));
        // The PFM columns join the log once the switch read on, whatever came after it.
        if (p.pfm && owner != nullptr) {
            // buck_pfm_columns has no kind_end row, so this loop can take each entry as a real
            // column.
            column_registry pfm_columns;
            for (const column_row& row : buck_pfm_columns)
                pfm_columns[row.key] = row.kind;
            owner->merge_result_columns(pfm_columns);
        }
        return in.ok();
    };
    // A result handed back here ends the item before this method has touched the DUT's mode, the
    // supply or the multiplexer.
    if (auto early = open_test_item(*this, item_spec{m.title, m.columns}, item, incoming, read))
        return *early;

    const int trim_up = p.trim_up ? 1 : 0;
    // The order of this list is the order of trimming: PWM, then PFM. An ldo_range item starts
    // with an empty list and adds its one entry once the range is known.
    std::vector<pmu_trim_config> configs;
    if (m.form != window_form::ldo_range)
        configs.emplace_back(m.name, 1, p.limit_max, p.limit_min, m.voltage_column, m.step_column, p.test_mode,
                             m.max_count, m.min_window, trim_up);
    if (p.pfm)
        configs.emplace_back("PFM", 0, p.pfm_max, p.pfm_min, "118540:PFM_VOLTA", "118550:PFM_STEP", p.test_mode,
                             m.max_count, m.min_window, trim_up);

    // Taken after the parameters were read, so TIME covers the mode switch, the settle wait, the
    // trims and the finish hook, but not the parsing.
    const std::uint32_t started = platform::time_get_time();
    // The null test comes first, which is also why a null start_failure is never put into a
    // result.
    if (m.start != nullptr && !m.start(*dut))
        return errline_type(item, hook_failure, m.start_failure);
    if (m.paldo_supply) {
        if (!board->PowerControl(paldo_trim_supply, true))
            return errline_type(item, supply_failure, "Wendmark power control high to low");
        // The supply gets 100 ms after the switch before the channel is selected and the trim
        // begins.
        platform::sleep_ms(paldo_supply_settle_ms);
    }
    if (!gu_set_multiplexer(*board, p.test_channel))
        return errline_type(item, code_board_step, "[ERROR] GU init set multiplexer");
    if (m.form == window_form::ldo_range) {
        // A DUT that does not report its range is taken to be in the high one.
        std::uint8_t high_range = 1;
        (void)dut->check_ldo_mode(m.ldo_selector == 1, &high_range);
        // Any nonzero byte counts as the high range. With 0, item 1350 takes MIN1V8 and MAX1V8 and
        // trims as CODEC_LDO_LV; otherwise it takes the 3V1 pair and trims as CODEC_LDO_HV.
        const bool high = high_range != 0;
        const double limit_max = high ? p.max_3v1 : p.max_1v8;
        const double limit_min = high ? p.min_3v1 : p.min_1v8;
        // Column 05, MODE3V1.
        set_result_value(m.columns[1].key, format_string("%d", static_cast<int>(high_range)));
        // Filled here rather than in read, so the log shows the pair that is applied.
        set_result_value(m.max_column, format_string("%.4f", limit_max));
        set_result_value(m.min_column, format_string("%.4f", limit_min));
        configs.emplace_back(high ? m.name : m.low_range_name, 1, limit_max, limit_min, m.voltage_column,
                             m.step_column, p.test_mode, m.max_count, m.min_window, trim_up);
    }
    // The first failed trim ends the item, so a failed PWM trim means no PFM trim. Its code and
    // message are kept, but the result is rebuilt under this item number.
    for (const pmu_trim_config& config : configs) {
        const errline_type trimmed = trim_adjust(item, config, m.set_name, m.init_name, incoming);
        if (trimmed.failed)
            return errline_type(item, trimmed.code, trimmed.message);
    }
    // The supply goes back before the finish hook, so a refusal here ends the item before the DUT
    // is asked to commit.
    if (m.paldo_supply && !board->PowerControl(paldo_restore_supply, true))
        return errline_type(item, supply_failure, "Wendmark power control low to high");
    if (!m.finish(*dut))
        return errline_type(item, hook_failure, m.finish_failure);
    set_result_value(time_column(m.columns),
                     format_string("%d", static_cast<int>(platform::time_get_time() - started)));
    // Success hands the incoming result on unchanged instead of building a new one.
    return incoming;
}

// The one item with window_form::buck, and so the one that can run two trims.
errline_type pmu_type::item_pmu_buck_trim(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_regulator_trim(member_of(1185), item, params, incoming);
}

// Its window keys are LDO18_MAX and LDO18_MIN; the other pair items read LIMIT_MAX and LIMIT_MIN.
errline_type pmu_type::item_pmu_ldo18_trim(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_regulator_trim(member_of(1180), item, params, incoming);
}

// Calls check_ldo_mode with true; apart from that flag, the names, the columns and the messages it
// runs as item 1355 does.
errline_type pmu_type::item_pmu_codec_ldo_trim(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming)
{
    return run_regulator_trim(member_of(1350), item, params, incoming);
}

// Calls check_ldo_mode with false, then trims in whichever range the DUT reports.
errline_type pmu_type::item_pmu_ldo31_trim(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_regulator_trim(member_of(1355), item, params, incoming);
}

// Has no start hook, so selecting the multiplexer channel is its first step after the parameters.
errline_type pmu_type::item_pmu_kw6301_cldo1v2(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming)
{
    return run_regulator_trim(member_of(1370), item, params, incoming);
}

// Trimmed after the switch to buck mode, with the smallest min_window in the table, 0.03.
errline_type pmu_type::item_pmu_kw6301_rfldo1v2(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming)
{
    return run_regulator_trim(member_of(1375), item, params, incoming);
}

// The one row with paldo_supply set: supply 3 is switched on after the start hook, and supply 2
// before the finish hook.
errline_type pmu_type::item_pmu_kw6303_paldo1v55(std::uint32_t item, const std::string& params,
                                                 const errline_type& incoming)
{
    return run_regulator_trim(member_of(1380), item, params, incoming);
}

// Runs the same steps as item 1370, without a start hook or a supply change; its window comes from
// the same two keys.
errline_type pmu_type::item_pmu_kw6303_ulpco1v2(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming)
{
    return run_regulator_trim(member_of(1385), item, params, incoming);
}

}  // namespace zvbttool::benchrun
