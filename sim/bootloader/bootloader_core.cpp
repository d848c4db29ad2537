/*
 * Plays the device side of a boot loader, with flash banks, RAM and EEPROM, over a serial link and
 * over USB. Serial bytes go through a state machine that gathers either a framed command, which is
 * decoded, executed and answered in a frame, or a raw burst programmed straight into the selected
 * bank. USB requests arrive whole and leave their outcome in usb_result_ for a later result
 * request. Both paths share the memories and a queue of one-shot faults that bend the answers. The
 * entry points take lock_, and the helpers expect it to be held.
 */
#include "sim/bootloader/bootloader_core.h"

#include <algorithm>
#include <thread>

#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/crc16.h"

namespace zvsim {

namespace wire = zvbttool::zvbtdev::flashport_wire;

namespace {

bool is_read(std::uint8_t c) { return c == wire::command_read_ram || c == wire::command_read_flash || c == wire::command_read_eeprom; }
bool is_write(std::uint8_t c) { return c == wire::command_write_ram || c == wire::command_write_flash || c == wire::command_write_eeprom; }

}  // namespace

bootloader_core::bootloader_core(bootloader_config config)
    : config_(config),
      banks_(config.bank_count, byte_vector(config.bank_size, 0xFF)),
      memory_(0x10000, 0x00),
      eeprom_(config.eeprom_size, 0xFF)
{
    // Written after the RAM is zeroed; restart_locked has to put it back each time it clears the
    // RAM.
    memory_[0xBF83] = config.handshake;
}

// Removes one matching entry, so a fault queued twice strikes twice. Asking uses the fault up,
// even where the caller then finds nothing to change, such as an empty payload. The caller holds
// lock_.
bool bootloader_core::take_fault(bootloader_fault fault)
{
    auto it = std::find(faults_.begin(), faults_.end(), fault);
    if (it == faults_.end())
        return false;
    faults_.erase(it);
    return true;
}

std::uint32_t bootloader_core::take_late()
{
    if (!take_fault(bootloader_fault::bootloader_fault_late_reply))
        return 0;
    // The callback runs with lock_ held, so it must not call a method that takes the lock.
    if (on_late_)
        on_late_();
    return late_ms_;
}

void bootloader_core::inject(bootloader_fault fault)
{
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back(fault);
}

// skip is the number of commands let through first: 0 strikes the next command, 2 the third.
// Decoded serial frames and USB requests count; a burst does not.
void bootloader_core::inject_after(bootloader_fault fault, std::size_t skip)
{
    std::lock_guard<std::mutex> guard(lock_);
    delayed_faults_.emplace_back(fault, skip);
}

// Called once per command that comes in, before it is carried out.
void bootloader_core::arm_delayed_faults()
{
    for (auto it = delayed_faults_.begin(); it != delayed_faults_.end();) {
        if (it->second != 0) {
            --it->second;
            ++it;
            continue;
        }
        faults_.push_front(it->first);
        // erase returns the entry after the removed one, so the loop does not advance again here.
        it = delayed_faults_.erase(it);
    }
}

// This sets only the length and the callback; an answer is late only once
// bootloader_fault_late_reply is injected as well.
void bootloader_core::set_late_reply(std::uint32_t delay_ms, std::function<void()> on_late)
{
    std::lock_guard<std::mutex> guard(lock_);
    late_ms_ = delay_ms;
    on_late_ = std::move(on_late);
}

// The value covers what read commands see. Writes still reach memory_, and memory() shows the
// stored byte, not the stuck one.
void bootloader_core::set_stuck_ram(std::uint16_t address, std::uint8_t value)
{
    std::lock_guard<std::mutex> guard(lock_);
    stuck_ram_[address] = value;
}

void bootloader_core::restart()
{
    std::lock_guard<std::mutex> guard(lock_);
    restart_locked();
}

bool bootloader_core::restart_if(const std::function<bool()>& port_free)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Asked under lock_, so no byte or request can slip in between the check and the restart.
    // port_free must therefore not call back into a locking method.
    if (!port_free())
        return false;
    restart_locked();
    return true;
}

