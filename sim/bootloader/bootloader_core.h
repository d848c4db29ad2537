#pragma once
// The protocol core of the simulated boot loader: a flash of configurable
// banks, the boot loader's 64 KB memory, an EEPROM, and the two request forms
// the host speaks (framed serial bytes, and USB flash-port I/O controls).
//
// The core is fed with bytes or requests and answers with bytes; the serial
// runner (bootloader_uart) and the USB backend (bootloader_usb) put it on a
// pseudo-terminal or the USB driver seam. Every method is thread-safe, so a
// test can inspect the state while a runner thread feeds it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zvsim {

using zvbttool::byte_vector;

struct bootloader_config {
    std::size_t bank_count = 4;
    std::size_t bank_size = 0x10000;
    std::size_t eeprom_size = 0x2000;
    std::uint16_t flash_id = 0xBF49;
    // Boot-loader memory byte at 0xBF83 at start: 'a' asks the host for the '!' handshake.
    std::uint8_t handshake = 'a';
    // The EEPROM answers only while the boot I/O commands hold it open ('g'
    // 01 40, then 'i' 01 00); otherwise reads give 0xFF and writes are lost.
    bool eeprom_behind_io = false;
};

// One-shot faults; each applies to the next event it fits and is then used up.
enum class bootloader_fault {
    bootloader_fault_mute,             // the next command frame gets neither "<3" nor a reply
    bootloader_fault_missing_ack,      // the next command frame is answered without its "<3"
    bootloader_fault_corrupt_crc,      // the next reply frame carries a wrong CRC
    bootloader_fault_short_reply,      // the next reply frame loses its last payload byte (CRC unchanged);
                                       // a stray 00 follows the frame
    bootloader_fault_corrupt_start,    // the next reply frame begins "<g" instead of "<f"
    bootloader_fault_corrupt_stuffing, // the next reply frame holds a lone '<'
    bootloader_fault_empty_frame,      // the next reply frame is "<f<Z", with nothing inside
    bootloader_fault_stray_end,        // the next reply frame is sent behind a stray "<Z"
    bootloader_fault_wrong_echo,       // the next reply's first byte is changed
    bootloader_fault_wrong_length,     // the next reply's last byte is changed
    bootloader_fault_late_reply,       // the next reply (or burst answer) comes late: on_late, then late_ms
    bootloader_fault_burst_unknown,    // the next burst chunk is answered '<' 0x77
    bootloader_fault_burst_bad_start,  // the next burst chunk is answered 'x' 0x88
    bootloader_fault_burst_refuse,     // the next burst ends with "<U" although its CRC is right
    bootloader_fault_burst_silent,     // the next burst gets no answers at all
    bootloader_fault_usb_status,       // USB: the next result read reports status 01 00
    bootloader_fault_usb_long_read,    // USB: the next memory read answers one byte more than asked
    bootloader_fault_usb_command_reply,// USB: the next command answers a byte where it should answer none
    bootloader_fault_usb_short_result, // USB: the next result read answers one byte less
    bootloader_fault_vanish,           // the link disappears at the next command
};

// Bytes the device sends, after a pause, or the link vanishing.
struct bootloader_output {
    byte_vector bytes;
    std::uint32_t delay_ms = 0;
    bool vanish = false;
};

class bootloader_core {
public:
    explicit bootloader_core(bootloader_config config = {});

    // Serial: bytes from the host; answers are appended to `out` in order.
    void feed(const std::uint8_t* data, std::size_t size, std::vector<bootloader_output>& out);

    // USB flash-port I/O control. False when the device has vanished.
    bool usb_request(const std::uint8_t* request, std::size_t size, byte_vector& reply);

    void inject(bootloader_fault fault);
    // The same fault, armed only once `skip` further command frames have
    // come in: it hits the command after them (a failure in the middle of a
    // sequence of commands).
    void inject_after(bootloader_fault fault, std::size_t skip);
    // Delay of a late reply, and what happens just before it goes out (a test
    // moves its injected clock past the host's deadline here).
    void set_late_reply(std::uint32_t delay_ms, std::function<void()> on_late);
    // Time the erase command takes before it is answered.
    void set_erase_delay(std::uint32_t ms);
    // A RAM cell that always reads value, whatever was written (a stuck byte).
    void set_stuck_ram(std::uint16_t address, std::uint8_t value);

