// The tester-registered battery SAR, adapter and charger items: 1500
// calibrates the battery SAR and judges the stored values and the slope,
// 1550 converts the adapter input's reading, 1600 and 1650 stand for a
// charger test the station does not support.

#include <cmath>
#include <cstdint>
#include <string>

#include "benchrun/items/calibration/battery_sar.h"
#include "benchrun/items/pmu/pmu_trim_items.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Items 1500 and 1550 each fill a pmu_item_frame with their columns and three callbacks and pass
// it to run_pmu_item. The callbacks share the method's local variables by reference: read fills
// the limits and the retry count, measure runs the calibration or conversion through run_tries,
// and report publishes and judges what it left behind. Failure codes come from
// calibration.last_error, which belongs to the tester and not to the frame. The charger item uses
// none of this and just returns an error.
constexpr column_row sar_columns[] = {
    {kind_integer, "150000:ITEM NO"}, {kind_integer, "150003:MAXHV"},    {kind_integer, "150004:TRIMHV"},
    {kind_integer, "150005:HMAX"},    {kind_integer, "150006:HMIN"},     {kind_integer, "150007:DELTAHV"},
    {kind_integer, "150008:MINHV"},   {kind_integer, "150013:MAXLV"},    {kind_integer, "150014:TRIMLV"},
    {kind_integer, "150015:LMAX"},    {kind_integer, "150016:LMIN"},     {kind_integer, "150017:DELTALV"},
    {kind_integer, "150018:MINLV"},   {kind_integer, "150023:SARDELTA"}, {kind_integer, "150024:SLOPEMAX"},
    {kind_real, "150025:SLOPERES"},   {kind_integer, "150026:SLOPEMIN"}, {kind_integer, "150099:TIME"},
    {kind_end, ""},
};
constexpr column_row adapter_columns[] = {
    {kind_integer, "155000:ITEM NO"},   {kind_real, "155003:TARGET"},       {kind_integer, "155004:MAX"},
    {kind_integer, "155005:REALVALUE"}, {kind_integer, "155006:CONVVALUE"}, {kind_integer, "155007:MIN"},
    {kind_integer, "155099:TIME"},      {kind_end, ""},
};

constexpr double default_adapter_target = 5.4;

std::string decimal(std::uint32_t v) { return format_string("%u", static_cast<unsigned>(v)); }


}  // namespace

// ---- item 1500 ------------------------------------------------------------------------------

errline_type tester::item_pmu_sar(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    sar_item_limits limits;
    battery_sar_outputs out;
    // Lets the shared read and report functions, which are not members of tester, write this
    // tester's result columns.
    const column_setter set = [this](const std::string& key, const std::string& value) { set_result_value(key, value); };
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_pmu_sar(1500)";
    frame.columns = sar_columns;
    // The callback stores the retry count in the very frame that holds it, so frame has to be
    // declared first and stay alive until run_pmu_item returns.
    frame.read = [&](item_params& p) { return read_sar_item_limits(p, item, set, frame.retry, limits); };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        // BatCalibrate is handed the spread as an int. Without the clamp a parameter such as
        // 3000000000 would turn negative; it becomes 2147483647 instead.
        const int largest = limits.spread > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(limits.spread);
        // All tries write into the same out, so the report sees what the tries left there.
        return run_tries(this, retry,
                         [&] { return BatCalibrate(ctx, settings.device_key, largest, limits.readings, out); });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        // The error code is read when the callback runs, after the measurement, not when the frame
        // is built.
        return report_sar_item(item, set, [this](const std::string& text) { output_msg(text); }, limits, out,
                               succeeded, calibration.last_error.code, elapsed);
    };
    return run_pmu_item(*this, item, params, incoming, frame);
}

// ---- item 1550 ------------------------------------------------------------------------------

errline_type tester::item_pmu_adin_volt_1(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    double target = default_adapter_target;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::uint32_t readings = 0;
    int converted = 0;
    int real = 0;
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_pmu_adin_volt_1(1550)";
    frame.columns = adapter_columns;
    frame.text_by_number = true;
    frame.read = [&](item_params& p) {
        // TARGET is optional: absent, malformed or not finite, it is 5.4 V.
        if (!p.values().get_double("TARGET", target) || !std::isfinite(target))
            target = default_adapter_target;
        std::uint32_t algorithm = 0;
        // The first parameter that is missing or malformed ends the read, so the three columns
        // below are set only when all five have parsed.
        if (!p.decimal("MIN", min) || !p.decimal("MAX", max) || !p.decimal("AVETIMES", readings) ||
            !p.decimal("RETRY", frame.retry) || !p.decimal("ALGORITHM", algorithm))
            return false;
        set_result_value("155003:TARGET", format_string("%.4f", target));
        set_result_value("155004:MAX", decimal(max));
        set_result_value("155007:MIN", decimal(min));
        return true;
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        return run_tries(this, retry, [&] { return adapter_detect(ctx, target, readings, converted, real); });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        // Published before success is checked; if no try got as far as a reading, both values are
        // still their initial 0.
        set_result_value("155005:REALVALUE", format_string("%d", real));
        set_result_value("155006:CONVVALUE", format_string("%d", converted));
        set_result_value("155099:TIME", format_string("%d", elapsed));
        output_msg(format_string("'target vol:%.4fV, conv:%d, real:%d, time:%d msec'", target, converted, real,
                                 elapsed));
        if (!succeeded)
            return errline_type(item, absolute_rule(calibration.last_error.code), "");
        // Both limits are inclusive: with 5200 and 5600, 5600 passes and 5601 fails with code 0.
        // Widening to 64 bits keeps a negative conversion negative; compared directly with the
        // unsigned limits, -1 would become 4294967295.
        if (static_cast<std::int64_t>(converted) > static_cast<std::int64_t>(max) ||
            static_cast<std::int64_t>(converted) < static_cast<std::int64_t>(min))
            return errline_type(item, 0, "");
        return errline_type();
    };
    return run_pmu_item(*this, item, "", incoming, frame);
}

// ---- items 1600 and 1650 --------------------------------------------------------------------

errline_type tester::item_pmu_charg(std::uint32_t item, const std::string&, const errline_type&)
{
    get_trace_printer()("[site%d][INFO] item_pmu_charg", site);
    // The incoming result is not looked at: the step answers with code 97 whether the earlier
    // items passed or failed, and drives no device.
    return errline_type(item, 97, "NOT support this item");
}

}  // namespace zvbttool::benchrun
