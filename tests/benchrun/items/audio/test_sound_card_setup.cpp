// The card's levels per DUT model and card, set on the simulated mixer when a
// site takes the card; a refused setting or a missing card name gives the
// card back with 79.

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/audio/sound_card_setup.h"
#include "benchrun/registry/tester_registry.h"
#include "support/device_keys.h"
#include "support/sound_card_scope.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using mixer_what = zvsim::sound::mixer_setting::what;

namespace test_sound_card_setup {

// Checks how card levels are chosen from device key, card name and kind of mixer, then the card
// set-up that applies them. The set-up tests call a tester's init step, which takes the card lock
// and sets the mixer, and its finish step, which gives the card back. The simulated card's mixer
// log shows which settings were made and in what order. A failed init must leave the tester's flag
// false and the lock free for the next site.
constexpr const char* pnp = "USB PnP Sound Device";
constexpr const char* cmedia = "C-Media USB Headphone Set";

TEST(SoundCardLevels, FollowTheRulesInOrder)
{
    struct row {
        std::uint32_t key;
        const char* card;
        // Selects between two sets of levels: the kw6301 key with the pnp card gives 62 without it
        // and 48 with it.
        bool endpoint;
        // No value means that no levels are defined for the combination, which makes the set-up
        // fail.
        std::optional<br::sound_card_levels> levels;
    };
    // A card is recognised inside a longer name: "Speakers (USB PnP Sound Device)" gives 54, like
    // the bare name. A model may have levels on one card only: on the endpoint mixer 0x01408A01
    // gets 2 with cmedia and none with pnp.
    const row rows[] = {
        {zv_test::kw6301_001_key, pnp, false, br::sound_card_levels{62, 62}},      // rule 1
        {zv_test::kw6301_001_key, cmedia, false, br::sound_card_levels{24, 24}},
        {0x01408A01, cmedia, false, br::sound_card_levels{12, 1}},    // rule 2
        {0x00608003, cmedia, false, br::sound_card_levels{12, 1}},
        {0x01508A01, pnp, false, std::nullopt},
        {0x01408A01, pnp, true, std::nullopt},                        // fails before rule 4
        {0x07108A1D, pnp, false, br::sound_card_levels{80, 80}},      // rule 3
        {0x08808A24, cmedia, false, br::sound_card_levels{35, 35}},
        {zv_test::kw6301_001_key, pnp, true, br::sound_card_levels{48, 48}},       // rule 4
        {0x01408A01, cmedia, true, br::sound_card_levels{2, 2}},
        {0x07108A1D, pnp, true, br::sound_card_levels{54, 54}},       // rule 5
        {0x08808A24, cmedia, true, br::sound_card_levels{8, 8}},
        {0x07108A1D, "Speakers (USB PnP Sound Device)", true, br::sound_card_levels{54, 54}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.key << " " << r.card << " " << r.endpoint);
        EXPECT_EQ(br::sound_card_levels_for(r.key, r.card, r.endpoint), r.levels);
    }
}

class SoundCardSetup : public zv_test::tester_test {
protected:
    SoundCardSetup()
    {
        br::set_sound_card_hook({});
        zvbttool::dc_set_string(br::SOUNDCARD_NAME, pnp);
    }
    // Runs after each test body, even one ended early by an ASSERT, so every test here also checks
    // that the card was given back.
    ~SoundCardSetup() override { EXPECT_TRUE(br::sound_card_mutex().is_free()); }

    // The instrument handles stay empty because these tests call only the card steps. The key is
    // set directly, and the levels follow from it.
    zvbttool::handle<br::tester> make_tester(int site, std::uint32_t key)
    {
        zvbttool::handle<br::tester> t(new br::tester(site, {}, {}, {}, {}));
        br::register_items(*t);
        t->settings.device_key = key;
        return t;
    }

