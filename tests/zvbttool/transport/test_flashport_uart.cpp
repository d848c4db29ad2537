// The flash port on a serial line, against the boot-loader simulator on a pseudo-terminal.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/bootloader/bootloader_uart.h"
#include "sim/pty/pty_pair.h"
#include "support/eventually.h"
#include "test_flashport_fixture.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/util/crc16.h"

namespace test_flashport_uart {

using flashport_test::pumped_clock;
using flashport_test::raised;
using flashport_test::text_of;
using zvbttool::byte_vector;
using zvbttool::handle;
using zvbttool::zvbtdev::flashport;
using zvsim::bootloader_fault;
namespace wire = zvbttool::zvbtdev::flashport_wire;

// Fixture for the serial tests. gtest builds a new object for each test, so no simulator or clock
// state passes from one test to the next. Tests open a port on the simulator's terminal, note how
// many bytes the simulator has received, run a command and compare what arrived after that count.
// The simulator receives on its own time, so these comparisons have to wait for bytes instead of
// reading the count straight after a call.
class flashport_uart : public ::testing::Test {
protected:
    // The defaults satisfy create's limits, 32 being the smallest block it accepts. The path is
    // taken from the simulator in place at the time of the call, so after restart() a port has to
    // be opened again to reach the new one.
    handle<flashport> open(std::uint32_t baud = 115200, std::uint32_t block = 32)
    {
        return flashport::create(zvbttool::to_wide(sim().path()), baud, block);
    }

    // A fresh boot loader, so nothing of a failed exchange is left on the line.
    void restart()
    {
        // Reset first, so the old simulator is gone before the new one is built. Assigning alone
        // would construct the second while the first still exists.
        sim_.reset();
        sim_ = std::make_unique<zvsim::bootloader_uart>();
    }

    // Everything the host sent from `from` on, once at least `expected` bytes have arrived.
    byte_vector sent_since(std::size_t from, std::size_t expected = 0)
    {
        // The result of the wait is dropped on purpose: if the bytes don't come, the shorter
        // vector goes back and the caller's comparison shows what is lacking. With `expected` left
        // at 0 the condition already holds once `from` bytes are there, so nothing further is
        // awaited.
        zv_test::eventually([&] { return sim().core().received().size() >= from + expected; });
        const byte_vector all = sim().core().received();
        // std::min keeps the start iterator inside the vector when fewer than `from` bytes have
        // arrived. The end is not cut at `expected`, so surplus bytes that are already in make an
        // equality check fail.
        return byte_vector(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    }

    // Bytes received once the host's last acknowledgement has arrived.
    std::size_t settled()
    {
        // Call this only after an exchange that ends with the host's "<3". A burst ends with "<Z"
        // instead, so the wait would fail here. The expectation is not fatal, and the count is
        // returned either way.
        EXPECT_TRUE(sent_last({0x3C, 0x33}));
        return sim().core().received().size();
    }

    // True once the host's last bytes on the line are `tail`.
    bool sent_last(const byte_vector& tail)
    {
        // The size test has to come first, since with fewer bytes than the tail `all.end() -
        // tail.size()` would lie before the beginning. Each poll takes a new snapshot, so the
        // comparison works on one consistent copy.
        return zv_test::eventually([&] {
            const byte_vector all = sim().core().received();
            return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - tail.size());
        });
    }

    zvsim::bootloader_uart& sim() { return *sim_; }

