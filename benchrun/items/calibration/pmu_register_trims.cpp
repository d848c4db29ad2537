// The PMU register trims, the EEPROM store of their results, the board supply
// of a PMU mode and the sensor shutdown before PMU work.

#include "benchrun/items/calibration/pmu_register_trims.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "benchrun/core/station_device.h"
#include "benchrun/items/calibration/last_error.h"
#include "benchrun/items/item_codes.h"
#include "zvbttool/base/contains.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Steps bit fields in the DUT's PMU registers until a board-measured voltage reaches its target,
// then stores the result in EEPROM. A table row per mode gives the board channel, register, field
// and EEPROM item, and ROM id lists choose between field layouts. Both trims drive pmu_trim in the
// order start, adjust, finish and then call pmuWrieep_hid. They share the context: the LDO_1V8
// trim leaves its voltage in ldo1v8_result, and the buck straddle trim derives its PWM reference
// from it and the PFM reference from the PWM result. pmu_trim clears last_error on entry, so a
// fault has to be recorded after the last call to it.
constexpr int category_write = 10;
constexpr int category_read = 11;
// An upper bound for the search loops. The widest field in the table has four bits, so a search in
// steps of one meets a clamp after at most 15 moves, well before this limit.
constexpr int max_steps = 31;
constexpr std::uint32_t receiver_settle_ms = 200;

enum mask_list { list_none, list_a, list_b };

// One row per PMU mode, indexed directly by the mode number, so the rows must stay in the order of
// the mode constants.
struct mode_row {
    const char* name;
    int board_mode;          // SetVoltageMode
    std::uint8_t reg;        // PMU register
    std::uint16_t mask;      // the field outside its list
    std::uint16_t listed;    // the field on its list
    mask_list list;
    bool reversed;           // a higher field value gives a lower voltage
    int eeprom_item;
};

// mode: name, board mode, register, mask, listed mask, list, reversed, EEPROM item
constexpr mode_row mode_rows[] = {
    {"LDO_1V8", 2, 0x03, 0x0300, 0x0380, list_b, false, 6007},
    {"PMU_1V8", 0, 0x0C, 0x0003, 0x0003, list_none, false, 6006},
    {"BOOST_2V8", 3, 0x0B, 0x0007, 0x0007, list_none, false, 6012},
    {"LDO_3V3", 4, 0x07, 0x7000, 0x7000, list_none, true, 6011},
    {"BUCK_PWM", 1, 0x01, 0x0007, 0x000F, list_a, true, 6008},
    {"BUCK_PFM", 1, 0x01, 0x0007, 0xF000, list_a, true, 6010},
};
// This checks the number of rows only; a swapped pair of rows would still compile.
static_assert(std::size(mode_rows) == pmu_no_mode, "six PMU modes");

// ROM ids whose buck fields use the listed masks: four bits each, PWM in bits 0 to 3 and PFM in
// bits 12 to 15 of register 1. Other ROM ids use bits 0 to 2 for both.
constexpr std::uint16_t list_a_roms[] = {0x8017, 0x8018, 0x8019, 0x801C, 0xA00F, 0x801D,
                                         0x801E, 0xA010, 0xA011, 0xA012, 0xA01B, 0x801B};
// ROM ids whose LDO_1V8 field is three bits wide (0x0380) instead of two (0x0300), and whose
// EEPROM item receives the whole register as two bytes.
constexpr std::uint16_t list_b_roms[] = {0x8017, 0x8018, 0x8019, 0x801C, 0xA00A, 0xA00E, 0x801D,
                                         0x801E, 0xA013, 0xA014, 0xA016, 0xA01D, 0xA01F, 0xA021,
                                         0xA00F, 0xA010, 0xA011, 0xA012, 0xA01B, 0x801B};
// ROM ids for which the PMU_1V8 start first loads register 0x0C from EEPROM.
constexpr std::uint16_t merge_roms[] = {0x8017, 0x8018, 0x8019, 0x801C, 0x801B};
static_assert(std::size(list_a_roms) == 12 && std::size(list_b_roms) == 20 && std::size(merge_roms) == 5);

// Device keys for which pmuPwrCtr_hid leaves the board supply alone and reports success.
constexpr std::uint32_t battery_keys[] = {0x02C08011, 0x02C18016, 0x04208017, 0x05208019, 0x0661801C,
                                          0x0761801C, 0x0661801D, 0x0761801D, 0x0751801D, 0x0661801E,
                                          0x0761801E, 0x0751801E, 0x0520801B};
static_assert(std::size(battery_keys) == 13);

