// The recording and playback streams on the simulated sound card, on each
// thread's virtual clock: whole blocks counted as values, the bounded block
// wait, failures at a block, the looping playback and its refusals.

#include <gtest/gtest.h>

#include <cerrno>

#include "benchrun/items/audio/soundcard/wave_streams.h"
#include "support/eventually.h"
#include "support/sound_card_scope.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"

namespace test_wave_streams {

using zvbttool::handle;
using zvbttool::zvbtdev::audiolib_type;
using waveIn = audiolib_type::waveIn_type;
using waveOut = audiolib_type::waveOut_type;

const std::wstring card_name = L"USB PnP Sound Device";

// The argument counts single samples of two bytes: 1000 values give 2000 bytes. A stereo stream
// takes the same bytes as interleaved pairs, so there they last half as long.
std::vector<std::uint8_t> tone_pcm(std::size_t values)
{
    std::vector<double> tone;
    audiolib_type::make_sine(1000, 44100, 32767, tone, values);
    std::vector<std::uint8_t> pcm;
    audiolib_type::to_pcm_bytes(pcm, 16, tone);
    return pcm;
}

class WaveStreams : public ::testing::Test {
protected:
    WaveStreams() { card->attach(zvsim::sound::audio_source{}); }

    // Members are destroyed in reverse order, so the clock and the trace capture outlive the card.
    zv_test::thread_virtual_clock clock;
    zv_test::trace_capture traces;
    zv_test::sound_card_scope card;
    audiolib_type lib{card_name};
};

TEST_F(WaveStreams, RecordReadsWholeBlocksAndCountsValues)
{
    struct row {
        bool stereo;
        std::uint32_t ms;
        std::size_t values;
        std::uint64_t slept_ms;   // the blocks' duration on the sample clock
    };
    // A block is 4000 values, but its time follows from frames: 12000 / 44100 s is 272 ms in mono,
    // 6000 / 44100 s is 136 ms in stereo and 48000 / 44100 s is 1088 ms, fractions dropped.
    const row rows[] = {
        {false, 200, 12000, 272},   // a target of 8820 values: three blocks of 4000
        {true, 200, 12000, 136},    // the same values, as 6000 frames: half the time
        {false, 1000, 48000, 1088},  // 44100 values: twelve blocks
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.ms);
        const handle<waveIn> in = lib.create_wave_in(r.stereo);
        // The clock's total runs on from row to row, so only the difference belongs to this
        // recording.
        const std::uint64_t before = zv_test::thread_virtual_clock::slept_ms();
        ASSERT_TRUE(in->record(r.ms));
        EXPECT_EQ(in->samples().size(), r.values);
        EXPECT_EQ(zv_test::thread_virtual_clock::slept_ms() - before, r.slept_ms);
        EXPECT_FALSE(in->is_open());   // closed between recordings
        EXPECT_TRUE(traces.contains("record size " + std::to_string(r.values)));
    }
}

TEST_F(WaveStreams, ALongRecordingAsksForAllItsValues)
{
    // 98 s × 44100 / 1000 = 4,321,800 values (not the 26,832 of a 32-bit product).
    const handle<waveIn> in = lib.create_wave_in(false);
    ASSERT_TRUE(in->record(98000));
    // 4,321,800 / 4000 is 1080.45, rounded up to 1081 whole blocks.
    EXPECT_EQ(in->samples().size(), 1081u * 4000u);
}

TEST_F(WaveStreams, AStalledReadFailsAfterItsBound)
{
    card->stall_reads(true);
    const handle<waveIn> in = lib.create_wave_in(false);
    // A mono block lasts 4000 / 44100 s, or 90.7 ms, rounded up to 91. The bound is twice that
    // plus a second: 1182 ms.
    EXPECT_EQ(in->block_wait_ms(), 2 * 91 + 1000u);
    const std::uint64_t before = zv_test::thread_virtual_clock::slept_ms();
    EXPECT_FALSE(in->record(200));
    // Exactly one bound is spent: 200 ms needs three blocks, but the recording gives up at the
    // first one that does not arrive.
    EXPECT_EQ(zv_test::thread_virtual_clock::slept_ms() - before, 1182u);
    EXPECT_TRUE(traces.contains("record error :-110"));
    EXPECT_FALSE(in->is_open());
}

TEST_F(WaveStreams, AReadFailingAtABlockFailsTheRecordingAndTheNextOneRecords)
{
    // Blocks are numbered from 0, so the third read fails, well short of the twelve that 1000 ms
    // takes. The failure strikes once: the same stream then records 200 ms.
    card->fail_read_at(2, -EIO);
    const handle<waveIn> in = lib.create_wave_in(false);
    EXPECT_FALSE(in->record(1000));
    EXPECT_TRUE(traces.contains("record error :-5"));
    EXPECT_EQ(card->blocks_read(), 3u);
    EXPECT_FALSE(in->is_open());
    EXPECT_TRUE(in->record(200));
}

TEST_F(WaveStreams, AnOpenRefusedOrAnUnknownCardFails)
{
    card->refuse_open(zvbttool::platform::sound_direction::capture, -EBUSY);
    // record() opens the device itself, so a refused open comes back as its false result.
    EXPECT_FALSE(lib.create_wave_in(false)->record(200));
    card->refuse_open(zvbttool::platform::sound_direction::playback, -EBUSY);
    EXPECT_FALSE(lib.create_wave_out(false)->play(tone_pcm(100)));
    EXPECT_FALSE(audiolib_type(L"Other Card").create_wave_out(false)->open());
}

