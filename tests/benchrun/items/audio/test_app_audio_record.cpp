// The application-mode recording and its analysis: the parameters and their
// checks, the windows cut from a stereo recording of the simulated card, the
// spectrum and noise judgements, the dumps, and the spectrum's scale as the
// analysis reads it.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "app_mode_rig.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "support/sanitizer_build.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;

namespace test_app_audio_record {

constexpr std::uint32_t u32_max = 0xFFFFFFFFu;

std::string params_text(std::uint32_t total, std::uint32_t pwr_offset, std::uint32_t pwr_time,
                        std::uint32_t noise_offset, std::uint32_t noise_time, double up, double down,
                        double left = 60.0, double right = 60.0)
{
    return zvbttool::format_string("TOTAL_RECORD_TIME %u PWR_ANALYSIS_OFFSET %u PWR_ANALYSIS_TIME %u "
                                   "PWR_LIMIT_LEFT %s PWR_LIMIT_RIGHT %s NOISE_ANALYSIS_OFFSET %u "
                                   "NOISE_ANALYSIS_TIME %u NOISE_UP_LIMIT %s NOISE_DOWN_LIMIT %s",
                                   total, pwr_offset, pwr_time, zv_test::exact(left).c_str(),
                                   zv_test::exact(right).c_str(), noise_offset, noise_time,
                                   zv_test::exact(up).c_str(), zv_test::exact(down).c_str());
}

TEST(AppAudioParams, ReadAndChecked)
{
    struct row {
        const char* name;
        std::string text;
        bool valid;
        std::uint32_t total;
        std::uint32_t pwr_time;
        double noise_down;
    };
    const row rows[] = {
        {"power window ends at the recording's end", params_text(5, 3, 2, 0, 5, 10, -10), true, 5, 2, -10},
        {"power window past the end", params_text(5, 3, 3, 0, 1, 10, -10), false, 5, 3, -10},
        {"offset + time wraps in 32 bits", params_text(5, 1, u32_max, 0, 1, 10, -10), false, 5, u32_max, -10},
        {"noise offset + time wraps in 32 bits", params_text(5, 0, 1, 2, u32_max - 1, 10, -10), false, 5, 1, -10},
        {"noise offset past the end", params_text(5, 0, 1, 6, 0, 10, -10), false, 5, 1, -10},
        {"lower noise limit equal to the upper", params_text(5, 0, 1, 1, 1, 7.5, 7.5), true, 5, 1, 7.5},
        {"lower noise limit above the upper", params_text(5, 0, 1, 1, 1, 7.5, 7.5001), false, 5, 1, 7.5001},
        {"the longest recording without a wrap", params_text(4294968, 0, 1, 1, 1, 10, -10), true, 4294968, 1, -10},
        {"reading stops at the first missing key",
         "TOTAL_RECORD_TIME 5 PWR_ANALYSIS_OFFSET 0 PWR_LIMIT_LEFT 3 PWR_LIMIT_RIGHT 3 NOISE_ANALYSIS_OFFSET 0 "
         "NOISE_ANALYSIS_TIME 1 NOISE_UP_LIMIT 1 NOISE_DOWN_LIMIT -1",
         false, 5, 0, 0},
        {"a malformed value", "TOTAL_RECORD_TIME five", false, 0, 0, 0},
        {"empty", "", false, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        br::app_audio_params p;
        EXPECT_EQ(br::read_app_audio_params(p, r.text), r.valid);
        EXPECT_EQ(p.TOTAL_RECORD_TIME, r.total);
        EXPECT_EQ(p.PWR_ANALYSIS_TIME, r.pwr_time);
        EXPECT_EQ(p.NOISE_DOWN_LIMIT, r.noise_down);
    }
}

// A recording of the chip's own sound on the simulated card.
class AppAudioRecord : public zv_test::audio_item_test {
public:
    AppAudioRecord()
    {
        card->detach_all();
        card->attach(zvsim::vdut::app_sound_source(sound));
    }

    // The chip's sound: tones for the first two blocks, then noise within [down, up].
    void play(int down = -53, int up = 37, std::uint32_t power_blocks = 1)
    {
        sound->set(zv_test::app_mode_test::placed_sound(power_blocks, 2, down, up));
        sound->start();
    }

    std::shared_ptr<zvsim::vdut::app_sound_state> sound = std::make_shared<zvsim::vdut::app_sound_state>();
};

TEST_F(AppAudioRecord, WindowsFromTheStereoRecording)
{
    play();
    br::app_audio_params p;
    ASSERT_TRUE(br::read_app_audio_params(p, params_text(5, 0, 1, 3, 2, 37, -53)));
    ASSERT_TRUE(br::run_audio_record(p, 5000));
    // 5000 ms counts 220500 values, taken in whole blocks of 4000.
    EXPECT_EQ(p.total_raw.size(), 224000u);
    EXPECT_EQ(p.fft_raw.size(), 44100u);
    ASSERT_EQ(p.noise.size(), 88200u);
    std::vector<double> window(p.total_raw.begin() + 3 * 44100, p.total_raw.begin() + 5 * 44100);
    std::sort(window.begin(), window.end());
    EXPECT_EQ(p.noise, window);
    EXPECT_EQ(p.noise.front(), -53.0);
    EXPECT_EQ(p.noise.back(), 37.0);
    // The power window holds the interleaved left and right tone from the start.
    EXPECT_EQ(p.fft_raw[0], p.total_raw[0]);
    EXPECT_DOUBLE_EQ(p.fft_raw[2 * 10 + 0], std::round(8000.0 * std::sin(2 * std::numbers::pi *
                                                                          zv_test::placed_hz(186, 1) * 10 / 44100.0)));
    EXPECT_DOUBLE_EQ(p.fft_raw[2 * 10 + 1], std::round(8000.0 * std::sin(2 * std::numbers::pi *
                                                                          zv_test::placed_hz(223, 1) * 10 / 44100.0)));

    br::check_noise(p);
    EXPECT_TRUE(p.noise_ok);   // a maximum equal to its limit passes
    EXPECT_EQ(p.NOISE_UP_VAL, 37.0);
    EXPECT_EQ(p.NOISE_DOWN_VAL, -53.0);
    p.NOISE_UP_LIMIT = 36.5;
    br::check_noise(p);
    EXPECT_FALSE(p.noise_ok);
    p.NOISE_UP_LIMIT = 37.0;
    p.NOISE_DOWN_LIMIT = -52.5;
    br::check_noise(p);
    EXPECT_FALSE(p.noise_ok);

    br::check_fft_power(p);
    // Each tone reaches its bin at half its amplitude in the mixed decimated series.
    EXPECT_NEAR(p.PWR_FFT_LEFT, 20 * std::log10(4000.0), 0.05);
    EXPECT_NEAR(p.PWR_FFT_RIGHT, 20 * std::log10(4000.0), 0.05);
    EXPECT_TRUE(p.power_ok);
}

TEST_F(AppAudioRecord, RefusedWindows)
{
    struct row {
        const char* name;
        std::uint32_t pwr_offset, pwr_time, noise_offset, noise_time;
    };
    // 3000 ms record 132300 values, 136000 in whole blocks: three windows' blocks and some.
    const row rows[] = {
        {"empty power window", 0, 0, 0, 1},
        {"power window past the end", 3, 1, 0, 1},
        {"noise window past the end", 0, 1, 2, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        play();
        zv_test::trace_capture trace;
        br::app_audio_params p;
        p.PWR_ANALYSIS_OFFSET = r.pwr_offset;
        p.PWR_ANALYSIS_TIME = r.pwr_time;
        p.NOISE_ANALYSIS_OFFSET = r.noise_offset;
        p.NOISE_ANALYSIS_TIME = r.noise_time;
        EXPECT_FALSE(br::run_audio_record(p, 3000));
        EXPECT_TRUE(trace.contains("[ERROR] Get raw datas fail"));
    }
}

TEST_F(AppAudioRecord, RecordingFailures)
{
    br::app_audio_params p;
    {
        zv_test::trace_capture trace;
        card->fail_read_at(2, -EIO);
        EXPECT_FALSE(br::run_audio_record(p, 1000));
        EXPECT_TRUE(trace.contains("[ERROR] Record fail"));
    }
    // A sanitizer's operator new ends the program instead of throwing.
#if !defined(ZV_TEST_UNDER_ASAN) && !defined(ZV_TEST_UNDER_TSAN)
    {
        // TOTAL_RECORD_TIME 4294968 asks 4294968000 ms, not the 704 ms of a 32-bit wrap,
        // and a target the process cannot hold fails at once.
        zv_test::trace_capture trace;
        EXPECT_FALSE(br::run_audio_record(p, std::uint64_t{4294968} * 1000));
        EXPECT_TRUE(trace.contains_text("no room for 189408088800 values"));
        EXPECT_TRUE(trace.contains("[ERROR] Record fail"));
    }
#endif
    {
        zvbttool::dc_set_string(br::SOUNDCARD_NAME, "");
        EXPECT_FALSE(br::run_audio_record(p, 1000));
    }
}

TEST_F(AppAudioRecord, EmptyNoiseWindowFails)
{
    br::app_audio_params p;
    p.NOISE_UP_LIMIT = 10;
    p.NOISE_DOWN_LIMIT = -10;
    br::check_noise(p);
    EXPECT_FALSE(p.noise_ok);
    EXPECT_EQ(p.NOISE_UP_VAL, 0.0);
    EXPECT_EQ(p.NOISE_DOWN_VAL, 0.0);
}

// The left level below its limit ends the judgement before the right one,
// whose level is still computed.
TEST_F(AppAudioRecord, LeftBelowItsLimitStopsFirst)
{
    play();
    br::app_audio_params p;
    ASSERT_TRUE(br::read_app_audio_params(p, params_text(5, 0, 1, 3, 2, 37, -53, 80.0, 80.0)));
    ASSERT_TRUE(br::run_audio_record(p, 5000));
    zv_test::trace_capture trace;
    br::check_fft_power(p);
    EXPECT_FALSE(p.power_ok);
    EXPECT_TRUE(trace.contains(zvbttool::format_string("[ERROR] left fft %.4f < left limit 80.0000", p.PWR_FFT_LEFT)));
    EXPECT_FALSE(trace.contains_text("right fft"));
    EXPECT_NEAR(p.PWR_FFT_RIGHT, 20 * std::log10(4000.0), 0.05);
    EXPECT_TRUE(trace.contains("[INFO] one point Hz = 5.3833007812, more than 1k point = 186, more than 1.2k point = 223"));
    p.PWR_LIMIT_LEFT = p.PWR_FFT_LEFT;   // equal passes
    trace.clear();
    br::check_fft_power(p);
    EXPECT_FALSE(p.power_ok);
    EXPECT_TRUE(trace.contains(zvbttool::format_string("[ERROR] right fft %.4f < right limit 80.0000", p.PWR_FFT_RIGHT)));
}

TEST_F(AppAudioRecord, DumpsNamedWithTheirWaves)
{
    zv_test::scratch_dir folder;
    zvbttool::dc_set_bool(br::DEBUG_ENABLE_AUDIO_LOG, true);
    zvbttool::dc_set_string(br::DEBUG_AUDIO_LOG_PATH, folder.path().string());
    play();
    br::app_audio_params p;
    ASSERT_TRUE(br::read_app_audio_params(p, params_text(3, 0, 1, 2, 1, 37, -53)));
    ASSERT_TRUE(br::run_audio_record(p, 3000));
    br::check_fft_power(p);
    std::map<std::string, int> kinds;   // "<name>.csv" / "<name>.wav" -> count
    for (const std::string& name : zv_test::scratch_dir::names(folder.path())) {
        const std::size_t cut = name.find("_44k_16_");
        ASSERT_NE(cut, std::string::npos) << name;
        ++kinds[name.substr(0, cut) + name.substr(name.rfind('.'))];
    }
    const std::map<std::string, int> expected = {
        {"total_raw.csv", 1}, {"total_raw.wav", 1}, {"fft_raw.csv", 1},    {"fft_raw.wav", 1},
        {"noise_raw.csv", 1}, {"noise_raw.wav", 1}, {"noise_sort.csv", 1}, {"noise_sort.wav", 1},
        {"fft.csv", 1},
    };
    EXPECT_EQ(kinds, expected);
}

// The analysis reads the interleaved window decimated by ⌊count / 8192⌋ at
// 5.383 Hz a bin as written: tones placed where that reading finds them
// pass, a 1 kHz and 1.2 kHz pair is not found in the judged bins.
TEST(AppAudioScale, AsTheAnalysisReadsIt)
{
    // An interleaved window of `blocks` blocks: left holds the tones of `left`, right those of `right`.
    const auto window = [](std::uint32_t blocks, std::vector<double> left, std::vector<double> right) {
        std::vector<double> values(std::size_t{blocks} * 44100);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double t = static_cast<double>(i / 2) / 44100.0;
            double v = 0.0;
            for (const double hz : (i % 2 == 0 ? left : right))
                v += 8000.0 * std::sin(2 * std::numbers::pi * hz * t);
            values[i] = v;
        }
        return values;
    };
    const double found = 20 * std::log10(4000.0) - 0.05;   // a tone at half amplitude, on its bin
    const double full = 20 * std::log10(8000.0) - 0.05;    // a whole tone
    struct row {
        const char* name;
        std::uint32_t blocks;
        std::vector<double> left, right;
        double left_at_least, right_at_least;   // nullopt-like: NAN means "below 40 dB"
    };
    const row rows[] = {
        // An odd step alternates the channels: each tone at half its amplitude.
        {"1 block, placed", 1, {zv_test::placed_hz(186, 1)}, {zv_test::placed_hz(223, 1)}, found, found},
        // An even step reads the left channel alone: both bins come from it.
        {"2 blocks, placed on the left", 2, {zv_test::placed_hz(186, 2), zv_test::placed_hz(223, 2)}, {}, full, full},
        {"2 blocks, right tone unheard", 2, {zv_test::placed_hz(186, 2)}, {zv_test::placed_hz(223, 2)}, full, NAN},
        {"1 kHz and 1.2 kHz", 1, {1000.0}, {1200.0}, NAN, NAN},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        br::app_audio_params p;
        p.fft_raw = window(r.blocks, r.left, r.right);
        p.PWR_LIMIT_LEFT = std::isnan(r.left_at_least) ? -1000.0 : r.left_at_least;
        p.PWR_LIMIT_RIGHT = std::isnan(r.right_at_least) ? -1000.0 : r.right_at_least;
        br::check_fft_power(p);
        EXPECT_TRUE(p.power_ok) << p.PWR_FFT_LEFT << " " << p.PWR_FFT_RIGHT;
        if (std::isnan(r.left_at_least)) {
            EXPECT_LT(p.PWR_FFT_LEFT, 40.0);
        }
        if (std::isnan(r.right_at_least)) {
            EXPECT_LT(p.PWR_FFT_RIGHT, 40.0);
        }
    }
}

}  // namespace
