/*
 * Checks how a scanned line becomes a Bluetooth address and then a site to run, by feeding text to
 * a fresh scanner and comparing the returned outcome with the state the scanner keeps. A scanner
 * has to be configured before it accepts an address. In state 1 it expects an address; in state 2
 * it holds one and waits for a site, a replacement address or a cancel. The two flags passed with
 * each line say whether site 1 and site 2 are busy.
 */
#include <gtest/gtest.h>

#include <string>

#include "benchrun/views/barcode_scanner.h"

namespace test_barcode_scanner {

using namespace zvbttool::benchrun;

bd_address_search keyword(const std::string& key) { return init_bd_address_search(0, key, "", 0, false); }

TEST(barcode_scanner, FindsTheAddressBehindTheKeyword)
{
    // An address of ~0ull marks a line that must be refused, and it is also what the scanner
    // reports when nothing is pending.
    struct row {
        const char* line;
        std::uint64_t address;
    };
    // The keyword matches in either case, and twelve zeros are refused just like a missing
    // address.
    for (const row& r : {row{"SN 123 MAC 001122AABBCC", 0x001122AABBCCull}, row{"SN 123 mac 001122AABBCC", 0x001122AABBCCull},
                         row{"SN 123 MAC 000000000000", ~0ull}, row{"SN 123 MAC", ~0ull}}) {
        barcode_scanner scanner(view_variant::single_site);
        scanner.configure(keyword("MAC"), true, 1);
        auto outcome = scanner.on_barcode_line(r.line, false, false);
        EXPECT_EQ(scanner.pending_address(), r.address) << r.line;
        if (r.address == ~0ull) {
            EXPECT_EQ(outcome.prompt, "Address Format Error") << r.line;
            EXPECT_EQ(scanner.scan_state(), 1) << r.line;
        } else {
            EXPECT_EQ(outcome.address_label, "00:11:22:AA:BB:CC");
            EXPECT_EQ(outcome.prompt, "Please Select Site");
            EXPECT_EQ(scanner.scan_state(), 2);
        }
    }
}

TEST(barcode_scanner, FixedPositionAndSeparators)
{
    struct row {
        const char* line;
        int start;
        bool separators;
        bool found;
    };
    // Start 3 skips "SN:", after which eleven digits are one short. The separator setting is
    // strict: with it on, bare digits are refused.
    for (const row& r : {row{"SN:001122AABBC", 3, false, false}, row{"SN:001122AABBCC", 3, false, true},
                         row{"00:11:22:AA:BB:CC", 0, true, true}, row{"001122AABBCC", 0, true, false},
                         row{"001122AABBCC", 0, false, true}}) {
        barcode_scanner scanner(view_variant::single_site);
        scanner.configure(init_bd_address_search(1, "", "", r.start, r.separators), true, 1);
        auto outcome = scanner.on_barcode_line(r.line, false, false);
        EXPECT_EQ(scanner.pending_address() == 0x001122AABBCCull, r.found) << r.line;
        EXPECT_EQ(outcome.prompt == "Address Format Error", !r.found) << r.line;
    }
}

TEST(barcode_scanner, BeforeTheFirstShowNothingIsAnAddress)
{
    barcode_scanner scanner(view_variant::two_site);
    // These twelve digits would pass once configured, so the refusal comes from the missing search
    // settings.
    EXPECT_EQ(scanner.on_barcode_line("001122AABBCC", false, false).prompt, "Address Format Error");
    EXPECT_TRUE(scanner.on_barcode_line("", false, false).focus_only);
}

TEST(barcode_scanner, SingleSiteWithoutSiteReadyRunsAtOnce)
{
    barcode_scanner scanner(view_variant::single_site);
    scanner.configure(keyword("MAC"), false, 1);
    auto outcome = scanner.on_barcode_line("MAC 001122AABBCC", false, false);
    EXPECT_EQ(outcome.run_site, 1);
    EXPECT_EQ(outcome.prompt, "Please Input BT Address");
    EXPECT_EQ(scanner.scan_state(), 1);
    EXPECT_EQ(scanner.pending_address(), 0x001122AABBCCull);   // consumed by the run's preparation
}

TEST(barcode_scanner, TwoSitesConfirmTheSiteExactly)
{
    barcode_scanner scanner(view_variant::two_site);
    scanner.configure(keyword("MAC"), false, 2);
    scanner.on_barcode_line("MAC 001122AABBCC", false, false);
    ASSERT_EQ(scanner.scan_state(), 2);

    // Near misses must neither start a run nor change the prompt: case and a trailing space both
    // count, so "n" does not cancel either.
    for (const char* other : {"SITE3", "site2", "SITE2 ", "n"}) {
        auto ignored = scanner.on_barcode_line(other, false, false);
        EXPECT_FALSE(ignored.run_site) << other;
        EXPECT_FALSE(ignored.prompt) << other;
    }
    EXPECT_FALSE(scanner.on_barcode_line("SITE2", false, true).run_site);   // site 2 runs
    // A confirmation refused because the site is busy keeps the address, so the operator can
    // confirm again later.
    EXPECT_EQ(scanner.pending_address(), 0x001122AABBCCull);

    // A new address scanned in state 2 replaces the pending one without a cancel first.
    auto replaced = scanner.on_barcode_line("MAC 0A0B0C0D0E0F", false, false);
    EXPECT_EQ(replaced.address_label, "0A:0B:0C:0D:0E:0F");
    EXPECT_EQ(scanner.scan_state(), 2);

    auto go = scanner.on_barcode_line("SITE2", false, false);
    EXPECT_EQ(go.run_site, 2);
    EXPECT_EQ(go.address_label, "");
    EXPECT_EQ(scanner.scan_state(), 1);
    // The label is cleared, but the address must outlive the confirmation because the run still
    // has to read it.
    EXPECT_EQ(scanner.pending_address(), 0x0A0B0C0D0E0Full);
}

TEST(barcode_scanner, NCancelsThePendingAddress)
{
    barcode_scanner scanner(view_variant::two_site);
    scanner.configure(keyword("MAC"), false, 2);
    scanner.on_barcode_line("MAC 001122AABBCC", false, false);
    auto cancelled = scanner.on_barcode_line("N", false, false);
    EXPECT_EQ(cancelled.prompt, "Please Input BT Address");
    EXPECT_EQ(cancelled.address_label, "");
    EXPECT_EQ(scanner.pending_address(), ~0ull);
    EXPECT_EQ(scanner.scan_state(), 1);
}

TEST(barcode_scanner, TwoSiteViewWithOneSiteRunsSite1WhenIdle)
{
    barcode_scanner scanner(view_variant::two_site);
    scanner.configure(keyword("MAC"), false, 1);
    // With one site there is no confirmation step, so a scan while site 1 is busy is dropped
    // without a prompt and must be repeated.
    auto busy = scanner.on_barcode_line("MAC 001122AABBCC", true, false);
    EXPECT_FALSE(busy.run_site);
    EXPECT_FALSE(busy.prompt);
    auto go = scanner.on_barcode_line("MAC 001122AABBCC", false, false);
    EXPECT_EQ(go.run_site, 1);
    EXPECT_TRUE(go.disable_edit);
    EXPECT_EQ(go.address_label, "");
}

}  // namespace
