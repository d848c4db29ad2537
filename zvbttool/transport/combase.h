#pragma once
// The library's serial port with a reader thread.
//
// combase_type opens a serial port (raw 8N1 at its rate) and starts one
// reader thread that issues 256-byte reads back to back under the port's
// time-outs and appends every byte it receives to the receive buffer; what
// happens next is the derived class's post_notify(). Writes run on the
// caller's thread with a time-out of their own.
//
// comasync_type keeps the received bytes until they are taken with read() and
// tells its owner that bytes are waiting: it posts a notification to a
// registered target and/or hands the bytes to a registered callback.
//
// Threads and locks:
// - post_notify(), packet_complete() and the callback run on the reader thread.
// - close() may be called from the callback (or from packet_complete): it
//   stops the reader without joining it; the reader ends as soon as the
//   callback returns. From any other thread close() joins the reader. The
//   callback may also release the last handle to its own port.
// - close_nowait() never joins: from a reader thread it may stop another
//   port whose reader waits for this one. A write that fails on a reader
//   thread of another port stops its port the same way.
// - The buffer lock is never held while post_notify, the posted notification
//   or the callback run. The notification target is posted under its own lock,
//   so once clear_notify()/set_notify() returns no post reaches the old target.
// - Writes are serialised (one at a time per port).
// - A derived class that overrides post_notify() or packet_complete() calls
//   close() in its own destructor, so the reader never calls into a class
//   that is already destroyed.
//
// A reader that fails (the line hung up, the device went away) ends with a
// trace line; the port then reports is_open() false and last_error() tells
// why. open() then reopens it.
//
// Received bytes are bounded: when the receive buffer would hold more than
// receive_limit unread bytes (a peer sending without end while nobody reads),
// the reader ends the same way with ENOBUFS, an overrun. An owner that keeps
// the bytes in a buffer of its own (a callback) reports its overrun with
// report_overrun() from the callback.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "zvbttool/platform/notify.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"

namespace zvbttool {

// The five port time-outs of open(settings), in the classic driver's order:
// read interval, read total multiplier, read total constant, write total
// multiplier, write total constant (milliseconds).
using port_settings = platform::serial_timeouts;

class combase_type : public refcount {
public:
    // The time-outs of open() without settings.
    static constexpr port_settings default_settings{100, 2, 200, 2, 1000};
    // Bytes per read of the reader thread.
    static constexpr std::size_t read_size = 256;
    // Most unread bytes a receive buffer holds, far above the largest exchange
    // of any protocol on these ports.
    static constexpr std::size_t receive_limit = 1 << 20;

    combase_type(const std::wstring& port_name, std::uint32_t baud);
    ~combase_type() override;

    // Opens the port with the given time-outs and starts the reader; true when
    // the port is open afterwards. An open port stays as it is (true). Never throws.
    virtual bool open(const port_settings& settings);
    virtual bool open();
    // Stops the reader, closes the port, empties the receive buffer. Safe when closed.
    virtual void close();
    // Stops the reader and cancels the port's I/O without waiting for any
    // thread: safe from any reader thread, also one of another port that this
    // port's reader may be waiting for. The port reads as closed at once; its
    // descriptor and the stopped reader are released by the next close() or
    // open() or the destructor on a thread that is not that reader.
    void close_nowait();
    // Empties the receive buffer.
    void clear_rx();
    // Writes count bytes; true when all of them went to the driver within
    // timeout_ms (low 32 bits used) and the port's write time-outs. Any failure
    // closes the port.
    virtual bool write(std::int64_t timeout_ms, int count, const std::uint8_t* bytes);
    // Called on the reader thread after received bytes were buffered.
    virtual void post_notify() = 0;

    const std::wstring& port_name() const noexcept { return name; }
    std::uint32_t baud() const noexcept { return rate; }
    // Open with a running reader.
    bool is_open() const;
    // The errno value of the last failure (open, write or reader); 0 when none.
    int last_error() const;

    // From a callback on a reader thread: the bytes it keeps passed their
    // bound; that reader ends after the callback as on an overrun of its own
    // buffer (ENOBUFS). Does nothing on any other thread.
    static void report_overrun() noexcept;

protected:
    // The opening steps; throw zvbttool::exception naming the failed step.
    void openUART();
    void openUART(const port_settings& settings);

    // Moves the received bytes out of the buffer.
    byte_vector take_received();
    bool received_empty() const;
    // A copy of the received bytes, left in the buffer (for packet_complete of derived ports).
    byte_vector peek_received() const;
    // Removes up to count bytes from the front of the buffer (a derived port
    // skipping data it never delivers).
    void drop_received(std::size_t count);

private:
    struct reader_run;

    bool open_with(const port_settings& settings, bool defaults);
    void open_port(const port_settings& settings, bool defaults);
    // close(); with a generation, only when the port was not reopened since.
    void close_generation(const std::uint64_t* only);
    // close_nowait(); with a generation, only when the port was not reopened since.
    void stop_without_join(const std::uint64_t* only);
    void threadproc(const std::shared_ptr<reader_run>& run);
    // Joins a reader with state_lock released meanwhile.
    void join_reader(const std::shared_ptr<reader_run>& run, boost::unique_lock<boost::mutex>& state);
    // On the reader thread of this port (running or stopped from its callback); state_lock held.
    bool on_own_reader() const noexcept;

    std::wstring name;
    std::uint32_t rate;

    platform::serial_port port;

    // Lifecycle state: guarded by state_lock, which is never held across a
    // join, a read, a write or a call into derived code.
    mutable boost::mutex state_lock;
    boost::condition_variable state_changed;
    std::shared_ptr<reader_run> reader;  // the running reader; empty while closed
    std::vector<std::shared_ptr<reader_run>> stopped;  // readers stopped from their own callbacks, not yet joined
    bool closing = true;                 // set by close, cleared by open before the reader starts
    const void* joining = nullptr;       // the reader run a close on another thread is joining
    int writes_active = 0;               // writes inside the port right now
    std::uint64_t generation = 0;        // counts opens, so a late write failure closes only its own port
    int error = 0;                       // last failure

    boost::mutex write_lock;  // one write at a time

    // The receive buffer and its lock (the only state the reader appends to).
    mutable boost::mutex buffer_lock;
    byte_vector received;
};

class comasync_type : public combase_type {
public:
    using callback_type = boost::function<void(const byte_vector&)>;

    // A new port with no notification target and no callback.
    static handle<comasync_type> create(const std::wstring& port_name, std::uint32_t baud);

    ~comasync_type() override;

    // Posts the notification and/or calls the callback (see the file comment).
    void post_notify() override;
    // All bytes received so far, removed from the buffer; empty when closed.
    virtual byte_vector read();
    // Registers the target and the three values of every post; nullptr disables it.
    virtual void set_notify(platform::notify_target* window, std::uint32_t message, std::uintptr_t wparam,
                            std::intptr_t lparam);
    // Replaces the callback (an empty function removes it).
    virtual void set_callback(const callback_type& function);
    // Forgets the target only when it is the registered one.
    virtual void clear_notify(platform::notify_target* window);
    // True when the buffer holds a whole packet; here: when it is not empty.
    virtual bool packet_complete();

protected:
    comasync_type(const std::wstring& port_name, std::uint32_t baud);

private:
    // Guards the target and the callback; held while posting, never while the callback runs.
    mutable boost::mutex notify_lock;
    platform::notify_target* target = nullptr;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    callback_type callback;
};

}  // namespace zvbttool
