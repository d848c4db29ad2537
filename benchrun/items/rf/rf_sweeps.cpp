/*
 * Reads the DUT's RF registers and transmit power for two test items. One item resets the DUT
 * again and again and judges the register value read after each reset; the other steps a
 * power-control code through its range on up to three channels and records the power the
 * instrument sees. The two measuring functions take the group as an argument and do the device
 * work, while the item methods read parameters, call them and turn the results into columns. DUT
 * calls go through the group's note, and an instrument failure is marked with a last_status of -1.
 */
#include "benchrun/items/rf/rf_sweeps.h"

#include <algorithm>

#include "benchrun/core/result_columns.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/items/rf/rf_item_frame.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/transport/bt_channels.h"

namespace zvbttool::benchrun {

namespace {

// The ten value rows suit a MEASURE of up to 10. Reading i belongs to column 2025 followed by 10 +
// i, the key item_rf_bpf builds.
constexpr column_row bpf_columns[] = {
    {kind_integer, "202500:ITEM NO"},
    {kind_hex16, "202510:VALUE0"},
    {kind_hex16, "202511:VALUE1"},
    {kind_hex16, "202512:VALUE2"},
    {kind_hex16, "202513:VALUE3"},
    {kind_hex16, "202514:VALUE4"},
    {kind_hex16, "202515:VALUE5"},
    {kind_hex16, "202516:VALUE6"},
    {kind_hex16, "202517:VALUE7"},
    {kind_hex16, "202518:VALUE8"},
    {kind_hex16, "202519:VALUE9"},
    {kind_integer, "202599:TIME"},
    {kind_end, ""},
};

// Besides the channel's own rows this table carries the item number and the time, so its frequency
// sits in row 1 and not in row 0 as in the other two. The power rows follow the order of
// pch_codes.
constexpr column_row pch_columns[] = {
    {kind_integer, "229800:ITEM NO"},
    {kind_integer, "229810:PARAM_PCH_FREQ"},
    {kind_real, "229811:PCH_PWR_0x00"},
    {kind_real, "229812:PCH_PWR_0x08"},
    {kind_real, "229813:PCH_PWR_0x10"},
    {kind_real, "229814:PCH_PWR_0x18"},
    {kind_real, "229815:PCH_PWR_0x20"},
    {kind_real, "229816:PCH_PWR_0x28"},
    {kind_real, "229817:PCH_PWR_0x30"},
    {kind_real, "229818:PCH_PWR_0x38"},
    {kind_real, "229819:PCH_PWR_0x40"},
    {kind_real, "229820:PCH_PWR_0x50"},
    {kind_real, "229821:PCH_PWR_0x60"},
    {kind_real, "229822:PCH_PWR_0x7F"},
    {kind_integer, "229899:TIME"},
    {kind_end, ""},
};
constexpr column_row sch_columns[] = {
    {kind_integer, "229840:PARAM_SCH_FREQ"},
    {kind_real, "229841:SCH_PWR_0x00"},
    {kind_real, "229842:SCH_PWR_0x08"},
    {kind_real, "229843:SCH_PWR_0x10"},
    {kind_real, "229844:SCH_PWR_0x18"},
    {kind_real, "229845:SCH_PWR_0x20"},
    {kind_real, "229846:SCH_PWR_0x28"},
    {kind_real, "229847:SCH_PWR_0x30"},
    {kind_real, "229848:SCH_PWR_0x38"},
    {kind_real, "229849:SCH_PWR_0x40"},
    {kind_real, "229850:SCH_PWR_0x50"},
    {kind_real, "229851:SCH_PWR_0x60"},
    {kind_real, "229852:SCH_PWR_0x7F"},
    {kind_end, ""},
};
constexpr column_row tch_columns[] = {
    {kind_integer, "229870:PARAM_TCH_FREQ"},
    {kind_real, "229871:TCH_PWR_0x00"},
    {kind_real, "229872:TCH_PWR_0x08"},
    {kind_real, "229873:TCH_PWR_0x10"},
    {kind_real, "229874:TCH_PWR_0x18"},
    {kind_real, "229875:TCH_PWR_0x20"},
    {kind_real, "229876:TCH_PWR_0x28"},
    {kind_real, "229877:TCH_PWR_0x30"},
    {kind_real, "229878:TCH_PWR_0x38"},
    {kind_real, "229879:TCH_PWR_0x40"},
    {kind_real, "229880:TCH_PWR_0x50"},
    {kind_real, "229881:TCH_PWR_0x60"},
    {kind_real, "229882:TCH_PWR_0x7F"},
    {kind_end, ""},
};

// The channels of item 2298, in order: {name, select key, frequency key, column base, table}.
struct sweep_channel {
    const char* name;
    const char* select_key;
    const char* frequency_key;
    // The key number of the channel's frequency column; the powers follow from the next number on,
    // in the order of pch_codes.
    int column_base;
    const column_row* columns;
};
constexpr sweep_channel sweep_channels[] = {
    {"PCH", "PARAM_PCHSEL", "PARAM_PFREQ", 229810, pch_columns},
    {"SCH", "PARAM_SCHSEL", "PARAM_SFREQ", 229840, sch_columns},
    {"TCH", "PARAM_TCHSEL", "PARAM_TFREQ", 229870, tch_columns},
};

constexpr std::uint16_t bpf_register = 0x2D;
constexpr std::uint16_t pch_register = 0x0B;
constexpr std::uint16_t pch_mask = 0x7F;
constexpr int test_mode_stop = 0;
constexpr int test_mode_transmit = 2;
constexpr int test_power = 0xFF;

// Good values are 0x00 to 0x0D and 0x0F; 0x0E is bad although it lies inside the range.
bool bad_bpf_reading(std::uint16_t value) { return value > 0x0F || value == 0x0E; }

}  // namespace

bool bpf_measure(rf_type& group, std::uint32_t measure, std::vector<std::uint16_t>& readings)
{
    // Each attempt starts from an empty list, so after a retry the caller sees the readings of the
    // last attempt only.
    readings.clear();
    int bad = 0;
    for (std::uint32_t i = 0; i < measure; ++i) {
        std::uint16_t value = 0;
        // The reset comes before every reading, so each value shows the state after a fresh reset.
        // A failing call ends the attempt, and the readings made so far stay in the list.
        if (!group.note(group.dut->sendReset(reset_timeout_ms)) || !group.note(group.dut->readRf(bpf_register, value)))
            return false;
        readings.push_back(value);
        if (bad_bpf_reading(value))
            ++bad;
    }
    // One 0x0E among ten readings still passes, two do not. The loop does not stop at the second
    // bad value, so the list is complete for the columns.
    return bad <= 1;
}

bool measure_pch_power(rf_type& group, std::uint32_t frequency_mhz, const std::vector<std::uint8_t>& codes,
                       std::map<std::uint8_t, double>& powers)
{
    zvbtdev::dutbase_type& dut = *group.dut;
    std::uint16_t kept = 0;
    // The register is read before the reset, so the bits outside the code that are written back
    // later are those the DUT held beforehand. Test mode is then stopped to begin the sweep from a
    // known state.
    if (!group.note(dut.readRf(pch_register, kept)) || !group.note(dut.sendReset(reset_timeout_ms)) ||
        !group.note(dut.rf_test(test_mode_stop, 0, test_power, 0)))
        return false;
    if (!group.rf) {
        // No DUT call has failed at this point, so -1 is set by hand to keep the last good status
        // from being taken for the result.
        group.last_status = -1;
        return false;
    }
    const zvbtdev::rf_param_map params = {{zvbtdev::_RfIn_Freq, static_cast<float>(frequency_mhz)},
                                          {zvbtdev::_RfIn_Cw_Gate, 1.0f}};
    // Turns the frequency into a channel number counted from the first channel; with Bluetooth's
    // 2402 MHz as the first, 2441 gives 39.
    const int channel = static_cast<int>(frequency_mhz) - static_cast<int>(first_channel_mhz);
    // The caller's list is const, so a copy is sorted. On a failure the map then holds the lowest
    // codes of the sweep.
    std::vector<std::uint8_t> ascending = codes;
    std::sort(ascending.begin(), ascending.end());
    for (const std::uint8_t code : ascending) {
        // Only bits 6 to 0 change: a kept value of 0x12B4 with code 0x50 gives 0x1280 | 0x50 =
        // 0x12D0. The code itself is not masked, so a caller must not pass one above 0x7F.
        const auto value = static_cast<std::uint16_t>((kept & ~pch_mask) | code);
        // The register is written while test mode is stopped, by the stop before the loop or the
        // one that closes the previous round. The power is read only after both transmit commands
        // have succeeded.
        if (!group.note(dut.writeRf(pch_register, value)) ||
            !group.note(dut.rf_test(test_mode_transmit, channel, test_power, 0)) ||
            !group.note(dut.rf_test(test_mode_transmit, channel, test_power, 0)))
            return false;
        float power = 0.0f;
        if (!group.rf->GetPower(params, power)) {
            group.last_status = -1;
            return false;
        }
        if (!group.note(dut.rf_test(test_mode_stop, channel, test_power, 0)))
            return false;
        // Stored only once the stop has succeeded, so a code whose stop fails is missing from the
        // map even though its power was read.
        powers[code] = power;
    }
    return true;
}

errline_type rf_type::item_rf_bpf(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    item_params p(params);
    std::uint32_t measure = 0;
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    if (auto early = open_test_item(*this, item_spec{"item_rf_bpf", bpf_columns}, item, incoming, [&] {
            return p.decimal("MEASURE", measure) && p.decimal("RETRY", retry) && p.decimal("ALGORITHM", algorithm);
        }))
        return *early;

    std::vector<std::uint16_t> readings;
    int elapsed = 0;
    const bool passed =
        run_attempts(*this, "202599:TIME", retry, [&] { return bpf_measure(*this, measure, readings); }, elapsed);
    // Runs for a failed item too, so the columns show what was read. Reading 3, for example, goes
    // to "202513:VALUE3" as four hex digits.
    for (std::size_t i = 0; i < readings.size(); ++i)
        set_result_value(format_string("2025%02d:VALUE%d", static_cast<int>(10 + i), static_cast<int>(i)),
                         format_string("%04X", static_cast<unsigned>(readings[i])));
    return finish(item, passed, format_string("'time:%d msec'", elapsed));
}

errline_type rf_type::item_rf_pch_power_sweep(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming)
{
    item_params p(params);
    bool selected[3] = {false, false, false};
    std::uint32_t frequency[3] = {0, 0, 0};
    const auto read_params = [&] {
        for (std::size_t i = 0; i < 3; ++i) {
            const sweep_channel& channel = sweep_channels[i];
            // Select and frequency keys are required for each of the three channels, and the
            // frequency column is filled even when the channel is switched off.
            if (!p.flag(channel.select_key, selected[i]) || !p.decimal(channel.frequency_key, frequency[i]))
                return false;
            // The PCH table is already handed to open_test_item through the item_spec, so only the
            // SCH and TCH tables are added here.
            if (i > 0 && owner != nullptr)
                owner->declare_result_columns(channel.columns);
            set_result_value(channel.columns[i == 0 ? 1 : 0].key, format_string("%d", static_cast<int>(frequency[i])));
        }
        return true;
    };
    if (auto early = open_test_item(*this, item_spec{"item_rf_pch_power_sweep", pch_columns}, item, incoming, read_params))
        return *early;
    // Stops the item before any DUT call. The same test inside measure_pch_power comes only after
    // the DUT has been reset.
    if (!rf)
        return instrument_point_failure(item);

    const item_clock clock;
    const std::vector<std::uint8_t> codes(pch_codes.begin(), pch_codes.end());
    bool measured = false;
    bool passed = false;
    // Two flags are needed because passed starts out false: skipped channels must not end the
    // loop, but a failed one must. With SCH and TCH selected, PCH is skipped, and if SCH fails TCH
    // is not measured. With no channel selected passed stays false and the item fails.
    for (std::size_t i = 0; i < 3 && (!measured || passed); ++i) {
        if (!selected[i])
            continue;
        const sweep_channel& channel = sweep_channels[i];
        std::map<std::uint8_t, double> powers;
        measured = true;
        passed = measure_pch_power(*this, frequency[i], codes, powers);
        // Also runs after a failed sweep, so the powers measured before the failure still reach
        // their columns.
        for (const auto& [code, power] : powers) {
            // The position in pch_codes gives the column: 0x50 is at index 9, so PCH uses 229810 +
            // 1 + 9, the key "229820:PCH_PWR_0x50". Changing pch_codes means changing all three
            // tables as well.
            const auto index = std::find(pch_codes.begin(), pch_codes.end(), code) - pch_codes.begin();
            set_result_value(format_string("%d:%s_PWR_0x%02X", channel.column_base + 1 + static_cast<int>(index),
                                           channel.name, static_cast<unsigned>(code)),
                             format_string("%.2f", power));
        }
    }
    const int elapsed = clock.elapsed_ms();
    set_result_value("229899:TIME", format_string("%d", elapsed));
    return finish(item, passed, format_string("'time:%d msec'", elapsed));
}

}  // namespace zvbttool::benchrun
