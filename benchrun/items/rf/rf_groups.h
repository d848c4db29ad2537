#pragma once
// The item groups that hold the site's RF instrument besides DUT and board:
// RF trims and verifications (3), MT8852 script items (5), N4010A link items
// (6), and their factories.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>

#include "benchrun/core/element_type.h"
#include "benchrun/core/result_columns.h"
#include "benchrun/instruments/instrument_base.h"

namespace zvbttool::zvbtdev {
class Can885x;
class agi_4010;
}  // namespace zvbttool::zvbtdev

namespace zvbttool::benchrun {

class item_clock;

// The groups that also hold the site's RF instrument.
class rf_group_base : public element_type {
public:
    rf_group_base(int group, tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                  handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf);
    handle<zvbtdev::CRfIn> rf;
};

// RF trims and verifications: "instrument point" without DUT or board.
// Its items share one frame (rf_item_frame.h): parameters read in order,
// the incoming result passed on, attempts timed on the tick seam, the
// summary to the view and the failure code from last_status.
class rf_type : public rf_group_base {
public:
    rf_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut, handle<zvbtdev::test_board_type> board,
            handle<zvbtdev::CRfIn> rf);

    // Binds the built items of the binding table.
    void register_items() override;
    // "instrument point" without DUT or board; else last_status cleared and
    // the bound item run (an item the table does not bind answers "NOT
    // register test item").
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;

    // The binding table: item number and the item function's name, in binding order.
    struct binding {
        std::uint32_t item;
        const char* function;
    };
    static std::vector<binding> bindings();

    // ---- the frame's end (rf_item_frame.cpp)
    // Keeps a device call's status in last_status; true when it is 0.
    bool note(int status) noexcept
    {
        last_status = status;
        return status == 0;
    }
    // {failed, item, |last_status|, ""}.
    errline_type failure(std::uint32_t item) const;
    // The summary to the view, then a pass or failure().
    errline_type finish(std::uint32_t item, bool passed, const std::string& summary);