    // The chip starts its boot loader afresh (power-on or a switch from its
    // firmware): the parser waits for a frame and the memory reads zero but
    // the handshake byte; flash, EEPROM, faults and stuck cells stay.
    void restart();
    // Restarts when port_free() holds, asked under the lock that orders the
    // bytes fed: no byte is fed between the answer and the restart.
    bool restart_if(const std::function<bool()>& port_free);
    // True between frames and bursts: no request is half received.
    bool idle() const;

    // State, for tests.
    const bootloader_config& config() const { return config_; }
    byte_vector bank(std::size_t index) const;
    void set_bank(std::size_t index, const byte_vector& bytes);
    byte_vector memory(std::uint16_t address, std::size_t size) const;
    void set_memory(std::uint16_t address, const byte_vector& bytes);
    byte_vector eeprom() const;
    std::size_t selected_bank() const;
    std::uint8_t io_level() const;
    bool vanished() const;
    // Every serial byte received, in order.
    byte_vector received() const;
    // Decoded command payloads (serial) or request bytes (USB), in order.
    std::vector<byte_vector> commands() const;
    // "<3" answers the host gave to reply frames.
    std::size_t host_acks() const;
    // Frames whose CRC or stuffing was wrong.
    std::size_t bad_frames() const;
    // Data counts at which each burst chunk was answered.
    std::vector<std::size_t> chunk_answers() const;
    // Checksum of the first `banks` banks as the 'q' command answers it.
    std::uint16_t checksum(std::size_t banks) const;

private:
    void restart_locked();
    enum class parse_state {
        parse_state_idle,
        parse_state_delimiter,
        parse_state_frame,
        parse_state_burst_length,
        parse_state_burst_data,
        parse_state_burst_crc,
    };

    bool take_fault(bootloader_fault fault);
    void arm_delayed_faults();
    void on_byte(std::uint8_t b, std::vector<bootloader_output>& out);
    void on_frame(std::vector<bootloader_output>& out);
    bool execute(const byte_vector& command, byte_vector& reply);
    void send_reply(const byte_vector& reply, std::vector<bootloader_output>& out);
    void send_answer(std::uint8_t first, std::uint8_t second, std::vector<bootloader_output>& out);
    void burst_begin();
    void burst_end(std::vector<bootloader_output>& out);
    std::uint32_t take_late();
    std::uint16_t checksum_locked(std::size_t banks) const;

    std::uint8_t read_byte(std::uint8_t command, std::uint32_t address) const;
    bool eeprom_open() const;
    void write_byte(std::uint8_t command, std::uint32_t address, std::uint8_t value);
    void erase();

    mutable std::mutex lock_;
    bootloader_config config_;
    std::vector<byte_vector> banks_;  // each bank_size bytes
    byte_vector memory_;              // 64 KB
    byte_vector eeprom_;
    std::size_t selected_ = 0;
    std::uint8_t io_level_ = 0x40;
    bool io_direction_ = false;       // 'g' 01 40 seen
    std::map<std::uint16_t, std::uint8_t> stuck_ram_;
    bool vanished_ = false;
    std::deque<bootloader_fault> faults_;
    std::deque<std::pair<bootloader_fault, std::size_t>> delayed_faults_;  // fault, commands still to skip
    std::uint32_t late_ms_ = 0;
    std::function<void()> on_late_;
    std::uint32_t erase_ms_ = 0;

    // Serial parser.
    parse_state state_ = parse_state::parse_state_idle;
    byte_vector frame_;
    bool pending_delimiter_ = false;
    std::uint32_t burst_length_ = 0;
    std::uint32_t burst_received_ = 0;
    byte_vector burst_data_;
    byte_vector burst_tail_;
    bool burst_silent_ = false;

    // USB result of the last command, read with 10 01 00 00 00 n.
    byte_vector usb_result_;

    byte_vector received_;
    std::vector<byte_vector> commands_;
    std::size_t host_acks_ = 0;
    std::size_t bad_frames_ = 0;
    std::vector<std::size_t> chunk_answers_;
};

}  // namespace zvsim
