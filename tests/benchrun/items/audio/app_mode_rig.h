#pragma once
// One site for the application-mode audio items: a chip that runs its
// firmware, boot loader or application mode (switching_dut) on a paced pty,
// wired to the board double (test mode 3 starts its application mode, P31
// reads its line), its own sound on the simulated card, a tester and its
// audio group. Time is the site thread's virtual clock; every pause is logged.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_item_rig.h"
#include "benchrun/items/audio/app_audio_record.h"
#include "benchrun/items/audio/app_mode_items.h"
#include "benchrun/registry/tester_registry.h"
#include "sim/vdut/app_mode_core.h"
#include "sim/vdut/switching_dut.h"
#include "support/eventually.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/base/strings.h"

namespace zv_test {

// The frequency that lands on a bin of the power window's spectrum as the
// analysis reads it: the interleaved stereo window of `blocks` × 44100 values
// decimated by ⌊count / 8192⌋, 88200 values a second.
inline double placed_hz(std::size_t bin, std::uint32_t blocks)
{
    const std::uint64_t step = std::uint64_t{blocks} * 44100 / 8192;
    return static_cast<double>(bin) * 88200.0 / static_cast<double>(step) / 8192.0;
}

// Every pause on the virtual clock, logged. A pause also lets a sliver of
// real time pass (a fortieth, at most 25 ms), so the paced line carries
// what the site wrote before its next step looks at the chip.
// The bytes the host writes for the link-back packets, and with the
// disconnect after them.
inline std::size_t app_packet_bytes(bool with_disconnect)
{
    std::size_t total = 0;
    for (const char* text : zvbttool::benchrun::app_link_back_packets)
        total += zvbttool::hex_to_bytes(text).size();
    if (with_disconnect)
        total += zvbttool::hex_to_bytes(zvbttool::benchrun::app_disconnect_packet).size();
    return total;
}

// Waits until the chip has received count bytes from its host: an item
// returns once its last write is on the paced line, before the chip has read
// it across. A bound of seconds, for a machine that runs the line late.
inline bool chip_received(zvsim::vdut::switching_dut& chip, std::size_t count)
{
    return chip.app().wait_received(count, std::chrono::seconds(10));
}

class logged_virtual_clock {
public:
    explicit logged_virtual_clock(thread_virtual_clock::ticks kind = thread_virtual_clock::ticks::virtual_ticks)
        : clock(1000, kind), forward(zvbttool::platform::set_sleep_function(&logged_sleep))
    {
        target() = this;
    }
    ~logged_virtual_clock()
    {
        zvbttool::platform::set_sleep_function(forward);
        target() = nullptr;
    }
    std::vector<std::uint32_t> pauses() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return log;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(lock);
        log.clear();
    }
    // Runs at every pause after its sliver of real time: waits for what the
    // site's next step needs of the simulators.
    void on_pause(std::function<void()> settle)
    {
        const std::lock_guard<std::mutex> guard(lock);
        after_pause = std::move(settle);
    }

private:
    static logged_virtual_clock*& target()
    {
        static logged_virtual_clock* current = nullptr;
        return current;
    }
    static void logged_sleep(std::uint32_t ms)
    {
        logged_virtual_clock* self = target();
        {
            const std::lock_guard<std::mutex> guard(self->lock);
            self->log.push_back(ms);
        }
        self->forward(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(ms / 40, 25)));
        std::function<void()> settle;
        {
            const std::lock_guard<std::mutex> guard(self->lock);
            settle = self->after_pause;
        }
        if (settle)
            settle();
    }
    thread_virtual_clock clock;   // made first: forward is its sleep
    zvbttool::platform::sleep_function forward;
    mutable std::mutex lock;
    std::vector<std::uint32_t> log;
    std::function<void()> after_pause;
};

class app_mode_test : public audio_item_test {
public:
    // Key 0x04518A05 keeps its UART speed index at EEPROM 33 (item 30012).
    static constexpr std::uint32_t uart_key = 0x04518A05;
    static constexpr std::uint16_t speed_index_address = 33;
    static constexpr std::uint32_t line_bytes_per_second = 11520;

    ~app_mode_test() override { unwire(); }

    // A fresh site on a chip of the key, powered by the board in its firmware.
    void make_app(std::uint32_t key)
    {
        unwire();
        group.reset();
        owner.reset();
        if (dut)
            dut->close();
        dut.reset();
        card->detach_all();
        chip = std::make_unique<zvsim::vdut::switching_dut>(zvsim::vdut::pty_options{line_bytes_per_second, {}});
        chip->set_device_key(key);
        board = zvbttool::handle<board_double>(new board_double);
        board->wire_switching(chip.get());
        ASSERT_TRUE(board->SetTestMode(2) && board->PowerControl(1, true) && board->PowerOnCB(true, false));
        dut = zvbttool::zvbtdev::create_dut_by_key(chip->port_name(), key);
        if (!dut)
            dut = zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(
                new zvbttool::zvbtdev::dutbase_type(chip->port_name(), key, 115200));
        ASSERT_TRUE(dut->open());
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(
            new br::tester(1, config, dut, zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get()), {}));
        br::register_items(*owner);
        owner->settings.device_key = key;
        group = br::make_audio_type(owner.get(), 1, dut, owner->instruments.board);
        card->attach(zvsim::vdut::app_sound_source(chip->sound()));
        board->clear_log();
        clock.clear();
        // The chip's line has taken every byte the site wrote before the
        // site's next step looks at the chip (P31, a reset after the
        // disconnect): on a loaded machine the sliver alone may not carry them.
        clock.on_pause([line = &chip->pty()] {
            (void)eventually([line] { return line->unread_input() == 0; }, std::chrono::milliseconds(10000));
        });
    }

    // The chip's EEPROM and its sound.
    void set_chip_eeprom(std::uint16_t address, const zvbttool::byte_vector& bytes)
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip->hci().mutex());
        std::copy(bytes.begin(), bytes.end(), chip->hci().chip().eeprom.begin() + address);
    }
    zvbttool::byte_vector chip_eeprom(std::uint16_t address, std::size_t count)
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip->hci().mutex());
        const auto& e = chip->hci().chip().eeprom;
        return {e.begin() + address, e.begin() + address + static_cast<std::ptrdiff_t>(count)};
    }
    void set_sound(const zvsim::vdut::app_sound_settings& s) { chip->sound()->set(s); }

    // Tones where the power window of `blocks` reads its bins 186 and 223, for
    // the first tone_blocks blocks; noise between down and up after them.
    static zvsim::vdut::app_sound_settings placed_sound(std::uint32_t blocks, std::uint64_t tone_blocks, int down,
                                                        int up)
    {
        zvsim::vdut::app_sound_settings s;
        s.left_hz = placed_hz(186, blocks);
        s.right_hz = placed_hz(223, blocks);
        s.left_amplitude = 8000.0;
        s.right_amplitude = 8000.0;
        s.tone_first_frame = 0;
        s.tone_frames = tone_blocks * 22050;
        s.noise_down = down;
        s.noise_up = up;
        return s;
    }

    logged_virtual_clock clock;
    std::unique_ptr<zvsim::vdut::switching_dut> chip;

private:
    void unwire()
    {
        clock.on_pause(nullptr);
        if (board)
            board->wire_switching(nullptr);
        card->detach_all();
    }
};

}  // namespace zv_test
