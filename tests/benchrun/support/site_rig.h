#pragma once
// The station's two-site set-up on simulators, for the site binding's tests
// and the engine benchmark:
//
// - a fake sysfs tree and /dev root (fake_usb_tree) listing, in USB path
//   order, an FT232H whose tty is a model 2 board strapped to no site (P16
//   high), an FT232R (skipped) and an FT232H whose tty is a model 2.5 board
//   strapped to site 2, both on pseudo-terminals paced at 115200 baud;
// - a model 1 board strapped to site 1 on the maker's USB driver, index 0;
//   or, when the test asks for model 2.5 on site 1, a model 2.5 board
//   strapped to site 1 on a third FT232H's tty in its place (no USB board);
// - a virtual DUT per site on a paced pseudo-terminal, with the identity of
//   the product's chip model (or one the test states for a catalogue key
//   without a chip model), wired to its site's board through the site's own
//   fixture (sim/fixture: no rails until a test adds them; each site's noise
//   seeded apart), so the board powers it and its readings follow the DUT;
//   or, on request, a chip per site that runs its firmware or its boot
//   loader (sim/vdut/switching_dut.h), which the board powers into its boot
//   loader for test mode 0, for the items that reach the boot loader;
// - the simulated MT8852B on 127.0.0.1, reached as GPIB board 0, address 1
//   through a scratch settings store;
// - a PKX shielding box per site and a PKX ATS folder with SITE1 and SITE2.
//
// Nothing is attached or published until the test asks (attach_sites,
// create_devices, publish_instruments); the destructor releases the site
// objects and stops the simulators.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/pkx/pkx_ats.h"
#include "benchrun/instruments/pkx/pkx_sbox.h"
#include "benchrun/sites/site_binding.h"
#include "sim/bin/eeprom_preload.h"
#include "sim/board/virtual_board.h"
#include "sim/fixture/site_fixture.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/mt885x_model.h"
#include "sim/rfinst/tcp_server.h"
#include "sim/sbox/pkx_box.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/switching_dut.h"
#include "sim/vdut/vdut.h"
#include "support/device_keys.h"
#include "support/fake_usb_tree.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/gpib.h"
#include "zvbttool/platform/settings_store.h"

namespace zv_test {

// What runs on each site's line: a virtual DUT, or a chip that switches
// between its firmware and its boot loader.
enum class rig_chips { plain, switching };

class station_rig {
public:
    static constexpr std::uint32_t default_device_key = zv_test::kw6301_001_key;   // a chip model with a virtual identity
    static constexpr std::uint32_t line_bytes_per_second = 11520;   // 115200 baud, 8N1
    static constexpr std::uint32_t box_bytes_per_second = 960;      // 9600 baud
    static constexpr int gpib_board = 0;
    static constexpr int gpib_primary = 1;

    // The product's device key, for create_devices and the DUTs' identity
    // (find_chip_identity unless the test states one), and the sites' chips.
    // site1_model: model1 (on USB) or model2_5 (on a tty).
    explicit station_rig(std::uint32_t product_key = default_device_key,
                         std::optional<zvsim::vdut::chip_identity> stated_identity = std::nullopt,
                         rig_chips site_chips = rig_chips::plain,
                         zvsim::board::board_model site1_model = zvsim::board::board_model::model1)
        : device_key(product_key), previous_store(zvbttool::platform::set_settings_store_root(store.path())),
          rf_core(rf_model), rf_server(rf_core)
    {
        if (site1_model == zvsim::board::board_model::model1)
            usb_board = zvsim::board::virtual_board::on_usb(zvsim::board::board_model::model1, 1, 0);
        stray_board = zvsim::board::virtual_board::on_pty(zvsim::board::board_model::model2, 1, paced());
        stray_board->board().set_site_pins(false, true);
        com_board = zvsim::board::virtual_board::on_pty(zvsim::board::board_model::model2_5, 2, paced());
        stray_tty = tree.add_ft232h("1-1.2", 0, zvbttool::to_multibyte(stray_board->port_name()));
        tree.add("1-1.3", "0403", "6001");
        com_tty = tree.add_ft232h("1-1.4", 1, zvbttool::to_multibyte(com_board->port_name()));
        if (!usb_board) {
            site1_board = zvsim::board::virtual_board::on_pty(site1_model, 1, paced());
            tree.add_ft232h("1-1.5", 2, zvbttool::to_multibyte(site1_board->port_name()));
        }

        const zvsim::vdut::chip_identity* identity =
            stated_identity ? &*stated_identity : zvsim::vdut::find_chip_identity(device_key);
        if (identity == nullptr)
            throw std::runtime_error("no virtual identity for the rig's device key");
        for (std::size_t i = 0; i < duts.size(); ++i) {
            if (site_chips == rig_chips::switching)
                switching_duts[i] = std::make_unique<zvsim::vdut::switching_dut>(paced());
            else
                duts[i] = zvsim::vdut::virtual_dut::on_pty(paced());
            zvsim::vdut::controller& chip = firmware(static_cast<int>(i) + 1);
            boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
            zvsim::vdut::apply_identity(chip.chip(), *identity);
        }
        for (std::size_t i = 0; i < fixtures.size(); ++i)
            fixtures[i] = std::make_unique<zvsim::fixture::site_fixture>(nullptr, fixture_seed + i);
        wire_site(1);
        wire_site(2);

        if (zvbttool::platform::settings_write_string("GPIB" + std::to_string(gpib_board),
                                                      std::to_string(gpib_primary), rf_server.address()) != 0)
            throw std::runtime_error("cannot write the rig's settings store");
        lan = zvbttool::platform::make_lan_gpib_library([](int b, int p) {
            return zvbttool::platform::settings_read_string("GPIB" + std::to_string(b), std::to_string(p), "");
        });
        previous_gpib = zvbttool::platform::set_gpib_library(lan.get());

        for (auto& box : boxes)
            box = std::make_unique<zvsim::sbox::pkx_box>(box_bytes_per_second);
        std::filesystem::create_directories(ats_folder.file("SITE1"));
        std::filesystem::create_directories(ats_folder.file("SITE2"));
    }

