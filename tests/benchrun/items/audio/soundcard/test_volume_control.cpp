// The sound card's levels through the simulated card's mixer: the apply
// step's five settings, the selectors without a control of their own, the
// control's ends, a card without a gain switch or a control, and the open
// rules (both directions must match, case-sensitive, a failed open unopened).

#include <gtest/gtest.h>

#include "benchrun/items/audio/soundcard/volume_control.h"
#include "support/sound_card_scope.h"
#include "support/trace_capture.h"

namespace test_volume_control {

namespace br = zvbttool::benchrun;
using what = zvsim::sound::mixer_setting::what;

const std::wstring pnp = L"USB PnP Sound Device";

// Five calls go in but three mixer entries come out, in call order. Two of the selectors return
// true without touching the card, so a true result alone does not prove that a level was set.
TEST(VolumeControl, TheApplyStepsSettingsReachTheMixer)
{
    zv_test::trace_capture traces;
    zv_test::sound_card_scope card;
    br::VolumeControl control;
    ASSERT_TRUE(control.open(pnp));
    EXPECT_TRUE(control.set_volume(17, br::VOL_SPEAKER));
    EXPECT_TRUE(control.set_volume(17, br::VOL_WAVEOUT));
    EXPECT_TRUE(control.set_volume(0, br::VOL_MIC));
    EXPECT_TRUE(control.set_volume(100, br::VOL_WAVEIN));
    EXPECT_TRUE(control.disable_agc());

    const auto log = card->mixer_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].card, "USB PnP Sound Device");
    EXPECT_EQ(log[0].setting, what::playback_level);
    // The level is scaled in float and then widened, so the expected value has to be 0.17f widened
    // too. The double literal 0.17 is a slightly different number and would fail this exact
    // comparison.
    EXPECT_EQ(log[0].value, static_cast<double>(0.17f));
    EXPECT_EQ(log[1].setting, what::capture_level);
    EXPECT_EQ(log[1].value, 1.0);
    EXPECT_EQ(log[2].setting, what::gain_control);
    EXPECT_EQ(log[2].value, 0.0);
    // The two selectors without a control are accepted with the warning, twice.
    int warnings = 0;
    for (const std::string& line : traces.lines())
        warnings += line == "[WARNING] VolumeControl has no VOL_WAVEOUT,VOL_MIC type at Win7";
    EXPECT_EQ(warnings, 2);
}

TEST(VolumeControl, LevelsMapOneToOneOntoTheMixersScale)
{
    struct row {
        std::uint32_t level;
        double scalar;
    };
    // volume_scalar does not clamp: 101 comes out as 1.01f. The range is enforced further on,
    // where set_volume fails with -22 (EINVAL on Linux) for the same level and leaves no entry in
    // the log.
    for (const row r : {row{0, 0.0}, row{17, static_cast<double>(0.17f)}, row{100, 1.0}, row{101, static_cast<double>(1.01f)}})
        EXPECT_EQ(br::volume_scalar(r.level), r.scalar) << r.level;

    zv_test::trace_capture traces;
    zv_test::sound_card_scope card;
    br::VolumeControl control;
    ASSERT_TRUE(control.open(pnp));
    EXPECT_TRUE(control.set_volume(0, br::VOL_SPEAKER));
    EXPECT_TRUE(control.set_volume(100, br::VOL_SPEAKER));
    EXPECT_FALSE(control.set_volume(101, br::VOL_SPEAKER));
    EXPECT_TRUE(traces.contains("[ERROR] SetMasterVolumeLevelScalar: -22"));
    const auto log = card->mixer_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].value, 0.0);
    EXPECT_EQ(log[1].value, 1.0);
}

TEST(VolumeControl, ACardWithoutAGainSwitchFailsOnlyTheSwitch)
{
    zv_test::trace_capture traces;
    zv_test::sound_card_scope card;
    // The switch is gone before open, so open has to succeed without it. Its absence shows up
    // first in disable_agc, and both level controls keep working.
    card->remove_gain_control();
    br::VolumeControl control;
    ASSERT_TRUE(control.open(pnp));
    EXPECT_FALSE(control.disable_agc());
    EXPECT_TRUE(traces.contains("[ERROR] Get AGC Interface"));
    EXPECT_TRUE(control.set_volume(100, br::VOL_WAVEIN));
    EXPECT_TRUE(control.set_volume(17, br::VOL_SPEAKER));

    // This control goes while the VolumeControl is already open. The same set_volume that passed
    // above now fails with -19 (ENODEV on Linux), so a successful open does not promise that later
    // calls succeed.
    card->remove_control(zvbttool::platform::mixer_control::capture_master);
    EXPECT_FALSE(control.set_volume(100, br::VOL_WAVEIN));
    EXPECT_TRUE(traces.contains("[ERROR] Activate: -19"));
}

TEST(VolumeControl, OpenNeedsTheNameInBothDirections)
{
    struct row {
        const char* name;
        std::wstring card_name;
        std::vector<zvsim::sound::card_names> cards;
        bool opens;
        const char* trace;
    };
    const std::vector<zvsim::sound::card_names> supported = zvsim::sound::sound_card_sim::supported_cards();
    // In the last row the name is inside the playback entry, but the capture entry belongs to a
    // different card, so open has to fail.
    const row rows[] = {
        {"an empty name", L"", supported, false, nullptr},
        {"inside longer entries", L"PnP Sound", supported, true, nullptr},
        {"another letter case", L"usb pnp sound device", supported, false,
         "[ERROR] Can't find SoundCard: usb pnp sound device"},
        {"only a playback match", pnp,
         {{"USB PnP Sound Device", "Speakers (USB PnP Sound Device)", "Microphone (Realtek Audio)"}}, false,
         "[ERROR] Can't find SoundCard: USB PnP Sound Device"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zv_test::trace_capture traces;
        // Card and trace are built anew for each row, so the trace match and the empty log speak
        // for this row alone.
        zv_test::sound_card_scope card;
        card->set_cards(r.cards);
        br::VolumeControl control;
        EXPECT_EQ(control.open(r.card_name), r.opens);
        EXPECT_EQ(control.is_opened(), r.opens);
        if (r.trace != nullptr) {
            EXPECT_TRUE(traces.contains(r.trace));
        }
        if (r.opens)
            continue;
        // Never opened: nothing reaches the card.
        EXPECT_FALSE(control.set_volume(17, br::VOL_SPEAKER));
        // On an open control this selector returns true with a warning. Here it must return false,
        // so the opened state has to be tested before the selector is looked at.
        EXPECT_FALSE(control.set_volume(17, br::VOL_WAVEOUT));
        EXPECT_FALSE(control.disable_agc());
        EXPECT_TRUE(card->mixer_log().empty());
    }
}

}  // namespace