// Clears RAM and any half-received frame or burst. Flash, EEPROM, the selected bank, the IO state,
// queued faults and the logs stay as they were.
void bootloader_core::restart_locked()
{
    std::fill(memory_.begin(), memory_.end(), 0x00);
    memory_[0xBF83] = config_.handshake;
    state_ = parse_state::parse_state_idle;
    frame_.clear();
    pending_delimiter_ = false;
    burst_length_ = 0;
    burst_received_ = 0;
    burst_data_.clear();
    burst_tail_.clear();
}

bool bootloader_core::idle() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return state_ == parse_state::parse_state_idle;
}

bool bootloader_core::eeprom_open() const
{
    // With eeprom_behind_io set, the EEPROM opens only while the direction was last set by bytes
    // 01 40 and the last level byte is 00. Otherwise reads give 0xFF and writes are dropped.
    return !config_.eeprom_behind_io || (io_direction_ && io_level_ == 0x00);
}

void bootloader_core::set_erase_delay(std::uint32_t ms)
{
    std::lock_guard<std::mutex> guard(lock_);
    erase_ms_ = ms;
}

// ---- memories -------------------------------------------------------------

std::uint8_t bootloader_core::read_byte(std::uint8_t command, std::uint32_t address) const
{
    switch (command) {
    case wire::command_read_ram: {
        // The address is cut to 16 bits for both lookups, so a read that runs past 0xFFFF
        // continues at 0x0000.
        const auto stuck = stuck_ram_.find(static_cast<std::uint16_t>(address));
        return stuck != stuck_ram_.end() ? stuck->second : memory_[address & 0xFFFF];
    }
    case wire::command_read_flash:
        // A bank number is not checked when it is selected, so it is checked here; a missing bank
        // reads like erased flash.
        if (selected_ >= banks_.size() || address >= config_.bank_size)
            return 0xFF;
        return banks_[selected_][address];
    case wire::command_read_eeprom:
        return address < eeprom_.size() && eeprom_open() ? eeprom_[address] : 0xFF;
    default:
        return 0xFF;
    }
}

void bootloader_core::write_byte(std::uint8_t command, std::uint32_t address, std::uint8_t value)
{
    // Writes that fall outside flash or EEPROM vanish without a sign to the caller, while RAM
    // addresses wrap. In flash, writing 0x0F over 0xF0 leaves 0x00.
    switch (command) {
    case wire::command_write_ram:
        memory_[address & 0xFFFF] = value;
        return;
    case wire::command_write_flash:
        // Programming flash can only clear bits; an erase sets them again.
        if (selected_ < banks_.size() && address < config_.bank_size)
            banks_[selected_][address] &= value;
        return;
    case wire::command_write_eeprom:
        if (address < eeprom_.size() && eeprom_open())
            eeprom_[address] = value;
        return;
    default:
        return;
    }
}

// Erases every bank, whichever is selected, and leaves the EEPROM alone.
void bootloader_core::erase()
{
    for (auto& b : banks_)
        std::fill(b.begin(), b.end(), 0xFF);
}

std::uint16_t bootloader_core::checksum(std::size_t banks) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return checksum_locked(banks);
}

// Kept apart from checksum() because execute and usb_request already hold lock_, and a std::mutex
// cannot be taken twice by one thread.
std::uint16_t bootloader_core::checksum_locked(std::size_t banks) const
{
    // One CRC over the banks laid end to end, as the host computes it over its image.
    byte_vector all;
    all.reserve(banks * config_.bank_size);
    for (std::size_t i = 0; i < banks; ++i) {
        // A count above the number of banks is filled up with 0xFF: asking for 4 banks where 2
        // exist covers the two real ones and then two blank ones.
        if (i < banks_.size())
            all.insert(all.end(), banks_[i].begin(), banks_[i].end());
        else
            all.insert(all.end(), config_.bank_size, 0xFF);
    }
    return zvbttool::crc16_ccitt(all.data(), all.size());
}

// ---- commands shared by both transports --------------------------------------

