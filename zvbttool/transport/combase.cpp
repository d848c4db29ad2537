#include "zvbttool/transport/combase.h"

#include <atomic>
#include <cerrno>

#include <boost/thread/thread.hpp>

#include "zvbttool/transport/serial_open_error.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

constexpr const char* open_function = "zvbttool::combase_type::openUART";
constexpr const char* reader_function = "zvbttool::combase_type::threadproc";
// The lines a failed reader has always reported in its exception and trace
// ("[function:line]"); logs compare with them, so they stay fixed.
constexpr std::int32_t reader_failure_line = 276;
constexpr std::int32_t reader_trace_line = 289;

// Source lines the opening steps report, without and with a settings argument.
struct open_lines {
    std::int32_t open, purge, get_state, set_state;
};
constexpr open_lines lines_default{102, 105, 116, 126};
constexpr open_lines lines_settings{143, 146, 157, 167};

std::int32_t line_of(platform::serial_open_step step, const open_lines& lines)
{
    switch (step) {
    case platform::serial_open_step::serial_open_step_none:
    case platform::serial_open_step::serial_open_step_open:
        return lines.open;
    case platform::serial_open_step::serial_open_step_purge:
        return lines.purge;
    case platform::serial_open_step::serial_open_step_get_state:
        return lines.get_state;
    case platform::serial_open_step::serial_open_step_set_state:
        return lines.set_state;
    }
    return lines.open;
}

}  // namespace

// One run of the reader thread. The thread keeps its own reference, so it can
// tell after a callback whether it was stopped without touching the port,
// which the callback may have destroyed.
struct combase_type::reader_run {
    std::atomic<bool> stop{false};
    mutable std::atomic<bool> overrun{false};  // set by report_overrun on the reader thread
    bool ended = false;  // the reader ended by an error (under state_lock)
    boost::thread thread;
};

namespace {
// The run whose reader thread this is (null on every other thread).
thread_local const void* current_run = nullptr;
}  // namespace

combase_type::combase_type(const std::wstring& port_name, std::uint32_t baud) : name(port_name), rate(baud) {}

combase_type::~combase_type()
{
    close();
    // Destroyed from its own callback: that reader cannot be joined here; it
    // touches nothing of the port once the callback returns.
    boost::unique_lock<boost::mutex> state(state_lock);
    while (!stopped.empty()) {
        std::shared_ptr<reader_run> run = std::move(stopped.back());
        stopped.pop_back();
        if (run.get() == current_run)
            run->thread.detach();
        else
            join_reader(run, state);
    }
}

bool combase_type::open(const port_settings& settings) { return open_with(settings, false); }

bool combase_type::open() { return open_with(default_settings, true); }

bool combase_type::open_with(const port_settings& settings, bool defaults)
{
    {
        boost::unique_lock<boost::mutex> state(state_lock);
        // A callback of a reader that another thread is stopping cannot open.
        if (joining != nullptr && joining == current_run)
            return false;
        state_changed.wait(state, [this] { return joining == nullptr; });
        if (port.is_open() && reader && !reader->ended)
            return true;
    }
    try {
        if (defaults)
            openUART();
        else
            openUART(settings);
    } catch (const exception& e) {
        get_trace_printer()("%s", e.what());
        close();
        boost::lock_guard<boost::mutex> state(state_lock);
        error = e.code;
        return false;
    } catch (const std::exception& e) {
        get_trace_printer()("[%s:%d] %s", open_function, 0, e.what());
        close();
        boost::lock_guard<boost::mutex> state(state_lock);
        error = ENOMEM;
        return false;
    }

    boost::unique_lock<boost::mutex> state(state_lock);
    if (!port.is_open() || reader)
        return port.is_open() && reader && !reader->ended;  // another thread closed or opened meanwhile
    closing = false;
    error = 0;
    ++generation;
    auto run = std::make_shared<reader_run>();
    try {
        run->thread = boost::thread([this, run] { threadproc(run); });
    } catch (const std::exception& e) {
        get_trace_printer()("[%s:%d] %s", reader_function, 0, e.what());
        error = EAGAIN;
        state.unlock();
        close();
        return false;
    }
    reader = std::move(run);
    return true;
}

void combase_type::openUART() { open_port(default_settings, true); }

void combase_type::openUART(const port_settings& settings) { open_port(settings, false); }

void combase_type::open_port(const port_settings& settings, bool defaults)
{
    close();
    boost::lock_guard<boost::mutex> state(state_lock);
    const auto result = port.open(to_multibyte(name), rate, settings);
    if (result.error == 0)
        return;
    throw serial_open_exception(to_multibyte(name), result, open_function,
                              line_of(result.step, defaults ? lines_default : lines_settings));
}