    pumped_clock clock;
    std::unique_ptr<zvsim::bootloader_uart> sim_ = std::make_unique<zvsim::bootloader_uart>();
};

byte_vector concat(std::initializer_list<byte_vector> parts)
{
    byte_vector all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The "<3" the host sends after a reply frame. It stands outside the frames, so the tests add it
// by hand next to encode_frame's output.
const byte_vector host_ack{0x3C, 0x33};

// Creation is two exchanges: a one-byte read (0x42) at 0xBF83, then a write (0x43) of '!' (0x21)
// to the same address. Comparing from byte 0 also proves that nothing goes out ahead of the read.
TEST_F(flashport_uart, create_answers_the_handshake_at_bf83)
{
    auto port = open();
    EXPECT_EQ(port->block_size(), 32u);
    EXPECT_EQ(sim().core().memory(0xBF83, 1), byte_vector{'!'});
    const byte_vector expected = concat({wire::encode_frame({0x42, 0xBF, 0x83, 0x01}), host_ack,
                                         wire::encode_frame({0x43, 0xBF, 0x83, 0x21}), host_ack});
    EXPECT_EQ(sent_since(0, expected.size()), expected);
}

TEST_F(flashport_uart, create_leaves_other_handshake_bytes_alone)
{
    // Set before open(), because the handshake runs inside create. With 'b' in place the read is
    // the single command and no write follows it.
    sim().core().set_memory(0xBF83, {'b'});
    auto port = open();
    EXPECT_EQ(sim().core().commands().size(), 1u);
    EXPECT_EQ(sim().core().memory(0xBF83, 1), byte_vector{'b'});
}

TEST_F(flashport_uart, create_checks_its_arguments_in_order)
{
    struct row {
        std::uint32_t baud;
        std::uint32_t block;
        const char* text;  // nullptr: opens
    };
    // Some rows break two rules at once to pin the order of the checks. 1199 with 30 reports the
    // baud rate, not the block. 30 and 242 are no multiples of 4 either, yet the range text wins.
    // 34 and 238 lie inside the range, so the multiple-of-4 rule is what they meet.
    const row rows[] = {
        {1199, 30, "Baudrate must be greater than 1200bps"},
        {1200, 32, nullptr},
        {115200, 0, "Blocksize must be not less than 32 bytes"},
        {115200, 28, "Blocksize must be not less than 32 bytes"},
        {115200, 244, "Blocksize must be no greater than 240 bytes"},
        {115200, 242, "Blocksize must be no greater than 240 bytes"},
        {115200, 30, "Blocksize must be not less than 32 bytes"},
        {115200, 34, "Blocksize must be the multiple of 4 bytes"},
        {115200, 238, "Blocksize must be the multiple of 4 bytes"},
        {115200, 36, nullptr},
        {115200, 240, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.baud << ":" << r.block);
        if (r.text == nullptr) {
            EXPECT_EQ(open(r.baud, r.block)->block_size(), r.block);
            continue;
        }
        const auto e = raised([&] { open(r.baud, r.block); });
        EXPECT_EQ(text_of(e), r.text);
        EXPECT_EQ(e.code, zvbttool::exception_text_code);
        EXPECT_STREQ(e.function, "zvbttool::zvbtdev::flashport::create");
    }
}

TEST_F(flashport_uart, a_missing_port_raises_its_system_code)
{
    const auto e = raised([] { flashport::create(L"/dev/no-such-flashport-tty", 115200, 32); });
    // A failure of the system call carries its errno and an empty description, where a refused
    // argument carries exception_text_code and a text. Callers can tell the two kinds apart by the
    // code.
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_TRUE(e.description.empty());
}

TEST_F(flashport_uart, connect_frames_the_echo_request_and_acknowledges_the_reply)
{
    auto port = open();
    // Waits until the acknowledgement of the opening's last reply is in. Without it, bytes of the
    // handshake could arrive after the count was taken and be taken for part of connect's output.
    const std::size_t before = settled();
    port->connect();
    // The frame is spelled out byte by byte instead of coming from encode_frame, so this test also
    // pins the encoder: start marker "<f", the request 70 01, two check bytes, end marker "<Z".
    const byte_vector expected = concat({{0x3C, 0x66, 0x70, 0x01, 0x70, 0x01, 0x3C, 0x5A}, host_ack});
    EXPECT_EQ(sent_since(before, expected.size()), expected);
}

TEST_F(flashport_uart, connect_gives_up_after_250_ms)
{
    auto port = open();
    // Each pump now moves the port's clock by 100 ms, which makes the number of slices
    // predictable. The pump count is reset after open() so the opening's own waits don't count,
    // and the fault is injected last because the handshake needs its replies.
    clock.set_step(100);
    clock.reset_pumps();
    sim().core().inject(bootloader_fault::bootloader_fault_mute);
    const auto e = raised([&] { port->connect(); });
    // Slices at 100 and 200 ms keep waiting; the one at 300 ms is past the deadline.
    EXPECT_EQ(clock.pumps(), 3);
    // Connect turns its time-out into code 1117, while getFlashId reports the text "Timeout" for a
    // missing acknowledgement. The function name is `wait` in both cases.
    EXPECT_EQ(e.code, 1117);
    EXPECT_STREQ(e.function, "zvbttool::zvbtdev::flashport::wait");
}

TEST_F(flashport_uart, reply_faults_raise_their_texts)
{
    struct row {
        bootloader_fault fault;
        const char* text;
        const char* function;
    };
    // The function column shows which layer notices the fault. Check bytes, markers and stuffing
    // are examined in ackUART. A wrong echo sits in a well-formed frame, so it gets through there
    // and is caught by getFlashId. With no acknowledgement from the boot loader the frame is not
    // reached and `wait` gives up.
    const row rows[] = {
        {bootloader_fault::bootloader_fault_corrupt_crc, "Error CRC", "ackUART"},
        {bootloader_fault::bootloader_fault_short_reply, "Error CRC - data lost", "ackUART"},
        {bootloader_fault::bootloader_fault_corrupt_start, "Wrong UART response - CSEQ", "ackUART"},
        {bootloader_fault::bootloader_fault_corrupt_stuffing, "Wrong uart encoded - not CSEQ_DEL CSEQ_DEL", "ackUART"},
        {bootloader_fault::bootloader_fault_wrong_echo, "UART response is wrong: getFlashId", "getFlashId"},
        {bootloader_fault::bootloader_fault_missing_ack, "Timeout", "wait"},
    };
    auto port = open();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        sim().core().inject(r.fault);
        const auto e = raised([&] { port->getFlashId(); });
        EXPECT_EQ(text_of(e), r.text);
        EXPECT_EQ(std::string(e.function), std::string("zvbttool::zvbtdev::flashport::") + r.function);
        // Every reply frame that arrived was acknowledged before it was checked.
        if (r.fault != bootloader_fault::bootloader_fault_missing_ack) {
            // The tail holds the request and the acknowledgement together, so it also proves that
            // the host sent nothing between the two and nothing after them.
            EXPECT_TRUE(sent_last(concat({wire::encode_frame({0x50}), host_ack})));
        }
        // A broken exchange may leave bytes on the line, so the next row gets a new simulator. The
        // port is closed before restart() takes its terminal away, and opened again afterwards
        // because the path belongs to the new simulator.
        port->close();
        restart();
        port = open();
    }
}

TEST_F(flashport_uart, echo_and_length_faults_of_each_command)
{
    // One port serves the whole table, with no restart between rows. These replies are complete
    // frames that pass the frame checks and fail later, on the echoed bytes or the length, so the
    // line stays in step for the next command.
    auto port = open();
    const std::uint8_t data[3] = {1, 2, 3};
    std::uint8_t in[3] = {};
    struct row {
        bootloader_fault fault;
        std::function<void()> run;
        const char* text;
    };
    // The lambdas capture `port`, `data` and `in` by reference, so those must be declared before
    // the table and live as long as it does. The same wrong echo gives a different text in
    // simple_request than in the memory and checksum commands.
    const row rows[] = {
        {bootloader_fault::bootloader_fault_wrong_echo, [&] { port->simple_request(2); }, "UART response is wrong"},
        {bootloader_fault::bootloader_fault_wrong_echo, [&] { port->readMemory(0x42, in, 3, 0x100); },
         "Wrong ACK from UART"},
        {bootloader_fault::bootloader_fault_wrong_echo, [&] { port->writeMemory(0x43, 0x100, data, 3); },
         "Wrong ACK from UART"},
        {bootloader_fault::bootloader_fault_wrong_length, [&] { port->writeMemory(0x43, 0x100, data, 3); },
         "Wrong length from UART"},
        {bootloader_fault::bootloader_fault_wrong_echo, [&] { port->getChecksum(1, {}); }, "Wrong ACK from UART"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        sim().core().inject(r.fault);
        EXPECT_EQ(text_of(raised(r.run)), r.text);
    }
}

TEST_F(flashport_uart, an_empty_reply_frame_has_no_length)
{
    // Only a one-byte request (erase) can take an end marker that early.
    auto port = open();
    sim().core().inject(bootloader_fault::bootloader_fault_empty_frame);
    EXPECT_EQ(text_of(raised([&] { port->eraseFlash({}, 0, 1); })), "Wrong UART response - len");
}

// A boot loader played by hand for reads of memory: each request gets its
// "<3" and reply frame cut into two sends at a chosen byte, the second a few
// milliseconds after the first, so the host's reads meet the cut wherever it
// lies.
class cut_reply_device {
public:
    // The memory is filled before serve() starts, because from then on feed runs on the line
    // thread and reads it. The data must fit between 0x2000 and the end of the 64 KiB, as the copy
    // does not check.
    explicit cut_reply_device(const byte_vector& at_0x2000)
    {
        std::copy(at_0x2000.begin(), at_0x2000.end(), memory.begin() + 0x2000);
        line.serve([this](const zvsim::received& in) { feed(in.data); });
    }
    // Serving has to stop before the members go. `line` is declared first and so destroyed last,
    // which means that without this call the line thread could still enter feed after `pending`
    // and `memory` were destroyed.
    ~cut_reply_device() { line.stop_serving(); }
    cut_reply_device(const cut_reply_device&) = delete;
    cut_reply_device& operator=(const cut_reply_device&) = delete;

    // Atomic because the test thread sets it while the line thread reads it. The answer loads it
    // once, so both halves of a reply use the same cut.
    std::atomic<std::size_t> cut{0};   // bytes in the first send; 0: all in one
    zvsim::pty_pair line;

private:
    // On the line thread: the host's acknowledgements are skipped, each
    // request frame answered.
    void feed(const zvsim::bytes& data)
    {
        pending.insert(pending.end(), data.begin(), data.end());
        for (;;) {
            // Input may come in pieces of whatever size, so it is gathered in `pending` and a
            // request is taken out only when both markers are there. A lone "<3" holds no start
            // marker and simply stays in the buffer until the next request arrives behind it.
            const auto start = wire::scan_marker(pending.data(), pending.size(), 0, wire::frame_start);
            if (!start.found)
                return;
            // The search begins two bytes on, past the start marker itself.
            const auto end = wire::scan_marker(pending.data(), pending.size(), start.at + 2, wire::frame_end);
            if (!end.found)
                return;
            byte_vector request;
            wire::decode_frame(pending.data() + start.at, end.at + 2 - start.at, request);
            // Erasing from the very beginning, not from the start marker, also drops the
            // acknowledgements in front of the frame. The loop then looks again, because another
            // request may already be in the buffer.
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(end.at + 2));
            answer(request);
        }
    }

    void answer(const byte_vector& request)
    {
        // Requests are all answered as reads: bytes 1 and 2 are the address, high byte first, and
        // byte 3 the count. For 42 20 04 03 in the test below, the reply is 42 20 04 followed by
        // 66 3C 3C. The request must have four bytes and its range must end within the memory.
        const std::size_t address = (request[1] << 8) | request[2];
        byte_vector reply(request.begin(), request.begin() + 3);
        reply.insert(reply.end(), memory.begin() + static_cast<std::ptrdiff_t>(address),
                     memory.begin() + static_cast<std::ptrdiff_t>(address + request[3]));
        const byte_vector all = concat({{wire::delimiter, wire::acknowledge}, wire::encode_frame(reply)});
        const std::size_t at = cut.load();
        // A cut at or beyond the end means one send, as 0 does. The test takes its cuts from the
        // length of the first answer, so a shorter answer can meet a cut that lies outside it.
        if (at == 0 || at >= all.size()) {
            line.post(all);
            return;
        }
        line.post(byte_vector(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at)));
        zvsim::send_plan later;
        later.delay = std::chrono::milliseconds(3);
        line.post(byte_vector(all.begin() + static_cast<std::ptrdiff_t>(at), all.end()), later);
    }

