// Site binding: the FT232H ports on fake sysfs trees, the site detection by
// the board's straps, the attach over simulated boards (the two-site rig),
// and the per-site objects in the datacenter.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/instruments/wendmark/wendmark.h"
#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/support/site_rig.h"
#include "sim/board/virtual_board.h"
#include "support/fake_usb_tree.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"

namespace br = zvbttool::benchrun;
namespace zd = zvbttool::zvbtdev;
using zvbttool::handle;
using zvsim::board::board_model;
using zvsim::board::gpio_triple;
using zvsim::board::virtual_board;

namespace test_site_binding {

class SiteBinding : public zv_test::station_store_test {
protected:
    // The attach lines of the trace, in order.
    std::vector<std::string> attach_lines() const
    {
        std::vector<std::string> out;
        for (const std::string& line : traces.lines())
            if (line.rfind("Site ", 0) == 0)
                out.push_back(line);
        return out;
    }
    // Whether a new link can open the port now (no one holds it).
    static bool port_free(const std::string& port)
    {
        const handle<zd::devbase_type> link = zd::devbase_type::create(zvbttool::to_wide(port), 115200);
        const bool opened = link->open();
        link->close();
        return opened;
    }

    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
};

// ---- the FT232H ports --------------------------------------------------------------

TEST_F(SiteBinding, FtdiPortsAndTheTextsOfTheScan)
{
    std::vector<std::string> ports{"stale"};
    std::string error = "stale";
    {
        zv_test::fake_usb_tree tree;
        EXPECT_FALSE(br::enum_ftdi_ports(ports, error));
        EXPECT_TRUE(ports.empty());
        EXPECT_EQ(error, "Not find any ftdi device");
        tree.remove_tree();
        EXPECT_FALSE(br::enum_ftdi_ports(ports, error));
        EXPECT_EQ(error, "Not find ftdi device");
    }
    {
        // FT232H, FT232R, FT232H: the two FT232H in path order, latency 1 ms.
        zv_test::fake_usb_tree tree;
        const std::string second = tree.add_ft232h("1-1.10", 7);
        tree.add("1-1.3", "0403", "6001", 5);
        const std::string first = tree.add_ft232h("1-1.2", 3);
        EXPECT_TRUE(br::enum_ftdi_ports(ports, error));
        EXPECT_EQ(ports, (std::vector<std::string>{first, second}));
        EXPECT_EQ(error, "");
        EXPECT_EQ(tree.latency("1-1.2", 3), "1");
        EXPECT_EQ(tree.latency("1-1.10", 7), "1");
        EXPECT_EQ(tree.latency("1-1.3", 5), "16\n");   // the FT232R is left alone
    }
    {
        // An FT232H without a tty stops the scan; the port before it stays.
        zv_test::fake_usb_tree tree;
        const std::string first = tree.add_ft232h("1-1", 0);
        tree.add_ft232h("1-2");
        tree.add_ft232h("1-3", 2);
        EXPECT_FALSE(br::enum_ftdi_ports(ports, error));
        EXPECT_EQ(ports, std::vector<std::string>{first});
        EXPECT_EQ(error, "No com port installed");
    }
    {
        // A latency timer that cannot be written: the port is listed, the scan stops.
        zv_test::fake_usb_tree tree;
        const std::string first = tree.add_ft232h("1-1", 0);
        tree.add_ft232h("1-2", 1);
        tree.refuse_latency("1-1", 0);
        EXPECT_FALSE(br::enum_ftdi_ports(ports, error));
        EXPECT_EQ(ports, std::vector<std::string>{first});
        EXPECT_EQ(error, "Set latency timer fail");
    }
}

// ---- the site detection --------------------------------------------------------------

TEST_F(SiteBinding, DetectSiteByTheStraps)
{
    const auto sim = virtual_board::on_pty(board_model::model2, 1, zv_test::station_rig::paced());
    const handle<zd::devbase_type> link = zd::devbase_type::create(sim->port_name(), 115200);
    ASSERT_TRUE(link->open());

    struct row {
        bool p30;
        bool p16;
        bool site1;   // with the check flag
        bool site2;
    };
    const row rows[] = {
        {false, false, true, false},
        {false, true, false, false},
        {true, false, false, true},
        {true, true, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "P30 " << r.p30 << " P16 " << r.p16);
        sim->board().set_site_pins(r.p30, r.p16);
        std::string error = "kept";
        EXPECT_EQ(br::detect_site(1, true, *link, error), r.site1);
        EXPECT_EQ(br::detect_site(2, true, *link, error), r.site2);
        EXPECT_EQ(error, "kept");
        // Without the check any readable link belongs to the site.
        EXPECT_TRUE(br::detect_site(1, false, *link, error));
        EXPECT_TRUE(br::detect_site(2, false, *link, error));
    }
    sim->board().set_site_pins(true, false);
    traces.clear();
    std::string error;
    ASSERT_TRUE(br::detect_site(2, true, *link, error));
    EXPECT_EQ(traces.lines(), (std::vector<std::string>{"Judge Site 2", "P30 = High, P16 = Low", "found TEST_SITE_2"}));

    EXPECT_FALSE(br::detect_site(3, false, *link, error));
    EXPECT_EQ(error, "Not support site number :3");

    zvsim::vdut::fault refused = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0xFC31);
    refused.value = 0x0C;
    sim->hci().inject(refused);
    EXPECT_FALSE(br::detect_site(2, false, *link, error));
    EXPECT_EQ(error, "Read GPIO command fail");
}

