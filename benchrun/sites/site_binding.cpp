/*
 * Finds the test board that belongs to a site and keeps the site's board, DUT and RF instrument in
 * the data centre, where the getters look them up by key. An attach lists candidate ports, opens
 * them one after another, asks each board which site it is, then initialises the match and
 * switches the DUT off before storing it. Links opened on the way stay open until the attach
 * returns and are then closed, except the chosen one. The stored objects are the state the
 * functions share, along with a locked record of the port each board was attached on.
 */
#include "benchrun/sites/site_binding.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <utility>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/station_device.h"
#include "benchrun/instruments/wendmark/wendmark.h"
#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/platform/serial_list.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {
namespace {

using zvbtdev::devbase_type;
using zvbtdev::dutbase_type;
using zvbtdev::instrument_cfg_type;
using zvbtdev::test_board_type;

constexpr std::uint32_t board_link_baud = 115200;
constexpr const char* usb_port = "USB";
constexpr std::uint32_t pin_p30 = 1u << 24;
constexpr std::uint32_t pin_p16 = 1u << 14;

// The key functions below treat every number but 2 as site 1, so callers have to check the site
// first or they would reach site 1's objects.
bool known_site(int site) { return site == 1 || site == 2; }

const std::string& board_key(int site) { return site == 2 ? INSTRUMENT_TESTBOARD2_PTR : INSTRUMENT_TESTBOARD1_PTR; }
const std::string& dut_key(int site) { return site == 2 ? INSTRUMENT_DUT2_PTR : INSTRUMENT_DUT1_PTR; }

// The object under the key when it is of the type; empty otherwise.
template <class T>
handle<T> stored_object(const std::string& key)
{
    // Keeps the object alive until the typed handle has taken its own reference. A missing entry,
    // an empty one and an object of another type all give an empty handle.
    handle<refcount> held;
    if (!dc_get_refptr(key, held) || !held)
        return {};
    return handle<T>(dynamic_cast<T*>(held.get()));
}

// The links an attach opened; on return every one but the board's is closed.
class held_links {
public:
    held_links() = default;
    // A copy would close the same links a second time, possibly while the original still uses
    // them.
    held_links(const held_links&) = delete;
    held_links& operator=(const held_links&) = delete;
    // While nothing has been kept, every open link is closed, which cleans up each early return of
    // the attach.
    ~held_links()
    {
        for (const handle<devbase_type>& link : links)
            if (link != kept && link->is_open())
                link->close();
    }
    void hold(handle<devbase_type> link) { links.push_back(std::move(link)); }
    // To be called only once the board is fully usable; until then its link has to be closed like
    // the others.
    void keep(handle<devbase_type> link) { kept = std::move(link); }

private:
    std::vector<handle<devbase_type>> links;
    handle<devbase_type> kept;
};

// Opens and initialises a board; a failed one is closed.
bool open_board(test_board_type& board, const instrument_cfg_type& cfg)
{
    // InitBoard runs only on a board that opened; either failure leads to the close below, which
    // frees the link for another model.
    if (board.open(cfg) && board.InitBoard())
        return true;
    board.close();
    return false;
}

// The board on the found link: model 1 on the maker's USB driver; on a tty
// model 2, and model 2.5 when model 2 does not open or initialise.
handle<test_board_type> open_site_board(const handle<devbase_type>& link, const std::string& port)
{
    // Returns an empty handle when no model comes up. The USB case has a single model and so a
    // single try.
    instrument_cfg_type cfg;
    if (port == usb_port) {
        cfg.kind = instrument_cfg_type::kind_usb_board;
        handle<test_board_type> board(zvbtdev::make_wendmark(link).get());
        return open_board(*board, cfg) ? board : handle<test_board_type>();
    }
    cfg.kind = instrument_cfg_type::kind_com_board;
    cfg.port = to_wide(port);
    cfg.baud = static_cast<int>(board_link_baud);
    // Attempt 0 is model 2 and attempt 1 is model 2.5, both on the same link and the same
    // settings.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A failed try closed the link with its board.
        if (!link->open())
            continue;
        handle<test_board_type> board = attempt == 0 ? handle<test_board_type>(zvbtdev::make_wendmark2(link).get())
                                                     : handle<test_board_type>(zvbtdev::make_wendmark2_5(link).get());
        if (open_board(*board, cfg))
            return board;
    }
    return {};
}

