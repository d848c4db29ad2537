/*
 * Plays a chip's application mode: it cuts the host's byte stream into checksummed frames, follows
 * a fixed sequence of commands to a link, and switches a generated sound on and off with it. Bytes
 * enter through receive_stream(), which hands each complete frame to take_frame(). The sound state
 * is shared with the audio source, which the sound card asks frame by frame, and with the tone
 * command's handler. It has its own lock, taken inside the core's lock and never the other way
 * round.
 */
#include "sim/vdut/app_mode_core.h"

#include <array>
#include <cmath>
#include <numbers>

#include <boost/thread/lock_guard.hpp>

#include "sim/vdut/controller.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/util/clock.h"

namespace zvsim::vdut {

namespace {

constexpr std::uint8_t frame_start = 0xAA;
constexpr std::size_t frame_head = 3;   // 0xAA and the two length bytes
// The order matters: each command counts only when it is the next one due.
constexpr std::array<std::uint8_t, 4> link_back_commands = {0x08, 0x05, 0x0A, 0x13};
constexpr std::uint8_t disconnect_command = 0x02;
constexpr int speed_item = 30012;
// The position is the index stored in the EEPROM, so the order must stay: index 3 is 115200.
constexpr std::array<std::uint32_t, 12> uart_speeds = {921600, 460800, 230400, 115200, 57600, 38400,
                                                       28800,  19200,  14400,  9600,   4800,  2400};

// A well-spread 64-bit hash of a position (the noise of the silent stretches).
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// ---------------------------------------------------------------- the sound

void app_sound_state::set(const app_sound_settings& settings)
{
    const std::lock_guard<std::mutex> guard(lock);
    now = settings;
}

app_sound_settings app_sound_state::settings() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return now;
}

void app_sound_state::start()
{
    // The source's frame number is not known here, so fresh leaves it to value() to set the
    // origin. A start while already playing begins the timeline again and is counted too.
    const std::lock_guard<std::mutex> guard(lock);
    on = true;
    fresh = true;
    ++started;
}

void app_sound_state::stop()
{
    const std::lock_guard<std::mutex> guard(lock);
    on = false;
}

bool app_sound_state::playing() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return on;
}

std::size_t app_sound_state::starts() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return started;
}

double app_sound_state::value(std::uint64_t frame, int channel)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (!on)
        return 0.0;
    // The first frame asked for after a start becomes position 0. The other channel of that frame
    // then finds the origin set and gets the same position.
    if (fresh) {
        origin = frame;
        fresh = false;
    }
    const std::uint64_t at = frame - origin;
    // Subtracting, rather than adding first frame and length, cannot overflow. With a first frame
    // of 100 and 50 frames, the tone covers positions 100 to 149.
    if (at >= now.tone_first_frame && at - now.tone_first_frame < now.tone_frames) {
        const double hz = channel == 0 ? now.left_hz : now.right_hz;
        const double amplitude = channel == 0 ? now.left_amplitude : now.right_amplitude;
        // The phase runs from the origin, not from the tone's first frame, so a tone that starts
        // later need not begin at zero.
        return amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(at) / rate);
    }
    if (now.noise_up < now.noise_down)
        return 0.0;
    // Both bounds are included: from -2 to 2 the span is 5, the draw is 0 to 4 and the value is -2
    // to 2. The sums are done in 64 bits so that wide bounds do not overflow.
    const std::uint64_t span = static_cast<std::uint64_t>(std::int64_t{now.noise_up} - now.noise_down) + 1;
    // Position 5 hashes 10 for the left channel and 11 for the right, so the channels differ, yet
    // the same position gives the same noise after every start.
    const std::uint64_t draw = mix(at * 2 + static_cast<std::uint64_t>(channel)) % span;
    return static_cast<double>(std::int64_t{now.noise_down} + static_cast<std::int64_t>(draw));
}

zvsim::sound::audio_source app_sound_source(const std::shared_ptr<app_sound_state>& sound)
{
    zvsim::sound::audio_source source;
    // The lambda holds a share of the state, so the state lives as long as any copy of the source.
    source.generated = [sound](std::uint64_t frame, int channel) { return sound->value(frame, channel); };
    return source;
}

void install_tone_generator(controller& c, const std::shared_ptr<app_sound_state>& sound)
{
    constexpr std::uint16_t tone_opcode = 0xFC39;
    // Read before set_handler() replaces it, so the earlier handler still gives the answer.
    // Installing twice chains the two, and one command then starts the sound twice.
    const command_handler before = c.handler(tone_opcode);
    c.set_handler(tone_opcode, [sound, before](controller& chip, const hci_command& cmd) -> std::optional<byte_vector> {
        if (cmd.parameters == byte_vector{0x01, 0x08})
            sound->start();
        if (before)
            return before(chip, cmd);
        return byte_vector{0x00};
    });
}

std::uint32_t app_uart_speed(std::uint8_t index) { return index < uart_speeds.size() ? uart_speeds[index] : 0; }

// ---------------------------------------------------------------- the application mode

