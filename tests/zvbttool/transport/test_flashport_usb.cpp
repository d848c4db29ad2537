// The flash port on the maker's USB driver, against the boot-loader simulator's USB backend.

#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/bootloader/bootloader_usb.h"
#include "test_flashport_fixture.h"
#include "zvbttool/transport/flashport.h"

namespace test_flashport_usb {

using flashport_test::pumped_clock;
using flashport_test::raised;
using flashport_test::text_of;
using zvbttool::byte_vector;
using zvbttool::handle;
using zvbttool::zvbtdev::flashport;
using zvsim::bootloader_fault;

// Fixture for the USB tests. The port finds the simulator through the name "USB" and not through a
// path, so having `sim` alive is what makes a device present. The simulator logs the requests it
// gets, and most tests compare that log, since on this route requests are plain six-byte headers
// with optional data: no markers, stuffing or acknowledgements.
class flashport_usb : public ::testing::Test {
protected:
    // Served on index 3: the port must step over the three indices that do not open.
    handle<flashport> open() { return flashport::create(L"USB", 0, 0); }

    // Requests the port sent from `from` on.
    std::vector<byte_vector> requests_since(std::size_t from)
    {
        const auto all = sim.core().commands();
        return std::vector<byte_vector>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                        all.end());
    }

    pumped_clock clock;
    zvsim::bootloader_usb sim{{}, 3};
};

TEST_F(flashport_usb, opens_the_first_device_that_answers)
{
    auto port = open();
    EXPECT_TRUE(port->is_usb());
    // The block size is fixed at 1024 here. The zeros passed for baud rate and block size, which
    // create refuses for a serial port, are accepted for USB.
    EXPECT_EQ(port->block_size(), 1024u);
    // Nothing goes to the device at creation.
    EXPECT_TRUE(sim.core().commands().empty());
}

// A plain TEST without the fixture, so no simulator exists and none of the indices opens.
TEST(flashport_usb_absent, no_device_raises_the_last_system_code)
{
    const auto e = raised([] { flashport::create(L"USB", 0, 0); });
    EXPECT_EQ(e.code, ENOENT);
    // "usb" is a serial port name, not the USB driver.
    EXPECT_FALSE(flashport_test::text_of(raised([] { flashport::create(L"usb", 0, 0); })).empty());
}

TEST_F(flashport_usb, requests_and_their_result_reads)
{
    auto port = open();
    port->connect();
    port->simple_request(0x0102);
    port->eraseFlash({}, 0, 100);
    EXPECT_EQ(port->getFlashId(), 0xBF49);
    EXPECT_EQ(port->getChecksum(2, {}), sim.core().checksum(2));
    // Each command is followed by a 0x10 request that fetches its result. The last two bytes of
    // that request are the size wanted, high byte first: 4 for the checksum, 2 for the others. The
    // bank 0x0102 travels in bytes 2 and 3 of its request. The list starts with connect, as
    // opening sends nothing.
    const std::vector<byte_vector> expected{
        {0x70, 0x00, 0x00, 0x01, 0x00, 0x00}, {0x10, 0x01, 0x00, 0x00, 0x00, 0x02},
        {0x63, 0x00, 0x01, 0x02, 0x00, 0x00}, {0x10, 0x01, 0x00, 0x00, 0x00, 0x02},
        {0x51, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x10, 0x01, 0x00, 0x00, 0x00, 0x02},
        {0x50, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x10, 0x01, 0x00, 0x00, 0x00, 0x02},
        {0x71, 0x00, 0x00, 0x02, 0x00, 0x00}, {0x10, 0x01, 0x00, 0x00, 0x00, 0x04},
    };
    EXPECT_EQ(sim.core().commands(), expected);
}

TEST_F(flashport_usb, memory_requests_flag_bank_and_eeprom_reads)
{
    auto port = open();
    const byte_vector data{0x3C, 0x01, 0x02};
    port->writeMemory(0x74, 0x0010, data.data(), 3);
    byte_vector back(3);
    EXPECT_EQ(port->readMemory(0x73, back.data(), 3, 0x0010), 3u);
    EXPECT_EQ(back, data);
    EXPECT_EQ(port->readMemory(0x42, back.data(), 2, 0xBF83), 2u);
    // Memory requests have no result read after them. Byte 1 is 1 for the 0x73 read but 0 for the
    // 0x42 read and the 0x74 write. Bytes 2 and 3 are the address and 4 and 5 the count. The 0x3C
    // in the data goes out once, not doubled as on the serial line.
    const std::vector<byte_vector> expected{
        {0x74, 0x00, 0x00, 0x10, 0x00, 0x03, 0x3C, 0x01, 0x02},
        {0x73, 0x01, 0x00, 0x10, 0x00, 0x03},
        {0x42, 0x00, 0xBF, 0x83, 0x00, 0x02},
    };
    EXPECT_EQ(sim.core().commands(), expected);
}

