#pragma once
// The power-management item group (element 2): the regulator trims, the I2S
// placeholder, the system-power, kw6102 and battery SAR items. The tester makes one per run of a site (make_pmu_type), so the
// battery SAR slope fields below live for one DUT. The group's items run on
// the site's tester thread with the group's DUT and test board and take no
// lock; without either device every item answers "instrument point" (97).
//
// The regulator trim loops (trim_loops.cpp) bring one PMU output into a
// voltage window: they read the output's trim range from the DUT's init hook,
// write trim steps through its set hook and measure the output with one
// GetVoltage per step on the board channel gu_set_multiplexer selected.

#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/core/element_type.h"
#include "benchrun/items/calibration/battery_sar.h"

namespace zvbttool::benchrun {

// One target of the regulator trim loops.
struct pmu_trim_config {
    pmu_trim_config(std::string name, int mode, double limit_max, double limit_min, std::string voltage_column,
                    std::string step_column, std::string algorithm, int max_count, double min_window, int trim_up);

    std::string name;             // "PWM", "PFM", "LDO18" ...: used in messages
    int mode;                     // to the buck and LDO18 hooks: non-zero PWM, zero PFM
    double limit_max;             // the window, volts
    double limit_min;
    std::string voltage_column;   // result column of the measured voltage ("%.4f")
    std::string step_column;      // result column of the trim step ("%d")
    std::string algorithm;        // "Binary", "Close" or "All_step", any letter case
    int max_count;                // iteration limit of Binary and Close
    double min_window;            // least window width Close accepts, volts
    int trim_up;                  // non-zero: a higher step lowers the output
};

class pmu_type : public element_type {
public:
    pmu_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut, handle<zvbtdev::test_board_type> board);

    void register_items() override;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;

    // The binding table in binding order: item number, the item function's
    // name, and whether the row binds a function (an unbound number answers
    // as an unregistered one).
    struct binding {
        std::uint32_t item;
        const char* function;
        bool built;
    };
    static std::vector<binding> bindings();

    // ---- regulator trim loops (trim_loops.cpp) -------------------------------
    // Runs the loop the record's algorithm names; the incoming result when the
    // output was brought into its window, else a failure with the item number.
    errline_type trim_adjust(std::uint32_t item, const pmu_trim_config& config, const std::string& set_name,
                             const std::string& init_name, const errline_type& incoming);
    errline_type trim_close_to_lower(std::uint32_t item, const pmu_trim_config& config, const std::string& set_name,
                                     const std::string& init_name, const errline_type& incoming);
    errline_type trim_binary(std::uint32_t item, const pmu_trim_config& config, const std::string& set_name,
                             const std::string& init_name, const errline_type& incoming);
    errline_type trim_all_step(std::uint32_t item, const pmu_trim_config& config, const std::string& set_name,
                               const std::string& init_name, const errline_type& incoming);

