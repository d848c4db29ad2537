// The command table of the simulated chip: the standard HCI commands of the
// start-up sequence and LE test mode, and the vendor commands (group 0x3F),
// answered as the chip does. Parameters of a wrong length are refused with
// status 0x12 (invalid parameters).

#include <algorithm>

#include "sim/vdut/controller.h"
#include "zvbttool/base/byte_order.h"

namespace zvsim::vdut {

namespace {

constexpr std::uint8_t ok = 0x00;
constexpr std::uint8_t invalid = hci_status_invalid_parameters;
constexpr std::uint8_t disallowed = 0x0C;
constexpr std::size_t memory_size = 0x10000;
// Data bytes that fit in one Command Complete behind a four-byte head.
constexpr std::size_t max_read_data = 248;

using zvbttool::be16;
using zvbttool::le16;
using zvbttool::le32;
using zvbttool::put_be16;
using zvbttool::put_le16;

using answer = std::optional<byte_vector>;

// A setting of one byte, at most `max`, that a chip_state field keeps.
command_handler store_byte(std::uint8_t chip_state::*field, std::uint8_t max)
{
    return [field, max](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.size() != 1 || cmd.parameters[0] > max)
            return byte_vector{invalid};
        ctl.chip().*field = cmd.parameters[0];
        return byte_vector{ok};
    };
}

// A setting of one 16-bit little-endian value that a chip_state field keeps.
command_handler store_le16(std::uint16_t chip_state::*field)
{
    return [field](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.size() != 2)
            return byte_vector{invalid};
        ctl.chip().*field = le16(cmd.parameters, 0);
        return byte_vector{ok};
    };
}

// Memory read (EEPROM or XMemory): address (2, high first), count; the reply
// echoes the head and carries the data.
answer read_memory(const std::vector<std::uint8_t>& memory, const hci_command& cmd)
{
    const byte_vector& p = cmd.parameters;
    if (p.size() != 3)
        return byte_vector{invalid};
    const std::size_t address = be16(p, 0);
    const std::size_t count = p[2];
    byte_vector reply{ok, p[0], p[1], p[2]};
    if (count == 0 || count > max_read_data || address + count > memory_size) {
        reply[0] = invalid;
        return reply;
    }
    reply.insert(reply.end(), memory.begin() + static_cast<std::ptrdiff_t>(address),
                 memory.begin() + static_cast<std::ptrdiff_t>(address + count));
    return reply;
}

// Memory write: address (2, high first), count, count data bytes.
answer write_memory(std::vector<std::uint8_t>& memory, const hci_command& cmd)
{
    const byte_vector& p = cmd.parameters;
    if (p.size() < 3)
        return byte_vector{invalid};
    const std::size_t address = be16(p, 0);
    const std::size_t count = p[2];
    if (count == 0 || p.size() != 3 + count || address + count > memory_size)
        return byte_vector{invalid};
    std::copy(p.begin() + 3, p.end(), memory.begin() + static_cast<std::ptrdiff_t>(address));
    return byte_vector{ok};
}

