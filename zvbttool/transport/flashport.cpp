// The boot-loader operations on both transports; the serial and USB I/O
// primitives live in flashport_uart.cpp and flashport_usb.cpp.

#include "zvbttool/transport/flashport.h"

#include <algorithm>
#include <utility>

#include "zvbttool/platform/message_pump.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/transport/flashport_link.h"
#include "zvbttool/util/crc16.h"
#include "zvbttool/util/exception.h"

namespace zvbttool::zvbtdev {

namespace wire = flashport_wire;

namespace {

// Code of failures raised again by connect and writeFlashBlocks, and of a wait on a closed port.
constexpr std::int32_t io_device_error = 1117;
// A request time-out at least this long keeps a deadline that is still ahead.
constexpr std::uint32_t keep_deadline_ms = 3600000;
constexpr std::uint64_t erase_progress_ms = 3500;
constexpr std::uint64_t checksum_ms_per_bank = 6000;
constexpr std::uint64_t checksum_progress_usb_ms = 1730;
constexpr std::uint64_t checksum_progress_uart_ms = 2560;
constexpr std::uint16_t handshake_address = 0xBF83;

const byte_vector usb_result_2{wire::command_usb_result, 0x01, 0x00, 0x00, 0x00, 0x02};
const byte_vector usb_result_4{wire::command_usb_result, 0x01, 0x00, 0x00, 0x00, 0x04};

std::uint8_t hi(std::uint32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t lo(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

[[noreturn]] void raise_text(const wchar_t* text, const char* function, std::int32_t line)
{
    throw exception_from_text(text, function, line);
}

constexpr const char* fn_burst = "zvbttool::zvbtdev::flashport::burstWriteFlash";

}  // namespace

std::int32_t flashport_progress(std::int32_t from, std::int32_t to, std::int64_t done, std::int64_t total) noexcept
{
    if (total <= 0)
        return to;
    return static_cast<std::int32_t>(from + (static_cast<std::int64_t>(to) - from) * done / total);
}

// ---- life cycle -----------------------------------------------------------------

flashport::flashport(const std::wstring& port_name) : port_name_(port_name), usb_(compare_usb(port_name) == 0) {}

flashport::~flashport() { close(); }

handle<flashport> flashport::create(const std::wstring& port_name, std::uint32_t baud, std::uint32_t block_size)
{
    handle<flashport> port(new flashport(port_name));
    if (port->usb_) {
        port->openUSB();
        return port;
    }
    if (baud < 1200)
        ZV_THROW_TEXT(L"Baudrate must be greater than 1200bps");
    if (block_size < 32)
        ZV_THROW_TEXT(L"Blocksize must be not less than 32 bytes");
    if (block_size > 240)
        ZV_THROW_TEXT(L"Blocksize must be no greater than 240 bytes");
    if (block_size % 4 != 0)
        ZV_THROW_TEXT(L"Blocksize must be the multiple of 4 bytes");
    port->openUART(baud, block_size);
    // A boot loader that shows 'a' at 0xBF83 waits for the host's '!' there.
    std::uint8_t mark = 0;
    if (port->readMemory(wire::command_read_ram, &mark, 1, handshake_address) == 1 && mark == 'a') {
        const std::uint8_t answer = '!';
        port->writeMemory(wire::command_write_ram, handshake_address, &answer, 1);
    }
    return port;
}

bool flashport::is_open() const noexcept { return link_ != nullptr && !closing_; }

void flashport::close()
{
    received_.clear();
    sent_ahead_.clear();
    if (link_ == nullptr)
        return;
    // Closed from inside a wait (a message handled while blocked): the blocked
    // operation abandons, and the link is released once it has returned.
    if (waiting_) {
        closing_ = true;
        return;
    }
    link_->serial.cancel();
    link_->serial.close();
    link_->usb.close();
    link_.reset();
    closing_ = false;
}

// ---- clock, deadlines, waiting, progress ------------------------------------------

std::uint64_t flashport::elapsed_ms()
{
    return clock_.read();
}

void flashport::set_deadline_after(std::uint64_t ms) { deadline_ = elapsed_ms() + ms; }

void flashport::set_request_deadline(std::uint32_t timeout)
{
    if (timeout == 0)
        timeout = default_timeout_;
    const std::uint64_t now = elapsed_ms();
    if (now > deadline_ || timeout < keep_deadline_ms)
        deadline_ = now + std::max(timeout, default_timeout_);
}

void flashport::register_progress(const progress_callback& progress, std::int32_t from, std::int32_t to,
                                  std::uint64_t duration_ms)
{
    progress_ = progress;
    progress_from_ = from;
    progress_to_ = to;
    progress_start_ = elapsed_ms();
    progress_end_ = progress_start_ + duration_ms;
}

void flashport::clear_progress()
{
    progress_.clear();
    progress_from_ = 0;
    progress_to_ = 0;
    progress_start_ = 0;
    progress_end_ = 0;
}

bool flashport::wait_slice()
{
    // Nothing may unwind through the port: a throwing pump or progress callback
    // abandons the operation and wait() rethrows once the port has returned.
    try {
        return wait_slice_steps();
    } catch (...) {
        hook_failure_ = std::current_exception();
        abandoned_ = abandon_reason::abandon_reason_hook_failed;
        return false;
    }
}

bool flashport::wait_slice_steps()
{
    // A quit request ends the pumping for the rest of this wait; it stays pending for the thread's loop.
    if (!quit_seen_ && platform::pump_messages() == platform::pump_result::pump_result_quit)
        quit_seen_ = true;
    if (!is_open()) {
        abandoned_ = abandon_reason::abandon_reason_closed;
        return false;
    }
    const std::uint64_t now = elapsed_ms();
    if (now > deadline_) {
        abandoned_ = abandon_reason::abandon_reason_deadline;
        return false;
    }
    if (progress_) {
        // An empty time span shows the end of the range at once.
        const std::int64_t span = static_cast<std::int64_t>(progress_end_) - static_cast<std::int64_t>(progress_start_);
        const std::int64_t done = static_cast<std::int64_t>(std::min(now, progress_end_) - progress_start_);
        progress_(flashport_progress(progress_from_, progress_to_, done, span));
    }
    return true;
}

void flashport::wait()
{
    const abandon_reason reason = abandoned_;
    abandoned_ = abandon_reason::abandon_reason_none;
    const std::exception_ptr failure = std::exchange(hook_failure_, nullptr);
    const bool closed_meanwhile = std::exchange(closing_, false);
    if (closed_meanwhile)
        close();
    if (failure)
        std::rethrow_exception(failure);
    if (closed_meanwhile)
        ZV_THROW_CODE(io_device_error);
    // Cancelled for any other reason than the deadline: the port went away under the wait.
    if (reason != abandon_reason::abandon_reason_deadline)
        ZV_THROW_CODE(io_device_error);
    ZV_THROW_TEXT(L"Timeout");
}

// ---- framed serial requests ---------------------------------------------------------

void flashport::cmdUART(const byte_vector& payload, std::size_t reply_minimum)
{
    if (payload.empty())
        ZV_THROW_TEXT(L"empty command for cmdUART is not supported");
    if (!sent_ahead_.empty() && sent_ahead_ != payload)
        finish_sent_ahead();
    if (sent_ahead_.empty()) {
        const byte_vector frame = wire::encode_frame(payload);
        writeUART(frame.data(), frame.size());
    }
    // A request sent ahead is on the line already; its "<3" comes as for any other.
    sent_ahead_.clear();
    // The reply frame follows its "<3" on the line at once: one read waits for
    // both, the acknowledgement and the frame's least length behind it, so the
    // frame is never looked for before it can be there. What the read takes
    // behind the "<3" stays in received_ for ackUART, in the order it came.
    const std::size_t reply_head = 2 + reply_minimum + wire::frame_overhead;
    for (;;) {
        const auto scan = wire::scan_marker(received_.data(), received_.size(), 0, wire::acknowledge);
        if (scan.found) {
            received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(scan.at + 2));
            return;
        }
        // The last byte may be the '<' of an acknowledgement still arriving.
        if (received_.size() > 1)
            received_.erase(received_.begin(), received_.end() - 1);
        readUART(reply_head - received_.size(), read_rule::read_rule_acknowledgement);
        if (received_.empty())
            ZV_THROW_TEXT(L"Read UART failure");
    }
}

byte_vector flashport::ackUART(std::size_t minimum, const byte_vector& next)
{
    std::size_t from = 0;
    wire::scan_result scan;
    for (;;) {
        if (!is_open())
            return {};
        scan = wire::scan_marker(received_.data(), received_.size(), from, wire::frame_end);
        // An end marker too early to close a frame of the minimum length is never
        // taken: it and everything before it are dropped, so the scan goes on
        // behind it and the frame after it is read from its start.
        if (scan.found && scan.at > minimum)
            break;
        if (scan.found) {
            received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(scan.at + 2));
            from = 0;
            continue;
        }
        from = scan.stop;
        if (received_.size() < minimum + wire::frame_overhead)
            readUART(minimum + wire::frame_overhead - received_.size());
        else
            readUART(1);
    }
    const std::size_t end = scan.at + 2;
    const byte_vector frame(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(end));
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(end));
    // The boot loader waits for "<3" before anything else: it goes out whatever
    // the frame holds, with the next request behind it in the same write once
    // the frame checks (no turnaround between the two).
    byte_vector payload;
    const auto r = wire::decode_frame(frame.data(), frame.size(), payload);
    byte_vector answer{wire::delimiter, wire::acknowledge};
    const bool ahead = r.status == wire::decode_status::decode_status_ok && !next.empty();
    if (ahead) {
        const byte_vector request = wire::encode_frame(next);
        answer.insert(answer.end(), request.begin(), request.end());
    }
    writeUART(answer.data(), answer.size());
    if (ahead)
        sent_ahead_ = next;
    switch (r.status) {
    case wire::decode_status::decode_status_ok:
        return payload;
    case wire::decode_status::decode_status_no_start:
        ZV_THROW_TEXT(L"Wrong UART response - CSEQ");
    case wire::decode_status::decode_status_empty:
        ZV_THROW_TEXT(L"Wrong UART response - len");
    case wire::decode_status::decode_status_bad_stuffing:
        ZV_THROW_TEXT(L"Wrong uart encoded - not CSEQ_DEL CSEQ_DEL");
    case wire::decode_status::decode_status_crc:
        if (r.unstuffed < minimum + 2)
            ZV_THROW_TEXT(L"Error CRC - data lost");
        ZV_THROW_TEXT(L"Error CRC");
    }
    ZV_THROW_TEXT(L"Error CRC");
}

