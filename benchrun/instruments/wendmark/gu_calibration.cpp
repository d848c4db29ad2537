// The board calibration block of models 2 and 2.5: loading, parsing and the lookups.

#include "benchrun/instruments/wendmark/gu_calibration.h"

#include <cmath>

#include "zvbttool/base/byte_order.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// The golden unit's calibration block is read from the golden unit's own
// EEPROM, not a DUT's: a board read that has always had one second.
constexpr std::uint64_t gu_eeprom_timeout_ms = 1000;
// Lookups put this in their output before checking anything, so a refused one never leaves an old
// number there. The returned bool does not replace testing for it: rssi_from_table can return true
// with this value.
constexpr double no_value = -99.99;
constexpr double over_table_volts = 99.99;

// Offsets of the block's fields.
constexpr std::size_t at_board_version = 0;
constexpr std::size_t at_format_version = 2;
constexpr std::size_t at_value_4 = 4;
constexpr std::size_t at_byte_6 = 6;
constexpr std::size_t at_byte_7 = 7;
constexpr std::size_t at_gu_key = 8;
constexpr std::size_t gu_key_size = 8;
constexpr std::size_t at_sar = 16;
// Forty rows of six bytes fill bytes 16 to 255, right up to at_ps_bytes, so neither number can
// grow without moving the fields behind.
constexpr std::size_t sar_rows = 40;
constexpr std::size_t sar_row_size = 6;
constexpr int sar_code_limit = 1023;
constexpr std::size_t at_ps_bytes = 256;
constexpr std::size_t ps_byte_count = 6;
constexpr std::size_t at_supply_offsets = 264;
constexpr std::size_t at_rssi = 512;
// Nine rows of four bytes take bytes 512 to 547; the frequencies start at 548.
constexpr std::size_t rssi_rows = 9;
constexpr std::size_t at_frequencies = 548;
constexpr std::size_t at_ble_rssi_40 = 592;
constexpr std::size_t at_ble_rssi_60 = 600;
constexpr std::size_t ble_rssi_rows = 2;
constexpr std::size_t at_edr_attenuation = 768;
constexpr std::size_t edr_attenuation_rows = 16;
constexpr std::size_t at_ble_attenuation = 864;
constexpr std::size_t ble_attenuation_rows = 3;
constexpr std::size_t at_checksum = 1020;
constexpr int max_power_level = 5;

// The supply types 1..5 as indices of the offsets in block order (1, 2, 3, 5, 4).
constexpr std::array<std::size_t, 5> supply_offset_index{{0, 1, 2, 4, 3}};

// The cast restores the sign of a two's complement field: bytes FF 9C read as 65436 and become
// -100.
std::int16_t be16s(const byte_vector& b, std::size_t at) { return static_cast<std::int16_t>(be16(b, at)); }
std::int32_t be32s(const byte_vector& b, std::size_t at) { return static_cast<std::int32_t>(be32(b, at)); }

std::uint16_t expected_version(gu_block_model model)
{
    return model == gu_block_model::model_2_5 ? gu_block_version_model_2_5 : gu_block_version_model_2;
}

// The attenuator level code of the block (0, 1, 2) as the level it selects.
int attenuator_level_of_code(std::uint8_t code) { return 2 + 2 * code; }

// Fills a map from four-byte rows, ideal value first and measured value second, both signed.
// Keying by the measured value sorts the rows for the lookups whatever their order in the block;
// of two rows with the same measured value the later one stays, so the map can hold fewer than
// `rows` entries.
void read_rssi_rows(const byte_vector& block, std::size_t at, std::size_t rows, std::map<int, gu_rssi_row>& map,
                    const char* trace_format)
{
    map.clear();
    for (std::size_t i = 0; i < rows; ++i) {
        const gu_rssi_row row{be16s(block, at + 4 * i), be16s(block, at + 4 * i + 2)};
        get_trace_printer()(trace_format, static_cast<int>(i), row.ideal, row.measured);
        map[row.measured] = row;
    }
}

