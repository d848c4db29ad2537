/*
 * Keeps the RF METER page in step with three sources: the settings stored in the datacenter, the
 * header and items of the script, and what the operator enters. On load the fields are filled from
 * the stored settings, then refresh locks the editable ones and reopens those that the script's
 * instrument and items call for. A pending flag decides whether refresh does anything, and the
 * model and needs it records steer the checks made later. Leaving the page runs those checks,
 * writes the channels into the script's items for the test boards, and stores the settings last.
 */
#include "benchrun/apply/rf_form.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// These texts have to equal the plain decimal form of a channel, because stored numbers are
// printed with "%d" and matched against them. The list does not limit what is accepted: the checks
// use the range 2402 to 2480.
constexpr const wchar_t* channel_entries[] = {L"2402", L"2416", L"2424", L"2432", L"2440",
                                              L"2441", L"2448", L"2456", L"2464", L"2480"};
constexpr const wchar_t* ext_bauds[] = {L"2400", L"4800", L"9600", L"38400", L"57600", L"115200"};
constexpr std::uint32_t first_channel = 2402;
constexpr std::uint32_t last_channel = 2480;
constexpr std::uint32_t default_primary_channel = 2441;
// Bluetooth LE channels lie on even frequencies, 2402 plus a multiple of 2, so 2441 is not one of
// them and 2440 takes its place for BLE items.
constexpr std::uint32_t ble_primary_channel = 2440;
// Marks a loss text that did not read. A typed 50 equals the marker and is refused as well.
constexpr double unreadable_loss = 50.0;

constexpr int model_mt8852a = 2001;
constexpr int model_mt8852b = 2002;
constexpr int model_test_board = 2003;
constexpr int model_n4010a = 2401;
constexpr int model_iqflex = 2501;

// The nine channel keys, by group and row.
const std::string* channel_key(int group, int row)
{
    // The groups must stand in the order of rf_channel_groups (frequency, transmit, receive),
    // since init_controls and store_settings use one index for both tables. Pointers are kept so
    // that the key strings are not copied.
    static const std::string* const keys[3][3] = {
        {&SIZE_RF_FREQ_CH_PRIMARY, &SIZE_RF_FREQ_CH_SECOND, &SIZE_RF_FREQ_CH_THIRD},
        {&SIZE_RF_TX_CH_PRIMARY, &SIZE_RF_TX_CH_SECOND, &SIZE_RF_TX_CH_THIRD},
        {&SIZE_RF_RX_CH_PRIMARY, &SIZE_RF_RX_CH_SECOND, &SIZE_RF_RX_CH_THIRD},
    };
    return keys[group][row];
}

// Both bounds are included, and a text that is not a whole number counts as out of range.
bool in_range(const std::string& text, std::uint32_t low, std::uint32_t high)
{
    const auto value = whole_decimal(text);
    return value && *value >= low && *value <= high;
}

// Looks only at whether an item number is present; the item's parameter text plays no part.
template <std::size_t N>
bool has_any(const std::map<std::uint32_t, std::string>& items, const std::uint32_t (&list)[N])
{
    return std::any_of(std::begin(list), std::end(list), [&](std::uint32_t item) { return items.count(item) != 0; });
}

}  // namespace

std::uint32_t ipv4_value(const std::string& text)
{
    std::uint32_t address = 0;
    std::istringstream fields(text);
    std::string field;
    // Four rounds run whatever the text holds, so the result has four octets. "1.2.300" gives 1,
    // then 0x0102, then 0x010200 because 300 is too big, then 0x01020000 for the missing field. A
    // fifth field is not read.
    for (int octet = 0; octet < 4; ++octet) {
        std::uint32_t value = 0;
        if (std::getline(fields, field, '.')) {
            const auto number = whole_decimal(field);
            value = number && *number <= 255 ? *number : 0;
        }
        address = (address << 8) | value;
    }
    return address;
}

