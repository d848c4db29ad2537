/*
 * Collects the reasons for holding the station back (a close under way, two alarm texts, refused
 * sites and a leave hold) and answers from them whether runs or the next DUT must wait. One mutex
 * guards all of this state, and the setters other than reset push the combined result to the
 * handler in the datacenter slot before they let go of it. A newly created handler enters through
 * publish_handler, which gives it the current holds before others can find it. Closing and alarms
 * hold runs as well as the next DUT, while a leave hold or a refused site touches only the next
 * DUT.
 */
#include "benchrun/core/station_hold.h"

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/station_settings_lock.h"
#include "benchrun/instruments/handler_base.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

void station_hold::begin_closing(close_cause cause)
{
    const std::lock_guard<std::mutex> guard(lock);
    closing_ = true;
    // Once a signal has asked for the close this stays set, even if a later call names another
    // cause, and take_back_close then refuses.
    close_for_good_ = close_for_good_ || cause == close_cause::signal;
    hold_store_handler();
}

bool station_hold::take_back_close()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (!closing_ || close_for_good_)
        return false;
    // Lifts only the closing hold; a standing alarm goes on holding runs.
    closing_ = false;
    hold_store_handler();
    return true;
}

bool station_hold::closing() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return closing_;
}

void station_hold::raise_log_alarm(const std::string& reason) { raise_apply_alarm(reason, text_log_alarm_end); }

namespace {

// What ends a settings file's alarm: end, or once the station found its
// settings folder replaced (every save refused until a restart), the restart.
const char* settings_alarm_end(const char* end)
{
    return station_settings_folder_replaced() ? text_settings_replaced_alarm_end : end;
}

}  // namespace

void station_hold::raise_address_save_alarm(const std::string& reason)
{
    // The ending is picked before raise_apply_alarm takes the mutex, so the folder check runs
    // outside it.
    raise_apply_alarm(reason, settings_alarm_end(text_address_save_alarm_end));
}

void station_hold::raise_serial_save_alarm(const std::string& reason)
{
    raise_apply_alarm(reason + "\n" + text_row_serial_left_empty, settings_alarm_end(text_serial_save_alarm_end));
}

void station_hold::raise_counter_save_alarm(const std::string& reason)
{
    raise_apply_alarm(reason, settings_alarm_end(text_counter_save_alarm_end));
}

void station_hold::raise_apply_alarm(const std::string& reason, const char* end)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        // The first alarm stands until it is cleared; a later reason is dropped and not traced
        // either.
        if (!alarm_.empty())
            return;
        alarm_ = reason + "\n" + end;
        alarm_shown_ = false;
        hold_store_handler();
    }
    // Traced after the mutex is released, so slow output does not block threads asking for the
    // hold state.
    get_trace_printer()("[ERROR] %s", reason.c_str());
}

std::string station_hold::log_alarm() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return alarm_;
}

bool station_hold::settings_file_alarm() const
{
    const std::lock_guard<std::mutex> guard(lock);
    // No kind is stored with the alarm, so it is recognised by its closing text. A new settings
    // alarm with another ending must be added here, and nothing may be appended after the ending.
    return alarm_.ends_with(std::string("\n") + text_address_save_alarm_end) ||
           alarm_.ends_with(std::string("\n") + text_serial_save_alarm_end) ||
           alarm_.ends_with(std::string("\n") + text_counter_save_alarm_end) ||
           alarm_.ends_with(std::string("\n") + text_settings_replaced_alarm_end);
}

void station_hold::clear_log_alarm()
{
    // The range alarm is left standing, so runs can still be held after this call.
    const std::lock_guard<std::mutex> guard(lock);
    alarm_.clear();
    alarm_shown_ = false;
    hold_store_handler();
}

void station_hold::raise_range_alarm(const std::string& reason)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        // This alarm has its own text beside the log and settings alarm, so both can stand at once
        // and neither hides the other.
        if (!range_alarm_.empty())
            return;
        range_alarm_ = reason + "\n" + text_range_alarm_end;
        range_alarm_shown_ = false;
        hold_store_handler();
    }
    get_trace_printer()("[ERROR] %s", reason.c_str());
}

std::string station_hold::range_alarm() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return range_alarm_;
}