// Runs one serial command; false when the boot loader does not answer it.
bool bootloader_core::execute(const byte_vector& c, byte_vector& reply)
{
    reply.clear();
    // on_frame drops empty commands before calling, so c[0] exists.
    const std::uint8_t op = c[0];
    if (op == wire::command_connect || op == wire::command_io_direction || op == wire::command_io_level) {
        // An IO command too short to carry its value is still echoed but changes nothing.
        if (op == wire::command_io_level && c.size() >= 3)
            io_level_ = c[2];
        if (op == wire::command_io_direction && c.size() >= 3)
            io_direction_ = c[1] == 0x01 && c[2] == 0x40;
        reply = c;
        return true;
    }
    // From here on the length must fit the command; a wrong one falls through to the final false,
    // and the host gets its acknowledge but no reply.
    if (op == wire::command_flash_id && c.size() == 1) {
        reply = {op, static_cast<std::uint8_t>(config_.flash_id >> 8), static_cast<std::uint8_t>(config_.flash_id)};
        return true;
    }
    if (op == wire::command_erase && c.size() == 1) {
        erase();
        // The wait keeps lock_, so other calls block until the erase is over. An erase over USB
        // does not wait.
        if (erase_ms_ != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(erase_ms_));
        reply = c;
        return true;
    }
    if (op == wire::command_select_bank && c.size() == 2) {
        selected_ = c[1];
        reply = c;
        return true;
    }
    if (op == wire::command_checksum && c.size() == 2) {
        const std::uint16_t sum = checksum_locked(c[1]);
        reply = {op, static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)};
        return true;
    }
    if (is_read(op) && c.size() == 4) {
        // The address is big-endian and the count is one byte: 12 34 10 after the command reads 16
        // bytes from 0x1234. The reply repeats the command and address before the data.
        const std::uint32_t address = (c[1] << 8) | c[2];
        reply = {c[0], c[1], c[2]};
        for (std::uint32_t i = 0; i < c[3]; ++i)
            reply.push_back(read_byte(op, address + i));
        return true;
    }
    if (is_write(op) && c.size() >= 3) {
        const std::uint32_t address = (c[1] << 8) | c[2];
        const std::size_t n = c.size() - 3;
        for (std::size_t i = 0; i < n; ++i)
            write_byte(op, address + static_cast<std::uint32_t>(i), c[3 + i]);
        // The reply gives the number of bytes received, not stored, so a write to a closed EEPROM
        // is answered the same way.
        reply = {c[0], c[1], c[2], static_cast<std::uint8_t>(n)};
        return true;
    }
    return false;
}

// ---- serial -------------------------------------------------------------------

void bootloader_core::feed(const std::uint8_t* data, std::size_t size, std::vector<bootloader_output>& out)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A byte that makes the device vanish ends the loop, and the rest of the buffer is neither
    // handled nor logged.
    for (std::size_t i = 0; i < size && !vanished_; ++i) {
        received_.push_back(data[i]);
        on_byte(data[i], out);
    }
}

// Sends two bare bytes without frame or CRC; of the faults, only a late reply is applied here.
void bootloader_core::send_answer(std::uint8_t first, std::uint8_t second, std::vector<bootloader_output>& out)
{
    bootloader_output o;
    o.delay_ms = take_late();
    o.bytes = {first, second};
    out.push_back(std::move(o));
}

// The order of the faults decides what the host can notice. Changes to the payload come before the
// CRC, so the frame checks out but its content is wrong; CRC and framing faults come after it.
void bootloader_core::send_reply(const byte_vector& reply, std::vector<bootloader_output>& out)
{
    byte_vector payload = reply;
    if (take_fault(bootloader_fault::bootloader_fault_wrong_echo) && !payload.empty())
        payload[0] ^= 0x01;
    if (take_fault(bootloader_fault::bootloader_fault_wrong_length) && !payload.empty())
        payload.back() ^= 0x01;
    std::uint16_t crc = zvbttool::crc16_ccitt(payload.data(), payload.size());
    if (take_fault(bootloader_fault::bootloader_fault_corrupt_crc))
        crc ^= 0x0101;
    // The last byte goes only after the CRC was computed over the full payload, so the two
    // disagree. The 0x00 put behind the frame stands in for the missing byte.
    const bool shorten = take_fault(bootloader_fault::bootloader_fault_short_reply) && !payload.empty();
    if (shorten)
        payload.pop_back();
    byte_vector frame = wire::encode_frame_with_crc(payload.data(), payload.size(), crc);
    // Replaces the whole frame, so payload faults taken above leave no trace in it.
    if (take_fault(bootloader_fault::bootloader_fault_empty_frame))
        frame = {wire::delimiter, wire::frame_start, wire::delimiter, wire::frame_end};
    if (shorten)
        frame.push_back(0x00);
    if (take_fault(bootloader_fault::bootloader_fault_corrupt_start))
        frame[1] = 'g';
    if (take_fault(bootloader_fault::bootloader_fault_corrupt_stuffing))
        frame.insert(frame.begin() + 2, {wire::delimiter, 0x01});
    // Comes last because the two faults before it address bytes by their position from the frame's
    // start.
    if (take_fault(bootloader_fault::bootloader_fault_stray_end))
        frame.insert(frame.begin(), {wire::delimiter, wire::frame_end});
    bootloader_output o;
    o.delay_ms = take_late();
    o.bytes = std::move(frame);
    out.push_back(std::move(o));
}

