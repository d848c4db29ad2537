// The sound seam's ALSA form without a card: a configuration text whose
// "file" PCMs over the "null" plugin stand in for the card's playback and
// capture, so whole blocks are checked byte for byte in scratch files. The
// level rules are checked as numbers: ALSA has no card-free control device
// whose simple-mixer elements would stand in for a card's, so the mixer
// itself needs a real card and skips without one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "support/scratch_dir.h"
#include "zvbttool/platform/sound.h"

namespace test_sound_alsa {

namespace platform = zvbttool::platform;
using platform::sound_direction;

using block_bytes = std::array<std::uint8_t, platform::sound_block_bytes>;

// A 1 kHz tone at 44100 Hz as 16-bit PCM, channels interleaved (the right one at half level).
std::string tone_bytes(std::size_t frames, int channels)
{
    std::string bytes;
    for (std::size_t i = 0; i < frames; ++i) {
        const double value = 20000.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0);
        for (int c = 0; c < channels; ++c) {
            const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(c == 0 ? value : value / 2));
            bytes.push_back(static_cast<char>(sample & 0xFF));
            bytes.push_back(static_cast<char>(sample >> 8));
        }
    }
    return bytes;
}

class SoundAlsa : public ::testing::Test {
protected:
    // A backend whose playback writes into "played.raw" and whose capture reads "tone.raw".
    std::shared_ptr<platform::sound_backend> file_backend()
    {
        const std::string configuration =
            "pcm.to_file { type file slave.pcm { type null } file \"" + scratch.file("played.raw").string() +
            "\" format raw }\n"
            "pcm.from_file { type file slave.pcm { type null } file \"/dev/null\" infile \"" +
            scratch.file("tone.raw").string() + "\" format raw }\n";
        return platform::make_alsa_sound_backend(
            configuration, {{sound_direction::playback, "Speakers (USB PnP Sound Device)", "to_file"},
                            {sound_direction::capture, "Microphone (USB PnP Sound Device)", "from_file"}});
    }

    zv_test::scratch_dir scratch;
};

TEST_F(SoundAlsa, PlaybackLandsByteForByteInTheFilePcm)
{
    const auto backend = file_backend();
    ASSERT_EQ(backend->devices(sound_direction::playback),
              std::vector<std::string>{"Speakers (USB PnP Sound Device)"});
    std::unique_ptr<platform::sound_stream> out;
    const int opened = backend->open_stream(sound_direction::playback, 0, {44100, 1, 16}, out);
    if (opened == -ENODEV)
        GTEST_SKIP() << "this build has no ALSA";
    ASSERT_EQ(opened, 0) << platform::sound_error_text(opened);

    const std::string tone = tone_bytes(5 * 4000, 1);
    for (std::size_t at = 0; at < tone.size(); at += platform::sound_block_bytes) {
        block_bytes block{};
        std::copy_n(tone.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
        ASSERT_EQ(out->write_block(block, 1000), 0);
    }
    out->close();
    EXPECT_EQ(zv_test::scratch_dir::read(scratch.file("played.raw")), tone);
    // A closed stream refuses further blocks.
    EXPECT_NE(out->write_block(block_bytes{}, 0), 0);
}

TEST_F(SoundAlsa, CaptureReadsAPreparedToneBackInWholeBlocks)
{
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string tone = tone_bytes(3 * platform::sound_block_bytes / (2 * channels), channels);
        scratch.write("tone.raw", tone);
        const auto backend = file_backend();
        std::unique_ptr<platform::sound_stream> in;
        const int opened = backend->open_stream(sound_direction::capture, platform::sound_default_device,
                                                {44100, static_cast<std::uint16_t>(channels), 16}, in);
        if (opened == -ENODEV)
            GTEST_SKIP() << "this build has no ALSA";
        ASSERT_EQ(opened, 0) << platform::sound_error_text(opened);
        std::string read;
        for (int i = 0; i < 3; ++i) {
            block_bytes block{};
            ASSERT_EQ(in->read_block(block, 1000), 0);
            read.append(block.begin(), block.end());
        }
        EXPECT_EQ(read, tone);
        in->cancel();
        block_bytes block{};
        EXPECT_EQ(in->read_block(block, 1000), -ECANCELED);
    }
}

