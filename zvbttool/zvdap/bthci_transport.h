#pragma once
// The debug-access transport over HCI ACL on a serial port.
//
// bthci_transport opens an asynchronous serial port, creates an ACL
// connection with standard HCI commands in H4 framing, sends each protocol
// packet as one ACL data packet under credit-based flow control, and turns
// the chip's replies (a Number Of Completed Packets event and one ACL data
// packet) back into protocol packets. It also changes the chip's UART rate
// (vendor command 0xFC5D) and writes its XMemory (vendor command 0xFC0A).
//
// Threads: the port's reader thread runs on_receive, which only appends to the
// byte buffer under the buffer lock and wakes the waiters. The buffer holds at
// most receive_limit unread bytes: past it the bytes are dropped and the port's
// reader ends with an overrun (ENOBUFS), so the link fails like on any other
// line fault. Everything else
// (queues, counters, handle, the port handle itself) belongs to the one
// caller thread that drives the transport.
//
// Flow control: at most "credit limit" ACL packets are in flight; the rest
// wait in the send queue and go out one per reply. Every ACL reply on the
// link completes one packet, accepted or not. The link resynchronises instead
// of stalling: replies are framed by their own length fields (unknown bytes
// are skipped), a reply whose completed-packets event went missing is still
// taken, a reply that does not come in time counts its packets as lost, and
// a transfer whose reply failed has its unsent packets dropped, so the next
// operation starts on a clean link.

#include <cstdint>
#include <deque>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "zvbttool/transport/combase.h"
#include "zvbttool/zvdap/transport_type.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

class bthci_transport : public transport_type {
public:
    // The port time-outs of every port this transport opens.
    static constexpr port_settings settings{1, 1, 1, 2, 1000};
    // Most unread bytes the byte buffer holds.
    static constexpr std::size_t receive_limit = combase_type::receive_limit;

    ~bthci_transport() override;

    [[nodiscard]] bool open(std::int64_t timeout) override;
    [[nodiscard]] bool close(std::int64_t timeout) override;
    [[nodiscard]] bool send(const handle<packet_type>& packet) override;
    [[nodiscard]] int receive(std::int64_t timeout) override;
    handle<packet_type> pop_packet() override;
    [[nodiscard]] bool set_packet_body(const byte_vector& bytes, const handle<packet_type>& packet) override;
    [[nodiscard]] bool max_packet_size(int& size) override;
    [[nodiscard]] bool acl_credits(std::uint32_t& count) override;
    [[nodiscard]] bool is_connected() override;
    [[nodiscard]] bool connect(std::int64_t timeout) override;
    [[nodiscard]] bool change_baudrate(const handle<properties_info>& properties) override;
    [[nodiscard]] bool reopen_port(const handle<properties_info>& properties) override;
    [[nodiscard]] bool writeXMem(std::uint16_t address, std::uint8_t count, const byte_vector& bytes) override;
    void on_receive(const byte_vector& bytes) override;

    // Takes exactly n bytes from the byte buffer: n, -1 when they are not all
    // there within timeout ms (bytes completed after the deadline are consumed
    // all the same), -2 when the port is not open.
    [[nodiscard]] int read_exact(std::int64_t timeout, std::size_t n, byte_vector& out);

    // State for diagnostics and tests.
    [[nodiscard]] std::int32_t connection_handle() const noexcept { return handle_id; }
    std::uint32_t in_flight() const noexcept { return flight; }
    std::uint32_t credit_limit() const noexcept { return credits; }
    std::size_t queued_packets() const noexcept { return send_queue.size(); }
    // The port's rate, 0 without a port.
    std::uint32_t port_baud() const noexcept;
    // The port's last failure (an errno value), 0 without a port or failure.
    [[nodiscard]] int port_error() const;
    // Unread bytes in the byte buffer.
    std::size_t buffered() const;

private:
    friend handle<bthci_transport> create_bthci_transport(const handle<properties_info>& properties);
    explicit bthci_transport(const handle<properties_info>& properties);

    // Replaces the port with a new one on name at rate and opens it.
    [[nodiscard]] bool replace_port(const std::wstring& name, std::uint32_t rate);
    [[nodiscard]] bool send_next();
    // Writes an H4 command and takes its reply of reply_size bytes.
    [[nodiscard]] bool command(const byte_vector& bytes, std::int64_t timeout, std::size_t reply_size, byte_vector& reply);
    // Bytes left in the buffer while nothing is outstanding belong to an
    // exchange that already failed: they are dropped before a new one starts.
    void discard_stale_input();
    [[nodiscard]] int fail_receive(bool timed_out);

    handle<properties_info> properties;
    std::deque<handle<packet_type>> send_queue;
    std::deque<handle<packet_type>> receive_queue;
    std::int32_t handle_id = 0;      // ACL connection handle; 0 = not connected
    std::uint32_t flight = 0;        // ACL packets sent and not yet answered
    std::uint32_t credits = 0;       // most packets that may be in flight
    std::int32_t acl_length = 0;     // the controller's ACL data packet length
    handle<comasync_type> port;

    // The byte buffer filled by the reader thread: buffer[head..] is unread.
    mutable boost::mutex buffer_lock;
    boost::condition_variable buffer_changed;
    byte_vector buffer;
    std::size_t head = 0;
};

// Creates the transport; when "PORT" and "BAUDRATE" are given it also creates
// and opens the port (the outcome of that open is not reported).
handle<bthci_transport> create_bthci_transport(const handle<properties_info>& properties);

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
