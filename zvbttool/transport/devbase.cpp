// The HCI link: opening the port or USB device, the I/O primitives, the wait
// and the command/Command Complete exchange.

#include "zvbttool/transport/devbase.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>

#include "zvbttool/platform/message_pump.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/platform/usb_driver.h"
#include "zvbttool/transport/h4_packet.h"
#include "zvbttool/transport/hci_events.h"
#include "zvbttool/transport/serial_open_error.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// I/O controls of the maker's USB driver that the link uses.
constexpr std::uint32_t ioctl_send_command = 0x220004;
constexpr std::uint32_t ioctl_read_events = 0x220008;

// The USB driver hands over at most this many event bytes per read; a serial
// read asks for at most this many.
constexpr std::size_t read_chunk = 4096;

// Devices tried for the port name "USB".
constexpr unsigned usb_indexes = 4;

// Longest command the H4 packet may carry (the indicator makes 4096).
constexpr std::size_t max_command = 4095;

// Library codes of the link's own failures.
constexpr std::int32_t code_framing = -1;
constexpr std::int32_t code_timeout = -2;
constexpr std::int32_t code_closed_during_wait = 1117;

// Serial time-outs: a read of n bytes returns what arrived after at most 1000 + 2 x n ms.
constexpr platform::serial_timeouts link_timeouts{5000, 2, 1000, 2, 1000};

std::atomic<unsigned> time_limit_factor{1};

std::uint64_t lengthened(std::uint64_t ms) { return ms * time_limit_factor.load(std::memory_order_relaxed); }

}  // namespace

// The open serial port or USB device of a link.
struct devbase_type::port {
    platform::serial_port serial;
    platform::usb_device usb;

    void cancel()
    {
        serial.cancel();
        usb.cancel();
    }
};

devbase_type::devbase_type(const std::wstring& port_name_, std::uint32_t baud_)
    : port_name(port_name_), is_usb(compare_usb(port_name_) == 0), baud(baud_)
{
}

devbase_type::~devbase_type() { close(); }

handle<devbase_type> devbase_type::create(const std::wstring& port_name_, std::uint32_t baud_)
{
    constexpr std::uint32_t slowest_rate = 1200;
    if (compare_usb(port_name_) != 0 && baud_ < slowest_rate)
        ZV_THROW_TEXT(L"Baudrate must be greater than 1200bps");
    return handle<devbase_type>(new devbase_type(port_name_, baud_));
}

bool devbase_type::is_open() const noexcept { return io != nullptr && !closed_during_io; }

std::uint64_t devbase_type::link_clock()
{
    return clock.read();
}

void devbase_type::set_deadline_after(std::uint64_t ms)
{
    deadline = link_clock() + lengthened(ms);
}

unsigned devbase_type::set_time_limit_factor(unsigned factor)
{
    return time_limit_factor.exchange(factor == 0 ? 1 : factor);
}

bool devbase_type::open()
{
    if (is_open())
        return true;
    if (io != nullptr)
        return false;   // closed by a message handler while a primitive is still inside the port
    if (is_usb) {
        for (unsigned i = 0; i < usb_indexes && io == nullptr; ++i) {
            auto candidate = std::make_unique<port>();
            if (candidate->usb.open(i) == 0)
                io = std::move(candidate);
        }
        return io != nullptr;
    }
    try {
        openUART();
    } catch (const exception&) {
        close();
    }
    return io != nullptr;
}

void devbase_type::openUART()
{
    static constexpr const char* function = "zvbttool::zvbtdev::devbase_type::openUART";
    if (io != nullptr) {
        io->cancel();
        io.reset();
    }
    rx_buffer.clear();

    auto candidate = std::make_unique<port>();
    const platform::serial_open_result r = candidate->serial.open(to_multibyte(port_name), baud, link_timeouts);
    if (r.error != 0)
        throw serial_open_exception(to_multibyte(port_name), r, function, __LINE__);
    io = std::move(candidate);
    rx_buffer.clear();
}