// ---- the attach on the two-site rig ----------------------------------------------------

TEST_F(SiteBinding, BothSitesAttachThroughTheFakeTree)
{
    zv_test::station_rig rig;
    ASSERT_TRUE(rig.attach_sites());
    const handle<zd::test_board_type> site1 = br::get_site_test_board(1);
    const handle<zd::test_board_type> site2 = br::get_site_test_board(2);
    ASSERT_TRUE(site1 && site2);
    // Model 1 on the USB driver; the model 2.5 board after model 2 failed on it.
    EXPECT_NE(dynamic_cast<zd::CWendmark*>(site1.get()), nullptr);
    EXPECT_NE(dynamic_cast<zd::wendmark2_5*>(site2.get()), nullptr);
    EXPECT_TRUE(site1->is_open() && site2->is_open());
    EXPECT_TRUE(br::check_site_test_board(1));
    EXPECT_TRUE(br::check_site_test_board(2));

    // Site 2 tried the USB board (site 1's, held since), the stray board, then its own.
    const std::vector<std::string> site2_lines = [&] {
        std::vector<std::string> out;
        for (const std::string& line : attach_lines())
            if (line.rfind("Site 2,", 0) == 0)
                out.push_back(line);
        return out;
    }();
    EXPECT_EQ(site2_lines, (std::vector<std::string>{
                               "Site 2, Port USB, Attach Try Fail",
                               "Site 2, Port USB, Attach Try Fail",
                               "Site 2, Port " + rig.stray_tty + ", Attach Try Success",
                               "Site 2, Port " + rig.stray_tty + ", Not Current Site",
                               "Site 2, Port " + rig.com_tty + ", Attach Try Success",
                               "Site 2, Port " + rig.com_tty + ", Current Site",
                           }));
    // The links the attach did not keep are free again; the boards hold theirs.
    EXPECT_TRUE(port_free(rig.stray_tty));
    EXPECT_FALSE(port_free(rig.com_tty));

    // The DUT switched off with the reset words at the end of the attach.
    const std::vector<gpio_triple> words = rig.com_board->board().gpio_log();
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words[words.size() - 3], (gpio_triple{0x403780BF, 0, 0x403780BF}));
    EXPECT_EQ(words[words.size() - 2], (gpio_triple{0x1, 0, 0x1}));
}

TEST_F(SiteBinding, CandidatesInOrderAndSiteNumbersOutOfRange)
{
    zv_test::station_rig rig;
    // Site 2 first: the USB board is site 1's, the second USB finds nothing.
    ASSERT_TRUE(br::attach_site_port(2, true));
    EXPECT_EQ(attach_lines(), (std::vector<std::string>{
                                  "Site 2, Port USB, Attach Try Success",
                                  "Site 2, Port USB, Not Current Site",
                                  "Site 2, Port USB, Attach Try Fail",
                                  "Site 2, Port " + rig.stray_tty + ", Attach Try Success",
                                  "Site 2, Port " + rig.stray_tty + ", Not Current Site",
                                  "Site 2, Port " + rig.com_tty + ", Attach Try Success",
                                  "Site 2, Port " + rig.com_tty + ", Current Site",
                              }));
    EXPECT_TRUE(port_free(rig.stray_tty));
    br::release_site_test_board(2);

    // Site 3 belongs to no link; nothing is held afterwards.
    EXPECT_FALSE(br::attach_site_port(3, true));
    EXPECT_FALSE(br::get_site_test_board(3));
    EXPECT_TRUE(port_free(rig.com_tty));
    EXPECT_TRUE(port_free(rig.stray_tty));

    // Without the check the first readable link is taken, whatever its straps.
    ASSERT_TRUE(br::attach_site_port(2, false));
    EXPECT_NE(dynamic_cast<zd::CWendmark*>(br::get_site_test_board(2).get()), nullptr);
}

