/*
 * Plays the controller side of an HCI link. Host bytes are cut into packets, or arrive as whole
 * packets; each is logged, and a command is passed to the handler registered for its opcode. The
 * handler's answer goes through reply, where the matching faults reshape it, and leaves through
 * the attached output port. Entry points take a recursive lock and hold it while handlers, hooks
 * and the port run, so those can call back into the controller on the same thread.
 */
#include "sim/vdut/controller.h"

#include <algorithm>

#include <boost/thread/lock_guard.hpp>

namespace zvsim::vdut {

namespace {

using guard = boost::lock_guard<boost::recursive_mutex>;

constexpr std::uint8_t event_command_complete = 0x0E;
constexpr std::uint8_t event_command_status = 0x0F;
constexpr std::uint8_t event_hardware_error = 0x10;

// Parameters of an event are at most 255 bytes.
constexpr std::size_t max_event_parameters = 255;

// The length byte is taken from the shortened size, so an oversized event still has a consistent
// header. A Command Complete uses three of the 255 bytes itself, which leaves 252 for return
// parameters.
segment event_segment(std::uint8_t code, const byte_vector& parameters)
{
    const std::size_t n = std::min(parameters.size(), max_event_parameters);
    segment s{h4_event, {code, static_cast<std::uint8_t>(n)}};
    s.body.insert(s.body.end(), parameters.begin(), parameters.begin() + static_cast<std::ptrdiff_t>(n));
    return s;
}

// Command Complete parameters: one command packet allowed, the opcode, the return parameters.
byte_vector complete_parameters(std::uint16_t opcode, const byte_vector& return_parameters)
{
    // The opcode goes low byte first: 0xFC35 starts the parameters with 01 35 FC.
    byte_vector p{0x01, static_cast<std::uint8_t>(opcode & 0xFF), static_cast<std::uint8_t>(opcode >> 8)};
    p.insert(p.end(), return_parameters.begin(), return_parameters.end());
    return p;
}

delivery single(segment s)
{
    delivery d;
    d.segments.push_back(std::move(s));
    return d;
}

}  // namespace

controller::controller() { install_standard_commands(*this); }

controller::~controller() = default;

// The port is not owned and must stay alive while attached. Passing null detaches it; as
// deliveries happen under the same lock, no other thread is still inside the old port once this
// returns.
void controller::attach(output_port* port)
{
    guard g(lock);
    out = port;
}

// Forgets a half-received packet, so that the next byte is taken as a packet start. The
// dropped-byte count is left alone.
void controller::restart_receiver()
{
    guard g(lock);
    stream.clear();
}

// Collects bytes across calls and handles every packet that is complete, so one call may yield
// none or several. An incomplete packet waits in the buffer for the next call.
void controller::receive_stream(const std::uint8_t* data, std::size_t size)
{
    guard g(lock);
    stream.insert(stream.end(), data, data + size);
    for (;;) {
        if (stream.empty())
            return;
        const std::uint8_t indicator = stream[0];
        std::size_t total = 0;
        if (indicator == h4_command) {
            if (stream.size() < 4)
                return;
            // Indicator, two opcode bytes and a length byte make four; a length of 3 therefore
            // needs 7 bytes in the buffer.
            total = 4 + stream[3];
        } else if (indicator == h4_acl) {
            if (stream.size() < 5)
                return;
            // ACL headers have a two-byte length, low byte first, so the length bytes 00 01 mean
            // 256 data bytes and a total of 261.
            total = 5 + static_cast<std::size_t>(stream[3] | (stream[4] << 8));
        } else {
            // Not a packet start: a real controller loses sync here; drop the byte.
            stream.erase(stream.begin());
            ++dropped;
            continue;
        }
        if (stream.size() < total)
            return;
        const byte_vector body(stream.begin() + 1, stream.begin() + static_cast<std::ptrdiff_t>(total));
        // The packet is copied out and removed before it is handled, so a handler that feeds or
        // restarts the receiver finds the buffer at a packet boundary.
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(total));
        handle_packet(indicator, body);
    }
}

void controller::receive_packet(std::uint8_t indicator, const std::uint8_t* data, std::size_t size)
{
    guard g(lock);
    handle_packet(indicator, byte_vector(data, data + size));
}

// Expects the lock to be held. Logging comes first, so the log also contains packets that are then
// ignored, such as commands sent to a sleeping chip.
void controller::handle_packet(std::uint8_t indicator, const byte_vector& body)
{
    byte_vector logged{indicator};
    logged.insert(logged.end(), body.begin(), body.end());
    log.push_back(std::move(logged));

    if (indicator == h4_acl) {
        if (acl)
            acl(*this, body);
        return;
    }
    if (indicator != h4_command || body.size() < 3)
        return;
    hci_command cmd;
    cmd.opcode = static_cast<std::uint16_t>(body[0] | (body[1] << 8));
    // A packet handed over whole may disagree with its own length byte. The smaller count wins:
    // length 5 with one byte present gives one parameter, and surplus bytes are ignored.
    const std::size_t n = std::min<std::size_t>(body[2], body.size() - 3);
    cmd.parameters.assign(body.begin() + 3, body.begin() + 3 + static_cast<std::ptrdiff_t>(n));
    handle_command(cmd);
}

