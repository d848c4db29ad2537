#pragma once
// The HT3000 auto handler on one serial line; it serves one site.
//
// From the handler come frames "#" payload "%": first the DUT's Bluetooth
// address (12 hexadecimal digits, when the station asks for it), then
// "START", then "NEXT"; the station acknowledges with "SERIALNO_OK" and
// "DOSOK", announces the start to site 1 on "NEXT" and at the end sends the
// result line "ERR PASS0001 ..." or "ERR FAIL0B<bin> ...". Texts to the
// handler carry no framing and no line end.
//
// The receive text is bounded: bytes before the first "#" are dropped at
// once, and an unfinished frame longer than max_frame is dropped up to the
// next "#". Every whole frame of a received chunk is handled, in order; a
// frame that arrives while testing is dropped.
//
// Until "DOSOK" the DUT is still the handler's: a held station (the holds
// of handler_base) answers no frame of it, and the handshake starts over with
// the handler's next frame. "DOSOK" takes the DUT, since after it no answer
// gives the DUT back: the START frame's last look at the holds and the move
// to started are one step (take_next_dut). A DUT is held (holds_dut) from
// the first frame on, before "DOSOK" only while no hold stands.
//
// Threads: on_receive runs on the port's reader thread; everything else on
// the window thread. All of them take the handler's lock, and under it the
// holds' lock (handler_base).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "benchrun/instruments/handler_base.h"
#include "zvbttool/transport/combase.h"

namespace zvbttool::benchrun {

class ht3000 : public handler_base {
public:
    enum state_type : int {
        idle = 0,           // received data is ignored
        waiting_dut = 1,    // the first frame announces a DUT
        waiting_address = 2,
        waiting_start = 3,
        started = 4,        // "DOSOK" sent, waiting for "NEXT"
        testing = 5,        // the result goes out with end_test
    };
    // Time-out of a text sent to the handler (ms).
    static constexpr std::int64_t send_timeout_ms = 1000;
    // Longest unfinished frame kept (bytes from its "#").
    static constexpr std::size_t max_frame = 1024;

    ~ht3000() override;

    bool open() override;
    void close() override;
    // Waits for a DUT unless a handshake is under way or a DUT is under test.
    bool start_wait_signal() override;
    bool stop_wait_signal() override;
    // Sends the one DUT's result line; only while testing.
    bool end_test(const std::vector<ats_result_type>& results) override;
    bool ready() override { return true; }
    handler_barcode_type get_barcode(int site) override;
    // A handshake under way (within the hand-over time-out; before "DOSOK"
    // only while no hold stands) or a DUT under test.
    bool holds_dut(int site) const override;

    // The port's data callback.
    void on_receive(const byte_vector& bytes);

    // Drops what can never become a frame: the bytes before the first "#"
    // (all when there is none), and an unfinished frame over max_frame up to
    // the next "#".
    static void bound_receive(std::string& buffer);
    // Takes the first frame: its payload, and the buffer loses everything up
    // to its "%". False, buffer unchanged, when no whole frame is there.
    static bool take_frame(std::string& buffer, std::string& payload);
    // The result line of a DUT.
    static std::string result_text(const ats_result_type& result);

    int state() const;

protected:
    ht3000(const std::string& handler_name, const std::wstring& port_name, std::uint32_t baud, bool bd_address);

    // Writes a text to the handler; false for an empty text, no port or a failed write.
    virtual bool send_text(const std::string& text);

private:
    friend handle<ht3000> make_ht3000(const std::string& handler_name, const std::wstring& port_name,
                                      std::uint32_t baud, bool bd_address);

    // The state machine on one frame; the lock is held.
    void handle_frame(const std::string& payload);
    // Sends an acknowledgement and moves to `next`, or back to waiting_dut.
    void acknowledge(const char* text, int next);
    void reset(int new_state);

    const std::wstring port_name;
    const std::uint32_t baud;

    // Guards everything below.
    mutable boost::mutex lock;
    handle<comasync_type> port;
    handler_barcode_type barcode;
    std::string received;
    int current = idle;
    // When the handshake of the DUT in hand began.
    std::chrono::steady_clock::time_point handshake_began;
};

// A handler on the port and rate; the port opens with open().
handle<ht3000> make_ht3000(const std::string& handler_name, const std::wstring& port_name, std::uint32_t baud,
                           bool bd_address);

}  // namespace zvbttool::benchrun
