#pragma once
// The MT8852's EUT RS232 port: the instrument's end of the serial line to a
// DUT that it tests through the DUT's HCI (the station joins this line to
// the DUT's own port with its UART bridge). A run with the RS232 source
// sends the DUT HCI commands on this line and needs each Command Complete
// back: Reset, Read_BD_ADDR (the instrument's own record of the DUT), the LE
// receiver test, test end, the LE transmitter test, test end.
//
// The line is a paced pseudo-terminal; the station opens host_path().

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/pty/pty_pair.h"

namespace zvsim::rfinst {

class eut_rs232_port {
public:
    // 115200 baud, 8N1.
    explicit eut_rs232_port(std::uint32_t bytes_per_second = 11520);

    // The path the station opens as the instrument's port.
    std::string host_path() const;

    // One run's exchange: the DUT's address (12 hexadecimal digits, most
    // significant byte first), or empty when an answer is missing, late or
    // not a success.
    std::string run_exchange();

    // How long each answer may take.
    std::chrono::milliseconds reply_timeout{1000};
    // The opcodes answered with success in the last exchange, in order.
    std::vector<std::uint16_t> answered;

private:
    // Sends the command and returns the Command Complete's return
    // parameters (status first); empty when none came in time.
    std::vector<std::uint8_t> command(std::uint16_t opcode, const std::vector<std::uint8_t>& parameters);

    pty_pair line;
};

}  // namespace zvsim::rfinst