void flashport::requestUART(std::uint32_t timeout, const byte_vector& payload, const byte_vector& next)
{
    set_request_deadline(timeout);
    cmdUART(payload, payload.size());
    const byte_vector reply = ackUART(payload.size(), next);
    if (reply != payload)
        ZV_THROW_TEXT(L"UART response is wrong");
}

void flashport::finish_sent_ahead()
{
    if (sent_ahead_.empty())
        return;
    const byte_vector request = sent_ahead_;
    // Its own exchange, on its own deadline; a command waiting behind it keeps the time it had left.
    const std::uint64_t now = elapsed_ms();
    const std::uint64_t left = deadline_ > now ? deadline_ - now : 0;
    set_deadline_after(default_timeout_);
    // The reply of a read is the request's three bytes and the data; of any other request its echo.
    const bool read = request.size() == 4 && (request[0] == wire::command_read_ram ||
                                              request[0] == wire::command_read_flash ||
                                              request[0] == wire::command_read_eeprom);
    const std::size_t reply = read ? request[3] + 3u : request.size();
    cmdUART(request, reply);
    (void)ackUART(reply);
    deadline_ = elapsed_ms() + left;
}

// ---- USB requests ----------------------------------------------------------------------

void flashport::requestUSB(std::uint32_t timeout, const byte_vector& request)
{
    set_request_deadline(timeout);
    if (!ioctlUSB(request).empty())
        ZV_THROW_TEXT(L"Send request to USB port failure");
    const byte_vector status = ioctlUSB(usb_result_2);
    if (status.size() != 2 || status[0] != 0 || status[1] != 0)
        ZV_THROW_TEXT(L"Wrong Response from USB port");
}

