// The tone measurement on the simulated card with a programmable source: the
// figures held against a direct DFT of the recorded values, and every way the
// measurement gives no figures.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <optional>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/run_settings.h"
#include "benchrun/items/audio/soundcard/audiolib.h"
#include "benchrun/items/audio/soundcard/wave_streams.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "support/sleep_recorder.h"
#include "support/sound_card_scope.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;

namespace test_tone_measurement {

// The amplitude of bin k of the first 8192 values (every step-th of them when
// there are more than 16383), computed directly.
double dft_amplitude(const std::vector<double>& values, std::size_t k)
{
    // With 8192 to 16383 values the step is 1, with 20000 it is 2. Fewer than 8192 would make it
    // 0, so a caller checks the size first.
    const std::size_t step = values.size() / 8192;
    std::complex<double> sum;
    for (std::size_t n = 0; n < 8192; ++n)
        sum += values[n * step] * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * n) / 8192.0);
    // The factor 2 / 8192 turns the sum into the amplitude of a real sine lying on bin k, because
    // such a sine splits evenly between bin k and its mirror 8192 - k.
    return 2.0 * std::abs(sum) / 8192.0;
}

// An amplitude of exactly zero gives minus infinity, not an error.
double dft_db(const std::vector<double>& values, std::size_t k) { return 20.0 * std::log10(dft_amplitude(values, k)); }

// Members are built before the constructor body runs, so the settings are published with the sleep
// recorder and the simulated card already in place. The card starts without a source; a test that
// wants sound to come back attaches one.
class ToneMeasurement : public testing::Test {
protected:
    ToneMeasurement() { zv_test::publish_sound_card_settings(); }

    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
};

zvsim::sound::audio_source tone_at(double gain_db)
{
    zvsim::sound::audio_source source;
    source.paths[0].gain_db = gain_db;
    source.paths[1].gain_db = gain_db;
    return source;
}

// Checks each row in two ways: the figures are recomputed from the samples the record kept, and
// then, where the row gives them, compared with the absolute levels its source should produce.
TEST_F(ToneMeasurement, FiguresFollowTheRecordedValues)
{
    struct row {
        const char* name;
        zvsim::sound::audio_source source;
        // An empty optional skips the check. In the harmonic row the spur is the harmonic itself,
        // which is pinned by its bin instead.
        std::optional<double> peak_db;   // about
        std::optional<double> delta_db;  // about
        // Bins are 5.3833 Hz apart, so the 2nd harmonic of a 1 kHz tone falls at 2000 / 5.3833 =
        // 371.5, and either neighbour may come out higher.
        std::size_t spur_bin_low, spur_bin_high;   // 0: not checked
    };
    zvsim::sound::audio_source harmonic = tone_at(-10.0);
    harmonic.second = 2.0 * std::pow(10.0, -30.0 / 20.0);   // a 2nd harmonic 30 dB under full scale
    const row rows[] = {
        {"clean tone at -10 dB", tone_at(-10.0), 79.47, 51.7, 0, 0},
        {"2nd harmonic", harmonic, 79.47, std::nullopt, 371, 372},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        card->detach_all();
        card->attach(r.source);
        br::audio_buffers record;
        ASSERT_TRUE(br::play_and_record_tone(record, false, false));
        // Keeps dft_amplitude within its precondition before the loop below calls it.
        ASSERT_GE(record.samples.size(), 8192u);
        // 8192 real values give 4096 bins below half the sample rate. The 11 tone bins are 181 to
        // 191, about 974 to 1028 Hz.
        ASSERT_EQ(record.spectrum.size(), 4096u);
        ASSERT_EQ(record.tone_bins_db.size(), 11u);
        // Starting at 0 instead of minus infinity mirrors the measurement, whose peak stays at 0
        // when no tone bin rises above 0 dB.
        double peak = 0.0;
        for (std::size_t k = 181; k <= 191; ++k) {
            const double db = dft_db(record.samples, k);
            EXPECT_NEAR(record.tone_bins_db[k - 181], db, 1e-4);   // the FFT's 2π is single precision
            peak = std::max(peak, db);
        }
        EXPECT_NEAR(record.peak_db, peak, 1e-4);
        // Rounds because the quotient of two doubles can land just under the whole number, and a
        // plain cast would then pick the bin below.
        const std::size_t bin = static_cast<std::size_t>(std::lround(record.spur_hz / br::tone_bin_hz));
        EXPECT_NEAR(record.spur_db, dft_db(record.samples, bin), 1e-4);
        if (r.peak_db) {
            EXPECT_NEAR(record.peak_db, *r.peak_db, 0.05);
        }
        if (r.delta_db) {
            EXPECT_NEAR(record.peak_db - record.spur_db, *r.delta_db, 0.5);
        }
        if (r.spur_bin_low != 0) {
            EXPECT_GE(bin, r.spur_bin_low);
            EXPECT_LE(bin, r.spur_bin_high);
            EXPECT_DOUBLE_EQ(record.spur_hz, static_cast<double>(bin) * 5.38330078125);
        }
    }
}

