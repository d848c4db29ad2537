// The battery SAR calibration.

#include "benchrun/items/calibration/battery_sar.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "benchrun/core/station_device.h"
#include "benchrun/instruments/links/station_link.h"
#include "benchrun/items/calibration/last_error.h"
#include "benchrun/items/item_codes.h"
#include "zvbttool/base/contains.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr int code_reading = 1;
constexpr int code_slope = 50;
// BatCalibrate looks for this code in ctx.last_error to tell a too wide spread from other
// failures, and only then hands the statistics of the failed measurement to its caller.
constexpr int code_spread = 52;
constexpr int category_write = 10;
constexpr double adapter_divider = 1.0565;
constexpr std::uint32_t gpio_word = 0x10;

constexpr std::uint32_t list_a_keys[] = {
    0x00C18008, 0x00B18008, 0x00B1800E, 0x00B1800F, 0x00B18010, 0x01808010, 0x01F18011,
    0x01F08011, 0x01818012, 0x01818014, 0x02A08015, 0x01F18016, 0x03308017, 0x03418017,
    0x03818018, 0x04A08019, 0x05108019, 0x0751801C, 0x0751801D, 0x0751801E, 0x0761801D,
    0x0761801E, 0x0771A015, 0x0771A019, 0x07C0A01C, 0x07C0A01E, 0x08B0A01E, 0x0510801B,
};
// Pins the length of list A, so adding or dropping a key has to change this number as well.
static_assert(std::size(list_a_keys) == 28);
constexpr std::uint32_t list_b_keys[] = {0x02C08011, 0x02C18016, 0x04208017, 0x05208019, 0x0761801C, 0x0520801B};
constexpr std::uint32_t list_c_keys[] = {0x0661801C, 0x0661801D, 0x0661801E};
// All five keys are in list A too, so these devices take list_a_plan unless a later test in
// battery_sar_plan_of replaces it. What sets them apart is how the SAR is read and where the
// results are stored.
constexpr std::uint32_t eflash_keys[] = {0x0771A015, 0x0771A019, 0x07C0A01C, 0x07C0A01E, 0x08B0A01E};

// The plans in the order their lists are tried: high type, channel, low
// type, channel, restore type, targets high and low, quarter, GPIO step.
constexpr battery_sar_plan default_plan{1, 12, 2, 12, 1, 4.2, 3.0, false, false};
constexpr battery_sar_plan list_a_plan{2, 12, 3, 12, 2, 3.6, 1.8, false, false};
// The one plan with the quarter flag. Its targets are a quarter of list A's (3.6 / 4 = 0.9, 1.8 /
// 4 = 0.45), and its supply returns to the low type at the end, not to the high one.
constexpr battery_sar_plan special_plan{5, 9, 4, 12, 4, 0.9, 0.45, true, false};
constexpr battery_sar_plan list_b_plan{1, 12, 2, 12, 1, 3.6, 1.8, false, false};
constexpr battery_sar_plan list_c_plan{1, 9, 2, 9, 1, 3.6, 1.8, false, true};

// For the eflash keys the channel argument is ignored, so a plan's channel has no effect on what
// is read there. The branch goes by the DUT's own key while BatCalibrate chooses the plan and the
// storage by its device_key argument; the two have to agree.
int read_channel(calibration_context& ctx, std::uint8_t channel, std::uint16_t& value)
{
    if (battery_sar_eflash_key(ctx.dut->device_key()))
        return zvbtdev::read_sar(value, *ctx.dut);
    return zvbtdev::read_sar_checked(channel, value, *ctx.dut);
}

struct point {
    int mean = 0;
    int largest = 0;
    int smallest = 0;
    int spread = 0;
};