void bootloader_core::on_byte(std::uint8_t b, std::vector<bootloader_output>& out)
{
    switch (state_) {
    case parse_state::parse_state_idle:
        if (b == wire::delimiter)
            state_ = parse_state::parse_state_delimiter;
        return;
    case parse_state::parse_state_delimiter:
        if (b == wire::frame_start) {
            // The delimiter was consumed by the state before, so it is put back; decode_frame gets
            // the frame from its first byte.
            frame_ = {wire::delimiter, wire::frame_start};
            pending_delimiter_ = false;
            state_ = parse_state::parse_state_frame;
            return;
        }
        if (b == wire::acknowledge)
            ++host_acks_;
        // A repeated delimiter keeps the wait for a start byte going, so delimiter, delimiter,
        // frame_start still opens a frame.
        state_ = b == wire::delimiter ? parse_state::parse_state_delimiter : parse_state::parse_state_idle;
        return;
    case parse_state::parse_state_frame:
        // A size of 2 means this is the first byte after the start. A burst has to be caught here,
        // because its raw data is not stuffed and cannot be scanned for a frame end.
        if (frame_.size() == 2 && b == wire::burst_command) {
            burst_begin();
            return;
        }
        frame_.push_back(b);
        // The byte after a delimiter belongs to it, so two delimiters followed by frame_end do not
        // close the frame.
        if (pending_delimiter_) {
            pending_delimiter_ = false;
            if (b == wire::frame_end)
                on_frame(out);
            return;
        }
        if (b == wire::delimiter)
            pending_delimiter_ = true;
        return;
    case parse_state::parse_state_burst_length:
        // Three bytes, high byte first: 01 00 00 is 65536. burst_received_ counts these length
        // bytes and then starts again for the data.
        burst_length_ = (burst_length_ << 8) | b;
        if (++burst_received_ == 3) {
            burst_received_ = 0;
            burst_data_.clear();
            // An empty burst goes straight to its tail, since the data state would take at least
            // one byte and miss the end.
            state_ = burst_length_ == 0 ? parse_state::parse_state_burst_crc : parse_state::parse_state_burst_data;
        }
        return;
    case parse_state::parse_state_burst_data: {
        // Flash is programmed as the bytes arrive; the CRC decides the answer.
        if (selected_ < banks_.size() && burst_received_ < config_.bank_size)
            banks_[selected_][burst_received_] &= b;
        burst_data_.push_back(b);
        ++burst_received_;
        // The last chunk is answered even when it is not full: a burst of one and a half chunks
        // gets two answers.
        const bool chunk_done = burst_received_ % wire::burst_chunk == 0 || burst_received_ == burst_length_;
        if (chunk_done && !burst_silent_) {
            chunk_answers_.push_back(burst_received_);
            // One fault at most is used for each chunk; if both are queued, the second waits for
            // the next chunk.
            if (take_fault(bootloader_fault::bootloader_fault_burst_unknown))
                send_answer(wire::delimiter, 0x77, out);
            else if (take_fault(bootloader_fault::bootloader_fault_burst_bad_start))
                send_answer('x', wire::chunk_received, out);
            else
                send_answer(wire::delimiter, wire::chunk_received, out);
        }
        if (burst_received_ == burst_length_)
            state_ = parse_state::parse_state_burst_crc;
        return;
    }
    case parse_state::parse_state_burst_crc:
        burst_tail_.push_back(b);
        if (burst_tail_.size() == 4)
            burst_end(out);
        return;
    }
}