void controller::handle_command(const hci_command& cmd)
{
    ++commands;
    if (suspended(state))
        return;   // asleep: the command is lost
    // Faults are taken before the handler runs, so one injected by the handler cannot affect this
    // reply. A sleeping chip returns earlier and uses up none.
    std::vector<fault> matched = take_faults(cmd.opcode);
    std::optional<byte_vector> answer;
    const auto found = handlers.find(cmd.opcode);
    // A handler that returns no value suppresses the reply, which lets it send its own events
    // instead.
    if (found != handlers.end())
        answer = found->second(*this, cmd);
    else
        answer = byte_vector{hci_status_unknown_command};
    reply(cmd, std::move(answer), std::move(matched));
}

// Works in two passes: the loop turns the matched faults into edits and settings, then the code
// after it sends the result. Extra deliveries go out first, a vanished link ends everything after
// them, and a suppressed reply also drops any stray byte and coalesced events.
void controller::reply(const hci_command& cmd, std::optional<byte_vector> answer, std::vector<fault> matched)
{
    bool send_reply = answer.has_value();
    byte_vector params = answer.value_or(byte_vector{});
    std::vector<delivery> before;
    std::optional<std::uint8_t> stray;
    std::optional<std::size_t> split_at;
    std::uint32_t split_gap = 0;
    std::optional<std::size_t> truncated;
    std::vector<std::pair<segment, bool>> coalesced;   // event, placed before the reply
    std::uint32_t delay = 0;
    bool status_only = false;
    bool vanish_link = false;

    // Faults add up in list order. Shortening five parameters to 2 and then lengthening by 3
    // leaves two real bytes and three of 0xEE. Delays are summed, while for split, stray byte and
    // truncation the last fault wins.
    for (const fault& f : matched) {
        switch (f.kind) {
        case fault_kind::fault_kind_no_reply:
            send_reply = false;
            break;
        case fault_kind::fault_kind_status_only:
            status_only = true;
            break;
        case fault_kind::fault_kind_foreign_complete:
            before.push_back(
                single(event_segment(event_command_complete, complete_parameters(f.other_opcode, {0x00}))));
            break;
        case fault_kind::fault_kind_stray_byte:
            stray = f.value;
            break;
        case fault_kind::fault_kind_split:
            split_at = f.length;
            split_gap = f.gap_ms;
            break;
        case fault_kind::fault_kind_coalesce:
            coalesced.emplace_back(
                event_segment(f.event_code,
                              f.event_params.empty() ? byte_vector{0x01, 0x01, 0x00, 0x01, 0x00} : f.event_params),
                f.before);
            break;
        case fault_kind::fault_kind_short_reply:
            if (f.length < params.size())
                params.resize(f.length);
            break;
        case fault_kind::fault_kind_long_reply:
            params.insert(params.end(), f.length, 0xEE);
            break;
        case fault_kind::fault_kind_truncated_complete:
            // Two bytes at most keep the packet count and the low opcode byte, so the host never
            // gets a whole opcode.
            truncated = std::min<std::size_t>(f.length, 2);
            break;
        case fault_kind::fault_kind_wrong_echo:
            // The index counts return parameters, not event bytes, so 0 is the first byte after
            // the opcode. An index past the end changes nothing.
            if (f.index < params.size())
                params[f.index] ^= 0x01;
            break;
        case fault_kind::fault_kind_status:
            if (!params.empty())
                params[0] = f.value;
            break;
        case fault_kind::fault_kind_hardware_error:
            before.push_back(single(event_segment(event_hardware_error, {f.value})));
            break;
        case fault_kind::fault_kind_delay:
            delay += f.gap_ms;
            break;
        case fault_kind::fault_kind_vanish:
            vanish_link = true;
            break;
        }
    }

    for (delivery& d : before)
        emit(std::move(d));
    if (vanish_link) {
        vanish();
        return;
    }
    if (!send_reply)
        return;

    segment main;
    // A status reply takes precedence over a truncated one, and neither carries the parameters
    // edited above.
    if (status_only) {
        main = event_segment(event_command_status, {0x00, 0x01, static_cast<std::uint8_t>(cmd.opcode & 0xFF),
                                                    static_cast<std::uint8_t>(cmd.opcode >> 8)});
    } else if (truncated) {
        byte_vector p = complete_parameters(cmd.opcode, {});
        p.resize(*truncated);
        main = event_segment(event_command_complete, p);
    } else {
        main = event_segment(event_command_complete, complete_parameters(cmd.opcode, params));
    }

    delivery d;
    d.delay_ms = delay;
    if (stray)
        d.segments.push_back(segment{h4_raw, {*stray}});
    for (const auto& [event, first] : coalesced) {
        if (first)
            d.segments.push_back(event);
    }
    std::optional<delivery> rest;
    // The position counts the indicator, so the whole reply is one byte longer than its body.
    // Splitting the seven bytes 04 0E 04 01 03 0C 00 at 3 sends 04 0E 04 first and the other four
    // after the gap. Position 0, or one at or past the end, leaves the reply whole.
    if (split_at && *split_at > 0 && *split_at < main.body.size() + 1) {
        // Stream position k: the indicator and k - 1 body bytes go first.
        const std::size_t k = *split_at - 1;
        segment tail{h4_raw, byte_vector(main.body.begin() + static_cast<std::ptrdiff_t>(k), main.body.end())};
        main.body.resize(k);
        rest = delivery{};
        rest->delay_ms = split_gap;
        rest->segments.push_back(std::move(tail));
    }
    d.segments.push_back(std::move(main));
    // Events meant to follow the reply join its last part, otherwise they would land in the middle
    // of a split packet. The pointer refers to d or rest, so both may be moved out only after this
    // loop.
    delivery* last = rest ? &*rest : &d;
    for (const auto& [event, first] : coalesced) {
        if (!first)
            last->segments.push_back(event);
    }
    emit(std::move(d));
    if (rest)
        emit(std::move(*rest));
}

