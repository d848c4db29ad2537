#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

struct devbase_type::port {};

devbase_type::devbase_type(const std::wstring& port_name_, std::uint32_t baud_)
    : port_name(port_name_), is_usb(port_name_ == L"USB"), baud(baud_)
{
}

devbase_type::~devbase_type() { close(); }

int devbase_type::init_hci(bool) { return -1; }
bool devbase_type::open() { return false; }
void devbase_type::openUART() {}
void devbase_type::close() { io.reset(); rx_buffer.clear(); }
bool devbase_type::is_open() const noexcept { return io != nullptr; }
byte_vector devbase_type::sendCmd(const std::uint8_t*, std::size_t, std::uint64_t) { return {}; }
byte_vector devbase_type::waitComplete(std::uint16_t) { return {}; }
bool devbase_type::wait() { return false; }
void devbase_type::writeUSB(const byte_vector&) {}
std::size_t devbase_type::readUSB() { return 0; }
void devbase_type::writeUART(const byte_vector&) {}
std::size_t devbase_type::readUART(std::size_t) { return 0; }
int devbase_type::purge() { rx_buffer.clear(); return 0; }
std::uint64_t devbase_type::link_clock() { return clock; }
int devbase_type::writeEEPROMCheck(std::uint16_t, std::uint32_t, const std::uint8_t*, bool, std::uint64_t) { return -1; }
int devbase_type::writeEEPROMCheckVec(std::uint16_t, const byte_vector&, bool, std::uint64_t) { return -1; }
int devbase_type::writeEEPROM(std::uint16_t, std::uint32_t, const std::uint8_t*, std::uint64_t) { return -1; }
int devbase_type::writeEEPROMVec(std::uint16_t, const byte_vector&, std::uint64_t) { return -1; }
int devbase_type::OutputPowerCalibration(std::uint8_t, std::uint8_t) { return -1; }
int devbase_type::sendReset(std::uint64_t) { return -1; }
int devbase_type::readLocalVersion(byte_vector&) { return -1; }
int devbase_type::readIcVersion(byte_vector&) { return -1; }
int devbase_type::readEEPROM(std::uint16_t, std::uint32_t, byte_vector&, std::uint64_t) { return -1; }
int devbase_type::readRf(std::uint16_t, std::uint16_t&) { return -1; }
int devbase_type::writeRf(std::uint16_t, std::uint16_t) { return -1; }
int devbase_type::readXMem(std::uint16_t, std::uint32_t, byte_vector&) { return -1; }
int devbase_type::writeXMem(std::uint16_t, std::uint32_t, const std::uint8_t*) { return -1; }
int devbase_type::setGPIO(std::uint32_t, std::uint32_t, std::uint32_t, byte_vector&) { return -1; }
int devbase_type::e2pPrepare(std::uint8_t) { return -1; }
int devbase_type::e2p_i2c_setting(bool, std::uint8_t, std::uint8_t, std::uint8_t) { return -1; }
int devbase_type::e2p2XMem() { return -1; }
int devbase_type::rfTest(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) { return -1; }
int devbase_type::sendPermissionKey(const byte_vector&) { return -1; }
int devbase_type::rfAutoCal() { return -1; }
int devbase_type::enableRfTest(std::uint8_t, std::uint8_t) { return -1; }
int devbase_type::pmu_spiReadBytes(std::uint8_t, byte_vector&) { return -1; }
int devbase_type::pmu_spiWrite(std::uint8_t, std::uint16_t) { return -1; }
int devbase_type::pmu_spiRead(std::uint8_t, std::uint16_t&) { return -1; }
int devbase_type::leTransmitterTest(std::uint8_t) { return -1; }
int devbase_type::leReceiverTest(std::uint8_t) { return -1; }
int devbase_type::leTestEnd(std::uint16_t&) { return -1; }
int devbase_type::ReadLocVerInfo(local_version_info&) { return -1; }
int devbase_type::ReadIcVerInfo(ic_version_info&) { return -1; }
int devbase_type::ReadIcVerInfoEx(ic_version_info_ex&) { return -1; }
int devbase_type::ReadIcVerInfoEx2(ic_version_info_ex2&) { return -1; }

}  // namespace zvbttool::zvbtdev