void install_standard(controller& c)
{
    // Reset: back to the state after power-on, memories kept.
    c.set_handler(0x0C03, [](controller& ctl, const hci_command& cmd) -> answer {
        if (!cmd.parameters.empty())
            return byte_vector{invalid};
        chip_state& s = ctl.chip();
        s.scan_enable = 0;
        s.authentication_enable = 0;
        s.event_filters.clear();
        s.dut_mode = false;
        s.le_test = 0;
        s.rf.test_mode_running = false;
        s.permission_granted = false;
        ++s.reset_count;
        return byte_vector{ok};
    });
    // Read_Buffer_Size: ACL length (2), SCO length (1), ACL count (2), SCO count (2).
    c.set_handler(0x1005, [](controller& ctl, const hci_command& cmd) -> answer {
        if (!cmd.parameters.empty())
            return byte_vector{invalid};
        const buffer_sizes& b = ctl.chip().buffers;
        byte_vector r{ok};
        put_le16(r, b.acl_length);
        r.push_back(b.sco_length);
        put_le16(r, b.acl_count);
        put_le16(r, b.sco_count);
        return r;
    });
    // Set_Event_Filter: filter type, then its condition.
    c.set_handler(0x0C05, [](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.empty() || cmd.parameters[0] > 0x02)
            return byte_vector{invalid};
        if (cmd.parameters[0] == 0x00)
            ctl.chip().event_filters.clear();
        else
            ctl.chip().event_filters.push_back(cmd.parameters);
        return byte_vector{ok};
    });
    c.set_handler(0x0C1A, store_byte(&chip_state::scan_enable, 0x03));
    c.set_handler(0x0C20, store_byte(&chip_state::authentication_enable, 0x01));
    c.set_handler(0x0C26, store_le16(&chip_state::voice_setting));
    c.set_handler(0x0C16, store_le16(&chip_state::connection_accept_timeout));
    c.set_handler(0x0C18, store_le16(&chip_state::page_timeout));
    c.set_handler(0x0C56, store_byte(&chip_state::simple_pairing_mode, 0x01));
    // Read_BD_ADDR: the address as it goes on the wire (least significant byte first).
    c.set_handler(0x1009, [](controller& ctl, const hci_command& cmd) -> answer {
        if (!cmd.parameters.empty())
            return byte_vector{invalid};
        byte_vector r{ok};
        r.insert(r.end(), ctl.chip().bd_addr.begin(), ctl.chip().bd_addr.end());
        return r;
    });
    c.set_handler(0x1803, [](controller& ctl, const hci_command& cmd) -> answer {
        if (!cmd.parameters.empty())
            return byte_vector{invalid};
        ctl.chip().dut_mode = true;
        return byte_vector{ok};
    });
    // Read_Local_Version_Information.
    c.set_handler(0x1001, [](controller& ctl, const hci_command& cmd) -> answer {
        if (!cmd.parameters.empty())
            return byte_vector{invalid};
        const local_version_record& v = ctl.chip().local_version;
        byte_vector r{ok, v.hci_version};
        put_le16(r, v.hci_revision);
        r.push_back(v.lmp_version);
        put_le16(r, v.manufacturer);
        put_le16(r, v.lmp_subversion);
        return r;
    });
    // LE test mode: transmitter (channel, payload length, pattern), receiver (channel), end.
    c.set_handler(0x201E, [](controller& ctl, const hci_command& cmd) -> answer {
        const byte_vector& p = cmd.parameters;
        if (p.size() != 3 || p[0] > 39 || p[2] > 7)
            return byte_vector{invalid};
        ctl.chip().le_test = 1;
        ctl.chip().le_channel = p[0];
        return byte_vector{ok};
    });
    c.set_handler(0x201D, [](controller& ctl, const hci_command& cmd) -> answer {
        const byte_vector& p = cmd.parameters;
        if (p.size() != 1 || p[0] > 39)
            return byte_vector{invalid};
        ctl.chip().le_test = 2;
        ctl.chip().le_channel = p[0];
        return byte_vector{ok};
    });
    c.set_handler(0x201F, [](controller& ctl, const hci_command& cmd) -> answer {
        if (!cmd.parameters.empty())
            return byte_vector{invalid};
        chip_state& s = ctl.chip();
        if (s.le_test == 0)
            return byte_vector{disallowed, 0x00, 0x00};
        byte_vector r{ok};
        put_le16(r, s.le_test == 2 ? s.le_received_packets : 0);
        s.le_test = 0;
        return r;
    });
}