std::string ipv4_text(std::uint32_t address)
{
    return format_string("%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                         address & 0xFF);
}

rf_form::rf_form(station_ports ports) : ports_(std::move(ports))
{
    add(rf_meter_group, control_kind::label, L"RF-METER");
    // Disabled because the instrument model decides the interface; refresh selects the entry.
    add(rf_interface, control_kind::combo).enabled = false;
    add(rf_board_label, control_kind::label, L"Board");
    add(rf_board, control_kind::edit);
    add(rf_primary_label, control_kind::label, L"Primary");
    add(rf_primary, control_kind::edit);
    add(rf_secondary_label, control_kind::label, L"Secondar");
    add(rf_secondary, control_kind::edit);
    add(rf_ip_address, control_kind::edit);
    add(rf_cable_port, control_kind::combo);
    add(rf_site1_loss, control_kind::edit);
    add(rf_site2_loss, control_kind::edit);
    add(rf_ext_port, control_kind::combo);
    add(rf_ext_baud, control_kind::combo);
    static constexpr const wchar_t* row_names[] = {L"Primary CH", L"Second CH", L"Third CH"};
    for (const auto& group : rf_channel_groups) {
        for (int row = 0; row < 3; ++row) {
            // The ticks come from the script's parameters in load_channel_group or from refresh,
            // so the boxes start out disabled.
            add(group.rows[row].check, control_kind::check, row_names[row]).enabled = false;
            add(group.rows[row].list, control_kind::combo);
        }
    }
}

// Shows a text even when the list lacks it. 2450 is a valid channel with no entry, so the
// selection is cleared to -1 and the text is set directly.
void rf_form::show_in_combo(int id, const std::string& text)
{
    if (select_combo_text(id, text, *this))
        return;
    control(id)->selection = -1;
    control(id)->text = to_wide(text);
}

// Fields with a default get it first or through the fallback argument, and a stored setting then
// replaces it. The lists are filled before anything is selected in them.
void rf_form::init_controls()
{
    control(rf_interface)->entries = {L"GPIB", L"ETHERNET"};
    select_combo_text(rf_interface, "GPIB", *this);
    set_control_text_a(size_setting_text(SIZE_RF_VST_GPIB_BOARD_ID, 0), rf_board, *this);
    set_control_text_a(size_setting_text(SIZE_RF_VST_GPIB_PRIMARY_ADDR, 27), rf_primary, *this);
    set_control_text_a(size_setting_text(SIZE_RF_VST_GPIB_SECOND_ADDR, 0), rf_secondary, *this);
    std::uint32_t address = 0;
    // Reset so that a failed read shows zeros whatever the call left in the variable.
    if (!dc_get_size(SIZE_RF_ETHERNET_IP_ADDR, address))
        address = 0;
    set_control_text_a(ipv4_text(address), rf_ip_address, *this);
    control(rf_cable_port)->entries = {L"LEFT(RF1)", L"RIGHT(RF2)"};
    std::string text;
    if (dc_get_string(STRI_RF_IQTESTER_CABLE_PORT, text))
        select_combo_text(rf_cable_port, text, *this);
    auto& ports = control(rf_ext_port)->entries;
    for (const auto& port : ports_.serial)
        ports.push_back(to_wide(port));
    // The first serial port serves as the choice until a stored port is selected below; with no
    // serial ports there is nothing to preselect.
    if (!ports.empty())
        select_combo_text(rf_ext_port, zvbttool::to_multibyte(ports.front()), *this);
    if (dc_get_string(STRI_RF_VST_EXT_COM_PORT, text))
        select_combo_text(rf_ext_port, text, *this);
    control(rf_ext_baud)->entries.assign(std::begin(ext_bauds), std::end(ext_bauds));
    select_combo_text(rf_ext_baud, "115200", *this);
    std::uint32_t baud = 0;
    if (dc_get_size(SIZE_RF_VST_EXT_COM_BAUDRATE, baud))
        select_combo_text(rf_ext_baud, format_string("%d", static_cast<int>(baud)), *this);
    // No default channel is chosen here. A row without a stored channel stays as it was, and
    // refresh supplies the primary frequency when a calibration needs it.
    for (int group = 0; group < 3; ++group) {
        for (int row = 0; row < 3; ++row) {
            const int id = rf_channel_groups[group].rows[row].list;
            control(id)->entries.assign(std::begin(channel_entries), std::end(channel_entries));
            std::uint32_t channel = 0;
            if (dc_get_size(*channel_key(group, row), channel))
                select_combo_text(id, format_string("%d", static_cast<int>(channel)), *this);
        }
    }
    for (const auto& [id, key] : {std::pair{int{rf_site1_loss}, &DOUB_SITE1_CABLE_LOSS},
                                  std::pair{int{rf_site2_loss}, &DOUB_SITE2_CABLE_LOSS}}) {
        double loss = 1.0;
        if (!dc_get_double(*key, loss))
            loss = 1.0;
        // The field holds two decimals, and store_settings reads it back from there: a stored
        // 1.236 shows as 1.24 and is later written as 1.24.
        set_control_text_a(format_string("%.2f", loss), id, *this);
    }
}

void rf_form::load()
{
    // Set first, because refresh returns at once when nothing is pending. The lists must also be
    // filled before refresh selects the interface.
    needs_refresh_ = true;
    init_controls();
    message_ = refresh();
}

void rf_form::applied_changed()
{
    read_applied();
    // The flag stays set through shows made while applied, since show skips refresh then, and
    // takes effect at the first show afterwards.
    needs_refresh_ = true;
}

void rf_form::show()
{
    if (!applied()) {
        // With nothing pending refresh returns an empty text, so this also clears a message that
        // was not taken.
        message_ = refresh();
        return;
    }
    for (const int id : rf_read_only_controls)
        enable_control(false, id, *this);
}

void rf_form::show_meter_fields()
{
    const std::string type = get_control_text(rf_interface, *this);
    get_trace_printer()("[INFO] RF meter selected type : %s", type.c_str());
    bool gpib = false;
    // A type that is neither of the two returns before anything changes, leaving the visible
    // fields as they were.
    if (iequals(type, "GPIB"))
        gpib = true;
    else if (!iequals(type, "ETHERNET"))
        return;
    // Two labels serve both interfaces. For Ethernet the board label heads the IP address and the
    // secondary label heads the cable port, while the primary label is hidden with the GPIB
    // fields.
    set_control_text(rf_board_label, *this, gpib ? L"Board" : L"IP Address");
    set_control_text(rf_secondary_label, *this, gpib ? L"Secondary" : L"Cable Port");
    for (const int id : {rf_board, rf_primary_label, rf_primary, rf_secondary})
        control(id)->visible = gpib;
    control(rf_ip_address)->visible = !gpib;
    control(rf_cable_port)->visible = !gpib;
}

void rf_form::load_channel_group(const std::string& params, int group)
{
    zvparser parsed(params);
    for (const auto& row : rf_channel_groups[group].rows) {
        bool ticked = false;
        // A missing check parameter leaves the box as it was.
        if (parsed.get_bool(row.check_param, ticked))
            control(row.check)->check = ticked ? check_checked : check_unchecked;
        std::string text;
        if (!parsed.get_string(row.list_param, text) || !whole_decimal(text))
            continue;
        // A channel of 0 leaves the choice to the operator: the list opens and keeps the channel
        // already shown. A number such as 2450 is fixed by the script, so it is shown and the list
        // is locked. A missing or unreadable channel changes nothing.
        if (whole_decimal(text) == 0u) {
            enable_control(true, row.list, *this);
        } else {
            enable_control(false, row.list, *this);
            show_in_combo(row.list, text);
        }
    }
}

std::wstring rf_form::refresh()
{
    if (!needs_refresh_)
        return {};
    for (const int id : rf_read_only_controls)
        enable_control(false, id, *this);
    const auto header = get_msf_header();
    const auto items = get_msf_items();
    const auto rf_in = header.find(std::string(msf_header_rf_in_device));
    const auto id = rf_in == header.end() ? std::nullopt : whole_decimal(rf_in->second);
    // A missing header entry and an unreadable id both end here, before the pending flag is
    // cleared. The next show therefore tries again, while the fields stay locked and the previous
    // meter id is kept.
    if (!id)
        return to_wide(text_rf_id_failed);
    const int model = static_cast<int>(*id);
    const std::string name = zvbtdev::instrument_model_name(model);
    get_trace_printer()("RF Instrument :%s", name.c_str());
    set_control_text_a(name, rf_meter_group, *this);
    // Must come before show_meter_fields, which takes the type from this list.
    select_combo_text(rf_interface, model == model_iqflex ? "ETHERNET" : "GPIB", *this);
    show_meter_fields();
    needs_refresh_ = false;
    meter_id_ = model;
    // Both flags are cleared here because the code below only sets them.
    freq_cal_needed_ = false;
    ext_port_needed_ = false;

    const auto enable_cable_loss = [this] {
        enable_control(true, rf_site1_loss, *this);
        // The second site's field is open only when there are exactly two sites.
        enable_control(get_site_count() == 2, rf_site2_loss, *this);
    };
    const auto show_primary_frequency = [this](std::uint32_t channel) {
        enable_control(true, rf_freq_primary, *this);
        show_in_combo(rf_freq_primary, format_string("%d", static_cast<int>(channel)));
        // The tick is needed as well as the channel: validate refuses a calibration whose primary
        // row is not ticked.
        control(rf_freq_primary_check)->check = check_checked;
    };
    const rf_item_row* first = nullptr;
    const rf_item_row* last = nullptr;
    switch (model) {
    case model_mt8852a:
    case model_mt8852b:
        first = std::begin(mt8852_items), last = std::end(mt8852_items);
        break;
    case model_n4010a:
        first = std::begin(n4010a_items), last = std::end(n4010a_items);
        break;
    case model_iqflex:
        first = std::begin(iqflex_items), last = std::end(iqflex_items);
        break;
    default:
        break;
    }
    if (first != nullptr) {
        bool used = false;
        // All rows are visited instead of stopping at the first hit, because needs add up. With
        // items 2180 and 8805 on an MT8852, the first only marks the instrument as used and the
        // second asks for the serial port.
        for (const auto* row = first; row != last; ++row) {
            if (items.count(row->item) == 0)
                continue;
            used = true;
            freq_cal_needed_ = freq_cal_needed_ || row->freq_cal_needed;
            ext_port_needed_ = ext_port_needed_ || row->ext_port_needed;
        }
        // With no item using the instrument the fields stay locked, cable losses included.
        if (!used)
            return {};
        if (model == model_iqflex) {
            enable_control(true, rf_ip_address, *this);
            enable_control(true, rf_cable_port, *this);
        } else {
            for (const int field : {rf_board, rf_primary, rf_secondary})
                enable_control(true, field, *this);
            if (model != model_n4010a && ext_port_needed_)
                enable_control(true, rf_ext_port, *this);
        }
        if (freq_cal_needed_) {
            std::uint32_t channel = default_primary_channel;
            if (!dc_get_size(SIZE_RF_FREQ_CH_PRIMARY, channel))
                channel = default_primary_channel;
            show_primary_frequency(channel);
        }
        enable_cable_loss();
        return {};
    }
    if (model != model_test_board)
        return {};
    bool found = false;
    for (int group = 0; group < 3; ++group) {
        const auto it = items.find(rf_channel_groups[group].item);
        if (it == items.end())
            continue;
        found = true;
        load_channel_group(it->second, group);
    }
    // Runs after the groups are loaded, so for the primary frequency row it overrides what item
    // 2081 set.
    if (has_any(items, board_freq_cal_items)) {
        freq_cal_needed_ = true;
        std::uint32_t channel = default_primary_channel;
        if (!dc_get_size(SIZE_RF_FREQ_CH_PRIMARY, channel))
            channel = default_primary_channel;
        // Only 2441 is moved. With item 2671 in the script 2441 becomes 2440, while a stored 2450
        // is kept.
        if (channel == default_primary_channel && has_any(items, board_ble_items))
            channel = ble_primary_channel;
        show_primary_frequency(channel);
    }
    if (freq_cal_needed_ || found)
        enable_cable_loss();
    return {};
}

bool rf_form::check_channel_rows(int group) const
{
    const auto valid = [this](int id) { return in_range(get_control_text(id, *this), first_channel, last_channel); };
    const auto& rows = rf_channel_groups[group].rows;
    // The primary row is compulsory. The other two count only when ticked, so unreadable text in
    // an unticked row passes.
    if (!is_checked(rows[0].check, *this) || !valid(rows[0].list))
        return false;
    for (int row = 1; row < 3; ++row)
        if (is_checked(rows[row].check, *this) && !valid(rows[row].list))
            return false;
    return true;
}

bool rf_form::validate(unsigned flags) const
{
    if (flags & rf_check_gpib) {
        // The board only has to be a number, while both addresses must lie in 0 to 255. The
        // calibration channel is checked under this same bit.
        if (!whole_decimal(get_control_text(rf_board, *this)) || !in_range(get_control_text(rf_primary, *this), 0, 255)
            || !in_range(get_control_text(rf_secondary, *this), 0, 255))
            return false;
        if (freq_cal_needed_
            && (!is_checked(rf_freq_primary_check, *this)
                || !in_range(get_control_text(rf_freq_primary, *this), first_channel, last_channel)))
            return false;
    }
    if (flags & rf_check_cable_loss) {
        // Both sites are checked even when the second field is disabled; its initial text reads as
        // a number.
        for (const int id : {rf_site1_loss, rf_site2_loss})
            if (to_double_or(unreadable_loss, get_control_text(id, *this)) == unreadable_loss)
                return false;
    }
    for (int group = 0; group < 3; ++group)
        if ((flags & rf_channel_groups[group].flag) && !check_channel_rows(group))
            return false;
    return true;
}

bool rf_form::store_settings()
{
    const auto board = whole_decimal(get_control_text(rf_board, *this));
    const auto primary = whole_decimal(get_control_text(rf_primary, *this));
    const std::uint32_t secondary = text_to_uint(get_control_text(rf_secondary, *this), 10, not_a_number, 0);
    if (!board || !primary || secondary == not_a_number)
        return false;
    dc_set_size(SIZE_RF_ETHERNET_IP_ADDR, ipv4_value(get_control_text(rf_ip_address, *this)));
    dc_set_string(STRI_RF_IQTESTER_CABLE_PORT, get_control_text(rf_cable_port, *this));
    // The sign is dropped, so "-1.5" is stored as 1.5. This also turns -50 into the marker value,
    // which is refused here although validate lets it through.
    const double loss1 = std::fabs(to_double_or(unreadable_loss, get_control_text(rf_site1_loss, *this)));
    const double loss2 = std::fabs(to_double_or(unreadable_loss, get_control_text(rf_site2_loss, *this)));
    if (loss1 == unreadable_loss || loss2 == unreadable_loss)
        return false;
    dc_set_size(SIZE_RF_VST_GPIB_BOARD_ID, *board);
    dc_set_size(SIZE_RF_VST_GPIB_PRIMARY_ADDR, *primary);
    dc_set_size(SIZE_RF_VST_GPIB_SECOND_ADDR, secondary);
    dc_set_string(STRI_RF_VST_EXT_COM_PORT, get_control_text(rf_ext_port, *this));
    dc_set_string(STRI_RF_VST_INTERFACE_TYPE, get_control_text(rf_interface, *this));
    dc_set_double(DOUB_SITE1_CABLE_LOSS, loss1);
    dc_set_double(DOUB_SITE2_CABLE_LOSS, loss2);
    // All nine rows are stored, ticked or not, and init_controls reads them back through the same
    // keys.
    for (int group = 0; group < 3; ++group)
        for (int row = 0; row < 3; ++row)
            dc_set_size(*channel_key(group, row),
                        text_to_uint(get_control_text(rf_channel_groups[group].rows[row].list, *this), 10,
                                     last_channel, first_channel));
    return true;
}

page_form::leave_result rf_form::kill_active()
{
    if (applied())
        return {};
    if (!validate(rf_check_cable_loss))
        return {false, L"set cable loss error!"};
    // Only the MT8852 models get the range check. For other meters store_settings still refuses
    // GPIB fields that do not read.
    if ((meter_id_ == model_mt8852a || meter_id_ == model_mt8852b) && !validate(rf_check_gpib))
        return {false, L"set RF meter error!"};
    if (meter_id_ == model_test_board) {
        // Indexed by group, so the order must follow rf_channel_groups.
        static constexpr const wchar_t* errors[] = {
            L"Check freqency information.\nThe freqency must greater then 2402 and less then 2480!",
            L"Set Tx power verify channel informatio error!",
            L"Set RX sensitivity channel information error!",
        };
        // Edits gather in this local copy and are published after the loop, so a group that fails
        // its check leaves the script's items unchanged.
        auto items = get_msf_items();
        // These items need the frequency rows even when the script has no item 2081, in which case
        // the loop below would skip the check.
        if (has_any(items, board_freq_check_items) && !validate(rf_channel_groups[0].flag))
            return {false, errors[0]};
        for (int group = 0; group < 3; ++group) {
            const auto it = items.find(rf_channel_groups[group].item);
            if (it == items.end())
                continue;
            if (!validate(rf_channel_groups[group].flag))
                return {false, errors[group]};
            zvparser params(it->second);
            for (const auto& row : rf_channel_groups[group].rows) {
                params.set_bool(row.check_param, is_checked(row.check, *this));
                params.set_string(row.list_param, get_control_text(row.list, *this));
            }
            it->second = params.to_text();
        }
        store_msf_items(items);
    }
    // A store that fails would leave the page with its settings unwritten.
    if (!store_settings())
        return {false, L"set RF meter error!"};
    return {};
}

}  // namespace zvbttool::benchrun