    // The whole 16-bit address space, zeroed at first, so the handshake read at 0xBF83 gets 0x00.
    byte_vector memory = byte_vector(0x10000);
    byte_vector pending;
};

TEST(flashport_uart_cut_reply, an_acknowledgement_and_its_frame_keep_every_byte_in_order_wherever_they_are_cut)
{
    // The reply holds the frame's own markers as data: a stuffed '<' before
    // '3', 'Z' and 'f'.
    const byte_vector data{0x3C, 0x33, 0x5A, 0x3C, 0x66, 0x3C, 0x3C};
    cut_reply_device device(data);
    const auto port = flashport::create(zvbttool::to_wide(device.line.slave_path()), 115200, 32);
    const byte_vector first_reply{0x42, 0x20, 0x00, data[0], data[1], data[2], data[3]};
    // Length of the first answer on the wire: two bytes of "<3" plus the encoded frame, including
    // its stuffing. Cuts from 1 to one less than this leave at least one byte for each send.
    const std::size_t answer_size = 2 + wire::encode_frame(first_reply).size();
    for (std::size_t cut = 0; cut < answer_size; ++cut) {
        SCOPED_TRACE("first send of " + std::to_string(cut) + " bytes");
        device.cut = cut;
        // The request written on its own, then one sent ahead with the acknowledgement.
        byte_vector back(data.size());
        // The second read is named here and must match the following call in code, count and
        // address. Note the argument order: read_request takes the count before the address.
        // ASSERT is used because after a failed read the remaining cuts would start on a line that
        // is out of step.
        ASSERT_EQ(port->readMemory(0x42, back.data(), 4, 0x2000, flashport::read_request(0x42, 3, 0x2004)), 4u);
        ASSERT_EQ(port->readMemory(0x42, back.data() + 4, 3, 0x2004), 3u);
        EXPECT_EQ(back, data);
    }
}

