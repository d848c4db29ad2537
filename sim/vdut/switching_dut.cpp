/*
 * Runs one simulated chip behind a pseudo-terminal and sends each host byte to the firmware, the
 * boot loader or the application mode, whichever the current mode names. The runner owns all three
 * and changes mode on a power call, on the firmware's 0xFC37 handler or on a complete return
 * frame. Its recursive lock guards the mode, the held bytes and the output port, while the
 * counters, the key and the swallow flag are atomics that the outer class uses without it. Output
 * goes back through the attached port, which has to be detached before the line is destroyed.
 */
#include "sim/vdut/switching_dut.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include <boost/thread/lock_guard.hpp>

namespace zvsim::vdut {

namespace {

constexpr std::array<std::uint8_t, 8> return_frame = {0x3C, 0x66, 0x75, 0x01, 0x75, 0x01, 0x3C, 0x5A};
constexpr int application_test_mode = 3;
// Keys whose application boot still answers HCI when EEPROM 0x1B holds 0x0D.
constexpr std::array<std::uint32_t, 2> app_hci_keys = {0x05F18A1E, 0x05F18A22};
constexpr std::uint16_t app_boot_address = 0x1B;
constexpr std::uint8_t app_boot_hci = 0x0D;

}  // namespace

// The line's device: routes the host's bytes by the chip's mode. Holds back
// bytes that may begin the return frame while the boot loader is between
// requests, and hands them on once they turn out to be something else.
class switching_dut::runner : public device_core {
public:
    explicit runner(bootloader_config config)
        : boot(config), tones(std::make_shared<app_sound_state>()), application(firmware, tones)
    {
        install_tone_generator(firmware, tones);
        // The empty optional means no HCI answer is sent. The handler runs inside
        // firmware.receive_stream, so the mode has already changed when that call returns.
        firmware.set_handler(vendor_enter_boot_loader, [this](controller&, const hci_command&) {
            enter_boot_loader();
            ++to_boot;
            return std::optional<byte_vector>();
        });
    }

    void attach(output_port* port) override
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        out = port;
        firmware.attach(port);
    }

    void receive_stream(const std::uint8_t* data, std::size_t size) override
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        // Bytes go one at a time because the mode can change inside a buffer: if the last byte of
        // a 0xFC37 command is followed by more data, that data already belongs to the boot loader.
        for (std::size_t i = 0; i < size; ++i) {
            switch (now) {
            case chip_mode::chip_mode_off:
                break;
            case chip_mode::chip_mode_firmware:
                firmware.receive_stream(&data[i], 1);
                break;
            case chip_mode::chip_mode_boot_loader:
                boot_byte(data[i]);
                break;
            case chip_mode::chip_mode_application:
                application.receive_stream(&data[i], 1);
                break;
            }
        }
    }

    void receive_packet(std::uint8_t indicator, const std::uint8_t* data, std::size_t size) override
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        // Whole packets are for the firmware alone; in the other modes they are dropped.
        if (now == chip_mode::chip_mode_firmware)
            firmware.receive_packet(indicator, data, size);
    }

    void host_closed() override { firmware.host_closed(); }

    void set_power(bool on, bool start_boot)
    {
        // Mode 1 stands for an ordinary firmware start here; set_power_in_test_mode treats it like
        // other values apart from 0 and 3.
        set_power_in_test_mode(on, start_boot ? 0 : 1);
    }

    void set_power_in_test_mode(bool on, int test_mode)
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        // The leftovers are cleared on power-off as well as on power-on, before the new mode is
        // chosen, so a half-received frame cannot join bytes sent after the change.
        held.clear();
        application.restart();
        // Whatever the firmware's receiver held of a packet is gone with the power.
        firmware.restart_receiver();
        if (!on)
            now = chip_mode::chip_mode_off;
        else if (test_mode == 0)
            enter_boot_loader();
        else if (test_mode == application_test_mode && !application_answers_hci())
            now = chip_mode::chip_mode_application;
        else
            now = chip_mode::chip_mode_firmware;
    }

    chip_mode mode() const
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        return now;
    }

    // Declaration order matters: application is built from references to firmware and tones, so
    // both have to come before it and outlive it.
    controller firmware;
    bootloader_core boot;
    std::shared_ptr<app_sound_state> tones;
    app_mode_core application;
    std::atomic<std::uint32_t> key{0};
    std::atomic<std::size_t> to_boot{0};
    std::atomic<std::size_t> to_firmware{0};
    std::atomic<bool> swallow_return{false};

