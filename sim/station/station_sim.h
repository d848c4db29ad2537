#pragma once
// The station's two-site rig as simulators behind a fake sysfs tree in a
// folder (for the vstation program and its test):
//
// - <folder>/sys and <folder>/dev (sysfs_tree): two FT232H bridges in USB
//   path order, ttyUSB0 a model 2 board strapped to site 1 and ttyUSB1 a
//   model 2.5 board strapped to site 2, each on a paced pseudo-terminal;
//   serial ports ttyDUT1, ttyDUT2 (the sites' DUTs) and ttyBOX1, ttyBOX2
//   (the PKX shielding boxes), so the machine's port list names them;
// - a virtual DUT per site with the identity and EEPROM the caller gives,
//   powered by its site's board through the site's fixture;
// - the MT8852B on a local TCP port;
// - a PKX ATS folder with SITE1 and SITE2.
//
// Each DUT the handler places on a site meets a chip as shipped: whenever a
// handler, in this process or another, writes the site's SOT.ini
// (placement_watch), the site's chip is made anew from the identity and
// EEPROM given (what an earlier DUT or a station killed in the middle of
// its writes left is gone) and the board's lines reach it again.
//
// Everything runs until the object goes; the files stay in the folder.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/virtual_board.h"
#include "sim/fixture/site_fixture.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/mt885x_model.h"
#include "sim/rfinst/tcp_server.h"
#include "sim/sbox/pkx_box.h"
#include "sim/station/placement_watch.h"
#include "sim/station/sysfs_tree.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/vdut.h"

namespace zvsim {

struct station_sim_options {
    vdut::chip_identity identity{};            // what each DUT reports about itself
    std::vector<std::uint8_t> eeprom;          // each DUT's EEPROM from address 0 (empty: as made)
    std::uint32_t line_bytes_per_second = 11520;   // boards and DUTs (115200 baud, 8N1); 0: unpaced
    std::uint32_t box_bytes_per_second = 960;      // 9600 baud
};

class station_sim {
public:
    // Throws std::runtime_error or std::filesystem::filesystem_error with
    // the reason when a part cannot be made.
    station_sim(const std::filesystem::path& folder, const station_sim_options& options);
    ~station_sim();
    station_sim(const station_sim&) = delete;
    station_sim& operator=(const station_sim&) = delete;

    const sysfs_tree& tree() const { return tree_; }
    // The /dev paths the station opens, sites 1 and 2.
    std::string board_port(int site) const { return board_ports_[static_cast<std::size_t>(site - 1)]; }
    std::string dut_port(int site) const { return dut_ports_[static_cast<std::size_t>(site - 1)]; }
    std::string box_port(int site) const { return box_ports_[static_cast<std::size_t>(site - 1)]; }
    // The MT8852B's host:port.
    std::string rf_address() const { return rf_server_.address(); }
    std::filesystem::path ats_folder() const { return ats_folder_; }

    board::virtual_board& board(int site) { return *boards_[static_cast<std::size_t>(site - 1)]; }
    vdut::virtual_dut& dut(int site) { return *duts_[static_cast<std::size_t>(site - 1)]; }
    sbox::pkx_box& box(int site) { return *boxes_[static_cast<std::size_t>(site - 1)]; }

    // The DUTs placed on the site so far, each on a chip as shipped.
    int dut_placements(int site) const { return placements_[static_cast<std::size_t>(site - 1)]; }

private:
    // The site's chip as shipped, and the board's lines on it.
    void ship_chip(int site);

    sysfs_tree tree_;
    std::filesystem::path ats_folder_;
    std::array<std::unique_ptr<fixture::site_fixture>, 2> fixtures_;
    std::array<std::unique_ptr<vdut::virtual_dut>, 2> duts_;
    std::array<std::unique_ptr<board::virtual_board>, 2> boards_;
    std::array<std::unique_ptr<sbox::pkx_box>, 2> boxes_;
    rfinst::mt885x_model rf_model_;
    rfinst::instrument_core rf_core_;
    rfinst::tcp_server rf_server_;
    std::array<std::string, 2> board_ports_;
    std::array<std::string, 2> dut_ports_;
    std::array<std::string, 2> box_ports_;
    const station_sim_options options_;   // what each chip is shipped with
    std::array<std::atomic<int>, 2> placements_{};
    // Made last and ended first: its call backs use everything above.
    std::unique_ptr<placement_watch> watch_;
};

}  // namespace zvsim