std::vector<fault> controller::take_faults(std::uint16_t opcode)
{
    return take_due_faults(faults, opcode, fault_any_command);
}

// Expects the lock to be held. Without a port the delivery is discarded, not queued for a later
// attach.
void controller::emit(delivery d)
{
    if (out != nullptr)
        out->deliver(std::move(d));
}

void controller::set_handler(std::uint16_t opcode, command_handler handler)
{
    guard g(lock);
    handlers[opcode] = std::move(handler);
}

void controller::remove_handler(std::uint16_t opcode)
{
    guard g(lock);
    handlers.erase(opcode);
}

bool controller::has_handler(std::uint16_t opcode) const
{
    guard g(lock);
    return handlers.count(opcode) != 0;
}

// Returns a copy, so a wrapper can keep the old handler and call it after set_handler has replaced
// the entry. An opcode without a handler gives an empty one, to be tested before use.
command_handler controller::handler(std::uint16_t opcode) const
{
    guard g(lock);
    const auto found = handlers.find(opcode);
    return found == handlers.end() ? command_handler{} : found->second;
}

std::vector<std::uint16_t> controller::opcodes() const
{
    guard g(lock);
    std::vector<std::uint16_t> all;
    for (const auto& entry : handlers)
        all.push_back(entry.first);
    return all;
}

void controller::set_acl_hook(acl_hook hook)
{
    guard g(lock);
    acl = std::move(hook);
}

// Sends directly, without passing through reply, so injected faults do not alter these events.
void controller::send_event(std::uint8_t code, const byte_vector& parameters)
{
    guard g(lock);
    emit(single(event_segment(code, parameters)));
}

void controller::send_command_complete(std::uint16_t opcode, const byte_vector& return_parameters)
{
    send_event(event_command_complete, complete_parameters(opcode, return_parameters));
}

void controller::send_command_status(std::uint8_t status, std::uint16_t opcode)
{
    send_event(event_command_status,
               {status, 0x01, static_cast<std::uint8_t>(opcode & 0xFF), static_cast<std::uint8_t>(opcode >> 8)});
}

void controller::send_acl(std::uint16_t handle_and_flags, const byte_vector& data)
{
    // The header is little-endian: 0x2001 with three data bytes becomes 01 20 03 00.
    segment s{h4_acl,
              {static_cast<std::uint8_t>(handle_and_flags & 0xFF), static_cast<std::uint8_t>(handle_and_flags >> 8),
               static_cast<std::uint8_t>(data.size() & 0xFF), static_cast<std::uint8_t>((data.size() >> 8) & 0xFF)}};
    s.body.insert(s.body.end(), data.begin(), data.end());
    guard g(lock);
    emit(single(std::move(s)));
}

void controller::send(delivery d)
{
    guard g(lock);
    emit(std::move(d));
}

void controller::set_line_rate(std::uint32_t bytes_per_second)
{
    // A delivery without segments carries just the new rate, so the change reaches the port in
    // sequence with the packets around it.
    delivery d;
    d.line_rate = bytes_per_second;
    send(std::move(d));
}

void controller::vanish()
{
    delivery d;
    d.vanish = true;
    send(std::move(d));
}

void controller::inject(const fault& f)
{
    guard g(lock);
    faults.push_back(f);
}

void controller::clear_faults()
{
    guard g(lock);
    faults.clear();
}

std::size_t controller::pending_faults() const
{
    guard g(lock);
    return faults.size();
}

// Returns a copy that later traffic does not change; each entry starts with the packet's indicator
// byte.
std::vector<byte_vector> controller::host_packets() const
{
    guard g(lock);
    return log;
}

void controller::clear_host_packets()
{
    guard g(lock);
    log.clear();
}

// Includes commands lost while suspended and those answered as unknown.
std::size_t controller::command_count() const
{
    guard g(lock);
    return commands;
}

std::size_t controller::dropped_bytes() const
{
    guard g(lock);
    return dropped;
}

}  // namespace zvsim::vdut
