#pragma once
// Host side of the chips' boot-loader link (the flash port).
//
// One class serves two transports chosen by the port name: "USB" (exactly)
// speaks to the maker's USB driver with flash-port I/O controls; any other
// name is a serial port spoken to with framed, byte-stuffed requests carrying
// a CRC-16 (see flashport_frame.h). Every operation blocks the calling thread
// until the answer arrives or its deadline passes; while it waits it pumps the
// thread's messages and moves the registered progress callback.
//
// Deadlines are kept on the port's own 64-bit millisecond clock, built from
// the deltas of the platform tick (zvbttool/platform/clock.h), so tests can
// drive it with an injected tick source.
//
// Every failure raises zvbttool::exception; no operation retries. A port
// belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <boost/function.hpp>

#include "zvbttool/util/clock.h"
#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::zvbtdev {

// Receives a progress position within the range an operation was given; the
// programs bind it to their progress widgets. An empty callback shows nothing.
using progress_callback = boost::function<void(std::int32_t position)>;

class flashport : public refcount {
public:
    static constexpr std::uint32_t default_timeout_ms = 1500;
    static constexpr std::uint32_t connect_timeout_ms = 250;
    static constexpr std::uint32_t erase_timeout_ms = 10000;
    // Longest payload of one serial memory request.
    static constexpr std::uint32_t uart_max_block = 255;
    // Flash-port device numbers tried by openUSB.
    static constexpr int usb_device_count = 16;

    // Creates the port and opens it: "USB" opens the USB driver (baud and block
    // size unused); any other name opens that serial port after checking baud
    // (at least 1200) and block size (32 to 240, a multiple of 4), then answers
    // the boot loader's 'a' at 0xBF83 with '!'.
    static handle<flashport> create(const std::wstring& port_name, std::uint32_t baud, std::uint32_t block_size);

    ~flashport() override;

    void openUSB();
    void openUART(std::uint32_t baud, std::uint32_t block_size);
    void close();

    // First command after opening; 250 ms deadline. Any failure is raised
    // again with code 1117 and the first failure's function and line.
    void connect();
    std::uint16_t getFlashId();
    void eraseFlash(const progress_callback& progress, std::int32_t from, std::int32_t to);
    // Selects the flash bank that the following bank-relative requests address.
    // `next` (serial port only, see readMemory) is the request that follows.
    void simple_request(std::uint16_t number, const byte_vector& next = {});
    // Check sum of the first `banks` banks (at most 255).
    std::uint16_t getChecksum(std::uint32_t banks, const progress_callback& progress);
    // Reads `length` bytes at `address` with the given command ('B' memory,
    // 'D' flash of the selected bank, 's' EEPROM) into `data`; returns the count delivered.
    // On a serial port `next`, when not empty, is the payload of the request
    // that follows (read_request, select_request): it goes out in one write
    // with this reply's "<3" as soon as the reply's CRC checks, before the
    // caller looks at the data, and the call that makes that request takes
    // its reply. The bytes on the line are those of the two calls made one
    // after the other. Ignored on USB.
    std::uint32_t readMemory(std::uint8_t command, std::uint8_t* data, std::uint32_t length, std::uint16_t address,
                             const byte_vector& next = {});
    // The serial payloads of a read and of a bank select, for `next`.
    static byte_vector read_request(std::uint8_t command, std::uint32_t length, std::uint16_t address);
    static byte_vector select_request(std::uint16_t number);
    // Reads the reply of a request sent ahead and drops it ("<3" answered),
    // so the boot loader is in step for another command; nothing when none
    // is outstanding. A command other than the one sent ahead does this first.
    void finish_sent_ahead();
    // Writes `length` bytes at `address` with the given command ('C' memory, 'E' flash, 't' EEPROM).
    void writeMemory(std::uint8_t command, std::uint16_t address, const std::uint8_t* data, std::uint32_t length);
    // Writes one flash bank from offset 0: a burst over a serial port, blocks over USB.
    void burstWriteFlash(const progress_callback& progress, const std::uint8_t* data, std::uint32_t length,
                         std::int32_t from, std::int32_t to);
    // The USB block writer: blocks of the block size, leading and trailing 0xFF left out.
    void writeFlashBlocks(const progress_callback& progress, const std::uint8_t* data, std::uint32_t length,
                          std::int32_t from, std::int32_t to);
    // One framed serial request whose answer must echo it; `timeout` 0 means the default.
    // `next` as for readMemory.
    void requestUART(std::uint32_t timeout, const byte_vector& payload, const byte_vector& next = {});

