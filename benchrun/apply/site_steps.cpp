// The apply steps that prepare the sites: settings and NFC readers (100),
// the test boards (200), the shielding boxes (140), the DUT objects (150)
// and the items that check the boards (5000, 110000).

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/eeprom_param_lists.h"
#include "benchrun/instruments/acr122/acr122.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/pkx/pkx_sbox.h"
#include "benchrun/sites/site_binding.h"
#include "zvbttool/base/contains.h"
#include "zvbttool/transport/serial_open_error.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// Bytes of item 10's EEPROM size codes 0 to 6; any other code is 0.
constexpr std::uint32_t eeprom_size_codes[] = {1024, 2048, 4096, 8192, 16384, 32768, 65536};

// Device keys whose EEPROM size the EEPROM type of item 10 fixes.
constexpr std::uint32_t small_eeprom_type1_keys[] = {0x1818012, 0x1818014, 0x2A08015, 0x2A0801A, 0x2408A02};
// These keys get 256 bytes under EEPTYPE 0, and the type 1 keys above get 1024 under EEPTYPE 1;
// any other pairing keeps the size chip_eeprom_size gives.
constexpr std::uint32_t small_eeprom_type0_keys[] = {0x1E28201, 0x1728201, 0x1738201};

// SIZE_SITE_COUNT when it reads and is 0 to 2; -1 otherwise.
int readable_site_count()
{
    std::uint32_t count = 0;
    if (!dc_get_size(SIZE_SITE_COUNT, count) || count > 2)
        return -1;
    return static_cast<int>(count);
}

// The site's setting: site 1 reads the first key, any other site the second.
const std::string& by_site(int site, const std::string& first, const std::string& second)
{
    // The result refers to one of the two arguments, so it must not be kept longer than the key
    // passed in.
    return site == 1 ? first : second;
}

}  // namespace

// Stops at the first failure and returns its text; an empty string means success. The checks run
// from site count to operator, configuration and address mode, and the EEPROM size is stored last,
// so a refused apply does not write a new size.
std::string apply_engine::step_setting(std::uint32_t)
{
    std::uint32_t sites = 0;
    if (!dc_get_size(SIZE_SITE_COUNT, sites) || sites >= 3)
        return "[ERROR] Get Site count failed";

    const std::string operator_id = host_.take_operator_id();
    if (operator_id.empty())
        return "[ERROR] Please First Input Operator ID";
    // Stored before the configuration is confirmed, so the name stays in the datacenter even when
    // a later check of this step fails.
    dc_set_string(OPERATOR_NAME, operator_id);

    if (std::string error = confirm_config(context_.script); !error.empty())
        return error;

    std::uint32_t mode = 0;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode))
        return "[ERROR] Get ADDR mode error";
    // The readers matter only when addresses come from a tag; in other modes a missing reader does
    // not stop the apply.
    if (mode == address_mode_from_tag) {
        if (std::string error = check_nfc_readers(); !error.empty())
            return error;
    }

    // 999 is neither 0 nor 1, so when item 10 is absent, does not parse or has no EEPTYPE, both
    // key lists below are passed over.
    std::uint32_t eeprom_type = 999;
    std::uint32_t size_code = 0xFFFFFFFFu;
    bool size_given = false;
    if (const auto item = context_.script.items.find(10); item != context_.script.items.end()) {
        zvparser parser(item->second);
        if (parser.parse()) {
            if (!parser.get_ulong("EEPTYPE", eeprom_type, 10))
                eeprom_type = 999;
            size_given = parser.get_ulong("PARAM_EEPSIZE", size_code, 10);
        }
    }
    std::uint32_t device = 0xFFFFFFFFu;
    if (!dc_get_size(DEVICE_ID, device))
        device = 0xFFFFFFFFu;
    // Three sources in rising priority: the chip's own size, the size fixed by EEPTYPE and device
    // key, then PARAM_EEPSIZE. Device 0x1818012 with EEPTYPE 1 gets 1024, but a PARAM_EEPSIZE of 3
    // on top makes it 8192.
    std::uint32_t size = static_cast<std::uint32_t>(chip_eeprom_size(device));
    if (eeprom_type == 1 && contains(small_eeprom_type1_keys, device))
        size = 1024;
    if (eeprom_type == 0 && contains(small_eeprom_type0_keys, device))
        size = 256;
    if (size_given) {
        // The bound test must come before the index: code 6 gives 65536, while 7 would read past
        // the table and so gives 0.
        size = size_code < std::size(eeprom_size_codes) ? eeprom_size_codes[size_code] : 0;
        get_trace_printer()("[INFO] The EEPROM Max size( %d ) get from ITEM 10 PARAM_EEPSIZE", static_cast<int>(size));
    }
    dc_set_size(EEPROM_DUT_MAX_SIZE, size);
    return {};
}