void install_vendor(controller& c)
{
    // IC version: the record itself, without a status byte.
    c.set_handler(0xFC20, [](controller& ctl, const hci_command& cmd) -> answer {
        if (!cmd.parameters.empty())
            return byte_vector{invalid};
        return ctl.chip().ic_version;
    });
    c.set_handler(0xFC29, [](controller& ctl, const hci_command& cmd) { return read_memory(ctl.chip().eeprom, cmd); });
    c.set_handler(0xFC27, [](controller& ctl, const hci_command& cmd) {
        chip_state& s = ctl.chip();
        const std::vector<std::uint8_t> before = s.eeprom;
        answer a = write_memory(s.eeprom, cmd);
        // Acknowledged, yet the unkept ranges hold their old bytes.
        for (const auto& [address, length] : s.eeprom_unkept)
            for (std::size_t at = address; at < std::size_t{address} + length && at < before.size(); ++at)
                s.eeprom[at] = before[at];
        return a;
    });
    c.set_handler(0xFC09, [](controller& ctl, const hci_command& cmd) {
        if (cmd.parameters.size() == 3)
            ctl.chip().readings.before_read(ctl.chip().xmem, be16(cmd.parameters, 0), cmd.parameters[2]);
        answer a = read_memory(ctl.chip().xmem, cmd);
        if (a && (*a)[0] == ok)
            after_xmem_read(ctl.chip(), be16(cmd.parameters, 0), cmd.parameters[2]);
        return a;
    });
    c.set_handler(0xFC0A, [](controller& ctl, const hci_command& cmd) {
        // Bytes that do not take keep their value.
        std::vector<std::pair<std::uint16_t, std::uint8_t>> kept;
        for (const std::uint16_t address : ctl.chip().xmem_unkept)
            kept.emplace_back(address, ctl.chip().xmem[address]);
        answer a = write_memory(ctl.chip().xmem, cmd);
        for (const auto& [address, value] : kept)
            ctl.chip().xmem[address] = value;
        if (a && (*a)[0] == ok)
            note_xmem_write(ctl.chip(), be16(cmd.parameters, 0), cmd.parameters.data() + 3, cmd.parameters[2]);
        return a;
    });
    // RF registers: address (2, high first); value (2, high first).
    c.set_handler(0xFC2F, [](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.size() != 2)
            return byte_vector{invalid};
        byte_vector r{ok};
        put_be16(r, read_rf_register(ctl.chip(), be16(cmd.parameters, 0)));
        return r;
    });
    c.set_handler(0xFC2E, [](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.size() != 4)
            return byte_vector{invalid};
        ctl.chip().rf_registers[be16(cmd.parameters, 0)] = be16(cmd.parameters, 2);
        note_register_write(ctl.chip(), write_space::rf, be16(cmd.parameters, 0), be16(cmd.parameters, 2));
        return byte_vector{ok};
    });
    // GPIO: output enable, output high, pins under test (4 bytes each,
    // little-endian); answers the level word of every pin (little-endian):
    // pins outside the ones under test are not masked off, the callers do that.
    c.set_handler(0xFC31, [](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.size() != 12)
            return byte_vector{invalid};
        chip_state& s = ctl.chip();
        s.gpio_output_enable = le32(cmd.parameters, 0);
        s.gpio_output_high = le32(cmd.parameters, 4);
        const std::uint32_t levels = s.gpio_levels();
        byte_vector r{ok};
        for (int i = 0; i < 4; ++i)
            r.push_back(static_cast<std::uint8_t>((levels >> (8 * i)) & 0xFF));
        return r;
    });
    c.set_handler(0xFC2D, [](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.size() != 1)
            return byte_vector{invalid};
        ctl.chip().e2p_prepare_value = cmd.parameters[0];
        return byte_vector{ok};
    });
    c.set_handler(0xFC62, [](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.size() != 4 || cmd.parameters[0] > 1)
            return byte_vector{invalid};
        ctl.chip().e2p_i2c = cmd.parameters;
        return byte_vector{ok};
    });
    // EEPROM to XMemory copy. The radio link's registers (access word,
    // bit and packet counters, transmitter and receiver control, channel) are
    // hardware, not memory the copy fills: they keep their values.
    c.set_handler(0xFC30, [](controller& ctl, const hci_command& cmd) -> answer {
        if (!cmd.parameters.empty())
            return byte_vector{invalid};
        struct range {
            std::uint16_t first;
            std::uint16_t length;
        };
        static constexpr range link_registers[] = {
            {0xB810, 4}, {0xB888, 12}, {0xBA07, 1}, {0xBA0F, 1}, {0xBA23, 1}, {0xBA2B, 1}, {0xBC22, 1},
        };
        std::vector<std::uint8_t>& xmem = ctl.chip().xmem;
        std::vector<std::uint8_t> kept;
        for (const range& r : link_registers)
            kept.insert(kept.end(), xmem.begin() + r.first, xmem.begin() + r.first + r.length);
        xmem = ctl.chip().eeprom;
        auto from = kept.begin();
        for (const range& r : link_registers) {
            std::copy(from, from + r.length, xmem.begin() + r.first);
            from += r.length;
        }
        return byte_vector{ok};
    });
    // RF test: mode and two bytes; mode 8 carries a third.
    c.set_handler(0xFC24, [](controller& ctl, const hci_command& cmd) -> answer {
        const byte_vector& p = cmd.parameters;
        if (p.empty() || p.size() != (p[0] == 8 ? 4u : 3u))
            return byte_vector{invalid};
        ctl.chip().rf_test = p;
        return byte_vector{ok};
    });
    // Permission key: eight bytes, the key's last byte first.
    c.set_handler(0xFC78, [](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.size() != 8)
            return byte_vector{invalid};
        chip_state& s = ctl.chip();
        s.permission_granted = std::equal(s.permission_key.rbegin(), s.permission_key.rend(), cmd.parameters.begin());
        return byte_vector{s.permission_granted ? ok : hci_status_authentication_failure};
    });
    // RF auto calibration (1F 22) and RF test enable (a, b, 19 F1 05).
    c.set_handler(0xFC72, [](controller& ctl, const hci_command& cmd) -> answer {
        const byte_vector& p = cmd.parameters;
        const bool auto_cal = p == byte_vector{0x1F, 0x22};
        const bool enable = p.size() == 5 && p[2] == 0x19 && p[3] == 0xF1 && p[4] == 0x05;
        if (!auto_cal && !enable)
            return byte_vector{invalid};
        ctl.chip().rf_auto_cal = p;
        return byte_vector{ok};
    });
    // Output power calibration (0xFC36): the PMU's output trim (pmu_model.h).
}

}  // namespace

