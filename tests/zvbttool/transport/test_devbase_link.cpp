// The HCI link against the virtual DUT, on a pseudo-terminal and on the USB
// driver seam: the command exchange, its skipping and framing rules, time-outs,
// the start-up sequence, purge, the link clock and the message pump.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/vdut_link.h"
#include "zvbttool/platform/message_pump.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/platform/usb_driver.h"
#include "zvbttool/util/exception.h"

namespace test_devbase_link {

using zvbttool::byte_vector;
using zvsim::vdut::fault;
using zvsim::vdut::fault_kind;
using zv_test::hex;
using zv_test::make_fault;
using zv_test::vdut_transport;

// A command given as text ("03 0C 00") sent with a time-out.
byte_vector send(zvbttool::zvbtdev::devbase_type& host, const std::string& command, std::uint64_t timeout = 2000)
{
    const byte_vector bytes = hex(command);
    return host.sendCmd(bytes.data(), bytes.size(), timeout);
}

class devbase_link : public ::testing::TestWithParam<vdut_transport> {
protected:
    zv_test::vdut_link link{GetParam()};
    zvbttool::zvbtdev::devbase_type& host = link.host();
    zvsim::vdut::controller& chip = link.chip();
    bool usb() const { return GetParam() == vdut_transport::usb; }
};

TEST_P(devbase_link, command_complete_returns_the_return_parameters_and_the_wire_carries_the_command)
{
    EXPECT_EQ(send(host, "09 10 00"), hex("00 56 34 12 00 5A 00"));
    EXPECT_EQ(link.take_sent(), std::vector<byte_vector>{hex("01 09 10 00")});
    // A Command Complete with the status alone gives a one-byte result.
    EXPECT_EQ(send(host, "03 0C 00"), hex("00"));
    EXPECT_TRUE(host.is_open());
}

TEST_P(devbase_link, command_complete_for_another_opcode_is_skipped)
{
    zv_test::trace_capture trace;
    fault f = make_fault(fault_kind::fault_kind_foreign_complete, 0x1009);
    f.other_opcode = 0x1005;
    chip.inject(f);
    EXPECT_EQ(send(host, "09 10 00"), hex("00 56 34 12 00 5A 00"));
    EXPECT_TRUE(trace.contains("this event is not for this lastcmd  0x1009 - OpCode 0x1005"));
    EXPECT_TRUE(host.is_open());
}

TEST_P(devbase_link, command_status_only_times_out_closes_the_link_and_later_commands_return_at_once)
{
    zv_test::trace_capture trace;
    chip.inject(make_fault(fault_kind::fault_kind_status_only, 0x0C03));
    EXPECT_TRUE(send(host, "03 0C 00", 150).empty());
    EXPECT_FALSE(host.is_open());
    EXPECT_TRUE(host.received().empty());
    EXPECT_TRUE(trace.contains("this isn't command complete event, EventCode 0x0F : Command Status"));

    // At once: the closed link neither writes nor waits (a wait would pump the thread's messages).
    const std::size_t before = chip.command_count();
    int waits = 0;
    {
        zvbttool::platform::scoped_message_pump pump([&] {
            ++waits;
            return zvbttool::platform::pump_result::pump_result_idle;
        });
        EXPECT_TRUE(send(host, "03 0C 00", 5000).empty());
    }
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(chip.command_count(), before);

    // The owner reopens the link and it works again.
    ASSERT_TRUE(host.open());
    EXPECT_EQ(send(host, "03 0C 00"), hex("00"));
}

TEST_P(devbase_link, command_complete_and_an_event_in_one_read_leave_the_event_for_the_next_command)
{
    zv_test::trace_capture trace;
    chip.inject(make_fault(fault_kind::fault_kind_coalesce, 0x0C03));
    EXPECT_EQ(send(host, "03 0C 00"), hex("00"));
    const byte_vector event = usb() ? hex("13 05 01 01 00 01 00") : hex("04 13 05 01 01 00 01 00");
    if (usb()) {
        EXPECT_EQ(host.received(), event);   // one USB read carried both
    }
    // The next command skips the left-over event and gets its own reply.
    EXPECT_EQ(send(host, "09 10 00"), hex("00 56 34 12 00 5A 00"));
    if (usb()) {
        EXPECT_TRUE(trace.contains("this isn't command complete event, EventCode 0x13 : Number Of Completed Packets"));
    }
    EXPECT_TRUE(host.is_open());
}

TEST_P(devbase_link, hardware_error_event_is_skipped_and_traced_as_bytes)
{
    zv_test::trace_capture trace;
    fault f = make_fault(fault_kind::fault_kind_hardware_error, 0x0C03);
    f.value = 0x07;
    chip.inject(f);
    EXPECT_EQ(send(host, "03 0C 00"), hex("00"));
    EXPECT_TRUE(trace.contains("this isn't command complete event, EventCode 0x10 : Hardware Error"));
    EXPECT_TRUE(trace.contains(usb() ? "[@@@@] 10 01 07 " : "[@@@@] 04 10 01 07 "));
}

TEST_P(devbase_link, reply_split_across_writes_is_joined)
{
    fault f = make_fault(fault_kind::fault_kind_split, 0x1009);
    f.length = 4;
    f.gap_ms = 30;
    chip.inject(f);
    EXPECT_EQ(send(host, "09 10 00"), hex("00 56 34 12 00 5A 00"));
    EXPECT_TRUE(host.is_open());
}

TEST_P(devbase_link, command_complete_too_short_for_an_opcode_fails_without_reading_past_it)
{
    fault f = make_fault(fault_kind::fault_kind_truncated_complete, 0x0C03);
    f.length = 2;
    chip.inject(f);
    EXPECT_TRUE(send(host, "03 0C 00").empty());
    EXPECT_FALSE(host.is_open());
}

TEST_P(devbase_link, a_reply_that_never_comes_times_out_and_the_delay_is_honoured)
{
    fault late = make_fault(fault_kind::fault_kind_delay, 0x0C03);
    late.gap_ms = 60;
    chip.inject(late);
    EXPECT_EQ(send(host, "03 0C 00", 2000), hex("00"));

    chip.inject(make_fault(fault_kind::fault_kind_no_reply, 0x0C03));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(send(host, "03 0C 00", 100).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_FALSE(host.is_open());
}

TEST_P(devbase_link, a_vanishing_link_fails_the_command_and_cannot_be_reopened)
{
    chip.inject(make_fault(fault_kind::fault_kind_vanish, 0x0C03));
    EXPECT_TRUE(send(host, "03 0C 00", 1000).empty());
    EXPECT_FALSE(host.is_open());
    // (A pseudo-terminal's number may be reused by another process at once, so
    // only the USB device is checked for staying away.)
    if (usb()) {
        EXPECT_FALSE(host.open());
    }
}

TEST_P(devbase_link, full_start_up_sequence_on_the_wire)
{
    EXPECT_EQ(host.init_hci(true), 0);
    const std::vector<byte_vector> expected{
        hex("01 03 0C 00"),          hex("01 05 10 00"),          hex("01 05 0C 01 00"),
        hex("01 1A 0C 01 03"),       hex("01 20 0C 01 00"),       hex("01 26 0C 02 60 00"),
        hex("01 05 0C 03 02 00 02"), hex("01 16 0C 02 00 20"),    hex("01 18 0C 02 00 30"),
        hex("01 09 10 00"),          hex("01 03 18 00"),
    };
    EXPECT_EQ(link.take_sent(), expected);
    link.with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.scan_enable, 3);
        EXPECT_EQ(s.voice_setting, 0x0060);
        EXPECT_EQ(s.connection_accept_timeout, 0x2000);
        EXPECT_EQ(s.page_timeout, 0x3000);
        EXPECT_TRUE(s.dut_mode);
    });
}

