#pragma once
// Site binding: which link reaches each site's test board, and the site's
// objects in the datacenter.
//
// A site (1 or 2) is a fixture with a test board and the DUT on it. The
// attach tries the maker's USB driver twice ("USB", "USB") and then the tty
// of every FT232H bridge in USB path order, reads each link's board word and
// takes the first link whose site straps (P30 = bit 24, P16 = bit 14) name
// the site: both low is site 1, P30 alone site 2. A board is made on that
// link (model 1 on "USB"; on a tty model 2, else model 2.5), opened,
// initialised, the DUT switched off, and stored. Every link the attach
// opened and did not give to the board is closed when it returns.
//
// The site's board, DUT and the one RF instrument live under the keys
// INSTRUMENT_TESTBOARD<n>_PTR, INSTRUMENT_DUT<n>_PTR and INSTRUMENT_RF1_PTR;
// the getters hand out an empty handle for an absent key, a key of another
// type or another object, and for any site other than 1 and 2.
//
// The functions run on their caller's thread and take no lock of their own;
// the attaches of the sites run one after the other.

#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/instruments/board_base.h"
#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::benchrun {

// The tty of every FT232H bridge (USB 0403:6014) in USB path order, each with
// its latency timer set to 1 ms. The scan stops at the first failure, the
// ports before it kept: "Not find ftdi device" (the USB tree cannot be read),
// "Not find any ftdi device", "No com port installed" (an FT232H without a
// tty), "Set latency timer fail". True when at least one port was listed
// and no failure stopped the scan.
bool enum_ftdi_ports(std::vector<std::string>& ports, std::string& error);

// Whether the open link reaches the site's board: its board word is read
// ("Read GPIO command fail" when it cannot be); without check any readable
// link belongs to the site. "Not support site number :%d" for a site other
// than 1 and 2.
bool detect_site(int site, bool check, zvbtdev::devbase_type& link, std::string& error);

// Finds, opens and stores the site's board (see above); false when no link
// reaches it or the board does not open, initialise or switch the DUT off,
// the site's key then keeping its earlier value. The serial ports that were
// tried and found held by another program (not by this station's own board
// of the other site) are added to ports_in_use. A failure's reason goes to
// reason: the ports whose boards are other sites' ("no board on USB,
// /dev/ttyUSB1 is Site2's"), no board answering at all (with the bridge
// scan's failure), or the found board not initialising or not switching the
// DUT off.
bool attach_site_port(int site, bool check, std::vector<std::string>* ports_in_use = nullptr,
                      std::string* reason = nullptr);

// The stored board's IsAlive; false without a board.
bool check_site_test_board(int site);
void set_site_test_board(handle<zvbtdev::test_board_type> board, int site);
handle<zvbtdev::test_board_type> get_site_test_board(int site);
// Closes the stored board (if any) and stores an empty handle.
void release_site_test_board(int site);

// Makes the site's DUT from the device key (the chip model's class, else a
// generic DUT) on the port, "USB" when the key's bits 17 to 19 equal 1, and
// stores it; false when none could be made or the site is not 1 or 2.
bool create_site_device(std::uint32_t device_key, const std::string& port, int site, std::uint32_t baud);
handle<zvbtdev::dutbase_type> get_site_dut(int site);

// The one RF instrument, the same for both sites.
handle<zvbtdev::CRfIn> get_rf_instrument(int site);
void set_rf_instrument(handle<zvbtdev::CRfIn> instrument);

// Removes the handler, the boxes, the boards and the DUTs, and stores an
// empty RF instrument (the key stays, so its subscribers are told).
void release_site_objects();

}  // namespace zvbttool::benchrun
