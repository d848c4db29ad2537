/*
 * Keeps one process-wide version text and date behind a mutex, and points the platform's two
 * sources at functions that return copies of them. The constructor fills the values, then installs
 * the sources; the setters change what later reads see, and the destructor puts the earlier
 * sources back.
 */
#include "support/fixed_version_date.h"

#include <mutex>
#include <utility>

namespace zv_test {

namespace {

std::mutex values_mutex;
std::string version_text;
zvbttool::platform::local_date_type today;

std::string fixed_version()
{
    const std::lock_guard lock(values_mutex);
    return version_text;
}

zvbttool::platform::local_date_type fixed_date()
{
    const std::lock_guard lock(values_mutex);
    return today;
}

}  // namespace

fixed_version_date::fixed_version_date(std::string version, zvbttool::platform::local_date_type date)
{
    set_version(std::move(version));
    set_date(date);
    // The values are set before the sources go in, so a reader on another thread never gets the
    // empty text or unset date.
    previous_version = zvbttool::platform::set_module_version_source(&fixed_version);
    previous_date = zvbttool::platform::set_date_source(&fixed_date);
}

fixed_version_date::~fixed_version_date()
{
    zvbttool::platform::set_module_version_source(previous_version);
    zvbttool::platform::set_date_source(previous_date);
}

void fixed_version_date::set_version(std::string version)
{
    const std::lock_guard lock(values_mutex);
    version_text = std::move(version);
}

void fixed_version_date::set_date(zvbttool::platform::local_date_type date)
{
    const std::lock_guard lock(values_mutex);
    today = date;
}

}  // namespace zv_test