// Device keys for which shutdownsensor succeeds without sending anything to the DUT. The whole key
// is compared, so one ROM id can have products both on and off the list.
constexpr std::uint32_t no_shutdown_keys[] = {
    0x01818012, 0x01818014, 0x02A08015, 0x02A0801A, 0x01F18016, 0x02118016, 0x02C18016, 0x03308017,
    0x03418017, 0x03818018, 0x04A08019, 0x04208017, 0x0661801C, 0x0751801C, 0x0761801C, 0x0661801D,
    0x0751801D, 0x0761801D, 0x0661801E, 0x0751801E, 0x0761801E, 0x05108019, 0x05208019, 0x0510801B,
    0x0520801B, 0x0481A011, 0x0481A012, 0x0481A01B, 0x0471A00F, 0x0481A00F, 0x0471A010, 0x0481A010};
static_assert(std::size(no_shutdown_keys) == 32);

constexpr std::uint16_t sensor_first = 0x800E;
constexpr std::uint16_t sensor_last = 0x80FF;
constexpr std::uint16_t version_with_sensor = 0x0313;
constexpr std::uint16_t accept_inside_rom = 0xA016;
constexpr int buck_floor_mv = 1700;
constexpr int ldo_middle_mv = 1870;

bool is_mode(int mode) { return mode >= 0 && mode < pmu_no_mode; }

// The mode's own list decides, not both lists: BUCK_PFM gives 0xF000 for a ROM id on list A and
// 0x0007 for one off it, whatever list B says.
std::uint16_t field_mask(const mode_row& row, std::uint16_t rom)
{
    const bool on_list = (row.list == list_a && pmu_list_a(rom)) || (row.list == list_b && pmu_list_b(rom));
    return on_list ? row.listed : row.mask;
}

// Truncates, so 1.7996 V becomes 1799 mV and does not yet count as having reached a target of
// 1800.
int millivolts(double volts) { return static_cast<int>(volts * 1000.0); }

std::uint16_t rom_of(const calibration_context& ctx) { return ctx.dut ? ctx.dut->rom_id() : 0; }

