#pragma once
// A host on the virtual DUT for the EEPROM benchmarks: devbase_type on a
// pseudo-terminal paced at 921600 baud (8N1: 92160 bytes/s each way), and the
// protocol's figures for a 64 KB transfer in 128-byte exchanges.

#include <memory>
#include <stdexcept>

#include "sim/vdut/vdut.h"
#include "zvbttool/transport/devbase.h"

namespace zvbench {

inline constexpr std::uint32_t baud = 921600;
inline constexpr std::uint32_t line_bytes_per_second = baud / 10;
inline constexpr std::uint32_t eeprom_size = 0x10000;
inline constexpr std::uint32_t chunk = 128;
inline constexpr std::uint32_t exchanges = eeprom_size / chunk;

// Bytes on the wire for one exchange of a full chunk (H4 indicators included).
// Read: 01 29 FC 03 a a n | 04 0E len 01 29 FC st a a n data.
inline constexpr std::uint32_t read_command_bytes = 1 + 3 + 3;
inline constexpr std::uint32_t read_reply_bytes = 1 + 2 + 3 + 4 + chunk;
// Write: 01 27 FC len a a n data | 04 0E 04 01 27 FC st.
inline constexpr std::uint32_t write_command_bytes = 1 + 3 + 3 + chunk;
inline constexpr std::uint32_t write_reply_bytes = 1 + 2 + 3 + 1;

// The protocol's ceiling: payload bytes of one exchange over all its bytes on the wire.
constexpr double ceiling(std::uint32_t command_bytes, std::uint32_t reply_bytes)
{
    return static_cast<double>(chunk) / (command_bytes + reply_bytes);
}

// Payload rate as a share of the line rate times the ceiling (1.0 = the protocol's best).
constexpr double share_of_ceiling(double payload_bytes_per_second, std::uint32_t command_bytes,
                                  std::uint32_t reply_bytes)
{
    return payload_bytes_per_second / (line_bytes_per_second * ceiling(command_bytes, reply_bytes));
}

struct eeprom_rig {
    std::unique_ptr<zvsim::vdut::virtual_dut> dut;
    zvbttool::handle<zvbttool::zvbtdev::devbase_type> host;

    explicit eeprom_rig(std::uint32_t bytes_per_second)
    {
        zvsim::vdut::pty_options options;
        options.bytes_per_second = bytes_per_second;
        dut = zvsim::vdut::virtual_dut::on_pty(options);
        host = new zvbttool::zvbtdev::devbase_type(dut->port_name(), baud);
        if (!host->open())
            throw std::runtime_error("cannot open the virtual DUT");
    }

    // One 64 KB read; true when it succeeded.
    bool read_all(zvbttool::byte_vector& out)
    {
        return host->readEEPROM(0x0000, eeprom_size, out, 1000) == 0 && out.size() == eeprom_size;
    }
};

}  // namespace zvbench
