// The simulated sound card behind the sound seam: its device lists, the
// lockstep loopback through programmable sources, the bounded playback queue,
// the sample clock on the sleep seam, the mixer log and the faults.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "support/sleep_recorder.h"
#include "support/sound_card_scope.h"

namespace test_sound_card_sim {

namespace platform = zvbttool::platform;
using platform::sound_direction;
using zvsim::sound::audio_source;

using block_bytes = std::array<std::uint8_t, platform::sound_block_bytes>;

// The index picks from the device list of the given direction, and the rate is fixed at 44100 Hz
// with 16-bit samples. A failed open is reported with EXPECT, since a fatal ASSERT cannot be used
// in a function that returns a value, so the test goes on with whatever the stream pointer holds.
std::unique_ptr<platform::sound_stream> open(sound_direction direction, std::uint16_t channels = 1)
{
    std::unique_ptr<platform::sound_stream> stream;
    EXPECT_EQ(platform::sound().open_stream(direction, 0, {44100, channels, 16}, stream), 0);
    return stream;
}

// A block of 16-bit samples, the value of sample i given by the function.
template <class F>
block_bytes block_of(F value)
{
    block_bytes block{};
    for (std::size_t i = 0; i < block.size() / 2; ++i) {
        // Going through int16_t and then uint16_t keeps the two's complement bits, so the low byte
        // can be stored first without shifting a negative number: -2000 becomes 0xF830, stored as
        // 0x30, 0xF8.
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value(i)));
        block[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
        block[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    return block;
}

std::int16_t sample_at(const block_bytes& block, std::size_t i)
{
    // The inverse of block_of: the bytes widen to int before the shift, and the last cast brings
    // the sign back, so 0x30, 0xF8 reads as -2000.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(block[2 * i] | (block[2 * i + 1] << 8)));
}

TEST(SoundCardSim, ListsTheSupportedCardsInsideLongerEntries)
{
    zv_test::sound_card_scope card;
    const std::vector<std::string> capture = platform::sound().devices(sound_direction::capture);
    ASSERT_EQ(capture.size(), 2u);
    EXPECT_EQ(capture[0], "Microphone (C-Media USB Headphone Set)");
    EXPECT_EQ(capture[1], "Microphone (USB PnP Sound Device)");

    // A card may have a playback side and no capture side. It is then listed for playback alone,
    // and index 0 of the empty capture list opens as -ENODEV.
    card->set_cards({{"Only Card", "Only Card out", ""}});
    EXPECT_TRUE(platform::sound().devices(sound_direction::capture).empty());
    EXPECT_EQ(platform::sound().devices(sound_direction::playback).size(), 1u);
    std::unique_ptr<platform::sound_stream> stream;
    EXPECT_EQ(platform::sound().open_stream(sound_direction::capture, 0, {}, stream), -ENODEV);
}

TEST(SoundCardSim, CaptureTakesTheFramesPlayedThroughTheSourcesInLockstep)
{
    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
    auto out = open(sound_direction::playback);
    auto in = open(sound_direction::capture);
    block_bytes got{};

    // Nothing attached: silence, even with something played.
    ASSERT_EQ(out->write_block(block_of([](std::size_t i) { return static_cast<int>(i); }), 0), 0);
    // This read takes the played block off the queue although no source carries it. Otherwise the
    // first read after the attach below would return this block and not the ramp.
    ASSERT_EQ(in->read_block(got, 1000), 0);
    EXPECT_EQ(sample_at(got, 3999), 0);

    card->attach(audio_source{});
    // The samples run from -2000 to 1999 with no value repeated, so comparing whole blocks shows a
    // shift by even one frame, a lost sign or a changed gain.
    const auto ramp = block_of([](std::size_t i) { return static_cast<int>(i) - 2000; });
    ASSERT_EQ(out->write_block(ramp, 0), 0);
    ASSERT_EQ(in->read_block(got, 1000), 0);
    EXPECT_EQ(got, ramp);
    // A player late past the read's time-out leaves silence; so does no player.
    ASSERT_EQ(in->read_block(got, 10), 0);
    EXPECT_EQ(sample_at(got, 0), 0);
    out->close();
    ASSERT_EQ(in->read_block(got, 60000), 0);
    EXPECT_EQ(sample_at(got, 0), 0);
    out = open(sound_direction::playback);

    // Two sources add up; a stereo capture of mono playback has it on both channels.
    card->attach(audio_source{});
    // Attaching adds to the sources already there, so the source from above still plays. Samples 0
    // and 1 are the left and right of the first stereo frame, each 1000 + 1000 = 2000.
    auto stereo_in = open(sound_direction::capture, 2);
    ASSERT_EQ(out->write_block(block_of([](std::size_t) { return 1000; }), 0), 0);
    ASSERT_EQ(stereo_in->read_block(got, 1000), 0);
    EXPECT_EQ(sample_at(got, 0), 2000);
    EXPECT_EQ(sample_at(got, 1), 2000);
}

TEST(SoundCardSim, SourcesRouteScaleShapeAndClip)
{
    struct row {
        const char* name;
        audio_source source;
        int left_played;
        int right_played;
        int left_expected;
        int right_expected;
    };
    audio_source half;
    // About -6.02 dB, a factor of one half. Only the left path has it, so 10000 on both sides
    // comes back as 5000 and 10000.
    half.paths[0].gain_db = 20.0 * std::log10(0.5);
    audio_source crossed;
    // The left output takes the right played channel, 300, while the right output is cut off and
    // gives 0 whatever is played.
    crossed.paths[0].from = 1;
    crossed.paths[1].connected = false;
    audio_source shaped;   // 0.5 + 0.1·0.25 + 0.2·0.125 = 0.55 of full scale
    // The played 16384 is 0.5 of 32768, and 0.55 of 32768 is 18022.4, which ends as the sample
    // 18022. The silent right channel stays at 0 because the shape adds no constant.
    shaped.second = 0.1;
    shaped.third = 0.2;
    audio_source loud;
    // 12 dB is a factor of about 3.98, so 20000 would reach about 79600. It must stop at the
    // limits of 16 bits, which differ by one between the positive and the negative side, and not
    // wrap round.
    loud.paths[0].gain_db = 12.0;
    loud.paths[1].gain_db = 12.0;
    audio_source mean;
    // Both outputs take the mean of the played pair: (3000 + 1000) / 2 = 2000.
    mean.paths[0].from = zvsim::sound::played_mean;
    mean.paths[1].from = zvsim::sound::played_mean;
    audio_source limited;   // the source's own clip, before the card's full scale
    limited.clip = 1000.0;
    const row rows[] = {
        {"gain in dB", half, 10000, 10000, 5000, 10000},
        {"route and disconnect", crossed, 100, 300, 300, 0},
        {"second and third order", shaped, 16384, 0, 18022, 0},
        {"clipped at full scale", loud, 20000, -20000, 32767, -32768},
        {"the mean of both played", mean, 3000, 1000, 2000, 2000},
        {"clipped by the source", limited, 5000, -5000, 1000, -1000},
    };
    zv_test::sleep_recorder pauses;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs a fresh card, since attached sources add up and the earlier rows would be
        // heard in the later ones.
        zv_test::sound_card_scope card;
        card->attach(r.source);
        auto out = open(sound_direction::playback, 2);
        auto in = open(sound_direction::capture, 2);
        // Stereo samples alternate, even indices left and odd ones right, so samples 10 and 11
        // read below are the two sides of frame 5.
        ASSERT_EQ(out->write_block(block_of([&r](std::size_t i) { return i % 2 ? r.right_played : r.left_played; }), 0), 0);
        block_bytes got{};
        ASSERT_EQ(in->read_block(got, 1000), 0);
        EXPECT_EQ(sample_at(got, 10), r.left_expected);
        EXPECT_EQ(sample_at(got, 11), r.right_expected);
    }
}

TEST(SoundCardSim, APeerShapesItsSourceBlockByBlock)
{
    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
    std::optional<zvsim::sound::source_shape> shape;   // asked under the card's lock, from this thread only
    audio_source source;
    // -60 dB would turn 10000 into 10, so the 5000 expected further down shows that the peer's
    // paths replace this gain and are not combined with it.
    source.paths[0].gain_db = -60.0;   // not used while a peer shapes the source
    // The callback holds a reference to the local shape, so assigning to it between blocks changes
    // the next block without attaching the source again.
    source.shaped_by = [&shape]() { return shape; };
    card->attach(source);
    auto out = open(sound_direction::playback, 2);
    auto in = open(sound_direction::capture, 2);
    const auto played = block_of([](std::size_t) { return 10000; });
    block_bytes got{};

    ASSERT_EQ(out->write_block(played, 0), 0);
    ASSERT_EQ(in->read_block(got, 1000), 0);
    EXPECT_EQ(sample_at(got, 10), 0);   // nullopt: silent

    zvsim::sound::source_shape half;
    half.paths[0].gain_db = 20.0 * std::log10(0.5);
    half.paths[1].connected = false;
    shape = half;
    ASSERT_EQ(out->write_block(played, 0), 0);
    ASSERT_EQ(in->read_block(got, 1000), 0);
    EXPECT_EQ(sample_at(got, 10), 5000);
    EXPECT_EQ(sample_at(got, 11), 0);
}

TEST(SoundCardSim, NoiseIsSeededAndBoundedAndTheSpurHasItsFrequency)
{
    zv_test::sleep_recorder pauses;
    // Each call builds its own card, so the noise starts again from its seed and the spur from
    // phase zero. Nothing plays, so what is captured comes from the source alone.
    auto capture_with = [](const audio_source& source) {
        zv_test::sound_card_scope card;
        card->attach(source);
        auto in = open(sound_direction::capture);
        block_bytes got{};
        EXPECT_EQ(in->read_block(got, 1000), 0);
        return got;
    };
    audio_source noisy;
    noisy.noise_peak = 50.0;
    noisy.noise_seed = 7;
    const block_bytes first = capture_with(noisy);
    EXPECT_EQ(capture_with(noisy), first);
    int peak = 0;
    for (std::size_t i = 0; i < 4000; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(sample_at(first, i))));
    EXPECT_LE(peak, 50);
    // The upper bound alone would also pass for silence. Over 4000 samples the noise has to come
    // near its peak of 50.
    EXPECT_GT(peak, 40);

