// The EEPROM layouts of the catalogued builds and the item location lookup.
//
// Of the 47 layouts, four are given item by item, eight as differences from one
// of those four, and of the other 35 only the locations of the calibration flag
// (1001), the device name (1002) and its length byte (1011) are known, where
// known. Every other item of those 35 answers "no location": a guessed EEPROM map
// would have the programs write real chips at wrong addresses.

#include "zvbttool/catalogue/item_location.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "zvbttool/catalogue/audio_item_map.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/chip_model_table.h"
#include "zvbttool/catalogue/eeprom_items.h"

namespace zvbttool::zvbtdev {
namespace {

// Answers where an EEPROM item lies for a device key, from tables that the compiler expands and
// checks. build_layouts turns the sparse rows into one dense map per layout, and the ROM ids
// become a sorted index. At run time eeprom_item_location first settles the two items that need no
// layout, then takes a layout number from eeprom_layout_of and reads one element of that map. A
// key without a layout may still be answered by the audio map through its chip model row. The
// tables are constant, so lookups share no changing state.
constexpr item_location no = no_item_location;

// ---- Which layout answers for a key ----------------------------------------

// Layout number, the ROM ids that select it, and the share of the catalogue it
// serves: its number of catalogue keys and of items besides 1003 and 6005.
struct layout_row {
    // Number from 1 to 47, used directly as an index into the dense maps; 0 is kept free to mean
    // "no layout". The ROM id index stores it in one byte.
    int layout;
    std::array<std::uint16_t, 12> rom_ids;  // unused places are 0
    int catalogue_keys;
    // Compared at compile time with the number of placed items in the finished map, but only for
    // layouts given in full or by difference. Layout 35 says 57 here while its map holds just
    // three locations, so the two figures differ for the partly known layouts.
    int items;
};

// A row without ROM ids, here 12 and 30, can be reached only through layout_exceptions. The row of
// layout 28 fills all twelve places, so a thirteenth id would need a wider array. The order of ids
// within a row does not matter, because the index is sorted later.
constexpr layout_row layout_rows[] = {
    {1, {0x8001, 0x8502, 0x8503}, 9, 37},
    {2, {0x8002}, 4, 23},
    {3, {0x8003}, 5, 37},
    {4, {0x8004}, 2, 17},
    {5, {0x8005, 0x800C}, 2, 13},
    {6, {0x8006, 0x8009}, 3, 15},
    {7, {0x8007}, 1, 15},
    {8, {0x8008, 0x800E, 0x800F, 0x8010, 0x8011}, 12, 41},
    {9, {0x800A, 0x8504}, 3, 38},
    {10, {0x800B, 0x8509, 0x850E}, 8, 45},
    {11, {0x800D}, 2, 9},
    {12, {}, 1, 41},
    {13, {0x8012}, 1, 55},
    {14, {0x8013}, 1, 5},
    {15, {0x8014, 0x8015, 0x801A}, 3, 55},
    {16, {0x8016}, 3, 45},
    {17, {0x8017}, 3, 37},
    {18, {0x8018, 0x8019, 0x801B}, 6, 35},
    {19, {0x801C, 0x801D, 0x801E}, 9, 44},
    {20, {0x8201}, 3, 33},
    {21, {0x8202}, 1, 27},
    {22, {0x8501, 0x8505}, 2, 28},
    {23, {0x8506, 0x8508}, 2, 37},
    {24, {0x8507}, 1, 36},
    {25, {0x850A, 0x850B, 0x850D}, 5, 32},
    {26, {0x850C}, 1, 37},
    {27, {0x8A01, 0x8A02}, 7, 44},
    {28, {0x8A03, 0x8A05, 0x8A09, 0x8A0A, 0x8A0B, 0x8A0C, 0x8A0D, 0x8A0E, 0x8A0F, 0x8A11, 0x8A17, 0x8A1B}, 32, 50},
    {29, {0x8A04}, 1, 18},
    {30, {}, 2, 51},
    {31, {0x8A06}, 2, 42},
    {32, {0x8A07, 0x8A08}, 8, 44},
    {33, {0x8A12, 0x8A13, 0x8A14, 0x8A15, 0x8A16}, 5, 51},
    {34, {0x8A18, 0x8A19}, 2, 52},
    {35, {0x8A1A, 0x8A1E}, 2, 57},
    {36, {0x8A1F, 0x8A20, 0x8A21, 0x8A22, 0x8A25, 0x8A26}, 7, 56},
    {37, {0x9002}, 1, 24},
    {38, {0xA001, 0xA002}, 2, 35},
    {39, {0xA003}, 1, 35},
    {40, {0xA004, 0xA005, 0xA006}, 5, 37},
    {41, {0xA007, 0xA008, 0xA009, 0xA00B, 0xA00C, 0xA00D, 0xA01A}, 13, 38},
    {42, {0xA00A, 0xA00E}, 2, 42},
    {43, {0xA00F, 0xA010}, 4, 46},
    {44, {0xA011, 0xA012}, 2, 46},
    {45, {0xA013, 0xA014, 0xA016}, 3, 44},
    {46, {0xA01B}, 1, 45},
    {47, {0xA01D, 0xA01F, 0xA021}, 3, 46},
};

// Keys whose layout is not the one of their ROM id.
struct layout_exception {
    // Compared with the whole key, so other builds on the same ROM id keep the ordinary layout of
    // that ROM.
    std::uint32_t device_key;
    int layout;
};

// Read before the ROM id index. Key 0x01C18010 ends in 0x8010, which alone would select layout 8,
// and gets 12 instead. The other two end in 0x8A05 and 0x8A09, which both select 28, and get 30, a
// layout with one item more than 28.
constexpr layout_exception layout_exceptions[] = {
    {0x01C18010, 12},
    {0x04518A05, 30},
    {0x04508A09, 30},
};

// Sizes the map arrays and bounds the loops over layouts. A new layout needs this number raised, a
// row above and its locations in one of the tables below; leaving one of these out fails an
// assertion.
constexpr int layout_count = 47;
static_assert(std::size(layout_rows) == layout_count);

// ---- The layouts -------------------------------------------------------------

// Layouts 1, 8, 28 and 41 item by item; "no" where the layout does not hold it.
struct full_layout_row {
    // Must lie in one of the item_ranges, which build_layouts tests before it fills a map. If an
    // id were repeated, the later row would overwrite the earlier one.
    int item;
    item_location layout_1;
    item_location layout_8;
    item_location layout_28;
    item_location layout_41;
};

// An id left out of these rows, such as 1033, gets the same answer as one with "no" in every
// column, since full_layout starts from a map filled with "no". Items 1003 and 6005 need no row,
// as they are answered before a layout is consulted.
constexpr full_layout_row full_layout_rows[] = {
    {1001,  {10, 1},   {10, 1},   {10, 1},   {10, 1}},
    {1002,  {11, 16},  {337, 0},  {11, 16},  {11, 16}},
    {1004,  no,        no,        {510, 2},  {494, 2}},
    {1005,  no,        no,        {766, 2},  no},
    {1006,  no,        {79, 23},  {75, 23},  {79, 23}},
    {1007,  no,        {102, 23}, {98, 23},  {102, 23}},
    {1008,  no,        {125, 23}, {121, 23}, {125, 23}},
    {1009,  no,        {148, 23}, {144, 23}, {148, 23}},
    {1010,  no,        no,        no,        no},
    {1011,  no,        {11, 1},   no,        no},
    {1012,  no,        no,        no,        no},
    {1013,  no,        no,        no,        no},
    {1014,  no,        no,        no,        no},
    {1015,  no,        no,        no,        no},
    {1016,  no,        no,        no,        no},
    {1017,  no,        no,        no,        no},
    {1018,  no,        no,        no,        no},
    {1019,  no,        no,        no,        no},
    {1020,  no,        no,        no,        no},
    {1021,  no,        no,        no,        no},
    {1022,  no,        no,        no,        no},
    {1023,  no,        no,        no,        no},
    {1024,  no,        no,        no,        no},
    {1025,  no,        no,        no,        {172, 1}},
    {1026,  no,        no,        no,        {173, 4}},
    {1027,  no,        no,        {181, 1},  no},
    {1028,  no,        no,        {168, 1},  no},
    {1029,  no,        no,        {172, 1},  no},
    {1030,  no,        no,        no,        no},
    {1031,  no,        no,        {447, 1},  no},
    {1032,  no,        no,        no,        no},
    {1036,  no,        no,        no,        no},
    {1037,  no,        no,        {175, 1},  no},
    {1038,  no,        no,        no,        no},
    {1039,  no,        no,        no,        no},
    {1040,  no,        no,        no,        no},
    {1041,  no,        no,        no,        no},
    {1042,  no,        no,        no,        no},
    {1043,  no,        no,        no,        no},
    {1044,  no,        no,        no,        no},
    {1045,  no,        no,        no,        no},
    {1047,  no,        no,        no,        no},
    {1048,  no,        no,        no,        no},
    {1049,  no,        no,        no,        no},
    {1050,  no,        no,        no,        no},
    {1051,  no,        no,        no,        no},
    {1052,  no,        no,        no,        no},
    {3001,  {45, 1},   {45, 1},   {45, 1},   {45, 1}},
    {3002,  {47, 1},   {47, 1},   {47, 1},   {47, 1}},
    {3003,  {49, 1},   {49, 1},   {49, 1},   {49, 1}},
    {3004,  {51, 1},   {51, 1},   {51, 1},   {51, 1}},
    {3005,  {53, 1},   {53, 1},   {53, 1},   {53, 1}},
    {3006,  {514, 2},  {514, 2},  {514, 2},  {514, 2}},
    {3007,  {513, 1},  {513, 1},  {513, 1},  {513, 1}},
    {3008,  {540, 2},  {540, 2},  {540, 2},  {540, 2}},
    {3009,  {550, 2},  {550, 2},  {550, 2},  {550, 2}},
    {3010,  {54, 1},   {54, 1},   {54, 1},   {54, 1}},
    {3011,  {43, 1},   {43, 1},   {43, 1},   {43, 1}},
    {3012,  {61, 1},   {61, 1},   {61, 1},   {61, 1}},
    {3013,  {62, 1},   {62, 1},   {62, 1},   {62, 1}},
    {3014,  {63, 1},   {63, 1},   {63, 1},   {63, 1}},
    {3015,  {64, 1},   {64, 1},   {64, 1},   {64, 1}},
    {3016,  {65, 1},   {65, 1},   {65, 1},   {65, 1}},
    {3017,  {66, 1},   {66, 1},   {66, 1},   {66, 1}},
    {3018,  {67, 1},   {67, 1},   {67, 1},   {67, 1}},
    {3019,  {68, 1},   {68, 1},   {68, 1},   {68, 1}},
    {3020,  {516, 2},  {516, 2},  {516, 2},  {516, 2}},
    {3021,  {518, 2},  {518, 2},  {518, 2},  {518, 2}},
    {3022,  no,        no,        no,        no},
    {3023,  no,        no,        no,        no},
    {3024,  no,        no,        no,        no},
    {3025,  no,        no,        no,        no},
    {3026,  no,        no,        no,        no},
    {3027,  no,        no,        no,        no},
    {3028,  {597, 1},  no,        {591, 1},  {597, 1}},
    {3029,  {536, 2},  no,        {536, 2},  {536, 2}},
    {6001,  {238, 2},  {231, 2},  {440, 2},  no},
    {6002,  {240, 2},  {233, 2},  {438, 2},  no},
    {6003,  {256, 1},  no,        {449, 1},  no},
    {6004,  {253, 2},  no,        {432, 2},  no},
    {6006,  no,        {715, 1},  no,        {715, 1}},
    {6007,  no,        {720, 1},  no,        {720, 1}},
    {6008,  no,        {724, 1},  no,        no},
    {6009,  no,        {250, 1},  no,        no},
    {6010,  no,        {251, 1},  no,        no},
    {6011,  no,        {726, 1},  no,        {726, 1}},
    {6012,  no,        {718, 1},  no,        no},
    {6013,  {249, 2},  no,        {444, 2},  no},
    {6014,  no,        no,        no,        no},
    {6015,  no,        no,        no,        no},
    {6016,  no,        no,        no,        no},
    {6018,  no,        no,        {695, 1},  no},
    {6019,  no,        no,        {182, 1},  no},
    {6020,  no,        no,        {694, 1},  no},
    {6021,  no,        no,        no,        no},
    {6025,  no,        no,        no,        no},
    {6026,  no,        no,        no,        no},
    {9001,  {186, 1},  no,        no,        no},
    {9002,  {188, 16}, no,        no,        no},
    {9003,  {204, 1},  no,        no,        no},
    {9004,  {732, 1},  no,        no,        no},
    {9005,  {726, 1},  no,        no,        no},
    {9006,  no,        no,        no,        no},
    {9007,  no,        no,        {197, 1},  no},
    {9008,  no,        no,        {198, 1},  no},
    {9009,  no,        no,        {381, 16}, no},
    {9010,  no,        no,        {397, 16}, no},
    {9011,  no,        no,        no,        no},
    {30001, no,        {322, 1},  no,        no},
    {30002, no,        {323, 1},  no,        no},
    {30003, no,        no,        no,        no},
    {30004, no,        {239, 1},  no,        no},
    {30005, no,        {240, 1},  no,        no},
    {30006, {209, 1},  no,        no,        no},
    {30007, {492, 2},  no,        {500, 2},  no},
    {30008, no,        no,        {183, 1},  no},
    {30009, no,        no,        no,        {510, 2}},
    {30010, no,        no,        no,        {508, 2}},
    {30011, no,        no,        no,        {432, 16}},
    {30012, no,        no,        no,        no},
    {30013, no,        no,        no,        no},
    {30014, no,        no,        no,        no},
    {30015, no,        no,        no,        no},
    {30016, no,        no,        no,        no},
    {30017, no,        no,        no,        no},
    {30018, no,        no,        no,        no},
    {30019, no,        no,        no,        no},
    {30020, no,        no,        no,        no},
    {30021, no,        no,        no,        no},
    {30022, no,        no,        no,        no},
    {30023, no,        no,        no,        no},
};

// Layouts that differ from one of the four in a few items: the base layout, then
// up to three items placed elsewhere, or removed where the location is "no".
struct layout_change {
    // Zero marks an unused place and is skipped, so it cannot serve as an item id.
    int item;
    item_location location;
};

struct layout_difference {
    int layout;
    // Must name a layout whose map is already built when the differences are applied, which holds
    // for 1, 8, 28 and 41. An unbuilt base would be copied as a map without locations, and the
    // item count check is what would then stop the build.
    int base;
    std::array<layout_change, 3> changes;  // unused places have item 0
};

// Each result has to reach the item count in layout_rows. Layout 38 takes the 38 items of layout
// 41 and removes three, leaving 35. Layout 34 takes the 50 items of layout 28, moves 1002 and adds
// 1011 and 30013, giving 52.
constexpr layout_difference layout_differences[] = {
    {12, 8,  {{{1002, {11, 16}}}}},
    {23, 1,  {{{9001, {185, 1}}, {9002, {187, 16}}, {9003, {203, 1}}}}},
    {24, 1,  {{{3029, no}, {9005, {762, 1}}}}},
    {30, 28, {{{30012, {33, 1}}}}},
    {33, 28, {{{30011, {3744, 16}}}}},
    {34, 28, {{{1002, {3331, 32}}, {1011, {3330, 1}}, {30013, {3328, 2}}}}},
    {38, 41, {{{1004, no}, {3029, no}, {30011, no}}}},
    {40, 41, {{{3029, no}}}},
};

// The other layouts, as far as they are known: calibration flag 1001, device
// name 1002 and its length byte 1011 ("no" where the location is not known).
// Their other items have no location here.
struct partial_layout_row {
    int layout;
    item_location item_1001;
    item_location item_1002;
    item_location item_1011;
};

// Together with the four full layouts and the eight differences, these 35 rows must cover each
// number from 1 to 47 exactly once. A location learned for another item does not fit these
// columns; the layout would then have to move to one of the other two tables.
constexpr partial_layout_row partial_layout_rows[] = {
    {2,  {59, 1}, {22, 16},   no},
    {3,  {10, 1}, {11, 16},   no},
    {4,  {10, 1}, {22, 16},   no},
    {5,  {59, 1}, {22, 16},   no},
    {6,  {59, 1}, {22, 16},   no},
    {7,  {59, 1}, {22, 16},   no},
    {9,  {10, 1}, {11, 16},   no},
    {10, {10, 1}, {11, 16},   no},
    {11, {30, 1}, {38, 16},   no},
    {13, {10, 1}, {335, 0},   no},
    {14, {30, 1}, {331, 0},   no},
    {15, {10, 1}, {335, 0},   no},
    {16, {10, 1}, {337, 0},   no},
    {17, {10, 1}, {335, 0},   no},
    {18, {10, 1}, {308, 0},   no},
    {19, {10, 1}, {11, 16},   no},
    {20, {10, 1}, {11, 16},   no},
    {21, {10, 1}, {11, 16},   no},
    {22, {10, 1}, {11, 16},   no},
    {25, {10, 1}, {11, 16},   no},
    {26, {10, 1}, {11, 16},   no},
    {27, {10, 1}, {11, 16},   no},
    {29, {59, 1}, {22, 16},   no},
    {31, {10, 1}, {11, 16},   no},
    {32, {10, 1}, {11, 16},   no},
    {35, {10, 1}, {3331, 32}, {3330, 1}},
    {36, {10, 1}, {11, 16},   no},
    {37, {10, 1}, {11, 16},   no},
    {39, {10, 1}, {11, 16},   no},
    {42, {10, 1}, {11, 16},   no},
    {43, {10, 1}, {11, 16},   no},
    {44, {10, 1}, {11, 16},   no},
    {45, {10, 1}, {11, 16},   no},
    {46, {10, 1}, {11, 16},   no},
    {47, {10, 1}, {11, 30},   no},
};

// Item 6005 by whole key, one byte at the address of the key's row.
constexpr std::uint32_t item_6005_at_692[] = {0x00608005, 0x00608006, 0x00608007, 0x00608009, 0x00618009, 0x0060800C, 0x00618A04};
// A sibling build can be absent: 0x02408A02 is listed here, while 0x02008A02, on the same ROM id,
// is in none of the four lists and so has no location for item 6005.
constexpr std::uint32_t item_6005_at_702[] = {0x00508003, 0x00608003, 0x00708003, 0x00808003, 0x00908003, 0x01408A01, 0x01508A01, 0x01418A02, 0x02408A02, 0x02808A02, 0x03208A02};
// Shows why the whole key is needed: 0x00208001 and 0x00108001 both select layout 1, yet the byte
// lies at 716 for the first and at 717 for the second.
constexpr std::uint32_t item_6005_at_716[] = {0x00208001, 0x00308001, 0x00408001, 0x00418001, 0x01108001, 0x00208002, 0x00308002, 0x00418002, 0x00A08004, 0x0030800A, 0x0031800A, 0x00E0800B, 0x0130800B, 0x01A18501, 0x01A18502, 0x01A18503, 0x01B08504, 0x01A18505, 0x01A18506, 0x01A18508, 0x01A1850C};
constexpr std::uint32_t item_6005_at_717[] = {0x00108001, 0x01008001, 0x00108002, 0x00D0800B, 0x0120800B, 0x0260800B, 0x0270800B, 0x02208507, 0x02D08509, 0x02D0850E};

struct item_6005_row {
    std::uint16_t address;
    // Views one of the arrays above. They have static storage, so the view stays valid for the
    // whole run.
    std::span<const std::uint32_t> keys;
};

// The rows are tried from the top and the first list holding the key decides, so a key belongs in
// one list only.
constexpr item_6005_row item_6005_rows[] = {
    {692, item_6005_at_692},
    {702, item_6005_at_702},
    {716, item_6005_at_716},
    {717, item_6005_at_717},
};

// ---- Dense form, built at compile time -----------------------------------------

// Item ids in use, in ranges; an item's slot is its place among them.
struct item_range {
    int first;
    // Inclusive, so a range holds last - first + 1 ids.
    int last;
};
// The ranges must not overlap, since item_slot takes the first match. Their order fixes the slots:
// 1001 starts at 0, 3001 at 52, 6001 at 81, 9001 at 107 and 30001 at 118. Widening a range shifts
// the later slots, which needs no other edit because the maps are rebuilt with them.
constexpr item_range item_ranges[] = {{1001, 1052}, {3001, 3029}, {6001, 6026}, {9001, 9011}, {30001, 30023}};

// Comes to 52 + 29 + 26 + 11 + 23 = 141 slots per layout map.
constexpr int item_slot_count = [] {
    int count = 0;
    for (const item_range& range : item_ranges)
        count += range.last - range.first + 1;
    return count;
}();

// Adds the offset of an id within its range to the sizes of the ranges before it. Item 30011
// passes 118 earlier slots and adds 10, giving slot 128. An id outside the ranges gives -1, which
// callers must test before casting to std::size_t, where it would become a huge index.
constexpr int item_slot(int item) noexcept
{
    int base = 0;
    for (const item_range& range : item_ranges) {
        if (item >= range.first && item <= range.last)
            return base + item - range.first;
        base += range.last - range.first + 1;
    }
    return -1;
}

using layout_map = std::array<item_location, item_slot_count>;

// The pointer to member chooses the column, so one function builds all four full maps. It does not
// test the slot; build_layouts has to reject ids outside the ranges before calling it.
constexpr layout_map full_layout(item_location full_layout_row::*column)
{
    layout_map map{};
    map.fill(no);
    for (const full_layout_row& row : full_layout_rows)
        map[static_cast<std::size_t>(item_slot(row.item))] = row.*column;
    return map;
}

struct layout_table {
    std::array<layout_map, layout_count + 1> maps{};  // index 0 unused
    // Tells a layout that was given from one whose map is merely empty, and lets define refuse a
    // second definition.
    std::array<bool, layout_count + 1> defined{};
    bool valid = true;                               // every layout defined once, every item id in range
};

// A number out of range or already defined clears valid and leaves the maps as they were, so the
// first definition stays. Nothing sets the flag back to true, so one bad row is enough to fail the
// assertion.
constexpr void define(layout_table& table, int layout, const layout_map& map)
{
    if (layout < 1 || layout > layout_count || table.defined[static_cast<std::size_t>(layout)])
        table.valid = false;
    else {
        table.maps[static_cast<std::size_t>(layout)] = map;
        table.defined[static_cast<std::size_t>(layout)] = true;
    }
}

// The order of the steps matters: the ids of the full rows are tested, the four full layouts are
// defined, the differences copy from them, and the partly known layouts follow. The last loop
// finds numbers that no table defined.
constexpr layout_table build_layouts()
{
    layout_table table{};
    for (const full_layout_row& row : full_layout_rows) {
        if (item_slot(row.item) < 0)
            table.valid = false;
    }
    // Stops before full_layout could index a map with slot -1. Returning the table lets the
    // static_assert below give its message instead of a failed constant evaluation.
    if (!table.valid)
        return table;
    define(table, 1, full_layout(&full_layout_row::layout_1));
    define(table, 8, full_layout(&full_layout_row::layout_8));
    define(table, 28, full_layout(&full_layout_row::layout_28));
    define(table, 41, full_layout(&full_layout_row::layout_41));
    for (const layout_difference& difference : layout_differences) {
        // A copy, so the changes leave the base intact for the next difference: layout 1 serves 23
        // and 24, and layout 28 serves 30, 33 and 34.
        layout_map map = table.maps[static_cast<std::size_t>(difference.base)];
        for (const layout_change& change : difference.changes) {
            if (change.item == 0)
                continue;
            if (item_slot(change.item) < 0) {
                table.valid = false;
                return table;
            }
            // Storing "no" here removes an item the base holds, as layout 40 does with 3029.
            map[static_cast<std::size_t>(item_slot(change.item))] = change.location;
        }
        define(table, difference.layout, map);
    }
    for (const partial_layout_row& row : partial_layout_rows) {
        layout_map map{};
        map.fill(no);
        map[static_cast<std::size_t>(item_slot(1001))] = row.item_1001;
        map[static_cast<std::size_t>(item_slot(1002))] = row.item_1002;
        map[static_cast<std::size_t>(item_slot(1011))] = row.item_1011;
        define(table, row.layout, map);
    }
    for (int layout = 1; layout <= layout_count; ++layout) {
        if (!table.defined[static_cast<std::size_t>(layout)])
            table.valid = false;
    }
    return table;
}

constexpr layout_table layouts = build_layouts();
static_assert(layouts.valid, "every layout is defined once, over item ids in use");

// Counts by address and not by length, so a variable-length field such as {337, 0} is counted as
// placed.
constexpr int items_in(int layout)
{
    int count = 0;
    for (const item_location& location : layouts.maps[static_cast<std::size_t>(layout)])
        count += (location.address != no_item_address) ? 1 : 0;
    return count;
}

// The layouts given in full or by difference hold as many items as their row says.
constexpr bool given_layouts_complete()
{
    for (const layout_row& row : layout_rows) {
        // Partly known layouts are left out of the comparison, because their maps hold at most
        // three items and cannot reach the count in their row.
        const bool given = row.layout == 1 || row.layout == 8 || row.layout == 28 || row.layout == 41 ||
                           std::any_of(std::begin(layout_differences), std::end(layout_differences),
                                       [&row](const layout_difference& d) { return d.layout == row.layout; });
        if (given && items_in(row.layout) != row.items)
            return false;
    }
    return true;
}
static_assert(given_layouts_complete());

// No layout reaches beyond the first 3760 bytes of the EEPROM.
constexpr bool layouts_within_eeprom()
{
    for (int layout = 1; layout <= layout_count; ++layout) {
        for (const item_location& location : layouts.maps[static_cast<std::size_t>(layout)]) {
            // The sum is the first byte after the item. Item 30011 of layout 33 meets the limit
            // exactly, 3744 + 16 = 3760, and passes. A variable-length field adds 0, so only its
            // start is tested.
            if ((location.address != no_item_address) && location.address + location.length > 3760)
                return false;
        }
    }
    return true;
}
static_assert(layouts_within_eeprom());

// ROM id to layout, sorted by ROM id for a binary search.
struct rom_layout {
    std::uint16_t rom_id;
    std::uint8_t layout;
};

// Counts the used places so that the index has no spare elements; a spare one would hold ROM id 0
// and sort to the front.
constexpr std::size_t rom_layout_count = [] {
    std::size_t count = 0;
    for (const layout_row& row : layout_rows)
        count += static_cast<std::size_t>(std::count_if(row.rom_ids.begin(), row.rom_ids.end(),
                                                        [](std::uint16_t id) { return id != 0; }));
    return count;
}();

// The ids are not in order across the rows: 0x800C in row 5 comes before 0x8006 in row 6. The
// binary search in eeprom_layout_of relies on the sort done here.
constexpr auto rom_layouts = [] {
    std::array<rom_layout, rom_layout_count> index{};
    std::size_t next = 0;
    for (const layout_row& row : layout_rows) {
        for (std::uint16_t id : row.rom_ids) {
            if (id != 0)
                index[next++] = {id, static_cast<std::uint8_t>(row.layout)};
        }
    }
    std::sort(index.begin(), index.end(), [](const rom_layout& a, const rom_layout& b) { return a.rom_id < b.rom_id; });
    return index;
}();

// After the sort equal ids are neighbours, so one pass over adjacent pairs finds a duplicate.
constexpr bool rom_ids_unique()
{
    for (std::size_t i = 1; i < rom_layouts.size(); ++i) {
        if (rom_layouts[i - 1].rom_id == rom_layouts[i].rom_id)
            return false;
    }
    return true;
}
static_assert(rom_ids_unique(), "a ROM id selects one layout");

// Scans the four lists in turn. Their keys are not in numerical order (0x00618009 stands before
// 0x0060800C), so a binary search would not work on them.
item_location item_6005_location(std::uint32_t device_key) noexcept
{
    for (const item_6005_row& row : item_6005_rows) {
        if (std::find(row.keys.begin(), row.keys.end(), device_key) != row.keys.end())
            return {row.address, 1};
    }
    return no;
}

}  // namespace

// Exceptions win over the ROM id. For key 0x05A18A10 the search for 0x8A10 stops at the next
// greater id, 0x8A11; the comparison after it rejects that entry and the answer is 0.
int eeprom_layout_of(std::uint32_t device_key) noexcept
{
    for (const layout_exception& exception : layout_exceptions) {
        if (exception.device_key == device_key)
            return exception.layout;
    }
    const auto rom_id = static_cast<std::uint16_t>(device_key & 0xFFFFu);
    const auto found = std::lower_bound(rom_layouts.begin(), rom_layouts.end(), rom_id,
                                        [](const rom_layout& entry, std::uint16_t id) { return entry.rom_id < id; });
    // The end test must stand first, since a ROM id above 0xA021 leaves no entry to read.
    if (found == rom_layouts.end() || found->rom_id != rom_id)
        return 0;
    return found->layout;
}

// For item 30011 on key 0x05918A12, ROM id 0x8A12 selects layout 33, the item has slot 128, and
// the map gives {3744, 16}. Items that layout 33 does not change, such as 3010 at {54, 1}, come
// from its base 28.
item_location eeprom_item_location(int item_id, std::uint32_t device_key)
{
    // Decided without looking at the key, so an unknown key gets this location too.
    if (item_id == eeprom_item::device_address)
        return {0, 6};
    // The answer is final: a key missing from the lists gets "no" and goes on neither to its
    // layout nor to the audio map.
    if (item_id == eeprom_item::output_power)
        return item_6005_location(device_key);
    if (const int layout = eeprom_layout_of(device_key); layout != 0) {
        const int slot = item_slot(item_id);
        // A key that has a layout never falls through to the audio map, even for an item id
        // outside the ranges.
        if (slot < 0)
            return no;
        return layouts.maps[static_cast<std::size_t>(layout)][static_cast<std::size_t>(slot)];
    }
    // Without a layout only an audio model has a map of its own; an embedded-flash
    // model's map is this one.
    const chip_model_row* model = find_chip_model_row(device_key);
    // The null test must come first, because is_audio_model is given the row itself.
    if (model == nullptr || !is_audio_model(*model))
        return no;
    return fw_line_item_location(item_id);
}

}  // namespace zvbttool::zvbtdev