// Prepares the DUT and the board for stepping one mode. The supply is set first for LDO_3V3 and
// the buck modes, but only after the register writes for the other three. Returns 0 or the first
// failing status; the caller records it in last_error.
int start(calibration_context& ctx, int mode, std::uint16_t rom)
{
    auto& dut = *ctx.dut;
    get_trace_printer()("[INFO] PMU_START");
    if (mode >= pmu_ldo_3v3 && pmuPwrCtr_hid(ctx, mode) == 0)
        return -1;
    if (mode == pmu_buck_pwm || mode == pmu_buck_pfm) {
        get_trace_printer()("[INFO] set BUCK_1V8 mode");
        // Register 5 is set to 7 for buck work and to 4 for the LDO side; finish puts the 4 back
        // after a buck trim.
        int status = dut.pmu_spiWrite(0x05, 7);
        if (status != 0)
            return status;
        std::uint16_t reg3 = 0;
        status = dut.pmu_spiRead(0x03, reg3);
        if (status != 0)
            return status;
        // Only bit 2 of register 3 selects between PFM (set) and PWM (clear). The other bits must
        // survive, because the LDO_1V8 trim field lies in this same register.
        reg3 = mode == pmu_buck_pfm ? static_cast<std::uint16_t>(reg3 | 0x0004)
                                    : static_cast<std::uint16_t>(reg3 & ~0x0004);
        status = dut.pmu_spiWrite(0x03, reg3);
        if (status != 0)
            return status;
    } else if (mode <= pmu_boost_2v8) {
        get_trace_printer()("[INFO] set LDO_1V8 mode");
        int status = dut.pmu_spiWrite(0x05, 4);
        if (status != 0)
            return status;
        if (mode == pmu_pmu_1v8 && pmu_merge_list(rom)) {
            get_trace_printer()("[INFO] PMU_PMU_LDO read EEPROM for merge");
            // The merged value starts one byte before item 6006; an item
            // without a location, or at address 0, has no such byte.
            const zvbtdev::item_location at = dut.eeprom_item_location(6006);
            if (!at.has_address() || at.address == 0) {
                get_trace_printer()("[ERROR] PMU_PMU_LDO EEPROM item 6006 has no location");
                fail_with(ctx, -1, category_read);
                return -1;
            }
            byte_vector bytes;
            status = dut.readEEPROM(static_cast<std::uint16_t>(at.address - 1), 2, bytes, eeprom_timeout_ms);
            // A read that reports success but returns fewer than two bytes counts as a failure,
            // since both bytes are indexed below.
            if (status == 0 && bytes.size() < 2)
                status = -1;
            if (status != 0)
                return status;
            // The first byte is the high one: 0x12 and 0x03 load 0x1203. This happens before the
            // first adjust, so the search starts from the merged value.
            status = dut.pmu_spiWrite(0x0C, static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
            if (status != 0)
                return status;
        }
        if (pmuPwrCtr_hid(ctx, mode) == 0)
            return -1;
    }
    // These three modes are trimmed with the receiver running as load. finish tests the same three
    // modes to switch it off, so the two conditions have to change together.
    if (mode == pmu_ldo_1v8 || mode == pmu_ldo_3v3 || mode == pmu_buck_pwm) {
        get_trace_printer()("[INFO] continue rx turn on");
        const int status = dut.rf_test(3, 39, 4, 0);
        if (status != 0) {
            get_trace_printer()("RfTest Failed! %d", status);
            return status;
        }
        platform::sleep_ms(receiver_settle_ms);
    }
    return 0;
}

// Undoes what start switched on: the receiver for the three loaded modes and the buck setting of
// register 5. The trim field itself is left as the last adjust wrote it.
int finish(calibration_context& ctx, int mode)
{
    auto& dut = *ctx.dut;
    get_trace_printer()("[INFO] PMU_FINISH");
    if (mode == pmu_ldo_1v8 || mode == pmu_ldo_3v3 || mode == pmu_buck_pwm) {
        get_trace_printer()("[INFO] continue rx turn off");
        const int status = dut.rf_test(0, 39, 4, 0);
        if (status != 0) {
            get_trace_printer()("RfTest Failed! %d", status);
            return status;
        }
    }
    if (mode == pmu_buck_pwm || mode == pmu_buck_pfm) {
        get_trace_printer()("[INFO] set LDO_1V8 mode");
        return dut.pmu_spiWrite(0x05, 4);
    }
    return 0;
}

// Moves the mode's field by step, where a positive step asks for a higher voltage. value returns
// the raw field and eep the form that pmuWrieep_hid expects for this mode. A step of 0 reads the
// present setting and writes it back.
int adjust(calibration_context& ctx, int mode, int step, std::uint16_t rom, std::uint8_t& value, std::uint16_t& eep)
{
    auto& dut = *ctx.dut;
    const mode_row& row = mode_rows[mode];
    if ((mode == pmu_buck_pwm || mode == pmu_buck_pfm) && pmu_list_a(rom))
        get_trace_printer()("[INFO] For KW6109 Buck trim");
    const std::uint16_t mask = field_mask(row, rom);
    // The lowest set bit of the mask gives the shift: 0x0380 has shift 7 and a largest field value
    // of 7.
    const int shift = std::countr_zero(mask);
    const int largest = mask >> shift;
    // On a reversed row the field must fall for the voltage to rise: a BUCK_PWM field of 3 with
    // step +1 becomes 2.
    if (row.reversed)
        step = -step;

    std::uint16_t reg = 0;
    if (dut.pmu_spiRead(row.reg, reg) != 0)
        return pmu_read_failed;
    int next = ((reg & mask) >> shift) + step;
    int status = 0;
    // PMU_1V8 never gets a field of 0. If the register holds 0, even a step of 0 writes 1 and
    // reports pmu_clamped_low.
    const int smallest = mode == pmu_pmu_1v8 ? 1 : 0;
    // The clamp codes name the end of the field, not of the voltage: on a reversed row, a step up
    // from field 0 reports pmu_clamped_low. The limit is still written to the register.
    if (next > largest) {
        next = largest;
        status = pmu_clamped_high;
    } else if (next < smallest) {
        next = smallest;
        status = pmu_clamped_low;
    }
    // Bits outside the field are kept. For LDO_1V8 on list B, 0x1284 holds field 5; one step up
    // gives 0x1004 | 0x0300 = 0x1304.
    const auto written = static_cast<std::uint16_t>((reg & ~mask) | (next << shift));
    value = static_cast<std::uint8_t>(next);
    // eep is the part of the register that the mode's EEPROM item holds. For LDO_1V8, 0x1304 stays
    // whole on list B and becomes 0x13 off it. LDO_3V3 stores the high byte with its top bit
    // forced on, so 0x2345 gives 0xA3. The remaining cases take the high byte for PFM on list A
    // and the low byte otherwise.
    if (mode == pmu_ldo_1v8)
        eep = pmu_list_b(rom) ? written : static_cast<std::uint16_t>(written >> 8);
    else if (mode == pmu_ldo_3v3)
        eep = static_cast<std::uint16_t>((written | 0x80FF) >> 8);
    else if (mode == pmu_buck_pfm && pmu_list_a(rom))
        eep = static_cast<std::uint16_t>(written >> 8);
    else
        eep = written & 0xFF;
    get_trace_printer()("[INFO] val_out : 0x%02X / eep_out : 0x%02X", value, eep);

    const int write_status = dut.pmu_spiWrite(row.reg, written);
    if (write_status != 0)
        return write_status;
    std::uint16_t back = 0;
    if (dut.pmu_spiRead(row.reg, back) != 0)
        return pmu_read_failed;
    // All 16 bits must read back as written, so a change outside the trim field counts as a failed
    // write too.
    if (back != written) {
        get_trace_printer()("[ERR] write PMU failed addr : 0x%02X, wvalue : 0x%04X, rvalue : %04X", row.reg, written,
                            back);
        return pmu_write_not_kept;
    }
    // A clamp code gets this far only when the write and its read-back succeeded; otherwise their
    // own error replaces it.
    return status;
}

bool read_board(calibration_context& ctx, int& mv, double& volts, const char* trace)
{
    // volts and mv describe the same reading. On failure mv keeps its old value, and the board
    // fault is already recorded for the caller.
    if (!ctx.board->GetVoltage(volts)) {
        get_trace_printer()("%s", trace);
        fail_with(ctx, code_board);
        return false;
    }
    mv = millivolts(volts);
    return true;
}

// One EEPROM item's location for a write; an item the DUT's model does not
// define fails before any traffic.
bool write_location(calibration_context& ctx, int item, zvbtdev::item_location& at)
{
    at = ctx.dut->eeprom_item_location(item);
    if (at.has_address())
        return true;
    get_trace_printer()("writeEEPROM Failed! item %d has no location", item);
    fail_with(ctx, code_eeprom, category_write);
    return false;
}

// Passes the write status through unchanged, but records any failure as an EEPROM write fault.
int written(calibration_context& ctx, int status)
{
    if (status != 0) {
        get_trace_printer()("writeEEPROM Failed! %d", status);
        fail_with(ctx, code_eeprom, category_write);
    }
    return status;
}

// A point of the straddle trim.
struct point {
    double volts = 0.0;
    std::uint8_t value = 0;
    std::uint8_t eep = 0;
};

// Runs one buck mode: steps towards the reference until two neighbouring settings lie on either
// side of it, picks one of them and stores it. reference is in mV, and the two limits are the
// distances in mV allowed above and below it in PWM mode.
bool straddle_pass_run(calibration_context& ctx, int mode, unsigned algorithm, int reference, int positive_limit,
                       int negative_limit, straddle_pass& pass)
{
    const char* name = mode == pmu_buck_pwm ? "(PWM mode)" : "(PFM mode)";
    std::uint8_t value = 0;
    std::uint16_t eep = 0;
    int status = pmu_trim(ctx, pmu_op_start, mode, 0, value, eep);
    if (status != 0) {
        fail_with(ctx, status);
        get_trace_printer()("[ERR] %s PMU_START Failed", name);
        return false;
    }
    status = pmu_trim(ctx, pmu_op_adj, mode, 0, value, eep);
    if (status != 0 && status != pmu_clamped_high && status != pmu_clamped_low) {
        fail_with(ctx, status);
        get_trace_printer()("[ERR] %s PMU_ADJ Failed!", name);
        return false;
    }
    double volts = 0.0;
    int cv = 0;
    if (!read_board(ctx, cv, volts, "[ERR] GetVoltage Failed!"))
        return false;
    get_trace_printer()("[INFO] %s first value:[%d] CV:[%d] target:[%d] ", name, value, cv, reference);
    const bool up = cv < reference;
    const int step = up ? 1 : -1;
    get_trace_printer()("[INFO] %s trim direct upper:[%d]", name, up);
    // Both ends start at the first reading. If the very first step clamps at 1790 mV with a
    // reference of 1800, high and low stay equal and the check below ends the pass with code 52.
    point high{volts, value, static_cast<std::uint8_t>(eep)};
    point low = high;
    bool clamped = false;
    for (int n = 0; n < max_steps; ++n) {
        status = pmu_trim(ctx, pmu_op_adj, mode, step, value, eep);
        if (status == pmu_clamped_high || status == pmu_clamped_low) {
            get_trace_printer()("[ERR] %s trim value over range :%d", name, status);
            clamped = true;
            break;
        }
        if (status != 0) {
            fail_with(ctx, status);
            get_trace_printer()("[ERR] %s set PMU_ADJ Failed! %d", name, status);
            return false;
        }
        if (!read_board(ctx, cv, volts, "GetVoltage Failed!"))
            return false;
        get_trace_printer()("[INFO] %s Trim value:[%d] current_voltage:[%d]", name, value, cv);
        const point now{volts, value, static_cast<std::uint8_t>(eep)};
        // The previous reading moves to the far end before the new one is stored, so high and low
        // are always neighbouring settings once a step has been made.
        if (up) {
            low = high;
            high = now;
            get_trace_printer()(" update high voltage : hv:%.4f, cv:%d, lv:%.4f", high.volts, cv, low.volts);
        } else {
            high = low;
            low = now;
            get_trace_printer()(" update low voltage : hv:%.4f, cv:%d, lv:%.4f", high.volts, cv, low.volts);
        }
        if (up && cv >= reference) {
            get_trace_printer()("[INFO] %s condition:[current_voltage>=target && upper]", name);
            break;
        }
        // Going down, a reading equal to the reference does not stop the search; the next lower
        // setting is tried as well. Going up, equality is enough.
        if (!up && cv < reference) {
            get_trace_printer()("[INFO] %s condition:[current_voltage<target && down]", name);
            break;
        }
    }
    const int h = millivolts(high.volts);
    const int l = millivolts(low.volts);
    get_trace_printer()("%s buck high voltage voltage : %d", name, h);
    get_trace_printer()("%s buck low voltage voltage : %d", name, l);
    pass.high = high.volts;
    pass.low = low.volts;
    // The order matters: finish goes through pmu_trim, which clears last_error, so the code is
    // recorded afterwards. The result of finish is dropped in favour of the code that ended the
    // pass.
    const auto stop = [&](int code) {
        (void)pmu_trim(ctx, pmu_op_finish, mode, 0, value, eep);
        fail_with(ctx, code);
        return false;
    };
    // Nothing is stored when one of these checks fails. They are tested in turn: the ends in the
    // wrong order (50), an end below 1700 mV (55), and a reference outside the pair (52).
    if (l > h) {
        get_trace_printer()("%s low > high voltage hv: %d, cv:%d, lv:%d", name, h, cv, l);
        return stop(50);
    }
    if (h < buck_floor_mv || l < buck_floor_mv)
        return stop(55);
    if (l > reference || reference > h) {
        get_trace_printer()("%s ?? [LV > Reference || HV < Reference]  HV: %d, Reference:%d, LV:%d", name, h,
                            reference, l);
        return stop(52);
    }
    const int dh = h - reference;
    const int dl = reference - l;
    // The nearer point wins and a tie goes to low: with 1812 and 1796 around 1800 the distances
    // are 12 and 4, so low is taken.
    bool take_high = dh < dl;
    if (mode == pmu_buck_pfm) {
        // In PFM mode algorithm 2 takes the high point regardless of distance, and the two limits
        // are not applied.
        take_high = algorithm == 2 || dh < dl;
    } else if (!clamped) {
        const int ldo_mv = millivolts(ctx.ldo1v8_result.voltage);
        get_trace_printer()(" LDO 1V8 result voltage : %d mV", ldo_mv);
        if (ldo_mv > ldo_middle_mv) {
            get_trace_printer()(" LDO 1V8 result voltage over %d mV", ldo_middle_mv);
            take_high = false;
        } else {
            // The limits can overrule the distance. With reference 1800, limits +10 and -20 and
            // points 1812 and 1785, high is nearer but out of range, so low is taken. With both in
            // range the nearer one stays; with neither, the pass ends with code 51.
            const bool high_ok = h <= reference + positive_limit;
            const bool low_ok = l >= reference - negative_limit;
            if (!high_ok && !low_ok) {
                get_trace_printer()(" the low and high voltage out of limit range: H:%d, C:%d, L:%d", h, reference, l);
                return stop(51);
            }
            if (high_ok != low_ok)
                take_high = high_ok;
        }
    }
    const point& chosen = take_high ? high : low;
    pass.s = chosen.volts;
    pass.value = chosen.value;
    pass.eep = chosen.eep;
    get_trace_printer()("[INFO] %s last value:[%d] current_voltage:[%d], target:[%d] ", name, chosen.value,
                        millivolts(chosen.volts), reference);
    status = pmu_trim(ctx, pmu_op_finish, mode, 0, value, eep);
    if (status != 0) {
        fail_with(ctx, status);
        get_trace_printer()("[ERR] %s set PMU_FINISH Failed!", name);
        return false;
    }
    // The register stays on the last step; the EEPROM carries the chosen one.
    if (pmuWrieep_hid(ctx, mode, chosen.eep) != 0) {
        get_trace_printer()("[ERR] %s pmuWrieep_hid Failed!", name);
        // The category set by the failed write is handed on, so only the code is replaced.
        fail_with(ctx, code_eeprom, ctx.last_error.category);
        return false;
    }
    return true;
}

bool sensor_shut_down(calibration_context& ctx)
{
    // Without a DUT the ROM id is 0, which lies outside the sensor range, so nothing is sent and
    // the result is true.
    return !pmu_sensor_rom(rom_of(ctx)) || shutdownsensor(ctx);
}

}  // namespace

