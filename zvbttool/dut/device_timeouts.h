#pragma once
// The time-outs, in ms, of the DUT operations the library, the station's items
// and the flash programmer's steps share. An operation that waits otherwise
// keeps its own, differently named constant beside the reason.

#include <cstdint>

namespace zvbttool {

// An EEPROM read or write (readEEPROM, writeEEPROM and their kin).
inline constexpr std::uint64_t eeprom_timeout_ms = 3000;

// An HCI reset (sendReset) of a chip on its running firmware.
inline constexpr std::uint64_t reset_timeout_ms = 1000;

// An HCI reset that does more than reset the HCI layer: it stands for a whole
// initialisation (init_hci of a device with the alternate TX power item),
// opens the golden-unit transmit test, reloads the EEPROM copied into XMemory
// or closes the LED check. It waits as long as an EEPROM access.
inline constexpr std::uint64_t long_reset_timeout_ms = 3000;

}  // namespace zvbttool
