// The tester items that work on the DUT's EEPROM item by item: the stored
// checksum check (580) and the link-back record with its flag fields (560).

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/eeprom_checksum.h"
#include "benchrun/core/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::uint64_t eeprom_timeout_ms = 3000;
constexpr int code_params = 98;

constexpr column_row checksum_columns[] = {
    {kind_integer, "058000:ITEM NO"}, {kind_boolean, "058010:RESULT"}, {kind_integer, "058099:TIME"}, {kind_end, ""}};
constexpr column_row linkback_columns[] = {
    {kind_integer, "056000:ITEM NO"}, {kind_text, "056005:ADDRESS"}, {kind_integer, "056099:TIME"}, {kind_end, ""}};

// Item 560's device groups by the low 16 bits of the key.
constexpr std::uint16_t short_record_chips[] = {0x8A1C, 0x8A1D, 0x8A20, 0x8A22, 0x8A23, 0x8A24, 0x8A25, 0x8A26,
                                                0x8A27, 0x8A28, 0x8A2A, 0xA018, 0xA020, 0xA022, 0xA023, 0xA024};
static_assert(std::size(short_record_chips) == 16);

bool in_short_record_group(std::uint16_t chip)
{
    return std::find(std::begin(short_record_chips), std::end(short_record_chips), chip) != std::end(short_record_chips);
}

bool in_flag_group(std::uint16_t chip)
{
    return chip == 0x8A03 || (chip >= 0x8A05 && chip <= 0x8A0F) || (chip >= 0x8A11 && chip <= 0x8A28) ||
           chip == 0x8A2A || chip == 0xA018 || chip == 0xA020 || chip == 0xA022 || chip == 0xA023 || chip == 0xA024;
}

constexpr int linkback_item = 1006;
constexpr std::size_t short_record = 7;
constexpr std::size_t long_record = 23;
constexpr std::size_t short_table = 56;   // 8 records of 7 bytes
constexpr std::size_t long_table = 92;    // 4 records of 23 bytes

// Fills the EEPROM item over its whole located length with one value, read
// back; the device status.
int fill_item(zvbtdev::dutbase_type& dut, int item, std::uint8_t value)
{
    const zvbtdev::item_location at = dut.eeprom_item_location(item);
    return dut.writeEEPROMCheckVec(at.address, byte_vector(at.length, value), true, eeprom_timeout_ms);
}

}  // namespace

errline_type tester::item_eeprom_chksum_verify(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming)
{
    (void)params;
    get_trace_printer()("[site%d][INFO] eeprom checksum verify(580)", site);
    declare_result_columns(checksum_columns);
    set_result_value("058000:ITEM NO", format_string("%d", static_cast<int>(item)));
    if (incoming.failed)
        return incoming;
    const std::uint32_t started = platform::time_get_time();
    calibration.set_devices(instruments.dut, instruments.board, instruments.rf);
    const bool verdict = verify_eeprom_checksum(calibration, static_cast<int>(settings.eeprom_size));
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("058010:RESULT", verdict ? "1" : "0");
    set_result_value("058099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'time:%d msec'", elapsed));
    if (verdict)
        return errline_type();
    get_trace_printer()("[ERROR] confirm eeprom checksum failed");
    return errline_type(item, std::abs(calibration.last_error.code), std::string());
}

errline_type tester::item_eeprom_linkback(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    get_trace_printer()("[site%d][INFO] item_eeprom_linkback (560)", site);
    declare_result_columns(linkback_columns);
    set_result_value("056000:ITEM NO", format_string("%d", static_cast<int>(item)));
    int code = code_params;
    std::string address_text;
    byte_vector address;
    {
        const handle<zvparser> parser = zvparser::create(params);
        std::uint32_t algorithm = 0;
        if (parser && parser->get_ulong("ALGORITHM", algorithm, 10) &&
            dc_get_string(std::string(LINKBACK_ADDR), address_text)) {
            address = hex_to_bytes(address_text);
            if (address.size() == 6)
                code = -1;
        }
    }
    if (incoming.failed)
        return incoming;
    if (code != -1)
        return errline_type(item, code_params, std::string());

    const std::uint32_t started = platform::time_get_time();
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    bool passed = false;
    int status = 0;
    [&] {
        if (!dut)
            return;
        const auto chip = static_cast<std::uint16_t>(dut->device_key() & 0xFFFF);
        const zvbtdev::item_location loc = dut->eeprom_item_location(linkback_item);
        const bool short_group = in_short_record_group(chip);
        if (loc.length != (short_group ? short_record : long_record))
            return;
        // The whole table is cleared before its first record is written.
        status = dut->writeEEPROMCheckVec(loc.address, byte_vector(short_group ? short_table : long_table, 0), true,
                                          eeprom_timeout_ms);
        if (status != 0)
            return;
        byte_vector record(loc.length, 0);
        record[0] = 2;
        for (std::size_t i = 0; i < 6; ++i)
            record[1 + i] = address[5 - i];
        status = dut->writeEEPROMCheckVec(loc.address, record, true, eeprom_timeout_ms);
        if (status != 0)
            return;
        struct fill {
            int item;
            std::uint8_t value;
        };
        std::vector<fill> fills;
        if (in_flag_group(chip))
            fills = {{1028, 0x01}, {1031, static_cast<std::uint8_t>(chip == 0x8A06 ? 0xF0 : 0x10)}};
        else if (chip == 0x8A04)
            fills = {{1032, 0x01}, {1030, 0x00}};
        else if (chip == 0x8A02)
            fills = {{1028, 0x01}, {1031, 0x10}};
        for (const fill& f : fills) {
            status = fill_item(*dut, f.item, f.value);
            if (status != 0)
                return;
        }
        passed = true;
    }();
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("056099:TIME", format_string("%d", elapsed));
    set_result_value("056005:ADDRESS", address_text);
    output_msg(format_string("'Address:%s''time:%d msec'", address_text.c_str(), elapsed));
    if (passed)
        return errline_type();
    return errline_type(item, std::abs(status), std::string());
}

}  // namespace zvbttool::benchrun