// ---- boot-loader commands ------------------------------------------------------------

void flashport::connect()
{
    try {
        set_deadline_after(connect_timeout_ms);
        if (usb_)
            requestUSB(keep_deadline_ms, {wire::command_connect, 0x00, 0x00, 0x01, 0x00, 0x00});
        else
            requestUART(keep_deadline_ms, {wire::command_connect, 0x01});
    } catch (const exception& e) {
        throw exception_from_code(io_device_error, e.function, e.line);
    }
}

std::uint16_t flashport::getFlashId()
{
    set_deadline_after(default_timeout_);
    if (usb_) {
        if (!ioctlUSB({wire::command_flash_id, 0x00, 0x00, 0x00, 0x00, 0x00}).empty())
            ZV_THROW_TEXT(L"Send getFlashId to USB port failure");
        const byte_vector id = ioctlUSB(usb_result_2);
        if (id.size() != 2)
            ZV_THROW_TEXT(L"Wrong Response: getFlashId");
        return static_cast<std::uint16_t>((id[0] << 8) | id[1]);
    }
    cmdUART({wire::command_flash_id}, 3);
    const byte_vector reply = ackUART(3);
    if (reply.size() != 3 || reply[0] != wire::command_flash_id)
        ZV_THROW_TEXT(L"UART response is wrong: getFlashId");
    return static_cast<std::uint16_t>((reply[1] << 8) | reply[2]);
}