void bootloader_core::burst_begin()
{
    // Only the command byte is logged, and no acknowledge is sent; the first answer comes with the
    // first chunk.
    commands_.push_back({wire::burst_command});
    state_ = parse_state::parse_state_burst_length;
    burst_length_ = 0;
    burst_received_ = 0;
    burst_tail_.clear();
    // Decided once for the whole burst, so the chunk answers and the final answer are left out
    // together.
    burst_silent_ = take_fault(bootloader_fault::bootloader_fault_burst_silent);
    if (take_fault(bootloader_fault::bootloader_fault_vanish))
        vanished_ = true;
}

void bootloader_core::burst_end(std::vector<bootloader_output>& out)
{
    state_ = parse_state::parse_state_idle;
    const std::uint16_t crc = zvbttool::crc16_ccitt(burst_data_.data(), burst_data_.size());
    // The tail holds the CRC, high byte first, then the two bytes that close a frame. A refusal
    // does not undo the flash already programmed.
    const bool good = burst_tail_[0] == (crc >> 8) && burst_tail_[1] == (crc & 0xFF) &&
                      burst_tail_[2] == wire::delimiter && burst_tail_[3] == wire::frame_end &&
                      burst_length_ <= config_.bank_size;
    // Returns before the refuse fault is taken, so that one stays queued for a later burst.
    if (burst_silent_)
        return;
    const bool refuse = take_fault(bootloader_fault::bootloader_fault_burst_refuse);
    send_answer(wire::delimiter, good && !refuse ? wire::acknowledge : wire::refuse, out);
}

void bootloader_core::on_frame(std::vector<bootloader_output>& out)
{
    state_ = parse_state::parse_state_idle;
    byte_vector command;
    const auto r = wire::decode_frame(frame_.data(), frame_.size(), command);
    if (r.status != wire::decode_status::decode_status_ok || command.empty()) {
        // A frame that fails to decode is only counted: it gets no acknowledge, is not logged and
        // does not bring delayed faults closer.
        ++bad_frames_;
        return;
    }
    commands_.push_back(command);
    // Must come before the fault checks, so that a fault due now strikes this command.
    arm_delayed_faults();
    if (take_fault(bootloader_fault::bootloader_fault_vanish)) {
        vanished_ = true;
        out.push_back({{}, 0, true});
        return;
    }
    // A muted command is logged but not carried out, so the memories stay unchanged. A missing
    // acknowledge, in contrast, still lets the command run and reply.
    if (take_fault(bootloader_fault::bootloader_fault_mute))
        return;
    // The frame is acknowledged before it is carried out; the reply follows.
    if (!take_fault(bootloader_fault::bootloader_fault_missing_ack))
        out.push_back({{wire::delimiter, wire::acknowledge}, 0, false});
    byte_vector reply;
    if (!execute(command, reply))
        return;
    send_reply(reply, out);
}

// ---- USB ----------------------------------------------------------------------

