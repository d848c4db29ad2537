#pragma once
// A serial port that delivers received data only once a whole HCI command or
// event packet (H4 framing) stands at the front of its buffer. ACL data and
// bytes of no known packet type at the front are never delivered: a whole
// ACL packet, or an unknown type byte on its own, is dropped with a trace
// line and what follows is examined again, so the port keeps going.
//
// A delivery hands over the whole packets at the front and leaves a packet
// that has not fully arrived in the buffer, so every delivery starts on a
// packet boundary (a packet's start delivered without its rest would leave
// the rest at the front, where it reads as no packet type at all).

#include <cstddef>
#include <cstdint>
#include <string>

#include "zvbttool/transport/combase.h"

namespace zvbttool {

class hciproxy_type : public comasync_type {
public:
    static constexpr std::uint32_t baud_rate = 115200;

    // What stands at the front of received bytes.
    enum class front_kind {
        incomplete,  // a command or event not yet whole, or an ACL packet not yet whole; wait
        complete,    // a whole command or event
        acl,         // a whole ACL packet: drop `size` bytes
        other,       // an unknown packet type: drop the type byte
    };
    struct front {
        front_kind kind = front_kind::incomplete;
        std::size_t size = 0;  // bytes of the packet (complete, acl) or 1 (other)
    };

    // Reads the packet at the front of the bytes (none: incomplete, size 0).
    static front scan_front(const std::uint8_t* bytes, std::size_t count);
    // Skips dropped packets from the front: true when a whole command or
    // event follows them; *dropped tells how many bytes were skipped. Each
    // drop writes its trace line.
    static bool settle(const std::uint8_t* bytes, std::size_t count, std::size_t* dropped);

    // The whole commands and events at the front of the bytes, in order, with
    // the ACL packets and unknown bytes between them dropped (each traced);
    // stops before a packet that is not whole. *consumed tells how many bytes
    // were taken or dropped.
    static byte_vector collect(const std::uint8_t* bytes, std::size_t count, std::size_t* consumed);

    ~hciproxy_type() override;

    // The whole packets received so far (see collect), removed from the
    // buffer; an unfinished packet stays. Runs on the reader thread.
    byte_vector read() override;
    // True when the buffer starts with a whole command or event, after
    // dropping the ACL packets and unknown bytes in front of it.
    bool packet_complete() override;

private:
    friend handle<hciproxy_type> make_hciproxy_type(const std::wstring& port_name);
    explicit hciproxy_type(const std::wstring& port_name);
};

// A closed port on the name at 115200 baud.
handle<hciproxy_type> make_hciproxy_type(const std::wstring& port_name);

}  // namespace zvbttool