void devbase_type::close()
{
    rx_buffer.clear();
    if (io == nullptr)
        return;
    io->cancel();
    if (in_io) {
        // A message handler closed the link during a wait: the primitive still
        // inside the port returns at once and releases it.
        closed_during_io = true;
        return;
    }
    io.reset();
    closed_during_io = false;
}

// ---- waiting ----------------------------------------------------------------

bool devbase_type::wait()
{
    link_clock();
    if (!is_open()) {
        outcome = wait_outcome::wait_outcome_closed;
        return false;
    }
    if (quit_seen)
        return true;   // a serial read after a quit request completes by the port's time-outs
    platform::pump_result pumped = platform::pump_result::pump_result_idle;
    try {
        pumped = platform::pump_messages();
    } catch (...) {
        // Nothing may unwind through the port: the primitive rethrows it once the port returned.
        pump_failure = std::current_exception();
        return false;
    }
    if (pumped == platform::pump_result::pump_result_quit) {
        // The quit request stays pending for the thread's own loop. A write in
        // progress fails; a serial read completes by the port's own time-outs;
        // a USB read, which could wait for ever, is cancelled.
        quit_seen = true;
        outcome = wait_outcome::wait_outcome_quit;
        return !current_is_write && !is_usb;
    }
    link_clock();
    if (!is_open()) {
        outcome = wait_outcome::wait_outcome_closed;
        return false;
    }
    if (clock.value() > deadline) {
        outcome = wait_outcome::wait_outcome_timeout;
        return false;
    }
    return true;
}

void devbase_type::begin_io(bool write)
{
    in_io = true;
    current_is_write = write;
    quit_seen = false;
    pump_failure = nullptr;
    outcome = wait_outcome::wait_outcome_none;
}

void devbase_type::end_io(int error, const char* function, int line)
{
    in_io = false;
    if (pump_failure) {
        std::exception_ptr failure = pump_failure;
        pump_failure = nullptr;
        if (closed_during_io) {
            io.reset();
            closed_during_io = false;
        }
        std::rethrow_exception(failure);
    }
    if (closed_during_io) {
        io.reset();
        closed_during_io = false;
        throw exception_from_code(code_closed_during_wait, "zvbttool::zvbtdev::devbase_type::wait", line);
    }
    if (error == 0)
        return;
    switch (outcome) {
    case wait_outcome::wait_outcome_timeout:
        get_trace_printer()("ERROR waitting timeout");
        throw exception_from_code(code_timeout, "zvbttool::zvbtdev::devbase_type::wait", line);
    case wait_outcome::wait_outcome_closed:
        throw exception_from_code(code_closed_during_wait, "zvbttool::zvbtdev::devbase_type::wait", line);
    case wait_outcome::wait_outcome_quit:
    case wait_outcome::wait_outcome_none:
        break;
    }
    throw exception_from_code(error, function, line);
}

// ---- I/O primitives ------------------------------------------------------------

void devbase_type::writeUSB(const byte_vector& bytes)
{
    begin_io(true);
    const platform::usb_io_result r = io->usb.io_control(ioctl_send_command, bytes.data(), bytes.size(), nullptr, 0,
                                                          platform::usb_wait_forever, [this] { return wait(); });
    end_io(r.error, "zvbttool::zvbtdev::devbase_type::writeUSB", __LINE__);
}

std::size_t devbase_type::readUSB()
{
    std::uint8_t buffer[read_chunk];
    begin_io(false);
    const platform::usb_io_result r = io->usb.io_control(ioctl_read_events, nullptr, 0, buffer, sizeof buffer,
                                                          platform::usb_wait_forever, [this] { return wait(); });
    end_io(r.error, "zvbttool::zvbtdev::devbase_type::readUSB", __LINE__);
    rx_buffer.insert(rx_buffer.end(), buffer, buffer + r.transferred);
    return rx_buffer.size();
}

void devbase_type::writeUART(const byte_vector& bytes)
{
    begin_io(true);
    const platform::serial_result r = io->serial.write(bytes.data(), bytes.size(), [this] { return wait(); });
    // A write that moved fewer bytes than asked is a failure, whatever the port reported.
    const int error = r.error != 0 ? r.error : (r.count != bytes.size() ? EIO : 0);
    end_io(error, "zvbttool::zvbtdev::devbase_type::writeUART", __LINE__);
}