    // ---- items -----------------------------------------------------------------
    // Regulator trims (regulator_trim_items.cpp): buck 1185, LDO 1.8 V 1180,
    // codec LDO 1350, LDO 3.1 V 1355, CLDO 1.2 V 1370, RF LDO 1.2 V 1375,
    // PA LDO 1.55 V 1380, ULPCO 1.2 V 1385.
    errline_type item_pmu_buck_trim(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_ldo18_trim(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_codec_ldo_trim(std::uint32_t item, const std::string& params,
                                         const errline_type& incoming);
    errline_type item_pmu_ldo31_trim(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_kw6301_cldo1v2(std::uint32_t item, const std::string& params,
                                         const errline_type& incoming);
    errline_type item_pmu_kw6301_rfldo1v2(std::uint32_t item, const std::string& params,
                                          const errline_type& incoming);
    errline_type item_pmu_kw6303_paldo1v55(std::uint32_t item, const std::string& params,
                                           const errline_type& incoming);
    errline_type item_pmu_kw6303_ulpco1v2(std::uint32_t item, const std::string& params,
                                          const errline_type& incoming);
    // The I2S placeholder (i2s_item.cpp): item 1505.
    errline_type item_i2s(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // System power under normal and heavy (MFB high) load (syspwr_loading_item.cpp): item 1460.
    errline_type item_syspwr_loading_verify(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming);
    // The kw6102 buck and LDO31 trims (kw6102_items.cpp): items 1160 and 1330.
    errline_type item_pmu_buck_kw6102(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_ldo31_vdd_io_kw6102(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming);

    // The battery SAR offset and slope items (sar_battery_items.cpp): 1510, 1520.
    errline_type item_pmu_sar_battery_offset(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming);
    errline_type item_pmu_sar_sk1(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Item 1520's two points of channel 9 at 4.2 and 3.0 V ((count or 1) + 2
    // readings each) into the slope fields below; sar_status says why not.
    bool CalculateBatSlope(std::uint32_t count, std::uint32_t largest_spread);
    // The SAR values of 4.05 and 3.15 V (out.sar_high, out.sar_low) from the
    // slope (measured first when there is none) into EEPROM items 6025 and 6026.
    bool write_bat_sar_points(std::uint32_t largest_spread, std::uint32_t count, battery_sar_outputs& out);

    // ---- the kw6102 trims (kw6102_items.cpp); voltages in 0.1 mV ---------------
    // The buck through the DUT's output power calibration command, PWM (types
    // 1 up, 2 down, 0 finish) or PFM (9, 10, 0x40), to the first step not
    // below target; the DUT's stored 3-bit trim comes back from EEPROM item
    // 6020 (PWM) or 6019 (PFM). Ends with a DUT reset.
    bool buck2_trim(bool pwm, bool receive, int target, int& start_voltage, int& trimmed_voltage,
                    int& eeprom_value);
    // LDO31_CTRL (XMemory 0xA4F7 bits 0-3, 0..10; a smaller step a higher
    // output) in the range PMU_RES_CTRL 0xA4FD bit 5 selects (set: 1.8 V),
    // to the first step not below target. settle_mode 10: 800 ms per step
    // once trimming down, else 50 ms.
    bool trim_ldo31_ctrl(bool range_1v8, std::uint32_t settle_mode, int target, int& start_step,
                         int& trimmed_voltage, int& start_voltage, int& final_step);
    // The chip id: the low 16 bits of the run's device key.
    std::uint16_t chip_id() const;

    // ---- the battery SAR slope of item 1520, for this DUT --------------------
    bool slope_valid = false;       // a slope has been computed
    double sar_slope = 0.0;         // SAR counts per volt
    std::int32_t sar_high = 0;      // mean reading at the high battery voltage
    std::int32_t sar_low = 0;       // mean reading at the low battery voltage
    double volt_high = 4.2;         // volts, corrected by the board's offset once measured
    double volt_low = 3.0;
    std::int32_t spread_high = 0;   // largest minus smallest reading at each voltage
    std::int32_t spread_low = 0;
    std::int32_t max_high = 0;
    std::int32_t min_high = 0;
    std::int32_t max_low = 0;
    std::int32_t min_low = 0;
    std::int32_t sar_status = 0;    // status of the last slope step

    // The last DUT or board status one of the group's trim routines recorded.
    std::uint32_t status_word = 0;

    // One row of the regulator trim items' table (regulator_trim_items.cpp).
    struct regulator_member;

private:
    errline_type run_regulator_trim(const regulator_member& member, std::uint32_t item, const std::string& params,
                                    const errline_type& incoming);
};

// ---- the dispatch of the trim loops (trim_loops.cpp) ---------------------------
// The DUT's init hook of a regulator, by name (any letter case, first match of
// the eight names): the range as step max, step min and present step, or as a
// list of codes; all four are cleared first. False after a trace line when
// the hook fails or no name matches.
[[nodiscard]] bool pmu_cal_init(zvbtdev::dutbase_type& dut, const std::string& init_name, int mode, int& step_max,
                                int& step_min, int& step, std::vector<int>& codes);
// The DUT's set hook of a regulator, by name, with one trim step.
[[nodiscard]] bool pmu_cal_set(zvbtdev::dutbase_type& dut, const std::string& set_name, int mode, int step);
// Selects the board rail GetVoltage measures: "PMU_1V8_LDO", "1V8_BUCK",
// "1V8_LDO", "2V8_BOOST", "3V3_LDO", "VOL1", "VOL2", "VOL3" (any letter case)
// are board voltage modes 0 to 7. False for other names without touching the board.
[[nodiscard]] bool gu_set_multiplexer(zvbtdev::test_board_type& board, const std::string& channel);

// The mean of count SAR readings of a channel (read_sar_checked); 0xFFFF
// when a reading fails or there is no DUT.
std::uint16_t get_avg_sar(zvbtdev::dutbase_type* dut, std::uint32_t count, std::uint8_t channel);

// The group with its items bound, one reference taken (the tester's element 2).
handle<pmu_type> make_pmu_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                               handle<zvbtdev::test_board_type> board);

}  // namespace zvbttool::benchrun
