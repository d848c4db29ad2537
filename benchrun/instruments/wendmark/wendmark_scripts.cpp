/*
 * Builds the ordered list of one-byte register writes for each of the three set-up scripts. The
 * scripts are assembled from shared constant tables, and each picks its own variant where they
 * differ. A row holds either a fixed byte or a marker that is resolved at expansion time from the
 * address word K or from the script's own values. Expansion walks the chosen tables in order and
 * unrolls rows that cover several addresses. Row order is part of the data: some addresses, such
 * as 0xBE07, are written several times with different bytes, so rows must not be sorted or merged.
 */
#include "benchrun/instruments/wendmark/wendmark_scripts.h"

#include <array>
#include <span>

namespace zvbttool::zvbtdev {
namespace {

// What a row writes: its own byte, a byte of K, or a value that differs per script.
enum class gu_value : std::uint8_t { literal, k3, k2, k1, k0, v, w, x };

// value counts only when kind is literal. A row with span 0 produces no write, so an array
// declared longer than its list of rows would gain silent empty rows.
struct gu_write {
    std::uint16_t address;
    std::uint8_t value;
    gu_value kind;
    std::uint8_t span;   // consecutive addresses, ascending, that take the same byte
};

constexpr gu_write w(std::uint16_t address, std::uint8_t value) { return {address, value, gu_value::literal, 1}; }
// The zero is a placeholder; value_of replaces it according to kind.
constexpr gu_write mark(std::uint16_t address, gu_value kind) { return {address, 0, kind, 1}; }
// Both ends are included, so 0x4100 to 0x410B is 12 writes. The span is one byte, which limits a
// fill to 255 addresses.
constexpr gu_write fill(std::uint16_t from, std::uint16_t to, std::uint8_t value)
{
    return {from, value, gu_value::literal, static_cast<std::uint8_t>(to - from + 1)};
}

// 1. Common start.
constexpr std::array<gu_write, 38> common_start{{
    mark(0xBF93, gu_value::v), w(0xB007, 0x83), w(0xB006, 0x02), w(0xB00B, 0x40), w(0xB00A, 0x0E),
    w(0xB009, 0x00), w(0xB008, 0x00), w(0xB00F, 0x08), w(0xB00E, 0x00), w(0xB00D, 0x62),
    w(0xB00C, 0x00), w(0xBF23, 0xFF), w(0xBF22, 0xFF), w(0xBF33, 0xFF), w(0xBF32, 0xFF),
    w(0xB8AF, 0x00), w(0xB8AE, 0x40), w(0xB882, 0x10), w(0xBE03, 0xFF), w(0xBE13, 0x03),
    w(0xBE07, 0x67), w(0xBE06, 0x05), w(0xBC1B, 0x80), w(0xBE07, 0x3B), w(0xBE06, 0x01),
    w(0xBE1B, 0x01), w(0xBE07, 0xE2), w(0xBE06, 0x04), w(0xBE1B, 0x02), w(0xBC17, 0x44),
    w(0xBC16, 0x03), w(0xBC1F, 0x44), w(0xBC1E, 0x03), w(0xBC27, 0x0A), w(0xBC03, 0x80),
    w(0xB86E, 0x80), w(0xB403, 0x20), w(0xB006, 0x02),
}};

// 2. Transmit enables.
constexpr std::array<gu_write, 4> enables_rx{{w(0xBA03, 0x02), w(0xBA0B, 0x02), w(0xBA07, 0xFC), w(0xBA0F, 0xFC)}};
// Unlike the receive variant, 0xBA07 and 0xBA0F are left alone here; rf_start_tx writes them when
// transmission starts.
constexpr std::array<gu_write, 2> enables_tx{{w(0xBA03, 0x00), w(0xBA0B, 0x00)}};

// 3. The fixed pattern and the address word K.
constexpr std::array<gu_write, 16> pattern_and_key{{
    w(0xB803, 0x99), w(0xB802, 0x77), w(0xB801, 0x55), w(0xB800, 0xAA),
    w(0xB80B, 0x99), w(0xB80A, 0x77), w(0xB809, 0x55), w(0xB808, 0xAA),
    w(0xB80F, 0x99), w(0xB80E, 0x77), w(0xB80D, 0x55), w(0xB80C, 0xAA),
    mark(0xB813, gu_value::k3), mark(0xB812, gu_value::k2), mark(0xB811, gu_value::k1), mark(0xB810, gu_value::k0),
}};

// 4. Packet set-up.
constexpr std::array<gu_write, 5> packet_init{{w(0xB807, 0x01), w(0xB81B, 0x79), w(0xB81A, 0x01), w(0xB81F, 0xAA),
                                               w(0xB816, 0x1F)}};
constexpr std::array<gu_write, 6> packet_rx{{w(0xB807, 0x01), w(0xB805, 0x00), w(0xB81B, 0x79), w(0xB81A, 0x01),
                                             w(0xB81F, 0xAA), w(0xB817, 0x56)}};
// The rate class, type code and length are absent because they depend on the packet, and
// rf_start_tx writes them.
constexpr std::array<gu_write, 2> packet_tx{{w(0xB81A, 0x01), w(0xB81F, 0xAA)}};

// 5. Buffer pointers.
constexpr std::array<gu_write, 8> buffer_pointers{{
    w(0xB613, 0x00), w(0xB612, 0x52), mark(0xB617, gu_value::w), w(0xB616, 0x52),
    mark(0xB61B, gu_value::x), w(0xB61A, 0x52), mark(0xB61F, gu_value::w), w(0xB61E, 0x52),
}};

// 6. Payload buffer.
constexpr std::array<gu_write, 10> payload_rx{{
    w(0x5209, 0x10), w(0x5208, 0x11), w(0x520F, 0x12), w(0x520E, 0x13), w(0x520D, 0x14),
    w(0x520C, 0x15), w(0x5213, 0x16), w(0x5212, 0x17), w(0x5211, 0x18), w(0x5210, 0x19),
}};
// Fills all 64 bytes with one value, where the receive variant sets ten separate bytes.
constexpr std::array<gu_write, 1> payload_tx{{fill(0x5200, 0x523F, 0xC0)}};

// 7. Modem, with B87B=02 between its two halves except in init_tx.
constexpr std::array<gu_write, 10> modem_first{{
    w(0xB603, 0x00), w(0xB602, 0x41), w(0xB607, 0xFF), w(0xB606, 0x41), w(0xB60B, 0x00),
    w(0xB60A, 0x41), w(0xB60F, 0x00), w(0xB60E, 0x42), w(0xB883, 0x20), w(0xB881, 0x0D),
}};
// Kept as a table of its own so that init_tx can leave it out; there rf_start_tx sets this
// register from the packet type.
constexpr std::array<gu_write, 1> modem_edr{{w(0xB87B, 0x02)}};
constexpr std::array<gu_write, 10> modem_second{{
    w(0xB87A, 0x02), w(0xB402, 0x01), w(0xB87E, 0x49), w(0xB8A3, 0x0E), w(0xB8A2, 0x13),
    w(0xB8A1, 0x06), w(0xBF27, 0xFF), w(0xBF26, 0xFF), w(0xBF37, 0xFF), w(0xBF36, 0xFF),
}};

// 8. Finish.
constexpr std::array<gu_write, 13> finish_init{{
    w(0xB873, 0x00), w(0xB807, 0x01), w(0xB87B, 0x0A), w(0xBA23, 0x80), w(0xB897, 0x30),
    w(0xB896, 0xFC), w(0xB895, 0x30), w(0xB894, 0xFC), w(0xB89B, 0x60), w(0xB89A, 0x84),
    fill(0x4100, 0x410B, 0x00), w(0xBC22, 0x80), w(0xB805, 0x00),
}};
// The part of finish_init that leaves rate class, EDR mode, transmit control, channel and receive
// reset untouched. start_rx later writes the channel and the reset.
constexpr std::array<gu_write, 7> finish_rx{{
    w(0xB897, 0x30), w(0xB896, 0xFC), w(0xB895, 0x30), w(0xB894, 0xFC), w(0xB89B, 0x60),
    w(0xB89A, 0x84), fill(0x4100, 0x410B, 0x00),
}};
constexpr std::array<gu_write, 1> finish_tx{{w(0xB873, 0x00)}};

using segment = std::span<const gu_write>;

// The per-script values v, w and x.
struct script_values {
    // values_of fills these by position, so the order of the three fields must not change.
    std::uint8_t v;
    std::uint8_t w;
    std::uint8_t x;
};

// The spans point into the constant tables above, which live for the whole program, so returning
// them is valid. The order in each list is the order sent, and init_tx has nine parts instead of
// ten because it skips modem_edr.
std::vector<segment> segments_of(gu_script script)
{
    switch (script) {
    case gu_script::rf_init:
        return {common_start,    enables_rx, pattern_and_key, packet_init,  buffer_pointers,
                payload_rx,      modem_first, modem_edr,      modem_second, finish_init};
    case gu_script::init_rx:
        return {common_start,    enables_rx, pattern_and_key, packet_rx,    buffer_pointers,
                payload_rx,      modem_first, modem_edr,      modem_second, finish_rx};
    case gu_script::init_tx:
        return {common_start, enables_tx,  pattern_and_key, packet_tx, buffer_pointers,
                payload_tx,   modem_first, modem_second,    finish_tx};
    }
    // Reached only for a value outside the enumeration, which then yields an empty script.
    return {};
}

script_values values_of(gu_script script)
{
    switch (script) {
    case gu_script::rf_init:
        return {0x80, 0xFF, 0x0A};
    case gu_script::init_rx:
        return {0x00, 0xFF, 0x0A};
    case gu_script::init_tx:
        return {0x00, 0x40, 0x00};
    }
    return {};
}

// K is split with its top byte at the highest address: for 0x12345678, 0xB813 gets 0x12, 0xB812
// gets 0x34, 0xB811 gets 0x56 and 0xB810 gets 0x78.
std::uint8_t value_of(const gu_write& row, std::uint32_t k, const script_values& values)
{
    switch (row.kind) {
    case gu_value::literal:
        return row.value;
    case gu_value::k3:
        return static_cast<std::uint8_t>(k >> 24);
    case gu_value::k2:
        return static_cast<std::uint8_t>(k >> 16);
    case gu_value::k1:
        return static_cast<std::uint8_t>(k >> 8);
    case gu_value::k0:
        return static_cast<std::uint8_t>(k);
    case gu_value::v:
        return values.v;
    case gu_value::w:
        return values.w;
    case gu_value::x:
        return values.x;
    }
    return row.value;
}

}  // namespace

std::vector<std::pair<std::uint16_t, std::uint8_t>> gu_script_writes(gu_script script, std::uint32_t k)
{
    const script_values values = values_of(script);
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    // Rows and writes differ in number because of the fills: init_tx has 88 rows, and its 64-byte
    // fill brings that to 151 writes.
    for (const segment& part : segments_of(script))
        for (const gu_write& row : part)
            for (std::uint32_t i = 0; i < row.span; ++i)
                writes.emplace_back(static_cast<std::uint16_t>(row.address + i), value_of(row, k, values));
    return writes;
}

}  // namespace zvbttool::zvbtdev