// count readings of the channel; traces by the point's name ("Hi", "Lo").
bool read_point(calibration_context& ctx, std::uint8_t channel, std::uint64_t count, const char* name, point& out)
{
    // 64 bits wide because the count comes from the caller's n and may be large. The count must
    // not be zero, as the mean divides by it; sar_hi_lo_check passes at least 3.
    std::int64_t sum = 0;
    int largest = 0;
    int smallest = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint16_t value = 0;
        const int status = read_channel(ctx, channel, value);
        if (status != 0) {
            get_trace_printer()("DUT Read SAR Failed! %d", status);
            return fail_with(ctx, code_reading);
        }
        get_trace_printer()("DUT Read Sar%s[%d] = %d", name, static_cast<int>(i), static_cast<int>(value));
        sum += value;
        // The first reading seeds both extremes; starting from the 0 above would pin the smallest
        // at 0 and inflate the spread.
        largest = i == 0 ? value : std::max<int>(largest, value);
        smallest = i == 0 ? value : std::min<int>(smallest, value);
    }
    // Integer division drops the fraction: readings 700, 701 and 703 sum to 2104 and give a mean
    // of 701. The point is filled in only after every reading succeeded.
    out.mean = static_cast<int>(sum / static_cast<std::int64_t>(count));
    out.largest = largest;
    out.smallest = smallest;
    out.spread = largest - smallest;
    get_trace_printer()("DUT Read Sar%s[%d] max : %d, min :%d, delta :%d", name, static_cast<int>(count), largest,
                        smallest, out.spread);
    return true;
}

// Follows the straight line through the low point to the target voltage and cuts off the fraction.
// With sar_low 300 at 2.0 V and slope 200, a target of 3.0 V gives 300 - (2.0 - 3.0) * 200 = 500.
// The target and the slope must be on the same voltage scale as volt_low.
int at_target(const calibration_context::battery_sar_record& r, double slope, double target)
{
    return static_cast<int>(r.sar_low - (r.volt_low - target) * slope);
}

// Writes a two-byte EEPROM item with read-back; a DUT model that does not
// place it is refused before any traffic.
bool write_sar_item(calibration_context& ctx, int item, int value)
{
    const zvbtdev::item_location at = ctx.dut->eeprom_item_location(item);
    // Stays -1 when the item has no address, so that case takes the same failure path as a failed
    // write. The value goes out high byte first: 600 (0x0258) becomes 02 58.
    int status = -1;
    if (at.has_address())
        status = ctx.dut->writeEEPROMCheckVec(
            static_cast<std::uint16_t>(at.address),
            byte_vector{static_cast<std::uint8_t>((value >> 8) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)}, true,
            eeprom_timeout_ms);
    if (status == 0)
        return true;
    get_trace_printer()("writeEEPROM Failed! %d", status);
    return fail_with(ctx, code_eeprom, category_write);
}

// Shared by the two exits of BatCalibrate that report figures: success, and a spread above the
// limit.
void statistics(const calibration_context::battery_sar_record& r, battery_sar_outputs& out)
{
    out.spread_high = r.spread_high;
    out.spread_low = r.spread_low;
    out.max_high = r.max_high;
    out.min_high = r.min_high;
    out.max_low = r.max_low;
    out.min_low = r.min_low;
}

}  // namespace

battery_sar_plan battery_sar_plan_of(std::uint32_t device_key)
{
    // The tests are not exclusive: each later match replaces the plan chosen before it, so their
    // order is the priority. A key that matches nothing keeps the default plan.
    battery_sar_plan plan = default_plan;
    if (contains(list_a_keys, device_key))
        plan = list_a_plan;
    if (is_special_device_id(device_key))
        plan = special_plan;
    if (contains(list_b_keys, device_key))
        plan = list_b_plan;
    if (contains(list_c_keys, device_key))
        plan = list_c_plan;
    return plan;
}

bool battery_sar_eflash_key(std::uint32_t device_key) { return contains(eflash_keys, device_key); }