const char* pmu_mode_name(int mode) { return is_mode(mode) ? mode_rows[mode].name : ""; }

bool pmu_list_a(std::uint16_t rom) { return contains(list_a_roms, rom); }
bool pmu_list_b(std::uint16_t rom) { return contains(list_b_roms, rom); }
bool pmu_merge_list(std::uint16_t rom) { return contains(merge_roms, rom); }
bool pmu_sensor_rom(std::uint16_t rom) { return rom >= sensor_first && rom <= sensor_last; }

// The single entry point for start, adjust and finish. It returns a status and leaves recording it
// to the caller. An unknown mode or operation returns 0 and leaves value and eep untouched, so a 0
// alone does not prove that a register was written.
int pmu_trim(calibration_context& ctx, int operation, int mode, int step, std::uint8_t& value, std::uint16_t& eep)
{
    clear_last_error(ctx);
    const std::uint16_t rom = rom_of(ctx);
    if (rom == 0) {
        get_trace_printer()("[ERROR] Get FW Version Failed");
        return pmu_no_rom_id;
    }
    if (!is_mode(mode))
        return 0;
    switch (operation) {
    case pmu_op_start:
        return start(ctx, mode, rom);
    case pmu_op_finish:
        return finish(ctx, mode);
    case pmu_op_adj:
        return adjust(ctx, mode, step, rom, value, eep);
    default:
        return 0;
    }
}