std::size_t devbase_type::readUART(std::size_t n)
{
    std::uint8_t buffer[read_chunk];
    if (n > read_chunk)
        n = read_chunk;
    begin_io(false);
    const platform::serial_result r = io->serial.read(buffer, n, [this] { return wait(); });
    end_io(r.error, "zvbttool::zvbtdev::devbase_type::readUART", __LINE__);
    rx_buffer.insert(rx_buffer.end(), buffer, buffer + r.count);
    return rx_buffer.size();
}

// ---- command exchange ------------------------------------------------------------

byte_vector devbase_type::sendCmd(const std::uint8_t* command, std::size_t count, std::uint64_t timeout)
{
    return exchange(command, count, timeout, [this](std::uint16_t opcode) { return waitComplete(opcode); });
}

byte_vector devbase_type::sendMultCmd(const std::uint8_t* command, std::size_t count, int events)
{
    // One deadline for the whole exchange, whatever the number of events.
    constexpr std::uint64_t multi_event_timeout_ms = 8000;
    return exchange(command, count, multi_event_timeout_ms, [this, events](std::uint16_t opcode) {
        byte_vector reply;
        waitMultComplete(events, reply, opcode);
        return reply;
    });
}

byte_vector devbase_type::exchange(const std::uint8_t* command, std::size_t count, std::uint64_t timeout,
                                   const std::function<byte_vector(std::uint16_t)>& wait_reply)
{
    if (!is_open())
        return {};
    if (command == nullptr || count < 3 || count > max_command) {
        get_trace_printer()("sendCmd: command of %zu bytes not sent", count);
        return {};
    }
    try {
        link_clock();
        deadline = clock.value() + lengthened(timeout);
        if (is_usb) {
            writeUSB(byte_vector(command, command + count));
        } else {
            byte_vector packet;
            packet.reserve(count + 1);
            packet.push_back(h4_command);
            packet.insert(packet.end(), command, command + count);
            writeUART(packet);
        }
        const std::uint16_t opcode = static_cast<std::uint16_t>(command[0] | (command[1] << 8));
        return wait_reply(opcode);
    } catch (const exception& e) {
        get_trace_printer()("exception errorcode :%08x", static_cast<unsigned>(e.code));
        close();
    } catch (...) {
        close();
    }
    return {};
}

hci_scan_result devbase_type::next_event(std::size_t want, bool& read_first, std::uint16_t opcode,
                                         const char* function)
{
    if (read_first) {
        if (is_usb)
            readUSB();
        else
            readUART(want);
    }
    read_first = true;

    link_clock();
    if (clock.value() > deadline) {
        get_trace_printer()("ERROR waitting timeout [cmd : 0x%04X] ", opcode);
        throw exception_from_code(code_timeout, function, __LINE__);
    }
    return scan_hci_event(rx_buffer, !is_usb, opcode);
}

