// The virtual DUT's transports: the pseudo-terminal (pacing, the host closing
// and reopening, the line vanishing and coming back) and the USB backend
// (commands, pending event reads, own I/O control codes, vanishing).

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "sim/vdut/vdut.h"
#include "support/eventually.h"
#include "support/vdut_link.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/platform/usb_driver.h"

namespace test_vdut_transports {

using zvbttool::byte_vector;
using zvbttool::platform::serial_port;
using zvbttool::platform::serial_timeouts;
using zv_test::hex;
using clock_type = std::chrono::steady_clock;

// Reads up to n bytes, returning after 500 ms at most.
constexpr serial_timeouts host_timeouts{0, 0, 500, 0, 1000};

// Shrinks the result to what arrived, so a timeout shows up as a short vector in the caller's
// comparison instead of a hang.
byte_vector read_n(serial_port& port, std::size_t n)
{
    byte_vector out(n);
    const auto r = port.read(out.data(), n);
    out.resize(r.count);
    return out;
}

// A failed ASSERT leaves only this helper; the calling test carries on and then fails at its read.
void write_text(serial_port& port, const std::string& text)
{
    const byte_vector b = hex(text);
    ASSERT_EQ(port.write(b.data(), b.size()).count, b.size());
}

TEST(vdut_pty, answers_on_the_path_and_survives_the_host_reopening_it)
{
    auto dut = zvsim::vdut::virtual_dut::on_pty();
    serial_port port;
    ASSERT_EQ(port.open(dut->pty()->path(), 115200, host_timeouts).error, 0);
    write_text(port, "01 03 0C 00");
    EXPECT_EQ(read_n(port, 7), hex("04 0E 04 01 03 0C 00"));
    port.close();
    ASSERT_EQ(port.open(dut->pty()->path(), 115200, host_timeouts).error, 0);
    write_text(port, "01 09 10 00");
    EXPECT_EQ(read_n(port, 13), hex("04 0E 0A 01 09 10 00 56 34 12 00 5A 00"));
    // Waits for the transport to finish before its counters are read. They run on across both
    // openings: 4 + 4 bytes in, 7 + 13 out.
    dut->pty()->drain();
    EXPECT_EQ(dut->pty()->bytes_in(), 8u);
    EXPECT_EQ(dut->pty()->bytes_out(), 20u);
}

TEST(vdut_pty, pacing_holds_both_directions_to_the_line_rate)
{
    // 10000 bytes/s: a command of 7 bytes and a reply of 138 take at least 14.5 ms.
    zvsim::vdut::pty_options options;
    options.bytes_per_second = 10000;
    auto dut = zvsim::vdut::virtual_dut::on_pty(options);
    serial_port port;
    ASSERT_EQ(port.open(dut->pty()->path(), 115200, host_timeouts).error, 0);
    // The clock starts before the write so that the command's own time on the line is included.
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    const auto start = clock_type::now();
    // Asks for 0x80 = 128 bytes; with 10 bytes of event header, status and echoed parameters the
    // reply is 138 long.
    write_text(port, "01 29 FC 03 00 00 80");
    EXPECT_EQ(read_n(port, 138).size(), 138u);
    EXPECT_GE(clock_type::now() - start, std::chrono::microseconds(14500));

    // A new rate applies from the next bytes on.
    dut->pty()->set_line_rate(0);
    EXPECT_EQ(dut->pty()->line_rate(), 0u);
    write_text(port, "01 03 0C 00");
    EXPECT_EQ(read_n(port, 7).size(), 7u);
}

TEST(vdut_pty, each_reply_is_timed_from_its_own_command)
{
    // Two commands in one write at 500 bytes/s: Reset (4 bytes) and a 128-byte
    // EEPROM write (135 bytes, 270 ms on the line). Reset's Command Complete
    // (7 bytes) is due 22 ms after the write, not after the second command:
    // on the line's own clock it has gone out before the second command's
    // last byte came in.
    zvsim::vdut::pty_options options;
    options.bytes_per_second = 500;
    auto dut = zvsim::vdut::virtual_dut::on_pty(options);
    serial_port port;
    ASSERT_EQ(port.open(dut->pty()->path(), 115200, host_timeouts).error, 0);
    // The length 83 is 131 parameters: the three shown plus the 128 data bytes appended by the
    // resize, giving 139 bytes for both commands.
    byte_vector both = hex("01 03 0C 00 01 27 FC 83 00 00 80");
    both.resize(both.size() + 128, 0x5A);
    const auto start = clock_type::now();
    ASSERT_EQ(port.write(both.data(), both.size()).count, both.size());
    EXPECT_EQ(read_n(port, 7), hex("04 0E 04 01 03 0C 00"));
    EXPECT_GE(clock_type::now() - start, std::chrono::microseconds(21000));
    EXPECT_EQ(read_n(port, 7), hex("04 0E 04 01 27 FC 00"));
    // All 139 bytes take 278 ms at 2 ms each and the second reply another 14, so it is complete
    // after 292 ms; the bound leaves a little room.
    EXPECT_GE(clock_type::now() - start, std::chrono::microseconds(283000));
    // Arrival times at the host depend on scheduling, so the order is checked on the line's own
    // time stamps instead.
    const std::vector<zvsim::send_times> sends = dut->pty()->recent_sends();
    ASSERT_EQ(sends.size(), 2u);
    const std::int64_t commands_in = dut->pty()->input_end_ns();
    EXPECT_LT(sends[0].last_ns, commands_in);
    EXPECT_GE(sends[1].first_ns, commands_in);
}

TEST(vdut_pty, vanishing_hangs_up_the_host_and_reopen_serves_a_new_line)
{
    // The process id keeps test programs running at the same time from sharing a link.
    const std::string link_path = "/tmp/zv-vdut-test-" + std::to_string(::getpid());
    zvsim::vdut::pty_options options;
    options.link_path = link_path;
    auto dut = zvsim::vdut::virtual_dut::on_pty(options);
    EXPECT_EQ(dut->pty()->path(), link_path);
    EXPECT_TRUE(std::filesystem::is_symlink(link_path));

    serial_port port;
    ASSERT_EQ(port.open(link_path, 115200, host_timeouts).error, 0);
    dut->pty()->vanish();
    EXPECT_TRUE(dut->pty()->vanished());
    byte_vector buffer(4);
    // The hang-up must surface as an error, not as a read that times out with no bytes.
    EXPECT_EQ(port.read(buffer.data(), buffer.size()).error, EIO);
    port.close();

    dut->pty()->reopen();
    EXPECT_FALSE(dut->pty()->vanished());
    // The link path stays the same across the reopening, but the host needs a new open: its old
    // descriptor belonged to the line that vanished.
    ASSERT_EQ(port.open(link_path, 115200, host_timeouts).error, 0);
    write_text(port, "01 03 0C 00");
    EXPECT_EQ(read_n(port, 7), hex("04 0E 04 01 03 0C 00"));
    port.close();
    dut.reset();
    EXPECT_FALSE(std::filesystem::exists(link_path));
}

// ---- USB backend -------------------------------------------------------------------------------

class vdut_usb : public ::testing::Test {
protected:
    // A new DUT for each test, under the number 1 that device.open() uses. Being declared first,
    // it is destroyed after device.
    std::unique_ptr<zvsim::vdut::virtual_dut> dut = zvsim::vdut::virtual_dut::on_usb(1);
    zvbttool::platform::usb_device device;

