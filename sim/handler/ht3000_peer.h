#pragma once
// Plays the HT3000 auto handler on a pseudo-terminal: it sends frames
// "#" payload "%" and reads the station's bare answers ("SERIALNO_OK",
// "DOSOK") and its result line ("ERR PASS0001 00000000 00000000" or
// "ERR FAIL0Bxx 00000000 00000000"). A handshake announces the DUT's address
// (when the station asks for one), sends START and NEXT and checks each
// acknowledgement. For faults it sends raw bytes: two frames in one chunk,
// garbage before "#", wrong payloads, or half a frame and then nothing.

#include <chrono>
#include <cstdint>
#include <string>

#include "sim/pty/pty_pair.h"

namespace zvsim::handler {

// The handler's own protocol texts.
inline constexpr const char* address_ack = "SERIALNO_OK";
inline constexpr const char* start_ack = "DOSOK";
inline constexpr const char* start_request = "START";
inline constexpr const char* next_request = "NEXT";
// Length of a result line ("ERR PASS0001 00000000 00000000").
inline constexpr std::size_t result_length = 30;

class ht3000_peer {
public:
    // A handler on a fresh pseudo-terminal paced at the rate (38400 baud: 3840 bytes a second).
    explicit ht3000_peer(std::uint32_t bytes_per_second = 3840);

    // The path the station opens as the handler's port.
    std::string path() const;

    // "#" payload "%" as one chunk.
    void send_frame(const std::string& payload, const send_plan& plan = {});
    // Bytes as they stand (several frames, garbage, half a frame).
    void send_raw(const std::string& text, const send_plan& plan = {});

    // Exactly the expected text within the time-out: true when it came.
    bool expect(const std::string& text, std::chrono::milliseconds timeout);
    // Everything the station has written so far, at once: for a caller that
    // knows the station is done writing (its handling of a frame ended). The
    // system hands over every write that returned before a read finds nothing.
    std::string read_written();
    // The result line (result_length bytes), empty when none came in time.
    std::string read_result(std::chrono::milliseconds timeout);

    // Address (empty: none asked for), START and NEXT, each acknowledgement
    // checked; true when the station acknowledged all of them.
    bool handshake(const std::string& address, std::chrono::milliseconds timeout);

    pty_pair& line() { return pty; }

private:
    pty_pair pty;
};

}  // namespace zvsim::handler
