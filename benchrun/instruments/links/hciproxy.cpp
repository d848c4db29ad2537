/*
 * Cuts a received H4 byte stream into whole command and event packets. scan_front classifies what
 * stands at the front, settle repeats it to skip ACL packets and unknown bytes, and collect
 * alternates settle with copying until the front is unfinished. packet_complete and read apply
 * these to the port's receive buffer and drop just the bytes they dealt with, so an unfinished
 * packet stays for the next pass.
 */
#include "benchrun/instruments/links/hciproxy.h"

#include "zvbttool/transport/h4_packet.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

using zvbtdev::h4_acl;
using zvbtdev::h4_command;
using zvbtdev::h4_event;

handle<hciproxy_type> make_hciproxy_type(const std::wstring& port_name)
{
    return handle<hciproxy_type>(new hciproxy_type(port_name));
}

hciproxy_type::hciproxy_type(const std::wstring& port_name) : comasync_type(port_name, baud_rate) {}

// Closing here, not in the base destructor, means virtual calls made meanwhile still reach this
// class's read and packet_complete.
hciproxy_type::~hciproxy_type() { close(); }

byte_vector hciproxy_type::read()
{
    // The reader thread is the only one that takes bytes out; it appends only behind them.
    const byte_vector bytes = peek_received();
    std::size_t consumed = 0;
    byte_vector packets = collect(bytes.data(), bytes.size(), &consumed);
    // consumed also counts the skipped bytes, so they leave the buffer together with the packets.
    drop_received(consumed);
    return packets;
}

hciproxy_type::front hciproxy_type::scan_front(const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0)
        return {};
    switch (bytes[0]) {
    case h4_command: {
        // indicator, opcode (2), parameter length, parameters
        if (count < 4 || count < 4u + bytes[3])
            return {};
        return {front_kind::complete, 4u + bytes[3]};
    }
    case h4_event: {
        // indicator, event code, parameter length, parameters
        if (count < 3 || count < 3u + bytes[2])
            return {};
        return {front_kind::complete, 3u + bytes[2]};
    }
    case h4_acl: {
        // indicator, handle and flags (2), data length (2, little-endian), data
        if (count < 5)
            return {};
        // The cast widens the high byte before the shift. Length bytes 0x1B, 0x01 give 5 + 27 +
        // 256 = 288.
        const std::size_t size = 5u + (bytes[3] | (static_cast<std::size_t>(bytes[4]) << 8));
        if (count < size)
            return {};
        return {front_kind::acl, size};
    }
    default:
        // An unknown type carries no length to skip by, so the scan moves on one byte at a time.
        return {front_kind::other, 1};
    }
}

bool hciproxy_type::settle(const std::uint8_t* bytes, std::size_t count, std::size_t* dropped)
{
    std::size_t offset = 0;
    bool complete = false;
    // Ends for every input: each skip advances by at least one byte, and zero remaining bytes scan
    // as incomplete.
    for (;;) {
        const front f = scan_front(bytes + offset, count - offset);
        if (f.kind == front_kind::acl) {
            get_trace_printer()("[ERROR]HCI HCI_TYPE_ACL event");
            offset += f.size;
            continue;
        }
        if (f.kind == front_kind::other) {
            get_trace_printer()("[ERROR]HCI other event");
            offset += f.size;
            continue;
        }
        complete = f.kind == front_kind::complete;
        break;
    }
    if (dropped != nullptr)
        *dropped = offset;
    return complete;
}

byte_vector hciproxy_type::collect(const std::uint8_t* bytes, std::size_t count, std::size_t* consumed)
{
    byte_vector packets;
    std::size_t offset = 0;
    for (;;) {
        std::size_t dropped = 0;
        const bool complete = settle(bytes + offset, count - offset, &dropped);
        offset += dropped;
        if (!complete)
            break;
        // settle has just found a whole packet here; the second scan only fetches its size, which
        // is therefore within the remaining bytes.
        const front f = scan_front(bytes + offset, count - offset);
        packets.insert(packets.end(), bytes + offset, bytes + offset + f.size);
        offset += f.size;
    }
    if (consumed != nullptr)
        *consumed = offset;
    return packets;
}

bool hciproxy_type::packet_complete()
{
    // Runs on the reader thread, the only one that changes the buffer's front
    // before the delivery takes it all.
    const byte_vector bytes = peek_received();
    std::size_t dropped = 0;
    const bool complete = settle(bytes.data(), bytes.size(), &dropped);
    // Done even when no whole packet follows, so that skipped bytes are not scanned and traced
    // again next time.
    if (dropped > 0)
        drop_received(dropped);
    return complete;
}

}  // namespace zvbttool