// Reads rows until the first one whose code is out of range, then checks the voltages. False
// refuses the whole block.
bool read_sar_table(const byte_vector& block, std::map<int, gu_sar_row>& map)
{
    map.clear();
    for (std::size_t i = 0; i < sar_rows; ++i) {
        const std::size_t at = at_sar + sar_row_size * i;
        const gu_sar_row row{be16(block, at), be16(block, at + 2), be16(block, at + 4)};
        // A code above 1023 ends the table without failing it, and rows after it are not looked
        // at. A row of FF bytes reads as 65535 and stops here.
        if (row.code > sar_code_limit)
            break;
        get_trace_printer()("[%02d] sar voltage :%d, core :%d, ohm:%d", static_cast<int>(i), row.voltage_mv, row.code,
                            row.resistance_ohm);
        map[row.code] = row;
    }
    // A table without rows is accepted, and begin() below must not be used on it. sar_to_voltage
    // then refuses to convert.
    if (map.empty())
        return true;
    // Only the row with the lowest code is the reference: no other row may have a lower voltage.
    // Voltages of 1000, 1500, 1400 mV by rising code pass; 1000, 1500, 900 do not.
    const int first_voltage = map.begin()->second.voltage_mv;
    for (const auto& [code, row] : map) {
        if (row.voltage_mv < first_voltage) {
            get_trace_printer()("Sar calibration voltage data not correct");
            return false;
        }
    }
    return true;
}

// Reads all sixteen rows, with no end marker: one row out of range refuses the block. Rows with
// equal attenuation collapse into the last one read.
bool read_edr_attenuation(const byte_vector& block, std::map<double, gu_attenuation>& map)
{
    map.clear();
    for (std::size_t i = 0; i < edr_attenuation_rows; ++i) {
        const std::size_t at = at_edr_attenuation + 4 * i;
        const int power_level = block[at];
        const std::uint8_t level_code = block[at + 1];
        // Codes 0, 1 and 2 become levels 2, 4 and 6. Both bytes are unsigned, so only the upper
        // limits need a test.
        if (power_level > max_power_level || level_code > 2)
            return false;
        // The block stores hundredths of a dB, signed: 1234 becomes 12.34. That quotient is also
        // the map key, which matters to find_attenuation_exact.
        const gu_attenuation row{power_level, attenuator_level_of_code(level_code), be16s(block, at + 2) / 100.0};
        get_trace_printer()("[%02d] EDR Tx Attenuation PL: %d, LOSS: %d, ATTEN: %0.2f", static_cast<int>(i),
                            row.power_level, row.attenuator_level, row.attenuation);
        map[row.attenuation] = row;
    }
    return true;
}

// Same row layout as the EDR table, but the first byte of a row is not read and the power level is
// fixed at -1.
bool read_ble_attenuation(const byte_vector& block, std::map<double, gu_attenuation>& map)
{
    map.clear();
    for (std::size_t i = 0; i < ble_attenuation_rows; ++i) {
        const std::size_t at = at_ble_attenuation + 4 * i;
        const std::uint8_t level_code = block[at + 1];
        if (level_code > 2)
            return false;
        const gu_attenuation row{-1, attenuator_level_of_code(level_code), be16s(block, at + 2) / 100.0};
        get_trace_printer()("[%02d] BLE Tx Attenuation LOSS: %d, ATTEN: %.2f", static_cast<int>(i),
                            row.attenuator_level, row.attenuation);
        map[row.attenuation] = row;
    }
    return true;
}

// Both tables are filled only by a model 2.5 parse; a record that has only seen model 2 blocks
// gives an empty map here.
const std::map<double, gu_attenuation>& attenuation_table(const gu_calibration& record, bool ble)
{
    return ble ? record.ble_attenuation : record.edr_attenuation;
}

}  // namespace

// The link is checked before the record, so a closed link gives false even for a record that is
// already valid. A valid record is returned without comparing its version with `model`.
bool load_calibration(const handle<devbase_type>& link, gu_calibration& record, gu_block_model model)
{
    if (!link || !link->is_open())
        return false;
    if (record.valid)
        return true;
    byte_vector block;
    int status = link->readEEPROM(gu_block_address, gu_block_size, block, gu_eeprom_timeout_ms);
    if (status != 0) {
        get_trace_printer()("load eeprom fail :%d", status);
        return false;
    }
    // The backup is tried only after a parse failure. A read error on the first block has already
    // returned above, so one call waits for a second read only when the first one worked.
    if (parse_calibration_block(record, block, model))
        return true;
    status = link->readEEPROM(gu_block_backup_address, gu_block_size, block, gu_eeprom_timeout_ms);
    if (status != 0) {
        get_trace_printer()("load eeprom fail :%d", status);
        return false;
    }
    return parse_calibration_block(record, block, model);
}