// Steps one mode to its target and stores the final setting. target and upper are in mV;
// target_upper says whether the result should lie on the upper or the lower side of the target.
// SetVoltageMode must precede the first reading, since read_board measures whichever channel is
// selected.
bool pmu_trim_mode(calibration_context& ctx, int mode, int target, int upper, bool target_upper,
                   pmu_trim_result& result)
{
    clear_last_error(ctx);
    if (!is_mode(mode))
        return false;
    if (!sensor_shut_down(ctx))
        return false;
    if (!ctx.board->SetVoltageMode(mode_rows[mode].board_mode)) {
        get_trace_printer()("[ERR] Wendmark set voltage failed mode : %s", pmu_mode_name(mode));
        fail_with(ctx, code_board);
        return false;
    }
    get_trace_printer()("[INFO] pmu trim type : %s", pmu_mode_name(mode));
    std::uint8_t value = 0;
    std::uint16_t eep = 0;
    int status = pmu_trim(ctx, pmu_op_start, mode, 0, value, eep);
    if (status != 0) {
        fail_with(ctx, status);
        get_trace_printer()("[ERR] PMU_START Failed!");
        return false;
    }
    status = pmu_trim(ctx, pmu_op_adj, mode, 0, value, eep);
    ctx.last_error.code = status;
    // With a step of 0 only a PMU_1V8 field of 0 can clamp, and it clamps low. This therefore
    // applies when that mode is asked for the lower side of its target.
    bool out_of_range = (status == pmu_clamped_high && target_upper) || (status == pmu_clamped_low && !target_upper);
    if (status != 0 && status != pmu_clamped_high && status != pmu_clamped_low) {
        fail_with(ctx, status);
        get_trace_printer()("[ERR] PMU_ADJ Failed!");
        return false;
    }
    double volts = 0.0;
    int cv = 0;
    if (!read_board(ctx, cv, volts, "[ERR] GetVoltage Failed!"))
        return false;
    get_trace_printer()("[INFO] first value:[%d] CV:[%d] target:[%d] ", value, cv, target);
    const auto close = [&]() {
        const int finished = pmu_trim(ctx, pmu_op_finish, mode, 0, value, eep);
        if (finished != 0) {
            fail_with(ctx, finished);
            get_trace_printer()("[ERR] set PMU_FINISH Failed!");
            return false;
        }
        return true;
    };
    // No setting is searched for or stored here: the first reading is returned as the result, and
    // the call succeeds without an EEPROM write.
    if (out_of_range) {
        get_trace_printer()("trim value over range!");
        result = {volts, value, eep};
        if (!close())
            return false;
        clear_last_error(ctx);
        return true;
    }
    const std::uint16_t rom = rom_of(ctx);
    // For this one ROM id a first reading strictly between target and upper is kept without
    // stepping. With 1800 and 1820, readings from 1801 to 1819 qualify. The setting is still
    // stored in EEPROM.
    const bool accept = rom == accept_inside_rom && target < cv && cv < upper;
    if (!accept) {
        const bool up = cv < target;
        const int step = up ? 1 : -1;
        get_trace_printer()("[INFO] trim direct upper:[%d] / target upper:[%d]", up, target_upper);
        double previous = volts;
        for (int n = 0; n < max_steps; ++n) {
            status = pmu_trim(ctx, pmu_op_adj, mode, step, value, eep);
            ctx.last_error.code = status;
            // The field was already at its limit before this step, so volts from the last reading
            // still belongs to it. Unlike the early exit above, this path goes on to store the
            // limit setting.
            if (status == pmu_clamped_high || status == pmu_clamped_low) {
                get_trace_printer()("out off over_range :%d", status);
                get_trace_printer()("[ERR] trim value over range!");
                out_of_range = true;
                break;
            }
            if (status != 0) {
                fail_with(ctx, status);
                get_trace_printer()("[ERR] set PMU_ADJ Failed!");
                return false;
            }
            if (!read_board(ctx, cv, volts, "GetVoltage Failed!"))
                return false;
            get_trace_printer()("[INFO] Trim  value:[%d] CV:[%d]", value, cv);
            if (up && cv >= target) {
                get_trace_printer()("[INFO] condition:[cv>=target && upper_]");
                break;
            }
            if (!up && cv < target) {
                get_trace_printer()("[INFO] condition:[cv<target && !upper_]");
                break;
            }
            // Reached only when the search goes on, so after a crossing previous still holds the
            // reading from one step before it.
            previous = volts;
        }
        // The search ended on the side of the target that was not wanted, so it goes back one step
        // and reports the earlier reading without measuring again. With target 1800 and readings
        // 1810, 1803, 1796, target_upper returns to the setting that gave 1803.
        if (target_upper != up && !out_of_range) {
            status = pmu_trim(ctx, pmu_op_adj, mode, target_upper ? 1 : -1, value, eep);
            if (status != 0) {
                fail_with(ctx, status);
                get_trace_printer()("[ERR] set PMU_ADJ Failed!");
                return false;
            }
            volts = previous;
        }
    }
    // The result is filled in before finish and the EEPROM write, so it holds the measured setting
    // even if one of those fails.
    result = {volts, value, eep};
    get_trace_printer()("[INFO] last value:[%d] CV:[%d], target:[%d] ", value, millivolts(volts), target);
    if (!close())
        return false;
    status = pmuWrieep_hid(ctx, mode, eep);
    if (status != 0) {
        fail_with(ctx, status, ctx.last_error.category);
        get_trace_printer()("[ERR] pmuWrieep_hid Failed!");
        return false;
    }
    clear_last_error(ctx);
    // buck_straddle_trim refuses to run until this result is valid, so the LDO_1V8 trim has to
    // succeed first with the same context.
    if (mode == pmu_ldo_1v8)
        ctx.ldo1v8_result = {true, volts};
    return true;
}