void flashport::eraseFlash(const progress_callback& progress, std::int32_t from, std::int32_t to)
{
    register_progress(progress, from, to, erase_progress_ms);
    try {
        if (usb_)
            requestUSB(erase_timeout_ms, {wire::command_erase, 0x00, 0x00, 0x00, 0x00, 0x00});
        else
            requestUART(erase_timeout_ms, {wire::command_erase});
    } catch (const exception&) {
        clear_progress();
        throw;
    }
}

void flashport::simple_request(std::uint16_t number, const byte_vector& next)
{
    if (usb_)
        requestUSB(0, {wire::command_select_bank, 0x00, hi(number), lo(number), 0x00, 0x00});
    else
        requestUART(0, select_request(number), next);
}

byte_vector flashport::select_request(std::uint16_t number) { return {wire::command_select_bank, lo(number)}; }

byte_vector flashport::read_request(std::uint8_t command, std::uint32_t length, std::uint16_t address)
{
    return {command, hi(address), lo(address), lo(length)};
}

std::uint16_t flashport::getChecksum(std::uint32_t banks, const progress_callback& progress)
{
    if (banks > 255)
        ZV_THROW_TEXT(L"Banks must not be greater than 255");
    set_deadline_after(std::max<std::uint64_t>(default_timeout_, banks * checksum_ms_per_bank));
    if (progress) {
        progress(0);
        register_progress(progress, 0, 1000,
                          banks * (usb_ ? checksum_progress_usb_ms : checksum_progress_uart_ms));
    }
    try {
        if (usb_) {
            if (!ioctlUSB({wire::command_checksum, 0x00, hi(banks), lo(banks), 0x00, 0x00}).empty())
                ZV_THROW_TEXT(L"Wrong Response from USB device");
            const byte_vector r = ioctlUSB(usb_result_4);
            if (r.size() != 4)
                ZV_THROW_TEXT(L"Wrong Response from USB device");
            if (r[0] != 0 || r[1] != 0)
                ZV_THROW_TEXT(L"Wrong Response from USB device - run failure");
            return static_cast<std::uint16_t>((r[2] << 8) | r[3]);
        }
        cmdUART({wire::command_checksum, lo(banks)}, 3);
        const byte_vector r = ackUART(3);
        if (r.size() != 3 || r[0] != wire::command_checksum)
            ZV_THROW_TEXT(L"Wrong ACK from UART");
        return static_cast<std::uint16_t>((r[1] << 8) | r[2]);
    } catch (const exception&) {
        clear_progress();
        throw;
    }
}