// Both reader names must be readable even for one site, but only a count of 2 makes the second one
// take part in the comparison and the search.
std::string apply_engine::check_nfc_readers()
{
    const int sites = readable_site_count();
    std::string reader1;
    std::string reader2;
    if (!dc_get_string(STRI_NFC_READER1_NAME, reader1))
        return "[ERROR] get reader1 fail";
    if (!dc_get_string(STRI_NFC_READER2_NAME, reader2))
        return "[ERROR] get reader2 fail";
    if (sites == 2 && iequals(reader1, reader2))
        return format_string("[%s] \"NFC READER\" are the same", bt_address_page_name);

    bool found1 = false;
    bool found2 = false;
    // One pass looks for both names, so it cannot stop at the first match; each flag stays true
    // once set.
    for (const auto& name : zvbtdev::acr122_type::list_readers()) {
        found1 = found1 || iequals(name, reader1);
        found2 = found2 || iequals(name, reader2);
    }
    if (!found1)
        return format_string("[%s] The \"SITE1 Model\" is not assigned", bt_address_page_name);
    if (sites == 2 && !found2)
        return format_string("[%s] The \"SITE2 Model\" is not assigned", bt_address_page_name);
    return {};
}

// The golden unit header must select board 1 before any port is touched. Sites are then attached
// in order, and the first failure ends the step without detaching a site attached before it.
std::string apply_engine::init_control_board(std::uint32_t)
{
    const auto gu = context_.script.header.find(std::string(msf_header_gu));
    if (gu == context_.script.header.end())
        return "[ERROR] get golden unit id failed";
    // 1 is the only control board there is.
    if (text_to_uint(gu->second, 10, 2, 1) != 1)
        return "[ERROR] Unknow control board";

    const int sites = get_site_count();
    // The cast lets one comparison refuse negative counts too, as -1 becomes 4294967295. A count
    // of 0 passes and attaches nothing.
    if (static_cast<unsigned>(sites) > 2)
        return "[ERROR] get device count failed";
    // Only a manually fed single site takes the first board found.
    bool check_site = true;
    // With a manual handler, one site gives false and two sites give true; without one it stays
    // true for either count.
    if (is_manual_handler())
        check_site = sites != 1;
    for (int site = 1; site <= sites; ++site) {
        // Declared inside the loop so that the failure text lists only the ports and reason of the
        // site that failed, not leftovers from site 1.
        std::vector<std::string> in_use;
        std::string reason;
        if (attach_site_port(site, check_site, &in_use, &reason))
            continue;
        // A port another program holds (a second station on the same rig) is
        // the reason; else the attach says why on the line below.
        std::string text = format_string("connect WENDMARK(Site%d) failed", site);
        if (in_use.empty() && !reason.empty())
            text += "\n" + reason;
        for (const std::string& port : in_use)
            text += "\n" + port_in_use_text(port);
        return text;
    }
    return {};
}