TEST_F(flashport_uart, memory_round_trip_with_stuffed_bytes)
{
    auto port = open();
    byte_vector data(255);
    // Every third byte is '<', 85 of the 255, so stuffing is exercised heavily on the way out and
    // on the way back.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x3C : i);
    port->writeMemory(0x43, 0x2000, data.data(), 255);
    EXPECT_EQ(sim().core().memory(0x2000, 255), data);
    byte_vector back(255);
    EXPECT_EQ(port->readMemory(0x42, back.data(), 255, 0x2000), 255u);
    EXPECT_EQ(back, data);

    // One byte over the limit. A read request carries its count in a single byte, so 255 is the
    // most it can ask for.
    byte_vector big(256);
    EXPECT_EQ(text_of(raised([&] { port->readMemory(0x42, big.data(), 256, 0); })),
              "The maximum size to read a block for UART is 255 bytes");
    EXPECT_EQ(text_of(raised([&] { port->writeMemory(0x43, 0, big.data(), 256); })),
              "The maximum size to write a block for UART is 255 bytes");
}

TEST_F(flashport_uart, an_end_marker_too_early_for_the_reply_is_scanned_past)
{
    auto port = open();
    const byte_vector data{0x11, 0x3C, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    port->writeMemory(0x43, 0x2000, data.data(), data.size());
    // A stray "<Z" ahead of the reply frame: the frame behind it is read at once,
    // not after the request's time-out.
    clock.reset_pumps();
    sim().core().inject(bootloader_fault::bootloader_fault_stray_end);
    byte_vector back(data.size());
    EXPECT_EQ(port->readMemory(0x42, back.data(), back.size(), 0x2000), data.size());
    EXPECT_EQ(back, data);
    // Without set_step a pump stands for 1000 ms of port time, so the answer came within less than
    // three seconds of it. The bound is loose because the number of slices depends on how fast the
    // simulator's thread runs.
    EXPECT_LT(clock.pumps(), 3);
    EXPECT_TRUE(sent_last(host_ack));
}

TEST_F(flashport_uart, flash_id_checksum_and_boot_io)
{
    auto port = open();
    EXPECT_EQ(port->getFlashId(), 0xBF49);
    sim().core().set_bank(1, {0x12, 0x34});
    EXPECT_EQ(port->getChecksum(2, {}), sim().core().checksum(2));
    EXPECT_EQ(text_of(raised([&] { port->getChecksum(256, {}); })), "Banks must not be greater than 255");
    port->requestUART(0, {0x67, 0x01, 0x40});
    port->requestUART(0, {0x69, 0x01, 0x00});
    EXPECT_EQ(sim().core().io_level(), 0x00);
    EXPECT_EQ(text_of(raised([&] { port->requestUART(0, {}); })), "empty command for cmdUART is not supported");
}

TEST_F(flashport_uart, a_request_sent_ahead_goes_out_with_the_last_acknowledgement)
{
    // Three reads, each naming the next: the host's bytes are those of the
    // three made one after the other, each request in one write with the
    // acknowledgement before it.
    auto port = open();
    // Byte 9 is a '<', which falls into the second read (offsets 8 to 15). So a reply with
    // stuffing is among those that are acknowledged together with the next request.
    byte_vector memory(24);
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<std::uint8_t>(i == 9 ? 0x3C : 0xA0 + i);
    sim().core().set_memory(0x1000, memory);
    const std::size_t before = settled();
    // The counters belong to the calling thread, so writes by the simulator on other threads don't
    // disturb the difference.
    const std::uint64_t writes = zvbttool::platform::serial_counts_of_this_thread().write_calls;
    byte_vector back(24);
    EXPECT_EQ(port->readMemory(0x42, back.data(), 8, 0x1000, flashport::read_request(0x42, 8, 0x1008)), 8u);
    EXPECT_EQ(port->readMemory(0x42, back.data() + 8, 8, 0x1008, flashport::read_request(0x42, 8, 0x1010)), 8u);
    EXPECT_EQ(port->readMemory(0x42, back.data() + 16, 8, 0x1010), 8u);
    EXPECT_EQ(back, memory);
    const byte_vector expected = concat({wire::encode_frame({0x42, 0x10, 0x00, 8}), host_ack,
                                         wire::encode_frame({0x42, 0x10, 0x08, 8}), host_ack,
                                         wire::encode_frame({0x42, 0x10, 0x10, 8}), host_ack});
    EXPECT_EQ(sent_since(before, expected.size()), expected);
    // The first request, two acknowledgements each with a request, the last acknowledgement.
    EXPECT_EQ(zvbttool::platform::serial_counts_of_this_thread().write_calls - writes, 4u);
    // A bank select names its first read the same way.
    sim().core().set_bank(1, {9, 8, 7, 6});
    port->simple_request(1, flashport::read_request(0x44, 4, 0));
    EXPECT_EQ(port->readMemory(0x44, back.data(), 4, 0), 4u);
    EXPECT_EQ(byte_vector(back.begin(), back.begin() + 4), (byte_vector{9, 8, 7, 6}));
}

TEST_F(flashport_uart, a_request_sent_ahead_is_answered_before_any_other_command)
{
    // The boot loader counts an acknowledgement when it reads it, which can
    // be after the host has gone on: the counts are awaited.
    const auto acks_reach = [&](std::size_t n) {
        // Tests for equality, not "at least", so a surplus acknowledgement that carries the count
        // past n before a poll sees it makes the wait fail.
        return zv_test::eventually([&] { return sim().core().host_acks() == n; });
    };
    constexpr std::size_t acks = 2;   // the opening's replies, each acknowledged
    auto port = open();
    byte_vector data(8);
    ASSERT_TRUE(acks_reach(acks)) << sim().core().host_acks();
    // Another command next: the read sent ahead is answered and acknowledged first.
    port->readMemory(0x42, data.data(), 8, 0x1000, flashport::read_request(0x42, 8, 0x1008));
    EXPECT_EQ(port->getFlashId(), 0xBF49);
    auto commands = sim().core().commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2], (byte_vector{0x42, 0x10, 0x08, 8}));
    EXPECT_EQ(commands.back(), byte_vector{0x50});
    // Three more replies since the opening: the first read, the read sent ahead, and the flash id.
    EXPECT_TRUE(acks_reach(acks + 3)) << sim().core().host_acks();
    // Or the caller drops it itself; with nothing sent ahead that does nothing.
    port->simple_request(0, flashport::select_request(1));
    // Two replies belong to this part, the select of bank 0 and the select of bank 1 sent ahead,
    // which brings the total to five. That bank 1 ends up selected shows that a request sent ahead
    // takes effect even if no later call asks for its answer.
    port->finish_sent_ahead();
    port->finish_sent_ahead();
    EXPECT_EQ(sim().core().selected_bank(), 1u);
    EXPECT_TRUE(acks_reach(acks + 5)) << sim().core().host_acks();
    port->connect();
    EXPECT_EQ(sim().core().commands().back(), (byte_vector{0x70, 0x01}));
}

