// The audio dumps in a scratch folder at a fixed local time: the switch and
// the folder, the files' names and stamps, the WAV header, the CSV lines, two
// dumps with one stamp, and a write that fails part way.

#include <gtest/gtest.h>

#include <filesystem>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/items/audio/soundcard/audio_dump.h"
#include "benchrun/items/audio/soundcard/ciwave.h"
#include "support/file_size_limit.h"
#include "support/fixed_version_date.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/clock.h"

namespace test_audio_dump {

namespace br = zvbttool::benchrun;
using names = std::set<std::string>;

// Stands still, so a stamp made from the tick comes out the same on each call.
std::uint32_t fixed_tick()
{
    return 4660;
}

class AudioDump : public zv_test::station_store_test {
protected:
    // The members below are initialised before this body runs, so the scratch folder exists and
    // the date and tick source are already fixed. Serial 42 then gives every dump the stamp
    // 1231235958_00000042 until a test changes the counter.
    AudioDump()
    {
        zvbttool::dc_set_bool(br::DEBUG_ENABLE_AUDIO_LOG, true);
        zvbttool::dc_set_string(br::DEBUG_AUDIO_LOG_PATH, folder.path().string());
        zvbttool::dc_set_size64(br::SI64_SERIAL_NUM, 42);
    }
    ~AudioDump() override { zvbttool::platform::set_tick_source(previous_tick); }

    names files() const { return zv_test::scratch_dir::names(folder.path()); }
    std::string read(const std::string& name) const { return zv_test::scratch_dir::read(folder.file(name)); }