// Reads and compares all port settings before it opens the first box, so a configuration mistake
// at site 2 is reported before site 1's port is used.
std::string apply_engine::init_shielding_box(std::uint32_t)
{
    std::string type;
    // Only a readable type equal to the "none" kind skips the step; an unreadable type goes on as
    // if boxes were fitted.
    if (dc_get_string(STRI_SBOX_TYPE, type) && iequals(type, std::string(sbox_kind_none)))
        return {};
    std::uint32_t sites = 0;
    if (!dc_get_size(SIZE_SITE_COUNT, sites) || sites >= 3)
        return "[ERROR] Not Support More Than 2 Site";

    std::string access1;
    std::string box1;
    std::uint32_t baud1 = 0;
    if (sites >= 1) {
        if (!dc_get_string(STRI_DUT1_COM_PORT, access1))
            return "[ERROR] Can't Get Site1 Access Port";
        if (!dc_get_string(STRI_BOX1_COM_PORT, box1))
            return "[ERROR] Can't Get Site1 Box Port";
        if (iequals(access1, box1))
            return "[ERROR] Site1 Access Port Same As Site1 Box Port";
        if (!dc_get_size(SIZE_BOX1_COM_BAUDRATE, baud1))
            return "[ERROR] Can't Get Site1 Box Port";
    }
    std::string access2;
    std::string box2;
    std::uint32_t baud2 = 0;
    if (sites == 2) {
        if (!dc_get_string(STRI_DUT2_COM_PORT, access2))
            return "[ERROR] Can't Get Site2 Access Port";
        if (!dc_get_string(STRI_BOX2_COM_PORT, box2))
            return "[ERROR] Can't Get Site2 Box Port";
        if (!dc_get_size(SIZE_BOX2_COM_BAUDRATE, baud2))
            return "[ERROR] Can't Get Site2 Box Port";
        // Together with the site 1 comparison above, these five rows cover all six pairs among the
        // four ports. Row order decides which text is returned when several ports clash: if all
        // four are equal, the site 1 comparison has already answered.
        const struct {
            const std::string& a;
            const std::string& b;
            const char* text;
        } clashes[] = {
            {access2, box2, "[ERROR] Site2 Access Port Same As Site2 Box Port"},
            {access2, access1, "[ERROR] Site1 Access Port Same As Site2 Access Port"},
            {box2, access1, "[ERROR] Site1 Access Port Same As Site2 Box Port"},
            {access2, box1, "[ERROR] Site2 Access Port Same As Site1 Box Port"},
            {box2, box1, "[ERROR] Site1 Box Port Same As Site2 Box Port"},
        };
        for (const auto& clash : clashes)
            if (iequals(clash.a, clash.b))
                return clash.text;
    }

    for (int site = 1; site <= static_cast<int>(sites); ++site) {
        const std::string& port = site == 1 ? box1 : box2;
        auto box = make_pkx_sbox(to_wide(port), site == 1 ? baud1 : baud2);
        if (!box)
            return format_string("[ERROR] Create Site%d Box COM Port Failed", site);
        if (!box->query_state())
            return format_string("[ERROR] Check Site%d Shielding Box Status Failed", site);
        // A query that succeeds can still leave an error text on the box, so both results are
        // tested before the box is accepted.
        if (!box->error_text.empty())
            return format_string("[ERROR] Site%d ", site) + box->error_text;
        // Only a box that passed every check is stored. If site 2 fails afterwards, site 1's box
        // remains in the datacenter.
        dc_set_refptr(by_site(site, DC_RPTR_SBOX1_PTR, DC_RPTR_SBOX2_PTR), handle<refcount>(box.get()));
    }
    return {};
}

// Creates a device object for each site from the shared device ID and the site's own port and baud
// rate. The ports are compared first, because two sites cannot be told apart on one port.
std::string apply_engine::init_connect_port(std::uint32_t)
{
    const int sites = readable_site_count();
    if (sites == 2) {
        std::string port1;
        std::string port2;
        if (!dc_get_string(STRI_DUT1_COM_PORT, port1))
            return "[ERROR] Can't Site1 COM port";
        if (!dc_get_string(STRI_DUT2_COM_PORT, port2))
            return "[ERROR] Can't Site2 COM port";
        if (iequals(port1, port2))
            return "[ERROR] These DEVICE COMs are the same";
    }
    std::uint32_t device = 0;
    // 0xFFFFFFFF counts as no device, the same value step_setting falls back to when the ID cannot
    // be read.
    if (!dc_get_size(DEVICE_ID, device) || device == 0xFFFFFFFFu)
        return "[ERROR] Can't get DUT ID";

    // An unreadable count (-1) goes on to a third pass, which refuses.
    for (unsigned site = 1; site <= static_cast<unsigned>(sites); ++site) {
        // Reached only with the count of -1, which is 4294967295 once unsigned; a readable count
        // is at most 2 and ends the loop earlier.
        if (site >= 3)
            return "[ERROR] Can't support more then 2 SITEs";
        const int s = static_cast<int>(site);
        std::string port;
        std::uint32_t baud = 0;
        if (!dc_get_string(by_site(s, STRI_DUT1_COM_PORT, STRI_DUT2_COM_PORT), port) ||
            !dc_get_size(by_site(s, SIZE_DUT1_COM_BAUDRATE, SIZE_DUT2_COM_BAUDRATE), baud))
            return format_string("[ERROR] Get Site%d COM Port Data Failed", s);
        if (!create_site_device(device, port, s, baud))
            return format_string("[ERROR] Create Site%d COM Port Failed", s);
    }
    return {};
}