// Checks run from the whole block inwards: size, checksum, versions, then the tables. Fields are
// written along the way, so after a failure the record may hold a mix of new and earlier values,
// and only `valid` tells whether it may be used.
bool parse_calibration_block(gu_calibration& record, const byte_vector& block, gu_block_model model)
{
    // Cleared before the first check so that every early return leaves the record invalid, even if
    // it was valid before the call.
    record.valid = false;
    // The fixed offsets below index the block directly; this size test is what keeps them all in
    // range.
    if (block.size() != gu_block_size)
        return false;

    // A plain byte sum that leaves out the checksum's own four bytes. Its largest value is 1020 x
    // 255 = 260100, so it cannot overflow.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < at_checksum; ++i)
        sum += block[i];
    const std::uint32_t checksum = be32(block, at_checksum);
    if (sum != checksum) {
        get_trace_printer()("EEP calibration format block check sum not correct");
        return false;
    }
    // The checksum alone does not prove a written block: 1024 zero bytes sum to 0 and match a
    // checksum of 0. The version test turns such a block away.
    const std::uint16_t version = be16(block, at_board_version);
    if (version != expected_version(model)) {
        get_trace_printer()("Wendmark version %x not corrent, correct version must be %x", version,
                            expected_version(model));
        return false;
    }
    const std::uint16_t format = be16(block, at_format_version);
    if (format != gu_block_format_version) {
        get_trace_printer()("EEP block format version %x not corrent, correct version must be %x", format,
                            gu_block_format_version);
        return false;
    }
    if (!read_sar_table(block, record.sar))
        return false;
    read_rssi_rows(block, at_rssi, rssi_rows, record.rssi, "[%02d] RSSI ideal : %d, real : %d");
    // Each of these six bytes must be exactly 1; the first that is not refuses the block, and the
    // trace gives its offset in the block.
    for (std::size_t i = 0; i < ps_byte_count; ++i) {
        const std::size_t at = at_ps_bytes + i;
        if (block[at] != 1) {
            get_trace_printer()("PS index[%04X] value is not correct:%02X", static_cast<unsigned>(at), block[at]);
            return false;
        }
    }
    // The offsets stay in block order here; voltage_offset_of does the reordering for types 1 to
    // 5, and adp_offset_mv takes the sixth.
    for (std::size_t i = 0; i < record.supply_offsets_mv.size(); ++i)
        record.supply_offsets_mv[i] = be16s(block, at_supply_offsets + 2 * i);
    record.freq_low_ideal = be32s(block, at_frequencies);
    record.freq_low_measured = be32s(block, at_frequencies + 4);
    record.freq_high_ideal = be32s(block, at_frequencies + 8);
    record.freq_high_measured = be32s(block, at_frequencies + 12);
    record.freq_rough_offset = be32s(block, at_frequencies + 16);
    get_trace_printer()("FREQ low ideal : %d, low real : %d", record.freq_low_ideal, record.freq_low_measured);
    get_trace_printer()("FREQ high ideal : %d, high real : %d", record.freq_high_ideal, record.freq_high_measured);
    get_trace_printer()("FREQ rough offset : %d", record.freq_rough_offset);

    // Model 2 blocks skip these tables, and their maps in the record are then left as they were,
    // not cleared.
    if (model == gu_block_model::model_2_5) {
        read_rssi_rows(block, at_ble_rssi_40, ble_rssi_rows, record.ble_rssi_40,
                       "[%02d] BLE 40 LOSS RSSI ideal : %d, real : %d");
        read_rssi_rows(block, at_ble_rssi_60, ble_rssi_rows, record.ble_rssi_60,
                       "[%02d] BLE 60 LOSS RSSI ideal : %d, real : %d");
        if (!read_edr_attenuation(block, record.edr_attenuation))
            return false;
        if (!read_ble_attenuation(block, record.ble_attenuation))
            return false;
    }

    // Reached only when every check has passed. `valid` is set last, after all the fields it
    // vouches for.
    record.board_version = version;
    record.format_version = format;
    record.value_4 = be16(block, at_value_4);
    record.byte_6 = block[at_byte_6];
    record.byte_7 = block[at_byte_7];
    record.gu_key.assign(block.begin() + at_gu_key, block.begin() + at_gu_key + gu_key_size);
    record.checksum = checksum;
    record.valid = true;
    return true;
}

