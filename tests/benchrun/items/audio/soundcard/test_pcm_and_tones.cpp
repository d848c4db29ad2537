// Sample values as PCM bytes, the sine tone, and the device lists the card's
// name is looked up in.

#include <gtest/gtest.h>

#include <cmath>

#include "benchrun/items/audio/soundcard/wave_streams.h"
#include "support/sound_card_scope.h"

namespace test_pcm_and_tones {

using zvbttool::zvbtdev::audiolib_type;

TEST(PcmBytes, ValuesAreTruncatedTowardZeroThenCutToTheirLowBits)
{
    struct row {
        double value;
        unsigned bits;
        std::vector<std::uint8_t> bytes;
    };
    const row rows[] = {
        {-1.0, 16, {0xFF, 0xFF}},
        {32767.9, 16, {0xFF, 0x7F}},
        {-32768.9, 16, {0x00, 0x80}},    // truncated to -32768
        {40000.0, 16, {0x40, 0x9C}},     // beyond 16 bits: the low 16
        {1e20, 16, {0xFF, 0xFF}},        // beyond 32 bits: saturated first
        {-1e20, 16, {0x00, 0x00}},
        {NAN, 16, {0x00, 0x00}},
        {-1.5, 8, {0xFF}},
        {300.0, 8, {0x2C}},
        {1.0, 12, {}},                   // no such width
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        std::vector<std::uint8_t> out = {0xAA};
        audiolib_type::to_pcm_bytes(out, r.bits, {r.value});
        EXPECT_EQ(out, r.bytes);
    }
}

TEST(SineTone, TwoSecondsOfAFullScaleOneKilohertzTone)
{
    std::vector<double> tone = {1.0, 2.0};
    audiolib_type::make_sine(1000, 44100, 32767, tone, 88200);
    ASSERT_EQ(tone.size(), 88200u);
    EXPECT_EQ(tone[0], 0.0);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        // The product in its order, with 2π as 6.283185.
        ASSERT_EQ(tone[i], 32767 * std::sin(static_cast<double>(i) * static_cast<double>(6.283185f) * 1000.0 / 44100.0));
        // Against the exact tone: the phase drifts less than 1e-3 rad over two seconds.
        ASSERT_NEAR(tone[i], 32767 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0), 32767 * 1e-3) << i;
    }
    std::vector<std::uint8_t> pcm;
    audiolib_type::to_pcm_bytes(pcm, 16, tone);
    EXPECT_EQ(pcm.size(), 176400u);
}

TEST(DeviceLists, ACardIsFoundInsideALongerEntryButNotInAnotherLetterCase)
{
    zv_test::sound_card_scope card;
    const std::vector<std::wstring> record = audiolib_type::list_record_devices();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[1], L"Microphone (USB PnP Sound Device)");
    EXPECT_EQ(zvbttool::zvbtdev::find_device(record, L"USB PnP Sound Device"), 1);
    EXPECT_EQ(zvbttool::zvbtdev::find_device(record, L"usb pnp sound device"), -1);
    EXPECT_EQ(zvbttool::zvbtdev::find_device(audiolib_type::list_play_devices(), L"C-Media"), 0);

    // A card in another letter case does not open; an empty list finds nothing.
    const auto stream = audiolib_type(L"usb pnp sound device").create_wave_in(false);
    EXPECT_FALSE(stream->open());
    card->set_cards({});
    EXPECT_TRUE(audiolib_type::list_record_devices().empty());
    EXPECT_FALSE(audiolib_type(L"USB PnP Sound Device").create_wave_in(false)->open());
}

}  // namespace
