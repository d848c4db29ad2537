#pragma once
// The virtual DUT's audio path: the route its played channels take back to
// the sound card, by its own rules (a peer, not the station's reading of them):
//
// - codec registers written by 0xFC69 (mode 0x08: register, value) or through
//   the XMemory window (0xA4F2 register, 0xA4F3 value, 0xA4F1 <- 0x9D);
//   register 0x20 = 0xF1 runs the codec loopback, register 0x34 picks the
//   channel (0x8A the left microphone, 0x89 the right one, 0x88 the line-in
//   channel the gain pair 0x44/0x45 selects: 02 FD left, F9 05 right; any
//   other value both; 0x8A with register 0x22 = 0x09 the mono mix of both);
//   register 0x3E = 0x80 switches the input to the line-in (both channels),
//   0x38 = 0x81 or 0x82 to its left or right channel, and while the line-in
//   is the input the amplifier's select 0x3D = 0x34 or 0x38 does the same; a
//   write of register 0x34 switches back to the microphones;
// - 0xFC3F: mode 1 (alone or with 0F 0F), 03 0F 0F, 3 and 4 with 00 0F (left,
//   right), 7 with 08 00 (both) and 8 with 08 00 (right), mode 0 alone (the
//   DSP path of the running boot's feature); mode 2 stops;
// - the per-model starts in XMemory: 0xAE95 <- 0x5D runs; while mode 1 runs,
//   0xAE80 with bit 5 set and its low nibble 0, and 0xAE82 with its low
//   three bits 0, switch it to
//   the XMemory-selected loopback (and back when either no longer holds);
// - XMemory 0xAE88 <- 0 and an HCI reset stop everything;
// - the boot (an HCI reset) takes the DSP feature from XMemory 0x1DF/0x1EC
//   (the bytes a copy of the EEPROM put there: 00 00 PURE, 60 08 EQ, 18 02
//   FIR, 02 01 TXNR, 04 01 RXNR, anything else PURE), and reads the two-byte
//   audio-path setting at setting_address (0x1D2, 0x33A or 0x341 by model;
//   0: none): a setting whose first byte has bit 0 clear or whose second has
//   bit 3 set leaves the path silent until the next boot;
// - the DSP-ready flag at XMemory 0x767D: after EEPROM 0xC5 = 0xDD, a copy
//   into XMemory and a reset, it reads nonzero for dsp_busy_reads reads, then
//   0 (never 0 when dsp_busy_reads is negative);
// - per route, from one table: the played channel it carries (left, right or
//   the mean of both), a gain in dB, 2nd and 3rd order distortion, a spur,
//   seeded noise and a clipping level; tests change a route's figures;
// - faults: XMemory writes refused at chosen addresses (the status answered).
//
// The model is a source of the simulated card (card_source): the card asks
// it for the route in force once per capture block, without the controller's
// lock, so a stopped path records silence and two DUTs on one card add up.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "sim/sound/sound_card_sim.h"

namespace zvsim::vdut {

class controller;

enum class audio_route : int {
    none,
    codec_line_in_left,
    codec_line_in_right,
    codec_mic_left,
    codec_mic_right,
    codec_both,
    path_mode_1,
    path_3_0f0f,
    path_3_000f,
    path_4_000f,
    path_7_0800,
    path_8_0800,
    dsp_pure,
    dsp_eq,
    dsp_fir,
    dsp_txnr,
    dsp_rxnr,
    xmem_ae95,
    xmem_ae80_ae82,
    count
};

// The played channel a route carries to the card.
enum class played_channel : int { left = 0, right = 1, both = zvsim::sound::played_mean };

// What one route does to the played tone. Amplitudes in sample units; the
// distortion terms on full-scale units as the card's source takes them.
struct route_figures {
    audio_route route;
    const char* name;
    played_channel played;
    double gain_db;
    double second;           // a full-scale sine gets a 2nd harmonic of second/2
    double third;            // and a 3rd of third/4
    double spur_hz;
    double spur_amplitude;
    double noise_peak;
    double clip;             // the route's output clips at ±clip (0: not clipped)
};

class audio_path_state {
public:
    audio_path_state();

    audio_route route() const { return current.load(std::memory_order_acquire); }
    void set_route(audio_route r) { current.store(r, std::memory_order_release); }
    // The path carries the tone back (capture channel c: both carry the same route).
    bool routed(int c = 0) const;

    route_figures figures(audio_route r) const;
    void set_figures(const route_figures& f);
    // The card source's shape of the route in force; nullopt while silent.
    std::optional<zvsim::sound::source_shape> shape() const;

    // XMemory writes at address answered with status (0 takes the fault away).
    void refuse_xmem_write(std::uint16_t address, std::uint8_t status);
    std::optional<std::uint8_t> refused_status(std::uint16_t address) const;

    std::atomic<bool> silent_boot{false};   // this boot's setting keeps the path silent
    std::atomic<audio_route> dsp_feature{audio_route::dsp_pure};   // the running boot's DSP feature
    int dsp_busy_reads = 3;
    std::uint16_t setting_address = 0;
    // Guarded by the controller's lock.
    bool dsp_armed = false;   // 0xC5 = 0xDD copied into XMemory
    int dsp_reads_left = 0;
    bool dsp_booting = false;
    std::uint8_t codec[256] = {};
    audio_route line_input = audio_route::none;   // the line-in route while it is the input

private:
    std::atomic<audio_route> current{audio_route::none};
    mutable std::mutex lock;   // the figures and the refused writes
    std::array<route_figures, static_cast<std::size_t>(audio_route::count)> table;
    std::map<std::uint16_t, std::uint8_t> refused;
};

// The routes' figures before a test changes them, a row per route.
const route_figures& default_route_figures(audio_route r);

// Installs the model's handlers on the controller (over the standard ones).
std::shared_ptr<audio_path_state> install_audio_path_model(controller& c);

// The model as a source of the simulated card; noise seeded with noise_seed.
zvsim::sound::audio_source card_source(const std::shared_ptr<audio_path_state>& model, std::uint32_t noise_seed = 1);

}  // namespace zvsim::vdut
