/*
 * Gives the simulator's wire helpers, controller, links and virtual DUT bodies that do next to
 * nothing: input is dropped and results are empty, zero, false or null. Little state is kept,
 * namely the chip's initial memory, the attached output port and the USB index. No body here
 * passes bytes on to another object, so an attached port receives nothing. wire.cpp, usb_link.cpp
 * and vdut.cpp define many of the same symbols, so a program links either this set or those, not
 * both.
 */
#include "sim/vdut/vdut.h"

namespace zvsim::vdut {

byte_vector stream_bytes(const delivery&) { return {}; }
byte_vector packet_bytes(const delivery&) { return {}; }
// Ignores the size and grants the requested time unchanged, so sending takes no time on this line.
std::int64_t line_pacer::schedule(std::int64_t earliest, std::size_t) noexcept { return earliest; }
std::int64_t line_pacer::byte_ns() const noexcept { return 0; }
// The clock stands at zero, so differences between two readings are zero too.
std::int64_t monotonic_ns() noexcept { return 0; }
// EEPROM starts as 0xFF in each of its 65536 bytes and XMemory as 0x00, so each 16-bit address is
// a valid index into both.
chip_state::chip_state() : eeprom(65536, 0xFF), xmem(65536, 0) {}
std::uint32_t chip_state::gpio_levels() const { return 0; }
byte_vector make_ic_version(const char*, std::uint16_t, const byte_vector&) { return {}; }

controller::controller() = default;
controller::~controller() = default;
void controller::attach(output_port* port) { out = port; }
void controller::receive_stream(const std::uint8_t*, std::size_t) {}
void controller::receive_packet(std::uint8_t, const std::uint8_t*, std::size_t) {}
void controller::set_handler(std::uint16_t, command_handler) {}
void controller::remove_handler(std::uint16_t) {}
// Stays false even after set_handler, which discards what it is given.
bool controller::has_handler(std::uint16_t) const { return false; }
std::vector<std::uint16_t> controller::opcodes() const { return {}; }
void controller::set_acl_hook(acl_hook) {}
void controller::send_event(std::uint8_t, const byte_vector&) {}
void controller::send_command_complete(std::uint16_t, const byte_vector&) {}
void controller::send_command_status(std::uint8_t, std::uint16_t) {}
void controller::send_acl(std::uint16_t, const byte_vector&) {}
void controller::send(delivery) {}
void controller::set_line_rate(std::uint32_t) {}
void controller::vanish() {}
void controller::inject(const fault&) {}
void controller::clear_faults() {}
std::size_t controller::pending_faults() const { return 0; }
std::vector<byte_vector> controller::host_packets() const { return {}; }
void controller::clear_host_packets() {}
std::size_t controller::command_count() const { return 0; }
std::size_t controller::dropped_bytes() const { return 0; }
void install_standard_commands(controller&) {}

struct pty_link::impl {};
pty_link::pty_link(device_core&, pty_options) {}
pty_link::~pty_link() = default;
std::string pty_link::path() const { return {}; }
void pty_link::set_line_rate(std::uint32_t) {}
std::uint32_t pty_link::line_rate() const { return 0; }
void pty_link::vanish() {}
bool pty_link::vanished() const { return false; }
void pty_link::reopen() {}
void pty_link::drain() {}
std::uint64_t pty_link::bytes_in() const { return 0; }
std::uint64_t pty_link::bytes_out() const { return 0; }
void pty_link::deliver(delivery) {}

// An empty but complete type is enough for the defaulted destructor, whose unique_ptr must be able
// to delete an impl.
struct usb_link::impl {};
// The index is const and has to be set here, since index() reads it; p stays null, so no body
// below may use it.
usb_link::usb_link(device_core&, unsigned index, std::uint32_t) : device_index(index) {}
usb_link::~usb_link() = default;
void usb_link::set_ioctl_handler(std::uint32_t, ioctl_handler) {}
void usb_link::set_packet_code(std::uint32_t, std::uint8_t) {}
void usb_link::set_read_code(std::uint32_t) {}
void usb_link::set_line_rate(std::uint32_t) {}
void usb_link::vanish() {}
bool usb_link::vanished() const { return false; }
void usb_link::reopen() {}
unsigned usb_link::open_count() const { return 0; }
// Reports success, yet open_count stays at zero.
int usb_link::open_device() { return 0; }
void usb_link::close_device() {}
// The request is neither completed nor failed, so a caller waiting for its result gets none from
// here.
void usb_link::submit(const zvbttool::handle<zvbttool::platform::usb_request>&) {}
void usb_link::cancel(const zvbttool::handle<zvbttool::platform::usb_request>&) {}
void usb_link::deliver(delivery) {}

virtual_dut::virtual_dut() = default;
virtual_dut::~virtual_dut() = default;
// Returns a null pointer, so callers have to test it before use.
std::unique_ptr<virtual_dut> virtual_dut::on_pty(pty_options) { return {}; }
std::unique_ptr<virtual_dut> virtual_dut::on_usb(unsigned, std::uint32_t) { return {}; }
std::wstring virtual_dut::port_name() const { return {}; }

}  // namespace zvsim::vdut