TEST_F(flashport_uart, a_reply_that_fails_its_check_takes_no_request_ahead)
{
    // The acknowledgement still goes out alone, as for any reply frame.
    auto port = open();
    const std::size_t before = settled();
    sim().core().inject(bootloader_fault::bootloader_fault_corrupt_crc);
    byte_vector data(8);
    EXPECT_EQ(text_of(raised([&] {
                  port->readMemory(0x42, data.data(), 8, 0x1000, flashport::read_request(0x42, 8, 0x1008));
              })),
              "Error CRC");
    const byte_vector expected = concat({wire::encode_frame({0x42, 0x10, 0x00, 8}), host_ack});
    // This line does the waiting. The next one compares without waiting and shows that no request
    // for 0x1008 went out after the acknowledgement.
    EXPECT_TRUE(sent_last(expected));
    EXPECT_EQ(sent_since(before), expected);
}

TEST_F(flashport_uart, burst_of_600_bytes_goes_out_in_three_chunks)
{
    auto port = open();
    port->simple_request(1);
    byte_vector data(600);
    // The first byte is 0x3C, and so are bytes 256 and 512. The expected stream below contains the
    // data as it is, so the test also proves that burst data is not stuffed, unlike data in
    // frames.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 0x3C);
    std::vector<std::int32_t> positions;
    const std::size_t before = settled();
    port->burstWriteFlash([&](std::int32_t p) { positions.push_back(p); }, data.data(), 600, 100, 300);

    const std::uint16_t crc = zvbttool::crc16_ccitt(data.data(), data.size());
    // 610 is 6 + 600 + 4: start marker, 0x53 and a three-byte length (0x000258 = 600), then the
    // data, then two CRC bytes, high byte first, and the end marker. The CRC covers the data
    // alone.
    EXPECT_EQ(sent_since(before, 610),
              concat({{0x3C, 0x66, 0x53, 0x00, 0x02, 0x58},
                      data,
                      {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc), 0x3C, 0x5A}}));
    EXPECT_EQ(sim().core().chunk_answers(), (std::vector<std::size_t>{256, 512, 600}));
    const byte_vector bank = sim().core().bank(1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bank.begin()));
    // The first chunks of the window go out without moving the bar; it moves with the last one.
    EXPECT_EQ(positions, (std::vector<std::int32_t>{100, 300, 300}));
}

