/*
 * Answers three questions about a chip: which EEPROM items it has, how large its EEPROM is and
 * which checksum kind it uses. The lookups search a constant table first and, if no row matches,
 * create a DUT object for the device key and ask that. Size and checksum kind are found by the
 * full 32-bit key, but item ids by its low 16 bits, the chip id, so a key can be in one table and
 * not in the other. Separately, eeprom_regions turns a checksum kind into the byte ranges that the
 * checksum calculation blanks.
 */
#include "benchrun/core/eeprom_param_lists.h"

#include "zvbttool/chips/dut_factory.h"

namespace zvbttool::benchrun {

namespace {

// Short name for the table's second column, used in rows that give none of the region kinds 1 to
// 4. chip_eeprom_checksum_kind returns it as it stands: the row counts as a match, so no DUT
// object is asked.
constexpr std::uint16_t no_checksum = no_eeprom_checksum;

// {device key, checksum kind, EEPROM size}; the first matching row counts.
constexpr chip_eeprom_row eeprom_rows[] = {
    {0x01738201, no_checksum, 512},
    {0x01728201, no_checksum, 512},
    {0x01E28201, no_checksum, 512},
    {0x0231A002, 1, 1024},
    {0x0231A001, 1, 1024},
    {0x0231A004, 1, 1024},
    {0x0231A005, 1, 1024},
    {0x0231A006, 1, 1024},
    {0x0311A004, 1, 1024},
    {0x0311A006, 1, 1024},
    {0x0231A007, 1, 1024},
    {0x0231A008, 1, 1024},
    {0x0231A009, 1, 1024},
    {0x0311A007, 1, 1024},
    {0x0311A009, 1, 1024},
    {0x0371A00A, 1, 1024},
    {0x0371A00E, 1, 1024},
    {0x0371A013, 1, 1024},
    {0x0371A014, 1, 1024},
    {0x0371A016, 1, 1024},
    {0x03D1A00D, 1, 1024},
    {0x03E1A00D, 1, 1024},
    {0x03D1A01A, 1, 1024},
    {0x03E1A01A, 1, 1024},
    {0x0230A00B, 1, 1024},
    {0x0230A00C, 1, 1024},
    {0x0231A00B, 1, 1024},
    {0x0231A00C, 1, 1024},
    {0x0231A003, 2, 1024},
    {0x0471A00F, 4, 1024},
    {0x0471A010, 4, 1024},
    {0x0481A00F, 4, 1024},
    {0x0481A010, 4, 1024},
    {0x0481A011, 4, 1024},
    {0x0481A012, 4, 1024},
    {0x0481A01B, 4, 1024},
    {0x02D08509, no_checksum, 1024},
    {0x02D0850E, no_checksum, 1024},
    {0x0260800B, no_checksum, 1024},
    {0x0270800B, no_checksum, 1024},
    {0x01008001, no_checksum, 1024},
    {0x02208507, no_checksum, 1024},
    {0x01108001, no_checksum, 1024},
    {0x00308002, no_checksum, 1024},
    {0x00308001, no_checksum, 1024},
    {0x00418002, no_checksum, 1024},
    {0x00418001, no_checksum, 1024},
    {0x01A18502, no_checksum, 1024},
    {0x01A18503, no_checksum, 1024},
    {0x00108002, no_checksum, 1024},
    {0x00108002, no_checksum, 1024},
    {0x00108002, no_checksum, 1024},
    {0x00408001, no_checksum, 1024},
    {0x01A18505, no_checksum, 1024},
    {0x01A18506, no_checksum, 1024},
    {0x01A18508, no_checksum, 1024},
    {0x01A1850C, no_checksum, 1024},
    {0x00A08004, no_checksum, 1024},
    {0x00608003, no_checksum, 1024},
    {0x00508003, no_checksum, 1024},
    {0x00708003, no_checksum, 1024},
    {0x00808003, no_checksum, 1024},
    {0x00908003, no_checksum, 1024},
    {0x01418A02, no_checksum, 1024},
    {0x00608009, no_checksum, 1024},
    {0x00608007, no_checksum, 1024},
    {0x00618009, no_checksum, 1024},
    {0x00618A04, no_checksum, 1024},
    {0x0031800A, no_checksum, 1024},
    {0x0030800A, no_checksum, 1024},
    {0x00D0800B, no_checksum, 1024},
    {0x00E0800B, no_checksum, 1024},
    {0x0130800B, no_checksum, 1024},
    {0x0120800B, no_checksum, 1024},
    {0x00608006, no_checksum, 1024},
    {0x00608005, no_checksum, 1024},
    {0x0060800C, no_checksum, 1024},
    {0x01A18501, no_checksum, 1024},
    {0x01B08504, no_checksum, 1024},
    {0x00108001, no_checksum, 1024},
    {0x00208002, no_checksum, 1024},
    {0x00208001, no_checksum, 1024},
    {0x01F08011, no_checksum, 1024},
    {0x01808010, no_checksum, 1024},
    {0x00B18010, no_checksum, 1024},
    {0x01F18011, no_checksum, 1024},
    {0x00B1800E, no_checksum, 1024},
    {0x00B1800F, no_checksum, 1024},
    {0x00B18008, no_checksum, 1024},
    {0x02108011, no_checksum, 1024},
    {0x02C08011, no_checksum, 1024},
    {0x01618010, no_checksum, 1024},
    {0x01908010, no_checksum, 1024},
    {0x00F2800D, no_checksum, 1024},
    {0x02538013, no_checksum, 1024},
    {0x01D19001, no_checksum, 1024},
    {0x00C18008, no_checksum, 1024},
    {0x0360850A, no_checksum, 1024},
    {0x0360850B, no_checksum, 1024},
    {0x03B0850B, no_checksum, 1024},
    {0x0360850D, no_checksum, 1024},
    {0x03B0850D, no_checksum, 1024},
    {0x01F18016, 3, 4096},
    {0x02118016, 3, 4096},
    {0x02C18016, 3, 4096},
    {0x01408A01, no_checksum, 4096},
    {0x01508A01, no_checksum, 4096},
    {0x02908A03, no_checksum, 4096},
    {0x02B08A03, no_checksum, 4096},
    {0x02F08A03, no_checksum, 4096},
    {0x03208A02, no_checksum, 4096},
    {0x02808A02, no_checksum, 4096},
    {0x02E08A03, no_checksum, 4096},
    {0x02E08A05, no_checksum, 4096},
    {0x02E18A05, no_checksum, 4096},
    {0x04318A05, no_checksum, 4096},
    {0x05C18A17, no_checksum, 4096},
    {0x03F18A05, no_checksum, 4096},
    {0x04418A05, no_checksum, 4096},
    {0x04518A05, no_checksum, 4096},
    {0x04508A09, no_checksum, 4096},
    {0x04308A0C, no_checksum, 4096},
    {0x03A08A05, no_checksum, 4096},
    {0x03A18A05, no_checksum, 4096},
    {0x03908A05, no_checksum, 4096},
    {0x02F08A05, no_checksum, 4096},
    {0x02008A02, no_checksum, 4096},
    {0x02408A02, no_checksum, 4096},
    {0x01818014, no_checksum, 4096},
    {0x02A08015, no_checksum, 4096},
    {0x02A0801A, no_checksum, 4096},
    {0x01818012, no_checksum, 4096},
    {0x02338202, no_checksum, 4096},
    {0x03019002, no_checksum, 4096},
    {0x03508A06, no_checksum, 4096},
    {0x06508A06, no_checksum, 4096},
    {0x05A18A10, no_checksum, 4096},
    {0x07D0A01D, no_checksum, 8192},
    {0x08A1A01F, no_checksum, 8192},
    {0x08A1A021, no_checksum, 8192},
    {0x03308017, no_checksum, 32768},
    {0x03418017, no_checksum, 32768},
    {0x03818018, no_checksum, 32768},
    {0x04208017, no_checksum, 32768},
    {0x04A08019, no_checksum, 32768},
    {0x0661801C, no_checksum, 32768},
    {0x0661801D, no_checksum, 32768},
    {0x0661801E, no_checksum, 32768},
    {0x0751801C, no_checksum, 32768},
    {0x0751801D, no_checksum, 32768},
    {0x0751801E, no_checksum, 32768},
    {0x0761801C, no_checksum, 32768},
    {0x0761801D, no_checksum, 32768},
    {0x0761801E, no_checksum, 32768},
    {0x05108019, no_checksum, 32768},
    {0x05208019, no_checksum, 32768},
    {0x0510801B, no_checksum, 32768},
    {0x0520801B, no_checksum, 32768},
    {0x03518A07, no_checksum, 65536},
    {0x03C08A07, no_checksum, 65536},
    {0x04008A07, no_checksum, 65536},
    {0x04108A07, no_checksum, 65536},
    {0x03C08A08, no_checksum, 65536},
    {0x04008A08, no_checksum, 65536},
    {0x04608A08, no_checksum, 65536},
    {0x03508A08, no_checksum, 65536},
    {0x04D08A0B, no_checksum, 65536},
    {0x04C08A0B, no_checksum, 65536},
    {0x04F08A0B, no_checksum, 65536},
    {0x04B08A0B, no_checksum, 65536},
    {0x04E18A0A, no_checksum, 65536},
    {0x05018A0A, no_checksum, 65536},
    {0x04918A0A, no_checksum, 65536},
    {0x05408A0D, no_checksum, 65536},
    {0x05508A0D, no_checksum, 65536},
    {0x05608A0D, no_checksum, 65536},
    {0x05708A0D, no_checksum, 65536},
    {0x05818A0E, no_checksum, 65536},
    {0x05A18A0F, no_checksum, 65536},
    {0x05A18A16, no_checksum, 65536},
    {0x05A18A11, no_checksum, 65536},
    {0x05E18A1B, no_checksum, 65536},
    {0x05918A12, no_checksum, 65536},
    {0x05918A15, no_checksum, 65536},
    {0x05918A13, no_checksum, 65536},
    {0x05918A14, no_checksum, 65536},
    {0x05308A0B, no_checksum, 65536},
    {0x05B08A0D, no_checksum, 65536},
    {0x05B08A18, no_checksum, 65536},
    {0x05D08A19, no_checksum, 65536},
    {0x05F18A1A, no_checksum, 65536},
    {0x05F18A1E, no_checksum, 65536},
    {0x05F18A21, no_checksum, 65536},
    {0x05F18A22, no_checksum, 65536},
    {0x05F18A1F, no_checksum, 65536},
    {0x05F18A20, no_checksum, 65536},
    {0x05F08A20, no_checksum, 65536},
    {0x05F18A25, no_checksum, 65536},
    {0x05F18A26, no_checksum, 65536},
    {0xFFFFFFFF, 0, 0},
};
// The count includes the closing 0xFFFFFFFF row and the three equal rows for 0x00108002, so it is
// not the number of distinct chips. A row added or removed needs this number changed with it, and
// new rows belong before the closing one, because the search stops there.
static_assert(std::size(eeprom_rows) == 200);

// {chip ids; EEPROM item ids}.
constexpr eeprom_param_row param_rows[] = {
    {{0x8005, 0x800C}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 6005}},
    {{0x8006, 0x8007, 0x8009}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005}},
    {{0x8008, 0x800E, 0x800F, 0x8010, 0x8011, 0x8012}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6008, 6012, 6009, 6010, 30001, 30002, 1006, 1007, 1008, 1009}},
    {{0x800B, 0x850E}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 6013, 30007}},
    {{0x800D}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 30003}},
    {{0x8013}, {1001, 1002, 1003, 3006, 3004}},
    {{0x8014, 0x8015, 0x801A}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6008, 6012, 6009, 6010, 30001, 30002, 1006, 1007, 1008, 1009, 30008, 1024, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023}},
    {{0x8016}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6012, 6007, 6008, 6009, 6010, 30001, 30002, 1006, 1007, 1008, 1009, 1010, 30008, 30009, 30010}},
    {{0x8017, 0x8018, 0x8019, 0x801B}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6008, 6012, 6010}},
    {{0x801C, 0x801D, 0x801E}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6008, 6012, 6010, 30015, 30016, 30017, 30018, 30019, 30020, 30021, 30022}},
    {{0x8201}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 30003, 3005, 3007, 3024, 3025, 3008, 3009, 3022, 3023, 6006, 6007, 6011}},
    {{0x8202}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 30003, 3005, 3007, 3008, 3009, 6006, 6007, 6011}},
    {{0x8501, 0x8502, 0x8503, 0x8505, 0x8506, 0x8508, 0x850C}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 6013}},
    {{0x8504}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 30007, 30008}},
    {{0x8509}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 6013, 30007, 1043, 1004, 1044}},
    {{0x850A, 0x850B, 0x850D}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 30007, 6019, 6020}},
    {{0x8A01, 0x8A02}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 6013, 30007, 30008}},
    {{0x8A03, 0x8A05, 0x8A09, 0x8A0A, 0x8A0C, 0x8A0E, 0x8A0F, 0x8A11, 0x8A17, 0x8A1B}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 30008, 30007}},
    {{0x8A06, 0x8A07, 0x8A08}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 30008}},
    {{0x8A0B, 0x8A18, 0x8A19, 0x8A1A, 0x8A1E, 0x8A1F, 0x8A20}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013}},
    {{0x8A0D}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 1006, 1007, 1008, 1009, 1028, 1029, 1031}},
    {{0x8A12, 0x8A13, 0x8A14, 0x8A15, 0x8A16}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 30008, 30007, 30011}},
    {{0x8A21, 0x8A22, 0x8A25, 0x8A26}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 6025, 6026}},
    {{0x9002}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6006}},
    {{0xA001, 0xA002}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1026, 30009, 30010}},
    {{0xA003}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1010, 30009, 30010}},
    {{0xA004, 0xA005, 0xA006, 0xA007, 0xA008, 0xA009, 0xA00B, 0xA00C, 0xA00D, 0xA01A}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1026, 30009, 30010, 30011}},
    {{0xA00A}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1026, 30009, 30010, 30011}},
    {{0xA00E, 0xA013, 0xA014, 0xA016}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1026, 30009, 30010, 30014, 30011}},
    {{0xA00F, 0xA010, 0xA011, 0xA012}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6021, 6006, 6007, 6010, 6008, 6011, 1006, 1007, 1008, 1009, 1039, 1040, 1041, 1042, 30009, 30010, 30014}},
    {{0xA01B}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6010, 6008, 6011, 1006, 1007, 1008, 1009, 1039, 1040, 1041, 1042, 30009, 30010, 30014}},
    {{0xA01D, 0xA01F, 0xA021}, {1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1047, 1048, 1049, 1050, 1025, 1026, 30014, 30011}},
};

