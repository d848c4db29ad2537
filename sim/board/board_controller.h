#pragma once
// The controller of a simulated power/RF test board: an extension of a virtual
// DUT's HCI controller (the board's controller chip is one of the maker's
// chips, and its golden unit is that chip's radio).
//
// What the extension adds to the chip:
// - GPIO (vendor 0xFC31): each command is a triple (pin mask, pin levels,
//   second pin mask) in wire order. The pins in the mask take their levels
//   from the levels word; every triple is logged. The reply carries the input
//   word after the status: the straps (site pins P30 = bit 24 and P16 =
//   bit 14, pin P31 = bit 25), with any pin the host has driven reading its
//   driven level.
// - Board model 1's SAR converter: writing 0x90 to XMemory 0xA4C8 starts a
//   conversion whose 4-byte result is then read there; the codes come from a
//   programmed series (the last one repeats), and a sample can carry the
//   not-valid bit (bit 7 of byte 0).
// - Board model 1's EEPROM items (hardware version at 52, the calibration
//   items from 972 to 1007), each present, absent (its flag 0 or 0xFF) or
//   unreadable (a read that touches it fails with a hardware-failure status).
// - The golden-unit radio is the chip's own: its register writes land in
//   rf_model's log, the packet counters at 0xB890 move while 0xBA2B is 0x82,
//   and the gain byte (0xB8B3) and frequency-offset bytes (0xB8B9, 0xB8BA)
//   are rf_readings series.
//
// The board's state is guarded by the controller's lock, like the chip's.

#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "sim/vdut/controller.h"

namespace zvsim::board {

using zvbttool::byte_vector;

enum class board_model { model1 };

// One GPIO command as the host sent it, in wire order.
struct gpio_triple {
    std::uint32_t pin_mask = 0;
    std::uint32_t pin_levels = 0;
    std::uint32_t pin_mask2 = 0;
    bool operator==(const gpio_triple&) const = default;
};

// Strap and pin bits of the input word.
inline constexpr std::uint32_t strap_p16 = 1u << 14;
inline constexpr std::uint32_t strap_p30 = 1u << 24;
inline constexpr std::uint32_t pin_p31 = 1u << 25;

// One SAR conversion: a 10-bit code, optionally flagged not valid.
struct sar_sample {
    std::uint16_t code = 0;
    bool not_valid = false;
};

inline constexpr std::uint16_t sar_register = 0xA4C8;
inline constexpr std::uint8_t sar_start = 0x90;
inline constexpr std::uint16_t gain_register = 0xB8B3;
inline constexpr std::uint16_t frequency_offset_register = 0xB8B9;

// Board model 1's EEPROM layout (addresses decimal, multi-byte values big-endian).
namespace model1_eeprom_address {
inline constexpr std::uint16_t hw_version = 52;
inline constexpr std::uint16_t vga_delta = 972;
inline constexpr std::uint16_t features = 975;
inline constexpr std::uint16_t adp_offset = 976;
inline constexpr std::uint16_t resistors = 978;
inline constexpr std::uint16_t supply_offsets = 983;
inline constexpr std::uint16_t sar_points = 999;
}  // namespace model1_eeprom_address

// The contents of model 1's EEPROM items. The defaults are a calibrated board
// with every item present.
struct model1_eeprom {
    std::uint16_t hw_version = 1;
    std::array<std::uint8_t, 3> vga_delta{{3, 10, 20}};
    std::uint8_t features = 0x03;   // bit 0 ADP offset present, bit 1 VGA delta present; 0xFF none
    std::int16_t adp_offset_mv = 120;
    std::uint8_t resistor_flag = 1;
    std::uint16_t r1 = 10000;
    std::uint16_t r2 = 4700;
    std::uint8_t supply_offset_flag = 1;
    std::array<std::int16_t, 5> supply_offsets_mv{{10, -20, 30, -40, 50}};
    std::uint8_t sar_flag = 1;
    std::uint16_t v1 = 330;   // 10 mV units
    std::uint16_t c1 = 500;   // SAR codes
    std::uint16_t v2 = 180;
    std::uint16_t c2 = 200;
};

// Writes the items into an EEPROM image.
void write_model1_eeprom(std::vector<std::uint8_t>& eeprom, const model1_eeprom& items);

class board_controller {
public:
    // Extends the controller (replaces its GPIO handler and wraps its memory
    // handlers) and writes the model's default EEPROM items. The controller
    // must outlive the board; site is 1 or 2.
    board_controller(vdut::controller& hci, board_model model, int site);
    ~board_controller();
    board_controller(const board_controller&) = delete;
    board_controller& operator=(const board_controller&) = delete;

    vdut::controller& hci() noexcept { return chip; }
    board_model model() const noexcept { return kind; }

    // ---- GPIO --------------------------------------------------------------
    // The pins as the triples drove them so far.
    std::uint32_t pins() const;
    std::vector<gpio_triple> gpio_log() const;
    void clear_gpio_log();
    // The strap word (site pins and P31); set_site rewrites the site pins
    // (site 1: both low, site 2: P30 high).
    void set_site(int site);
    void set_p31_strap(bool high);
    std::uint32_t straps() const;
    // The word a GPIO command answers.
    std::uint32_t input_word() const;

    // ---- model 1 ---------------------------------------------------------------
    // Appends SAR conversions; once used up the last one repeats (code 0 at first).
    void program_sar(const std::vector<sar_sample>& samples);
    std::size_t sar_conversions() const;
    void set_eeprom(const model1_eeprom& items);
    // A read of EEPROM that touches an address of the range fails while set.
    void set_unreadable(std::uint16_t address, std::uint16_t length, bool unreadable = true);

    // ---- golden unit -------------------------------------------------------------
    // Gain bytes (LNA step in bits 7-6, VGA gain in bits 5-0) the next reads of 0xB8B3 take.
    void program_gain(const std::vector<std::uint8_t>& values);
    // Frequency-offset register pairs (first byte, second byte) the next reads of 0xB8B9 take.
    void program_frequency_offset(const std::vector<std::array<std::uint8_t, 2>>& pairs);
    // The XMemory writes to the golden unit's registers, as (address, byte), in order.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> register_writes() const;
    void clear_register_writes();

private:
    std::optional<byte_vector> on_gpio(const vdut::hci_command& cmd);
    std::optional<byte_vector> on_xmem_write(vdut::controller& c, const vdut::hci_command& cmd);
    std::optional<byte_vector> on_eeprom_read(vdut::controller& c, const vdut::hci_command& cmd);

    vdut::controller& chip;
    const board_model kind;
    vdut::command_handler standard_gpio;
    vdut::command_handler standard_xmem_write;
    vdut::command_handler standard_eeprom_read;

    std::uint32_t pin_word = 0;
    std::uint32_t driven = 0;   // pins a triple has driven so far
    std::uint32_t strap_word = 0;
    std::vector<gpio_triple> triples;
    std::deque<sar_sample> sar_series;
    sar_sample last_sar;
    std::size_t conversions = 0;
    std::set<std::uint16_t> unreadable;
};

}  // namespace zvsim::board
