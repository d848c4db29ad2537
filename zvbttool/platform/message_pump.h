#pragma once
// The calling thread's message pump, run by device waits in slices of at most
// 100 ms so a window thread keeps painting while a command is outstanding.
//
// Each thread has its own pump; none is installed by default and pumping is
// then a no-op. A GUI thread installs one that processes its pending events
// and reports a quit request. The pump leaves a quit request pending for the
// thread's own event loop (it is not consumed), and the wait that saw it ends
// early.

#include <functional>
#include <utility>

namespace zvbttool::platform {

enum class pump_result {
    pump_result_idle,   // pending messages (if any) dispatched, no quit request
    pump_result_quit,   // a quit request is pending for the thread
};

using message_pump = std::function<pump_result()>;

// Installs the calling thread's pump (an empty function removes it); returns the previous one.
message_pump set_message_pump(message_pump pump);

// Runs the calling thread's pump once; pump_result_idle when none is installed.
pump_result pump_messages();

// Installs a pump for the lifetime of a scope and restores the previous one.
class scoped_message_pump {
public:
    explicit scoped_message_pump(message_pump pump) : previous(set_message_pump(std::move(pump))) {}
    ~scoped_message_pump() { set_message_pump(std::move(previous)); }
    scoped_message_pump(const scoped_message_pump&) = delete;
    scoped_message_pump& operator=(const scoped_message_pump&) = delete;

private:
    message_pump previous;
};

}  // namespace zvbttool::platform