// Every checksum kind blanks these first and the last two.
constexpr eeprom_region leading_regions[] = {{79, 23}, {102, 23}, {125, 23}, {148, 23}};
// These cover bytes 508 to 511. As they are part of each checksum kind, an image shorter than 512
// bytes cannot be signed: eeprom_image_checksum reports it as a region beyond the image.
constexpr eeprom_region trailing_regions[] = {{508, 2}, {510, 2}};

// Searches from the top and returns the first row with this exact key, or null when there is none.
// The pointer leads into the constant table, so it stays valid for the whole run and is not to be
// freed.
const chip_eeprom_row* find_eeprom_row(std::uint32_t device_key)
{
    for (const chip_eeprom_row& row : eeprom_rows) {
        // The closing row is tested before the comparison, so asking for the key 0xFFFFFFFF itself
        // gives null. Otherwise it would match that row and be answered with size 0 and kind 0
        // from the table, and the DUT object would not be tried.
        if (row.device_key == 0xFFFFFFFFu)
            break;
        if (row.device_key == device_key)
            return &row;
    }
    return nullptr;
}

// Several device keys can lead to one row, since only the chip id counts here: 0x0471A00F and
// 0x0481A00F both arrive as 0xA00F and get the same items. An id belongs in one row only, as a
// second row with it would not be reached.
const eeprom_param_row* find_param_row(std::uint16_t chip_id)
{
    for (const eeprom_param_row& row : param_rows) {
        for (std::uint16_t id : row.chip_ids) {
            // An id of 0 marks the end of a row's used ids. Testing it before the comparison also
            // keeps a chip id of 0 from matching that unused space; such a key ends with null. The
            // break leaves only the inner loop, and the search goes on with the next row.
            if (id == 0)
                break;
            if (id == chip_id)
                return &row;
        }
    }
    return nullptr;
}

}  // namespace