void combase_type::close() { close_generation(nullptr); }

void combase_type::close_generation(const std::uint64_t* only)
{
    boost::unique_lock<boost::mutex> state(state_lock);
    if (only != nullptr && *only != generation)
        return;  // the port was closed and opened again since
    // Called from a callback while another thread is stopping this reader: that
    // thread finishes the close once the callback returns.
    if (joining != nullptr && joining == current_run)
        return;
    closing = true;
    if (reader) {
        std::shared_ptr<reader_run> run = std::move(reader);
        reader.reset();
        run->stop = true;
        port.cancel();
        if (run.get() == current_run) {
            // On the reader thread itself (a callback closes its own port): it
            // cannot join itself; it ends when the callback returns and is
            // joined by the next close on another thread.
            stopped.push_back(std::move(run));
        } else {
            join_reader(run, state);
        }
    } else {
        state_changed.wait(state, [this] { return joining == nullptr; });
    }
    // Wake writes in progress and wait until they have left the port.
    port.cancel();
    state_changed.wait(state, [this] { return writes_active == 0; });

    // Readers that closed their own port finish their callbacks before a close
    // on any other thread returns, so after it no callback of this port runs.
    // Readers stopped by close_nowait may still be inside a read: they are
    // joined before the descriptor closes.
    if (!on_own_reader()) {
        while (!stopped.empty()) {
            std::shared_ptr<reader_run> run = std::move(stopped.back());
            stopped.pop_back();
            join_reader(run, state);
        }
    }
    port.close();
    state.unlock();

    boost::lock_guard<boost::mutex> buffer(buffer_lock);
    received.clear();
}

void combase_type::close_nowait() { stop_without_join(nullptr); }

void combase_type::stop_without_join(const std::uint64_t* only)
{
    {
        boost::lock_guard<boost::mutex> state(state_lock);
        if (only != nullptr && *only != generation)
            return;  // the port was closed and opened again since
        closing = true;
        if (reader) {
            std::shared_ptr<reader_run> run = std::move(reader);
            reader.reset();
            run->stop = true;
            stopped.push_back(std::move(run));
        }
        // Wakes the reader and any write at once; the descriptor stays open
        // until a close that may wait for them.
        port.cancel();
    }
    clear_rx();
}

void combase_type::clear_rx()
{
    boost::lock_guard<boost::mutex> buffer(buffer_lock);
    received.clear();
}

void combase_type::join_reader(const std::shared_ptr<reader_run>& run, boost::unique_lock<boost::mutex>& state)
{
    state_changed.wait(state, [this] { return joining == nullptr; });
    joining = run.get();
    state.unlock();
    run->thread.join();
    state.lock();
    joining = nullptr;
    state_changed.notify_all();
}

bool combase_type::on_own_reader() const noexcept
{
    if (current_run == nullptr)
        return false;
    if (reader && reader.get() == current_run)
        return true;
    for (const auto& run : stopped) {
        if (run.get() == current_run)
            return true;
    }
    return false;
}

bool combase_type::write(std::int64_t timeout_ms, int count, const std::uint8_t* bytes)
{
    if (count < 0 || (count > 0 && bytes == nullptr))
        return false;
    boost::unique_lock<boost::mutex> one_writer(write_lock);
    std::uint64_t started_on = 0;
    {
        boost::lock_guard<boost::mutex> state(state_lock);
        if (closing || !port.is_open())
            return false;
        ++writes_active;
        started_on = generation;
    }
    const auto limit = static_cast<std::uint32_t>(static_cast<std::uint64_t>(timeout_ms) & 0xFFFFFFFFu);
    const platform::serial_result result = port.write(bytes, static_cast<std::size_t>(count), {}, limit);
    {
        boost::lock_guard<boost::mutex> state(state_lock);
        --writes_active;
        if (result.error != 0 || result.count != static_cast<std::size_t>(count))
            error = result.error != 0 ? result.error : EIO;
    }
    state_changed.notify_all();
    one_writer.unlock();
    if (result.error == 0 && result.count == static_cast<std::size_t>(count))
        return true;
    // A write that failed, timed out or moved fewer bytes than asked closes the port.
    get_trace_printer()("[%s] write %d bytes: %zu written, error %d", "zvbttool::combase_type::write", count,
                        result.count, result.error);
    // Written from another port's reader thread (a bridge between two ports):
    // this port's reader may be waiting for that thread, so it is not joined here.
    bool foreign_reader = false;
    {
        boost::lock_guard<boost::mutex> state(state_lock);
        foreign_reader = current_run != nullptr && !on_own_reader();
    }
    if (foreign_reader)
        stop_without_join(&started_on);
    else
        close_generation(&started_on);
    return false;
}