// A port another program holds (a second station on the rig) is named; the
// station's own board on the other site is not another program.
TEST_F(SiteBinding, PortsAnotherProgramHoldsAreNamed)
{
    zv_test::station_rig rig;
    std::vector<std::string> in_use{"kept"};
    {
        const handle<zd::devbase_type> other = zd::devbase_type::create(zvbttool::to_wide(rig.com_tty), 115200);
        ASSERT_TRUE(other->open());
        EXPECT_FALSE(br::attach_site_port(2, true, &in_use));
        EXPECT_EQ(in_use, (std::vector<std::string>{"kept", rig.com_tty}));
        EXPECT_FALSE(br::get_site_test_board(2));
    }
    in_use.clear();
    ASSERT_TRUE(br::attach_site_port(2, true, &in_use));
    EXPECT_TRUE(in_use.empty());
    // Site 2's board is the station's own: an attach that finds its port taken names only the other program's.
    const handle<zd::devbase_type> other = zd::devbase_type::create(zvbttool::to_wide(rig.stray_tty), 115200);
    ASSERT_TRUE(other->open());
    EXPECT_FALSE(br::attach_site_port(2, true, &in_use));
    EXPECT_EQ(in_use, (std::vector<std::string>{rig.stray_tty}));
}

TEST_F(SiteBinding, NoFtdiDeviceStillFindsTheUsbBoard)
{
    zv_test::fake_usb_tree tree;
    const auto sim = virtual_board::on_usb(board_model::model1, 1, 0);
    ASSERT_TRUE(br::attach_site_port(1, true));
    EXPECT_EQ(attach_lines(), (std::vector<std::string>{"Site 1, Port USB, Attach Try Success",
                                                        "Site 1, Port USB, Current Site"}));
    br::release_site_test_board(1);
}

TEST_F(SiteBinding, ABoardThatDoesNotInitialiseIsClosedAndTheKeyKept)
{
    zv_test::station_rig rig;
    ASSERT_TRUE(br::attach_site_port(1, true));
    const handle<zd::test_board_type> earlier = br::get_site_test_board(1);
    br::release_site_test_board(1);
    br::set_site_test_board(earlier, 1);

    // The board's hardware version cannot be read: InitBoard fails.
    rig.usb_board->board().set_unreadable(52, 1);
    EXPECT_FALSE(br::attach_site_port(1, true));
    EXPECT_EQ(br::get_site_test_board(1), earlier);
    // The failed board let its link go: the USB device opens again.
    EXPECT_TRUE(port_free("USB"));
}

TEST_F(SiteBinding, AVanishedBoardIsFoundAndAttachedAgain)
{
    zv_test::station_rig rig;
    ASSERT_TRUE(rig.attach_sites());
    rig.replug_usb_board();
    EXPECT_FALSE(br::check_site_test_board(1));
    EXPECT_TRUE(br::check_site_test_board(2));
    br::release_site_test_board(1);
    ASSERT_TRUE(br::attach_site_port(1, true));
    EXPECT_TRUE(br::check_site_test_board(1));
}

// ---- the per-site objects ----------------------------------------------------------------

