/*
 * Fills the port, baud, site and shielding box lists from the ports found and the datacenter, and
 * stores the choices when the page is left. load() builds the lists and selects the stored values,
 * show() works out again what may be edited, and the change handlers do so after a choice.
 * site_count_ carries the choice between one and two sites to kill_active(), which uses it to
 * decide which ports and bauds are in use. The box controls depend on both the box type and the
 * site count.
 */
#include "benchrun/apply/device_form.h"

#include <algorithm>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/shielding_box_base.h"
#include "benchrun/sites/site_binding.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/system.h"

namespace zvbttool::benchrun {

namespace {

constexpr const wchar_t* base_bauds[] = {L"2400", L"4800", L"9600", L"38400", L"57600", L"115200"};
constexpr const wchar_t* high_bauds[] = {L"230400", L"460800"};
// A baud text that is not a number reads as this (and as "not a value").

// Devices whose key's bits 17 to 19 are 001 keep the stored site count.
constexpr std::uint32_t device_family_mask = 0xE0000;
constexpr std::uint32_t device_family_fixed_sites = 0x20000;

std::uint32_t baud_of(const std::string& text) { return text_to_uint(text, 10, baud_limit, 0); }

// -1 marks no selection, and an index past the end of the entries counts as none too.
// kill_active() uses this to tell whether a baud list names a rate.
bool has_selection(const control_state& state)
{
    return state.selection >= 0 && static_cast<std::size_t>(state.selection) < state.entries.size();
}

}  // namespace

station_ports list_station_ports()
{
    station_ports ports;
    for (const auto& port : list_serial_ports())
        ports.serial.push_back(to_multibyte(port));
    std::string error;
    enum_ftdi_ports(ports.ftdi, error);   // no bridge: nothing to leave out
    return ports;
}

std::vector<std::string> offered_ports(const station_ports& ports)
{
    std::vector<std::string> offered = ports.serial;
    // Each FTDI name takes out one equal entry, and the order of the rest is kept: COM1, COM3,
    // COM5 with COM3 on the bridge gives COM1, COM5. The match is exact, including case.
    for (const auto& ftdi : ports.ftdi) {
        const auto it = std::find(offered.begin(), offered.end(), ftdi);
        if (it != offered.end())
            offered.erase(it);
    }
    return offered;
}

device_form::device_form(station_ports ports) : ports_(std::move(ports))
{
    for (const int id : {dev_site_count, dev_box_type, dev_site1_port, dev_site1_baud, dev_box1_port, dev_box1_baud,
                         dev_site2_port, dev_site2_baud, dev_box2_port, dev_box2_baud})
        add(id, control_kind::combo);
    add(dev_site1_info, control_kind::edit);
    add(dev_site2_info, control_kind::edit);
}

void device_form::fill_port_list(int id, const std::string& key)
{
    control_state& list = *control(id);
    std::string stored;
    if (!dc_get_string(key, stored) || stored.empty() || select_combo_text(id, stored, *this))
        return;
    // A port of the FTDI bridge stays out, and the list keeps the first entry that load()
    // selected. Any other stored port missing from the list is added, so the choice survives while
    // the port is absent: with COM1 and COM5 listed, a stored COM7 becomes the third entry.
    if (std::find(ports_.ftdi.begin(), ports_.ftdi.end(), stored) != ports_.ftdi.end())
        return;
    list.entries.push_back(to_wide(stored));
    select_combo_text(id, stored, *this);
}

void device_form::fill_baud_list(int id, const std::string& key, const std::vector<std::wstring>& bauds)
{
    control_state& list = *control(id);
    list.entries = bauds;
    // Cleared so that a stored rate missing from the list leaves no selection, as with 460800
    // while HIGH_BAUDRATE is off; kill_active() then refuses to leave if that list is in use.
    list.selection = -1;
    list.text.clear();
    std::uint32_t baud = 0;
    if (dc_get_size(key, baud))
        select_combo_text(id, format_string("%d", static_cast<int>(baud)), *this);
}

void device_form::load()
{
    std::vector<std::wstring> ports;
    for (const auto& port : offered_ports(ports_))
        ports.push_back(to_wide(port));
    for (const int id : {dev_site1_port, dev_site2_port, dev_box1_port, dev_box2_port}) {
        control_state& list = *control(id);
        list.entries = ports;
        list.selection = ports.empty() ? -1 : 0;
        list.text = ports.empty() ? L"" : ports.front();
    }
    // Has to follow the loop above, which replaces the entries and would drop a stored port added
    // here.
    fill_port_list(dev_site1_port, STRI_DUT1_COM_PORT);
    fill_port_list(dev_site2_port, STRI_DUT2_COM_PORT);
    fill_port_list(dev_box1_port, STRI_BOX1_COM_PORT);
    fill_port_list(dev_box2_port, STRI_BOX2_COM_PORT);

    std::vector<std::wstring> bauds(std::begin(base_bauds), std::end(base_bauds));
    bool high = false;
    if (dc_get_bool(HIGH_BAUDRATE, high) && high)
        bauds.insert(bauds.end(), std::begin(high_bauds), std::end(high_bauds));
    fill_baud_list(dev_site1_baud, SIZE_DUT1_COM_BAUDRATE, bauds);
    fill_baud_list(dev_site2_baud, SIZE_DUT2_COM_BAUDRATE, bauds);
    fill_baud_list(dev_box1_baud, SIZE_BOX1_COM_BAUDRATE, bauds);
    fill_baud_list(dev_box2_baud, SIZE_BOX2_COM_BAUDRATE, bauds);

    control(dev_site_count)->entries = {L"1", L"2"};
    std::uint32_t count = 0;
    // A count that can't be read, or is neither 1 nor 2, is taken as 1.
    site_count_ = dc_get_size(SIZE_SITE_COUNT, count) && (count == 1 || count == 2) ? static_cast<int>(count) : 1;
    select_combo_text(dev_site_count, std::to_string(site_count_), *this);

    std::string info;
    if (dc_get_string(STRI_SITE1_INFO, info))
        set_control_text_a(info, dev_site1_info, *this);
    if (dc_get_string(STRI_SITE2_INFO, info))
        set_control_text_a(info, dev_site2_info, *this);

    // The box type is not loaded yet, so the box controls set here are provisional; the calls
    // after its selection below decide them.
    set_device_controls(site_count_ == 2 ? device_mode_two_sites : device_mode_one_site);

    auto& box_types = control(dev_box_type)->entries;
    box_types.clear();
    for (const std::string_view kind : sbox_kinds)
        box_types.push_back(to_wide(std::string(kind)));
    std::string box;
    dc_get_string(STRI_SBOX_TYPE, box);
    // Any stored type other than sbox_kind_none selects sbox_kind_pkx, and the second box opens
    // only with two sites.
    if (!iequals(box, std::string(sbox_kind_none))) {
        select_combo_text(dev_box_type, std::string(sbox_kind_pkx), *this);
        enable_box_controls(true, site_count_ == 2);
    } else {
        select_combo_text(dev_box_type, std::string(sbox_kind_none), *this);
        enable_box_controls(false, false);
    }
}

bool device_form::pkx_box() const
{
    return !iequals(get_control_text(dev_box_type, *this), std::string(sbox_kind_none));
}

void device_form::enable_box_controls(bool box1, bool box2)
{
    enable_control(box1, dev_box1_port, *this);
    enable_control(box1, dev_box1_baud, *this);
    enable_control(box2, dev_box2_port, *this);
    enable_control(box2, dev_box2_baud, *this);
}

void device_form::set_device_controls(int mode)
{
    const bool known = mode >= 0 && mode <= 3;
    // The range test guards the index into row.mode: a mode outside 0 to 3 disables every control
    // in the table instead of reading past the row.
    for (const auto& row : device_control_states)
        enable_control(known && row.mode[mode], row.id, *this);
    enable_control(!applied(), dev_box_type, *this);
    if (!pkx_box() || mode == device_mode_applied)
        enable_box_controls(false, false);
    else if (mode == device_mode_one_site)
        enable_box_controls(true, false);
    else if (mode == device_mode_two_sites)
        enable_box_controls(true, true);
}

void device_form::show()
{
    const int mode = applied() ? device_mode_applied
                     : get_site_count() == 1 ? device_mode_one_site
                                              : device_mode_two_sites;
    set_device_controls(mode);
    std::uint32_t key = 0;
    // Comes after set_device_controls(), which could enable the list again. The mask keeps bits 17
    // to 19 only: a key of 0x2A123 gives 0x20000 and locks the site count, while 0x6A123 gives
    // 0x60000 and does not.
    if (dc_get_size(DEVICE_ID, key) && (key & device_family_mask) == device_family_fixed_sites)
        enable_control(false, dev_site_count, *this);
}

void device_form::site_count_changed()
{
    const int mode = iequals(get_control_text(dev_site_count, *this), "2") ? device_mode_two_sites : device_mode_one_site;
    // Relies on each mode constant being one more than its site count. Renumbering the modes would
    // break the checks in kill_active() and the stored count.
    site_count_ = mode - 1;
    set_device_controls(mode);
    if (pkx_box())
        enable_box_controls(true, mode == device_mode_two_sites);
    else
        enable_box_controls(false, false);
}

void device_form::box_type_changed()
{
    if (pkx_box())
        enable_box_controls(true, get_control_text(dev_site_count, *this) == "2");
    else
        enable_box_controls(false, false);
}

page_form::leave_result device_form::kill_active()
{
    // While the configuration is applied the page may be left, and nothing is checked or written.
    if (applied())
        return {};
    const std::string site1 = get_control_text(dev_site1_port, *this);
    const std::string site2 = get_control_text(dev_site2_port, *this);
    // Both sites need a port even when only one is in use, since both are stored below.
    if (site1.empty() || site2.empty())
        return {false, L""};
    const bool two_sites = site_count_ == 2;
    // Compared without case, so "com3" and "COM3" are the same port. With one site the two may be
    // equal.
    if (two_sites && iequals(site1, site2))
        return {false, L"Select Com Port Is Same."};
    const std::string box_type = get_control_text(dev_box_type, *this);
    const std::string box1 = get_control_text(dev_box1_port, *this);
    const std::string box2 = get_control_text(dev_box2_port, *this);
    const bool boxes = !iequals(box_type, std::string(sbox_kind_none));
    if (boxes) {
        if (box1.empty() || box2.empty())
            return {false, L""};
        if (iequals(box1, site1))
            return {false, L"Shielding Box1 Com Port Same As Site1 Access Port."};
        // With two sites and boxes, the six pairs among the four ports must all differ. With one
        // site only Site1 and Box1 are compared.
        if (two_sites) {
            if (iequals(box2, site2))
                return {false, L"Shielding Box2 Com Port Same As Site2 Access Port."};
            if (iequals(site1, site2))
                return {false, L"Site2 Access Port Same As Site1 Access Port."};
            if (iequals(box1, site2))
                return {false, L"Site2 Access Port Same As Box1 Com Port."};
            if (iequals(site1, box2))
                return {false, L"Shielding Box2 Com Port Same As Site1 Access Port."};
            if (iequals(box1, box2))
                return {false, L"Shielding Box2 Com Port Same As Shielding Box1 Com Port."};
        }
    }
    // A baud list in use must name a rate: without a selection (a stored
    // rate the device no longer allows) the port would open at 921600.
    const std::pair<int, bool> in_use[] = {
        {dev_site1_baud, true},
        {dev_site2_baud, two_sites},
        {dev_box1_baud, boxes},
        {dev_box2_baud, boxes && two_sites},
    };
    // With one site and a box, for example, only the Site1 and Box1 lists are tested.
    for (const auto& [id, used] : in_use)
        if (used && !has_selection(*control(id)))
            return {false, to_wide(text_baud_empty)};
    // A list not in use without a selection keeps the stored rate.
    const auto store_baud = [this](int id, const std::string& key) {
        if (has_selection(*control(id)))
            dc_set_size(key, baud_of(get_control_text(id, *this)));
    };

    dc_set_string(STRI_SBOX_TYPE, box_type);
    dc_set_string(STRI_BOX1_COM_PORT, box1);
    dc_set_string(STRI_BOX2_COM_PORT, box2);
    store_baud(dev_box1_baud, SIZE_BOX1_COM_BAUDRATE);
    store_baud(dev_box2_baud, SIZE_BOX2_COM_BAUDRATE);

    const std::string info1 = get_control_text(dev_site1_info, *this);
    if (info1.find(',') != std::string::npos)
        return {false, L"The Site1 information can't contain commas"};
    dc_set_string(STRI_SITE1_INFO, info1);
    const std::string info2 = get_control_text(dev_site2_info, *this);
    if (info2.find(',') != std::string::npos)
        return {false, L"The Site2 information can't contain commas"};
    dc_set_string(STRI_SITE2_INFO, info2);

    dc_set_string(STRI_DUT1_COM_PORT, site1);
    dc_set_string(STRI_DUT2_COM_PORT, site2);
    store_baud(dev_site1_baud, SIZE_DUT1_COM_BAUDRATE);
    store_baud(dev_site2_baud, SIZE_DUT2_COM_BAUDRATE);
    dc_set_size(SIZE_SITE_COUNT, static_cast<std::uint32_t>(site_count_));
    return {};
}

}  // namespace zvbttool::benchrun