// The port each site's board was last attached on.
std::mutex& kept_ports_lock()
{
    // A function-local static is built on first use, and the language makes that safe between
    // threads.
    static std::mutex lock;
    return lock;
}
std::array<std::string, 2>& kept_ports()
{
    // To be read or written only under kept_ports_lock(). Entry 0 belongs to site 1 and entry 1 to
    // site 2.
    static std::array<std::string, 2> ports;
    return ports;
}

// Whether the station's own board of a site holds the port (another
// attach in this process then finds it taken too).
bool held_by_own_board(const std::string& port)
{
    for (int site = 1; site <= 2; ++site) {
        std::string kept;
        {
            // The lock covers only the copy, so it is not held while the data centre is asked.
            const std::lock_guard<std::mutex> guard(kept_ports_lock());
            kept = kept_ports()[static_cast<std::size_t>(site - 1)];
        }
        const handle<test_board_type> board = stored_object<test_board_type>(board_key(site));
        // The port alone is not enough: it stays recorded after release_site_test_board, so the
        // board must also still be stored and open.
        if (kept == port && board && board->is_open())
            return true;
    }
    return false;
}

// Opens a candidate link as devbase_type::open does; a serial port another
// program holds is noted in ports_in_use.
bool open_link(devbase_type& link, const std::string& port, std::vector<std::string>* ports_in_use)
{
    if (port == usb_port)
        return link.open();
    // openUART reports failure by an exception whose code tells a busy port from other errors,
    // which the plain bool of open() could not.
    try {
        link.openUART();
        return true;
    } catch (const exception& e) {
        link.close();
        // The list may be null when the caller does not want it. A port held by this station's own
        // board is left out, since no other program has to be closed for it.
        if (e.code == EBUSY && ports_in_use != nullptr && !held_by_own_board(port))
            ports_in_use->push_back(port);
    }
    return false;
}

}  // namespace

// Fills the list as it goes, so a false result can still leave usable ports: if the first device
// has a tty and the second has none, the result is false with one port listed.
bool enum_ftdi_ports(std::vector<std::string>& ports, std::string& error)
{
    ports.clear();
    error.clear();
    const platform::ftdi_scan scan = platform::find_ftdi_devices();
    if (!scan.readable) {
        error = "Not find ftdi device";
        return false;
    }
    if (scan.devices.empty()) {
        error = "Not find any ftdi device";
        return false;
    }
    for (const platform::ftdi_device& device : scan.devices) {
        if (device.product_id != platform::ft232h_product_id)
            continue;
        if (device.tty.empty()) {
            error = "No com port installed";
            return false;
        }
        // Listed before the latency timer is set, so a port whose timer could not be set is still
        // tried by the attach.
        ports.push_back(device.tty);
        if (platform::set_latency_timer(device, 1) != 0) {
            error = "Set latency timer fail";
            return false;
        }
    }
    // With devices present but none of the wanted product, the result is false and error stays
    // empty.
    return !ports.empty();
}

