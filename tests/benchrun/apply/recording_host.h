#pragma once
// An apply host for the engine's tests: it records the rows, their statuses,
// the marquee, the operator's inputs asked for and the end of each run, and
// answers the questions with the values the test set. Thread-safe, so a
// worker started with apply_engine::start may use it.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/apply/apply_engine.h"

namespace zv_test {

class recording_host final : public zvbttool::benchrun::apply_host {
public:
    struct ending {
        bool applied = false;
        std::string error;
    };

    // ---- answers ----
    std::string operator_id = "OP01";
    std::string input;                          // request_input's answer
    std::optional<std::string> permission_key;  // none: the dialog is cancelled

    // ---- records ----
    std::vector<zvbttool::benchrun::apply_row> rows;
    std::vector<std::string> statuses;  // one per row, empty until set
    int started = 0;
    bool operator_field_hidden = false;
    std::vector<int> prompts;
    int permission_requests = 0;
    int timers = 0;
    std::vector<ending> endings;

    void show_rows(const std::vector<zvbttool::benchrun::apply_row>& shown) override
    {
        std::lock_guard<std::mutex> guard(lock);
        rows = shown;
        statuses.assign(shown.size(), std::string());
    }
    void set_row_status(std::size_t row, const std::string& status) override
    {
        std::lock_guard<std::mutex> guard(lock);
        statuses.at(row) = status;
    }
    void run_started() override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++started;
    }
    std::string take_operator_id() override
    {
        std::lock_guard<std::mutex> guard(lock);
        operator_field_hidden = true;
        return operator_id;
    }
    std::string request_input(int prompt) override
    {
        std::lock_guard<std::mutex> guard(lock);
        prompts.push_back(prompt);
        return input;
    }
    bool request_permission_key(std::string& key) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++permission_requests;
        if (!permission_key)
            return false;
        key = *permission_key;
        return true;
    }
    void start_finish_timer() override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++timers;
    }
    void finish_apply(bool applied, const std::string& last_error) override
    {
        std::lock_guard<std::mutex> guard(lock);
        endings.push_back({applied, last_error});
        ended.notify_all();
    }

    // Waits until count runs have ended.
    void wait_endings(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        ended.wait(guard, [&] { return endings.size() >= count; });
    }

    // The row texts "item|description|status", for whole-list comparisons.
    std::vector<std::string> table() const
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < rows.size(); ++i)
            out.push_back(rows[i].item + "|" + rows[i].description + "|" + statuses[i]);
        return out;
    }

private:
    mutable std::mutex lock;
    std::condition_variable ended;
};

}  // namespace zv_test
