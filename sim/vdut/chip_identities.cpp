/*
 * Supplies the identities a simulated chip can report and puts them into its state. An identity
 * comes either from the constant table, looked up by device key, or from a firmware record through
 * rom_identity. apply_identity then turns it into the version record bytes, the local version and
 * the strap levels. Those are copied into the chip, so the identity need not outlive the call.
 */
#include "sim/vdut/chip_identities.h"

#include <algorithm>

#include "zvbttool/base/byte_order.h"

namespace zvsim::vdut {
namespace {

// key, body name, version control, segment, extension word 1, record length.
// Audio chips answer the 21-byte record, embedded-flash chips the 19-byte one;
// every chip here reports sub-version 1 and the default local version.
constexpr chip_identity model_identities[] = {
    {0x06108A1C, "k301_SPK02",     0x2010, 7, 0x0100, 21},
    {0x06208A1C, "k301_SPK02",     0x2010, 7, 0x0100, 21},
    {0x06308A1C, "k301_SPK02",     0x2010, 7, 0x0100, 21},
    {0x06408A1C, "k301_SPK02",     0x2010, 7, 0x0100, 21},
    {0x06708A1D, "k301_SPK02",     0x4010, 0, 0x0100, 21},
    {0x06808A1D, "k301_SPK02",     0x4010, 0, 0x0100, 21},
    {0x06908A1D, "k301_SPK02",     0x4010, 0, 0x0100, 21},
    {0x07008A1D, "k301_SPK02",     0x4010, 0, 0x0100, 21},
    {0x07108A1D, "k301_SPK02",     0x4010, 0, 0x0100, 21},
    {0x07208A1D, "k301_SPK02",     0x4010, 0, 0x0100, 21},
    {0x07308A1D, "k301_SPK02",     0x4010, 0, 0x0100, 21},
    {0x07408A1D, "k301_SPK02",     0x4010, 0, 0x0100, 21},
    {0x0771A015, "k303_BLEDK",     0x4010, 0, 0x0000, 19},
    {0x0771A019, "k303_BLEDK",     0x2010, 0, 0x0000, 19},
    {0x07808A1D, "k301_SPK02",     0x4010, 1, 0x0100, 21},
    {0x0791A017, "k304_SPK02",     0x0010, 0, 0x0100, 21},
    {0x07A08A1D, "k301_SPK02",     0x4010, 1, 0x0100, 21},
    {0x07B1A018, "k304_SPK02",     0x0010, 0, 0x0100, 21},
    {0x07C0A01C, "k303_BLEDK",     0x2010, 0, 0x0000, 19},
    {0x07C0A01E, "k303 102",       0x4010, 0, 0x0000, 19},
    {0x07E08A27, "k304_SPK02",     0x4010, 0, 0x0100, 21},
    {0x07E18A23, "k304_SPK02",     0x2010, 0, 0x0100, 21},
    {0x07E18A28, "k304_nSPK01",    0x0010, 0, 0x0100, 21},
    {0x07E18A29, "k304_nSPK01",    0x0010, 0, 0x0100, 21},
    {0x07E18A2A, "k304_nSPK01",    0x2010, 0, 0x0100, 21},
    {0x07E1A018, "k304_SPK02",     0x0010, 0, 0x0100, 21},
    {0x07E1A020, "k304_DUAL_SPK",  0x0010, 0, 0x0100, 21},
    {0x07F0A018, "k304_SPK02",     0x0010, 0, 0x0100, 21},
    {0x0801A018, "k304_SPK02",     0x0010, 0, 0x0100, 21},
    {0x0801A020, "k304_DUAL_SPK",  0x0010, 0, 0x0100, 21},
    {0x0801A022, "k304_SPK01",     0x0010, 0, 0x0100, 21},
    {0x0801A023, "k304_SPK01",     0x2010, 0, 0x0100, 21},
    {0x0801A024, "k304_DUAL_SPK",  0x2010, 0, 0x0100, 21},
    {0x08108A24, "k301_SPK02",     0x6010, 1, 0x0100, 21},
    {0x08208A24, "k301_SPK02",     0x6010, 0, 0x0100, 21},
    {0x08308A24, "k301_SPK02",     0x6010, 0, 0x0100, 21},
    {0x08408A24, "k301_SPK02",     0x6010, 1, 0x0100, 21},
    {0x08508A24, "k301_SPK02",     0x6010, 0, 0x0100, 21},
    {0x08608A24, "k301_SPK02",     0x6010, 0, 0x0100, 21},
    {0x08708A24, "k301_SPK02",     0x6010, 0, 0x0100, 21},
    {0x08808A24, "k301_SPK02",     0x6010, 0, 0x0100, 21},
    {0x08908A24, "k301_SPK02",     0x6010, 0, 0x0100, 21},
    {0x08B0A01E, "k303 102",       0x4010, 0, 0x0000, 19},
};

}  // namespace

std::span<const chip_identity> model_chip_identities() noexcept
{
    return model_identities;
}

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const chip_identity* find_chip_identity(std::uint32_t device_key) noexcept
{
    const auto* row = std::find_if(std::begin(model_identities), std::end(model_identities),
                                   [device_key](const chip_identity& r) { return r.device_key == device_key; });
    return row == std::end(model_identities) ? nullptr : row;
}

// Grows the record in steps. Name and version control always take 16 bytes; the segment makes 17,
// the first extension word 19 and a zero word 21. For key 0x06108A1C the bytes after the first 16
// are 07 01 00 00 00. A length between two steps gives the shorter record, so 18 yields 17 bytes.
byte_vector ic_version_record(const chip_identity& identity)
{
    byte_vector extra;
    if (identity.record_length >= 17)
        extra.push_back(identity.segment);
    if (identity.record_length >= 19)
        zvbttool::put_be16(extra, identity.ext_word1);
    if (identity.record_length >= 21)
        zvbttool::put_be16(extra, 0);
    return make_ic_version(identity.body_name, identity.version_control, extra);
}

void apply_identity(chip_state& chip, const chip_identity& identity)
{
    constexpr std::uint32_t strap_low = 1u << 4;
    constexpr std::uint32_t strap_high = 1u << 2;
    chip.ic_version = ic_version_record(identity);
    chip.local_version = identity.local_version;
    // Both strap pins are cleared first so that a former identity's levels do not linger; the
    // other external pins keep theirs. Strap 1 then sets only bit 4 (0x10), strap 2 only bit 2
    // (0x04).
    chip.gpio_external &= ~(strap_low | strap_high);
    if (identity.strap & 1)
        chip.gpio_external |= strap_low;
    if (identity.strap & 2)
        chip.gpio_external |= strap_high;
}

rom_identity::rom_identity(std::uint32_t device_key) : rom(zvbttool::zvbtdev::device_rom_info(device_key))
{
    id.device_key = device_key;
    // Points into this object's own rom member, which is why copying is deleted: a copied pointer
    // would still refer to the source object's string. Leave rom.rom_name unchanged while id is in
    // use.
    id.body_name = rom.rom_name.c_str();
    // Major 2 gives 0x4010: the major lands in bits 13 to 15 and 0x10 is sub-version 1. Only the
    // low three bits of the major survive the cast.
    id.version_control = static_cast<std::uint16_t>(rom.version_major << 13 | 0x10);
    id.segment = static_cast<std::uint8_t>(rom.segment);
    // The minor version goes in the high byte, so minor 1 becomes 0x0100, as in the table's audio
    // rows.
    id.ext_word1 = static_cast<std::uint16_t>(rom.version_minor << 8);
    id.record_length = 19;
    id.strap = 1;
}

}  // namespace zvsim::vdut
