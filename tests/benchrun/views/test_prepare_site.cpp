/*
 * Checks how prepare_site turns a run request and the pending operator address into either a run
 * configuration with its devices or an error text. The pending address is passed by reference and
 * may be reset by a call, so tests that reuse the variable see what the earlier call left in it.
 * The address is checked before the devices, and the error texts depend on the view variant. An
 * empty error means that the run may start.
 */
#include <gtest/gtest.h>

#include "benchrun/views/prepare_site.h"
#include "benchrun/support/board_double.h"
#include "support/device_keys.h"
#include "zvbttool/dut/dutbase.h"

namespace test_prepare_site {

using namespace zvbttool::benchrun;
namespace dev = zvbttool::zvbtdev;

// The request has no devices either, so the text also shows that the missing address is reported
// first.
TEST(prepare_site, AddressInputWithoutAnAddressRefusesAndKeepsNothing)
{
    prepare_request request;
    request.address_input = true;
    request.address_mode = address_mode_bar_code;
    std::uint64_t pending = no_pending_address;
    auto prepared = prepare_site(request, pending);
    EXPECT_EQ(prepared.error, "PLEASE INPUT BT-ADDRESS!!");
    EXPECT_FALSE(prepared.address_taken);
}

// Both calls share one variable: the first resets it to no_pending_address, so the second already
// stops at the address check and does not get as far as the devices.
TEST(prepare_site, PendingAddressIsConsumedOnce)
{
    prepare_request request;
    request.address_input = true;
    request.address_mode = address_mode_bar_code;
    std::uint64_t pending = 0x001122AABBCCull;
    auto first = prepare_site(request, pending);
    EXPECT_TRUE(first.address_taken);
    EXPECT_EQ(first.config.operator_address, 0x001122AABBCCull);
    EXPECT_EQ(pending, no_pending_address);
    // The devices are missing here, so the run does not start, yet the
    // address is gone: the next RUN asks for a new scan.
    EXPECT_EQ(first.error, "get instrument pointer(0) failed");
    EXPECT_EQ(prepare_site(request, pending).error, "PLEASE INPUT BT-ADDRESS!!");
}

// The same lack of devices gives an instrument text in the single-site view and the general
// program error in the two-site view.
TEST(prepare_site, MissingDeviceTextDependsOnTheView)
{
    std::uint64_t pending = no_pending_address;
    prepare_request single;
    EXPECT_EQ(prepare_site(single, pending).error, "get instrument pointer(0) failed");
    prepare_request two;
    two.variant = view_variant::two_site;
    two.address_mode = address_mode_range;
    EXPECT_EQ(prepare_site(two, pending).error, "This is a program error");
}

TEST(prepare_site, TwoSiteViewRefusesOtherSitesAndAnAbsentMode)
{
    std::uint64_t pending = no_pending_address;
    prepare_request request;
    request.variant = view_variant::two_site;
    request.address_mode = address_mode_range;
    // Site 3 is tried with a mode set, then site 2 with the mode removed; both give the two-site
    // view's general error.
    request.site = 3;
    EXPECT_EQ(prepare_site(request, pending).error, "This is a program error");
    request.site = 2;
    request.address_mode.reset();
    EXPECT_EQ(prepare_site(request, pending).error, "This is a program error");
}

TEST(prepare_site, FromTagHandsTheTagOverWithTheDevices)
{
    std::uint64_t pending = no_pending_address;
    prepare_request request;
    request.variant = view_variant::two_site;
    request.site = 2;
    request.address_mode = address_mode_from_tag;
    request.tag_address = 0x0A0B0C0D0E0Full;
    request.tag_device_name = "ZV HEADSET";
    int called = 0;
    // Calling the callback through the prepared configuration, further down, proves that it was
    // carried over and not replaced.
    request.callback = [&called](const ui_info&) { ++called; };
    request.instruments.dut = zvbttool::handle<dev::dutbase_type>(new dev::dutbase_type(L"USB", zv_test::kw6301_001_key, 115200));
    // A DUT alone is not enough: the two-site view also refuses to prepare without a board.
    EXPECT_EQ(prepare_site(request, pending).error, "This is a program error");   // no board
    request.instruments.board = zvbttool::handle<dev::test_board_type>(new zv_test::board_double());
    auto prepared = prepare_site(request, pending);
    ASSERT_EQ(prepared.error, "");
    EXPECT_TRUE(prepared.config.device_name_request);
    // The tag's address goes into the device name request, while operator_address stays unset
    // because nothing was scanned.
    EXPECT_EQ(prepared.config.device_name_address, 0x0A0B0C0D0E0Full);
    EXPECT_EQ(prepared.config.device_name, "ZV HEADSET");
    EXPECT_EQ(prepared.config.operator_address, no_pending_address);
    EXPECT_EQ(prepared.instruments.dut, request.instruments.dut);
    prepared.config.callback(ui_info());
    EXPECT_EQ(called, 1);

    // The tag address and name are still in the request, but outside FROM TAG mode they must not
    // lead to a device name request.
    request.address_mode = address_mode_range;
    EXPECT_FALSE(prepare_site(request, pending).config.device_name_request);
}

}  // namespace
