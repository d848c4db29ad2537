#pragma once
// The Bluetooth BR/EDR packet types a DUT and a test board's golden unit send
// in test mode: one row per type, in index order. The DUT base and the test
// boards each build their packet-type list from these rows.

#include <array>
#include <cstdint>

namespace zvbttool::zvbtdev {

struct bt_packet_row {
    const char* name;
    int index;                 // row 0..11
    std::uint8_t modulation;   // 1 basic rate, 2 EDR
    std::uint8_t type_code;    // TYPE code of the baseband packet header
    std::uint8_t edr_rate;     // 0 basic rate, 1 2 Mbit/s, 2 3 Mbit/s
    std::uint16_t max_payload; // bytes
};

// name, index, modulation, type code, EDR rate, maximum payload
inline constexpr std::array<bt_packet_row, 12> bt_packet_rows{{
    {"1DM1", 0, 1, 3, 0, 17},
    {"1DH1", 1, 1, 4, 0, 27},
    {"1DM3", 2, 1, 10, 0, 121},
    {"1DH3", 3, 1, 11, 0, 183},
    {"1DM5", 4, 1, 14, 0, 224},
    {"1DH5", 5, 1, 15, 0, 339},
    {"2DH1", 6, 2, 4, 1, 54},
    {"2DH3", 7, 2, 10, 1, 367},
    {"2DH5", 8, 2, 14, 1, 679},
    {"3DH1", 9, 2, 8, 2, 83},
    {"3DH3", 10, 2, 11, 2, 552},
    {"3DH5", 11, 2, 15, 2, 1021},
}};
static_assert([] {
    for (std::size_t i = 0; i < bt_packet_rows.size(); ++i)
        if (bt_packet_rows[i].index != static_cast<int>(i))
            return false;
    return true;
}(), "packet rows in index order");

}  // namespace zvbttool::zvbtdev