std::uint32_t flashport::readMemory(std::uint8_t command, std::uint8_t* data, std::uint32_t length,
                                    std::uint16_t address, const byte_vector& next)
{
    set_deadline_after(default_timeout_);
    if (usb_) {
        const std::uint8_t from_bank = (command == wire::command_read_flash || command == wire::command_read_eeprom) ? 0x01 : 0x00;
        const byte_vector r = ioctlUSB({command, from_bank, hi(address), lo(address), hi(length), lo(length)});
        // The caller's buffer holds what was asked; more is a wrong answer, not something to copy.
        if (r.size() > length)
            throw exception_from_text(format_wstring("readMemory 0x%04X+%u: the USB device answered %zu bytes",
                                                     address, length, r.size()),
                                      ZV_FUNCTION, __LINE__);
        std::copy(r.begin(), r.end(), data);
        return static_cast<std::uint32_t>(r.size());
    }
    if (length > uart_max_block)
        ZV_THROW_TEXT(L"The maximum size to read a block for UART is 255 bytes");
    cmdUART(read_request(command, length, address), length + 3);
    const byte_vector r = ackUART(length + 3, next);
    if (r.size() != length + 3 || r[0] != command || r[1] != hi(address) || r[2] != lo(address))
        ZV_THROW_TEXT(L"Wrong ACK from UART");
    std::copy(r.begin() + 3, r.end(), data);
    return length;
}

void flashport::writeMemory(std::uint8_t command, std::uint16_t address, const std::uint8_t* data,
                            std::uint32_t length)
{
    set_deadline_after(default_timeout_);
    if (usb_) {
        byte_vector request{command, 0x00, hi(address), lo(address), hi(length), lo(length)};
        request.insert(request.end(), data, data + length);
        ioctlUSB(request);
        return;
    }
    if (length > uart_max_block)
        ZV_THROW_TEXT(L"The maximum size to write a block for UART is 255 bytes");
    byte_vector request{command, hi(address), lo(address)};
    request.insert(request.end(), data, data + length);
    cmdUART(request, 4);
    const byte_vector r = ackUART(4);
    if (r.size() != 4)
        ZV_THROW_TEXT(L"Wrong ACK from UART");
    if (r[3] != lo(length))
        ZV_THROW_TEXT(L"Wrong length from UART");
    if (r[0] != command || r[1] != hi(address) || r[2] != lo(address))
        ZV_THROW_TEXT(L"Wrong ACK from UART");
}

// ---- writing a flash bank --------------------------------------------------------------

