#pragma once
// The pin and interface checks of the system group: the MFB status (item
// 60), the GPIO contact check over the script's pin pairs (250), the USB pins
// (260) and the CP check (150), with the virtual pins some chips route to a
// real pin.
//
// Every GPIO command here goes out as the station's words, output-enable
// mask, output-high mask, pins under test, in this order on the wire
// (station_gpio); the four data bytes are the little-endian level word.

#include <cstdint>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

class system_type;

// One line of the GPIO test data.
struct gpio_test_rec {
    bool contact = false;          // the two pins are expected to be connected
    std::uint64_t output_pin = 0;  // pin mask: low word real pins, high word virtual pins
    std::uint64_t input_pin = 0;
};

// A virtual pin the chip can route: its high word, the real pin the GPIO
// command then uses, and the five one-byte XMemory writes that route it.
struct virtual_pin_route {
    std::uint32_t high_word;
    std::uint32_t real_pin;
    struct xmem_write {
        std::uint16_t address;
        std::uint8_t value;
    } writes[5];
};
extern const virtual_pin_route virtual_pin_map[9];
// ROM ids (low 16 bits of the device key) of the chips that accept virtual pins.
extern const std::uint16_t virtual_pin_chips[17];
// Device keys whose DUT is not reset after the GPIO check.
extern const std::uint32_t gpio_no_reset_chips[3];

// XMemory registers of these checks.
inline constexpr std::uint16_t xmem_chip_status = 0xA4F5;
inline constexpr std::uint16_t xmem_usb_control = 0xA446;
inline constexpr std::uint16_t xmem_pull_control = 0xB824;

// Code of a failed check (in the group's supply_check_code).
inline constexpr int gpio_code_set_virtual_pin = 50;
inline constexpr int gpio_code_usb_level = 30;
inline constexpr int gpio_code_virtual_pins = 95;

// "SI%d" of the high word's lowest set bit when the high word is not 0, else
// "P%d%d" of the low word's lowest set bit j (j / 8, j % 8); empty for 0.
std::string gpio_pin_name(std::uint64_t pin);
// "%s-%s-%d": input pin name, output pin name, contact.
std::string format_gpio_error(const gpio_test_rec& rec);
// Three tokens a line (output pin and input pin hexadecimal, contact
// decimal, 1 for contact); any line otherwise, or a pin that is no
// hexadecimal number, empties the whole list.
std::vector<gpio_test_rec> parse_gpio_test_data(const std::vector<std::string>& lines);

// A real pin, or exactly SI0, always; another virtual pin only on a chip of
// virtual_pin_chips.
[[nodiscard]] bool chk_virtual_pin(system_type& group, std::uint64_t pin);
// The real pin mask for the pin: the low word of a real pin (nothing
// written), else the routed pin after its five writes; 0 on a failed write or
// a high word the map lacks.
[[nodiscard]] std::uint32_t set_virtual_pin(system_type& group, std::uint64_t pin);

// Drives each record's output pin high and low and reads its input pin;
// true when every command succeeded and no record failed. The last status
// (or 50, 95) goes to the group's supply_check_code.
[[nodiscard]] bool gpio_contact_check(system_type& group, const std::vector<gpio_test_rec>& records,
                                      std::uint32_t test_pins, std::uint32_t process_type,
                                      std::vector<gpio_test_rec>& failed);
// The USB pins' high and low test states; the pass flags tell each pin.
[[nodiscard]] bool usb_pin_check(system_type& group, std::uint32_t dm_pin, std::uint32_t dp_pin, bool& dp_pass,
                                 bool& dm_pass);

}  // namespace zvbttool::benchrun