TEST_P(devbase_link, start_up_sequence_stops_at_the_first_failure)
{
    fault refused = make_fault(fault_kind::fault_kind_status, 0x0C20);
    refused.value = 0x12;
    chip.inject(refused);
    EXPECT_EQ(host.init_hci(true), 0x12);
    EXPECT_EQ(link.take_sent().size(), 5u);

    chip.inject(make_fault(fault_kind::fault_kind_no_reply, 0x0C03));
    // An empty reply gives -1 (the link closes; the fixed 8000 ms time-out is
    // cut short by a clock that runs fast).
    zv_test::tick_control ticks;
    ticks.run_scaled(1000, 100);
    EXPECT_EQ(host.init_hci(true), -1);
}

TEST_P(devbase_link, short_form_purges_on_success_and_returns_a_refusal_without_purge)
{
    // A left-over event behind each reply shows whether the buffer was purged.
    fault extra = make_fault(fault_kind::fault_kind_coalesce, 0x0C1A);
    extra.persistent = true;
    chip.inject(extra);
    fault refused = make_fault(fault_kind::fault_kind_status, 0x0C1A);
    refused.value = 0x0C;
    chip.inject(refused);

    EXPECT_EQ(host.init_hci(false), 12);
    EXPECT_EQ(link.take_sent(), std::vector<byte_vector>{hex("01 1A 0C 01 00")});
    if (usb()) {
        EXPECT_FALSE(host.received().empty());
    }
    EXPECT_EQ(host.init_hci(false), 0);
    EXPECT_TRUE(host.received().empty());
}

