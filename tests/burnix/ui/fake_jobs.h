#pragma once
// A job factory for the windows' tests: it starts nothing, keeps each job's
// device, configuration and callback, and lets the test play the job's
// notifications from a thread of its own, as a running job would.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "burnix/ui/main_model.h"

namespace burnix_test {

class fake_jobs {
public:
    struct job {
        int device;
        zvbttool::flash_config config;
        zvbttool::tester::callback_type callback;
    };

    burnix::job_factory factory()
    {
        return [this](int device, const zvbttool::flash_config& config, zvbttool::tester::callback_type callback) {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back({device, config, std::move(callback)});
            return std::make_shared<int>(device);
        };
    }

    std::vector<int> started() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> devices;
        for (const auto& j : jobs_)
            devices.push_back(j.device);
        return devices;
    }

    // The latest job of a device.
    job latest(int device) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it)
            if (it->device == device)
                return *it;
        return {-1, {}, {}};
    }

    // Plays the end of a run on a thread of its own, as the job's end sequence does.
    // log_failure: the row that could not be written.
    void finish(int device, bool pass, const std::string& failure = {}, const std::string& log_failure = {})
    {
        const job j = latest(device);
        std::thread([j, pass, failure, log_failure] {
            zvbttool::tester::ui_type record;
            if (!pass) {
                record.kind = zvbttool::tester::ui_kind_failure;
                record.text = failure;
                j.callback(record);
            }
            record.kind = zvbttool::tester::ui_kind_colour;
            record.colour = pass ? zvbttool::tester::colour_pass : zvbttool::tester::colour_fail;
            j.callback(record);
            record.kind = zvbttool::tester::ui_kind_status;
            record.text = pass ? "PASS" : "FAIL";
            j.callback(record);
            record.kind = zvbttool::tester::ui_kind_ended;
            record.result = pass ? 1 : 0;
            record.log_failure = log_failure;
            j.callback(record);
        }).join();
    }

private:
    mutable std::mutex mutex_;
    std::vector<job> jobs_;
};

// Settings with the given slots enabled on ports "/dev/ttyS<n>".
inline zvbttool::flash_config config_with_slots(std::initializer_list<int> devices)
{
    zvbttool::flash_config config;
    config.settings = burnix::default_settings("/opt/burnix");
    for (const int n : devices) {
        zvbttool::settings_set_bool(config.settings, zvbttool::key_enable(n), true);
        config.settings[zvbttool::key_port(n)] = "/dev/ttyS" + std::to_string(n);
    }
    return config;
}

}  // namespace burnix_test