private:
    bool application_answers_hci()
    {
        // Both conditions must hold, a listed key and the EEPROM byte. The EEPROM is read under
        // the firmware's own mutex, taken while the runner's lock is held, so code that needs both
        // should keep that order.
        if (std::find(app_hci_keys.begin(), app_hci_keys.end(), key.load()) == app_hci_keys.end())
            return false;
        const boost::lock_guard<boost::recursive_mutex> guard(firmware.mutex());
        return firmware.chip().eeprom[app_boot_address] == app_boot_hci;
    }

    // The line thread runs here with the lock held (the 0xFC37 handler too).
    void enter_boot_loader()
    {
        boot.restart();
        held.clear();
        now = chip_mode::chip_mode_boot_loader;
    }

    void boot_byte(std::uint8_t b)
    {
        // The number of held bytes is also the index of the next expected frame byte; it stays
        // below 8 because a full frame empties held. A first byte is held only while the boot
        // loader is idle, so a 0x3C inside a request goes straight through.
        if (b == return_frame[held.size()] && (!held.empty() || boot.idle())) {
            held.push_back(b);
            if (held.size() == return_frame.size()) {
                held.clear();
                // The exchange uses up the flag, so one request swallows one complete frame; the
                // mode stays at the boot loader and the bytes are not fed to it.
                if (swallow_return.exchange(false))
                    return;
                now = chip_mode::chip_mode_firmware;
                ++to_firmware;
                firmware.send_command_complete(0x0000, {0x00});
            }
            return;
        }
        // On a mismatch the held bytes and the new one go on together in their order: after 3C 66
        // a 10 does not match 75, so the boot loader is fed 3C 66 10.
        byte_vector pending;
        pending.swap(held);
        pending.push_back(b);
        // The vector is reused between bytes, so without this clear earlier answers would be sent
        // again.
        answers.clear();
        boot.feed(pending.data(), pending.size(), answers);
        for (const bootloader_output& o : answers) {
            // With no port attached the answers are lost, but the boot loader has still consumed
            // the bytes.
            if (out == nullptr)
                continue;
            delivery d;
            // stream_bytes puts no indicator in front of an h4_raw segment, so the boot loader's
            // bytes stay as they are.
            d.segments.push_back(segment{h4_raw, o.bytes});
            d.delay_ms = o.delay_ms;
            d.vanish = o.vanish;
            out->deliver(std::move(d));
        }
    }

    mutable std::recursive_mutex lock;
    output_port* out = nullptr;
    chip_mode now = chip_mode::chip_mode_off;
    byte_vector held;                         // a possible start of the return frame
    std::vector<bootloader_output> answers;   // the boot loader's answers to one byte
};

switching_dut::switching_dut(pty_options options, bootloader_config loader)
    : core(std::make_unique<runner>(loader))
{
    // The line takes a reference to the core, so the core exists first and learns its port
    // afterwards. The baud callback holds a plain pointer to the line and is valid only while the
    // line lives.
    line = std::make_unique<pty_link>(*core, std::move(options));
    core->attach(line.get());
    core->application.set_host_baud([link = line.get()] { return link->host_baud(); });
}

switching_dut::~switching_dut()
{
    // Detaching takes the runner's lock, so a delivery under way in boot_byte finishes before the
    // line goes. The core outlives the line, which refers to it.
    core->attach(nullptr);
    line.reset();
}

controller& switching_dut::hci() noexcept { return core->firmware; }
bootloader_core& switching_dut::loader() noexcept { return core->boot; }
app_mode_core& switching_dut::app() noexcept { return core->application; }
const std::shared_ptr<app_sound_state>& switching_dut::sound() const noexcept { return core->tones; }
void switching_dut::set_device_key(std::uint32_t key)
{
    // The key is stored twice: this copy is read when test mode 3 powers on, so a new key does not
    // change the mode of a chip already running.
    core->key = key;
    core->application.set_device_key(key);
}
pty_link& switching_dut::pty() noexcept { return *line; }
std::wstring switching_dut::port_name() const { return zvbttool::to_wide(line->path()); }

void switching_dut::set_power(bool on, bool boot) { core->set_power(on, boot); }
void switching_dut::set_power_in_test_mode(bool on, int test_mode) { core->set_power_in_test_mode(on, test_mode); }
chip_mode switching_dut::mode() const { return core->mode(); }
std::size_t switching_dut::boot_switches() const { return core->to_boot.load(); }
std::size_t switching_dut::firmware_returns() const { return core->to_firmware.load(); }
void switching_dut::swallow_return_frame() { core->swallow_return = true; }

}  // namespace zvsim::vdut