TEST_F(WaveStreams, PlayRefusesEmptyOrBrokenDataAndASecondPlay)
{
    struct row {
        bool stereo;
        std::size_t bytes;
    };
    // A 16-bit frame is 2 bytes in mono and 4 in stereo, so 3 bytes leave one over and 6 leave
    // two. Data must be a whole, nonzero number of frames.
    for (const row r : {row{false, 0}, row{false, 3}, row{true, 6}}) {
        SCOPED_TRACE(r.bytes);
        const handle<waveOut> out = lib.create_wave_out(r.stereo);
        EXPECT_FALSE(out->play(std::vector<std::uint8_t>(r.bytes, 0x11)));
        EXPECT_FALSE(out->is_active());
    }
    const handle<waveOut> out = lib.create_wave_out(false);
    ASSERT_TRUE(out->play(tone_pcm(1000)));
    // While a playback is active, a second play and a change of format are both refused; stop()
    // makes the format settable again.
    EXPECT_FALSE(out->play(tone_pcm(1000)));
    EXPECT_FALSE(out->set_format(44100, 2, 16));
    out->stop();
    EXPECT_FALSE(out->is_active());
    EXPECT_TRUE(out->set_format(44100, 2, 16));
}

TEST_F(WaveStreams, PlayLoopsItsDataAcrossTheEndAndTheRecordingHearsIt)
{
    const std::vector<std::uint8_t> tone = tone_pcm(88200);   // 176400 bytes
    const handle<waveOut> out = lib.create_wave_out(false);
    const handle<waveIn> in = lib.create_wave_in(false);
    ASSERT_TRUE(out->play(tone));
    ASSERT_TRUE(in->record(200));
    const std::vector<double> heard = in->samples();
    // The low byte comes first, and the cast to int16_t restores the sign: FF FF is -1, not 65535.
    // Equality from index 0 also means that the recording starts with the first byte played, with
    // no lead-in.
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], static_cast<std::int16_t>(tone[2 * i] | (tone[2 * i + 1] << 8))) << i;
    // Past the end of the data (22.05 blocks) the loop starts again.
    for (int i = 0; i < 10 && card->blocks_written() < 26; ++i)
        ASSERT_TRUE(in->record(1000));
    out->stop();
    const std::vector<std::uint8_t> played = card->played_bytes();
    // 26 blocks are 208000 bytes, more than the 176400 of the tone, so the comparison below
    // crosses the seam: byte 176400 has to be tone[0] again.
    ASSERT_GE(played.size(), 26u * 8000u);
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], tone[i % tone.size()]) << i;
    EXPECT_FALSE(out->failed());
}

TEST_F(WaveStreams, DataShorterThanABlockRepeatsWithinTheBlock)
{
    std::vector<std::uint8_t> data(100);
    // The bytes 1 to 100 all differ, so a skipped or repeated byte shows up. An 8000-byte block
    // holds the data exactly 80 times.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    const handle<waveOut> out = lib.create_wave_out(false);
    ASSERT_TRUE(out->play(data));
    // play() returns while the output goes on in the background, so the test polls. Two blocks fit
    // in the card's room without a recording to drain them.
    ASSERT_TRUE(zv_test::eventually([this] { return card->blocks_written() >= 2; }));
    out->stop();
    const std::vector<std::uint8_t> played = card->played_bytes();
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], data[i % data.size()]) << i;
}

TEST_F(WaveStreams, StopEndsAPlaybackThatWaitsForRoom)
{
    const handle<waveOut> out = lib.create_wave_out(true);
    ASSERT_TRUE(out->play(tone_pcm(2000)));
    // Nothing records: eight blocks wait and the ninth write waits for room.
    ASSERT_TRUE(zv_test::eventually([this] { return card->blocks_written() >= 8; }));
    out->stop();
    // The ninth write is given up, not completed: stop() must wake it without anything being
    // recorded, and ending this way does not count as a failure.
    EXPECT_EQ(card->blocks_written(), 8u);
    EXPECT_FALSE(out->is_active());
    EXPECT_FALSE(out->is_open());
    EXPECT_FALSE(out->failed());
}

TEST_F(WaveStreams, AWriteFailingMidPlayIsToldByFailed)
{
    // Numbered from 0, this is the fourth write. It lies within the eight blocks that fit without
    // a recording, so the failure is reached although nothing drains the card.
    card->fail_write_at(3, -EIO);
    const handle<waveOut> out = lib.create_wave_out(false);
    ASSERT_TRUE(out->play(tone_pcm(88200)));
    ASSERT_TRUE(zv_test::eventually([&out] { return out->failed(); }));
    EXPECT_TRUE(traces.contains("play error :-5"));
    EXPECT_EQ(card->played().size(), 3u);
    // The dead output no longer holds a recording back: it hears silence after the three blocks.
    const handle<waveIn> in = lib.create_wave_in(false);
    // 500 ms takes six blocks, 24000 values, while only three blocks were played, so the last
    // value lies in the silence.
    ASSERT_TRUE(in->record(500));
    EXPECT_EQ(in->samples().back(), 0.0);
    out->stop();
    // stop() keeps the failure readable; it is the next successful play that clears it.
    EXPECT_TRUE(out->failed());
    ASSERT_TRUE(out->play(tone_pcm(88200)));
    EXPECT_FALSE(out->failed());
}

}  // namespace