std::string station_hold::take_alarm_to_show()
{
    const std::lock_guard<std::mutex> guard(lock);
    std::string shown;
    // Hands out an alarm once and marks it taken. With both unseen, the first call gives the range
    // text, a blank line and the other text, and the next call gives an empty string. The stored
    // texts remain, so showing an alarm does not release the runs.
    const auto take = [&shown](const std::string& alarm, bool& taken) {
        if (alarm.empty() || taken)
            return;
        taken = true;
        shown += (shown.empty() ? "" : "\n\n") + alarm;
    };
    take(range_alarm_, range_alarm_shown_);
    take(alarm_, alarm_shown_);
    return shown;
}

void station_hold::hold_refused_site(int site)
{
    const std::lock_guard<std::mutex> guard(lock);
    refused_sites_.insert(site);
    hold_store_handler();
}

bool station_hold::refused_site_held(int site) const
{
    const std::lock_guard<std::mutex> guard(lock);
    return refused_sites_.count(site) != 0;
}

bool station_hold::any_refused_site() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return !refused_sites_.empty();
}

void station_hold::clear_refused_sites()
{
    const std::lock_guard<std::mutex> guard(lock);
    refused_sites_.clear();
    hold_store_handler();
}

void station_hold::hold_for_leave(bool held)
{
    const std::lock_guard<std::mutex> guard(lock);
    leave_held_ = held;
    hold_store_handler();
}

bool station_hold::leave_held() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return leave_held_;
}

bool station_hold::holds_runs() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return runs_held();
}

// The caller must already hold the mutex. It is not recursive, so public methods use this instead
// of calling holds_runs.
bool station_hold::runs_held() const { return closing_ || !alarm_.empty() || !range_alarm_.empty(); }

bool station_hold::holds_next_dut() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return runs_held() || leave_held_;
}

std::string station_hold::run_refusal() const
{
    const std::lock_guard<std::mutex> guard(lock);
    // An empty text does not mean that runs are allowed: during a close they are held without a
    // message, and holds_runs gives the answer.
    if (closing_)
        return {};
    // With at most one alarm set, joining the two strings yields that one or nothing; the blank
    // line is needed only between two.
    if (range_alarm_.empty() || alarm_.empty())
        return range_alarm_ + alarm_;
    return range_alarm_ + "\n\n" + alarm_;
}

void station_hold::reset()
{
    const std::lock_guard<std::mutex> guard(lock);
    closing_ = false;
    close_for_good_ = false;
    alarm_.clear();
    alarm_shown_ = false;
    range_alarm_.clear();
    range_alarm_shown_ = false;
    refused_sites_.clear();
    leave_held_ = false;
}

void station_hold::hold_handler(handler_base& handler) const
{
    const std::lock_guard<std::mutex> guard(lock);
    set_handler_holds(handler);
}

void station_hold::publish_handler(const handle<handler_base>& handler) const
{
    const std::lock_guard<std::mutex> guard(lock);
    // Holds are set before the slot is filled, under one lock. Otherwise a change made in between
    // would go to the old slot content and the new handler would miss it. The handle must not be
    // empty, since it is dereferenced here.
    set_handler_holds(*handler);
    dc_set_refptr(SLT_HANDLER_PTR, handle<refcount>(handler.get()));
}

void station_hold::set_handler_holds(handler_base& handler) const
{
    // One look at the state, stored while no other change can come between.
    handler.hold_next_dut(runs_held() || leave_held_);
    // Both true and false are written, so clearing the refused sites also lifts a hold set
    // earlier.
    for (const int site : {1, 2})
        handler.hold_site_next_dut(site, refused_sites_.count(site) != 0);
}

// Runs with the mutex held, so the handler's hold methods must not call back into this object.
void station_hold::hold_store_handler() const
{
    handle<refcount> held;
    // Without a handler in the slot the change stays in the members and reaches the handler when
    // it is published.
    if (!dc_get_refptr(SLT_HANDLER_PTR, held))
        return;
    if (auto* handler = dynamic_cast<handler_base*>(held.get()))
        set_handler_holds(*handler);
}

station_hold& the_station_hold()
{
    static station_hold hold;
    return hold;
}

}  // namespace zvbttool::benchrun
