#include "sim/board/board_controller.h"

#include <boost/thread/lock_guard.hpp>

#include "zvbttool/base/byte_order.h"

namespace zvsim::board {
namespace {

using guard = boost::lock_guard<boost::recursive_mutex>;
using answer = std::optional<byte_vector>;

constexpr std::uint8_t ok = 0x00;
constexpr std::uint8_t invalid = vdut::hci_status_invalid_parameters;
// What the board's EEPROM interface answers when the memory does not respond.
constexpr std::uint8_t hardware_failure = 0x03;
constexpr std::size_t gpio_parameter_length = 12;
constexpr std::size_t sar_result_length = 4;

void put_be16_at(std::vector<std::uint8_t>& memory, std::size_t at, std::uint16_t value)
{
    memory[at] = static_cast<std::uint8_t>(value >> 8);
    memory[at + 1] = static_cast<std::uint8_t>(value);
}

std::uint32_t site_straps(int site) { return site == 2 ? strap_p30 : 0u; }

}  // namespace

void write_model1_eeprom(std::vector<std::uint8_t>& eeprom, const model1_eeprom& items)
{
    namespace at = model1_eeprom_address;
    put_be16_at(eeprom, at::hw_version, items.hw_version);
    for (std::size_t i = 0; i < items.vga_delta.size(); ++i)
        eeprom[at::vga_delta + i] = items.vga_delta[i];
    eeprom[at::features] = items.features;
    put_be16_at(eeprom, at::adp_offset, static_cast<std::uint16_t>(items.adp_offset_mv));
    eeprom[at::resistors] = items.resistor_flag;
    put_be16_at(eeprom, at::resistors + 1, items.r1);
    put_be16_at(eeprom, at::resistors + 3, items.r2);
    eeprom[at::supply_offsets] = items.supply_offset_flag;
    for (std::size_t i = 0; i < items.supply_offsets_mv.size(); ++i)
        put_be16_at(eeprom, at::supply_offsets + 1 + 2 * i, static_cast<std::uint16_t>(items.supply_offsets_mv[i]));
    eeprom[at::sar_points] = items.sar_flag;
    put_be16_at(eeprom, at::sar_points + 1, items.v1);
    put_be16_at(eeprom, at::sar_points + 3, items.c1);
    put_be16_at(eeprom, at::sar_points + 5, items.v2);
    put_be16_at(eeprom, at::sar_points + 7, items.c2);
}

board_controller::board_controller(vdut::controller& hci, board_model model, int site) : chip(hci), kind(model)
{
    guard g(chip.mutex());
    strap_word = site_straps(site);
    standard_gpio = chip.handler(0xFC31);
    standard_xmem_write = chip.handler(0xFC0A);
    standard_eeprom_read = chip.handler(0xFC29);
    chip.set_handler(0xFC31, [this](vdut::controller&, const vdut::hci_command& cmd) { return on_gpio(cmd); });
    chip.set_handler(0xFC0A,
                     [this](vdut::controller& c, const vdut::hci_command& cmd) { return on_xmem_write(c, cmd); });
    chip.set_handler(0xFC29,
                     [this](vdut::controller& c, const vdut::hci_command& cmd) { return on_eeprom_read(c, cmd); });
    write_model1_eeprom(chip.chip().eeprom, model1_eeprom{});
}

board_controller::~board_controller()
{
    guard g(chip.mutex());
    chip.set_handler(0xFC31, standard_gpio);
    chip.set_handler(0xFC0A, standard_xmem_write);
    chip.set_handler(0xFC29, standard_eeprom_read);
}

answer board_controller::on_gpio(const vdut::hci_command& cmd)
{
    const byte_vector& p = cmd.parameters;
    if (p.size() != gpio_parameter_length)
        return byte_vector{invalid};
    const gpio_triple t{zvbttool::le32(p, 0), zvbttool::le32(p, 4), zvbttool::le32(p, 8)};
    triples.push_back(t);
    pin_word = (pin_word & ~t.pin_mask) | (t.pin_levels & t.pin_mask);
    driven |= t.pin_mask;
    byte_vector r{ok};
    zvbttool::put_le32(r, input_word());
    return r;
}

answer board_controller::on_xmem_write(vdut::controller& c, const vdut::hci_command& cmd)
{
    answer a = standard_xmem_write(c, cmd);
    const byte_vector& p = cmd.parameters;
    const bool accepted = a && !a->empty() && (*a)[0] == ok;
    if (!accepted || zvbttool::be16(p, 0) != sar_register || p[3] != sar_start)
        return a;
    // A conversion: the result replaces the start byte in the register block.
    if (!sar_series.empty()) {
        last_sar = sar_series.front();
        sar_series.pop_front();
    }
    ++conversions;
    std::vector<std::uint8_t>& xmem = c.chip().xmem;
    xmem[sar_register] = last_sar.not_valid ? 0x80 : 0x00;
    xmem[sar_register + 1] = 0x00;
    xmem[sar_register + 2] = static_cast<std::uint8_t>((last_sar.code >> 2) & 0xFF);
    xmem[sar_register + 3] = static_cast<std::uint8_t>((last_sar.code & 0x03) << 6);
    static_assert(sar_result_length == 4);
    return a;
}

answer board_controller::on_eeprom_read(vdut::controller& c, const vdut::hci_command& cmd)
{
    const byte_vector& p = cmd.parameters;
    if (p.size() == 3) {
        const std::uint32_t first = zvbttool::be16(p, 0);
        const auto hit = unreadable.lower_bound(static_cast<std::uint16_t>(first));
        if (hit != unreadable.end() && *hit < first + p[2])
            return byte_vector{hardware_failure};
    }
    return standard_eeprom_read(c, cmd);
}

std::uint32_t board_controller::pins() const
{
    guard g(chip.mutex());
    return pin_word;
}

std::vector<gpio_triple> board_controller::gpio_log() const
{
    guard g(chip.mutex());
    return triples;
}

void board_controller::clear_gpio_log()
{
    guard g(chip.mutex());
    triples.clear();
}

void board_controller::set_site(int site)
{
    guard g(chip.mutex());
    strap_word = (strap_word & ~(strap_p16 | strap_p30)) | site_straps(site);
}

void board_controller::set_p31_strap(bool high)
{
    guard g(chip.mutex());
    strap_word = high ? (strap_word | pin_p31) : (strap_word & ~pin_p31);
}

std::uint32_t board_controller::straps() const
{
    guard g(chip.mutex());
    return strap_word;
}

std::uint32_t board_controller::input_word() const
{
    guard g(chip.mutex());
    return (strap_word & ~driven) | (pin_word & driven);
}

void board_controller::program_sar(const std::vector<sar_sample>& samples)
{
    guard g(chip.mutex());
    sar_series.insert(sar_series.end(), samples.begin(), samples.end());
}

std::size_t board_controller::sar_conversions() const
{
    guard g(chip.mutex());
    return conversions;
}

void board_controller::set_eeprom(const model1_eeprom& items)
{
    guard g(chip.mutex());
    write_model1_eeprom(chip.chip().eeprom, items);
}

void board_controller::set_unreadable(std::uint16_t address, std::uint16_t length, bool is_unreadable)
{
    guard g(chip.mutex());
    for (std::uint32_t a = address; a < std::uint32_t{address} + length; ++a) {
        if (is_unreadable)
            unreadable.insert(static_cast<std::uint16_t>(a));
        else
            unreadable.erase(static_cast<std::uint16_t>(a));
    }
}

void board_controller::program_gain(const std::vector<std::uint8_t>& values)
{
    guard g(chip.mutex());
    chip.chip().readings.program(gain_register, values);
}

void board_controller::program_frequency_offset(const std::vector<std::array<std::uint8_t, 2>>& pairs)
{
    guard g(chip.mutex());
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    for (const auto& pair : pairs) {
        first.push_back(pair[0]);
        second.push_back(pair[1]);
    }
    chip.chip().readings.program(frequency_offset_register, first);
    chip.chip().readings.program(frequency_offset_register + 1, second);
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> board_controller::register_writes() const
{
    guard g(chip.mutex());
    return vdut::xmem_writes(chip.chip());
}

void board_controller::clear_register_writes()
{
    guard g(chip.mutex());
    chip.chip().rf.writes.clear();
}

}  // namespace zvsim::board
