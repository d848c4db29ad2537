// Steps not built yet: each succeeds without touching the device.
#include "burnix/tester.h"
#include "zvbttool/transport/flashport.h"

namespace zvbttool {

std::string tester::check_ram() { return {}; }
std::string tester::ram_pattern_test(zvbtdev::flashport&, const std::vector<ram_range>&, bool, int) { return {}; }
std::string tester::write_flash() { return {}; }
std::string tester::write_flash_banks(const flash_bank_list&, tester&, zvbtdev::flashport&) { return {}; }
std::string tester::verify_flash(const flash_bank_list&, tester&, zvbtdev::flashport&) { return {}; }
std::string tester::send_boot_io_commands(bool) { return {}; }
std::string tester::eeprom_pre(std::uint32_t) { return {}; }
std::string tester::writeEEP_byte(std::uint32_t, const eeprom_byte_map&, const eeprom_bit_list&) { return {}; }
std::string tester::updateEEP(std::uint32_t, const eeprom_byte_map&, const eeprom_bit_list&) { return {}; }
std::string tester::setEEP_checksum(std::uint32_t) { return {}; }
byte_vector tester::readEEP_boot(zvbtdev::flashport&, std::uint16_t, std::uint32_t) { return {}; }
std::string tester::read_whole_eeprom(std::uint32_t, byte_vector&, bool) { return {}; }
bool tester::write_eeprom_bytes(std::uint32_t, std::uint16_t, const byte_vector&) { return false; }
std::string tester::write_app_code() { return {}; }
std::string tester::write_app_ui() { return {}; }
std::string item_eeprom_write(tester&, std::uint32_t) { return {}; }
std::string item_verify_eeprom(tester&, std::uint32_t) { return {}; }
std::string item_eeprom_patch(tester&, std::uint32_t) { return {}; }
std::string item_eeprom_chksmvfy(tester&, std::uint32_t) { return {}; }
std::string subitem_fix_eeprom(tester&, std::uint32_t) { return {}; }
std::string tester::open_vodx(const std::wstring&, std::uint32_t) { return "open port failed"; }
void tester::close_vodx() {}

}  // namespace zvbttool