TEST_F(flashport_uart, burst_progress_moves_once_the_window_is_full)
{
    auto port = open();
    byte_vector data(2000, 0x21);  // seven full chunks and one of 208 bytes
    std::vector<std::int32_t> positions;
    // Seven full chunks share the range of 700, hence 100 for each. The last, short chunk would
    // make 800 and is held at 700, and the end position is then shown once more.
    port->burstWriteFlash([&](std::int32_t p) { positions.push_back(p); }, data.data(), 2000, 0, 700);
    // Chunk 4 fills the window; each later chunk waits for one answer; steps of 100 per 256 bytes.
    EXPECT_EQ(positions, (std::vector<std::int32_t>{0, 400, 500, 600, 700, 700, 700}));
}

TEST_F(flashport_uart, short_and_empty_bursts)
{
    auto port = open();
    std::vector<std::int32_t> positions;
    const byte_vector data{0x01, 0x02, 0x03};
    port->burstWriteFlash([&](std::int32_t p) { positions.push_back(p); }, data.data(), 3, 0, 50);
    EXPECT_EQ(positions, (std::vector<std::int32_t>{0, 50, 50}));
    EXPECT_EQ(sim().core().bank(0)[2], 0x03);

    // The burst ended with "<Z"; nothing more goes out for an empty one.
    EXPECT_TRUE(sent_last({0x3C, 0x5A}));
    const std::size_t before = sim().core().received().size();
    positions.clear();
    // A null pointer is fine when the size is 0. The start position 7 is still shown, but the end
    // position 9 is not.
    port->burstWriteFlash([&](std::int32_t p) { positions.push_back(p); }, nullptr, 0, 7, 9);
    EXPECT_EQ(positions, std::vector<std::int32_t>{7});
    EXPECT_TRUE(sent_since(before).empty());
}