// An invalid record returns false with `volts` untouched, while an unknown type also sets it to 0.
bool voltage_offset_of(const gu_calibration& record, int type, double& volts)
{
    if (!record.valid)
        return false;
    if (type < 1 || type > static_cast<int>(supply_offset_index.size())) {
        volts = 0.0;
        return false;
    }
    // Types 4 and 5 are swapped in the block: type 4 takes index 4 and type 5 index 3. A stored
    // -25 mV gives -0.025 V.
    volts = record.supply_offsets_mv[supply_offset_index[static_cast<std::size_t>(type - 1)]] / 1000.0;
    return true;
}

// Walks the rows by rising code to the first one at or above `code` and interpolates between it
// and the row before. A code equal to the highest row still converts; only codes beyond it are
// over the table.
bool sar_to_voltage(const gu_calibration& record, int code, double& volts)
{
    volts = no_value;
    if (!record.valid || record.sar.empty())
        return false;
    const int lowest = record.sar.begin()->first;
    if (code < lowest) {
        get_trace_printer()("read the sar core is small then ref table :%d, table min :%d", code, lowest);
        volts = 0.0;
        return true;
    }
    // Starts as an all-zero row. When `code` equals the lowest row's code, the interpolation runs
    // from that zero point and lands exactly on the row's own voltage and resistance.
    gu_sar_row previous;
    for (const auto& [row_code, row] : record.sar) {
        if (row_code < code) {
            previous = row;
            continue;
        }
        double v = row.voltage_mv / 1000.0;
        double r = row.resistance_ohm;
        // A first row at code 0 read at code 0 has nothing below it to interpolate from.
        if (row.code != previous.code) {
            const double d = static_cast<double>(code - previous.code);
            const double span = static_cast<double>(row.code - previous.code);
            // With rows (code 100, 1000 mV, 10 ohm) and (code 200, 2000 mV, 20 ohm), code 150
            // gives v = 1.5 and r = 15. Both differences are signed, so a falling voltage or
            // resistance also interpolates correctly.
            v = (d * (row.voltage_mv - previous.voltage_mv) / span + previous.voltage_mv) / 1000.0;
            r = previous.resistance_ohm + d * (row.resistance_ohm - previous.resistance_ohm) / span;
        }
        // The resistance adds a share of the voltage: for v = 1.5 and r = 15 that is 15 x 1.5 /
        // 3000 = 0.0075, so the result is 1.5075 V.
        volts = v + r * v / 3000.0;
        return true;
    }
    get_trace_printer()("the sar code over ref table data :%d", code);
    volts = over_table_volts;
    return false;
}

// Finds the two rows around the measured value and interpolates the ideal one between them.
// `measured` is in 0.01 dB like the rows, and the result is divided by 100 at the end.
bool rssi_from_table(const gu_calibration& record, double measured, double& db)
{
    db = no_value;
    if (!record.valid || record.rssi.empty())
        return false;
    const double lowest = record.rssi.begin()->first;
    if (measured < lowest) {
        get_trace_printer()("The real_rssi is small then ref table :%.2f, table min :%.2f", measured, lowest);
        // The record's own version decides here, not a parameter. A true result on model 2.5 still
        // carries -99.99 in `db`.
        return record.board_version == gu_block_version_model_2_5;
    }
    get_trace_printer()("Calculate RSSI in :%.2f", measured);
    gu_rssi_row previous;
    for (const auto& [key, row] : record.rssi) {
        // The equal case moves on, so a value on a row becomes the lower point of the next pair.
        // On the highest row there is no next pair, and the value counts as over the table.
        if (key <= measured) {
            previous = row;
            continue;
        }
        // measured lies at or above the lowest row, so previous is a row below this one.
        db = (static_cast<double>(row.ideal - previous.ideal) / (row.measured - previous.measured) *
                  (measured - previous.measured) +
              previous.ideal) /
             100.0;
        get_trace_printer()("RSSI low  real:%d, ideal:%d", previous.measured, previous.ideal);
        get_trace_printer()("RSSI high real:%d, ideal:%d", row.measured, row.ideal);
        get_trace_printer()("meas RSSI :%.2f", db);
        return true;
    }
    get_trace_printer()("the real RSSI over ref table data :%d", static_cast<int>(measured));
    db = no_value;
    return false;
}