TEST_F(flashport_usb, block_writer_leaves_out_erased_bytes)
{
    auto port = open();
    // Three full blocks and a rest of six bytes, all erased to begin with. Block 0 stays that way
    // and gets no request at all.
    byte_vector bank(3 * 1024 + 6, 0xFF);
    bank[1024] = 0x00;                       // block 1: 00 FF FF ... -> its first word
    bank[2048 + 5] = 0x11;                   // block 2: five FF, 11 22, FF ... -> words 4..7
    bank[2048 + 6] = 0x22;
    bank[3072] = 0x00;                       // block 3 (6 bytes): 00 FF FF FF FF FF -> first word
    std::vector<std::int32_t> positions;
    port->burstWriteFlash([&](std::int32_t p) { positions.push_back(p); }, bank.data(),
                          static_cast<std::uint32_t>(bank.size()), 0, 300);
    // The written span is widened to whole 4-byte words. In block 2 the bytes in use are 5 and 6,
    // so it runs from 4 up to 8: address 0x0804, four bytes, FF 11 22 FF. The two blocks with a
    // lone 00 at their start send just their first word, at 0x0400 and 0x0C00.
    const std::vector<byte_vector> expected{
        {0x45, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF},
        {0x45, 0x00, 0x08, 0x04, 0x00, 0x04, 0xFF, 0x11, 0x22, 0xFF},
        {0x45, 0x00, 0x0C, 0x00, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF},
    };
    EXPECT_EQ(sim.core().commands(), expected);
    EXPECT_EQ(positions, (std::vector<std::int32_t>{0, 100, 200, 300, 300}));
    EXPECT_EQ(sim.core().bank(0)[2048 + 6], 0x22);
}

