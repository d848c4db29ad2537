#pragma once
// The simulated chip's HCI controller: parses H4 (or whole USB packets),
// answers commands from a table of handlers over a chip_state, and sends
// events and ACL data to the host through the attached transport.
//
// Extension: handlers are registered by opcode (a later registration replaces
// an earlier one, so vendor commands can be added or standard ones changed);
// ACL data packets from the host go to the ACL hook; anything can be sent to
// the host at any time. Handlers and hooks run on the transport's thread with
// the controller's lock held; they may call every member, and so may other
// threads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <boost/thread/recursive_mutex.hpp>

#include "sim/vdut/chip_state.h"
#include "sim/vdut/device_core.h"
#include "sim/vdut/faults.h"

namespace zvsim::vdut {

// One command as the host sent it.
struct hci_command {
    std::uint16_t opcode = 0;
    byte_vector parameters;
};

class controller;

// Answers one command: the return parameters of its Command Complete (status
// first), or nullopt to send nothing (the handler replies itself, later or
// with other events, through the controller).
using command_handler = std::function<std::optional<byte_vector>(controller& c, const hci_command& cmd)>;

// Receives one ACL data packet from the host (without indicator: handle and
// flags, length, data).
using acl_hook = std::function<void(controller& c, const byte_vector& packet)>;

class controller : public device_core {
public:
    // A chip with its default state and the full command table.
    controller();
    ~controller() override;

    // ---- device_core -------------------------------------------------------
    void attach(output_port* port) override;
    void receive_stream(const std::uint8_t* data, std::size_t size) override;
    void receive_packet(std::uint8_t indicator, const std::uint8_t* data, std::size_t size) override;

    // ---- state ---------------------------------------------------------------
    // The lock that guards the chip state; hold it when touching chip() from a
    // thread other than a handler's.
    boost::recursive_mutex& mutex() const noexcept { return lock; }
    chip_state& chip() noexcept { return state; }

    // ---- command table -------------------------------------------------------
    // Registers (or replaces) the handler of an opcode.
    void set_handler(std::uint16_t opcode, command_handler handler);
    // Removes an opcode's handler: it is then answered as unknown (status 0x01).
    void remove_handler(std::uint16_t opcode);
    bool has_handler(std::uint16_t opcode) const;
    // The handler of an opcode (empty when none), so an extension can wrap it.
    command_handler handler(std::uint16_t opcode) const;
    // Opcodes the table answers.
    std::vector<std::uint16_t> opcodes() const;

    void set_acl_hook(acl_hook hook);

    // ---- output toward the host ----------------------------------------------
    void send_event(std::uint8_t code, const byte_vector& parameters);
    void send_command_complete(std::uint16_t opcode, const byte_vector& return_parameters);
    void send_command_status(std::uint8_t status, std::uint16_t opcode);
    // An ACL data packet: handle (12 bits) with its packet-boundary and broadcast flags, then data.
    void send_acl(std::uint16_t handle_and_flags, const byte_vector& data);
    // Hands a delivery over as it is (several packets in one write, raw bytes, ...).
    void send(delivery d);
    // Pacing of the link after everything sent so far (bytes/s, 0 unpaced);
    // the host must change its own rate to match.
    void set_line_rate(std::uint32_t bytes_per_second);
    // The link disappears after everything sent so far.
    void vanish();

    // ---- faults ----------------------------------------------------------------
    void inject(const fault& f);
    void clear_faults();
    std::size_t pending_faults() const;

    // ---- what the host sent ------------------------------------------------------
    // Every complete packet, with its indicator first (0x01 command, 0x02 ACL),
    // in arrival order.
    std::vector<byte_vector> host_packets() const;
    void clear_host_packets();
    // Commands received so far.
    std::size_t command_count() const;
    // Bytes dropped while hunting for a packet indicator.
    std::size_t dropped_bytes() const;
    // Forgets the bytes of a packet not yet complete: a chip that lost power
    // starts its receiver afresh, whatever the host sent before.
    void restart_receiver();

private:
    void handle_packet(std::uint8_t indicator, const byte_vector& body);
    void handle_command(const hci_command& cmd);
    void reply(const hci_command& cmd, std::optional<byte_vector> answer, std::vector<fault> matched);
    std::vector<fault> take_faults(std::uint16_t opcode);
    void emit(delivery d);

    mutable boost::recursive_mutex lock;
    chip_state state;
    std::map<std::uint16_t, command_handler> handlers;
    acl_hook acl;
    output_port* out = nullptr;
    std::vector<fault> faults;
    std::vector<byte_vector> log;
    std::size_t commands = 0;
    std::size_t dropped = 0;
    byte_vector stream;   // H4 bytes of a packet not yet complete
};

// Installs the handlers of every standard and vendor command the chip answers.
void install_standard_commands(controller& c);

// Status codes the chip answers with.
inline constexpr std::uint8_t hci_status_unknown_command = 0x01;
inline constexpr std::uint8_t hci_status_authentication_failure = 0x05;
inline constexpr std::uint8_t hci_status_invalid_parameters = 0x12;

}  // namespace zvsim::vdut
