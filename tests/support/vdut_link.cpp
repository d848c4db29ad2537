/*
 * Sets up a simulated chip and opens a host link to it, and supplies a tick source that tests
 * steer. The device comes first because the link is opened by the device's port name. The tick
 * state is global and atomic, so the installed plain function can read it from any thread; it
 * returns either a stored value or scaled real time.
 */
#include "support/vdut_link.h"

#include <atomic>
#include <stdexcept>

#include "zvbttool/platform/clock.h"

namespace zv_test {

std::string transport_name(vdut_transport t) { return t == vdut_transport::pty ? "pty" : "usb"; }

void PrintTo(vdut_transport t, std::ostream* os) { *os << transport_name(t); }

vdut_link::vdut_link(vdut_transport t, std::uint32_t bytes_per_second, std::uint32_t baud)
{
    if (t == vdut_transport::pty) {
        zvsim::vdut::pty_options options;
        options.bytes_per_second = bytes_per_second;
        device = zvsim::vdut::virtual_dut::on_pty(options);
    } else {
        device = zvsim::vdut::virtual_dut::on_usb(0, bytes_per_second);
    }
    link = zvbttool::handle<zvbttool::zvbtdev::devbase_type>(
        new zvbttool::zvbtdev::devbase_type(device->port_name(), baud));
    // When this throws, the destructor does not run, but the members are still destroyed, the link
    // before the device.
    if (!link->open())
        throw std::runtime_error("the host link did not open on the virtual DUT");
}

vdut_link::~vdut_link()
{
    // The host side closes and drops its handle while the simulated device still exists.
    link->close();
    link.reset();
    device.reset();
}

std::vector<byte_vector> vdut_link::take_sent()
{
    std::vector<byte_vector> sent = chip().host_packets();
    chip().clear_host_packets();
    return sent;
}

// ---- ticks ------------------------------------------------------------------

namespace {

std::atomic<bool> tick_frozen{true};
std::atomic<std::uint32_t> tick_value{0};
std::atomic<std::uint32_t> tick_start{0};
std::atomic<std::uint32_t> tick_real_start{0};
std::atomic<std::uint32_t> tick_factor{1};

std::uint32_t controlled_tick()
{
    if (tick_frozen.load())
        return tick_value.load();
    // Unsigned subtraction gives the right elapsed time even when the system tick has wrapped past
    // zero.
    const std::uint32_t real = zvbttool::platform::system_tick() - tick_real_start.load();
    // With start 1000 and factor 10, 50 real milliseconds give a tick of 1500.
    return tick_start.load() + real * tick_factor.load();
}

}  // namespace

tick_control::tick_control()
{
    tick_frozen = true;
    tick_value = 0;
    zvbttool::platform::set_tick_source(&controlled_tick);
}

tick_control::~tick_control() { zvbttool::platform::set_tick_source(nullptr); }

void tick_control::set(std::uint32_t value)
{
    tick_value = value;
    tick_frozen = true;
}

void tick_control::advance(std::uint32_t ms) { tick_value += ms; }

void tick_control::run_scaled(std::uint32_t start, std::uint32_t factor)
{
    tick_start = start;
    tick_factor = factor;
    tick_real_start = zvbttool::platform::system_tick();
    // Unfrozen last, so a reader that sees the running state finds start, factor and real start
    // already set.
    tick_frozen = false;
}

zvsim::vdut::fault make_fault(zvsim::vdut::fault_kind kind, std::uint32_t opcode, std::size_t length, std::uint32_t skip)
{
    zvsim::vdut::fault f;
    f.kind = kind;
    f.opcode = opcode;
    f.length = length;
    f.skip = skip;
    return f;
}

byte_vector hex(const std::string& text) { return zvbttool::hex_to_bytes(text); }

}  // namespace zv_test
