#pragma once
// The PMU register and output voltage trims of plan "trims", on the plan's
// model 2.5 site (trim_site: board and DUT on paced pseudo-terminals, waits
// virtual) with a plain DUT of ROM id 0x8011 (on neither mask list; its
// version sends no sensor command) whose EEPROM items lie where
// pmu_item_map places them, and the rails of pmu_rails.h:
//
// - pmu_trim_mode on LDO_3V3 (register 7, reversed, 3.4505 V - 50 mV a code)
//   and BOOST_2V8 (register 0x0B, 2.6005 V + 40 mV), codes 0 to 7;
// - output_voltage_trim on the firmware's PWM index behind 0xFC36
//   (1.70005 V + 12.5 mV an index, indexes 0 to 63);
// - buck_straddle_trim, PWM then PFM on register 1's field (PWM 1.9005 V,
//   PFM 1.9505 V, 30 mV a code down, no receive drop), algorithm 1, offsets
//   0 and 50 mV, limits 30 and 40 mV, around an LDO 1.8 V result of 1.8005 V;
// - ldo31_codec_trim in the 3.1 V range (3.30005 V - 40 mV a step, 0 to 10);
// - the kw6102 trims of the power-management group, with the run's product
//   a kw6102 key while they run: buck2_trim on the firmware's kw6102 buck
//   field (PWM, no receive) and trim_ldo31_ctrl in the 2.7 V range;
// - the checks, each taking exactly its readings: buck_check in mode 2 with
//   three a point, buck_check_kw6105 with three, power_output_check (boost
//   and system power; the battery is the DUT's SAR) and item 1460 (five a load);
// - the battery SAR calibration measured afresh with N 3 (five DUT SAR
//   readings a point) and item 8 with three cycles (ten board readings each).
//
// Every one steps one code at a time, so the fewest readings are the codes
// from the start to the first code on the other side of the target, plus the
// reading at the start; the step back costs none. The straddle trim takes
// that twice, the PFM pass from where the PWM pass left the field towards
// the reference the trim derived; output_voltage_trim reads the output once
// for its trace before it starts, which the fewest leave out. Targets lie between two codes, away from
// the board's SAR quantum. Figures go into the plan's one-DUT-run totals;
// two sites run them at once against one, as the plan's own searches do.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/items/calibration/battery_sar.h"
#include "benchrun/items/calibration/output_voltage_trims.h"
#include "benchrun/items/calibration/pmu_checks.h"
#include "benchrun/items/calibration/pmu_register_trims.h"
#include "benchrun/support/located_dut.h"
#include "benchrun/support/pmu_rails.h"