byte_vector devbase_type::waitComplete(std::uint16_t opcode)
{
    static constexpr const char* function = "zvbttool::zvbtdev::devbase_type::waitComplete";
    std::size_t want = is_usb ? 2 : 3;  // the event head
    // Every call reads before it looks at the buffer; after a packet was
    // skipped, what is already buffered is examined before reading again, so
    // a reply that came in the same read as the skipped packet is not left waiting.
    bool read_first = true;
    for (;;) {
        const hci_scan_result scan = next_event(want, read_first, opcode, function);
        switch (scan.kind) {
        case hci_scan_kind::hci_scan_kind_more:
            if (scan.want != 0)
                want = scan.want;
            continue;
        case hci_scan_kind::hci_scan_kind_short_complete:
            get_trace_printer()("ERROR Command Complete of %u parameter bytes [cmd : 0x%04X]",
                                static_cast<unsigned>(scan.total - (is_usb ? 2 : 3)), opcode);
            throw exception_from_code(code_framing, function, __LINE__);
        case hci_scan_kind::hci_scan_kind_reply: {
            byte_vector result(rx_buffer.begin() + static_cast<std::ptrdiff_t>(scan.parameters),
                               rx_buffer.begin() + static_cast<std::ptrdiff_t>(scan.total));
            rx_buffer.erase(rx_buffer.begin(), rx_buffer.begin() + static_cast<std::ptrdiff_t>(scan.total));
            return result;
        }
        case hci_scan_kind::hci_scan_kind_misaligned:
            get_trace_printer()("ERROR : UART data isn't alignment");
            throw exception_from_code(code_framing, function, __LINE__);
        case hci_scan_kind::hci_scan_kind_other:
            if (scan.code == event_command_complete) {
                get_trace_printer()("this event is not for this lastcmd  0x%04X - OpCode 0x%04X", opcode,
                                    scan.opcode);
                break;
            }
            get_trace_printer()("this isn't command complete event, EventCode 0x%02X : %s", scan.code,
                                hci_event_name_of(scan.code));
            if (scan.code == event_hardware_error) {
                std::string text;
                for (std::size_t i = 0; i < scan.total; ++i)
                    text += format_string("%02x ", rx_buffer[i]);
                get_trace_printer()("[@@@@] %s", text.c_str());
            }
            break;
        }
        rx_buffer.erase(rx_buffer.begin(), rx_buffer.begin() + static_cast<std::ptrdiff_t>(scan.total));
        if (!rx_buffer.empty()) {
            get_trace_printer()("rxbuf isn't empty something error");
            read_first = false;
        }
        want = is_usb ? 2 : 3;
    }
}

void devbase_type::waitMultComplete(int events, byte_vector& reply, std::uint16_t opcode)
{
    static constexpr const char* function = "zvbttool::zvbtdev::devbase_type::waitMultComplete";
    // Pause after the command's own Command Complete while more events are awaited.
    constexpr std::uint32_t early_complete_pause_ms = 1000;
    const std::size_t head = is_usb ? 2 : 3;
    const std::size_t first_parameter = head;
    reply.clear();
    std::size_t want = head;
    bool read_first = true;
    for (;;) {
        const hci_scan_result scan = next_event(want, read_first, opcode, function);
        bool ends = false;
        switch (scan.kind) {
        case hci_scan_kind::hci_scan_kind_more:
            if (scan.want != 0)
                want = scan.want;
            continue;
        case hci_scan_kind::hci_scan_kind_short_complete:
            get_trace_printer()("ERROR Command Complete of %u parameter bytes [cmd : 0x%04X]",
                                static_cast<unsigned>(scan.total - head), opcode);
            throw exception_from_code(code_framing, function, __LINE__);
        case hci_scan_kind::hci_scan_kind_misaligned:
            get_trace_printer()("ERROR : UART data isn't alignment");
            throw exception_from_code(code_framing, function, __LINE__);
        case hci_scan_kind::hci_scan_kind_reply:
            if (events <= 1) {
                reply.assign(rx_buffer.begin() + static_cast<std::ptrdiff_t>(scan.parameters),
                             rx_buffer.begin() + static_cast<std::ptrdiff_t>(scan.total));
                ends = true;
            } else {
                platform::sleep_ms(early_complete_pause_ms);
                --events;
            }
            break;
        case hci_scan_kind::hci_scan_kind_other: {
            if (scan.code == event_command_complete) {
                get_trace_printer()("this event is not for this lastcmd  0x%04X - OpCode 0x%04X", opcode,
                                    scan.opcode);
                rx_buffer.erase(rx_buffer.begin(), rx_buffer.begin() + static_cast<std::ptrdiff_t>(scan.total));
                if (!rx_buffer.empty()) {
                    get_trace_printer()("rxbuf isn't empty something error");
                    read_first = false;
                }
                want = head;
                continue;
            }
            get_trace_printer()("this isn't command complete event, EventCode 0x%02X : %s", scan.code,
                                hci_event_name_of(scan.code));
            const std::uint8_t status = scan.total > first_parameter ? rx_buffer[first_parameter] : 0;
            switch (scan.code) {
            case 0x03:   // Connection Complete
            case 0x05:   // Disconnection Complete
            case 0x06:   // Authentication Complete
            case 0x0F:   // Command Status
            case 0x1D:   // Connection Packet Type Changed
            case 0x36:   // Simple Pairing Complete
                if (status != 0) {
                    reply = {status};
                    ends = true;
                } else if (events == 1) {
                    reply = {0};
                    ends = true;
                }
                break;
            case 0x17:   // Link Key Request
            case 0x18:   // Link Key Notification
            case 0x31:   // IO Capability Request
            case 0x32:   // IO Capability Response
            case 0x33:   // User Confirmation Request
                if (events == 1) {
                    reply = {0};
                    ends = true;
                }
                break;
            case event_hardware_error: {
                std::string text;
                for (std::size_t i = 0; i < scan.total; ++i)
                    text += format_string("%02x ", rx_buffer[i]);
                get_trace_printer()("[@@@@] %s", text.c_str());
                break;
            }
            default:
                break;
            }
            --events;
            break;
        }
        }
        rx_buffer.erase(rx_buffer.begin(), rx_buffer.begin() + static_cast<std::ptrdiff_t>(scan.total));
        if (ends)
            return;
        read_first = rx_buffer.empty();
        want = head;
    }
}

