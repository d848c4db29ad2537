#include "benchrun/instruments/links/station_gpio.h"

namespace zvbttool::zvbtdev {

int station_gpio(devbase_type& link, std::uint32_t pin_mask, std::uint32_t pin_levels, std::uint32_t pin_mask2,
                 byte_vector& reply)
{
    // The link's setGPIO puts its second and third arguments first on the wire
    // and its first argument last.
    return link.setGPIO(pin_mask2, pin_mask, pin_levels, reply);
}

}  // namespace zvbttool::zvbtdev