bool sar_hi_lo_check(calibration_context& ctx, int high_type, std::uint8_t high_channel, int low_type,
                     std::uint8_t low_channel, int restore_type, int largest_spread, unsigned n, bool quarter)
{
    calibration_context::battery_sar_record& r = ctx.battery_sar;
    // Cleared before anything can fail, so an early return never leaves an older slope marked
    // valid beside record fields that are already partly overwritten.
    r.slope_valid = false;
    double offset_high = 0.0;
    double offset_low = 0.0;
    if (!ctx.board->GetVoltageOffset(high_type, offset_high)) {
        get_trace_printer()("GetVoltageOffset Hi: %d Failed!", high_type);
        return fail_with(ctx, code_board);
    }
    if (!ctx.board->GetVoltageOffset(low_type, offset_low)) {
        get_trace_printer()("GetVoltageOffset Lo: %d Failed!", low_type);
        return fail_with(ctx, code_board);
    }
    double v_high = pmu_voltage_of_type(high_type);
    double v_low = pmu_voltage_of_type(low_type);
    // The limit applies to the nominal voltages, before the board's offsets are added, and before
    // any supply is switched.
    if (v_high < 1.0 || v_low < 1.0) {
        get_trace_printer()("The Conv_CB_Voltage failed :[Hi:%d] %.4f, [Lo:%d] %.4f", high_type, v_high, low_type,
                            v_low);
        return fail_with(ctx, code_board);
    }
    v_high += offset_high;
    v_low += offset_low;
    // At least three readings: n = 0 counts as 1 and gives 3, n = 8 gives 10. Widening before the
    // addition keeps a very large n from wrapping round.
    const std::uint64_t count = static_cast<std::uint64_t>(n == 0 ? 1 : n) + 2;
    // Only a point read on battery_channel is scaled, and only under a quarter plan: 3.6 V is then
    // recorded as 0.9 V. A point on another channel keeps its full voltage.
    const auto quartered = [&](double volts, std::uint8_t channel) {
        return quarter && channel == battery_channel ? volts / 4.0 : volts;
    };

    // One point: the supply, its settling, the readings into the record's fields.
    struct point_plan {
        int type;
        std::uint8_t channel;
        double volts;
        std::uint32_t settle_ms;
        const char* supply_trace;
        const char* name;
        const char* spread_trace;
        // References into the battery record, so measure stores its results there directly and one
        // body serves both points.
        int& mean;
        int& largest;
        int& smallest;
        int& spread;
        double& volt;
    };
    const auto measure = [&](const point_plan& p) {
        if (!ctx.board->PowerControl(p.type, true)) {
            get_trace_printer()(p.supply_trace, p.type);
            return fail_with(ctx, code_board);
        }
        if (p.settle_ms > 0)
            platform::sleep_ms(p.settle_ms);
        point got;
        if (!read_point(ctx, p.channel, count, p.name, got))
            return false;
        // Stored before the spread is judged, because BatCalibrate reports these figures when the
        // spread is the reason for failing.
        p.mean = got.mean;
        p.largest = got.largest;
        p.smallest = got.smallest;
        p.spread = got.spread;
        // A spread equal to the limit passes: with a limit of 10, a spread of 10 is accepted and
        // 11 is refused.
        if (got.spread > largest_spread) {
            get_trace_printer()(p.spread_trace, got.spread, largest_spread);
            return fail_with(ctx, code_spread);
        }
        p.volt = quartered(p.volts, p.channel);
        return true;
    };
    // The high point takes no settling wait.
    if (!measure({high_type, high_channel, v_high, 0, "PowerControl CB_HV Failed :%d!", "Hi",
                  "[ERROR] high sar value: maxsar - minsar = %d > %d !!", r.sar_high, r.max_high, r.min_high,
                  r.spread_high, r.volt_high}) ||
        !measure({low_type, low_channel, v_low, low_point_settle_ms, "PowerControl CB_LV Failed :%d!", "Lo",
                  "[ERROR] low sar value: maxsar - minsar = %d > %d !!", r.sar_low, r.max_low, r.min_low,
                  r.spread_low, r.volt_low}))
        return false;

    // Comes before the slope is judged, so points that give no usable slope still leave the supply
    // on the restore type.
    if (!ctx.board->PowerControl(restore_type, true)) {
        get_trace_printer()("PowerControl to cb_recoverVolt Failed :%d!", restore_type);
        return fail_with(ctx, code_board);
    }
    // Points that do not rise with the supply give no slope; neither do
    // volts that do not rise (board offsets can make them equal or reversed).
    if (r.sar_high <= r.sar_low || r.sar_low == 0 || r.volt_high <= r.volt_low) {
        get_trace_printer()("[ERROR] SarHi :%d, SarLo :%d", r.sar_high, r.sar_low);
        return fail_with(ctx, code_slope);
    }
    // SAR counts per recorded volt: 700 at 4.0 V and 300 at 2.0 V give 200. The check above
    // guarantees a positive divisor and a positive slope.
    r.sar_slope = (r.sar_high - r.sar_low) / (r.volt_high - r.volt_low);
    r.slope_valid = true;
    // A fresh slope is on the measured scale; clearing the flag lets BatCalibrate apply its
    // quartering to it once.
    r.slope_quartered = false;
    get_trace_printer()(" BAT Hi SAR :%d, BAT Lo SAR :%d, BAT Hi Volt :%.4f, BAT Lo Volt :%.4f, Slope :%.4f", r.sar_high,
                        r.sar_low, r.volt_high, r.volt_low, r.sar_slope);
    return true;
}

