// The tester-registered PMU check items: 55 (boost, system power and
// battery against their limits), 1400 (buck load and line regulation), 1410
// (the kw6105 buck on its two supplies) and 1450 (one 1.8 V buck reading).
// They measure with the checks of items/calibration and judge the figures;
// they trim nothing.

#include <cmath>
#include <cstdlib>

#include "benchrun/items/calibration/pmu_checks.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/pmu/pmu_trim_items.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

namespace {

// Measures boost, system power, battery and buck outputs and compares the figures with limits from
// the item's parameters. Each item fills a frame whose read step parses and publishes the limits,
// whose measure step repeats a calibration check through run_tries, and whose report step
// publishes the figures and then decides. Locals captured by reference carry the values between
// the steps. A failed measurement takes its rule from the last calibration error, while a missed
// limit in items 1400 and 1410 gives rule 0.
constexpr column_row power_output_columns[] = {
    {kind_integer, "005500:ITEM NO"},
    {kind_real, "005505:BOOSTLIMIT"},
    {kind_real, "005510:BOOSTRET"},
    {kind_real, "005515:SYSPWRLIMIT"},
    {kind_real, "005520:SYSPWRRET"},
    {kind_integer, "005525:BATLIMIT"},
    {kind_integer, "005530:BATRET"},
    {kind_integer, "005599:TIME"},
    {kind_end, ""},
};
constexpr column_row buck_check_columns[] = {
    {kind_integer, "140000:ITEM NO"},
    {kind_integer, "140005:TYPE"},
    {kind_real, "140010:TARGET"},
    {kind_real, "140015:HV_HL"},
    {kind_real, "140020:HV_LL"},
    {kind_real, "140025:LV_HL"},
    {kind_real, "140030:LV_LL"},
    {kind_real, "140035:LOAD"},
    {kind_real, "140040:LOAD_RET"},
    {kind_real, "140045:LINE"},
    {kind_real, "140050:LINE_RET"},
    {kind_integer, "140099:TIME"},
    {kind_end, ""},
};
constexpr column_row buck_kw6105_columns[] = {
    {kind_integer, "141000:ITEM NO"},
    {kind_integer, "141005:RTIMES"},
    {kind_real, "141010:TARGET"},
    {kind_integer, "141015:HV_LOAD_mV"},
    {kind_integer, "141020:LV_LOAD_mV"},
    {kind_integer, "141025:LOADLIM_mV"},
    {kind_integer, "141030:LOADDELA_mV"},
    {kind_integer, "141099:TIME"},
    {kind_end, ""},
};
constexpr column_row buck_1v8_columns[] = {
    {kind_integer, "145000:ITEM NO"},
    {kind_real, "145003:VOLTAGE"},
    {kind_integer, "145099:TIME"},
    {kind_end, ""},
};

// Compared with the raw, signed error code, so item 55 must not pass its code through
// absolute_rule first.
constexpr int code_sar = -1;

// Voltages go to the result columns with four decimals, which shows the tenths of a millivolt.
std::string volts4(double v) { return format_string("%.4f", v); }
std::string decimal(std::uint32_t v) { return format_string("%u", static_cast<unsigned>(v)); }

// Item 55's code from the last error: 99 a board reading, 1 the SAR reading, else 0.
int power_output_code(int last)
{
    if (last == code_board)
        return 99;
    if (last == code_sar)
        return 1;
    return 0;
}

}  // namespace

// ---- item 55 ------------------------------------------------------------------------------

errline_type tester::item_sys_pwrverify_ob(std::uint32_t item, const std::string& params,
                                           const errline_type& incoming)
{
    // Carries the limits into the check and brings the figures and the three pass flags back out.
    power_output_record record;
    // Kept outside the frame because report ignores the success flag it is given and reads this
    // one.
    bool measured = false;
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_sys_pwrverify_ob(55)";
    frame.columns = power_output_columns;
    frame.read = [&](item_params& p) {
        double boost = 0.0;
        double syspwr = 0.0;
        std::uint32_t algorithm = 0;
        // All five parameters are needed before a limit is published, so a refused item shows none
        // of them. ALGORITHM must be present, but its value goes no further.
        if (!read_volts(p, "BOOST", boost, 1000.0) || !read_volts(p, "SYSPWR", syspwr, 1000.0) ||
            !p.decimal("BATLIMIT", record.battery_limit) || !p.decimal("RETRY", frame.retry) ||
            !p.decimal("ALGORITHM", algorithm))
            return false;
        // The limits are compared as the single-precision values they are held in.
        record.boost_limit = static_cast<float>(boost);
        record.syspwr_limit = static_cast<float>(syspwr);
        set_result_value("005505:BOOSTLIMIT", volts4(record.boost_limit));
        set_result_value("005515:SYSPWRLIMIT", volts4(record.syspwr_limit));
        set_result_value("005525:BATLIMIT", decimal(record.battery_limit));
        return true;
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        // The check sees the limits through the record and judges them itself; this item never
        // compares a voltage, it only reads the flags.
        measured = run_tries(this, retry, [&] { return power_output_check(ctx, record); });
        return measured;
    };
    frame.report = [&](bool, int elapsed) {
        set_result_value("005510:BOOSTRET", volts4(record.boost));
        set_result_value("005520:SYSPWRRET", volts4(record.syspwr));
        set_result_value("005530:BATRET", decimal(record.battery));
        set_result_value("005599:TIME", format_string("%d", elapsed));
        output_msg(format_string("'boost:%.2fV, syspwr:%.2fV, battery:%d'", record.boost, record.syspwr,
                                 static_cast<int>(record.battery)) +
                   format_string(" 'time:%d msec", elapsed));
        // The flags count only together with a completed measurement, so a run that broke off
        // cannot pass on them.
        if (measured && record.boost_flag && record.syspwr_flag && record.battery_flag)
            return errline_type();
        // The tags name the outputs that failed and add up: system power and boost failing
        // together append ":20:23". They are appended to the tester's shared error_detail, so
        // earlier text there is kept.
        if (!record.syspwr_flag)
            error_detail += ":20";
        if (!record.battery_flag)
            error_detail += ":21";
        if (!record.boost_flag)
            error_detail += ":23";
        // When the measurement worked and only a limit was missed, the code is still taken from
        // the last error; anything but a board or SAR code there gives rule 0.
        return errline_type(item, power_output_code(calibration.last_error.code), "");
    };
    return run_pmu_item(*this, item, params, incoming, frame);
}

