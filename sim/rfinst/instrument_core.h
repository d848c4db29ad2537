#pragma once
// The transport-free core of a simulated GPIB instrument: command lines in,
// reply deliveries out. It keeps a log of every command the host sent and a
// fault plan that bends the replies (delay, split, drop, a line without LF,
// a stale line ahead, a closed connection, silence). The model that answers
// the commands is plugged in; the core serialises every call to it.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>

namespace zvsim::rfinst {

// The instrument's answers to one command line: zero or more reply lines
// (without LF).
class instrument_model {
public:
    virtual ~instrument_model() = default;
    virtual std::vector<std::string> answer(const std::string& command) = 0;
};

enum class fault_kind {
    delay,         // the reply leaves after delay_ms
    split,         // the reply leaves in two pieces, the second delay_ms later
    drop,          // no reply
    no_lf,         // the reply leaves without its LF
    stale_ahead,   // the text leaves as a whole line before the reply
    close,         // the connection is closed instead of the reply
    silence,       // no reply to this or any later command (until cleared)
};

struct reply_fault {
    fault_kind kind = fault_kind::delay;
    std::string command_prefix;   // the commands it applies to (ignoring case); empty: any
    std::uint32_t delay_ms = 0;
    std::string text;             // stale_ahead: the stale line
    int skip = 0;                 // matching commands to let pass first
};

// What the transport sends for one command, in order.
struct delivery {
    std::string bytes;
    std::uint32_t delay_ms = 0;   // after the previous delivery of the same command
    bool close = false;           // close the connection instead of sending
};

class instrument_core {
public:
    explicit instrument_core(instrument_model& model);

    // Takes bytes from the host; each complete line (LF ends it, a CR before
    // it is dropped) is answered in order.
    std::vector<delivery> receive(const std::string& bytes);

    // A one-shot fault for the next matching command (after `skip` of them).
    void add_fault(const reply_fault& fault);
    void clear_faults();

    // Every command line the host sent, in order.
    std::vector<std::string> log() const;
    void clear_log();
    std::size_t command_count() const;
    // Drops a partial line (a new connection starts clean).
    void reset_input();

    // Serialises a change of the model's programming with the commands.
    boost::mutex& mutex() noexcept { return lock; }

private:
    std::vector<delivery> answer(const std::string& command);

    instrument_model& model;
    mutable boost::mutex lock;
    std::string partial;
    // Every command in order, kept for the whole life of the core: a deque, so
    // a long run's log grows without moving what it holds.
    std::deque<std::string> commands;
    std::deque<reply_fault> faults;
    bool silent = false;
};

}  // namespace zvsim::rfinst