void flashport::burst_acknowledgements(std::uint32_t& outstanding, bool all_sent)
{
    while (outstanding == wire::burst_window + 1 || (all_sent && outstanding > 0)) {
        while (received_.size() < 2)
            readUART(2 - received_.size());
        const std::uint8_t first = received_[0];
        const std::uint8_t second = received_[1];
        received_.erase(received_.begin(), received_.begin() + 2);
        if (first != wire::delimiter)
            raise_text(L"Wrong UART response - start with CSEQ_DEL", fn_burst, __LINE__);
        if (second == wire::acknowledge) {
            outstanding = 0;
            continue;
        }
        if (second == wire::chunk_received) {
            --outstanding;
            continue;
        }
        if (second == wire::refuse)
            raise_text(L"Burst mode write failure with CSEQ_DEL CSEQ_NAK", fn_burst, __LINE__);
        raise_text(L"Unknown Burst mode response", fn_burst, __LINE__);
    }
}

void flashport::burstWriteFlash(const progress_callback& progress, const std::uint8_t* data, std::uint32_t length,
                                std::int32_t from, std::int32_t to)
{
    if (usb_) {
        writeFlashBlocks(progress, data, length, from, to);
        return;
    }
    if (progress)
        progress(from);
    if (length == 0)
        return;
    const std::uint8_t header[6] = {wire::delimiter, wire::frame_start, wire::burst_command,
                                    static_cast<std::uint8_t>(length >> 16), hi(length), lo(length)};
    writeUART(header, sizeof header);
    const std::uint16_t crc = crc16_ccitt(data, length);
    const std::uint8_t trailer[4] = {hi(crc), lo(crc), wire::delimiter, wire::frame_end};

    // One count for the closing answer, one per chunk not yet answered.
    std::uint32_t outstanding = 1;
    std::uint32_t sent = 0;
    while (sent < length || outstanding > 0) {
        set_deadline_after(default_timeout_);
        if (sent < length) {
            const std::uint32_t n = std::min<std::uint32_t>(wire::burst_chunk, length - sent);
            writeUART(data + sent, n);
            sent += n;
            ++outstanding;
            if (sent == length)
                writeUART(trailer, sizeof trailer);
            else if (outstanding < wire::burst_window + 1)
                continue;  // the window is not full yet: the next chunk goes out at once
            // The bar moves when the window is full or the last chunk is out.
            if (progress)
                progress(flashport_progress(from, to, sent / wire::burst_chunk, length / wire::burst_chunk));
        }
        burst_acknowledgements(outstanding, sent == length);
    }
    if (progress)
        progress(to);
}

void flashport::writeFlashBlocks(const progress_callback& progress, const std::uint8_t* data, std::uint32_t length,
                                 std::int32_t from, std::int32_t to)
{
    if (progress)
        progress(from);
    // Block addresses are 16 bits: a longer bank would wrap onto its own start.
    if (length > 0x10000)
        throw exception_from_text(
            format_wstring("writeFlashBlocks: a bank of %u bytes exceeds the 64 KB the USB requests address", length),
            ZV_FUNCTION, __LINE__);
    const std::uint32_t block = block_size_;
    for (std::uint32_t offset = 0; offset < length; offset += block) {
        const std::uint32_t n = std::min(block, length - offset);
        const std::uint8_t* b = data + offset;
        std::uint32_t end = n;
        while (end > 0 && b[end - 1] == 0xFF)
            --end;
        if (end == 0)
            continue;
        end = (end + 3) / 4 * 4;
        std::uint32_t start = 0;
        while (start < n && b[start] == 0xFF)
            ++start;
        start = start / 4 * 4;
        // The last word of a bank may run past its data; erased flash reads 0xFF there.
        byte_vector bytes(end - start, 0xFF);
        std::copy(b + start, b + std::min(end, n), bytes.begin());
        try {
            writeMemory(wire::command_write_flash, static_cast<std::uint16_t>(offset + start), bytes.data(),
                        static_cast<std::uint32_t>(bytes.size()));
        } catch (const exception& e) {
            throw exception_from_code(io_device_error, e.function, e.line);
        }
        if (progress)
            progress(flashport_progress(from, to, offset / block, length / block));
    }
    if (progress)
        progress(to);
}

}  // namespace zvbttool::zvbtdev