namespace pmu_trims_plan {

namespace br = zvbttool::benchrun;
using trims_plan::steady;
using trims_plan::trim_site;

inline constexpr std::uint32_t key = 0x01008011;

// A law: the noiseless volts at a code.
using law = std::function<double(int)>;

// A one-step-at-a-time trim from start towards target (volts) within codes
// low..high: the fewest readings and the code of the last one.
struct walk {
    int readings = 1;
    int end = 0;
};
inline walk walk_to_crossing(const law& volts, int start, int low, int high, double target)
{
    const bool from_below = volts(start) < target;
    const int dir = (volts(start + 1) > volts(start)) == from_below ? 1 : -1;
    walk w;
    w.end = start;
    while (w.end + dir >= low && w.end + dir <= high) {
        w.end += dir;
        ++w.readings;
        if ((volts(w.end) < target) != from_below)
            break;
    }
    return w;
}

struct search {
    const char* name;
    std::vector<int> starts;
    std::function<void(zvsim::fixture::site_fixture&)> rails;        // channels 1 and 4 serve two searches each
    std::function<void(zvsim::vdut::chip_state&, int)> start_at;   // puts the DUT at a start code
    std::function<bool(trim_site&)> trim;
    std::function<int(int)> fewest;   // by start code, asked after the run
    bool exact = false;               // a check: exactly its readings, no search
    // Readings counted elsewhere than at the board (the DUT's SAR conversions); empty: the board's.
    std::function<std::size_t(trim_site&)> counted = {};
};

inline double ldo33_volts(int code) { return 3.4505 - 0.050 * code; }
inline double boost_volts(int code) { return 2.6005 + 0.040 * code; }
inline double output_volts(int index) { return 1.70005 + 0.0125 * index; }
inline double pwm_volts(int code) { return 1.9005 - 0.030 * code; }
inline double pfm_volts(int code) { return 1.9505 - 0.030 * code; }
inline double ldo31_volts(int step) { return 3.30005 - 0.040 * step; }

namespace rails = zv_test::pmu_rails;
namespace line = zvsim::fixture::kw6102_line;

inline void ldo_rails(zvsim::fixture::site_fixture& physics)
{
    for (const int channel : {0, 2, 3, 4})
        physics.clear_rails(channel);
    rails::add_ldo_rails(physics);
}

// The kw6102 buck's field (1.80005 V at field 3, 25 mV higher a field
// lower; 20 mV lower while MFB is high) and the kw6102 items' LDO31 in the
// 2.7 V range (3.00005 V - 50 mV a step).
inline double field_volts(int field) { return 1.80005 + 0.025 * (3 - field); }
inline double ldo31_ctrl_volts(int step) { return 3.00005 - 0.050 * step; }
inline constexpr std::uint32_t kw6102_key = 0x05C18A17;

// The located DUT's items: the PMU trim items, the kw6102 buck items and
// the battery SAR values.
inline std::map<int, zvbttool::zvbtdev::item_location> kw6102_items()
{
    auto items = zv_test::pmu_item_map();
    items[6019] = {0x00B6, 1};
    items[6020] = {0x02B6, 1};
    items[6001] = {0x00EE, 2};
    items[6002] = {0x00F0, 2};
    return items;
}

// The DUT's battery SAR (channel 12, 200 counts a volt of the supply the
// board's lines put on it) and the conversions made so far.
inline void sar_inputs(zvsim::fixture::site_fixture& physics)
{
    physics.set_sar_inputs({0.0, 4.2, 3.0, 2.2, 1.5, 1.1}, 5.0);
}
inline std::size_t sar_conversions(trim_site& site)
{
    boost::lock_guard<boost::recursive_mutex> guard(site.device->hci().mutex());
    return site.device->hci().chip().sar.conversions(12);
}

// The buck as a boot rail: up once the DUT boots, 30 mV lower under the PSM load.
inline void boot_rail(zvsim::fixture::site_fixture& physics)
{
    zvsim::fixture::rail buck;
    buck.stuck = 1.85;
    buck.boot_rail = true;
    buck.p31_load = 0.030;
    physics.clear_rails(1);
    physics.add_rail(1, buck);
}

// While it lives the site's run is of a kw6102 product (the buck's list).
class as_kw6102 {
public:
    explicit as_kw6102(trim_site& site) : owner(*site.owner), kept(owner.settings.device_key)
    {
        owner.settings.device_key = kw6102_key;
    }
    ~as_kw6102() { owner.settings.device_key = kept; }
    as_kw6102(const as_kw6102&) = delete;
    as_kw6102& operator=(const as_kw6102&) = delete;

private:
    br::tester& owner;
    std::uint32_t kept;
};

inline void kw6102_buck_rail(zvsim::fixture::site_fixture& physics)
{
    zvsim::fixture::rail buck = zv_test::linear_rail(line::buck, 1.80005, 3, 0.025, -1);
    buck.mfb_load = 0.020;
    physics.clear_rails(1);
    physics.add_rail(1, buck);
}

inline void kw6102_ldo31_rail(zvsim::fixture::site_fixture& physics)
{
    zvsim::fixture::rail ldo31 = zv_test::linear_rail(line::ldo31, 3.00005, 0, 0.050, -1);
    ldo31.selector = line::ldo31_range;
    ldo31.selector_value = 0;
    physics.clear_rails(7);
    physics.add_rail(7, ldo31);
}

inline void outputs_rails(zvsim::fixture::site_fixture& physics)
{
    ldo_rails(physics);
    kw6102_buck_rail(physics);
}

inline std::vector<search> searches()
{
    const auto straddle = std::make_shared<br::straddle_result>();
    return {
        {"pmu_trim_mode LDO_3V3", {0, 3, 5, 7}, ldo_rails,
         [](zvsim::vdut::chip_state& s, int code) { s.pmu_registers[0x07] = static_cast<std::uint16_t>(code << 12); },
         [](trim_site& site) {
             br::pmu_trim_result r;
             return br::pmu_trim_mode(site.owner->calibration, br::pmu_ldo_3v3, 3275, 3500, true, r);
         },
         [](int start) { return walk_to_crossing(ldo33_volts, start, 0, 7, 3.275).readings; }},
        {"pmu_trim_mode BOOST_2V8", {0, 2, 7}, ldo_rails,
         [](zvsim::vdut::chip_state& s, int code) { s.pmu_registers[0x0B] = static_cast<std::uint16_t>(code); },
         [](trim_site& site) {
             br::pmu_trim_result r;
             return br::pmu_trim_mode(site.owner->calibration, br::pmu_boost_2v8, 2740, 2900, true, r);
         },
         [](int start) { return walk_to_crossing(boost_volts, start, 0, 7, 2.740).readings; }},
        // The start's up step moves the index before the first reading.
        {"output_voltage_trim", {0, 5, 20, 50}, [](zvsim::fixture::site_fixture& p) { rails::add_output_rails(p); },
         [](zvsim::vdut::chip_state& s, int index) {
             s.pmu.pwm = {index, 0, 63};
             s.pmu.kw6102_field = false;
         },
         [](trim_site& site) {
             int value = 0;
             int voltage = 0;
             return br::output_voltage_trim(site.owner->calibration, 17813, value, voltage);
         },
         [](int start) { return walk_to_crossing(output_volts, start + 1, 0, 63, 1.7813).readings; }},
        {"buck_straddle_trim", {0, 2, 7},
         [](zvsim::fixture::site_fixture& p) { rails::add_buck_rails(p, false, 1.9005, 1.9505, 0.030, 0.0); },
         [](zvsim::vdut::chip_state& s, int code) { s.pmu_registers[0x01] = static_cast<std::uint16_t>(code); },
         [straddle](trim_site& site) {
             br::calibration_context& ctx = site.owner->calibration;
             ctx.ldo1v8_result = {true, 1.8005};
             *straddle = {};
             return br::buck_straddle_trim(ctx, 1, 0, 50, 30, 40, *straddle);
         },
         [straddle](int start) {
             const walk pwm = walk_to_crossing(pwm_volts, start, 0, 7, straddle->pwm.reference);
             return pwm.readings + walk_to_crossing(pfm_volts, pwm.end, 0, 7, straddle->pfm.reference).readings;
         }},
        {"ldo31_codec_trim", {0, 2, 5, 10}, [](zvsim::fixture::site_fixture& p) { rails::add_ldo31_rails(p); },
         [](zvsim::vdut::chip_state& s, int step) { s.xmem[0xA4F6] = static_cast<std::uint8_t>(step << 4); },
         [](trim_site& site) {
             int initial_value = 0;
             int trimmed = 0;
             int initial_voltage = 0;
             int final_value = 0;
             return br::ldo31_codec_trim(site.owner->calibration, true, 0, 32000, initial_value, trimmed,
                                         initial_voltage, final_value);
         },
         [](int start) { return walk_to_crossing(ldo31_volts, start, 0, 10, 3.2000).readings; }},
        // The first step up moves the field before the start reading; the
        // reading before it, for the channel check, the fewest leave out.
        {"buck2_trim", {0, 3, 7}, kw6102_buck_rail,
         [](zvsim::vdut::chip_state& s, int field) {
             s.pmu.kw6102_field = true;
             s.pmu.kw6102_pwm_eeprom = kw6102_items().at(6020).address;
             s.pmu.kw6102_pfm_eeprom = kw6102_items().at(6019).address;
             s.xmem[0xA503] = static_cast<std::uint8_t>(field);
         },
         [](trim_site& site) {
             const as_kw6102 product(site);
             int start = 0;
             int trimmed = 0;
             int value = 0;
             return site.group->buck2_trim(true, false, 18100, start, trimmed, value);
         },
         [](int start) { return walk_to_crossing(field_volts, std::max(start - 1, 0), 0, 7, 1.8100).readings; }},
        {"trim_ldo31_ctrl", {0, 2, 5, 10}, kw6102_ldo31_rail,
         [](zvsim::vdut::chip_state& s, int step) { s.xmem[0xA4F7] = static_cast<std::uint8_t>(step); },
         [](trim_site& site) {
             int start_step = 0;
             int trimmed = 0;
             int start_voltage = 0;
             int final_step = 0;
             return site.group->trim_ldo31_ctrl(false, 0, 28300, start_step, trimmed, start_voltage, final_step);
         },
         [](int start) { return walk_to_crossing(ldo31_ctrl_volts, start, 0, 10, 2.8300).readings; }},
        // The checks: N readings a point, five a load.
        {"buck_check N 3", {2}, kw6102_buck_rail, [](zvsim::vdut::chip_state&, int) {},
         [](trim_site& site) {
             br::buck_check_result out;
             return br::buck_check(site.owner->calibration, br::buck_check_both, 3, out);
         },
         [](int) { return 4 * 3; }, true},
        {"buck_check_kw6105 N 3", {2}, kw6102_buck_rail,
         [](zvsim::vdut::chip_state& s, int) { s.eeprom[zv_test::pmu_item_map().at(6008).address] = 0x03; },
         [](trim_site& site) {
             int high = 0;
             int low = 0;
             return br::buck_check_kw6105(site.owner->calibration, 3, high, low);
         },
         [](int) { return 2 * 3; }, true},
        {"power_output_check", {2}, outputs_rails,
         [](zvsim::vdut::chip_state& s, int) { s.sar.program(12, {0x0400}); },
         [](trim_site& site) {
             br::power_output_record record;
             record.boost_limit = 2.7;
             record.syspwr_limit = 1.7;
             record.battery_limit = 1000;
             return br::power_output_check(site.owner->calibration, record);
         },
         [](int) { return 2; }, true},
        {"item 1460", {2}, kw6102_buck_rail, [](zvsim::vdut::chip_state&, int) {},
         [](trim_site& site) {
             return !site.group
                         ->run_item(1460, "LIMIT_MAX 1.9 LIMIT_MIN 1.7 LIMIT_REGULATION 30 RETRY 0 ALGORITHM 0", {})
                         .failed;
         },
         [](int) { return 2 * 5; }, true},
        // The battery SAR calibration measured afresh: (N or 1) + 2 readings a point.
        {"BatCalibrate N 3", {2}, sar_inputs,
         [](zvsim::vdut::chip_state& s, int) { s.sar.set_law(12, {200.0, 0.0, 1.0}); },
         [](trim_site& site) {
             site.owner->calibration.battery_sar = {};
             br::battery_sar_outputs out;
             return br::BatCalibrate(site.owner->calibration, key, 10, 3, out);
         },
         [](int) { return 2 * (3 + 2); }, true, sar_conversions},
        // Item 8: ten readings a cycle; the DUT is switched off after each
        // cycle and powered and reopened again after the item.
        {"item 8, 3 cycles", {2}, boot_rail, [](zvsim::vdut::chip_state&, int) {},
         [](trim_site& site) {
             const bool passed =
                 !site.owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 3 LIMIT_BUCK_OUT 1.8", {}).failed;
             return site.board->PowerOnCB(true, false) && site.board->PowerControl(2, true) && site.dut->open() &&
                    passed;
         },
         [](int) { return 3 * 10; }, true},
    };
}

// The site: the plan's model 2.5 site with the located DUT, its tester's
// calibration context on it; each search puts its rails on the fixture.
inline std::unique_ptr<trim_site> make_site(int site)
{
    auto made = std::make_unique<trim_site>(site, key, [](const std::wstring& port) {
        return zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(
            new zv_test::located_dut(port, key, kw6102_items()));
    });
    if (!made->ready)
        return made;
    made->owner->settings.device_key = key;
    made->owner->calibration.set_devices(made->dut, made->owner->instruments.board, {});
    {
        boost::lock_guard<boost::recursive_mutex> guard(made->device->hci().mutex());
        made->device->hci().chip().pmu.trim_eeprom_address = zv_test::pmu_item_map().at(6005).address;
    }
    return made;
}

// One search from a start code on the site, its rails and start set.
inline trim_site::figures run_one(trim_site& site, const search& s, int start)
{
    {
        boost::lock_guard<boost::recursive_mutex> guard(site.device->hci().mutex());
        s.start_at(site.device->hci().chip(), start);
    }
    const std::size_t counted_before = s.counted ? s.counted(site) : 0;
    trim_site::figures f = site.measure([&] { return s.trim(site); });
    if (s.counted)
        f.readings = static_cast<int>(s.counted(site) - counted_before);
    return f;
}

// Every search from every start code; the wall time in ms.
inline double run_all(trim_site& site, int& failures)
{
    const auto start = steady::now();
    for (const search& s : searches()) {
        s.rails(*site.physics);
        for (const int code : s.starts)
            failures += run_one(site, s, code).passed ? 0 : 1;
    }
    return std::chrono::duration<double, std::milli>(steady::now() - start).count();
}

// The plan's PMU part; adds to the station and line totals; 0 when every goal is met.
inline int run(double& cpu_total, double& line_total, std::size_t& exchanges_total)
{
    const std::unique_ptr<trim_site> site = make_site(1);
    if (!site->ready) {
        std::printf("PMU site set-up FAILED\n");
        return 1;
    }
    int failed = 0;
    double cpu = 0.0;
    double line = 0.0;
    std::size_t exchanges = 0;
    for (const search& s : searches()) {
        s.rails(*site->physics);
        for (const int start : s.starts) {
            const trim_site::figures f = run_one(*site, s, start);
            const int fewest = s.fewest(start);
            const bool met = f.passed && (s.exact ? f.readings == fewest : f.readings <= fewest + 1);
            std::printf("%-24s from %2d: %2d readings, %s %2d (goal %s: %s); %zu exchanges, line %.0f ms, "
                        "station %.2f ms\n",
                        s.name, start, f.readings, s.exact ? "its count" : "fewest", fewest,
                        s.exact ? "exactly that" : "at most one more", met ? "met" : "NOT met", f.exchanges, f.line_ms,
                        f.cpu_ms);
            failed |= met ? 0 : 1;
            cpu += f.cpu_ms;
            line += f.line_ms;
            exchanges += f.exchanges;
        }
    }
    std::printf("PMU and output trims noiseless: %zu device exchanges, line %.0f ms, station %.2f ms = %.3f%%\n",
                exchanges, line, cpu, 100.0 * cpu / line);
    cpu_total += cpu;
    line_total += line;
    exchanges_total += exchanges;
    return failed;
}

}  // namespace pmu_trims_plan