// The span includes the closing 0xFFFFFFFF row, so code that walks it has to stop there or leave
// that entry out.
std::span<const chip_eeprom_row> chip_eeprom_table() { return eeprom_rows; }

// This table has no closing row; its span ends with the last chip group. Within a row, though, a 0
// ends the ids, in both the chip list and the item list. Chips that the size table gives a
// checksum kind from 1 to 4 have items 30009 and 30010 in their rows here, the two that
// verify_eeprom_checksum looks up.
std::span<const eeprom_param_row> eeprom_param_table() { return param_rows; }

// Returns the item ids in the order of the table row, which is not numeric: 3006 comes before
// 3001. The table and the DUT object are not merged; a matching row is the whole answer. An empty
// result means that neither source had anything to give.
std::vector<std::uint32_t> eeprom_param_ids(std::uint32_t device_key)
{
    std::vector<std::uint32_t> ids;
    // The mask keeps the chip id: 0x0231A003 becomes 0xA003, which finds the row with that single
    // id.
    if (const eeprom_param_row* row = find_param_row(static_cast<std::uint16_t>(device_key & 0xFFFF))) {
        for (std::uint32_t id : row->item_ids) {
            if (id == 0)
                break;
            ids.push_back(id);
        }
        return ids;
    }
    // Reached by chips without a row of their own. 0x05A18A10, for example, has a size of 4096 in
    // the EEPROM table, but no parameter row lists 0x8A10, so its items come from the DUT object.
    const handle<zvbtdev::dutbase_type> chip = zvbtdev::create_dut_by_key(L"", device_key);
    // ids is still empty here, so a key that no DUT object can be created for gives an empty list
    // and not an error.
    if (!chip)
        return ids;
    for (int id : chip->eeprom_item_list())
        ids.push_back(static_cast<std::uint32_t>(id));
    return ids;
}