app_mode_core::app_mode_core(controller& owner, std::shared_ptr<app_sound_state> source)
    : chip(owner), sound(std::move(source))
{
}

// The core sends nothing to the host, so it has no use for the port.
void app_mode_core::attach(output_port*) {}

void app_mode_core::set_host_baud(std::function<std::uint32_t()> baud)
{
    const std::lock_guard<std::mutex> guard(lock);
    host_baud = std::move(baud);
}

void app_mode_core::set_device_key(std::uint32_t key)
{
    const std::lock_guard<std::mutex> guard(lock);
    device_key = key;
}

void app_mode_core::set_p31_delay_ms(std::optional<std::uint64_t> ms)
{
    const std::lock_guard<std::mutex> guard(lock);
    p31_delay = ms;
}

// Clears the link and any half-received frame, but keeps the history: taken frames and the
// counters go on across a restart.
void app_mode_core::restart()
{
    const std::lock_guard<std::mutex> guard(lock);
    frame.clear();
    next_step = 0;
    is_linked = false;
    first_read.reset();
    sound->stop();
}

bool app_mode_core::linked() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return is_linked;
}

// The delay counts from the first call after linking, not from the link itself. With a delay of
// 100 and a first call at tick 5000, the answer turns true at 5100; a delay of 0 is true at once.
bool app_mode_core::p31()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (!is_linked || !p31_delay)
        return false;
    const std::uint64_t now = zvbttool::tick_ms64();
    if (!first_read)
        first_read = now;
    return now - *first_read >= *p31_delay;
}

std::vector<byte_vector> app_mode_core::frames() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return taken;
}

std::size_t app_mode_core::ignored() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return ignored_count;
}

std::size_t app_mode_core::garbled_bytes() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return garbled;
}

std::size_t app_mode_core::bytes_received() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return received;
}

// The count is the total since construction, garbled bytes included, not the bytes since this
// call. Returns false when the limit passes first.
bool app_mode_core::wait_received(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> guard(lock);
    return received_more.wait_for(guard, limit, [&] { return received >= count; });
}

// The caller must hold the core's lock, since device_key is read here. Returns 0 when the item has
// no place in the EEPROM or the stored index is outside the table.
std::uint32_t app_mode_core::own_speed() const
{
    const zvbttool::zvbtdev::item_location at = zvbttool::zvbtdev::eeprom_item_location(speed_item, device_key);
    if (!at.has_address() || at.length == 0)
        return 0;
    const boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
    return app_uart_speed(chip.chip().eeprom[at.address]);
}

void app_mode_core::receive_stream(const std::uint8_t* data, std::size_t size)
{
    const std::lock_guard<std::mutex> guard(lock);
    received += size;
    // A waiter needs the lock to go on, so by the time it wakes these bytes have been handled.
    received_more.notify_all();
    const std::uint32_t host = host_baud ? host_baud() : 0;
    // A host rate of 0 means unknown and skips the check. If the chip's own speed is 0, every
    // known host rate counts as a mismatch.
    if (host != 0 && host != own_speed()) {
        garbled += size;   // a host at another rate: nothing it sends reads as a frame
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Between frames, bytes are dropped until a start byte comes. Inside a frame 0xAA is plain
        // data.
        if (frame.empty() && data[i] != frame_start)
            continue;
        frame.push_back(data[i]);
        if (frame.size() < frame_head)
            continue;
        // The length is high byte first and leaves out the head and the checksum: AA 00 01 08 F7
        // has length 1 and is complete at 3 + 1 + 1 = 5 bytes.
        const std::size_t length = (std::size_t{frame[1]} << 8) | frame[2];
        if (frame.size() == frame_head + length + 1) {
            take_frame();
            frame.clear();
        }
    }
}

void app_mode_core::take_frame()
{
    // Everything after the start byte, checksum included, must add up to 0 modulo 256: 00 + 01 +
    // 08 + F7 = 0x100, which wraps to 0.
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    // A frame of length 0 has 4 bytes, and its byte at the command's place is the checksum.
    const bool has_command = frame.size() > frame_head + 1;
    if (sum != 0 || !has_command) {
        ++ignored_count;
        return;
    }
    const std::uint8_t command = frame[frame_head];
    // While not linked, a disconnect falls through to the step check, matches no step and is
    // counted as ignored.
    if (command == disconnect_command && is_linked) {
        taken.push_back(frame);
        is_linked = false;
        next_step = 0;
        first_read.reset();
        sound->stop();
        return;
    }
    // A wrong command does not reset the sequence: 08, 05, 13, 0A, 13 still links, with the first
    // 13 ignored. Once linked, next_step is 4, so the size test also keeps the index inside the
    // table.
    if (next_step >= link_back_commands.size() || command != link_back_commands[next_step]) {
        ++ignored_count;
        return;
    }
    taken.push_back(frame);
    if (++next_step == link_back_commands.size()) {
        is_linked = true;
        sound->start();
    }
}

}  // namespace zvsim::vdut