// Picks the plan by device key, runs the GPIO step where the plan has one, gets a slope (kept or
// newly measured), works out the SAR values at the two target voltages and stores them in the
// eflash buffer or the EEPROM. The slope and its low point stay in ctx.battery_sar for later calls
// and for adapter_detect.
bool BatCalibrate(calibration_context& ctx, std::uint32_t device_key, int largest_spread, unsigned n,
                  battery_sar_outputs& out)
{
    // Without this, a spread code left by an earlier call could be taken for this one's at the
    // statistics test below.
    clear_last_error(ctx);
    const battery_sar_plan plan = battery_sar_plan_of(device_key);
    calibration_context::battery_sar_record& r = ctx.battery_sar;
    if (plan.gpio_step) {
        byte_vector gpio;
        if (ctx.dut->setGPIO(gpio_word, gpio_word, gpio_word, gpio) != 0) {
            get_trace_printer()("[ERROR] setGPIO fail");
            return fail_with(ctx, code_reading);
        }
        if (ctx.dut->setGPIO(gpio_word, 0, 0, gpio) != 0) {
            get_trace_printer()("[ERROR] getGPIO fail");
            return fail_with(ctx, code_reading);
        }
        // Only the status of this read counts; the value is not used. The GPIO step runs on every
        // call for such a plan, even when the slope is kept.
        std::uint16_t value = 0;
        const int status = zvbtdev::read_sar_checked(second_channel, value, *ctx.dut);
        if (status != 0) {
            get_trace_printer()("DUT Read SAR Failed! %d", status);
            return fail_with(ctx, code_reading);
        }
    }
    // A valid slope from an earlier call is reused together with its low point, without switching
    // supplies; largest_spread and n then have no effect.
    if (!r.slope_valid) {
        const bool measured = sar_hi_lo_check(ctx, plan.high_type, plan.high_channel, plan.low_type, plan.low_channel,
                                              plan.restore_type, largest_spread, n, plan.quarter);
        if (!measured || !r.slope_valid) {
            if (ctx.last_error.code == code_spread)
                statistics(r, out);
            get_trace_printer()("CalculateBatSlope failed: %d", ctx.last_error.code);
            return false;
        }
    }
    // A kept slope that was quartered is four times smaller than the measured one.
    const double measured_slope = r.slope_quartered ? r.sar_slope * 4.0 : r.sar_slope;
    // Uses the slope on the scale it was measured in, the one volt_low was recorded in; the kept
    // quartered slope would place the targets wrongly.
    const int hi = at_target(r, measured_slope, plan.target_high);
    const int lo = at_target(r, measured_slope, plan.target_low);
    get_trace_printer()(" The Bat Hi Sar : %d, Bat Lo Sar : %d", hi, lo);
    out.sar_high = hi;
    out.sar_low = lo;
    if (plan.quarter && !r.slope_quartered) {
        // Scale and flag change together, so repeated calls do not shrink the slope again: 800
        // becomes 200, and the next call gets 800 back for its targets and leaves the kept 200
        // alone.
        r.sar_slope *= 0.25;
        r.slope_quartered = true;
    }
    out.slope = r.sar_slope;
    statistics(r, out);

    if (battery_sar_eflash_key(device_key)) {
        // Fills only the buffer. The commit to the DUT is a separate step: extitem_wri_btaddr
        // calls commit_ib_ef_to_dut for these same keys.
        if (!ctx.dut->set_bat_sar_to_ib_ef_buf(static_cast<std::uint16_t>(hi), static_cast<std::uint16_t>(lo))) {
            get_trace_printer()("[ERROR] ib_eflash_read_bat_sar fail in BatCalibrate");
            return false;
        }
        get_trace_printer()("Wait write eFlash Function");
        return true;
    }
    // The high value goes first, and a failure there leaves item 6002 untouched. e2p2XMem is
    // reached only when both writes succeeded.
    if (!write_sar_item(ctx, 6001, hi) || !write_sar_item(ctx, 6002, lo))
        return false;
    const int status = ctx.dut->e2p2XMem();
    if (status != 0) {
        get_trace_printer()("e2p2XMem Failed! %d", status);
        return fail_with(ctx, status);
    }
    return true;
}