// The table decides whenever it has the key, even if a DUT object would report another size:
// 0x0231A003 gives 1024 and 0x0661801C gives 32768 without an object being created. For a key in
// neither place the result is 0, which callers have to check before using it as a length;
// verify_eeprom_checksum, for one, refuses a length of 0.
std::int32_t chip_eeprom_size(std::uint32_t device_key)
{
    if (const chip_eeprom_row* row = find_eeprom_row(device_key))
        return row->size;
    const handle<zvbtdev::dutbase_type> chip = zvbtdev::create_dut_by_key(L"", device_key);
    return chip ? static_cast<std::int32_t>(chip->eeprom_size()) : 0;
}

// Follows the same order as the size lookup, table first and DUT object second. 0x0231A003 gives 2
// and 0x01F18016 gives 3.
std::uint16_t chip_eeprom_checksum_kind(std::uint32_t device_key)
{
    if (const chip_eeprom_row* row = find_eeprom_row(device_key))
        return row->checksum_kind;
    const handle<zvbtdev::dutbase_type> chip = zvbtdev::create_dut_by_key(L"", device_key);
    // An unknown chip gives 0, a kind for which eeprom_regions has no regions, so a checksum
    // attempted with it ends in a failure and not in a signature over unblanked bytes.
    return chip ? chip->eeprom_checksum_type() : 0;
}