TEST_F(flashport_usb, bank_shorter_than_a_block)
{
    auto port = open();
    const byte_vector bank{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<std::int32_t> positions;
    port->writeFlashBlocks([&](std::int32_t p) { positions.push_back(p); }, bank.data(), 6, 10, 20);
    EXPECT_EQ(sim.core().commands(),
              (std::vector<byte_vector>{{0x45, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF}}));
    EXPECT_EQ(positions, (std::vector<std::int32_t>{10, 20, 20}));
    // The last word of a bank may run past its data: 0xFF fills it.
    const byte_vector odd{0x01, 0x02};
    // Two bytes can't fill a word, so the request carries 01 02 FF FF. 0xFF is the erased value,
    // so the filling leaves the flash behind the data as it was.
    port->writeFlashBlocks({}, odd.data(), 2, 0, 1);
    EXPECT_EQ(sim.core().commands().back(), (byte_vector{0x45, 0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xFF}));
}

TEST_F(flashport_usb, bank_beyond_the_16_bit_addresses_is_refused)
{
    auto port = open();
    // 0x10001 bytes is one more than 16-bit addresses can reach. The data is all 0x00, so no block
    // could be left out as erased, and the empty log proves that the size is refused before the
    // first request.
    const byte_vector bank(0x10001, 0x00);
    raised([&] { port->writeFlashBlocks({}, bank.data(), 0x10001, 0, 1); });
    EXPECT_TRUE(sim.core().commands().empty());
}

TEST_F(flashport_usb, a_failed_block_is_raised_as_an_io_error)
{
    auto port = open();
    // Zeros, because a bank of 0xFF would send no request and the fault would go unnoticed.
    const byte_vector bank(8, 0x00);
    sim.core().inject(bootloader_fault::bootloader_fault_vanish);
    const auto e = raised([&] { port->burstWriteFlash({}, bank.data(), 8, 0, 1); });
    EXPECT_EQ(e.code, 1117);
    EXPECT_STREQ(e.function, "zvbttool::zvbtdev::flashport::ioctlUSB");
}

TEST_F(flashport_usb, answer_faults_raise_their_texts)
{
    auto port = open();
    struct row {
        bootloader_fault fault;
        std::function<void()> run;
        const char* text;
    };
    // The text depends on the command as well as on the fault. The same usb_command_reply fault
    // gives three different texts for simple_request, getFlashId and getChecksum. The lambdas hold
    // `port` by reference, so it has to outlive the table.
    const row rows[] = {
        {bootloader_fault::bootloader_fault_usb_status, [&] { port->simple_request(1); },
         "Wrong Response from USB port"},
        {bootloader_fault::bootloader_fault_usb_short_result, [&] { port->eraseFlash({}, 0, 1); },
         "Wrong Response from USB port"},
        {bootloader_fault::bootloader_fault_usb_command_reply, [&] { port->simple_request(1); },
         "Send request to USB port failure"},
        {bootloader_fault::bootloader_fault_usb_command_reply, [&] { port->getFlashId(); },
         "Send getFlashId to USB port failure"},
        {bootloader_fault::bootloader_fault_usb_short_result, [&] { port->getFlashId(); },
         "Wrong Response: getFlashId"},
        {bootloader_fault::bootloader_fault_usb_command_reply, [&] { port->getChecksum(1, {}); },
         "Wrong Response from USB device"},
        {bootloader_fault::bootloader_fault_usb_short_result, [&] { port->getChecksum(1, {}); },
         "Wrong Response from USB device"},
        {bootloader_fault::bootloader_fault_usb_status, [&] { port->getChecksum(1, {}); },
         "Wrong Response from USB device - run failure"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        sim.core().inject(r.fault);
        EXPECT_EQ(text_of(raised(r.run)), r.text);
    }
    // Connect raises any failure again as an I/O error.
    sim.core().inject(bootloader_fault::bootloader_fault_usb_status);
    const auto e = raised([&] { port->connect(); });
    EXPECT_EQ(e.code, 1117);
    EXPECT_STREQ(e.function, "zvbttool::zvbtdev::flashport::requestUSB");
}

TEST_F(flashport_usb, a_late_answer_times_out)
{
    auto port = open();
    // 400 ms of real time covers several slices of the wait, and each pump moves the port's clock
    // on much faster than real time, so the deadline passes before the answer is there.
    sim.core().set_late_reply(400, {});
    sim.core().inject(bootloader_fault::bootloader_fault_late_reply);
    const auto e = raised([&] { port->getFlashId(); });
    EXPECT_EQ(text_of(e), "Timeout");
    EXPECT_STREQ(e.function, "zvbttool::zvbtdev::flashport::wait");
}

TEST_F(flashport_usb, a_throwing_message_handler_abandons_the_request_and_reaches_the_caller)
{
    auto port = open();
    sim.core().set_late_reply(250, {});
    sim.core().inject(bootloader_fault::bootloader_fault_late_reply);
    // Taken before the request, so the wait further down can tell when the simulator has finished
    // with the abandoned one. Going on earlier could run the next request into the late answer.
    const std::size_t served_before = sim.served();
    bool thrown = false;
    clock.on_pump = [&] {
        // Throws on the first pump only, so a further pump before the hook is cleared would not
        // raise a second exception.
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("handler failed");
        }
    };
    EXPECT_THROW(port->getFlashId(), std::runtime_error);
    // The hook refers to the local `thrown` and the clock outlives this function, so it is cleared
    // here. It also keeps the handler out of the request that follows.
    clock.on_pump = nullptr;
    // The abandoned request was cancelled at the driver: once the simulator has
    // let its late answer go, the port goes on working.
    ASSERT_TRUE(zv_test::eventually([&] { return sim.served() > served_before; }));
    EXPECT_NO_THROW(port->getFlashId());
}

TEST_F(flashport_usb, a_longer_read_answer_than_asked_is_refused)
{
    auto port = open();
    // The buffer is one byte longer than the read asks for, and 0xEE in that extra byte would show
    // an overrun.
    byte_vector buffer(3, 0xEE);
    sim.core().inject(bootloader_fault::bootloader_fault_usb_long_read);
    const auto e = raised([&] { port->readMemory(0x42, buffer.data(), 2, 0); });
    EXPECT_STREQ(e.function, "zvbttool::zvbtdev::flashport::readMemory");
    // Nothing was written past what the caller asked for.
    EXPECT_EQ(buffer[2], 0xEE);
}

}  // namespace