    ~station_rig()
    {
        site_board(1).board().wire_dut(nullptr);
        com_board->board().wire_dut(nullptr);
        zvbttool::benchrun::release_site_objects();
        zvbttool::benchrun::set_rf_instrument({});
        if (rf)
            rf->close();
        rf.reset();
        handler.reset();
        zvbttool::platform::set_gpib_library(previous_gpib);
        rf_server.stop();
        zvbttool::platform::set_settings_store_root(previous_store);
    }
    station_rig(const station_rig&) = delete;
    station_rig& operator=(const station_rig&) = delete;

    // Ready for runs that test the DUTs: the boards' own supplies read above
    // 3.8 V with no DUT on them, and each virtual DUT is a programmed part of
    // the product (its EEPROM's checksum items match its regions).
    void program_parts()
    {
        if (usb_board)
            usb_board->board().program_sar({{640}});
        com_board->board().program_supply_sar({950});
        zvbttool::zvbtdev::dutbase_type model(L"USB", device_key, 115200);
        const std::vector<std::uint8_t> image = zvsim::preload_image(model, {.size = 1024, .region_set = 1});
        for (auto& dut : duts)
            if (dut)
                zvsim::preload_eeprom(dut->hci(), image);
    }

    // Both sites attached, site 1 first.
    bool attach_sites(bool check = true)
    {
        return zvbttool::benchrun::attach_site_port(1, check) && zvbttool::benchrun::attach_site_port(2, check);
    }

    // Each site's DUT made on its virtual DUT's port.
    bool create_devices()
    {
        for (int site = 1; site <= 2; ++site)
            if (!zvbttool::benchrun::create_site_device(device_key, dut_port(site), site, 115200))
                return false;
        return true;
    }

    // The MT8852B opened and published, the boxes and the PKX ATS handler published.
    bool publish_instruments()
    {
        namespace br = zvbttool::benchrun;
        rf = zvbttool::zvbtdev::make_can885x();
        zvbttool::zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
        cfg.gpib_board = gpib_board;
        cfg.gpib_primary = gpib_primary;
        if (!rf->open(cfg))
            return false;
        br::set_rf_instrument(zvbttool::handle<zvbttool::zvbtdev::CRfIn>(rf.get()));
        for (int site = 1; site <= 2; ++site) {
            auto box = br::make_pkx_sbox(zvbttool::to_wide(boxes[site - 1]->path()), 9600);
            zvbttool::dc_set_refptr(site == 1 ? br::DC_RPTR_SBOX1_PTR : br::DC_RPTR_SBOX2_PTR,
                                    zvbttool::handle<zvbttool::refcount>(box.get()));
        }
        handler = br::make_pkx_ats("PKX_ATS", ats_folder.path(), 2, true);
        zvbttool::dc_set_refptr(br::SLT_HANDLER_PTR, zvbttool::handle<zvbttool::refcount>(handler.get()));
        return true;
    }

    // The site's devices as a tester takes them.
    static zvbttool::benchrun::site_instruments instruments(int site)
    {
        zvbttool::benchrun::site_instruments devices;
        devices.dut = zvbttool::benchrun::get_site_dut(site);
        devices.board = zvbttool::benchrun::get_site_test_board(site);
        devices.rf = zvbttool::benchrun::get_rf_instrument(site);
        return devices;
    }

    std::string dut_port(int site) const
    {
        const std::size_t i = static_cast<std::size_t>(site - 1);
        return zvbttool::to_multibyte(duts[i] ? duts[i]->port_name() : switching_duts[i]->port_name());
    }