bool bootloader_core::usb_request(const std::uint8_t* request, std::size_t size, byte_vector& reply)
{
    // A unique_lock, because the lock is let go during a late reply.
    std::unique_lock<std::mutex> guard(lock_);
    reply.clear();
    if (vanished_)
        return false;
    commands_.emplace_back(request, request + size);
    arm_delayed_faults();
    if (take_fault(bootloader_fault::bootloader_fault_vanish)) {
        vanished_ = true;
        return false;
    }
    const std::uint32_t late = take_late();
    // Other calls may change the device during this sleep; the request then works on whatever
    // state it finds.
    if (late != 0) {
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(late));
        guard.lock();
    }
    // A request is the command, an unused byte, a 16-bit address and a 16-bit length, then data. A
    // shorter one is accepted with an empty reply.
    if (size < 6)
        return true;
    const std::uint8_t op = request[0];
    const std::uint32_t a16 = (request[2] << 8) | request[3];
    const std::uint32_t len16 = (request[4] << 8) | request[5];
    const byte_vector ok{0x00, 0x00};
    if (op == wire::command_usb_result) {
        // Works on a copy, so the faults spoil this reply only and the stored result can be read
        // again.
        byte_vector result = usb_result_;
        if (take_fault(bootloader_fault::bootloader_fault_usb_status) && !result.empty())
            result[0] = 0x01;
        std::size_t n = std::min<std::size_t>(len16, result.size());
        if (take_fault(bootloader_fault::bootloader_fault_usb_short_result) && n > 0)
            --n;
        reply.assign(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    }
    // Adds a byte to the reply of commands that otherwise leave it empty.
    if (!is_read(op) && !is_write(op) && take_fault(bootloader_fault::bootloader_fault_usb_command_reply))
        reply.push_back(0x00);
    if (op == wire::command_connect) {
        usb_result_ = ok;
        return true;
    }
    if (op == wire::command_flash_id) {
        usb_result_ = {static_cast<std::uint8_t>(config_.flash_id >> 8), static_cast<std::uint8_t>(config_.flash_id)};
        return true;
    }
    if (op == wire::command_erase) {
        erase();
        usb_result_ = ok;
        return true;
    }
    if (op == wire::command_select_bank) {
        // The address field carries the bank number here, and the number of banks for the
        // checksum.
        selected_ = a16;
        usb_result_ = ok;
        return true;
    }
    if (op == wire::command_checksum) {
        const std::uint16_t sum = checksum_locked(a16);
        // Two status bytes come before the checksum, whereas the flash ID is stored without any.
        usb_result_ = {0x00, 0x00, static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)};
        return true;
    }
    if (is_read(op)) {
        const std::uint32_t n = len16 + (take_fault(bootloader_fault::bootloader_fault_usb_long_read) ? 1 : 0);
        for (std::uint32_t i = 0; i < n; ++i)
            reply.push_back(read_byte(op, a16 + i));
        return true;
    }
    if (is_write(op)) {
        // Limited by the bytes that really follow the header, so a length field that is too large
        // cannot read past the request. Writes leave usb_result_ as it was.
        const std::size_t n = std::min<std::size_t>(len16, size - 6);
        for (std::size_t i = 0; i < n; ++i)
            write_byte(op, a16 + static_cast<std::uint32_t>(i), request[6 + i]);
        return true;
    }
    // Unknown commands, the IO ones among them, still return true; the host learns of the failure
    // from the first result byte.
    usb_result_ = {0x01, 0x00};
    return true;
}

// ---- inspection ---------------------------------------------------------------

byte_vector bootloader_core::bank(std::size_t index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // A bank that does not exist gives an empty vector, not one full of 0xFF.
    return index < banks_.size() ? banks_[index] : byte_vector{};
}

void bootloader_core::set_bank(std::size_t index, const byte_vector& bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (index >= banks_.size())
        return;
    // Overwrites directly, so bits can be set again without an erase. A short image leaves the
    // rest of the bank as it was, and a long one is cut.
    std::copy_n(bytes.begin(), std::min(bytes.size(), banks_[index].size()), banks_[index].begin());
}

byte_vector bootloader_core::memory(std::uint16_t address, std::size_t size) const
{
    std::lock_guard<std::mutex> guard(lock_);
    byte_vector out;
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(memory_[(address + i) & 0xFFFF]);
    return out;
}

void bootloader_core::set_memory(std::uint16_t address, const byte_vector& bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        memory_[(address + i) & 0xFFFF] = bytes[i];
}

// Shows the contents even while eeprom_open() would hide them from the host.
byte_vector bootloader_core::eeprom() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return eeprom_;
}

std::size_t bootloader_core::selected_bank() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return selected_;
}

std::uint8_t bootloader_core::io_level() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return io_level_;
}

bool bootloader_core::vanished() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return vanished_;
}

byte_vector bootloader_core::received() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy made under the lock, so the caller can look at it while more bytes are fed.
    return received_;
}

std::vector<byte_vector> bootloader_core::commands() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return commands_;
}

std::size_t bootloader_core::host_acks() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return host_acks_;
}

std::size_t bootloader_core::bad_frames() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return bad_frames_;
}

std::vector<std::size_t> bootloader_core::chunk_answers() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Each entry is the number of data bytes received in its burst so far; the list goes on across
    // bursts and restarts.
    return chunk_answers_;
}

}  // namespace zvsim