// Trims the buck output in PWM mode and then in PFM mode. Each pass stores its own result, so a
// failure in the PFM pass leaves the new PWM value in EEPROM.
bool buck_straddle_trim(calibration_context& ctx, unsigned algorithm, int pwm_offset, int pfm_offset,
                        int positive_limit, int negative_limit, straddle_result& result)
{
    clear_last_error(ctx);
    if (!sensor_shut_down(ctx))
        return false;
    if (!ctx.ldo1v8_result.valid) {
        fail_with(ctx, 53);
        return false;
    }
    if (!ctx.board->SetVoltageMode(1)) {
        fail_with(ctx, code_board);
        return false;
    }
    // An LDO result of 1.8046 V with an offset of -10 gives a reference of 1794 mV.
    const int pwm_reference = pwm_offset + millivolts(ctx.ldo1v8_result.voltage);
    result.pwm.reference = pwm_reference / 1000.0;
    if (!straddle_pass_run(ctx, pmu_buck_pwm, algorithm, pwm_reference, positive_limit, negative_limit, result.pwm))
        return false;
    // PFM aims at the voltage the PWM pass chose, not at the LDO result. Algorithm 2 ignores
    // pfm_offset.
    const int pfm_reference = (algorithm == 2 ? 0 : pfm_offset) + millivolts(result.pwm.s);
    result.pfm.reference = pfm_reference / 1000.0;
    if (!straddle_pass_run(ctx, pmu_buck_pfm, algorithm, pfm_reference, positive_limit, negative_limit, result.pfm))
        return false;
    clear_last_error(ctx);
    return true;
}