namespace {

// Step 5000's and 110000's frame: site 1, then site 2 when the count is
// unreadable or above 1.
template <class Check>
std::string for_board_sites(Check check)
{
    // Site 1 is checked before the count is read, so even a count of 0 checks it. Its failure ends
    // the step and site 2 is then not checked.
    if (std::string error = check(1); !error.empty())
        return format_string("site(1) : %s", error.c_str());
    std::uint32_t sites = 0;
    if (!dc_get_size(SIZE_SITE_COUNT, sites) || sites > 1) {
        if (std::string error = check(2); !error.empty())
            return format_string("site(2) : %s", error.c_str());
    }
    return {};
}

// The board's own voltage checks with no DUT on it (model decides the second).
std::string measure_external_board(zvbtdev::test_board_type& board)
{
    // Each early return from here on leaves the supply as it is; check_external_board switches it
    // off afterwards, so call this only through a caller that does so.
    if (!board.PowerOnCB(true, true))
        return "[ERROR] Please to check test board: power on";
    if (!board.PowerControl(1, true))
        return "[ERROR] Please to check test board: BAT_O 4v2";
    if (!board.SetVoltageMode(6))
        return "[ERROR] Please to check test board: Multiplexer";
    double v1 = 0.0;
    if (!board.GetVoltage(v1))
        return "[ERROR] Please to check test board: measure voltage1";
    get_trace_printer()("[INFO] get voltage1 :%.4f", v1);
    // The first reading is taken before the adapter is switched on: 3.80 V passes and 3.79 V is
    // refused.
    if (v1 < 3.8)
        return format_string("[WARNING] Please to check the external board and make sure no DUT, V1: %.2f(V)", v1);
    // The voltage mode is left alone between the readings, so V2 is measured on the same selection
    // as V1 with the adapter added.
    if (!board.SetDUTAdpater(true))
        return "[ERROR] Please to check test board: ADAP on";
    double v2 = 0.0;
    if (!board.GetVoltage(v2))
        return "[ERROR] Please to check test board: measure voltage2";
    get_trace_printer()("[INFO] get voltage2 :%.4f", v2);
    // The model is looked at only after both readings, so an unknown type is refused here with its
    // voltages already in the trace.
    switch (board.type_id()) {
    case 1:
        // Type 1 is judged on V2 alone against the fixed 3.8 V limit; V1 is not compared with it.
        if (v2 < 3.8)
            return format_string(
                "[WARNING] 1.Don't connect DUT. 2.Please to check the external board relay or ADAP_O 5V4, V2: %.4f", v2);
        return {};
    case 3:
    case 4:
        // For types 3 and 4 the adapter must not lower the reading: V1 4.15 with V2 5.30 passes,
        // equal values pass, and V1 4.15 with V2 4.10 is refused.
        if (v1 > v2)
            return format_string("[WARNING] 1.Don't connect DUT. 2.Please to check the external board relay or "
                                 "ADAP_O 5V4, V1: %.4f, V2: %.4f",
                                 v1, v2);
        return {};
    default:
        return format_string("[ERROR] Unknow test board type: %d", board.type_id());
    }
}

// The site's board for the item checks (site 1, else site 2); empty with the failure's text.
handle<zvbtdev::test_board_type> board_to_check(int site, std::string& error)
{
    get_trace_printer()("[info] check external board site:%d", site);
    auto board = get_site_test_board(site == 1 ? 1 : 2);
    if (!board)
        error = format_string("[ERROR] get test board ptr faile :%d", site);
    return board;
}

}  // namespace

std::string apply_engine::check_external_boards(std::uint32_t)
{
    return for_board_sites([this](int site) { return check_external_board(site); });
}

// Wraps the measurement in its power-off. A missing board returns early, as nothing has been
// powered yet.
std::string apply_engine::check_external_board(int site)
{
    std::string error;
    const auto board = board_to_check(site, error);
    if (!board)
        return error;
    // Kept rather than returned at once so that the power-off below still runs. If that fails too,
    // its text replaces this one.
    std::string result = measure_external_board(*board);
    // The supply goes off whatever the checks found.
    if (!board->PowerOnCB(false, true))
        result = "[ERROR] Please to check test board: power off";
    return result;
}

std::string apply_engine::check_board_models(std::uint32_t)
{
    return for_board_sites([this](int site) { return check_board_model(site); });
}

// Decides from the type number alone and switches or measures nothing. Types 3 and 4 pass; type 1
// is a known board but is refused with its own text.
std::string apply_engine::check_board_model(int site)
{
    std::string error;
    const auto board = board_to_check(site, error);
    if (!board)
        return error;
    switch (board->type_id()) {
    case 1:
        return "[ERROR] Wendmark21 didn't support this Test Item";
    case 3:
    case 4:
        return {};
    default:
        return format_string("[ERROR] Unknow test board type: %d", board->type_id());
    }
}

}  // namespace zvbttool::benchrun