namespace {

// The station's short vendor commands: each takes parameters of the lengths
// listed and answers status 0, keeping the parameters.
void install_station_commands(controller& c)
{
    struct length_rule {
        std::uint16_t opcode;
        std::size_t first;
        std::size_t second;   // another length taken (0x3F's three-byte form)
    };
    static constexpr length_rule rules[] = {
        {0xFC39, 2, 2}, {0xFC5A, 1, 1}, {0xFC3F, 1, 3}, {0xFC57, 0, 0}, {0xFC61, 0, 0},
    };
    for (const length_rule& rule : rules) {
        c.set_handler(rule.opcode, [rule](controller& ctl, const hci_command& cmd) -> answer {
            if (cmd.parameters.size() != rule.first && cmd.parameters.size() != rule.second)
                return byte_vector{hci_status_invalid_parameters};
            ctl.chip().station_commands[rule.opcode] = cmd.parameters;
            return byte_vector{0x00};
        });
    }
}

}  // namespace

void install_standard_commands(controller& c)
{
    install_standard(c);
    install_vendor(c);
    install_rf_commands(c);
    install_pmu_commands(c);
    install_image_commands(c);
    install_sar_command(c);
    install_pairing_commands(c);
    install_station_commands(c);
    install_pin_commands(c);
    install_bignum_unit(c);
    install_suspend_model(c);
}

}  // namespace zvsim::vdut
