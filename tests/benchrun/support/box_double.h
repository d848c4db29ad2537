#pragma once
// A shielding box for tests of the steps that use one: a lid state, the
// texts the serial box leaves in error_text ("get_line timeout", "shiedling
// box open fail", "shiedling box close fail"), each exchange clearing the
// text first, and failures of the status query, open or close, once or for
// good. Every call is logged by name.

#include <mutex>
#include <string>
#include <vector>

#include "benchrun/instruments/shielding_box_base.h"

namespace zv_test {

class box_double : public zvbttool::benchrun::shielding_box_base {
public:
    enum class lid { open, closed };
    enum class operation { status, open, close };

    // The next call (or every call, persistent) of the operation fails.
    void fail(operation op, bool persistent = false)
    {
        const std::lock_guard<std::mutex> guard(lock);
        failures[static_cast<int>(op)] = persistent ? failure::persistent : failure::once;
    }
    void set_lid(lid state)
    {
        const std::lock_guard<std::mutex> guard(lock);
        current = state;
    }
    lid lid_state() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return current;
    }
    std::vector<std::string> log() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return calls;
    }

    bool open() override { return move_lid(operation::open, "open", lid::open, "shiedling box open fail"); }
    bool close() override { return move_lid(operation::close, "close", lid::closed, "shiedling box close fail"); }
    // A mismatch sets no text: only a failed query does.
    bool is_opened() override { return status("is_opened") && lid_state() == lid::open; }
    bool is_closed() override { return status("is_closed") && lid_state() == lid::closed; }
    bool query_state() override { return status("query_state"); }

private:
    enum class failure { none, once, persistent };

    // Whether the operation fails now (a one-shot failure is used up).
    bool fails(operation op)
    {
        failure& f = failures[static_cast<int>(op)];
        if (f == failure::none)
            return false;
        if (f == failure::once)
            f = failure::none;
        return true;
    }
    bool status(const char* name)
    {
        const std::lock_guard<std::mutex> guard(lock);
        calls.push_back(name);
        error_text.clear();
        if (fails(operation::status)) {
            error_text = "get_line timeout";
            return false;
        }
        return true;
    }
    bool move_lid(operation op, const char* name, lid target, const char* text)
    {
        const std::lock_guard<std::mutex> guard(lock);
        calls.push_back(name);
        error_text.clear();
        if (fails(op)) {
            error_text = text;
            return false;
        }
        current = target;
        return true;
    }

    mutable std::mutex lock;
    lid current = lid::open;
    failure failures[3] = {failure::none, failure::none, failure::none};
    std::vector<std::string> calls;
};

}  // namespace zv_test
