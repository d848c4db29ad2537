#pragma once
// The GPIB seam: the seven NI-488.2 calls the instrument links make (the
// design's GPIB-32.DLL), each returning its own status {ibsta, iberr, ibcntl}
// instead of process-wide variables, so two threads never read each other's.
//
// Two Linux forms, chosen per board index by the system table:
// - a board with a section [GPIB<board>] in the station's settings store is
//   reached over raw TCP sockets: each key is a primary address, its value
//   "host:port" (how the simulated instruments and a tester on the LAN are used);
// - any other board goes to linux-gpib's NI-488.2 compatible library,
//   dlopen("libgpib.so.0") at the first call, each name resolved at its first use.
//
// Tests and the fuzz targets install their own table with set_gpib_library.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zvbttool::platform {

// Status bits of ibsta.
inline constexpr int gpib_err = 0x8000;   // ERR: the call failed
inline constexpr int gpib_timo = 0x4000;  // TIMO: the time-out passed
inline constexpr int gpib_end = 0x2000;   // END: EOI or end of message seen
inline constexpr int gpib_cmpl = 0x0100;  // CMPL: the I/O completed

// iberr values the LAN form sets.
inline constexpr int gpib_edvr = 0;   // system error (ibcntl holds the errno)
inline constexpr int gpib_eabo = 6;   // I/O abandoned (time-out)
inline constexpr int gpib_enol = 2;   // no listener
inline constexpr int gpib_earg = 4;   // invalid argument (unknown descriptor or address)

// Fixed arguments of the calls.
inline constexpr int gpib_t3s = 12;             // time-out code T3s
inline constexpr int gpib_nlend = 1;            // Send: LF with EOI after the bytes
inline constexpr int gpib_stopend = 0x0100;     // Receive: stop at EOI

struct gpib_status {
    int ibsta = 0;
    int iberr = 0;
    long ibcntl = 0;

    bool failed() const noexcept { return (ibsta & gpib_err) != 0; }
};

// The duration of a time-out code (T10us = 1 .. T1000s = 17) in microseconds;
// 0 (TNONE) and unknown codes give 0, meaning no limit.
std::uint64_t gpib_timeout_us(int code) noexcept;

// The function table of the seven calls.
class gpib_library {
public:
    virtual ~gpib_library() = default;

    // Opens a device descriptor; descriptor -1 on failure.
    virtual gpib_status ibdev(int board, int primary, int secondary, int timeout_code, int eot, int eos,
                              int& descriptor) = 0;
    // Selected Device Clear.
    virtual gpib_status ibclr(int descriptor) = 0;
    // listener = 1 when a device answers at the address.
    virtual gpib_status ibln(int descriptor, int primary, int secondary, short& listener) = 0;
    // Takes the descriptor offline (online 0 frees it).
    virtual gpib_status ibonl(int descriptor, int online) = 0;
    // Refreshes the status; mask 0 does not wait.
    virtual gpib_status ibwait(int descriptor, int mask) = 0;
    // Writes the bytes to the device at the 488.2 address.
    virtual gpib_status Send(int board, std::uint16_t address, const void* bytes, long count, int eot_mode) = 0;
    // Reads into the buffer; ibcntl holds the byte count.
    virtual gpib_status Receive(int board, std::uint16_t address, void* buffer, long count, int termination) = 0;
};

// The installed table (the system one unless a test installed another).
gpib_library& gpib();

// Installs another table (nullptr restores the system one); returns the previous.
// The table must outlive its use.
gpib_library* set_gpib_library(gpib_library* library) noexcept;

// linux-gpib's library under the given name ("libgpib.so.0"), loaded at the
// first call. A missing library or name fails the call: ERR, iberr 0, ibcntl
// the errno, ibdev descriptor -1.
std::unique_ptr<gpib_library> make_linux_gpib_library(const std::string& library_name);

// Whether a section of the settings store is a LAN board's: [GPIB<board>],
// letter case aside.
bool is_gpib_lan_section(std::string_view name);

// The "host:port" of a primary address on a LAN board, or empty when unlisted.
using gpib_lan_directory = std::function<std::string(int board, int primary)>;

// Descriptors of the LAN form start here, above any linux-gpib descriptor.
inline constexpr int gpib_lan_descriptor_base = 0x10000;

// The LAN form. ibdev connects to the listed address within the time-out (an
// unlisted one gives ERR; a refused or silent peer gives a descriptor without
// a connection, which ibln reports as no listener); Send writes the bytes and
// a LF; Receive returns what has arrived (at most the count) once there is
// any, TIMO when nothing comes within the time-out; ibclr drops unread input;
// ibonl(0) closes. Time-outs are the code's duration divided by
// timeout_divisor (tests shorten them).
std::unique_ptr<gpib_library> make_lan_gpib_library(gpib_lan_directory directory,
                                                    std::uint32_t timeout_divisor = 1);

}  // namespace zvbttool::platform