// Looks up, without any DUT traffic, the EEPROM items that pmuWrieep_hid will write for this mode,
// so its conditions must follow that function. A missing ROM id or unknown mode returns true,
// because there is no item to look up.
bool pmu_trim_items_located(calibration_context& ctx, int mode)
{
    clear_last_error(ctx);
    const std::uint16_t rom = rom_of(ctx);
    if (rom == 0 || !is_mode(mode))
        return true;
    zvbtdev::item_location at;
    if (!write_location(ctx, mode_rows[mode].eeprom_item, at))
        return false;
    // The PFM trim of a product off list A also keeps register 1's high byte.
    if (mode == pmu_buck_pfm && !pmu_list_a(rom))
        return write_location(ctx, 6009, at);
    return true;
}

int pmuWrieep_hid(calibration_context& ctx, int mode, std::uint16_t eep)
{
    auto& dut = *ctx.dut;
    const std::uint16_t rom = rom_of(ctx);
    if (rom == 0) {
        get_trace_printer()("[ERROR] Get FW Version Failed");
        fail_with(ctx, pmu_no_rom_id);
        return pmu_no_rom_id;
    }
    if (!is_mode(mode))
        return 0;
    zvbtdev::item_location at;
    if (mode == pmu_ldo_1v8 && pmu_list_b(rom)) {
        if (!write_location(ctx, 6007, at))
            return code_eeprom;
        // The high byte goes first: eep 0x1304 is stored as 0x13, 0x04.
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(eep >> 8), static_cast<std::uint8_t>(eep & 0xFF)};
        return written(ctx, dut.writeEEPROM(at.address, 2, bytes, eeprom_timeout_ms));
    }
    if (!write_location(ctx, mode_rows[mode].eeprom_item, at))
        return code_eeprom;
    get_trace_printer()("[INFO] pmuWrieep  addr:0x%04X / data:0x%02X", at.address, eep & 0xFF);
    int status = written(
        ctx, dut.writeEEPROMVec(at.address, byte_vector{static_cast<std::uint8_t>(eep & 0xFF)}, eeprom_timeout_ms));
    // Only a PFM trim off list A goes on to store a second byte.
    if (status != 0 || pmu_list_a(rom) || mode != pmu_buck_pfm)
        return status;
    std::uint16_t reg1 = 0;
    // The register may hold the last step rather than the chosen one. Off list A the two differ
    // only in bits 0 to 2, so the high byte stored below is the same for both.
    status = dut.pmu_spiRead(0x01, reg1);
    if (status != 0) {
        get_trace_printer()("pmu_spiRead Failed! %d", status);
        return status;
    }
    if (!write_location(ctx, 6009, at))
        return code_eeprom;
    return written(
        ctx, dut.writeEEPROMVec(at.address, byte_vector{static_cast<std::uint8_t>(reg1 >> 8)}, eeprom_timeout_ms));
}

