#pragma once
// A flash job against the simulated boot loader: the configuration of one
// slot on the simulator's pseudo-terminal, a notification recorder and the
// helpers that run a job to its end.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "burnix/tester.h"
#include "sim/bootloader/bootloader_uart.h"
#include "zvbttool/transport/flashport.h"

namespace zv_test {

// Every notification a job sent, in order; serial requests are answered 0, 1, ...
class notification_log {
public:
    zvbttool::tester::callback_type callback()
    {
        return [this](zvbttool::tester::ui_type& record) {
            std::lock_guard<std::mutex> guard(lock);
            if (record.kind == zvbttool::tester::ui_kind_serial)
                record.serial = next_serial++;
            records.push_back(record);
            if (on_record)
                on_record(record);
            if (record.kind == zvbttool::tester::ui_kind_ended) {
                ended = true;
                changed.notify_all();
            }
        };
    }
    bool wait_end()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return ended; });
    }
    std::vector<zvbttool::tester::ui_type> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return records;
    }
    // The texts of the kind-2 notifications (the step names, then PASS or FAIL).
    std::vector<std::string> statuses()
    {
        std::vector<std::string> out;
        for (const auto& r : all())
            if (r.kind == zvbttool::tester::ui_kind_status)
                out.push_back(r.text);
        return out;
    }
    std::string failure()
    {
        for (const auto& r : all())
            if (r.kind == zvbttool::tester::ui_kind_failure)
                return r.text;
        return {};
    }
    // Called under the log's lock for each record (a test may throw from it).
    std::function<void(zvbttool::tester::ui_type&)> on_record;

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<zvbttool::tester::ui_type> records;
    unsigned next_serial = 0;
    bool ended = false;
};

// The simulated boot loader of these tests: a 1 KB EEPROM reached only while
// the boot I/O commands hold it open.
inline zvsim::bootloader_config sim_config()
{
    zvsim::bootloader_config c;
    c.eeprom_size = 1024;
    c.eeprom_behind_io = true;
    return c;
}

// A slot-0 configuration in BOOT mode on the given port.
inline zvbttool::flash_config boot_config(const std::string& port, const char* baud = "115200:32")
{
    zvbttool::flash_config config;
    auto& s = config.settings;
    s[zvbttool::key_port(0)] = port;
    s[zvbttool::key_baudrate(0)] = baud;
    s[zvbttool::key_enable(0)] = "on";
    s[zvbttool::key_write_mode] = "0";
    s[zvbttool::key_device_key] = std::to_string(0x01818012u);
    for (int key : {8, 10, 15, 19, 21, 22})
        s[key] = "off";
    s[zvbttool::key_log_enable] = "off";
    s[zvbttool::key_log_path] = "";
    s[zvbttool::key_log_name] = "";
    s[zvbttool::key_alarm] = "off";
    return config;
}

// A job on slot 0 that is not started, with its device opened.
inline zvbttool::handle<zvbttool::tester> opened_job(const zvbttool::flash_config& config, notification_log* log = nullptr)
{
    zvbttool::handle<zvbttool::tester> job(
        new zvbttool::tester(0, config, log ? log->callback() : zvbttool::tester::callback_type()));
    EXPECT_EQ(job->open_device(), "");
    return job;
}

// Serial command payloads of the boot loader whose first byte is op.
inline std::vector<zvbttool::byte_vector> commands_of(zvsim::bootloader_core& core, std::uint8_t op)
{
    std::vector<zvbttool::byte_vector> out;
    for (const auto& c : core.commands())
        if (!c.empty() && c[0] == op)
            out.push_back(c);
    return out;
}

}  // namespace zv_test
