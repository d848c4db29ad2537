/*
 * Builds a DUT, a board, a fixture and a box for each of two sites and publishes their terminals
 * as ports in the fake tree. The constructor wires the sites first and starts the placement watch
 * last; from then on ship_chip() runs on the watch's thread each time a DUT is placed. Chip state
 * is replaced under the DUT's recursive mutex, which other users of the chip must hold too. The
 * destructor stops the watch before it takes the wiring apart.
 */
#include "sim/station/station_sim.h"

#include <algorithm>
#include <stdexcept>

#include <boost/thread/lock_guard.hpp>

#include "zvbttool/base/strings.h"

namespace zvsim {

namespace {

constexpr std::uint64_t fixture_seed = 1;

vdut::pty_options paced(std::uint32_t bytes_per_second)
{
    vdut::pty_options options;
    options.bytes_per_second = bytes_per_second;
    return options;
}

// A chip as shipped: the identity and EEPROM given, everything else as made.
void ship(vdut::chip_state& chip, const station_sim_options& options)
{
    vdut::apply_identity(chip, options.identity);
    std::copy(options.eeprom.begin(), options.eeprom.end(), chip.eeprom.begin());
}

}  // namespace

station_sim::station_sim(const std::filesystem::path& folder, const station_sim_options& options)
    : tree_(folder), ats_folder_(folder / "ats"), rf_core_(rf_model_), rf_server_(rf_core_),
      options_(options)
{
    // ship() copies the whole image without a bound of its own, so a larger one must be refused
    // here. A shorter one overwrites the first bytes and leaves the rest as made.
    if (options.eeprom.size() > vdut::chip_state().eeprom.size())
        throw std::runtime_error("the EEPROM image is larger than the chip's EEPROM");
    const board::board_model models[2] = {board::board_model::model2, board::board_model::model2_5};
    const char* usb_paths[2] = {"1-1.2", "1-1.4"};
    for (std::size_t i = 0; i < 2; ++i) {
        const int site = static_cast<int>(i) + 1;
        fixtures_[i] = std::make_unique<fixture::site_fixture>(nullptr, fixture_seed + i);
        duts_[i] = vdut::virtual_dut::on_pty(paced(options.line_bytes_per_second));
        {
            boost::lock_guard<boost::recursive_mutex> guard(duts_[i]->hci().mutex());
            ship(duts_[i]->hci().chip(), options);
        }
        boards_[i] = board::virtual_board::on_pty(models[i], site, paced(options.line_bytes_per_second));
        // The board's own supply reads above 3.8 V with no DUT on it.
        boards_[i]->board().program_supply_sar({950});
        boards_[i]->board().wire_dut(&duts_[i]->hci(), fixtures_[i].get());
        boxes_[i] = std::make_unique<sbox::pkx_box>(options.box_bytes_per_second);

        board_ports_[i] = tree_.add_ft232h(usb_paths[i], static_cast<int>(i),
                                           zvbttool::to_multibyte(boards_[i]->port_name()));
        dut_ports_[i] = tree_.add_tty("ttyDUT" + std::to_string(site), zvbttool::to_multibyte(duts_[i]->port_name()));
        box_ports_[i] = tree_.add_tty("ttyBOX" + std::to_string(site), boxes_[i]->path());
        std::filesystem::create_directories(ats_folder_ / ("SITE" + std::to_string(site)));
    }
    watch_ = std::make_unique<placement_watch>(ats_folder_, [this](int site) { ship_chip(site); });
}

// Replaces the chip's state inside the same controller, so the DUT's port and references to it
// stay valid. State, identity, receiver and faults change under one lock, so nobody holding the
// mutex meets a half-shipped chip. The count rises last: once it is seen to grow, the new chip is
// wired.
void station_sim::ship_chip(int site)
{
    const auto i = static_cast<std::size_t>(site - 1);
    vdut::controller& dut = duts_[i]->hci();
    {
        boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
        dut.chip() = vdut::chip_state();
        ship(dut.chip(), options_);
        dut.restart_receiver();
        dut.clear_faults();
    }
    // The board sets the new chip's supply, pins and readings as its lines stand.
    boards_[i]->board().wire_dut(&dut, fixtures_[i].get());
    ++placements_[i];
}

station_sim::~station_sim()
{
    // Ending the watch joins its thread, so no late ship_chip() can wire a DUT again after the
    // loop below has unhooked it.
    watch_.reset();
    for (auto& b : boards_)
        if (b)
            b->board().wire_dut(nullptr);
    rf_server_.stop();
}

}  // namespace zvsim