    zv_test::sound_card_scope card;
};

TEST_F(SoundCardSetup, SetsTheFiveSettingsInOrder)
{
    zv_test::trace_capture traces;
    const auto t = make_tester(1, zv_test::kw6301_001_key);
    ASSERT_FALSE(t->extitem_audio_init(7000, "", {}).failed);
    EXPECT_TRUE(t->sound_card_flag);
    EXPECT_FALSE(t->extitem_audio_finish(7499, "", {}).failed);
    EXPECT_TRUE(traces.contains("[site1][INFO] initSoundCard"));
    // Wave-out and microphone have no control of their own on the endpoint mixer.
    const auto log = card->mixer_log();
    // Read after the finish step, so a count of three also shows that giving the card back changes
    // no setting.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].setting, mixer_what::playback_level);
    // The level for this key and card on the endpoint mixer, as a fraction: 48 / 100 = 0.48. The
    // capture level below is 1.0, not this figure.
    EXPECT_FLOAT_EQ(log[0].value, 0.48f);
    EXPECT_EQ(log[1].setting, mixer_what::capture_level);
    EXPECT_FLOAT_EQ(log[1].value, 1.0f);
    EXPECT_EQ(log[2].setting, mixer_what::gain_control);
    EXPECT_EQ(log[2].value, 0.0);
}

TEST_F(SoundCardSetup, ARefusedSettingStillMakesTheOthersAndGivesTheCardBack)
{
    // Removes the control behind the first setting, so the two entries logged below show that a
    // refusal does not end the sequence.
    card->remove_control(zvbttool::platform::mixer_control::playback_master);
    const auto t = make_tester(1, zv_test::kw6301_001_key);
    const auto result = t->extitem_audio_init(7000, "", {});
    EXPECT_EQ(br::errline_code_text(result), "0000-79");
    EXPECT_EQ(result.message, "init audio sound card");
    EXPECT_FALSE(t->sound_card_flag);
    const auto log = card->mixer_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].setting, mixer_what::capture_level);
    EXPECT_EQ(log[1].setting, mixer_what::gain_control);
}

TEST_F(SoundCardSetup, FailsWithoutACardNameOrLevelsOrCard)
{
    struct row {
        const char* name;
        std::optional<std::string> card_name;   // empty: the key removed
        std::uint32_t key;
        // Null where the row checks no trace text.
        const char* trace;
    };
    const row rows[] = {
        {"no name", std::nullopt, zv_test::kw6301_001_key, nullptr},
        {"empty name", std::string(), zv_test::kw6301_001_key, nullptr},
        {"a card not there", std::string("Other Card"), zv_test::kw6301_001_key, "[ERROR] init sound card failed! Other Card"},
        {"no levels for the model", std::string(pnp), 0x01408A01,
         "[ERROR] Undefined Volume of new soundcard: ZV4106N_253 ZV4107N_253 ZV4105N_152"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zv_test::trace_capture traces;
        // The name outlasts a row, so each row sets or removes it for itself.
        if (r.card_name)
            zvbttool::dc_set_string(br::SOUNDCARD_NAME, *r.card_name);
        else
            zvbttool::dc_remove_element(br::SOUNDCARD_NAME);
        card->clear_logs();
        const auto t = make_tester(1, r.key);
        // Called directly first, then through the step, which reports the refusal as 79.
        EXPECT_FALSE(br::initSoundCard(*t));
        EXPECT_EQ(br::errline_code_text(t->extitem_audio_init(7000, "", {})), "0000-79");
        EXPECT_FALSE(t->sound_card_flag);
        EXPECT_TRUE(br::sound_card_mutex().is_free());
        // These failures must be found before the mixer is touched, unlike a refused setting,
        // which leaves the others made.
        EXPECT_TRUE(card->mixer_log().empty());
        if (r.trace != nullptr) {
            EXPECT_TRUE(traces.contains(r.trace));
        }
    }
}

TEST_F(SoundCardSetup, TwoSitesAreLevelledForTheirModelsInLockOrder)
{
    const auto first = make_tester(1, zv_test::kw6301_001_key);
    const auto second = make_tester(2, 0x07108A1D);
    ASSERT_FALSE(first->extitem_audio_init(7000, "", {}).failed);
    // Needs a thread of its own, because the step blocks while the first site holds the card.
    auto waiting = std::async(std::launch::async, [&] { return second->extitem_audio_init(7000, "", {}); });
    // The timeout is the expected outcome. Until the first site gives the card back, the checks
    // use EXPECT: an early return would wait in the future's destructor for a step that cannot get
    // the card.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_EQ(card->mixer_log().size(), 3u);
    EXPECT_FALSE(first->extitem_audio_finish(7499, "", {}).failed);
    EXPECT_FALSE(waiting.get().failed);
    // The finish runs on the test's thread although the init ran on another, so the card lock must
    // not be tied to the thread that took it.
    EXPECT_FALSE(second->extitem_audio_finish(7499, "", {}).failed);
    const auto log = card->mixer_log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_FLOAT_EQ(log[0].value, 0.48f);
    // Entries 0 to 2 belong to the first site and 3 to 5 to the second, so this is the second
    // playback level: 54 / 100 = 0.54.
    EXPECT_FLOAT_EQ(log[3].value, 0.54f);
}

}  // namespace
