#pragma once
// One HCI link to a device under test, and the HCI and vendor commands sent on it.
//
// The link is a serial port speaking H4 (a packet indicator before every
// packet) or the maker's USB driver (commands and events through device I/O
// controls, no indicators). It sends one command at a time and waits for the
// Command Complete event that answers it. Every wait keeps the calling
// thread's message pump running in slices of at most 100 ms.
//
// Operation status, as every command returns it: 0 or the HCI status byte of
// the reply; -1 for an empty reply (time-out, I/O failure, framing error,
// closed link), a reply of a length the operation does not take, an echo
// mismatch or a zero length; 1 for an IC version reply of an unexpected length;
// -3 / -5 when an EEPROM write reads back a different length / different data.
//
// A link belongs to one thread at a time and takes no lock.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "zvbttool/util/clock.h"
#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::zvbtdev {

struct hci_scan_result;

// The reply of Read_Local_Version_Information.
struct local_version_info {
    std::uint8_t hci_version = 0;
    std::uint16_t hci_revision = 0;
    std::uint8_t lmp_version = 0;
    std::uint16_t manufacturer = 0;     // Bluetooth company identifier of the controller's maker
    std::uint16_t lmp_subversion = 0;
    byte_vector raw;                    // the reply bytes after the status
};

// The chip's IC version record (vendor command 0xFC20), 16 or 17 bytes.
struct ic_version_info {
    std::string body_name;              // at most 14 characters
    std::uint16_t version_control = 0;
    std::uint8_t segment = 0;
    byte_vector raw;                    // the whole reply
};

// The 19-byte IC version record.
struct ic_version_info_ex {
    std::string body_name;
    std::uint16_t version_control = 0;
    std::uint8_t segment = 0;
    std::uint16_t ext_word1 = 0;
    byte_vector raw;
};

// The 21-byte IC version record.
struct ic_version_info_ex2 {
    std::string body_name;
    std::uint16_t version_control = 0;
    std::uint8_t segment = 0;
    std::uint16_t ext_word1 = 0;
    std::uint16_t ext_word2 = 0;
    byte_vector raw;
};

class devbase_type : public refcount {
public:
    // Stores the port ("USB", exactly, selects the maker's USB driver; anything
    // else is a serial device path) and the bit rate. Opens nothing.
    devbase_type(const std::wstring& port_name, std::uint32_t baud);
    ~devbase_type() override;

    // A new link on the port, not yet open. A serial port below 1200 baud
    // throws zvbttool::exception (code 87, "Baudrate must be greater than
    // 1200bps"); the USB driver takes no rate.
    static handle<devbase_type> create(const std::wstring& port_name, std::uint32_t baud);

    // ---- the link ---------------------------------------------------------

    // The start-up sequence (full) or the short form; never throws.
    [[nodiscard]] virtual int init_hci(bool full);

    // Opens the link once; true when it is open. Never throws.
    [[nodiscard]] bool open();
    // Opens and configures the serial port; throws zvbttool::exception.
    void openUART();
    // Cancels pending I/O, closes, empties the receive buffer. Harmless when closed.
    void close();
    [[nodiscard]] bool is_open() const noexcept;

    // Sends one HCI command (opcode low, opcode high, parameter length,
    // parameters) and returns the return parameters of its Command Complete
    // (status first), or an empty vector. A failed exchange closes the link;
    // later commands return empty at once until open() succeeds. Never throws.
    byte_vector sendCmd(const std::uint8_t* command, std::size_t count, std::uint64_t timeout);
    // Collects events until the Command Complete for the opcode; throws.
    byte_vector waitComplete(std::uint16_t opcode);
    // Sends one command and waits (8000 ms for the whole exchange) for a
    // number of its events, as a connection or pairing command needs them:
    // the reply is the last awaited event's verdict (the Command Complete's
    // return parameters, or one byte: 0 for success, else the failing
    // event's status), empty when nothing usable came. The command's own
    // Command Complete before the last awaited event is followed by a
    // 1000 ms pause. A failed exchange closes the link, as sendCmd does.
    byte_vector sendMultCmd(const std::uint8_t* command, std::size_t count, int events);
    // Collects the events of sendMultCmd; throws.
    void waitMultComplete(int events, byte_vector& reply, std::uint16_t opcode);

    // The wait of a blocked I/O primitive, run by the port at least every
    // 100 ms: reads the link clock, pumps the thread's messages and answers
    // whether the operation goes on. A passed deadline, a closed link or a quit
    // request end it; the primitive then throws as its outcome asks.
    [[nodiscard]] bool wait();

    // The four I/O primitives; each throws zvbttool::exception on failure.
    void writeUSB(const byte_vector& bytes);
    std::size_t readUSB();
    void writeUART(const byte_vector& bytes);
    std::size_t readUART(std::size_t n);

    // Empties the receive buffer and the port's receive queue; never throws.
    [[nodiscard]] int purge();

    // The link clock: 64-bit milliseconds from 1, built from 32-bit tick deltas.
    std::uint64_t link_clock();
    // Sets the deadline of the next raw reads and writes to now + ms on the
    // link clock (for the station's mode switches, which bypass sendCmd).
    void set_deadline_after(std::uint64_t ms);
    // Lengthens every time-out of every link from now on by a whole factor
    // (1, the product's own limits, unless set): a test rig standing for a
    // slow machine, whose simulators may be held off the processor for
    // longer than a register read's 500 ms. Returns the previous factor.
    static unsigned set_time_limit_factor(unsigned factor);

    // Received bytes not yet consumed (kept from one command to the next).
    const byte_vector& received() const noexcept { return rx_buffer; }

    const std::wstring port_name;
    const bool is_usb;          // port_name is exactly "USB"
    const std::uint32_t baud;   // serial bit rate (not used on USB)