// Returns 1 when the supply is set or needs no change and 0 on failure, the reverse of the status
// codes used around it.
int pmuPwrCtr_hid(calibration_context& ctx, int mode)
{
    const std::uint32_t key = ctx.dut->device_key();
    if (!pmu_sensor_rom(rom_of(ctx)))
        return 1;
    if (contains(battery_keys, key)) {
        get_trace_printer()("[INFO] LIBAT no any control in pmuPwrCtr_hid()");
        return 1;
    }
    // The first three modes get type 3 and the others type 2; a special device gets type 4 in
    // every mode.
    int type = mode <= pmu_boost_2v8 ? 3 : 2;
    const char* text = mode <= pmu_boost_2v8 ? "2.2V" : "3.0V";
    if (is_special_device_id(key)) {
        type = 4;
        text = "1.5V";
    }
    get_trace_printer()("[INFO] PowerControl: %s", text);
    if (!ctx.board->PowerControl(type, true)) {
        get_trace_printer()("PowerControl Failed!");
        fail_with(ctx, code_board);
        return 0;
    }
    return 1;
}

// The version is read once and kept in the context, so later calls cause no traffic. A failed read
// leaves it unknown, and the next call asks again.
bool read_device_version(calibration_context& ctx)
{
    if (ctx.device_version.known)
        return true;
    if (!ctx.dut || !ctx.dut->is_open())
        return false;
    zvbtdev::ic_version_info info;
    if (ctx.dut->ReadIcVerInfo(info) != 0)
        return false;
    ctx.device_version = {info.version_control, true};
    get_trace_printer()("[INFO] get device version %04X", info.version_control);
    return true;
}

// Returns true both when the sensor was shut down and when the product needs no shutdown. The key
// list is tested first, so listed products are not even asked for their version.
bool shutdownsensor(calibration_context& ctx)
{
    if (contains(no_shutdown_keys, ctx.dut->device_key())) {
        get_trace_printer()("[INFO]No shutdown in shutdownsensor()");
        return true;
    }
    if (!read_device_version(ctx))
        return false;
    if (ctx.device_version.version < version_with_sensor)
        return true;
    // A version already known skips the link check in read_device_version, so the link is checked
    // again before the command is sent.
    if (!ctx.dut->is_open())
        return false;
    if (zvbtdev::hci_shutdown_sensor(*ctx.dut) != 0)
        return false;
    get_trace_printer()("[INFO] set shutdownSensor success");
    return true;
}

}  // namespace zvbttool::benchrun
