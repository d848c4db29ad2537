/*
 * Exercises swapping the process-wide smart-card backend and what callers get when no service
 * answers. The first test installs a fake with set_pcsc_backend, calls it through pcsc() and takes
 * it out again. The second test works on whatever backend is then in place, so it depends on the
 * fake having been removed, and it skips itself where a real service runs.
 */
#include <gtest/gtest.h>

#include <memory>

#include "zvbttool/platform/pcsc.h"

namespace test_pcsc {

namespace pl = zvbttool::platform;

// A backend that only counts, to show installing and restoring.
class counting_backend final : public pl::pcsc_backend {
public:
    int calls = 0;
    long establish_context(pl::pcsc_context& context) override { ++calls; context = 7; return pl::pcsc_success; }
    long release_context(pl::pcsc_context) override { return pl::pcsc_success; }
    long list_readers(pl::pcsc_context, std::vector<std::string>& names) override { names = {"r"}; return pl::pcsc_success; }
    long connect(pl::pcsc_context, const std::string&, pl::pcsc_card&) override { return pl::pcsc_no_smartcard; }
    long disconnect(pl::pcsc_card, bool) override { return pl::pcsc_success; }
    long transmit(pl::pcsc_card, std::span<const std::uint8_t>, std::vector<std::uint8_t>&, std::size_t) override
    {
        return pl::pcsc_invalid_handle;
    }
};

TEST(Pcsc, InstalledBackendServesUntilRestored)
{
    auto counting = std::make_shared<counting_backend>();
    // The setter hands back the backend it replaces, so nullptr here also shows that no earlier
    // test left one installed.
    EXPECT_EQ(pl::set_pcsc_backend(counting), nullptr);
    pl::pcsc_context context = 0;
    EXPECT_EQ(pl::pcsc().establish_context(context), pl::pcsc_success);
    // Only the fake writes 7, so the call went through pcsc() to it.
    EXPECT_EQ(context, 7u);
    EXPECT_EQ(counting->calls, 1);
    EXPECT_EQ(pl::set_pcsc_backend(nullptr), counting);
}

TEST(Pcsc, WithoutAServiceEveryCallFails)
{
    // Without pcsc-lite in the build, or without its daemon running, the
    // context cannot be established and nothing else works either.
    pl::pcsc_context context = 0;
    const long status = pl::pcsc().establish_context(context);
    if (status == pl::pcsc_success) {
        (void)pl::pcsc().release_context(context);
        GTEST_SKIP() << "a PC/SC service runs on this machine";
    }
    EXPECT_EQ(status, pl::pcsc_no_service);
    // Starts non-empty, as card below starts at 9, so the checks prove that a failing call resets
    // its output instead of leaving the old value.
    std::vector<std::string> names{"x"};
    EXPECT_NE(pl::pcsc().list_readers(context, names), pl::pcsc_success);
    EXPECT_TRUE(names.empty());
    pl::pcsc_card card = 9;
    EXPECT_NE(pl::pcsc().connect(context, "ACS ACR122 0", card), pl::pcsc_success);
    EXPECT_EQ(card, 0u);
    EXPECT_EQ(pl::pcsc_error_text(pl::pcsc_no_service), "smart-card service not available");
    // A code without wording of its own falls back to its hex value.
    EXPECT_EQ(pl::pcsc_error_text(0x80100001L), "PC/SC error 0x80100001");
}

}  // namespace