TEST_P(devbase_link, purge_empties_the_buffer)
{
    chip.inject(make_fault(fault_kind::fault_kind_coalesce, 0x0C03));
    EXPECT_EQ(send(host, "03 0C 00"), hex("00"));
    EXPECT_EQ(host.purge(), 0);
    EXPECT_TRUE(host.received().empty());
}

TEST_P(devbase_link, message_pump_runs_during_a_wait)
{
    // The chip answers only once the pump has run twice: the reply can come
    // back only if the pump runs while the command waits for it.
    int calls = 0;
    zvbttool::platform::scoped_message_pump pump([&] {
        if (++calls == 2)
            chip.send_command_complete(0x0C03, {0x00});
        return zvbttool::platform::pump_result::pump_result_idle;
    });
    chip.inject(make_fault(fault_kind::fault_kind_no_reply, 0x0C03));
    EXPECT_EQ(send(host, "03 0C 00", 60000), hex("00"));
    EXPECT_GE(calls, 2);
}

TEST_P(devbase_link, only_the_waiting_threads_own_pump_runs)
{
    std::atomic<int> other_calls{0};
    std::thread other([&] {
        zvbttool::platform::scoped_message_pump pump([&] {
            ++other_calls;
            return zvbttool::platform::pump_result::pump_result_quit;
        });
        EXPECT_EQ(zvbttool::platform::pump_messages(), zvbttool::platform::pump_result::pump_result_quit);
    });
    other.join();
    EXPECT_EQ(zvbttool::platform::pump_messages(), zvbttool::platform::pump_result::pump_result_idle);
    fault late = make_fault(fault_kind::fault_kind_delay, 0x0C03);
    late.gap_ms = 150;
    chip.inject(late);
    EXPECT_EQ(send(host, "03 0C 00"), hex("00"));
    EXPECT_EQ(other_calls.load(), 1);
}

TEST_P(devbase_link, a_throwing_message_handler_fails_the_command_and_closes_the_link)
{
    zvbttool::platform::scoped_message_pump pump([]() -> zvbttool::platform::pump_result {
        throw std::runtime_error("window procedure failed");
    });
    chip.inject(make_fault(fault_kind::fault_kind_no_reply, 0x0C03));
    EXPECT_TRUE(send(host, "03 0C 00", 5000).empty());
    EXPECT_FALSE(host.is_open());
}

TEST_P(devbase_link, link_closed_by_a_message_handler_during_a_wait_fails_the_command)
{
    zvbttool::platform::scoped_message_pump pump([&] {
        host.close();
        return zvbttool::platform::pump_result::pump_result_idle;
    });
    chip.inject(make_fault(fault_kind::fault_kind_no_reply, 0x0C03));
    EXPECT_TRUE(send(host, "03 0C 00", 5000).empty());
    EXPECT_FALSE(host.is_open());
}

TEST_P(devbase_link, another_event_before_the_reply_in_one_read_is_skipped_without_waiting_for_another_read)
{
    fault first = make_fault(fault_kind::fault_kind_coalesce, 0x0C03);
    first.before = true;
    chip.inject(first);
    // On USB both events come in one read. The serial link reads an event's
    // bytes as its head announces them, so the two never share a read there:
    // the chip sends both at once (the event's 8 bytes, the reply's 7), and
    // the link takes them in four reads (each head, then the rest it
    // announces), leaving nothing unread and asking for no byte more.
    const std::uint64_t usb_reads = usb() ? link.dut().usb()->read_count() : 0;
    const std::uint64_t serial_reads = zvbttool::platform::serial_counts_of_this_thread().read_calls;
    const std::size_t sends_before = usb() ? 0 : link.dut().pty()->recent_sends().size();
    EXPECT_EQ(send(host, "03 0C 00", 2000), hex("00"));
    if (usb()) {
        EXPECT_EQ(link.dut().usb()->read_count() - usb_reads, 1u);
    } else {
        EXPECT_EQ(zvbttool::platform::serial_counts_of_this_thread().read_calls - serial_reads, 4u);
        const std::vector<zvsim::send_times> sends = link.dut().pty()->recent_sends();
        ASSERT_EQ(sends.size(), sends_before + 1);
        EXPECT_EQ(sends.back().count, 15u);
        EXPECT_EQ(link.dut().pty()->unread_output(), 0u);
    }
    EXPECT_TRUE(host.is_open());
}

INSTANTIATE_TEST_SUITE_P(transports, devbase_link, ::testing::Values(vdut_transport::pty, vdut_transport::usb),
                         [](const auto& info) { return zv_test::transport_name(info.param); });

