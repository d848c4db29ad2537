/*
 * Keeps one pump per thread in a thread-local slot, so installing or running a pump needs no lock
 * and leaves other threads alone.
 */
#include "zvbttool/platform/message_pump.h"

#include <utility>

namespace zvbttool::platform {

namespace {
thread_local message_pump current_pump;
}

message_pump set_message_pump(message_pump pump)
{
    message_pump previous = std::move(current_pump);
    current_pump = std::move(pump);
    return previous;
}

pump_result pump_messages()
{
    if (!current_pump)
        return pump_result::pump_result_idle;
    return current_pump();
}

}  // namespace zvbttool::platform