TEST_F(SoundAlsa, RefusesFormatsItCannotCarryAndUnknownDevices)
{
    const auto backend = file_backend();
    std::unique_ptr<platform::sound_stream> stream;
    EXPECT_EQ(backend->open_stream(sound_direction::playback, 1, {44100, 1, 16}, stream), -ENODEV);
    const int three = backend->open_stream(sound_direction::playback, 0, {44100, 3, 16}, stream);
    EXPECT_TRUE(three == -EINVAL || three == -ENODEV) << three;
    std::unique_ptr<platform::sound_mixer> mixer;
    EXPECT_EQ(backend->open_mixer("USB PnP", mixer), -ENODEV);
}

TEST(SoundLevels, LevelsMapOntoTheControlsRange)
{
    struct row {
        double level;
        long min;
        long max;
        long db;     // mixer_db_for_level
        long step;   // mixer_step_for_level
    };
    const row rows[] = {
        {0.0, -4600, 0, -4600, -4600},   // the ends are the ends
        {1.0, -4600, 0, 0, 0},
        {0.5, -2000, 0, -1000, -1000},   // up to 24 dB: linear in dB
        {0.5, -4600, 0, -1395, -2300},   // wider: the loudness curve
        {0.17, 0, 100, 17, 17},
        {1.7, 0, 100, 100, 100},         // clamped
        {-1.0, 0, 100, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.level);
        EXPECT_EQ(platform::mixer_db_for_level(r.level, r.min, r.max), r.db);
        EXPECT_EQ(platform::mixer_step_for_level(r.level, r.min, r.max), r.step);
        // Read back, the value gives the level it was set from (clamped), up to its rounding.
        const double clamped = std::clamp(r.level, 0.0, 1.0);
        EXPECT_NEAR(platform::mixer_level_for_db(r.db, r.min, r.max), clamped, 0.001);
        EXPECT_NEAR(platform::mixer_level_for_step(r.step, r.min, r.max), clamped, 0.001);
    }
    // A control without a range stands at its top; values outside the range are clamped.
    EXPECT_EQ(platform::mixer_level_for_db(-100, 0, 0), 1.0);
    EXPECT_EQ(platform::mixer_level_for_step(5, 5, 5), 1.0);
    EXPECT_EQ(platform::mixer_level_for_db(-9999999, -4600, 0), 0.0);
    EXPECT_EQ(platform::mixer_level_for_step(120, 0, 100), 1.0);
}

// The station's settings on a real card: both masters at 17% and 100% and
// the gain switch off must all succeed and read back. A level lands on the
// control's nearest step, so it reads back within a coarse control's step.
TEST(SoundAlsaCard, MixerSetsAndReadsBackTheMastersAndTheGainSwitchOfARealCard)
{
    const std::vector<std::string> cards = platform::sound().devices(sound_direction::capture);
    if (cards.empty())
        GTEST_SKIP() << "no sound card: connect a USB sound card to check its mixer";
    std::unique_ptr<platform::sound_mixer> mixer;
    ASSERT_EQ(platform::sound().open_mixer(cards.front().substr(0, cards.front().find(" - ")), mixer), 0);
    for (const auto control : {platform::mixer_control::playback_master, platform::mixer_control::capture_master}) {
        for (const double level : {0.17, 1.0}) {
            SCOPED_TRACE(testing::Message() << (control == platform::mixer_control::playback_master ? "playback "
                                                                                                    : "capture ")
                                            << level);
            const int set = mixer->set_level(control, level);
            ASSERT_EQ(set, 0) << platform::sound_error_text(set);
            double back = -1;
            const int read = mixer->get_level(control, back);
            ASSERT_EQ(read, 0) << platform::sound_error_text(read);
            EXPECT_NEAR(back, level, 0.05);
        }
    }
    const int set = mixer->set_gain_control(false);
    ASSERT_EQ(set, 0) << platform::sound_error_text(set);
    bool on = true;
    const int read = mixer->get_gain_control(on);
    ASSERT_EQ(read, 0) << platform::sound_error_text(read);
    EXPECT_FALSE(on);
}

}  // namespace
