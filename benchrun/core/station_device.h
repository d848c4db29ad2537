#pragma once
// The station's short device operations on an HCI link (a DUT's or a golden
// unit's): test signals, support-FT calibration steps, SAR reads, audio paths,
// a PMU register, the shutdown sensor, the CP check, Read_BD_ADDR, the board
// word, the regulator trim byte and the switch between the chip's firmware
// and its boot loader. Only the test station sends them.
//
// Each status operation returns a device status: the reply's first byte (the
// HCI status) when the reply has the length the command takes, else -1. None
// throws; a failed exchange closes the link (callers reopen it).
// The SAR read by channel, the XMemory write and the pairing commands are in
// benchrun/instruments (station_link.h, ssp_pairing.h).

#include <cstdint>
#include <string>

#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

// Tone / test-signal generator on (1) or off (0) of a kind (vendor 0xFC39, 500 ms).
[[nodiscard]] int hci_tone_gen(devbase_type& link, std::uint8_t on, std::uint8_t kind);
// PLL off, UART parameters back after the test pattern (vendor 0xFC5A, 500 ms).
[[nodiscard]] int hci_disable_pll(devbase_type& link);
// A support-FT calibration step: sub-command, argument, 0, value (vendor 0xFC69, 8000 ms).
[[nodiscard]] int rf_auto_cal(devbase_type& link, std::uint8_t sub_command, std::uint8_t argument, std::uint8_t value);
// SAR read of the embedded-flash chips (vendor 0xFC35 10 01 70 01, 8000 ms),
// value as read_sar_checked gives it.
[[nodiscard]] int read_sar(std::uint16_t& value, devbase_type& link);
// Audio path mode alone (vendor 0xFC3F, 500 ms).
[[nodiscard]] int hci_audio_path(devbase_type& link, std::uint8_t mode);
// Audio path with two setting bytes; modes 0 to 2 go out in the one-byte form.
[[nodiscard]] int hci_audio_path_ex(devbase_type& link, std::uint8_t mode, std::uint8_t second, std::uint8_t third);
// Audio path with the preset settings 0x18, 0x18.
[[nodiscard]] int hci_audio_path_preset(devbase_type& link, std::uint8_t mode);
// PMU register 0x0C written with the list's first two bytes (vendor 0xFC55,
// 500 ms); -1 without a command for a shorter list.
[[nodiscard]] int hci_pmu_cmd(devbase_type& link, const byte_vector& bytes);
// Shutdown sensor (vendor 0xFC57, 1000 ms).
[[nodiscard]] int hci_shutdown_sensor(devbase_type& link);
// CP check (vendor 0xFC61, 1000 ms).
[[nodiscard]] int hci_cp_check(devbase_type& link);
// Read_BD_ADDR (0x1009, 500 ms): the list emptied, then on a 7-byte reply the
// six address bytes (least significant first) and the status; else -1.
[[nodiscard]] int read_bd_addr(devbase_type& link, byte_vector& address);

// The DUT's 32-bit GPIO input word (station GPIO words 0, 0, 0x01004000): a
// non-zero status as is; four data bytes give the value (little-endian) and
// 0; any other length -1. Site identification reads bits 14 and 24.
[[nodiscard]] int read_board_word(devbase_type& link, std::uint32_t& value);

// The regulator trim byte (EEPROM item 6005, one byte read, 3000 ms): 0 with
// the byte, or -1 with the byte unchanged. A device key without a location
// for the item gives -1 without any traffic.
[[nodiscard]] int read_eep_param(dutbase_type& dut, std::uint8_t& value);

// Average of count SAR reads of channel 10 (one read for count 0), integer
// quotient; the first failing read's status at once, the output untouched.
[[nodiscard]] int read_adp_sar(int& average, int count, devbase_type& link);

// Firmware to boot loader: the raw command 01 37 FC 00, no reply read. False
// on a link error or a closed link (nothing sent).
[[nodiscard]] bool check_ram_vodx(devbase_type& link);
// Boot loader back to HCI mode: the frame 3C 66 75 01 75 01 3C 5A, seven
// reply bytes awaited (500 ms) and not looked at, then the port purged. False
// on a link error, a time-out or a closed link (nothing sent).
[[nodiscard]] bool query_ram_status_vodx(devbase_type& link);

// The device model name of a key ("Unknow device" for a key the catalogue lacks).
std::wstring device_name_of(std::uint32_t device_key);

}  // namespace zvbttool::zvbtdev