// ---- item 1400 ----------------------------------------------------------------------------

errline_type tester::item_pmu_chkbuck(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    // Selects which differences are judged and which message is posted; it is also passed on to
    // the check.
    std::uint32_t type = 0;
    std::uint32_t readings = 0;
    double target = 0.0;
    double load = 0.0;
    double line = 0.0;
    // Holds four readings, of which report compares pairs that differ in one half of their name.
    buck_check_result result;
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_pmu_chkbuck(1400)";
    frame.columns = buck_check_columns;
    frame.text_by_number = true;
    frame.read = [&](item_params& p) {
        std::uint32_t algorithm = 0;
        // This item publishes parameter by parameter, so after a refusal the filled columns show
        // how far the parsing got.
        if (!p.decimal("TYPE", type))
            return false;
        set_result_value("140005:TYPE", decimal(type));
        if (!p.decimal("RAVG", readings) || !read_volts(p, "TARGET", target, 10000.0))
            return false;
        set_result_value("140010:TARGET", volts4(target));
        if (!read_volts(p, "LOAD", load, 10000.0))
            return false;
        set_result_value("140035:LOAD", volts4(load));
        if (!read_volts(p, "LINE", line, 10000.0))
            return false;
        set_result_value("140045:LINE", volts4(line));
        // RETRY and ALGORITHM come last and have no column of their own; without either the item
        // is refused.
        return p.decimal("RETRY", frame.retry) && p.decimal("ALGORITHM", algorithm);
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        // The result lives outside the tries, so report can show the readings of a failed run too.
        return run_tries(this, retry, [&] { return buck_check(ctx, type, static_cast<int>(readings), result); });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        // Load regulation is the change from hv_hl to hv_ll, line regulation the change from hv_hl
        // to lv_hl. With 1.80, 1.78 and 1.79 V they come to 0.02 and 0.01 V. The sign is dropped,
        // so a rise counts like a fall.
        const double load_ret = std::fabs(result.hv_hl - result.hv_ll);
        const double line_ret = std::fabs(result.hv_hl - result.lv_hl);
        set_result_value("140015:HV_HL", volts4(result.hv_hl));
        set_result_value("140020:HV_LL", volts4(result.hv_ll));
        set_result_value("140025:LV_HL", volts4(result.lv_hl));
        set_result_value("140030:LV_LL", volts4(result.lv_ll));
        // Both differences are published whatever the type, although only those the type names are
        // judged.
        set_result_value("140040:LOAD_RET", volts4(load_ret));
        set_result_value("140050:LINE_RET", volts4(line_ret));
        set_result_value("140099:TIME", format_string("%d", elapsed));
        const std::string time = format_string("'time:%d msec'", elapsed);
        // The message shows only the readings that matter for the type.
        switch (type) {
        case buck_check_load:
            output_msg(format_string("'[load] HV_HL:%.4f, HV_LL:%.4f, Load:%.4f' ", result.hv_hl, result.hv_ll,
                                     load_ret) +
                       time);
            break;
        case buck_check_line:
            output_msg(format_string("'[Line] HV_HL:%.4f, LV_HL:%.4f, Line:%.4f' ", result.hv_hl, result.lv_hl,
                                     line_ret) +
                       time);
            break;
        case buck_check_both:
            output_msg(format_string("'[Full] HV_HL:%.4f, HV_LL:%.4f, LV_HL:%.4f, LV_LL:%.4f' ", result.hv_hl,
                                     result.hv_ll, result.lv_hl, result.lv_ll) +
                       format_string("'Load:%.4f, Line:%.4f' ", load_ret, line_ret) + time);
            break;
        // An unknown type posts an empty message, and none of the regulation conditions further
        // down applies to it.
        default:
            output_msg("");
            break;
        }
        // Comes before the limits, because readings from a broken-off measurement may be left at
        // their starting values and could look like good regulation.
        if (!succeeded)
            return errline_type(item, absolute_rule(calibration.last_error.code), "");
        // The limits are exclusive: a difference equal to LOAD or LINE fails, and so a limit of 0
        // can never be met.
        const bool load_ok = load_ret < load;
        const bool line_ok = line_ret < line;
        if ((type == buck_check_load && !load_ok) || (type == buck_check_line && !line_ok) ||
            (type == buck_check_both && !(load_ok && line_ok)))
            return errline_type(item, 0, "");
        // TARGET is a floor for hv_hl, checked for every type and compared as plain doubles
        // without rounding; equality passes.
        if (result.hv_hl < target)
            return errline_type(item, 0, "");
        return errline_type();
    };
    return run_pmu_item(*this, item, "", incoming, frame);
}