TEST_F(SiteBinding, SiteDevices)
{
    zv_test::station_rig rig;
    // A chip model's key on the site's port; then a key whose bits 17-19 are 1 goes to "USB".
    ASSERT_TRUE(br::create_site_device(rig.device_key, rig.dut_port(1), 1, 115200));
    const handle<zd::dutbase_type> first = br::get_site_dut(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(zvbttool::to_multibyte(first->port_name), rig.dut_port(1));
    const auto& first_dut = *first;
    EXPECT_NE(typeid(first_dut), typeid(zd::dutbase_type));

    constexpr std::uint32_t usb_key = 0x00020000u | 0x7Eu;   // no chip model: a generic DUT
    ASSERT_TRUE(br::create_site_device(usb_key, rig.dut_port(2), 2, 115200));
    const handle<zd::dutbase_type> second = br::get_site_dut(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->port_name, L"USB");
    const auto& second_dut = *second;
    EXPECT_EQ(typeid(second_dut), typeid(zd::dutbase_type));

    // A slow serial rate is refused by the library; site 3 stores nothing.
    EXPECT_FALSE(br::create_site_device(0x7E, rig.dut_port(2), 2, 300));
    EXPECT_EQ(br::get_site_dut(2), second);
    EXPECT_FALSE(br::create_site_device(0x7E, rig.dut_port(2), 3, 115200));
    EXPECT_FALSE(br::get_site_dut(3));
    EXPECT_EQ(br::get_site_dut(1), first);
    EXPECT_EQ(br::get_site_dut(2), second);
}

TEST_F(SiteBinding, GettersReadOnlyTheirOwnType)
{
    EXPECT_FALSE(br::get_site_dut(1));
    EXPECT_FALSE(br::get_site_test_board(2));
    EXPECT_FALSE(br::get_rf_instrument(1));
    EXPECT_FALSE(br::check_site_test_board(1));

    zvbttool::dc_set_string(br::INSTRUMENT_DUT1_PTR, "text");
    EXPECT_FALSE(br::get_site_dut(1));
    const handle<zd::CWendmark> board = zd::make_wendmark({});
    br::set_site_test_board(handle<zd::test_board_type>(board.get()), 1);
    zvbttool::dc_set_refptr(br::INSTRUMENT_DUT2_PTR, handle<zvbttool::refcount>(board.get()));
    zvbttool::dc_set_refptr(br::INSTRUMENT_RF1_PTR, handle<zvbttool::refcount>(board.get()));
    EXPECT_FALSE(br::get_site_dut(2));
    EXPECT_FALSE(br::get_rf_instrument(1));
    EXPECT_EQ(br::get_site_test_board(1).get(), board.get());
    EXPECT_FALSE(br::get_site_test_board(3));

    const handle<zd::Can885x> meter = zd::make_can885x();
    br::set_rf_instrument(handle<zd::CRfIn>(meter.get()));
    EXPECT_EQ(br::get_rf_instrument(1).get(), meter.get());
    EXPECT_EQ(br::get_rf_instrument(2).get(), meter.get());
    EXPECT_FALSE(br::get_rf_instrument(3));
}

TEST_F(SiteBinding, ReleasingTheBoardAndTheSiteObjects)
{
    const auto sim = virtual_board::on_usb(board_model::model1, 1, 0);
    const handle<zd::CWendmark> board = zd::make_wendmark({});
    zd::instrument_cfg_type cfg;
    cfg.kind = zd::instrument_cfg_type::kind_usb_board;
    ASSERT_TRUE(board->open(cfg));
    br::set_site_test_board(handle<zd::test_board_type>(board.get()), 1);
    br::release_site_test_board(1);
    EXPECT_FALSE(board->is_open());
    zvbttool::handle<zvbttool::refcount> held;
    EXPECT_TRUE(zvbttool::dc_get_refptr(br::INSTRUMENT_TESTBOARD1_PTR, held));
    EXPECT_FALSE(held);
    br::release_site_test_board(2);   // nothing stored: an empty handle all the same
    EXPECT_TRUE(zvbttool::dc_get_refptr(br::INSTRUMENT_TESTBOARD2_PTR, held));

    // On an empty datacenter: every key gone but the RF instrument's, which holds nothing.
    br::reset_station_store_for_tests();
    br::release_site_objects();
    for (const std::string* key : {&br::SLT_HANDLER_PTR, &br::DC_RPTR_SBOX1_PTR, &br::DC_RPTR_SBOX2_PTR,
                                   &br::INSTRUMENT_TESTBOARD1_PTR, &br::INSTRUMENT_TESTBOARD2_PTR,
                                   &br::INSTRUMENT_DUT1_PTR, &br::INSTRUMENT_DUT2_PTR})
        EXPECT_FALSE(zvbttool::dc_get_refptr(*key, held)) << *key;
    held = handle<zvbttool::refcount>(board.get());
    EXPECT_TRUE(zvbttool::dc_get_refptr(br::INSTRUMENT_RF1_PTR, held));
    EXPECT_FALSE(held);
}

}  // namespace