TEST_F(flashport_uart, burst_keeps_at_most_four_chunks_unanswered)
{
    auto port = open();
    sim().core().inject(bootloader_fault::bootloader_fault_burst_silent);
    byte_vector data(2000, 0x5A);
    const std::size_t before = settled();
    EXPECT_EQ(text_of(raised([&] { port->burstWriteFlash({}, data.data(), 2000, 0, 100); })), "Timeout");
    // Six bytes of header and four chunks make 1030. A fifth chunk sent without an answer would
    // make it 1286.
    EXPECT_EQ(sent_since(before, 6 + 4 * 256).size(), 6u + 4 * 256);
}

TEST_F(flashport_uart, burst_answers_other_than_progress)
{
    struct row {
        bootloader_fault fault;
        const char* text;
    };
    const row rows[] = {
        {bootloader_fault::bootloader_fault_burst_unknown, "Unknown Burst mode response"},
        {bootloader_fault::bootloader_fault_burst_refuse, "Burst mode write failure with CSEQ_DEL CSEQ_NAK"},
        {bootloader_fault::bootloader_fault_burst_bad_start, "Wrong UART response - start with CSEQ_DEL"},
    };
    // 300 bytes give two chunks, 256 and 44. Both fit in the window of four, so the fault is met
    // while the host waits for outstanding answers.
    byte_vector data(300, 0x11);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        auto port = open();
        sim().core().inject(r.fault);
        const auto e = raised([&] { port->burstWriteFlash({}, data.data(), 300, 0, 10); });
        EXPECT_EQ(text_of(e), r.text);
        EXPECT_STREQ(e.function, "zvbttool::zvbtdev::flashport::burstWriteFlash");
        port->close();
        restart();
    }
}

TEST_F(flashport_uart, a_reply_after_the_deadline_is_a_read_timeout)
{
    auto port = open();
    // The hook moves the port's clock by 5000 ms as the reply is given, so data does arrive but
    // past the deadline. That gives readUART's own text instead of the plain "Timeout" from
    // `wait`.
    sim().core().set_late_reply(0, [] { pumped_clock::advance(5000); });
    sim().core().inject(bootloader_fault::bootloader_fault_late_reply);
    const auto e = raised([&] { port->getFlashId(); });
    EXPECT_EQ(text_of(e), "readUART Timeout");
    EXPECT_STREQ(e.function, "zvbttool::zvbtdev::flashport::readUART");
}