    audio_source spur;
    spur.spur_hz = 11025.0;   // a quarter of the rate: 0, A, 0, -A
    spur.spur_amplitude = 1000.0;
    const block_bytes tone = capture_with(spur);
    EXPECT_EQ(sample_at(tone, 0), 0);
    EXPECT_EQ(sample_at(tone, 1), 1000);
    EXPECT_EQ(sample_at(tone, 3), -1000);
}

TEST(SoundCardSim, AWriteWaitsOnceEightBlocksWaitUntilCaptureOrCancel)
{
    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
    auto out = open(sound_direction::playback);
    auto in = open(sound_direction::capture);
    const block_bytes silence{};
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(out->write_block(silence, 0), 0) << i;
    // The ninth write finds the queue full and gives up after 10 ms. The count stays at 8 because
    // a block that timed out is not taken.
    EXPECT_EQ(out->write_block(silence, 10), -ETIMEDOUT);
    EXPECT_EQ(card->blocks_written(), 8u);

    block_bytes got{};
    ASSERT_EQ(in->read_block(got, 1000), 0);
    // The read freed one place, so this write succeeds without waiting and fills the queue again,
    // which makes the long write below block.
    EXPECT_EQ(out->write_block(silence, 0), 0);

    // A blocked write wakes at cancel(), and every later call is cancelled too.
    std::thread canceller([&out] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        out->cancel();
    });
    // The limit of 10 s is far below the write's own time-out of 60 s, so returning within it
    // shows that cancel() ended the wait.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(out->write_block(silence, 60000), -ECANCELED);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(out->write_block(silence, 0), -ECANCELED);
}