// Feeds made-up spectra straight into the analysis, without the card, so that exact levels and
// ties can be set. The input is amplitudes, not dB: 100 becomes 40 dB and 10 becomes 20 dB.
TEST_F(ToneMeasurement, LevelsMustRiseAboveZeroAndTheLowerOfEqualSpursWins)
{
    struct row {
        const char* name;
        std::vector<double> spectrum;
        double peak_db, spur_db, spur_hz;
    };
    // 20 * log10(0.5) is about -6 dB, so no bin here may move a figure away from 0.
    std::vector<double> quiet(4096, 0.5);        // every bin under 0 dB
    std::vector<double> equal(4096, 0.5);
    // Bin 185 lies inside the tone range 181 to 191; 600 and 400 lie outside it and compete as
    // spurs.
    equal[185] = 100.0;
    equal[600] = 10.0;
    equal[400] = 10.0;
    const row rows[] = {
        {"silence", std::vector<double>(4096, 0.0), 0.0, 0.0, 0.0},
        {"a tone under 0 dB", quiet, 0.0, 0.0, 0.0},
        {"two equal spurs", equal, 40.0, 20.0, 400 * 5.38330078125},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        br::audio_buffers record;
        br::analyse_tone_spectrum(record, r.spectrum);
        EXPECT_DOUBLE_EQ(record.peak_db, r.peak_db);
        EXPECT_DOUBLE_EQ(record.spur_db, r.spur_db);
        EXPECT_DOUBLE_EQ(record.spur_hz, r.spur_hz);
        EXPECT_EQ(record.tone_bins_db.size(), 11u);
    }
}

TEST_F(ToneMeasurement, SilenceLeavesTheFiguresAtZero)
{
    br::audio_buffers record;
    // Hearing nothing counts as a completed measurement, so the call succeeds; only the figures
    // show the silence.
    ASSERT_TRUE(br::play_and_record_tone(record, false, false));   // no source: nothing comes back
    EXPECT_EQ(record.peak_db, 0.0);
    EXPECT_EQ(record.spur_db, 0.0);
    EXPECT_EQ(record.spur_hz, 0.0);
    ASSERT_EQ(record.tone_bins_db.size(), 11u);
    // The single bins are not held at 0 as the peak is: an amplitude of zero goes through the
    // logarithm as it is.
    for (const double db : record.tone_bins_db)
        EXPECT_EQ(db, -std::numeric_limits<double>::infinity());
}

