#pragma once
// Item 2320: the DUT's receiver against the LitePoint tester's generator. On
// each selected channel the tester plays a stored DH5 waveform 1000 times
// while the DUT counts received and failed packets; the frame error rate
// must stay below the limit within three runs.

#include <cstdint>
#include <string>

namespace zvbttool::zvbtdev {
class LPIQtester;
}

namespace zvbttool::benchrun {

class rf_type;

// The packets the receive measurement knows, {name, EDR flag, EDR mode}.
struct iqflex_packet_type {
    const char* name;
    int edr;
    int edr_mode;
};
inline constexpr iqflex_packet_type iqflex_packet_types[] = {
    {"1DM1", 0, 0},
    {"1DH1", 0, 0},
    {"1DM3", 0, 0},
    {"1DM5", 0, 0},
    {"1DH5", 0, 0},
    {"2DH1", 1, 1},
    {"2DH3", 1, 1},
    {"2DH5", 1, 1},
    {"3DH1", 1, 2},
    {"3DH3", 1, 2},
    {"3DH5", 1, 2},
};

// One channel's measurement.
struct iqflex_channel_record {
    std::string packet_type;
    std::uint32_t frequency_mhz = 0;
    int received = 0;
    int errors = 0;
    double fer = 0.0;   // percent
    int sent = 0;
};

// The DUT's access word for the generator's packets.
inline constexpr std::uint32_t iqflex_access_word = 0x997755AA;

// One measurement on the record's channel: 1000 packets of the waveform at
// the level; FER = (|1000 - received| + errors) / 10. False when the packet
// type is unknown, the cable-port setting is missing, a generator or DUT
// call fails (the DUT's receive is then stopped and one packet sent), or no
// packet arrived.
bool iqflex_fer_test(rf_type& group, zvbtdev::LPIQtester& tester, const std::string& waveform,
                     iqflex_channel_record& record, double level_dbm);

}  // namespace zvbttool::benchrun