TEST(SoundCardSim, EachCaptureBlockPassesItsDurationThroughTheSleepSeam)
{
    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
    auto in = open(sound_direction::capture);
    block_bytes got{};
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(in->read_block(got, 1000), 0);
    std::uint32_t total = 0;
    for (const std::uint32_t pause : pauses.pauses())
        total += pause;
    // Ten blocks of 4000 frames at 44100 Hz: 907.03 ms, the fractions carried.
    EXPECT_EQ(total, 907u);
    ASSERT_EQ(pauses.pauses().size(), 10u);
    // A block lasts 90.70 ms but pauses are whole milliseconds. The first is 90 with 0.70 carried
    // over; two blocks make 181.41 ms, so the second is 91.
    EXPECT_EQ(pauses.pauses()[0], 90u);
    EXPECT_EQ(pauses.pauses()[1], 91u);
}

TEST(SoundCardSim, FaultsRefuseOpenFailABlockAndStallReads)
{
    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
    card->refuse_open(sound_direction::capture, -EBUSY);
    std::unique_ptr<platform::sound_stream> stream;
    EXPECT_EQ(platform::sound().open_stream(sound_direction::capture, 0, {}, stream), -EBUSY);
    // An error of 0 lifts the refusal. The next open then gets as far as the format check, where
    // 8-bit samples are refused.
    card->refuse_open(sound_direction::capture, 0);
    EXPECT_EQ(platform::sound().open_stream(sound_direction::capture, 0, {44100, 1, 8}, stream), -EINVAL);

    auto in = open(sound_direction::capture);
    block_bytes got{};
    // Blocks are counted from 0, so the second read fails. The fault strikes once, and the read
    // after it succeeds.
    card->fail_read_at(1, -EIO);
    card->fail_write_at(0, -EPIPE);
    EXPECT_EQ(in->read_block(got, 1000), 0);
    EXPECT_EQ(in->read_block(got, 1000), -EIO);
    EXPECT_EQ(in->read_block(got, 1000), 0);
    auto out = open(sound_direction::playback);
    EXPECT_EQ(out->write_block(got, 0), -EPIPE);
    EXPECT_EQ(out->write_block(got, 0), 0);
    out->close();

    card->stall_reads(true);
    // Drops the pauses of the reads above, so that the sum below holds the stalled read alone.
    // That read passes its whole time-out through the sleep seam, in however many pieces.
    pauses.clear();
    EXPECT_EQ(in->read_block(got, 1181), -ETIMEDOUT);
    std::uint32_t waited = 0;
    for (const std::uint32_t pause : pauses.pauses())
        waited += pause;
    EXPECT_EQ(waited, 1181u);
    // Cancelling wins over the stall, which is still on: the read reports -ECANCELED and not
    // another time-out.
    in->cancel();
    EXPECT_EQ(in->read_block(got, 1181), -ECANCELED);
}

