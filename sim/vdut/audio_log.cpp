/*
 * Appends an accepted three-byte loopback command to the chip's log and silently ignores any other
 * length.
 */
#include "sim/vdut/audio_log.h"

#include "sim/vdut/chip_state.h"

namespace zvsim::vdut {

void note_audio_command(chip_state& s, const zvbttool::byte_vector& parameters)
{
    if (parameters.size() != 3)
        return;
    s.audio.commands.push_back({parameters[0], parameters[1], parameters[2]});
}

}  // namespace zvsim::vdut