    int command(const std::string& text)
    {
        const byte_vector b = hex(text);
        return device.io_control(0x220004, b.data(), b.size(), nullptr, 0, 100).error;
    }
    // Any error, a timeout included, comes back as an empty vector; tests that care which error it
    // was call io_control() directly.
    byte_vector events(std::uint32_t timeout_ms = 500)
    {
        std::uint8_t buffer[4096];
        const auto r = device.io_control(0x220008, nullptr, 0, buffer, sizeof buffer, timeout_ms);
        return r.error != 0 ? byte_vector{} : byte_vector(buffer, buffer + r.transferred);
    }
};

TEST_F(vdut_usb, commands_in_events_out_without_indicators)
{
    ASSERT_EQ(device.open(1), 0);
    zvbttool::platform::usb_device second;
    // The device can be open only once at a time.
    EXPECT_EQ(second.open(1), EBUSY);
    EXPECT_EQ(command("03 0C 00"), 0);
    EXPECT_EQ(events(), hex("0E 04 01 03 0C 00"));
    // The host sent no indicator over USB, yet the log shows the 01, so packets look the same
    // there as from a serial line.
    EXPECT_EQ(dut->hci().host_packets(), std::vector<byte_vector>{hex("01 03 0C 00")});

    // A read waits until an event comes: the event is sent once the read waits for it.
    std::thread later([&] {
        if (zv_test::eventually([&] { return dut->usb()->waiting_reads() == 1; }))
            dut->hci().send_event(0x13, hex("01 01 00 01 00"));
    });
    EXPECT_EQ(events(10000), hex("13 05 01 01 00 01 00"));
    later.join();
    std::uint8_t buffer[16];
    EXPECT_EQ(device.io_control(0x220008, nullptr, 0, buffer, sizeof buffer, 30).error, ETIMEDOUT);
    // This code has no handler here, so it is refused at once; the next test installs one for it.
    EXPECT_EQ(device.io_control(0x22000C, nullptr, 0, buffer, sizeof buffer, 30).error, EINVAL);
}

TEST_F(vdut_usb, own_io_control_codes_and_vanishing)
{
    // Returns the input reversed, so the result cannot be mistaken for an untouched buffer or a
    // plain echo.
    dut->usb()->set_ioctl_handler(0x22000C, [](const byte_vector& in) {
        return zvsim::vdut::usb_link::reply{0, byte_vector(in.rbegin(), in.rend())};
    });
    ASSERT_EQ(device.open(1), 0);
    const byte_vector request = hex("10 01 00 00 00 02");
    std::uint8_t buffer[16];
    const auto r = device.io_control(0x22000C, request.data(), request.size(), buffer, sizeof buffer, 100);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(byte_vector(buffer, buffer + r.transferred), hex("02 00 00 00 01 10"));

    dut->usb()->vanish();
    // A handle that was open when the device vanished gets ENODEV, while a fresh open gets ENOENT
    // until reopen().
    EXPECT_EQ(command("03 0C 00"), ENODEV);
    device.close();
    EXPECT_EQ(device.open(1), ENOENT);
    dut->usb()->reopen();
    ASSERT_EQ(device.open(1), 0);
    EXPECT_EQ(command("03 0C 00"), 0);
    EXPECT_EQ(events(), hex("0E 04 01 03 0C 00"));
    // The failed open in between is not counted.
    EXPECT_EQ(dut->usb()->open_count(), 2u);
}

TEST_F(vdut_usb, closing_fails_a_pending_read_and_a_closed_dut_refuses)
{
    ASSERT_EQ(device.open(1), 0);
    // The cancel waits until the read is pending, since it is meant to interrupt a read already
    // under way.
    std::thread closer([&] {
        if (zv_test::eventually([&] { return dut->usb()->waiting_reads() == 1; }))
            device.cancel();
    });
    std::uint8_t buffer[16];
    // The long timeout keeps the cancel well ahead of ETIMEDOUT.
    EXPECT_EQ(device.io_control(0x220008, nullptr, 0, buffer, sizeof buffer, 10000).error, ECANCELED);
    closer.join();
    EXPECT_EQ(dut->usb()->waiting_reads(), 0u);
    device.close();
    dut.reset();
    EXPECT_EQ(device.open(1), ENOENT);
}

}  // namespace
