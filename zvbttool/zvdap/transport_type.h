#pragma once
// The link the debug-access protocol programs against: send protocol packets,
// take their replies, know the largest packet and the credits, and change the
// chip's rate. bthci_transport (HCI ACL over a serial port) implements it.

#include <cstdint>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/zvdap/packets.h"
#include "zvbttool/zvdap/properties_info.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

// Results of transport_type::receive.
inline constexpr int receive_reply_queued = 2;
inline constexpr int receive_no_reply = 3;

class transport_type : public refcount {
public:
    ~transport_type() override = default;

    // Every timeout is a signed number of milliseconds.
    [[nodiscard]] virtual bool open(std::int64_t timeout) = 0;
    [[nodiscard]] virtual bool close(std::int64_t timeout) = 0;
    // Queues the packet and sends what the credits allow.
    [[nodiscard]] virtual bool send(const handle<packet_type>& packet) = 0;
    // Takes one reply off the link: receive_reply_queued or receive_no_reply.
    [[nodiscard]] virtual int receive(std::int64_t timeout) = 0;
    // The oldest queued reply, or null.
    virtual handle<packet_type> pop_packet() = 0;
    [[nodiscard]] virtual bool set_packet_body(const byte_vector& bytes, const handle<packet_type>& packet) = 0;
    // The largest protocol packet, known once connected.
    [[nodiscard]] virtual bool max_packet_size(int& size) = 0;
    [[nodiscard]] virtual bool acl_credits(std::uint32_t& count) = 0;
    [[nodiscard]] virtual bool is_connected() = 0;
    [[nodiscard]] virtual bool connect(std::int64_t timeout) = 0;
    [[nodiscard]] virtual bool change_baudrate(const handle<properties_info>& properties) = 0;
    [[nodiscard]] virtual bool reopen_port(const handle<properties_info>& properties) = 0;
    // Writes count bytes to the chip's XMemory; false when bytes holds fewer than count.
    [[nodiscard]] virtual bool writeXMem(std::uint16_t address, std::uint8_t count, const byte_vector& bytes) = 0;
    // Bytes from the link (called on the link's reader thread).
    virtual void on_receive(const byte_vector& bytes) = 0;
};

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