    const std::wstring& port_name() const noexcept { return port_name_; }
    [[nodiscard]] bool is_usb() const noexcept { return usb_; }
    [[nodiscard]] bool is_open() const noexcept;
    // 256 before opening, 1024 on USB, the creation argument on a serial port (128 for 0).
    std::uint32_t block_size() const noexcept { return block_size_; }
    // The base reply time-out (1500 ms); tests shorten it.
    std::uint32_t default_timeout() const noexcept { return default_timeout_; }
    void set_default_timeout(std::uint32_t ms) noexcept { default_timeout_ = ms; }
    // Milliseconds of the port clock (1 at the first reading, never wraps).
    std::uint64_t elapsed_ms();

private:
    explicit flashport(const std::wstring& port_name);

    struct link;        // the open serial port or USB device
    struct wait_scope;  // marks the port blocked in a read, write or I/O control

    // Sends the request (unless it went out ahead) and reads its "<3". The
    // reply frame of at least `reply_minimum` payload bytes follows the
    // acknowledgement on the line: the same read takes its head behind the
    // "<3" and keeps it for ackUART.
    void cmdUART(const byte_vector& payload, std::size_t reply_minimum);
    // The reply frame of at least `minimum` payload bytes, answered with "<3"
    // (and `next` sent in the same write once the frame checks).
    byte_vector ackUART(std::size_t minimum, const byte_vector& next = {});
    void requestUSB(std::uint32_t timeout, const byte_vector& request);
    byte_vector ioctlUSB(const byte_vector& request);
    void writeUART(const std::uint8_t* data, std::size_t size);
    // Reads up to `count` bytes into received_; returns its size. A read of
    // an acknowledgement and what follows it waits no longer for its first
    // byte than a read of the acknowledgement alone would.
    enum class read_rule { read_rule_per_byte, read_rule_acknowledgement };
    std::size_t readUART(std::size_t count, read_rule rule = read_rule::read_rule_per_byte);

    // Called at most 100 ms apart while an operation is blocked: pumps the
    // thread's messages, moves the progress callback, and gives false (and
    // records why) when the operation must be abandoned.
    [[nodiscard]] bool wait_slice();
    [[nodiscard]] bool wait_slice_steps();
    // Raises what wait_slice recorded when it abandoned an operation.
    void wait();

    void set_deadline_after(std::uint64_t ms);
    void set_request_deadline(std::uint32_t timeout);
    void register_progress(const progress_callback& progress, std::int32_t from, std::int32_t to,
                           std::uint64_t duration_ms);
    void clear_progress();
    void burst_acknowledgements(std::uint32_t& outstanding, bool all_sent);

    enum class abandon_reason {
        abandon_reason_none,
        abandon_reason_deadline,
        abandon_reason_closed,
        abandon_reason_hook_failed,  // the pump or the progress callback threw
    };

    std::wstring port_name_;
    bool usb_ = false;
    std::uint32_t default_timeout_ = default_timeout_ms;
    std::uint32_t block_size_ = 256;
    std::unique_ptr<link> link_;
    byte_vector received_;  // serial bytes received and not yet consumed
    byte_vector sent_ahead_;  // the payload of a request sent with the last "<3", its reply not yet read

    // Progress registration: positions from..to over start..end of the port clock.
    progress_callback progress_;
    std::int32_t progress_from_ = 0;
    std::int32_t progress_to_ = 0;
    std::uint64_t progress_start_ = 0;
    std::uint64_t progress_end_ = 0;

    std::uint64_t deadline_ = 0;
    abandon_reason abandoned_ = abandon_reason::abandon_reason_none;
    bool waiting_ = false;  // inside a blocking read, write or I/O control
    bool closing_ = false;  // close() was called during that wait
    bool quit_seen_ = false;  // the thread's pump reported a quit request during that wait
    std::exception_ptr hook_failure_;  // thrown by the pump or the progress callback during that wait

    tick_counter clock_;  // the port clock
};

// Progress position `done` of `total` steps in from..to; `to` when there are no steps.
[[nodiscard]] std::int32_t flashport_progress(std::int32_t from, std::int32_t to, std::int64_t done, std::int64_t total) noexcept;

}  // namespace zvbttool::zvbtdev