// ---- start-up and purge ------------------------------------------------------------

int devbase_type::init_hci(bool full)
{
    // Each start-up command may take a reset's time to answer.
    constexpr std::uint64_t start_up_timeout_ms = 8000;
    struct step {
        std::uint16_t opcode;
        byte_vector parameters;
    };
    try {
        if (!full) {
            const byte_vector reply = command(0x0C1A, {0x00}, start_up_timeout_ms);
            if (reply.empty())
                return -1;
            if (reply[0] != 0)
                return reply[0];
            // Bytes left from before the reset are dropped; a failed purge
            // leaves nothing the next exchange would not skip.
            (void)purge();
            return 0;
        }
        const step sequence[] = {
            {0x0C03, {}},                  // Reset
            {0x1005, {}},                  // Read_Buffer_Size
            {0x0C05, {0x00}},              // Set_Event_Filter: clear all filters
            {0x0C1A, {0x03}},              // Write_Scan_Enable: inquiry and page scan
            {0x0C20, {0x00}},              // Write_Authentication_Enable: off
            {0x0C26, {0x60, 0x00}},        // Write_Voice_Setting 0x0060
            {0x0C05, {0x02, 0x00, 0x02}},  // Set_Event_Filter: connection set-up, all devices, auto-accept
            {0x0C16, {0x00, 0x20}},        // Write_Connection_Accept_Timeout 0x2000
            {0x0C18, {0x00, 0x30}},        // Write_Page_Timeout 0x3000
            {0x1009, {}},                  // Read_BD_ADDR
            {0x1803, {}},                  // Enable_Device_Under_Test_Mode
        };
        int status = 0;
        for (const step& s : sequence) {
            const byte_vector reply = command(s.opcode, s.parameters, start_up_timeout_ms);
            if (reply.empty())
                return -1;
            status = reply[0];
            if (status != 0)
                return status;
        }
        return status;
    } catch (const exception& e) {
        return e.code;
    } catch (...) {
        return -1;
    }
}

int devbase_type::purge()
{
    rx_buffer.clear();
    if (!is_open() || is_usb)
        return 0;
    const int error = io->serial.purge_receive();
    if (error != 0) {
        get_trace_printer()("PurgeComm error :%d", error);
        return error;
    }
    return 0;
}

byte_vector devbase_type::command(std::uint16_t opcode, const byte_vector& parameters, std::uint64_t timeout)
{
    byte_vector bytes;
    bytes.reserve(3 + parameters.size());
    bytes.push_back(static_cast<std::uint8_t>(opcode & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(opcode >> 8));
    bytes.push_back(static_cast<std::uint8_t>(parameters.size()));
    bytes.insert(bytes.end(), parameters.begin(), parameters.end());
    return sendCmd(bytes.data(), bytes.size(), timeout);
}

}  // namespace zvbttool::zvbtdev