    // The HCI controller of the site's chip (its firmware, for a switching chip).
    zvsim::vdut::controller& firmware(int site)
    {
        const std::size_t i = static_cast<std::size_t>(site - 1);
        return duts[i] ? duts[i]->hci() : switching_duts[i]->hci();
    }

    // The site 1 board goes away (its USB device unplugged) and a fresh one
    // comes back at the same index.
    void replug_usb_board()
    {
        usb_board.reset();
        usb_board = zvsim::board::virtual_board::on_usb(zvsim::board::board_model::model1, 1, 0);
        wire_site(1);
    }

    // Carriers the MT8852B heard from both sites at once (a run under the RF
    // lock has none).
    int rf_collisions()
    {
        boost::lock_guard<boost::mutex> hold(rf_core.mutex());
        return rf_model.collisions;
    }

    // The site's board simulator.
    zvsim::board::virtual_board& site_board(int site)
    {
        if (site == 2)
            return *com_board;
        return usb_board ? *usb_board : *site1_board;
    }

    // The site's fixture between its board and its DUT.
    zvsim::fixture::site_fixture& fixture(int site) { return *fixtures[site - 1]; }

    // The MT8852B's CW readings come from the sites' fixtures (each DUT's
    // carrier by its site's radio law) instead of its programmed series; two
    // carriers in one reading collide.
    void hear_fixture_radios()
    {
        boost::lock_guard<boost::mutex> hold(rf_core.mutex());
        rf_model.cw_input = [this](long long hz) { return carriers_on_air(hz); };
    }

    // Every site's carrier on the frequency (Hz), by its fixture's radio law.
    std::vector<zvsim::rfinst::cw_carrier> carriers_on_air(long long hz)
    {
        std::vector<zvsim::rfinst::cw_carrier> heard;
        for (const auto& f : fixtures)
            if (const auto c = f->cw_carrier(static_cast<int>(hz / 1000000)))
                heard.push_back({c->power_dbm, c->offset_hz});
        return heard;
    }

    // The MT8852B's script pages the sites' DUTs through their fixtures: a
    // run completes when the DUT of EUTADDR is in DUT mode with page scan on.
    void page_fixture_duts()
    {
        boost::lock_guard<boost::mutex> hold(rf_core.mutex());
        rf_model.page_eut = [this](const std::string& address) {
            for (const auto& f : fixtures)
                if (f->answers_page(address))
                    return true;
            return false;
        };
    }

    static zvsim::vdut::pty_options paced()
    {
        zvsim::vdut::pty_options options;
        options.bytes_per_second = line_bytes_per_second;
        return options;
    }

    const std::uint32_t device_key;   // the product's
    // First: the fake tree's and the settings store's folders outlive what points at them.
    fake_usb_tree tree;
    scratch_dir store;
    scratch_dir ats_folder;
    std::filesystem::path previous_store;

    std::unique_ptr<zvsim::board::virtual_board> usb_board;     // model 1, site 1, USB index 0
    std::unique_ptr<zvsim::board::virtual_board> stray_board;   // model 2, no site, first FT232H
    std::unique_ptr<zvsim::board::virtual_board> com_board;     // model 2.5, site 2, second FT232H
    std::unique_ptr<zvsim::board::virtual_board> site1_board;   // site 1 on a third FT232H when not on USB
    std::string stray_tty;
    std::string com_tty;
    std::array<std::unique_ptr<zvsim::vdut::virtual_dut>, 2> duts;                // rig_chips::plain
    std::array<std::unique_ptr<zvsim::vdut::switching_dut>, 2> switching_duts;   // rig_chips::switching

    zvsim::rfinst::mt885x_model rf_model;
    zvsim::rfinst::instrument_core rf_core;
    zvsim::rfinst::tcp_server rf_server;
    std::array<std::unique_ptr<zvsim::sbox::pkx_box>, 2> boxes;

    zvbttool::handle<zvbttool::zvbtdev::Can885x> rf;
    zvbttool::handle<zvbttool::benchrun::pkx_ats> handler;

private:
    // The site's chip wired to its board through the site's fixture.
    void wire_site(int site)
    {
        const std::size_t i = static_cast<std::size_t>(site - 1);
        zvsim::board::board_controller& board = site_board(site).board();
        if (switching_duts[i])
            board.wire_switching(switching_duts[i].get(), fixtures[i].get());
        else
            board.wire_dut(&duts[i]->hci(), fixtures[i].get());
    }

    static constexpr std::uint64_t fixture_seed = 1;
    // The boards point at them until the destructor unwires the DUTs.
    std::array<std::unique_ptr<zvsim::fixture::site_fixture>, 2> fixtures;
    std::unique_ptr<zvbttool::platform::gpib_library> lan;
    zvbttool::platform::gpib_library* previous_gpib = nullptr;
};

}  // namespace zv_test
