/*
 * Sends HCI commands over a paced serial line, one at a time: each goes out whole, then events are
 * read until its own Command Complete arrives. An exchange first discards leftover input, stops at
 * the first command not answered with success, and returns the address only after the last test
 * command succeeded.
 */
#include "sim/rfinst/eut_rs232.h"

#include <cstdio>

namespace zvsim::rfinst {

namespace {

constexpr std::uint8_t h4_command = 0x01;
constexpr std::uint8_t h4_event = 0x04;
constexpr std::uint8_t command_complete = 0x0E;

}  // namespace

eut_rs232_port::eut_rs232_port(std::uint32_t bytes_per_second) { line.set_byte_rate(bytes_per_second); }

std::string eut_rs232_port::host_path() const { return line.slave_path(); }

std::vector<std::uint8_t> eut_rs232_port::command(std::uint16_t opcode, const std::vector<std::uint8_t>& parameters)
{
    // Packet type, opcode low byte first, parameter length, then parameters: 0x0C03 without
    // parameters goes out as 01 03 0C 00.
    bytes packet;
    packet.reserve(4 + parameters.size());
    packet.push_back(h4_command);
    packet.push_back(static_cast<std::uint8_t>(opcode & 0xFF));
    packet.push_back(static_cast<std::uint8_t>(opcode >> 8));
    packet.push_back(static_cast<std::uint8_t>(parameters.size()));
    for (const std::uint8_t b : parameters)
        packet.push_back(b);
    line.send(packet);
    // Events until this command's Command Complete; others are passed over.
    for (;;) {
        // Type, event code and body length. The body is read even for an event that is then passed
        // over, so the next read starts at a packet boundary.
        const bytes header = line.read_exact(3, reply_timeout);
        if (header.size() != 3 || header[0] != h4_event)
            return {};
        const bytes body = line.read_exact(header[2], reply_timeout);
        if (body.size() != header[2])
            return {};
        // The body holds a packet count, the two opcode bytes and then the status, so one shorter
        // than four bytes has no status to return.
        if (header[1] != command_complete || body.size() < 4)
            continue;
        const auto answered_opcode = static_cast<std::uint16_t>(body[1] | body[2] << 8);
        if (answered_opcode != opcode)
            continue;
        return std::vector<std::uint8_t>(body.begin() + 3, body.end());
    }
}

std::string eut_rs232_port::run_exchange()
{
    answered.clear();
    line.discard_input();
    const auto ok = [this](std::uint16_t opcode, const std::vector<std::uint8_t>& reply) {
        if (reply.empty() || reply[0] != 0)
            return false;
        answered.push_back(opcode);
        return true;
    };
    if (!ok(0x0C03, command(0x0C03, {})))
        return {};
    const std::vector<std::uint8_t> address = command(0x1009, {});
    if (!ok(0x1009, address) || address.size() != 7)
        return {};
    const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> tests = {
        {0x201D, {0x13}},               // LE receiver test, channel 19 (2440 MHz)
        {0x201F, {}},                   // test end
        {0x201E, {0x13, 0x25, 0x00}},   // LE transmitter test, 37 bytes of PRBS9
        {0x201F, {}},
    };
    for (const auto& [opcode, parameters] : tests)
        if (!ok(opcode, command(opcode, parameters)))
            return {};
    // The address follows the status at index 0, least significant byte first, so index 6 is
    // printed first. Twelve digits and the terminator fill the 13 characters.
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", address[6], address[5], address[4], address[3],
                  address[2], address[1]);
    return text;
}

}  // namespace zvsim::rfinst