// ---- serial only ----------------------------------------------------------------

TEST(devbase_link_serial, stray_byte_before_another_event_fails_and_closes)
{
    zv_test::vdut_link link(vdut_transport::pty);
    zv_test::trace_capture trace;
    fault stray;
    stray.kind = fault_kind::fault_kind_stray_byte;
    stray.opcode = 0x0C03;
    stray.value = 0xFF;
    // A Disconnection Complete: with the stray byte in front, its code reads
    // as a length of 5, so the misread packet is complete at once.
    fault other;
    other.kind = fault_kind::fault_kind_coalesce;
    other.opcode = 0x0C03;
    other.before = true;
    other.event_code = 0x05;
    other.event_params = hex("00 01 00 16");
    link.chip().inject(stray);
    link.chip().inject(other);
    EXPECT_TRUE(send(link.host(), "03 0C 00").empty());
    EXPECT_FALSE(link.host().is_open());
    EXPECT_TRUE(trace.contains("ERROR : UART data isn't alignment"));
}

TEST(devbase_link_serial, a_missing_device_does_not_open)
{
    zvbttool::zvbtdev::devbase_type host(L"/dev/zv-no-such-port", 115200);
    EXPECT_FALSE(host.open());
    EXPECT_FALSE(host.is_open());
    EXPECT_THROW(host.openUART(), zvbttool::exception);
    EXPECT_TRUE(send(host, "03 0C 00").empty());
}

// ---- USB only ------------------------------------------------------------------------

TEST(devbase_link_usb, usb_opens_the_first_index_present)
{
    {
        zvbttool::zvbtdev::devbase_type host(L"USB", 0);
        EXPECT_TRUE(host.is_usb);
        EXPECT_FALSE(host.open());   // no index present
    }
    auto dut = zvsim::vdut::virtual_dut::on_usb(2);
    zvbttool::zvbtdev::devbase_type host(L"USB", 0);
    ASSERT_TRUE(host.open());
    EXPECT_EQ(dut->usb()->open_count(), 1u);
    EXPECT_EQ(send(host, "03 0C 00"), hex("00"));
    // The name in lower case is a serial port name.
    zvbttool::zvbtdev::devbase_type lower(L"usb", 115200);
    EXPECT_FALSE(lower.is_usb);
    EXPECT_FALSE(lower.open());
}

TEST(devbase_link_usb, quit_request_cancels_a_pending_read_at_once)
{
    zv_test::vdut_link link(vdut_transport::usb);
    fault silent;
    silent.kind = fault_kind::fault_kind_no_reply;
    silent.opcode = 0x0C03;
    link.chip().inject(silent);
    int calls = 0;
    zvbttool::platform::scoped_message_pump pump([&] {
        ++calls;
        return zvbttool::platform::pump_result::pump_result_quit;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(send(link.host(), "03 0C 00", 8000).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));   // not the 8000 ms time-out
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(link.host().is_open());
}

// ---- the link clock ---------------------------------------------------------------------

TEST(devbase_clock, link_clock_counts_across_a_wrap_of_the_tick)
{
    zv_test::tick_control ticks;
    ticks.set(0xFFFFFFF0u);
    zvbttool::zvbtdev::devbase_type host(L"USB", 0);
    EXPECT_EQ(host.link_clock(), 1u);
    ticks.advance(0x10);   // wraps to 0
    EXPECT_EQ(host.link_clock(), 0x11u);
    ticks.advance(0x20);
    EXPECT_EQ(host.link_clock(), 0x31u);
}

// A factor lengthens every link's time-outs (a rig standing for a slow
// machine); 1 gives the limits back. The deadline is the link's own, whatever
// its transport: one open link shows it.
TEST(devbase_clock, a_time_limit_factor_lengthens_the_deadline_and_one_restores_it)
{
    zv_test::vdut_link link(vdut_transport::usb);
    zvbttool::zvbtdev::devbase_type& host = link.host();
    zv_test::tick_control ticks;
    ticks.set(1000);
    const unsigned previous = zvbttool::zvbtdev::devbase_type::set_time_limit_factor(3);
    host.set_deadline_after(100);
    ticks.set(1300);
    EXPECT_TRUE(host.wait());
    ticks.set(1301);
    EXPECT_FALSE(host.wait());
    EXPECT_EQ(zvbttool::zvbtdev::devbase_type::set_time_limit_factor(1), 3u);
    host.set_deadline_after(100);
    ticks.set(1400);
    EXPECT_TRUE(host.wait());
    ticks.set(1402);
    EXPECT_FALSE(host.wait());
    zvbttool::zvbtdev::devbase_type::set_time_limit_factor(previous);
}

}  // namespace