bool combase_type::is_open() const
{
    boost::lock_guard<boost::mutex> state(state_lock);
    return port.is_open() && reader && !reader->ended;
}

int combase_type::last_error() const
{
    boost::lock_guard<boost::mutex> state(state_lock);
    return error;
}

byte_vector combase_type::take_received()
{
    boost::lock_guard<boost::mutex> buffer(buffer_lock);
    byte_vector out;
    out.swap(received);
    return out;
}

bool combase_type::received_empty() const
{
    boost::lock_guard<boost::mutex> buffer(buffer_lock);
    return received.empty();
}

byte_vector combase_type::peek_received() const
{
    boost::lock_guard<boost::mutex> buffer(buffer_lock);
    return received;
}

void combase_type::drop_received(std::size_t count)
{
    boost::lock_guard<boost::mutex> buffer(buffer_lock);
    const std::size_t n = count < received.size() ? count : received.size();
    received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(n));
}

void combase_type::report_overrun() noexcept
{
    if (current_run != nullptr)
        static_cast<const reader_run*>(current_run)->overrun = true;
}

void combase_type::threadproc(const std::shared_ptr<reader_run>& run)
{
    current_run = run.get();
    std::uint8_t bytes[read_size];
    const auto keep_waiting = [&run] { return !run->stop.load(); };
    int failed = 0;
    for (;;) {
        if (run->stop)
            break;
        const platform::serial_result result = port.read(bytes, sizeof bytes, keep_waiting);
        if (run->stop)
            break;
        if (result.count > 0) {
            bool overrun = false;
            {
                boost::lock_guard<boost::mutex> buffer(buffer_lock);
                overrun = received.size() + result.count > receive_limit;
                if (!overrun)
                    received.insert(received.end(), bytes, bytes + result.count);
            }
            if (!overrun) {
                post_notify();
                // The callback may have closed, reopened or released this port:
                // once stopped, nothing of it is touched any more.
                if (run->stop)
                    break;
                overrun = run->overrun;
            }
            if (overrun) {
                get_trace_printer()("[%s:%d] receive buffer overrun: more than %u bytes unread", reader_function,
                                    __LINE__, static_cast<unsigned>(receive_limit));
                failed = ENOBUFS;
                break;
            }
        }
        if (result.error != 0) {
            failed = result.error;
            break;
        }
    }
    if (failed != 0) {
        // The line failed (hung up, device gone, overrun): end the reader and
        // let the owner see the port as no longer open.
        const exception failure = exception_from_code(failed, reader_function, reader_failure_line);
        get_trace_printer()("[%s:%d] %s", reader_function, reader_trace_line, failure.what());
        boost::lock_guard<boost::mutex> state(state_lock);
        if (!run->stop) {
            run->ended = true;
            error = failed;
        }
    }
    current_run = nullptr;
}

handle<comasync_type> comasync_type::create(const std::wstring& port_name, std::uint32_t baud)
{
    return handle<comasync_type>(new comasync_type(port_name, baud));
}

comasync_type::comasync_type(const std::wstring& port_name, std::uint32_t baud) : combase_type(port_name, baud) {}

comasync_type::~comasync_type() { close(); }

void comasync_type::post_notify()
{
    {
        boost::lock_guard<boost::mutex> guard(notify_lock);
        if (target == nullptr && callback.empty())
            return;
    }
    if (!packet_complete())
        return;
    callback_type call;
    {
        boost::lock_guard<boost::mutex> guard(notify_lock);
        if (target != nullptr)
            target->post(message, wparam, lparam);
        call = callback;
    }
    if (call.empty())
        return;
    // The callback runs on a copy: it may replace the callback, close the port
    // or release it; nothing of the port is used after it returns.
    const byte_vector data = read();
    call(data);
}

byte_vector comasync_type::read() { return take_received(); }

void comasync_type::set_notify(platform::notify_target* window, std::uint32_t msg, std::uintptr_t wp,
                               std::intptr_t lp)
{
    boost::lock_guard<boost::mutex> guard(notify_lock);
    target = window;
    message = msg;
    wparam = wp;
    lparam = lp;
}

void comasync_type::set_callback(const callback_type& function)
{
    callback_type old;
    {
        boost::lock_guard<boost::mutex> guard(notify_lock);
        old = callback;
        callback = function;
    }
    // `old` is released outside the lock: what it holds may call back into the port.
}

void comasync_type::clear_notify(platform::notify_target* window)
{
    boost::lock_guard<boost::mutex> guard(notify_lock);
    if (window == target)
        target = nullptr;
}

bool comasync_type::packet_complete() { return !received_empty(); }

}  // namespace zvbttool