bool detect_site(int site, bool check, devbase_type& link, std::string& error)
{
    if (!known_site(site)) {
        error = format_string("Not support site number :%d", site);
        return false;
    }
    // Read even when check is false, so a link passes only if a board answers on it; without
    // check, any answering board is accepted for the site.
    std::uint32_t word = 0;
    if (zvbtdev::read_board_word(link, word) != 0) {
        error = "Read GPIO command fail";
        return false;
    }
    if (!check)
        return true;
    const bool p30 = (word & pin_p30) != 0;
    const bool p16 = (word & pin_p16) != 0;
    get_trace_printer()("Judge Site %d", site);
    get_trace_printer()("P30 = %s, P16 = %s", p30 ? "High" : "Low", p16 ? "High" : "Low");
    // P30 counts 2 and P16 counts 1. Both low gives 0 and means site 1; P30 high with P16 low
    // gives 2 and means site 2. The values 1 and 3 match no site.
    const int code = (p30 ? 2 : 0) + (p16 ? 1 : 0);
    if (site == 1 && code == 0) {
        get_trace_printer()("found TEST_SITE_1");
        return true;
    }
    if (site == 2 && code == 2) {
        get_trace_printer()("found TEST_SITE_2");
        return true;
    }
    return false;
}

namespace {

// The ports as one text, "USB, /dev/ttyUSB1".
std::string port_list(const std::vector<std::string>& ports)
{
    std::string text;
    for (const std::string& port : ports)
        text += (text.empty() ? "" : ", ") + port;
    return text;
}

// attach_site_port's work; why names the reason of a failure.
bool attach_site_board(int site, bool check, std::vector<std::string>* ports_in_use, std::string& why)
{
    std::vector<std::string> candidates;
    std::string scan_error;
    // The FTDI result does not matter: the ports it listed are tried anyway.
    (void)enum_ftdi_ports(candidates, scan_error);
    // Puts "USB" in front twice, so up to two USB boards are tried before any tty.
    candidates.insert(candidates.begin(), 2, usb_port);
    std::vector<std::string> answered;   // the ports whose board is another site's

    held_links held;
    handle<devbase_type> found;
    std::string found_port;
    for (const std::string& port : candidates) {
        handle<devbase_type> link;
        // A create that throws leaves the link empty, which the test below treats like a port that
        // does not open.
        try {
            link = devbase_type::create(to_wide(port), board_link_baud);
        } catch (const exception&) {
        }
        if (!link || !open_link(*link, port, ports_in_use)) {
            get_trace_printer()("Site %d, Port %s, Attach Try Fail", site, port.c_str());
            continue;
        }
        // Held open until the attach returns, so the second "USB" reaches the next device.
        held.hold(link);
        get_trace_printer()("Site %d, Port %s, Attach Try Success", site, port.c_str());
        std::string error;
        if (!detect_site(site, check, *link, error)) {
            get_trace_printer()("Site %d, Port %s, Not Current Site", site, port.c_str());
            // "USB" can come up twice, and the message should name it once.
            if (std::find(answered.begin(), answered.end(), port) == answered.end())
                answered.push_back(port);
            continue;
        }
        get_trace_printer()("Site %d, Port %s, Current Site", site, port.c_str());
        found = link;
        found_port = port;
        break;
    }
    if (!found) {
        // A board that answered for another site is the more useful reason, so it goes before the
        // scan's error.
        if (!answered.empty())
            why = format_string("no board on %s is Site%d's", port_list(answered).c_str(), site);
        else
            why = scan_error.empty() ? std::string("no test board answers") : "no test board answers: " + scan_error;
        return false;
    }

    const handle<test_board_type> board = open_site_board(found, found_port);
    if (!board || !board->is_open()) {
        why = format_string("the board on %s does not initialise", found_port.c_str());
        return false;
    }
    // The board is stored only after the DUT has been switched off, so a later step does not start
    // with it powered by accident of an earlier run.
    if (!board->PowerOnCB(false, true)) {
        get_trace_printer()("[ERROR] Pre-power off DUT");
        board->close();
        why = format_string("the board on %s does not switch the DUT off", found_port.c_str());
        return false;
    }
    // From here on the link survives the return; each failure above leaves it to held_links to
    // close.
    held.keep(found);
    set_site_test_board(board, site);
    {
        const std::lock_guard<std::mutex> guard(kept_ports_lock());
        kept_ports()[static_cast<std::size_t>(site - 1)] = found_port;
    }
    return true;
}

}  // namespace