TEST_F(flashport_uart, a_silent_line_is_a_read_failure_before_a_far_deadline)
{
    auto port = open();
    // With a step of 0 pumping no longer moves the port's clock, so the deadline is not reached.
    // The request still has to end, and does so with a read failure.
    clock.set_step(0);
    sim().core().inject(bootloader_fault::bootloader_fault_mute);
    EXPECT_EQ(text_of(raised([&] { port->simple_request(1); })), "Read UART failure");
}

TEST_F(flashport_uart, a_vanished_line_fails_with_its_system_code)
{
    auto port = open();
    sim().core().inject(bootloader_fault::bootloader_fault_vanish);
    const auto e = raised([&] { port->getFlashId(); });
    // The exact errno of a vanished terminal is not pinned. It is enough that a system code came
    // through, neither 0 nor the code reserved for texts.
    EXPECT_NE(e.code, zvbttool::exception_text_code);
    EXPECT_NE(e.code, 0);
}

TEST_F(flashport_uart, erase_moves_the_registered_progress)
{
    auto port = open();
    sim().core().set_erase_delay(250);
    std::vector<std::int32_t> positions;
    port->eraseFlash([&](std::int32_t p) { positions.push_back(p); }, 0, 3500);
    ASSERT_FALSE(positions.empty());
    // One pump (1000 ms of port time) per 100 ms slice; the range spans 3500 ms.
    EXPECT_EQ(positions.front(), 1000);
    // How many slices fit into the 250 ms erase depends on real time, so the test checks the order
    // and the upper bound of the positions, not their number.
    for (std::size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i], positions[i - 1]);
    EXPECT_LE(positions.back(), 3500);
    EXPECT_EQ(sim().core().bank(0)[0], 0xFF);
}

TEST_F(flashport_uart, an_empty_checksum_range_shows_its_end)
{
    auto port = open();
    std::vector<std::int32_t> positions;
    // 150 ms is longer than one 100 ms slice, so at least one pump happens before the answer and
    // the progress has a chance to move.
    sim().core().set_late_reply(150, {});
    sim().core().inject(bootloader_fault::bootloader_fault_late_reply);
    port->getChecksum(0, [&](std::int32_t p) { positions.push_back(p); });
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions.front(), 0);
    EXPECT_EQ(positions.back(), 1000);
}

TEST_F(flashport_uart, a_quit_request_ends_the_pumping_not_the_request)
{
    auto port = open();
    clock.quit = true;
    clock.reset_pumps();
    sim().core().set_late_reply(250, {});
    sim().core().inject(bootloader_fault::bootloader_fault_late_reply);
    EXPECT_EQ(port->getFlashId(), 0xBF49);
    // Two slices passed before the answer; only the first one pumped.
    EXPECT_EQ(clock.pumps(), 1);
}

TEST_F(flashport_uart, port_clock_steps_over_the_tick_wrap)
{
    auto port = open();
    const std::uint64_t before = port->elapsed_ms();
    // The two steps add up to 0x100000100, which is more than 32 bits hold, so the tick wraps
    // wherever it started. The reading in between is needed: a 32-bit tick seen only before and
    // after both steps would differ by just 0x100.
    pumped_clock::advance(0xFFFFFF00u);
    const std::uint64_t middle = port->elapsed_ms();
    pumped_clock::advance(0x200u);
    EXPECT_EQ(middle - before, 0xFFFFFF00u);
    EXPECT_EQ(port->elapsed_ms() - middle, 0x200u);
}

TEST_F(flashport_uart, closing_inside_a_wait_ends_it_with_an_io_error)
{
    auto port = open();
    sim().core().inject(bootloader_fault::bootloader_fault_mute);
    clock.on_pump = [&] { port->close(); };
    const auto e = raised([&] { port->getFlashId(); });
    // The hook refers to the local `port`, while `clock` belongs to the fixture and outlives it,
    // so it must be cleared before the test ends. The interrupted request reports 1117; a request
    // made on the closed port reports EBADF.
    clock.on_pump = nullptr;
    EXPECT_EQ(e.code, 1117);
    EXPECT_FALSE(port->is_open());
    EXPECT_EQ(raised([&] { port->getFlashId(); }).code, EBADF);
}

}  // namespace
