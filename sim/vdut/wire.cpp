/*
 * Flattens a delivery's segments, in order, into the bytes a transport sends, with or without
 * their packet indicators.
 */
#include "sim/vdut/wire.h"

namespace zvsim::vdut {

byte_vector stream_bytes(const delivery& d)
{
    byte_vector out;
    for (const segment& s : d.segments) {
        // Indicator 4 with body 0E 01 gives 04 0E 01.
        if (s.indicator != h4_raw)
            out.push_back(s.indicator);
        out.insert(out.end(), s.body.begin(), s.body.end());
    }
    return out;
}

byte_vector packet_bytes(const delivery& d)
{
    byte_vector out;
    for (const segment& s : d.segments)
        out.insert(out.end(), s.body.begin(), s.body.end());
    return out;
}

}  // namespace zvsim::vdut