TEST(SoundCardSim, MixerLogsItsSettingsAndLacksWhatIsRemoved)
{
    using what = zvsim::sound::mixer_setting::what;
    zv_test::sound_card_scope card;
    std::unique_ptr<platform::sound_mixer> mixer;
    // The name matches a part of the card's entry and is case-sensitive, so the lower-case form
    // finds no card.
    EXPECT_EQ(platform::sound().open_mixer("usb pnp", mixer), -ENODEV);
    ASSERT_EQ(platform::sound().open_mixer("USB PnP", mixer), 0);
    EXPECT_EQ(mixer->set_level(platform::mixer_control::playback_master, 0.17), 0);
    EXPECT_EQ(mixer->set_level(platform::mixer_control::capture_master, 1.5), -EINVAL);
    EXPECT_EQ(mixer->set_gain_control(false), 0);
    // Read back: what was set, a fresh card's top and its switch on otherwise.
    double level = -1;
    bool on = true;
    EXPECT_EQ(mixer->get_level(platform::mixer_control::playback_master, level), 0);
    EXPECT_DOUBLE_EQ(level, 0.17);
    EXPECT_EQ(mixer->get_level(platform::mixer_control::capture_master, level), 0);
    EXPECT_DOUBLE_EQ(level, 1.0);
    EXPECT_EQ(mixer->get_gain_control(on), 0);
    EXPECT_FALSE(on);
    // Removal also reaches the mixer that is already open: setting and reading the control both
    // give -ENODEV from here on.
    card->remove_control(platform::mixer_control::capture_master);
    card->remove_gain_control();
    EXPECT_EQ(mixer->set_level(platform::mixer_control::capture_master, 1.0), -ENODEV);
    EXPECT_EQ(mixer->set_gain_control(false), -ENODEV);
    EXPECT_EQ(mixer->get_level(platform::mixer_control::capture_master, level), -ENODEV);
    EXPECT_EQ(mixer->get_gain_control(on), -ENODEV);
    const auto log = card->mixer_log();
    // Only settings that took effect are logged. The refused level 1.5, the reads and the attempts
    // on removed controls leave no entry, and the switch set to off is logged as 0.0.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].card, "USB PnP Sound Device");
    EXPECT_EQ(log[0].setting, what::playback_level);
    EXPECT_DOUBLE_EQ(log[0].value, 0.17);
    EXPECT_EQ(log[1].setting, what::gain_control);
    EXPECT_EQ(log[1].value, 0.0);
}

}  // namespace
