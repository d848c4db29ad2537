#include "zvbttool/transport/hci_events.h"

namespace zvbttool::zvbtdev {

const char* hci_event_name_of(std::uint8_t code) noexcept
{
    for (const hci_event_name& entry : hci_event_names) {
        if (entry.code == code)
            return entry.name;
    }
    return "unkown";
}

}  // namespace zvbttool::zvbtdev