TEST_F(ToneMeasurement, WithoutANameOrToneTheCardIsNotTouched)
{
    struct row {
        const char* name;
        const std::string* key;
        bool stereo, left;
        bool empty_value;
    };
    const row rows[] = {
        {"no card name", &br::SOUNDCARD_NAME, false, false, false},
        {"empty card name", &br::SOUNDCARD_NAME, false, false, true},
        {"no mono tone", &br::AUDIO_RAW_DATA_1K_TONE, false, false, false},
        {"empty left tone", &br::AUDIO_RAW_DATA_1K_TONE_STEREO_L, true, true, true},
        {"no right tone", &br::AUDIO_RAW_DATA_1K_TONE_STEREO_R, true, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Puts back what the previous row removed or emptied, so that each row lacks just its own
        // key.
        zv_test::publish_sound_card_settings();
        // A missing key and a key with an empty value must be refused alike. The card name is
        // stored as a string, the tones as bytes.
        if (!r.empty_value)
            zvbttool::dc_remove_element(*r.key);
        else if (*r.key == br::SOUNDCARD_NAME)
            zvbttool::dc_set_string(*r.key, "");
        else
            zvbttool::dc_set_bytes(*r.key, {});
        br::audio_buffers record;
        // A stale figure, to show that the record is reset even when the call gives up before
        // using the card.
        record.peak_db = 5.0;
        EXPECT_FALSE(br::play_and_record_tone(record, r.stereo, r.left));
        EXPECT_EQ(record.peak_db, 0.0);
        EXPECT_EQ(card->blocks_written(), 0u);
        EXPECT_EQ(card->blocks_read(), 0u);
    }
}

TEST_F(ToneMeasurement, StereoTonesPlayInTheirPositions)
{
    for (const bool left : {true, false}) {
        SCOPED_TRACE(left);
        // Without this the second pass would examine the bytes played for the left side.
        card->clear_logs();
        std::string name;
        std::vector<std::uint8_t> pcm;
        ASSERT_TRUE(br::get_tone_data(name, true, left, pcm));
        EXPECT_EQ(name, "USB PnP Sound Device");
        EXPECT_EQ(pcm.size(), 352800u);
        br::audio_buffers record;
        ASSERT_TRUE(br::play_and_record_tone(record, true, left));
        const std::vector<std::uint8_t> played = card->played_bytes();
        ASSERT_GE(played.size(), 4000u);
        // The silent side must be zero in every frame, while one nonzero sample is enough for the
        // tone, since a sine passes through zero.
        bool silent_side = true;
        bool tone_side = false;
        // A frame is 4 bytes, two for the left sample and two for the right; the loop covers the
        // first 1000 frames.
        for (std::size_t i = 0; i + 3 < 4000; i += 4) {
            // Hides the helper function of the same name; here it is a byte offset.
            const std::size_t tone_at = left ? i : i + 2;
            const std::size_t zero_at = left ? i + 2 : i;
            silent_side = silent_side && played[zero_at] == 0 && played[zero_at + 1] == 0;
            tone_side = tone_side || played[tone_at] != 0 || played[tone_at + 1] != 0;
        }
        EXPECT_TRUE(silent_side);
        EXPECT_TRUE(tone_side);
    }
}

// A recording that delivers one short block (4000 values where the analysis
// needs 8192) gives no figures and leaves the record reset.
TEST_F(ToneMeasurement, FewerThan8192ValuesGiveNoFigures)
{
    card->attach(tone_at(-10.0));
    const zvbttool::zvbtdev::audiolib_type lib(L"USB PnP Sound Device");
    const auto in = lib.create_wave_in(false);
    ASSERT_TRUE(in->record(50));
    const std::vector<double> one_block = in->samples();
    ASSERT_EQ(one_block.size(), 4000u);
    struct row {
        const char* name;
        std::vector<double> values;
        bool analysed;
    };
    const row rows[] = {
        {"one short block", one_block, false},
        {"8191 values", std::vector<double>(8191, 100.0), false},
        {"8192 values", std::vector<double>(8192, 100.0), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        br::audio_buffers record;
        // Stale values in several fields: a refused analysis must clear them, not merely leave
        // them alone.
        record.peak_db = 5.0;
        record.spur_hz = 7.0;
        record.samples = {1.0};
        record.tone_bins_db = {1.0};
        EXPECT_EQ(br::analyse_recorded_tone(record, r.values), r.analysed);
        EXPECT_EQ(record.samples.size(), r.analysed ? r.values.size() : 0u);
        EXPECT_EQ(record.spectrum.size(), r.analysed ? 4096u : 0u);
        EXPECT_EQ(record.tone_bins_db.size(), r.analysed ? 11u : 0u);
        // The energy of a constant sits in bin 0, so the tone bins stay under 0 dB and the peak is
        // 0 even in the analysed row.
        EXPECT_EQ(record.peak_db, 0.0);   // a constant has no tone
        EXPECT_EQ(record.spur_hz, 0.0);
    }
}

TEST_F(ToneMeasurement, AFailedRecordingOrPlaybackGivesNoFigures)
{
    struct row {
        const char* name;
        bool fail_read;
    };
    for (const row& r : {row{"recording fails", true}, row{"playback dies", false}}) {
        SCOPED_TRACE(r.name);
        // Hides the fixture's card, so a failure programmed for one row cannot reach the next.
        const zv_test::sound_card_scope card;   // a card of its own per row
        card->attach(tone_at(-10.0));
        if (r.fail_read)
            card->fail_read_at(1, -5);
        else
            card->fail_write_at(1, -5);
        br::audio_buffers record;
        // Must be gone after the failure, so that old samples cannot pass for a new recording.
        record.samples = {1.0};
        EXPECT_FALSE(br::play_and_record_tone(record, false, false));
        EXPECT_EQ(record.peak_db, 0.0);
        EXPECT_TRUE(record.samples.empty());
        EXPECT_TRUE(record.spectrum.empty());
    }
}

}  // namespace