// Reads the adapter SAR, then shifts it along the battery slope to what it would be at the target
// voltage. The outputs are set only on success: real is the reading as taken, converted the
// shifted one.
bool adapter_detect(calibration_context& ctx, double target, unsigned n, int& converted, int& real)
{
    clear_last_error(ctx);
    int reading = 0;
    // The cap is the largest int, so a huge n cannot turn negative in the conversion.
    const int status = zvbtdev::read_adp_sar(reading, static_cast<int>(std::min<unsigned>(n, 0x7FFFFFFF)), *ctx.dut);
    if (status != 0) {
        get_trace_printer()("AdapterDetector Failed!");
        return fail_with(ctx, status);
    }
    double adapter = 5.0;
    if (!ctx.board->GetADPVoltage(adapter)) {
        get_trace_printer()("GU GetADPVoltage Failed!");
        return fail_with(ctx, code_board);
    }
    // A slope kept by BatCalibrate is used as it stands, quartered or not. Without one, it is
    // measured here between types 1 and 2, unquartered, with a spread limit of 10; the adapter
    // reading is already taken by then, before those supplies are switched.
    calibration_context::battery_sar_record& r = ctx.battery_sar;
    if (!r.slope_valid && (!sar_hi_lo_check(ctx, 1, battery_channel, 2, battery_channel, 1, 10, n, false) ||
                           !r.slope_valid))
        return false;
    // With reading 700, slope 200, adapter 5.25 V and target 5.0 V the correction is 200 * 0.25 /
    // 1.0565 = 47.33, giving 652 after the fraction is cut. An adapter below the target raises the
    // value instead.
    converted = static_cast<int>(reading - r.sar_slope * (adapter - target) / adapter_divider);
    real = reading;
    get_trace_printer()(" adaptor in Volt %.4f, target volt :%.4f, Slope_BAT :%.4f, Conv SAR : %d, Real SAR : %d",
                        adapter, target, r.sar_slope, converted, real);
    return true;
}

}  // namespace zvbttool::benchrun
