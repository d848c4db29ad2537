/*
 * Collects the requested pauses in one mutex-guarded, process-wide list, since the installed sleep
 * is a plain function without access to the recorder.
 */
#include "support/sleep_recorder.h"

#include <mutex>

namespace zv_test {

namespace {

std::mutex pauses_lock;
std::vector<std::uint32_t> recorded;

void record_pause(std::uint32_t milliseconds)
{
    const std::lock_guard<std::mutex> guard(pauses_lock);
    recorded.push_back(milliseconds);
}

}  // namespace

// The list outlives each recorder, so it is emptied here to drop what an earlier one left.
sleep_recorder::sleep_recorder() : previous(zvbttool::platform::set_sleep_function(&record_pause)) { clear(); }

sleep_recorder::~sleep_recorder() { zvbttool::platform::set_sleep_function(previous); }

std::vector<std::uint32_t> sleep_recorder::pauses() const
{
    const std::lock_guard<std::mutex> guard(pauses_lock);
    return recorded;
}

void sleep_recorder::clear()
{
    const std::lock_guard<std::mutex> guard(pauses_lock);
    recorded.clear();
}

}  // namespace zv_test