// Uses one straight line through the two points of the chosen table. There is a lower limit but no
// upper one: a value above the high point is extrapolated along the same line.
bool ble_rssi_from_table(const gu_calibration& record, int attenuator_level, double measured, double& db)
{
    db = no_value;
    if (!record.valid)
        return false;
    // Both tables must have two rows, although one call uses only one of them. Two map entries
    // also mean two different measured values, so the division below never has a zero divisor.
    // Records without BLE tables stop here.
    if (record.ble_rssi_40.size() != 2 || record.ble_rssi_60.size() != 2) {
        get_trace_printer()("[ERROR] BLE only has Low / High 2 values");
        return false;
    }
    const std::map<int, gu_rssi_row>* table = &record.ble_rssi_40;
    if (attenuator_level == 6) {
        get_trace_printer()("Use attenuation 60 loss to measure BLE RSSI");
        table = &record.ble_rssi_60;
    }
    const gu_rssi_row low = table->begin()->second;
    const gu_rssi_row high = table->rbegin()->second;
    if (measured < low.measured) {
        get_trace_printer()("The real_rssi is small then ref table :%.2f, table min :%.2f", measured,
                            static_cast<double>(low.measured));
        return false;
    }
    get_trace_printer()("Calculate BLE real RSSI in :%.2f", measured);
    // The cast comes before the division, as an integer quotient would lose the slope. With low
    // -6000 measured for -5900 ideal and high -4000 for -4000, a reading of -5000 gives 0.95 x
    // 1000 - 5900 = -4950, so -49.5 dB.
    db = (static_cast<double>(high.ideal - low.ideal) / (high.measured - low.measured) * (measured - low.measured) +
          low.ideal) /
         100.0;
    get_trace_printer()("BLE RSSI low  real:%d, ideal:%d", low.measured, low.ideal);
    get_trace_printer()("BLE RSSI high real:%d, ideal:%d", high.measured, high.ideal);
    get_trace_printer()("BLE meas RSSI :%.2f", db);
    return true;
}

// Maps a frequency along the line through the two calibrated points, also outside them.
// freq_rough_offset is not applied here.
bool ideal_frequency(const gu_calibration& record, int measured_hz, double& ideal_hz)
{
    ideal_hz = no_value;
    if (!record.valid || record.freq_high_measured == record.freq_low_measured)
        return false;
    // The subtractions are done in double because the difference of two 32-bit values can overflow
    // an int. With 1010 measured for 1000 and 2010 for 2000, a reading of 1510 gives 1500.
    ideal_hz = static_cast<double>(record.freq_high_ideal - static_cast<double>(record.freq_low_ideal)) /
                   (static_cast<double>(record.freq_high_measured) - record.freq_low_measured) *
                   (static_cast<double>(measured_hz) - record.freq_low_measured) +
               record.freq_low_ideal;
    get_trace_printer()("low  freq :%d, ideal_freq:%d", record.freq_low_measured, record.freq_low_ideal);
    get_trace_printer()("high freq :%d, ideal_freq:%d", record.freq_high_measured, record.freq_high_ideal);
    get_trace_printer()("meas ideal frequency : %4f Hz", ideal_hz);
    return true;
}

// Compares doubles bit for bit, so pass a value taken from attenuation_list or a row. A computed
// one can miss: 0.1 + 0.2 does not find the row stored as 0.3. The attenuator level of -1 marks a
// miss.
gu_attenuation find_attenuation_exact(const gu_calibration& record, bool ble, double db)
{
    const auto& table = attenuation_table(record, ble);
    const auto found = table.find(db);
    return found == table.end() ? gu_attenuation{} : found->second;
}

// Like the other two table functions, this does not look at record.valid, so call it only after a
// successful load.
gu_attenuation find_attenuation_above(const gu_calibration& record, bool ble, double db)
{
    const auto& table = attenuation_table(record, ble);
    if (table.empty())
        return gu_attenuation{};
    const auto above = table.upper_bound(db);
    // Strictly above: with rows 10 and 20, asking for 10 gives 20. Asking for 25 also gives 20, so
    // the result can be lower than the request.
    return above == table.end() ? table.rbegin()->second : above->second;
}

// The map's order gives the sorting, and an attenuation that several rows shared appears once.
std::vector<double> attenuation_list(const gu_calibration& record, bool ble)
{
    std::vector<double> out;
    for (const auto& [db, row] : attenuation_table(record, ble))
        out.push_back(db);
    return out;
}

}  // namespace zvbttool::zvbtdev
