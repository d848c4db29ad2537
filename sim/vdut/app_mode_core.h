#pragma once
// The virtual DUT's application mode and its own sound.
//
// app_sound_state is the chip's tone source: once started it plays a stereo
// tone (left and right frequency and amplitude) for a stretch of frames and
// silence with integer noise between a lower and an upper bound elsewhere,
// both bounds reached within any silent stretch of a few thousand frames, so
// a window of it has known extremes. The simulated card hears it through
// app_sound_source (its frames counted from the start). The application
// mode's link-back starts it and its disconnect stops it; the firmware's
// tone generator command 0xFC39 with (01, 08) starts it as well.
//
// app_mode_core is what the chip runs when a test board powers it in test
// mode 3 (sim/vdut/switching_dut): it reads 0xAA frames on its UART (0xAA, a
// big-endian payload length, the payload, a checksum making the length
// bytes, the payload and itself sum to 0 modulo 256), only while the host's
// end runs at the speed the index in its EEPROM item 30012 selects (other
// bytes are garbage to it). Link-back commands 0x08, 0x05, 0x0A and 0x13 in
// that order link it: the sound starts and P31 rises a set time later (timed
// on the reader's tick_ms64 from its first read after the link-back, so a
// site's virtual clock sees it rise). Frames with a bad checksum, or out of
// order, are ignored. The disconnect (0x02) stops the sound and drops P31.
// It never answers on the line.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/sound/sound_card_sim.h"
#include "sim/vdut/device_core.h"

namespace zvsim::vdut {

class controller;

struct app_sound_settings {
    double left_hz = 1000.0;
    double left_amplitude = 8000.0;    // sample units
    double right_hz = 1200.0;
    double right_amplitude = 8000.0;
    std::int32_t noise_up = 40;        // the silent stretches' largest value
    std::int32_t noise_down = -40;     // and smallest
    std::uint64_t tone_first_frame = 0;    // the tone's stretch, in frames from the start
    std::uint64_t tone_frames = 66150;     // 1.5 s at 44100 Hz
};

class app_sound_state {
public:
    static constexpr double rate = 44100.0;

    void set(const app_sound_settings& settings);
    app_sound_settings settings() const;
    // Starts afresh (frame 0 is the next frame the card captures) or stops.
    void start();
    void stop();
    bool playing() const;
    std::size_t starts() const;
    // The value of a channel at a frame of the card's count of this source.
    double value(std::uint64_t frame, int channel);

private:
    mutable std::mutex lock;
    app_sound_settings now;
    bool on = false;
    bool fresh = false;          // the next frame asked becomes frame 0
    std::uint64_t origin = 0;
    std::size_t started = 0;
};

// The sound as a source of the simulated card.
zvsim::sound::audio_source app_sound_source(const std::shared_ptr<app_sound_state>& sound);

// Wraps the controller's 0xFC39: (01, 08) starts the sound, then the handler before answers.
void install_tone_generator(controller& c, const std::shared_ptr<app_sound_state>& sound);

// The UART speed (bit/s) of an index of EEPROM item 30012; 0 for none.
std::uint32_t app_uart_speed(std::uint8_t index);

class app_mode_core : public device_core {
public:
    // chip: the chip's state (its EEPROM), read under its lock.
    app_mode_core(controller& chip, std::shared_ptr<app_sound_state> sound);

    void attach(output_port* port) override;
    void receive_stream(const std::uint8_t* data, std::size_t size) override;
    void receive_packet(std::uint8_t, const std::uint8_t*, std::size_t) override {}

    // The host's rate on the line (0: unknown, then every byte is read).
    void set_host_baud(std::function<std::uint32_t()> baud);
    // The key whose EEPROM layout places item 30012.
    void set_device_key(std::uint32_t key);
    // P31's rise after the link-back (nullopt: never).
    void set_p31_delay_ms(std::optional<std::uint64_t> ms);

    // A fresh boot: no frame half read, not linked, the sound stopped, P31 low.
    void restart();

    bool linked() const;
    // The P31 line (reading it may start the rise's timing, see above).
    bool p31();
    // Whole frames taken (0xAA to checksum) in order, and those ignored.
    std::vector<byte_vector> frames() const;
    std::size_t ignored() const;
    std::size_t garbled_bytes() const;
    // Every byte the UART delivered since the start, frames and garbage alike.
    std::size_t bytes_received() const;
    // Waits until bytes_received() reaches count or the limit passes; true when it did.
    bool wait_received(std::size_t count, std::chrono::milliseconds limit) const;

private:
    // The expected rate from the EEPROM (0: no valid index).
    std::uint32_t own_speed() const;
    void take_frame();   // lock held

    controller& chip;
    std::shared_ptr<app_sound_state> sound;
    mutable std::mutex lock;
    std::function<std::uint32_t()> host_baud;
    std::uint32_t device_key = 0;
    std::optional<std::uint64_t> p31_delay = 300;
    byte_vector frame;                 // the frame being read
    std::vector<byte_vector> taken;
    std::size_t ignored_count = 0;
    std::size_t garbled = 0;
    std::size_t received = 0;
    mutable std::condition_variable received_more;
    std::size_t next_step = 0;         // link-back commands taken
    bool is_linked = false;
    std::optional<std::uint64_t> first_read;   // tick_ms64 of the first P31 read after the link-back
};

}  // namespace zvsim::vdut