    zv_test::fixed_version_date date{"1.0", {2026, 12, 31, 23, 59, 58, 0}};
    zv_test::scratch_dir folder;
    // Initialising this member also installs fixed_tick. The destructor puts the saved source
    // back, so later tests don't inherit the frozen tick.
    zvbttool::platform::tick_source previous_tick = zvbttool::platform::set_tick_source(fixed_tick);
};

// Reads four bytes, lowest first; at + 3 must lie inside the string. The casts to an unsigned byte
// keep one such as 0xE4 from being extended with its sign: E4 5D 00 00 gives 0x5DE4 = 24036.
std::uint32_t u32_at(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

TEST_F(AudioDump, TheStampTakesTheSerialCounterOrTheTick)
{
    EXPECT_EQ(br::audio_dump_stamp(), "1231235958_00000042");
    // The tick stands still on the fixed source: its low 32 bits end the stamp.
    const std::string tick = zvbttool::format_string("1231235958_%08d", static_cast<int>(static_cast<std::uint32_t>(zvbttool::tick_ms64())));
    // A counter with all bits set counts as no serial number and gives the same tick stamp as a
    // removed one.
    zvbttool::dc_set_size64(br::SI64_SERIAL_NUM, ~std::uint64_t{0});
    EXPECT_EQ(br::audio_dump_stamp(), tick);
    zvbttool::dc_remove_element(br::SI64_SERIAL_NUM);
    EXPECT_EQ(br::audio_dump_stamp(), tick);
}

TEST_F(AudioDump, WritesTheRecordingItsSpectrumAndTheWave)
{
    std::vector<double> samples(12000, 0.0);
    samples[0] = 1.5;
    samples[1] = -2.75;   // truncated toward zero in the WAV: -2
    samples[2] = 32767.9;
    const std::vector<double> spectrum = {0.25, 10000000.0};
    br::save_audio_dump(samples, spectrum);
    EXPECT_EQ(files(), (names{"raw_44k_16_1231235958_00000042.csv", "fft_8192_8192_1231235958_00000042.csv",
                              "raw_44k_16_1231235958_00000042.wav"}));

    EXPECT_EQ(read("fft_8192_8192_1231235958_00000042.csv"), "0.250000\r\n10000000.000000\r\n");
    const std::string raw = read("raw_44k_16_1231235958_00000042.csv");
    EXPECT_EQ(raw.substr(0, 45), "1.500000\r\n-2.750000\r\n32767.900000\r\n0.000000\r\n");
    // The first three lines take 10 + 11 + 14 = 35 bytes; the other 11997 samples are zeros of 10
    // bytes a line.
    EXPECT_EQ(raw.size(), 35u + 11997u * 10u);

    const std::string wav = read("raw_44k_16_1231235958_00000042.wav");
    ASSERT_EQ(wav.size(), 44u + 24000u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out the file's first 8 bytes: 44 + 24000 - 8 = 24036.
    EXPECT_EQ(u32_at(wav, 4), 24036u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    // Two 16-bit fields read as one number: the format tag is the lower half, the channel count
    // the upper.
    EXPECT_EQ(u32_at(wav, 20), 1u | 1u << 16);          // PCM, one channel
    EXPECT_EQ(u32_at(wav, 24), 44100u);
    EXPECT_EQ(u32_at(wav, 28), 88200u);
    EXPECT_EQ(u32_at(wav, 32), 2u | 16u << 16);         // block align 2, 16 bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32_at(wav, 40), 24000u);
    // The length is given because the second byte is zero and would end the literal early. The
    // samples are 1, -2 and 32767, low byte first.
    EXPECT_EQ(wav.substr(44, 6), std::string("\x01\x00\xFE\xFF\xFF\x7F", 6));
}

TEST_F(AudioDump, NamedDumpsWriteTheWaveOnlyWhenAsked)
{
    br::save_audio_dump_named("left", {1.0, 2.0}, false);
    EXPECT_EQ(files(), (names{"left_44k_16_1231235958_00000042.csv"}));
    br::save_audio_dump_named("right", {1.0, 2.0}, true);
    EXPECT_EQ(files(), (names{"left_44k_16_1231235958_00000042.csv", "right_44k_16_1231235958_00000042.csv",
                              "right_44k_16_1231235958_00000042.wav"}));
    EXPECT_EQ(read("left_44k_16_1231235958_00000042.csv"), "1.000000\r\n2.000000\r\n");
}

TEST_F(AudioDump, TwoDumpsWithOneStampKeepBoth)
{
    br::save_audio_dump({1.0}, {2.0});
    // Date and serial are fixed, so the second dump finds its names taken; its three files get _1
    // before the extension and the first dump's contents stay.
    br::save_audio_dump({3.0}, {4.0});
    EXPECT_EQ(files(), (names{"raw_44k_16_1231235958_00000042.csv", "fft_8192_8192_1231235958_00000042.csv",
                              "raw_44k_16_1231235958_00000042.wav", "raw_44k_16_1231235958_00000042_1.csv",
                              "fft_8192_8192_1231235958_00000042_1.csv", "raw_44k_16_1231235958_00000042_1.wav"}));
    EXPECT_EQ(read("raw_44k_16_1231235958_00000042.csv"), "1.000000\r\n");
    EXPECT_EQ(read("raw_44k_16_1231235958_00000042_1.csv"), "3.000000\r\n");
}

TEST_F(AudioDump, NothingIsWrittenWithTheSwitchOffOrWithoutTheFolder)
{
    zvbttool::dc_set_bool(br::DEBUG_ENABLE_AUDIO_LOG, false);
    br::save_audio_dump({1.0}, {2.0});
    br::save_audio_dump_named("left", {1.0}, true);
    EXPECT_TRUE(files().empty());

    zvbttool::dc_set_bool(br::DEBUG_ENABLE_AUDIO_LOG, true);
    // The missing folder would lie inside the scratch folder, so the empty listing below also
    // shows that the dump didn't create it.
    zvbttool::dc_set_string(br::DEBUG_AUDIO_LOG_PATH, folder.file("missing").string());
    br::save_audio_dump({1.0}, {2.0});
    zvbttool::dc_set_string(br::DEBUG_AUDIO_LOG_PATH, "");
    br::save_audio_dump({1.0}, {2.0});
    EXPECT_TRUE(files().empty());
}

TEST_F(AudioDump, AFailedWriteEndsTheDumpQuietlyAndKeepsTheFilesWritten)
{
    // 4096 lines of 13 bytes make 53248 bytes against a limit of 20000, while the raw CSV needs 20
    // bytes and fits.
    const std::vector<double> spectrum(4096, 1234.5);   // 13 bytes a line: past the limit
    {
        zv_test::file_size_limit limit(20000);
        br::save_audio_dump({1.0, 2.0}, spectrum);
    }
    EXPECT_EQ(read("raw_44k_16_1231235958_00000042.csv"), "1.000000\r\n2.000000\r\n");
    // The wave is absent because the dump writes it after the spectrum, whose failure ends the
    // dump.
    EXPECT_EQ(files().count("raw_44k_16_1231235958_00000042.wav"), 0u);
}

TEST(CiWave, ClosesWithItsSizesAndReopensEmpty)
{
    zv_test::scratch_dir scratch;
    const auto wave = zvbttool::make_ciwave(scratch.file("a.wav").wstring());
    ASSERT_TRUE(wave->open());
    ASSERT_TRUE(wave->append({1, 2, 3, 4}));
    EXPECT_TRUE(wave->close());
    // The data size at offset 40 is read after close and counts the four appended bytes.
    EXPECT_EQ(u32_at(zv_test::scratch_dir::read(scratch.file("a.wav")), 40), 4u);
    ASSERT_TRUE(wave->open());   // created anew
    EXPECT_TRUE(wave->close());
    // Just the 44-byte header is left: reopening dropped the four bytes appended before.
    EXPECT_EQ(zv_test::scratch_dir::read(scratch.file("a.wav")).size(), 44u);
    EXPECT_FALSE(zvbttool::make_ciwave(scratch.file("no/such/folder.wav").wstring())->open());
}

}  // namespace