// ---- item 1410 ----------------------------------------------------------------------------

errline_type tester::item_pmu_chkbuck_kw6105(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    std::uint32_t readings = 0;
    // This item works in whole millivolts, unlike item 1400, whose limits are in volts.
    std::uint32_t limit_mv = 0;
    int high_mv = 0;
    int low_mv = 0;
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_pmu_chkbuck_kw6105(1410)";
    frame.columns = buck_kw6105_columns;
    frame.read = [&](item_params& p) {
        double target = 0.0;
        std::uint32_t algorithm = 0;
        if (!p.decimal("RAVG", readings))
            return false;
        set_result_value("141005:RTIMES", decimal(readings));
        // The target has to be a usable number and is shown in the results, but the verdict rests
        // on the difference alone.
        if (!read_volts(p, "TARGETVOL", target, 10000.0))
            return false;
        set_result_value("141010:TARGET", volts4(target));
        if (!p.decimal("LOADDLTLIM", limit_mv))
            return false;
        set_result_value("141025:LOADLIM_mV", decimal(limit_mv));
        return p.decimal("RETRY", frame.retry) && p.decimal("ALGORITHM", algorithm);
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        // Both readings come back through the reference arguments, in millivolts.
        return run_tries(this, retry, [&] { return buck_check_kw6105(ctx, static_cast<int>(readings), high_mv, low_mv); });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        // One side is widened to 64 bits before subtracting, so no pair of int values can
        // overflow. 1805 and 1790 mV give 15, whichever of them is larger.
        const std::int64_t delta = std::llabs(static_cast<std::int64_t>(low_mv) - high_mv);
        set_result_value("141015:HV_LOAD_mV", format_string("%d", high_mv));
        set_result_value("141020:LV_LOAD_mV", format_string("%d", low_mv));
        set_result_value("141030:LOADDELA_mV", format_string("%lld", static_cast<long long>(delta)));
        set_result_value("141099:TIME", format_string("%d", elapsed));
        output_msg(format_string("'HV:%d mV, LV:%d mV, delta:%lld mV'", high_mv, low_mv,
                                 static_cast<long long>(delta)) +
                   format_string("'time:%d msec'", elapsed));
        if (!succeeded)
            return errline_type(item, absolute_rule(calibration.last_error.code), "");
        // The limit itself is allowed here: with 15 mV as the limit, a difference of 15 passes and
        // 16 fails. Item 1400 refuses equality.
        if (delta > static_cast<std::int64_t>(limit_mv))
            return errline_type(item, 0, "");
        return errline_type();
    };
    return run_pmu_item(*this, item, params, incoming, frame);
}

// ---- item 1450 ----------------------------------------------------------------------------

errline_type tester::item_pmu_1V8_verify(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    double volts = 0.0;
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_pmu_1V8_verify(1450)";
    frame.columns = buck_1v8_columns;
    frame.text_by_number = true;
    frame.read = [&](item_params& p) {
        // SYSPWR is required but limits nothing.
        std::uint32_t syspwr = 0;
        // Needed for the item to run, like SYSPWR, and likewise not used after parsing.
        std::uint32_t algorithm = 0;
        return p.decimal("SYSPWR", syspwr) && p.decimal("RETRY", frame.retry) && p.decimal("ALGORITHM", algorithm);
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        return run_tries(this, retry, [&] { return read_buck_1v8(ctx, volts); });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        // Published even when the reading failed, in which case it may still be the initial 0.0.
        set_result_value("145003:VOLTAGE", volts4(volts));
        set_result_value("145099:TIME", format_string("%d", elapsed));
        output_msg(format_string("'syspwr(1V8):%.4f, time:%d msec'", volts, elapsed));
        // No window follows: a reading that could be taken passes, whatever its value.
        if (!succeeded)
            return errline_type(item, absolute_rule(calibration.last_error.code), "");
        return errline_type();
    };
    return run_pmu_item(*this, item, "", incoming, frame);
}

}  // namespace zvbttool::benchrun
