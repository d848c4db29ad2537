/*
 * Turns the traffic between an opened DUT and the virtual chip into step texts that tests can
 * compare. The constructor installs a sleep function that does not sleep but notes each pause with
 * the number of packets sent so far, and take_steps merges those notes with the chip's packet log.
 * The set-up and read-back methods work on the chip's state directly, so they add no steps. The
 * pause list and chip pointer are shared by the whole file, so only one fixture can use them at a
 * time.
 */
#include "fw_line_fixture.h"

#include <mutex>
#include <utility>

#include "support/vdut_link.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/platform/sleep.h"

namespace zv_test {
namespace {

using zvbttool::byte_vector;
using zvbttool::format_string;

// The pauses asked for, each with the number of packets the host had sent
// before it (the host waits for every reply, so the log is complete then).
std::mutex pauses_lock;
zvsim::vdut::controller* pausing_chip = nullptr;
std::vector<std::pair<std::size_t, std::uint32_t>> pauses;

void record_pause(std::uint32_t ms)
{
    const std::lock_guard<std::mutex> guard(pauses_lock);
    pauses.emplace_back(pausing_chip ? pausing_chip->host_packets().size() : 0, ms);
}

std::string hex_bytes(const byte_vector& p, std::size_t from, std::size_t count, const char* separator)
{
    std::string out;
    for (std::size_t i = from; i < from + count && i < p.size(); ++i) {
        if (!out.empty())
            out += separator;
        out += format_string("%02X", p[i]);
    }
    return out;
}

}  // namespace

std::string describe_packet(const byte_vector& packet)
{
    // A packet too short for indicator, opcode and length byte, or one that is not an HCI command,
    // is shown as raw bytes and no field is read from it.
    if (packet.size() < 4 || packet[0] != 0x01)
        return "packet " + hex_bytes(packet, 0, packet.size(), " ");
    const std::uint16_t opcode = zvbttool::le16(packet, 1);
    // Parameters start after the indicator, opcode and length. The opcode is little-endian, but
    // the register and memory addresses below are big-endian: A4 BC 02 0C 0D under 0xFC0A gives "x
    // A4BC=0C0D", with 02 as the byte count.
    const byte_vector p(packet.begin() + 4, packet.end());
    switch (opcode) {
    case 0x0C03:
        return "reset";
    case 0xFC2F:
        return format_string("rf? %04X", zvbttool::be16(p, 0));
    case 0xFC2E:
        return format_string("rf %04X=%04X", zvbttool::be16(p, 0), zvbttool::be16(p, 2));
    case 0xFC56:
        return format_string("pmu? %02X", p[0]);
    case 0xFC55:
        return format_string("pmu %02X=%04X", p[0], zvbttool::be16(p, 1));
    case 0xFC09:
        return format_string("x? %04X+%u", zvbttool::be16(p, 0), p[2]);
    case 0xFC0A:
        return format_string("x %04X=", zvbttool::be16(p, 0)) + hex_bytes(p, 3, p[2], "");
    case 0xFC29:
        return format_string("e? %04X+%u", zvbttool::be16(p, 0), p[2]);
    case 0xFC27:
        return format_string("e %04X=", zvbttool::be16(p, 0)) + hex_bytes(p, 3, p[2], "");
    case 0xFC30:
        return "e2x";
    case 0xFC24:
        return "rftest " + hex_bytes(p, 0, p.size(), " ");
    case 0xFC02:
        return format_string("test m%02X c%02X c%02X o%02X t%02X a", p[2], p[4], p[5], p[6], p[8]) +
               hex_bytes(p, 13, 4, "");
    case 0xFC69:
        return "audio " + hex_bytes(p, 0, 3, " ");
    case 0xFC31:
        // The mask is the third word of the parameters but comes first in the text.
        return format_string("gpio %X %X %X", zvbttool::le32(p, 8), zvbttool::le32(p, 0), zvbttool::le32(p, 4));
    default:
        return format_string("cmd %04X ", opcode) + hex_bytes(p, 0, p.size(), " ");
    }
}

fw_line_test::fw_line_test() : device(zvsim::vdut::virtual_dut::on_pty())
{
    const std::lock_guard<std::mutex> guard(pauses_lock);
    pausing_chip = &device->hci();
    pauses.clear();
    zvbttool::platform::set_sleep_function(&record_pause);
}

fw_line_test::~fw_line_test()
{
    // Closes the DUT while the virtual device and the recording sleep function are still there;
    // the members are destroyed only after this body has run.
    close_dut();
    zvbttool::platform::set_sleep_function(nullptr);
    const std::lock_guard<std::mutex> guard(pauses_lock);
    // The pointer leads into this fixture's device, which is about to be destroyed.
    pausing_chip = nullptr;
}

void fw_line_test::close_dut()
{
    if (object)
        object->close();
    object.reset();
}

std::vector<std::string> fw_line_test::take_steps()
{
    const std::vector<byte_vector> sent = chip().host_packets();
    // The log can be emptied because sent is a copy. The pauses are taken out as well, since their
    // packet counts refer to this log and start again from 0.
    chip().clear_host_packets();
    std::vector<std::pair<std::size_t, std::uint32_t>> waits;
    {
        const std::lock_guard<std::mutex> guard(pauses_lock);
        waits.swap(pauses);
    }
    std::vector<std::string> steps;
    std::size_t next_wait = 0;
    // Runs one past the last packet so that pauses after it are kept. With two packets, a pause
    // noted with count 1 comes out at i = 1, after the first packet's step and before the
    // second's.
    for (std::size_t i = 0; i <= sent.size(); ++i) {
        while (next_wait < waits.size() && waits[next_wait].first <= i)
            steps.push_back(format_string("wait %u", waits[next_wait++].second));
        if (i < sent.size())
            steps.push_back(describe_packet(sent[i]));
    }
    return steps;
}

void fw_line_test::fresh_chip()
{
    // Faults are cleared separately from the chip state; a refusal that one case left unused could
    // otherwise hit the next.
    chip().clear_faults();
    with_chip([](zvsim::vdut::chip_state& s) { s = zvsim::vdut::chip_state(); });
}

void fw_line_test::set_rf(std::uint16_t reg, std::uint16_t value)
{
    with_chip([&](zvsim::vdut::chip_state& s) { s.rf_registers[reg] = value; });
}

void fw_line_test::set_pmu(std::uint8_t reg, std::uint16_t value)
{
    with_chip([&](zvsim::vdut::chip_state& s) { s.pmu_registers[reg] = value; });
}

void fw_line_test::set_xmem(std::uint16_t address, const byte_vector& bytes)
{
    // Copies without a bounds check, so address plus size must stay within the memory.
    with_chip([&](zvsim::vdut::chip_state& s) { std::copy(bytes.begin(), bytes.end(), s.xmem.begin() + address); });
}

void fw_line_test::set_eeprom(std::uint16_t address, const byte_vector& bytes)
{
    with_chip([&](zvsim::vdut::chip_state& s) { std::copy(bytes.begin(), bytes.end(), s.eeprom.begin() + address); });
}

std::uint16_t fw_line_test::rf(std::uint16_t reg)
{
    std::uint16_t v = 0;
    with_chip([&](zvsim::vdut::chip_state& s) { v = s.rf_registers[reg]; });
    return v;
}

std::uint16_t fw_line_test::pmu(std::uint8_t reg)
{
    std::uint16_t v = 0;
    with_chip([&](zvsim::vdut::chip_state& s) { v = s.pmu_registers[reg]; });
    return v;
}

byte_vector fw_line_test::eeprom(std::uint16_t address, std::size_t count)
{
    byte_vector out;
    with_chip([&](zvsim::vdut::chip_state& s) { out.assign(s.eeprom.begin() + address, s.eeprom.begin() + address + count); });
    return out;
}

byte_vector fw_line_test::xmem(std::uint16_t address, std::size_t count)
{
    byte_vector out;
    with_chip([&](zvsim::vdut::chip_state& s) { out.assign(s.xmem.begin() + address, s.xmem.begin() + address + count); });
    return out;
}

// Call this after fresh_chip, which removes injected faults; run_cases keeps that order by running
// setup later.
void fw_line_test::refuse(std::uint16_t opcode, std::uint32_t skip)
{
    zvsim::vdut::fault f = make_fault(zvsim::vdut::fault_kind::fault_kind_status, opcode, 0, skip);
    f.value = 0x0C;
    chip().inject(f);
}

}  // namespace zv_test