// Builds the list as the four leading regions, those of the kind, then the two trailing ones. Kind
// 2, for example, gives eight regions: bytes 79 to 170 in four pieces of 23, the single bytes 171
// and 256, and 508 to 511, 98 bytes in all. eeprom_image_checksum passes a number read from the
// EEPROM itself, so any 16-bit value can arrive here.
std::vector<eeprom_region> eeprom_regions(std::uint16_t checksum_kind)
{
    std::vector<eeprom_region> between;
    switch (checksum_kind) {
    // Blanks bytes 172 to 176. Byte 171, right after the leading regions, stays part of the
    // signature for this kind, unlike kinds 2 and 3.
    case 1: between = {{172, 1}, {173, 4}}; break;
    case 2: between = {{171, 1}, {256, 1}}; break;
    case 3: between = {{171, 1}}; break;
    // Four adjacent pieces of 8 bytes that together cover 176 to 207; bytes 171 to 175 stay in the
    // signature.
    case 4: between = {{176, 8}, {184, 8}, {192, 8}, {200, 8}}; break;
    // Returns before the shared regions are added, so an unknown kind yields a truly empty list.
    // eeprom_image_checksum relies on that emptiness to recognise it.
    default: return {};
    }
    std::vector<eeprom_region> regions(std::begin(leading_regions), std::end(leading_regions));
    // The regions of a kind do not overlap and are all filled with the same value, so their order
    // does not affect the checksum. It does decide which region is found first to lie beyond a
    // short image, though the failure code is the same for each.
    regions.insert(regions.end(), between.begin(), between.end());
    regions.insert(regions.end(), std::begin(trailing_regions), std::end(trailing_regions));
    return regions;
}

}  // namespace zvbttool::benchrun