// The reason is written only on failure, so a caller's text is untouched after a successful
// attach; both pointers may be null.
bool attach_site_port(int site, bool check, std::vector<std::string>* ports_in_use, std::string* reason)
{
    std::string why;
    const bool attached = attach_site_board(site, check, ports_in_use, why);
    if (!attached && reason != nullptr)
        *reason = why;
    return attached;
}

bool check_site_test_board(int site)
{
    const handle<test_board_type> board = get_site_test_board(site);
    return board && board->IsAlive();
}

void set_site_test_board(handle<test_board_type> board, int site)
{
    if (!known_site(site))
        return;
    // Stored as the common base type, which stored_object casts back to the wanted type on
    // reading. An empty handle empties the entry.
    dc_set_refptr(board_key(site), handle<refcount>(board.get()));
}

handle<test_board_type> get_site_test_board(int site)
{
    if (!known_site(site))
        return {};
    return stored_object<test_board_type>(board_key(site));
}

void release_site_test_board(int site)
{
    if (!known_site(site))
        return;
    // Closed explicitly because other holders may keep the object alive after the entry is
    // cleared.
    if (const handle<test_board_type> board = get_site_test_board(site))
        board->close();
    dc_set_refptr(board_key(site), handle<refcount>());
}

bool create_site_device(std::uint32_t device_key, const std::string& port, int site, std::uint32_t baud)
{
    get_trace_printer()("site :%d, port :%s", site, port.c_str());
    // Bits 17 to 19 of the device key select the transport: 0x20000 shifted by 17 gives 1, so the
    // port name becomes "USB" and the port argument is not used.
    const std::wstring port_name = ((device_key >> 17) & 7) == 1 ? std::wstring(L"USB") : to_wide(port);
    handle<dutbase_type> dut;
    try {
        // The factory goes first; the generic DUT is tried only when the factory returns nothing.
        // An exception from either ends the attempt without a fallback.
        dut = zvbtdev::s_dut_factory(port_name, baud, device_key);
        if (!dut) {
            dut = dutbase_type::create(port_name, baud, device_key);
            // The generic DUT is asked as it stands; it never names an audio line.
            if (dut && dut->fw_line_kind() == 1)
                dut.reset();
        }
    } catch (const exception&) {
        dut.reset();
    }
    if (!dut) {
        get_trace_printer()("[ERROR] Create Device Fail");
        return false;
    }
    if (!known_site(site))
        return false;
    // Replaces the site's former DUT in the data centre; a failed creation returns earlier and
    // leaves the former one in place.
    dc_set_refptr(dut_key(site), handle<refcount>(dut.get()));
    return true;
}

handle<dutbase_type> get_site_dut(int site)
{
    if (!known_site(site))
        return {};
    return stored_object<dutbase_type>(dut_key(site));
}

handle<zvbtdev::CRfIn> get_rf_instrument(int site)
{
    if (!known_site(site))
        return {};
    // Both sites share one RF instrument, so the site number is only checked and does not choose a
    // key.
    return stored_object<zvbtdev::CRfIn>(INSTRUMENT_RF1_PTR);
}

void set_rf_instrument(handle<zvbtdev::CRfIn> instrument)
{
    dc_set_refptr(INSTRUMENT_RF1_PTR, handle<refcount>(instrument.get()));
}

void release_site_objects()
{
    // Only drops the data centre's entries and closes no board itself; release_site_test_board
    // does that for one site.
    for (const std::string* key : {&SLT_HANDLER_PTR, &DC_RPTR_SBOX1_PTR, &DC_RPTR_SBOX2_PTR, &INSTRUMENT_TESTBOARD1_PTR,
                                   &INSTRUMENT_TESTBOARD2_PTR, &INSTRUMENT_DUT1_PTR, &INSTRUMENT_DUT2_PTR})
        dc_remove_element(*key);
    // The RF entry is emptied and not removed; get_rf_instrument then returns an empty handle.
    dc_set_refptr(INSTRUMENT_RF1_PTR, handle<refcount>());
}

}  // namespace zvbttool::benchrun
