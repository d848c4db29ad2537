/*
 * Shows the meters named in the script header and writes back the laser meter's port and baud
 * rate. The constructor adds the controls; load then gives the combos their entries and calls
 * refresh, which needs those entries because select_combo_text can only pick what is listed. Later
 * shows run refresh again, or disable_controls while the configuration is applied. On leaving,
 * kill_active reads the header afresh and stores only when it names a laser meter with a numeric
 * model. Both refresh and kill_active parse models through model_id, so they agree on what counts
 * as one.
 */
#include "benchrun/apply/instrument_form.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The stored rate is matched against these as decimal text, so a rate not listed, such as 19200,
// leaves the combo's selection unchanged.
constexpr const wchar_t* laser_bauds[] = {L"2400", L"4800", L"9600", L"38400", L"57600", L"115200", L"230400"};
// The station's test board as a meter: reached through the USB driver.
constexpr std::uint32_t test_board_model = 2003;

// A header value that is wholly an unsigned decimal number.
std::optional<std::uint32_t> model_id(const std::map<std::string, std::string>& header, std::string_view key)
{
    // The map is keyed by std::string, so the view is copied for the lookup.
    const auto it = header.find(std::string(key));
    if (it == header.end())
        return std::nullopt;
    return whole_decimal(it->second);
}

}  // namespace

instrument_form::instrument_form(station_ports ports) : ports_(std::move(ports))
{
    add(ins_voltage_group, control_kind::label, L"VOLTAGE-METER");
    add(ins_current_group, control_kind::label, L"CURRENT-METER");
    add(ins_laser_group, control_kind::label, L"LASER-METER");
    for (const int id : {ins_voltage_interface, ins_current_interface, ins_laser_port, ins_laser_baud})
        add(id, control_kind::combo);
    for (const int id : {ins_voltage_board, ins_voltage_primary, ins_voltage_secondary, ins_current_board,
                         ins_current_primary, ins_current_secondary})
        add(id, control_kind::edit);
    // Nothing in this class enables these two again; refresh only selects USB in them.
    enable_control(false, ins_voltage_interface, *this);
    enable_control(false, ins_current_interface, *this);
}

void instrument_form::load()
{
    std::vector<std::wstring> ports = {to_wide(usb_port_name)};
    for (const auto& port : offered_ports(ports_))
        ports.push_back(to_wide(port));
    for (const int id : {ins_current_interface, ins_voltage_interface, ins_laser_port})
        control(id)->entries = ports;
    control(ins_laser_baud)->entries.assign(std::begin(laser_bauds), std::end(laser_bauds));
    refresh();
}

void instrument_form::refresh()
{
    const auto header = get_msf_header();
    // Shared by the current and voltage meters. A missing or non-numeric model returns early and
    // leaves the group's caption and combo as they were.
    const auto meter = [&](std::string_view key, const char* trace, int group, int interface) {
        const auto id = model_id(header, key);
        if (!id)
            return;
        const std::string name = zvbtdev::instrument_model_name(static_cast<int>(*id));
        get_trace_printer()(trace, name.c_str());
        set_control_text_a(name, group, *this);
        if (*id == test_board_model)
            select_combo_text(interface, usb_port_name, *this);
    };
    meter(msf_header_i_meter_device, "CURRENT-METER :%s", ins_current_group, ins_current_interface);
    meter(msf_header_meter_device, "VOLTAGE-METER :%s", ins_voltage_group, ins_voltage_interface);

    // Both are switched off first, so the early return below leaves them disabled when the header
    // has no laser meter. A model that is present but not numeric still enables them; only its
    // caption is skipped.
    enable_control(false, ins_laser_port, *this);
    enable_control(false, ins_laser_baud, *this);
    if (header.find(std::string(msf_header_l_meter_device)) == header.end())
        return;
    enable_control(true, ins_laser_port, *this);
    enable_control(true, ins_laser_baud, *this);
    if (const auto id = model_id(header, msf_header_l_meter_device)) {
        const std::string name = zvbtdev::instrument_model_name(static_cast<int>(*id));
        get_trace_printer()("LASER-METER :%s", name.c_str());
        set_control_text_a(name, ins_laser_group, *this);
    }
    std::string port = "COM2";
    dc_get_string(STRI_LMETER_COM_PORT, port);
    select_combo_text(ins_laser_port, port, *this);
    std::uint32_t baud = 115200;
    dc_get_size(SIZE_VMETER_COM_BAUDRATE, baud);
    select_combo_text(ins_laser_baud, format_string("%d", static_cast<int>(baud)), *this);
}

// The form does not override read_only_while_applied, so read_applied disables nothing here and
// show has to call this instead.
void instrument_form::disable_controls()
{
    for (const int id : instrument_applied_controls)
        enable_control(false, id, *this);
}

void instrument_form::show()
{
    if (applied())
        disable_controls();
    else
        refresh();
}

// Replaces the base rule, so validate and store play no part in leaving this page.
page_form::leave_result instrument_form::kill_active()
{
    if (applied())
        return {};
    const auto header = get_msf_header();
    if (header.find(std::string(msf_header_l_meter_device)) == header.end())
        return {};
    // Refusing before the first write means a model such as "abc" leaves all three settings
    // untouched.
    if (!model_id(header, msf_header_l_meter_device))
        return {false, to_wide(text_laser_meter_unknown)};
    dc_set_string(STRI_LMETER_COM_PORT, get_control_text(ins_laser_port, *this));
    dc_set_size(SIZE_VMETER_COM_BAUDRATE, text_to_uint(get_control_text(ins_laser_baud, *this), 10, baud_limit, 0));
    dc_set_string(STRI_LMETER_INTERFACE_TYPE, "UART");
    return {};
}

}  // namespace zvbttool::benchrun