    // ---- the items
    // TX power of the DUT over twelve power-control codes on up to three channels (2298).
    errline_type item_rf_pch_power_sweep(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Thermal sensor trim by the ISW bias setting (2050).
    errline_type item_rf_thermal(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Band-pass filter register readings after resets (2025).
    errline_type item_rf_bpf(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // TX power levels from one measured power-control curve (2180).
    errline_type item_rf_tx_power_trim(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Receive FER with the LitePoint tester as the source (2320).
    errline_type item_rf_rxverify_IQflex(std::uint32_t item, const std::string& params,
                                         const errline_type& incoming);

    // Frequency calibration by the RF instrument (2580), the golden unit (2581)
    // and the model 2.5 board's LE golden unit (2671).
    errline_type item_rf_kw6301_freq_cal_mt8852(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming);
    errline_type item_rf_kw6301_freq_cal_gu(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming);
    errline_type item_rf_ble_freq_offset_cal_gu(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming);

    // Gain peaking level of the highest power (2590), the thermal value (2550),
    // the band-pass filter self-measurements against their limits (2525).
    errline_type item_rf_kw6301_gain_peaking_cal(std::uint32_t item, const std::string& params,
                                                 const errline_type& incoming);
    errline_type item_rf_kw6301_thermal(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_rf_kw6301_bpf(std::uint32_t item, const std::string& params, const errline_type& incoming);

    // Open-loop TX power at the lowest step that still meets MIN, by the RF
    // instrument (2640) or the golden unit (2641).
    errline_type item_rf_kw6301_tx_max_power_mt8852(std::uint32_t item, const std::string& params,
                                                    const errline_type& incoming);
    errline_type item_rf_kw6301_tx_max_power_gu(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming);
    // Per-level TX power into each level's window, by the RF instrument
    // (2680, kw6303 line) or the model 2.5 board's LE golden unit (2681).
    errline_type item_rf_kw6303_tx_power_cal_mt8852(std::uint32_t item, const std::string& params,
                                                    const errline_type& incoming);
    errline_type item_rf_ble_tx_power_cal_gu(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming);
    // Golden-unit verifications on a model 2.5 board (rf_gu_verify.cpp): the
    // DUT's EDR peak DEVM (2701), its EDR (2801) and BLE (2811) receive
    // sensitivity with the golden unit transmitting, its BLE power (2911).
    errline_type item_rf_edr_tx_devm_gu(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_rf_edr_rx_sensitivity_gu(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming);
    errline_type item_rf_ble_rx_sensitivity_gu(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming);
    errline_type item_rf_ble_tx_power_verify_gu(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming);

    // ---- golden-unit clean-ups (rf_golden_unit.cpp); failures are only traced
    // The golden unit leaves receive, then transmit, each whatever the other gave.
    void stop_gu_rx_tx();
    // A model 2.5 board's golden unit ends its LE test; another board is traced.
    void end_gu_ble_test();

private:
    errline_type golden_unit_freq_cal(std::uint32_t item, std::uint32_t mhz, int index, std::uint32_t word,
                                      std::uint32_t tolerance, const item_clock& clock, const errline_type& incoming);

public:
    // Status of the last DUT or instrument call of the group's routines (0
    // success, -1 no or short reply, else the device status); cleared before
    // every item.
    std::int32_t last_status = 0;
    // A second reference to the site's board (the golden-unit items reach the
    // golden unit through it). Declared last so that it is released first,
    // then the RF instrument, then the base's board, DUT and item map.
    handle<zvbtdev::test_board_type> rf_board;
};

// MT8852 script items: item 8000 runs the instrument's script on the DUT,
// the twenty result items read what it measured (mt8852_results.h). The
// group's instrument is `rf`, taken only when it is the MT885x driver.
class mt8852_type : public rf_group_base {
public:
    using rf_group_base::rf_group_base;
    ~mt8852_type() override;

    // Binds the 21 items of the binding table.
    void register_items() override;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;
    // Instrument, DUT and board set, and the instrument the MT885x driver
    // (models 2001 and 2002).
    bool has_handles() const override;
    // The MT885x driver, or null when the instrument is none or another one.
    zvbtdev::Can885x* instrument() const;
    // Hands the item's extended-column formatter to the owner tester.
    void set_ext_log_writer(std::uint32_t item, boost::function<column_list(int)> writer);

    // The binding table: item number and the item function's name, in binding order.
    struct binding {
        std::uint32_t item;
        const char* function;
    };
    static std::vector<binding> bindings();

    // Script test (8000): prepares the DUT, runs the script over the air or
    // through the instrument's EUT port.
    errline_type item_mt885x_script_test(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // The result items (mt8852_results.cpp).
    errline_type item_mt8852_bdr_op(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_bdr_pc(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_bdr_ic(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_bdr_cd(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_bdr_ss(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_bdr_ms(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_bdr_mi(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_bdr_mp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_edr_erp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_edr_ecm(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_edr_edp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_edr_ebs(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_edr_efs(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_edr_emp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_ble_op(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_ble_icd(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_ble_mi(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_ble_ss(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_ble_pri(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_mt8852_ble_mp(std::uint32_t item, const std::string& params, const errline_type& incoming);

    // Set by item 8000 from ENEXT: the result items read the per-stage results.
    bool extended_results = false;
};

// N4010A link items: item 7700 runs the loaded test plan on the DUT, the
// fifteen result items read one sequence each (n4010_results.h). The
// group's meter is `rf`, taken only when it is the N4010A driver.
class n4010_type : public rf_group_base {
public:
    using rf_group_base::rf_group_base;
    // Releases the meter, then the base's devices and item map.
    ~n4010_type() override;

    // Binds the 16 items of the binding table.
    void register_items() override;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;
    // Meter, DUT and board set, and the meter the N4010A driver (model 2401).
    bool has_handles() const override;
    // The N4010A driver, or null when the instrument is none or another one.
    zvbtdev::agi_4010* n4010_meter() const;

    struct binding {
        std::uint32_t item;
        const char* function;
    };
    static std::vector<binding> bindings();

    // Link test (7700): DUT test mode, link set-up, run, wait, disconnect.
    errline_type item_n4010_env_set(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // The result items (n4010_results.cpp).
    errline_type item_n4010_opow(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_pcon(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_icft(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_cfdr(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_ssen(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_msen(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_mcha(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_mile(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_edr_rpow(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_edr_fsma(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_edr_dpen(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_edr_esen(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_edr_bfpe(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_edr_emil(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_n4010_edr_gtim(std::uint32_t item, const std::string& params, const errline_type& incoming);

    // Item 7700's PARAM_EXT_LOG; nothing reads it.
    bool ext_log = false;
};

handle<rf_type> make_rf_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                             handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf);
handle<mt8852_type> make_mt8852_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                     handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf);
handle<n4010_type> make_n4010_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                   handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf);

}  // namespace zvbttool::benchrun