    // ---- the command set --------------------------------------------------

    [[nodiscard]] virtual int writeEEPROMCheck(std::uint16_t address, std::uint32_t length, const std::uint8_t* data, bool verify,
                                 std::uint64_t timeout);
    [[nodiscard]] virtual int writeEEPROMCheckVec(std::uint16_t address, const byte_vector& data, bool verify, std::uint64_t timeout);
    [[nodiscard]] virtual int writeEEPROM(std::uint16_t address, std::uint32_t length, const std::uint8_t* data, std::uint64_t timeout);
    [[nodiscard]] virtual int writeEEPROMVec(std::uint16_t address, const byte_vector& data, std::uint64_t timeout);
    // The value goes on the wire as one byte (its low 8 bits).
    [[nodiscard]] virtual int OutputPowerCalibration(std::uint8_t type, int value);

    [[nodiscard]] int sendReset(std::uint64_t timeout);
    [[nodiscard]] int readLocalVersion(byte_vector& out);
    [[nodiscard]] int readIcVersion(byte_vector& out);
    [[nodiscard]] int readEEPROM(std::uint16_t address, std::uint32_t length, byte_vector& out, std::uint64_t timeout);
    [[nodiscard]] int readRf(std::uint16_t reg, std::uint16_t& value);
    [[nodiscard]] int writeRf(std::uint16_t reg, std::uint16_t value);
    [[nodiscard]] int readXMem(std::uint16_t address, std::uint32_t length, byte_vector& out);
    [[nodiscard]] int writeXMem(std::uint16_t address, std::uint32_t length, const std::uint8_t* data);
    [[nodiscard]] int setGPIO(std::uint32_t mask, std::uint32_t first, std::uint32_t second, byte_vector& out);
    [[nodiscard]] int e2pPrepare(std::uint8_t value);
    [[nodiscard]] int e2p_i2c_setting(bool enable, std::uint8_t clock, std::uint8_t page_size, std::uint8_t size);
    [[nodiscard]] int e2p2XMem();
    [[nodiscard]] int rfTest(std::uint8_t mode, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3);
    [[nodiscard]] int sendPermissionKey(const byte_vector& key);
    [[nodiscard]] int rfAutoCal();
    [[nodiscard]] int enableRfTest(std::uint8_t a, std::uint8_t b);
    [[nodiscard]] int pmu_spiReadBytes(std::uint8_t reg, byte_vector& out);
    [[nodiscard]] int pmu_spiWrite(std::uint8_t reg, std::uint16_t value);
    [[nodiscard]] int pmu_spiRead(std::uint8_t reg, std::uint16_t& value);
    // The short LE test forms: 37 payload bytes of pattern 0 (PRBS9), 1000 ms.
    [[nodiscard]] int leTransmitterTest(std::uint8_t channel);
    [[nodiscard]] int leReceiverTest(std::uint8_t channel);
    [[nodiscard]] int leTestEnd(std::uint16_t& count);
    // The full LE test forms: BLE channel index 0..39, payload length and
    // pattern, and the reply time-out.
    [[nodiscard]] int leTransmitterTest(std::uint8_t channel, std::uint8_t length, std::uint8_t payload,
                                        std::uint64_t timeout);
    [[nodiscard]] int leReceiverTest(std::uint8_t channel, std::uint64_t timeout);
    [[nodiscard]] int leTestEnd(std::uint16_t& count, std::uint64_t timeout);

    [[nodiscard]] int ReadLocVerInfo(local_version_info& info);
    [[nodiscard]] int ReadIcVerInfo(ic_version_info& info);
    [[nodiscard]] int ReadIcVerInfoEx(ic_version_info_ex& info);
    [[nodiscard]] int ReadIcVerInfoEx2(ic_version_info_ex2& info);

protected:
    // Sends a command given as opcode and parameters; the reply or empty.
    byte_vector command(std::uint16_t opcode, const byte_vector& parameters, std::uint64_t timeout);

private:
    // Sets the deadline, writes the command and waits for its reply with
    // wait_reply (never throws: a failure closes the link and gives empty).
    byte_vector exchange(const std::uint8_t* command, std::size_t count, std::uint64_t timeout,
                         const std::function<byte_vector(std::uint16_t)>& wait_reply);
    // One turn of waitComplete and waitMultComplete: reads want bytes unless
    // read_first is false, checks the deadline (throws in the caller's name),
    // and cuts the next event from the receive buffer.
    hci_scan_result next_event(std::size_t want, bool& read_first, std::uint16_t opcode, const char* function);

    // Why the last wait ended its operation early.
    enum class wait_outcome { wait_outcome_none, wait_outcome_timeout, wait_outcome_closed, wait_outcome_quit };

    // Brackets every I/O primitive: begin_io resets the wait's outcome; end_io
    // releases a port closed during the wait and throws for a failed operation
    // (the wait's time-out as -2, a link closed meanwhile as 1117, else the error).
    void begin_io(bool write);
    void end_io(int error, const char* function, int line);

    struct port;                 // the open serial port or USB device
    std::unique_ptr<port> io;    // null while closed

    byte_vector rx_buffer;       // received bytes not yet consumed
    std::uint64_t deadline = 0;  // end of the current command's time-out, on the link clock
    tick_counter clock;          // the link clock
    bool in_io = false;          // a primitive is blocked inside the port
    bool closed_during_io = false;
    bool current_is_write = false; // the blocked primitive is a write
    bool quit_seen = false;      // a quit request was seen during the current primitive
    wait_outcome outcome = wait_outcome::wait_outcome_none;
    std::exception_ptr pump_failure;   // thrown by the message pump during a wait
};

}  // namespace zvbttool::zvbtdev
