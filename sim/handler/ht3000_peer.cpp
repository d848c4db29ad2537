/*
 * Turns the handler's exchange into writes and timed reads on one pseudo-terminal: frames go out
 * through send_raw, and answers are read by their length because they carry no frame marks. The
 * reads share one stream, so they must follow the order in which the station writes.
 */
#include "sim/handler/ht3000_peer.h"

namespace zvsim::handler {

ht3000_peer::ht3000_peer(std::uint32_t bytes_per_second) { pty.set_byte_rate(bytes_per_second); }

std::string ht3000_peer::path() const { return pty.slave_path(); }

void ht3000_peer::send_raw(const std::string& text, const send_plan& plan)
{
    pty.send(bytes(text.begin(), text.end()), plan);
}

void ht3000_peer::send_frame(const std::string& payload, const send_plan& plan)
{
    send_raw("#" + payload + "%", plan);
}

bool ht3000_peer::expect(const std::string& text, std::chrono::milliseconds timeout)
{
    // Takes as many bytes as the text has, 5 for "DOSOK", so a result line right behind it stays
    // for read_result; a short or different answer gives false.
    const bytes got = pty.read_exact(text.size(), timeout);
    return std::string(got.begin(), got.end()) == text;
}

std::string ht3000_peer::read_written()
{
    // A read that finds bytes returns them without waiting for the writes
    // the system still hands over; one that finds none takes those first.
    std::string text;
    for (;;) {
        const bytes got = pty.read_some(std::chrono::milliseconds(0));
        if (got.empty())
            return text;
        text.append(got.begin(), got.end());
    }
}

std::string ht3000_peer::read_result(std::chrono::milliseconds timeout)
{
    const bytes got = pty.read_exact(result_length, timeout);
    if (got.size() != result_length)
        return {};
    return std::string(got.begin(), got.end());
}

bool ht3000_peer::handshake(const std::string& address, std::chrono::milliseconds timeout)
{
    if (!address.empty()) {
        send_frame(address);
        if (!expect(address_ack, timeout))
            return false;
    }
    send_frame(start_request);
    if (!expect(start_ack, timeout))
        return false;
    // No answer to NEXT is awaited here; what the station sends after it is left for the caller to
    // read.
    send_frame(next_request);
    return true;
}

}  // namespace zvsim::handler
