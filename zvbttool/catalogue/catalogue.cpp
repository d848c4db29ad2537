// The device catalogue table and its question functions.

#include "zvbttool/catalogue/catalogue.h"

#include <algorithm>
#include <array>
#include <utility>

#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/chip_model_table.h"

namespace zvbttool::zvbtdev {
namespace {

// One row per catalogued build, in field order: key, project name, application,
// suffix, ROM name, family word, ROM generation, application class mask,
// release level, IC version, version major, version minor, segment, aux flag,
// alternate TX power item, reserved. Sorted by ROM id, then by key.
constexpr device_catalogue_entry catalogue_table[] = {
    {0x00108001, "ZV4101S_001",  "MHS",      "",      "",               0x4E00, 1, 0x1,      1, 0, 3, 0, 0, 0, 0, 0},
    {0x00208001, "ZV4101S_002",  "MHS",      "",      "",               0x4E00, 1, 0x1,      1, 0, 3, 0, 0, 0, 0, 0},
    {0x00308001, "ZV4101S_003",  "MHS",      "",      "",               0x4E00, 1, 0x1,      1, 0, 3, 0, 0, 0, 0, 0},
    {0x00408001, "ZV4101S_004",  "MHS",      "",      "",               0x4E00, 1, 0x1,      1, 0, 3, 0, 0, 0, 0, 0},
    {0x00418001, "ZV4101SM_004", "MHS",      "",      "",               0x4E00, 1, 0x1,      1, 0, 3, 0, 0, 0, 0, 0},
    {0x01008001, "ZV4101S_016",  "MHS",      "",      "k8001_MHS",      0x4E00, 1, 0x1,      2, 0, 3, 0, 0, 0, 0, 0},
    {0x01108001, "ZV4101S_017",  "MHS",      "",      "k8001_MHS",      0x4E00, 1, 0x1,      2, 0, 3, 0, 0, 0, 0, 0},
    {0x00108002, "ZV4102S_001",  "MHS",      "",      "",               0x4E00, 0, 0x1,      1, 0, 2, 0, 0, 0, 0, 0},
    {0x00208002, "ZV4102S_002",  "MHS",      "",      "",               0x4E00, 0, 0x1,      1, 0, 2, 0, 0, 0, 0, 0},
    {0x00308002, "ZV4102S_003",  "MHS",      "",      "",               0x4E00, 0, 0x1,      1, 0, 2, 0, 0, 0, 0, 0},
    {0x00418002, "ZV4102SM_004", "MHS",      "",      "",               0x4E00, 0, 0x1,      1, 0, 2, 0, 0, 0, 0, 0},
    {0x00508003, "ZV4103S_005",  "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 2, 0, 0, 0, 0, 0},
    {0x00608003, "ZV4103S_006",  "SHS",      "",      "k8003_SHS",      0x7E00, 1, 0x10,     2, 0, 2, 0, 0, 0, 0, 0},
    {0x00708003, "ZV4103S_007",  "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 2, 0, 0, 0, 0, 0},
    {0x00808003, "ZV4103S_008",  "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 2, 0, 0, 0, 0, 0},
    {0x00908003, "ZV4103S_009",  "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 2, 0, 0, 0, 0, 0},
    {0x00408004, "ZV4104S_004",  "MHS",      "",      "",               0x4E00, 0, 0x1,      1, 0, 2, 0, 0, 0, 0, 0},
    {0x00A08004, "ZV4104S_010",  "TestIC",   "",      "",               0x0000, 1, 0x1,      1, 0, 1, 0, 0, 0, 0, 0},
    {0x00608005, "ZV4105S_006",  "SHS",      "",      "",               0x7E00, 0, 0x10,     1, 0, 5, 0, 0, 0, 0, 0},
    {0x00608006, "ZV4106S_006",  "SHS",      "",      "",               0x0000, 0, 0x10,     1, 0, 6, 0, 0, 0, 0, 0},
    {0x00608007, "ZV4107S_006",  "SHS",      "WO",    "",               0x7E00, 0, 0x10,     1, 0, 7, 0, 0, 0, 0, 0},
    {0x00B18008, "ZV4108SM_011", "HIDM",     "2BAT",  "",               0x5E00, 1, 0x100,    1, 0, 1, 0, 0, 0, 0, 0},
    {0x00C18008, "ZV4108SM_012", "HIDM",     "",      "",               0x4E00, 0, 0x100,    1, 0, 1, 0, 0, 0, 0, 0},
    {0x00608009, "ZV4109S_006",  "SHS",      "WL",    "",               0x7E00, 0, 0x10,     1, 0, 7, 0, 0, 0, 0, 0},
    {0x00618009, "ZV4109SM_006", "AVD",      "",      "",               0x7E00, 1, 0x10,     1, 0, 0, 0, 0, 0, 0, 0},
    {0x0030800A, "ZV4110S_003",  "MHS",      "",      "",               0x4E00, 1, 0x1,      1, 0, 1, 0, 0, 0, 0, 0},
    {0x00D0800B, "ZV4111S_013",  "MHS",      "",      "",               0x4E00, 1, 0x1,      1, 0, 2, 0, 0, 0, 0, 0},
    {0x00E0800B, "ZV4111S_014",  "MHS",      "",      "",               0x4E00, 1, 0x1,      1, 0, 2, 0, 0, 0, 0, 0},
    {0x0120800B, "ZV4111S_018",  "MHS",      "",      "",               0x4E00, 0, 0x1,      2, 0, 2, 0, 0, 0, 0, 0},
    {0x0130800B, "ZV4111S_019",  "MHS",      "",      "",               0x4E00, 0, 0x1,      2, 0, 2, 0, 0, 0, 0, 0},
    {0x0260800B, "ZV4111S_038",  "MHS",      "",      "",               0x4E00, 0, 0x1,      2, 0, 2, 0, 0, 0, 0, 0},
    {0x0270800B, "ZV4111S_039",  "MHS",      "",      "",               0x4E00, 0, 0x1,      2, 0, 2, 0, 0, 0, 0, 0},
    {0x0060800C, "ZV4112S_006",  "SHS",      "",      "",               0x0000, 1, 0x10,     1, 0, 5, 0, 0, 0, 0, 0},
    {0x00F2800D, "ZV4113GM_015", "HIDBr",    "",      "",               0x0000, 0, 0x100,    1, 0, 9, 0, 0, 0, 0, 0},
    {0x00F3800D, "ZV4113QN_015", "BB",       "",      "",               0x0000, 0, 0x1000,   1, 0, 9, 0, 0, 0, 0, 0},
    {0x00B1800E, "ZV4114SM_011", "HIDM",     "2BAT",  "",               0x5E00, 1, 0x100,    1, 0, 2, 0, 0, 0, 0, 0},
    {0x00B1800F, "ZV4115SM_011", "HIDM",     "2BAT",  "",               0x4E00, 1, 0x100,    1, 0, 3, 0, 0, 0, 0, 0},
    {0x00B18010, "ZV4116SM_011", "HIDM",     "2BAT",  "",               0x5E00, 1, 0x100,    1, 0, 5, 0, 0, 0, 0, 0},
    {0x01618010, "ZV4116SM_022", "HIDM",     "1BAT",  "",               0x5E00, 1, 0x100,    1, 0, 5, 0, 0, 0, 0, 0},
    {0x01808010, "ZV4116S_024",  "HIDM",     "2BAT",  "",               0x5E00, 1, 0x100,    2, 0, 5, 0, 0, 0, 0, 0},
    {0x01908010, "ZV4116S_025",  "HIDM",     "1BAT",  "",               0x5E00, 1, 0x100,    2, 0, 5, 0, 0, 0, 0, 0},
    {0x01C18010, "ZV4116SM_028", "SPP",      "",      "",               0x0000, 1, 0x100000, 1, 0, 4, 0, 0, 0, 0, 0},
    {0x01F08011, "ZV4117S_031",  "HIDM",     "2BAT",  "",               0x5E00, 1, 0x100,    2, 0, 6, 0, 0, 0, 0, 0},
    {0x01F18011, "ZV4117SM_031", "HIDM",     "2BAT",  "k8011_HIDM",     0x5E00, 1, 0x100,    2, 0, 6, 0, 0, 0, 0, 0},
    {0x02108011, "ZV4117S_033",  "HIDM",     "1BAT",  "",               0x5E00, 1, 0x100,    2, 0, 6, 0, 0, 0, 0, 0},
    {0x02C08011, "ZV4117S_044",  "HIDM",     "LIBAT", "",               0x5E00, 1, 0x100,    2, 0, 6, 0, 0, 0, 0, 0},
    {0x01818012, "ZV4118SM_024", "HIDBr",    "2BAT",  "",               0x5E00, 1, 0x100,    1, 0, 5, 0, 0, 0, 0, 0},
    {0x02538013, "ZV4119QN_037", "BB",       "",      "",               0x0000, 0, 0x1000,   1, 0, 4, 0, 0, 0, 0, 0},
    {0x01818014, "ZV4120SM_024", "HIDBr",    "2BAT",  "k8014_HIDBr",    0x5E00, 2, 0x100,    2, 1, 1, 1, 0, 1, 0, 0},
    {0x02A08015, "ZV4121S_042",  "HIDBr",    "2BAT",  "k8015_HIDBr",    0x5E00, 2, 0x100,    2, 0, 7, 1, 0, 0, 0, 0},
    {0x01F18016, "ZV4122SM_031", "HIDM",     "2BAT",  "k8016_HIDM",     0x5E00, 2, 0x100,    1, 0, 2, 3, 0, 1, 0, 0},
    {0x02118016, "ZV4122SM_033", "HIDM",     "1BAT",  "k8016_HIDM",     0x5E00, 2, 0x100,    1, 0, 2, 3, 0, 1, 0, 0},
    {0x02C18016, "ZV4122SM_044", "HIDM",     "LBAT",  "k8016_HIDM",     0x5E00, 2, 0x100,    1, 0, 2, 3, 0, 1, 0, 0},
    {0x03308017, "ZV4123S_051",  "HIDBr",    "2BAT",  "k8017_HIDBr",    0x4E00, 2, 0x100,    2, 0, 1, 1, 0, 0, 0, 0},
    {0x03418017, "ZV4123SM_052", "HIDBr",    "2BAT",  "k8017_HIDBr",    0x4E00, 2, 0x100,    2, 1, 1, 1, 0, 0, 0, 0},
    {0x04208017, "ZV4123S_066",  "HIDBr",    "LIBAT", "k8017_HIDBr",    0x4E00, 2, 0x100,    2, 0, 1, 1, 0, 0, 0, 0},
    {0x03818018, "ZV4124SM_056", "HIDM",     "2BAT",  "k8018_HIDM",     0x4E00, 2, 0x100,    2, 1, 0, 1, 0, 0, 1, 0},
    {0x04A08019, "ZV4125S_074",  "HIDM",     "2BAT",  "k8019_HIDM",     0x4E00, 2, 0x100,    2, 1, 2, 1, 0, 0, 1, 0},
    {0x05108019, "ZV4125S_081",  "HIDBr",    "2BAT",  "k8019_HIDBr",    0x4E00, 2, 0x100,    1, 1, 2, 1, 0, 0, 1, 0},
    {0x05208019, "ZV4125S_082",  "HIDBr",    "LIBAT", "k8019_HIDBr",    0x4E00, 2, 0x100,    1, 0, 2, 1, 0, 0, 1, 0},
    {0x02A0801A, "ZV4126S_042",  "HIDBr",    "1BAT",  "k801a_HIDBr",    0x5E00, 2, 0x100,    1, 0, 7, 1, 0, 0, 0, 0},
    {0x0510801B, "ZV4127S_081",  "HIDBr",    "2BAT",  "k801b_HIDBr",    0x4E00, 2, 0x100,    2, 1, 2, 1, 0, 0, 1, 0},
    {0x0520801B, "ZV4127S_082",  "HIDBr",    "LIBAT", "k801b_HIDBr",    0x4E00, 2, 0x100,    2, 0, 2, 1, 0, 0, 1, 0},
    {0x0661801C, "ZV4128SM_102", "MFIGP",    "3BAT",  "k801c_MFIGP",    0x4E00, 2, 0x100,    2, 1, 1, 1, 0, 0, 0, 0},
    {0x0751801C, "ZV4128SM_117", "MFIGP",    "2BAT",  "k801c_MFIGP",    0x4E00, 2, 0x100,    1, 1, 1, 1, 0, 0, 0, 0},
    {0x0761801C, "ZV4128SM_118", "MFIGP",    "LIBAT", "k801c_MFIGP",    0x4E00, 2, 0x100,    1, 1, 1, 1, 0, 0, 0, 0},
    {0x0661801D, "ZV4129SM_102", "MFIGP",    "3BAT",  "k801d_MFIGP",    0x4E00, 2, 0x100,    2, 1, 2, 2, 0, 0, 0, 0},
    {0x0751801D, "ZV4129SM_117", "MFIGP",    "2BAT",  "k801d_MFIGP",    0x4E00, 2, 0x100,    2, 1, 2, 2, 0, 0, 0, 0},
    {0x0761801D, "ZV4129SM_118", "MFIGP",    "LIBAT", "k801d_MFIGP",    0x4E00, 2, 0x100,    2, 1, 2, 2, 0, 0, 0, 0},
    {0x0661801E, "ZV4130SM_102", "MFIGP",    "3BAT",  "k801e_MFIGP",    0x4E00, 2, 0x100,    2, 1, 3, 3, 0, 0, 0, 0},
    {0x0751801E, "ZV4130SM_117", "MFIGP",    "2BAT",  "k801e_MFIGP",    0x4E00, 2, 0x100,    2, 1, 3, 3, 0, 0, 0, 0},
    {0x0761801E, "ZV4130SM_118", "MFIGP",    "LIBAT", "k801e_MFIGP",    0x4E00, 2, 0x100,    2, 1, 3, 3, 0, 0, 0, 0},
    {0x01728201, "ZV4201GM_023", "BB",       "",      "",               0x0000, 1, 0x1000,   1, 0, 4, 0, 0, 0, 0, 0},
    {0x01738201, "ZV4201QN_023", "BB",       "",      "",               0x0000, 1, 0x1000,   1, 0, 4, 0, 0, 0, 0, 0},
    {0x01E28201, "ZV4201GM_030", "BB",       "",      "",               0x0000, 1, 0x1000,   1, 0, 4, 0, 0, 0, 0, 0},
    {0x02338202, "ZV4202QN_035", "HIDH",     "",      "k8202_HIDH",     0x5E00, 2, 0x1000,   2, 1, 1, 1, 0, 0, 0, 0},
    {0x01A18501, "ZV4301SM_026", "AG",       "",      "",               0x4E00, 1, 0x1,      1, 0, 1, 0, 0, 0, 0, 0},
    {0x01A18502, "ZV4302SM_026", "CaID",     "",      "",               0x4E00, 1, 0x1,      1, 0, 0, 0, 0, 0, 0, 0},
    {0x01A18503, "ZV4303SM_026", "AnTSL",    "",      "",               0x4E00, 1, 0x1,      1, 0, 0, 0, 0, 0, 0, 0},
    {0x01B08504, "ZV4304S_027",  "MHS",      "",      "",               0x4E00, 1, 0x1,      1, 0, 2, 0, 0, 0, 0, 0},
    {0x01A18505, "ZV4305SM_026", "WTVAD",    "",      "",               0x5400, 1, 0x1,      1, 0, 0, 0, 0, 0, 0, 0},
    {0x01A18506, "ZV4306SM_026", "AGMP",     "",      "",               0x4E00, 1, 0x1,      1, 0, 0, 0, 0, 0, 0, 0},
    {0x02208507, "ZV4307S_034",  "MHS",      "",      "",               0x4E00, 1, 0x1,      2, 0, 3, 0, 0, 0, 0, 0},
    {0x01A18508, "ZV4308SM_026", "AG",       "",      "",               0x4E00, 2, 0x1,      1, 1, 0, 1, 3, 1, 0, 0},
    {0x02D08509, "ZV4309S_045",  "MHS",      "",      "",               0x4E00, 0, 0x1,      2, 0, 3, 0, 0, 0, 0, 0},
    {0x0360850A, "ZV4310S_054",  "MHS",      "",      "k850a_MHS",      0x4600, 2, 0x1,      2, 0, 2, 2, 2, 0, 0, 0},
    {0x0360850B, "ZV4311S_054",  "MHS",      "",      "k850b_MHS",      0x4600, 2, 0x1,      2, 0, 3, 3, 2, 0, 0, 0},
    {0x03B0850B, "ZV4311S_059",  "MHS",      "",      "k850b_MHS",      0x4600, 2, 0x1,      2, 0, 3, 3, 0, 0, 0, 0},
    {0x01A1850C, "ZV4312SM_026", "AG",       "",      "k850c_AG",       0x4E00, 2, 0x1,      2, 1, 1, 2, 3, 1, 0, 0},
    {0x0360850D, "ZV4313S_054",  "HS",       "",      "k850d_HS",       0x4600, 2, 0x1,      2, 0, 2, 4, 3, 0, 0, 0},
    {0x03B0850D, "ZV4313S_059",  "HS",       "",      "k850d_HS",       0x4600, 2, 0x1,      2, 0, 2, 4, 1, 0, 0, 0},
    {0x02D0850E, "ZV4314S_045",  "MHS",      "",      "k850e_MHS",      0x4E00, 2, 0x1,      2, 0, 4, 0, 1, 0, 0, 0},
    {0x01408A01, "ZV4501S_020",  "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 3, 0, 0, 0, 0, 0},
    {0x01508A01, "ZV4501S_021",  "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 3, 0, 0, 0, 0, 0},
    {0x01418A02, "ZV4502SM_020", "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 3, 0, 0, 0, 0, 0},
    {0x02008A02, "ZV4502S_032",  "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 4, 0, 0, 0, 0, 0},
    {0x02408A02, "ZV4502S_036",  "SHS",      "",      "k8a02_SHS",      0x7E00, 1, 0x10,     2, 0, 4, 0, 0, 0, 0, 0},
    {0x02808A02, "ZV4502S_040",  "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 4, 0, 0, 0, 0, 0},
    {0x03208A02, "ZV4502S_050",  "SHS",      "",      "",               0x7E00, 1, 0x10,     2, 0, 4, 0, 0, 0, 0, 0},
    {0x02908A03, "ZV4503S_041",  "SHS",      "",      "",               0x7E00, 1, 0x10,     1, 0, 1, 0, 0, 0, 0, 0},
    {0x02B08A03, "ZV4503S_043",  "SHS",      "",      "k8a03_SHS",      0x7E00, 1, 0x10,     1, 0, 1, 0, 4, 0, 0, 0},
    {0x02E08A03, "ZV4503S_046",  "SHS",      "",      "k8a03_SHS",      0x7E00, 1, 0x10,     2, 0, 1, 0, 0, 0, 0, 0},
    {0x02F08A03, "ZV4503S_047",  "SHS",      "",      "k8a03_SHS",      0x7E00, 1, 0x10,     2, 0, 1, 0, 4, 0, 0, 0},
    {0x00618A04, "ZV4504SM_006", "AVD",      "",      "k8a04_AVD",      0x7E00, 2, 0x10,     2, 0, 0, 1, 0, 1, 0, 0},
    {0x02E08A05, "ZV4505S_046",  "SHS",      "",      "k8a05_SHS",      0x7E00, 3, 0x10,     2, 0, 2, 1, 4, 0, 0, 0},
    {0x02E18A05, "ZV4505SM_046", "SPK02",    "",      "k8a05_SPK02",    0x7E00, 3, 0x10,     2, 1, 0, 1, 4, 0, 0, 0},
    {0x02F08A05, "ZV4505S_047",  "SHS",      "",      "k8a05_SHS",      0x7E00, 3, 0x10,     2, 0, 2, 1, 4, 0, 0, 0},
    {0x03908A05, "ZV4505S_057",  "SHS",      "",      "k8a05_SHS",      0x7E00, 3, 0x10,     2, 0, 2, 1, 4, 0, 0, 0},
    {0x03A08A05, "ZV4505S_058",  "SHS",      "",      "k8a05_SHS",      0x7E00, 3, 0x10,     1, 0, 2, 1, 4, 0, 0, 0},
    {0x03A18A05, "ZV4505SM_058", "SHS",      "",      "k8a05_SHS",      0x7E00, 3, 0x10,     1, 1, 2, 1, 4, 0, 0, 0},
    {0x03F18A05, "ZV4505SM_063", "SPK03",    "",      "k8a05_SPK03",    0x7E00, 3, 0x10,     2, 1, 0, 1, 4, 0, 0, 0},
    {0x04318A05, "ZV4505SM_067", "SPK02",    "",      "k8a05_SPK02",    0x7E00, 3, 0x10,     2, 1, 1, 1, 2, 0, 0, 0},
    {0x04418A05, "ZV4505SM_068", "CARKIT01", "",      "k8a05_CARKIT01", 0x7E00, 3, 0x10,     2, 1, 0, 1, 4, 0, 0, 0},
    {0x04518A05, "ZV4505SM_069", "SPK04",    "",      "k8a05_SPK04",    0x7E00, 3, 0x10,     2, 1, 0, 0, 2, 0, 0, 0},
    {0x03508A06, "ZV4506S_053",  "SRC",      "",      "k8a06_SRC",      0x7E00, 3, 0x10,     2, 0, 3, 1, 0, 0, 0, 0},
    {0x06508A06, "ZV4506S_101",  "SRC",      "",      "k8a06_SRC",      0x7E00, 3, 0x10,     2, 0, 3, 1, 0, 0, 0, 0},
    {0x03518A07, "ZV4507SM_053", "SHS",      "",      "k8a07_SHS",      0x7E00, 3, 0x10,     2, 0, 4, 1, 4, 0, 0, 0},
    {0x03C08A07, "ZV4507S_060",  "SHS",      "",      "k8a07_SHS",      0x7E00, 3, 0x10,     2, 0, 4, 1, 4, 0, 0, 0},
    {0x04008A07, "ZV4507S_064",  "SHS",      "",      "k8a07_SHS",      0x7E00, 3, 0x10,     2, 0, 4, 1, 4, 0, 0, 0},
    {0x04108A07, "ZV4507S_065",  "SHS",      "",      "k8a07_SHS",      0x7E00, 3, 0x10,     2, 0, 4, 1, 4, 0, 0, 0},
    {0x03508A08, "ZV4508S_053",  "SPK",      "",      "k8a08_SPK",      0x7E00, 3, 0x10,     2, 0, 5, 1, 0, 0, 0, 0},
    {0x03C08A08, "ZV4508S_060",  "SPK",      "",      "k8a08_SPK",      0x7E00, 3, 0x10,     2, 0, 5, 1, 6, 0, 0, 0},
    {0x04008A08, "ZV4508S_064",  "SPK",      "",      "k8a08_SPK",      0x7E00, 3, 0x10,     2, 0, 5, 1, 0, 0, 0, 0},
    {0x04608A08, "ZV4508S_070",  "SPK",      "",      "k8a08_SPK",      0x7E00, 3, 0x10,     2, 0, 5, 1, 4, 0, 0, 0},
    {0x04508A09, "ZV4509S_069",  "SPK",      "",      "k8a09_SPK",      0x7E00, 3, 0x10,     2, 1, 6, 0, 2, 0, 0, 0},
    {0x04918A0A, "ZV4510SM_073", "SPK02",    "",      "k8a0a_SPK02",    0x8E00, 3, 0x10,     1, 1, 0, 1, 0, 0, 0, 0},
    {0x04E18A0A, "ZV4510SM_078", "SPK03",    "",      "k8a0a_SPK03",    0x8E00, 3, 0x10,     2, 1, 0, 0, 1, 0, 0, 0},
    {0x05018A0A, "ZV4510SM_080", "SPK02",    "",      "k8a0a_SPK02",    0x8E00, 3, 0x10,     1, 1, 0, 1, 7, 0, 0, 0},
    {0x04B08A0B, "ZV4511S_075",  "SPK",      "",      "k8a0b_SPK",      0x8E00, 3, 0x10,     1, 1, 1, 1, 5, 0, 0, 0},
    {0x04C08A0B, "ZV4511S_076",  "SPK",      "",      "k8a0b_SPK",      0x8E00, 3, 0x10,     1, 1, 1, 1, 3, 0, 0, 0},
    {0x04D08A0B, "ZV4511S_077",  "SPK",      "",      "k8a0b_SPK",      0x8E00, 3, 0x10,     1, 1, 1, 1, 1, 0, 0, 0},
    {0x04F08A0B, "ZV4511S_079",  "SPK",      "",      "k8a0b_SPK",      0x8E00, 3, 0x10,     1, 1, 1, 1, 4, 0, 0, 0},
    {0x05308A0B, "ZV4511S_083",  "SPK",      "",      "k8a0b_SPK",      0x8E00, 3, 0x10,     1, 0, 1, 1, 0, 0, 0, 0},
    {0x04308A0C, "ZV4512S_067",  "SPK02",    "",      "k8a0c_SPK02",    0x7E00, 3, 0x10,     2, 1, 7, 1, 2, 0, 0, 0},
    {0x05408A0D, "ZV4513S_084",  "SPK",      "",      "k8a0d_SPK",      0x8E00, 3, 0x10,     2, 1, 1, 1, 1, 0, 0, 0},
    {0x05508A0D, "ZV4513S_085",  "SPK",      "",      "k8a0d_SPK",      0x8E00, 3, 0x10,     2, 1, 1, 1, 3, 0, 0, 0},
    {0x05608A0D, "ZV4513S_086",  "SPK",      "",      "k8a0d_SPK",      0x8E00, 3, 0x10,     2, 1, 1, 1, 4, 0, 0, 0},
    {0x05708A0D, "ZV4513S_087",  "SPK",      "",      "k8a0d_SPK",      0x8E00, 3, 0x10,     2, 1, 1, 1, 5, 0, 0, 0},
    {0x05B08A0D, "ZV4513S_091",  "SPK",      "",      "k8a0d_SPK",      0x8E00, 3, 0x10,     2, 1, 1, 1, 3, 0, 0, 0},
    {0x05818A0E, "ZV4514SM_088", "SPK03",    "",      "k8a0e_SPK03",    0x8E00, 3, 0x10,     2, 1, 0, 0, 1, 0, 0, 0},
    {0x05A18A0F, "ZV4515SM_090", "SPPAU",    "",      "k8a0f_SPPAU",    0x8E00, 3, 0x10,     2, 1, 1, 1, 0, 0, 0, 0},
    {0x05A18A10, "ZV4516SM_090", "GU",       "",      "k8a10_GU",       0x8E00, 3, 0x10,     1, 1, 0, 1, 0, 0, 0, 0},
    {0x05A18A11, "ZV4517SM_090", "SPK02",    "",      "k8a11_SPK02",    0x8E00, 3, 0x10,     2, 1, 0, 1, 0, 0, 0, 0},
    {0x05918A12, "ZV4518SM_089", "SPPAU",    "",      "k8a12_SPPAU",    0x8E00, 3, 0x10,     2, 1, 1, 1, 7, 0, 0, 0},
    {0x05918A13, "ZV4519SM_089", "SPPAU",    "",      "k8a13_SPPAU",    0x8E00, 3, 0x10,     2, 1, 1, 1, 2, 0, 0, 0},
    {0x05918A14, "ZV4520SM_089", "SPPAU",    "",      "k8a14_SPPAU",    0x8E00, 3, 0x10,     2, 1, 1, 2, 2, 0, 0, 0},
    {0x05918A15, "ZV4521SM_089", "SPPAU",    "",      "k8a15_SPPAU",    0x8E00, 3, 0x10,     2, 1, 1, 2, 7, 0, 0, 0},
    {0x05A18A16, "ZV4522SM_090", "SPPAU",    "",      "k8a16_SPPAU",    0x8E00, 3, 0x10,     2, 1, 1, 2, 0, 0, 0, 0},
    {0x05C18A17, "ZV4523SM_092", "CSD",      "",      "k8a17_CSD",      0x7E00, 3, 0x10,     2, 1, 0, 1, 2, 0, 0, 0},
    {0x05B08A18, "ZV4524S_091",  "SPK",      "",      "k8a18_SPK",      0x8E00, 3, 0x10,     2, 1, 3, 1, 3, 0, 0, 0},
    {0x05D08A19, "ZV4525S_093",  "SPK",      "",      "k8a19_SPK",      0x8E00, 3, 0x10,     2, 1, 3, 1, 0, 0, 0, 0},
    {0x05F18A1A, "ZV4526SM_095", "nSPK01",   "",      "k8a1a_nSPK01",   0x8E00, 3, 0x10,     1, 1, 0, 1, 1, 0, 0, 0},
    {0x05E18A1B, "ZV4527SM_094", "SPK02",    "",      "k8a1b_SPK02",    0x8E00, 3, 0x10,     2, 1, 4, 1, 0, 0, 0, 0},
    {0x05F18A1E, "ZV4530SM_095", "nSPK01",   "",      "k8a1e_nSPK01",   0x8E00, 3, 0x10,     2, 1, 1, 1, 1, 0, 0, 0},
    {0x05F18A1F, "ZV4531SM_095", "SPKs",     "",      "k8a1f_SPKs",     0x8E00, 3, 0x10,     1, 1, 0, 1, 1, 0, 0, 0},
    {0x05F08A20, "ZV4532S_095",  "SPKs",     "",      "k8a20_SPKs",     0x8E00, 3, 0x10,     2, 1, 5, 1, 1, 0, 0, 0},
    {0x05F18A20, "ZV4532SM_095", "SPKs",     "",      "k8a20_SPKs",     0x8E00, 3, 0x10,     2, 1, 1, 1, 1, 0, 0, 0},
    {0x05F18A21, "ZV4533SM_095", "nSPK02",   "",      "k8a21_nSPK02",   0x8E00, 3, 0x10,     1, 1, 0, 1, 1, 0, 0, 0},
    {0x05F18A22, "ZV4534SM_095", "nSPK02",   "",      "k8a22_nSPK02",   0x8E00, 3, 0x10,     2, 1, 1, 1, 1, 0, 0, 0},
    {0x05F18A25, "ZV4537SM_095", "nSPK03",   "",      "k8a25_nSPK03",   0x8E00, 3, 0x10,     1, 1, 1, 1, 1, 0, 0, 0},
    {0x05F18A26, "ZV4538SM_095", "nSPK03",   "",      "k8a26_nSPK03",   0x8E00, 3, 0x10,     1, 1, 2, 1, 1, 0, 0, 0},
    {0x01D19001, "ZV4601SM_029", "TestIC",   "",      "",               0x0000, 1, 0x100000, 0, 0, 1, 0, 0, 0, 0, 0},
    {0x03019002, "ZV4602SM_048", "MOBILE",   "",      "",               0x4F00, 2, 0x100000, 1, 0, 4, 1, 0, 0, 0, 0},
    {0x0231A001, "ZV4701SM_035", "SPP02",    "",      "ka001_SPP02",    0x5E00, 2, 0x100000, 2, 1, 1, 1, 2, 1, 0, 0},
    {0x0231A002, "ZV4702SM_035", "SPP03",    "",      "ka002_SPP03",    0x5E00, 2, 0x100000, 2, 1, 1, 1, 3, 1, 0, 0},
    {0x0231A003, "ZV4703SM_035", "SPP01",    "",      "ka003_SPP01",    0x5E00, 2, 0x100000, 2, 1, 2, 2, 1, 1, 0, 0},
    {0x0231A004, "ZV4704SM_035", "SPP02",    "",      "ka004_SPP02",    0x5E00, 2, 0x100000, 2, 1, 1, 2, 2, 1, 0, 0},
    {0x0311A004, "ZV4704SM_049", "SPP02",    "",      "ka004_SPP02",    0x5E00, 2, 0x100000, 2, 1, 1, 2, 2, 1, 0, 0},
    {0x0231A005, "ZV4705SM_035", "SPP03",    "",      "ka005_SPP03",    0x5E00, 2, 0x100000, 2, 1, 1, 2, 3, 1, 0, 0},
    {0x0231A006, "ZV4706SM_035", "SPP05",    "",      "ka006_SPP05",    0x5E00, 2, 0x100000, 2, 1, 1, 2, 5, 1, 0, 0},
    {0x0311A006, "ZV4706SM_049", "SPP05",    "",      "ka006_SPP05",    0x5E00, 2, 0x100000, 2, 1, 1, 2, 5, 1, 0, 0},
    {0x0231A007, "ZV4707SM_035", "SPP02",    "",      "ka007_SPP02",    0x5E00, 2, 0x100000, 2, 1, 1, 3, 0, 1, 0, 0},
    {0x0311A007, "ZV4707SM_049", "SPP02",    "",      "ka007_SPP02",    0x5E00, 2, 0x100000, 2, 1, 1, 3, 0, 1, 0, 0},
    {0x0231A008, "ZV4708SM_035", "SPP03",    "",      "ka008_SPP03",    0x5E00, 2, 0x100000, 2, 1, 1, 3, 0, 1, 0, 0},
    {0x0231A009, "ZV4709SM_035", "SPP05",    "",      "ka009_SPP05",    0x5E00, 2, 0x100000, 2, 1, 1, 3, 0, 1, 0, 0},
    {0x0311A009, "ZV4709SM_049", "SPP05",    "",      "ka009_SPP05",    0x5E00, 2, 0x100000, 2, 1, 1, 3, 0, 1, 0, 0},
    {0x0371A00A, "ZV4710SM_055", "SPP",      "",      "ka00a_SPP",      0x4E00, 2, 0x100000, 0, 1, 0, 1, 5, 1, 1, 0},
    {0x0230A00B, "ZV4711S_035",  "SPP",      "",      "ka00b_SPP",      0x5E00, 2, 0x100000, 2, 1, 8, 3, 5, 1, 0, 0},
    {0x0231A00B, "ZV4711SM_035", "SPP",      "",      "ka00b_SPP",      0x5E00, 2, 0x100000, 2, 1, 1, 4, 5, 1, 0, 0},
    {0x0230A00C, "ZV4712S_035",  "SPP",      "",      "ka00c_SPP",      0x5E00, 2, 0x100000, 2, 1, 8, 3, 3, 1, 0, 0},
    {0x0231A00C, "ZV4712SM_035", "SPP",      "",      "ka00c_SPP",      0x5E00, 2, 0x100000, 1, 1, 1, 4, 5, 1, 0, 0},
    {0x03D1A00D, "ZV4713SM_061", "SPP03",    "",      "ka00d_SPP03",    0x5E00, 2, 0x100000, 2, 1, 1, 4, 5, 1, 0, 0},
    {0x03E1A00D, "ZV4713SM_062", "SPP05",    "",      "ka00d_SPP05",    0x5E00, 2, 0x100000, 2, 1, 1, 4, 5, 1, 0, 0},
    {0x0371A00E, "ZV4714SM_055", "SPP",      "",      "ka00e_SPP",      0x4E00, 2, 0x100000, 2, 1, 1, 1, 5, 1, 0, 0},
    {0x0471A00F, "ZV4715SM_071", "BLEDK",    "",      "ka00f_BLEDK",    0x4E00, 2, 0x100000, 2, 1, 1, 1, 0, 0, 1, 0},
    {0x0481A00F, "ZV4715SM_072", "BLEDK",    "",      "ka00f_BLEDK",    0x4E00, 2, 0x100000, 2, 1, 1, 1, 0, 0, 1, 0},
    {0x0471A010, "ZV4716SM_071", "BLEDK",    "",      "ka010_BLEDK",    0x4E00, 2, 0x100000, 1, 1, 2, 2, 0, 0, 1, 0},
    {0x0481A010, "ZV4716SM_072", "BLEDK",    "",      "ka010_BLEDK",    0x4E00, 2, 0x100000, 2, 1, 2, 2, 0, 0, 1, 0},
    {0x0481A011, "ZV4717SM_072", "BLETR",    "",      "ka011_BLETR",    0x4E00, 2, 0x100000, 1, 1, 0, 1, 0, 0, 1, 0},
    {0x0481A012, "ZV4718SM_072", "BLETR",    "",      "ka012_BLETR",    0x4E00, 2, 0x100000, 2, 1, 1, 1, 0, 0, 1, 0},
    {0x0371A013, "ZV4719SM_055", "SPP",      "",      "ka013_SPP",      0x4E00, 2, 0x100000, 2, 1, 1, 2, 5, 1, 0, 0},
    {0x0371A014, "ZV4720SM_055", "SPP",      "",      "ka014_SPP",      0x4E00, 2, 0x100000, 2, 1, 1, 3, 5, 1, 0, 0},
    {0x0371A016, "ZV4722SM_055", "SPP",      "",      "ka016_SPP",      0x4E00, 2, 0x100000, 1, 1, 1, 4, 5, 1, 0, 0},
    {0x03D1A01A, "ZV4726SM_061", "SPP03",    "",      "ka01a_SPP03",    0x5E00, 2, 0x100000, 2, 1, 1, 5, 5, 1, 0, 0},
    {0x03E1A01A, "ZV4726SM_062", "SPP05",    "",      "ka01a_SPP05",    0x5E00, 2, 0x100000, 2, 1, 1, 5, 5, 1, 0, 0},
    {0x0481A01B, "ZV4727SM_072", "BLETR",    "",      "ka01b_BLETR",    0x4E00, 2, 0x100000, 2, 1, 1, 2, 0, 0, 1, 0},
    {0x07D0A01D, "ZV4729S_125",  "SPP",      "",      "ka01d_SPP",      0x4E00, 2, 0x100000, 2, 1, 1, 1, 5, 1, 0, 0},
    {0x08A1A01F, "ZV4731SM_138", "SPP",      "",      "ka01f_SPP",      0x4E00, 2, 0x100000, 1, 1, 0, 1, 5, 1, 0, 0},
    {0x08A1A021, "ZV4733SM_138", "SPP",      "",      "ka021_SPP",      0x4E00, 2, 0x100000, 2, 1, 1, 1, 5, 1, 0, 0},
};

// The row count comes from the array itself, so the index, the checks below and the lookup follow
// the table when rows are added or removed. It is a compile-time constant because it also sizes
// the index array.
constexpr std::size_t catalogue_size = std::size(catalogue_table);
// This pins the number of rows, so a row lost or doubled in an edit stops the build. Adding a
// device on purpose means raising this number too. It also shows that the table is not empty,
// which the key check relies on when it reads the entry at catalogue_size - 1.
static_assert(catalogue_size == 199);

// Keys in ascending order with their row numbers, so a lookup is a binary search.
// Keys are unique, so this finds the same row as a scan from the first row would.
constexpr auto catalogue_index = [] {
    // Each pair holds the key first and the row number second, because pairs compare by their
    // first member before the second. Sixteen bits are ample for the row number, as the highest
    // one is 198.
    std::array<std::pair<std::uint32_t, std::uint16_t>, catalogue_size> index{};
    // The fill follows table order, which runs by ROM id and so is not ascending by whole key. Row
    // 6 has key 0x01108001 and row 7 has 0x00108002, a smaller number, so a binary search over the
    // table itself would miss rows.
    for (std::size_t row = 0; row < catalogue_size; ++row)
        index[row] = {catalogue_table[row].device_key, static_cast<std::uint16_t>(row)};
    // The sort moves only the pairs and leaves the table in its own order. After it, entry 0 is
    // {0x00108001, 0} and entry 1 is {0x00108002, 7}, because 0x00108002 is the second smallest
    // key although it stands in row 7. The whole lambda runs at compile time, so nothing is sorted
    // at start-up and no lookup can see a half-built index.
    std::sort(index.begin(), index.end());
    // The finished array is returned by value and becomes the constant itself, so it needs no
    // locking when several threads look up keys.
    return index;
}();

// Checks the two rules the lookup depends on, reading the sorted index and not the table. Sorting
// puts equal keys side by side, so one pass over neighbours finds a duplicate wherever its rows
// stand in the table. The reserved value is the largest 32-bit number, so it could only be in the
// last entry, and one comparison there is enough.
constexpr bool catalogue_keys_valid()
{
    // The loop starts at 1 because each step looks back at entry i - 1.
    for (std::size_t i = 1; i < catalogue_size; ++i) {
        // Only the keys are compared. Comparing whole pairs would never find a duplicate, because
        // two rows with the same key still have different row numbers.
        if (catalogue_index[i - 1].first == catalogue_index[i].first)
            return false;
    }
    // 0xFFFFFFFF ends the table in stored form and is never a row.
    return catalogue_index[catalogue_size - 1].first != 0xFFFFFFFFu;
}
// Without unique keys, a lookup would reach only one of the rows that share a key and the others
// would be dead data. The check costs nothing at run time.
static_assert(catalogue_keys_valid(), "catalogue keys must be unique and never 0xFFFFFFFF");

// Checks the text lengths and the number ranges of each row at compile time, so a value outside
// them cannot reach the functions below. It reads the table directly, since the order of rows does
// not matter here.
constexpr bool catalogue_texts_valid()
{
    // The row is taken by reference, and a single bad row is enough to fail the whole check.
    for (const device_catalogue_entry& row : catalogue_table) {
        // The lengths leave out the terminating zero, so a character buffer for these texts needs
        // one more byte. Both limits are reached by present rows: "ZV4117SM_031" has 12 characters
        // and "k8a05_CARKIT01" has 14. The numeric limits are inclusive as well: release level 0
        // to 2, segment 0 to 7, ROM generation 0 to 3.
        if (std::char_traits<char>::length(row.project_name) > 12 ||
            std::char_traits<char>::length(row.rom_name) > 14 || row.release_level > 2 ||
            row.segment > 7 || row.rom_generation > 3)
            return false;
    }
    return true;
}
// The build also stops here when a release level, segment or ROM generation is out of range, so
// look at the number columns too if the names of a new row are short enough.
static_assert(catalogue_texts_valid(), "project names hold at most 12, ROM names at most 14 characters");

// Ties an application class number to a ROM id. All builds with the same ROM id share the class,
// so one row here can serve several catalogue rows: {2, 0x8A05} covers each of the 0x8A05 keys,
// from 0x02E08A05 to 0x04518A05.
struct app_class_row {
    // The class number, 1 to 6 in the rows below. It is a different scale from the application
    // class mask in the catalogue, which holds values such as 0x10 or 0x100000, so the two must
    // not be compared or mixed.
    int app_class;
    // This is the low half of a device key. The upper half, which tells builds of one ROM id
    // apart, is not kept here.
    std::uint16_t rom_id;
};

// Application class by ROM id, in table order; the first match wins.
constexpr app_class_row app_class_rows[] = {
    {1, 0x8001}, {1, 0x8002}, {1, 0x8504}, {1, 0x8507}, {1, 0x8501}, {1, 0x8502}, {1, 0x8506}, {1, 0x8508},
    {1, 0x850C}, {1, 0x8505}, {1, 0x800B}, {1, 0x8509}, {1, 0x850E},
    {2, 0x8003}, {2, 0x8A01}, {2, 0x8A02}, {2, 0x8A03}, {2, 0x8007}, {2, 0x8009}, {2, 0x8A05}, {2, 0x8A17},
    {2, 0x8A06}, {2, 0x8A07}, {2, 0x8A08}, {2, 0x8A0A}, {2, 0x8A0B}, {2, 0x8A0D}, {2, 0x8A18}, {2, 0x8A19},
    {2, 0x8A1A}, {2, 0x8A1E}, {2, 0x8A21}, {2, 0x8A22}, {2, 0x8A25}, {2, 0x8A26}, {2, 0x8A1F}, {2, 0x8A20},
    {2, 0x8A0F}, {2, 0x8A16}, {2, 0x8A0E}, {2, 0x8A11}, {2, 0x8A1B}, {2, 0x8A12}, {2, 0x8A15}, {2, 0x8A13},
    {2, 0x8A14}, {2, 0x8A09}, {2, 0x8A0C},
    {3, 0x800E}, {3, 0x800F}, {3, 0x8010}, {3, 0x8011}, {3, 0x8012}, {3, 0x8014}, {3, 0x8015}, {3, 0x8016},
    {3, 0x801C}, {3, 0x801D}, {3, 0x801E},
    {4, 0x8201}, {4, 0x8202},
    {5, 0x9002},
    {6, 0xA001}, {6, 0xA002}, {6, 0xA003}, {6, 0xA004}, {6, 0xA005}, {6, 0xA006}, {6, 0xA007}, {6, 0xA008},
    {6, 0xA009}, {6, 0xA00A}, {6, 0xA00E}, {6, 0xA013}, {6, 0xA014}, {6, 0xA016}, {6, 0xA01D}, {6, 0xA01F},
    {6, 0xA021}, {6, 0xA00B}, {6, 0xA00C}, {6, 0xA00D}, {6, 0xA01A}, {6, 0xA00F}, {6, 0xA010}, {6, 0xA011},
    {6, 0xA012}, {6, 0xA01B},
};

}  // namespace

// Builds the display name in the order project, application, version, suffix, release tag. The
// suffix is the third argument but is printed after the version: "ZV4117SM_031", "HIDM", "2BAT",
// 6, 0 and level 2 give "ZV4117SM_031_HIDM_V6.0_2BAT". Catalogue rows and chip models both pass
// through here, so a change of format reaches both kinds of device.
std::string format_version_name(const char* project, const char* application, const char* suffix,
                                int version_major, int version_minor, std::uint32_t release_level)
{
    // The application part stands even when empty: "ZV4304SF_102A__V2.0".
    std::string name = format_string("%s_%s_V%d.%d", project, application, version_major, version_minor);
    // The first character is read without a null check, so a caller must pass a real string. An
    // empty one adds neither the text nor its underscore, unlike the application part, whose
    // underscores are fixed in the format.
    if (suffix[0] != '\0') {
        name += '_';
        name += suffix;
    }
    // The tag goes last, after the suffix. Key 0x00B18008 has level 1 and becomes
    // "ZV4108SM_011_HIDM_V1.0_2BAT_BETA", while 0x01D19001 has level 0 and becomes
    // "ZV4601SM_029_TestIC_V1.0_ALPHA". Level 2 and above get no tag, which is the same boundary
    // device_is_known uses for a released device.
    if (release_level == 0)
        name += "_ALPHA";
    else if (release_level == 1)
        name += "_BETA";
    return name;
}

// Gives a read-only view of the rows in table order, which is by ROM id and then by key, not by
// key alone. The view covers static data, so it stays valid for the whole run and the caller has
// nothing to free. Chip models are not in it, so walking it does not reach every device the
// functions below can answer for.
std::span<const device_catalogue_entry> catalogue_entries() noexcept
{
    // The array turns into a span that takes its length from the array type, so no separate count
    // has to be kept in step.
    return catalogue_table;
}

// Finds the row for an exact 32-bit key, or returns null. A matching ROM id is not enough:
// 0x00108003 is not found although other keys end in 0x8003. The pointer leads into the static
// table, so it never goes stale and must not be freed. The question functions below call this
// first and, except for the aux flag, turn to the chip model table on a miss.
const device_catalogue_entry* find_catalogue_entry(std::uint32_t device_key) noexcept
{
    // Finds the first index entry whose key is not less than the one asked for, in about eight
    // comparisons for 199 entries. The comparison takes a pair on one side and a bare key on the
    // other, so no dummy pair with a row number has to be made up for the search.
    const auto found = std::lower_bound(
        catalogue_index.begin(), catalogue_index.end(), device_key,
        [](const std::pair<std::uint32_t, std::uint16_t>& entry, std::uint32_t key) { return entry.first < key; });
    // lower_bound gives a position, not a match, so both tests are needed. A key above the largest
    // one gives end, which must be ruled out before it is dereferenced. A key in a gap lands on
    // the next larger one: 0x00108003 lands on 0x00208001, which differs, so the result is null.
    if (found == catalogue_index.end() || found->first != device_key)
        return nullptr;
    // The index entry holds the row number, not the row. For key 0x00108002 the search stops at
    // index entry 1, whose second member is 7, and the result points at table row 7.
    return &catalogue_table[found->second];
}

// Answers from the catalogue alone. False can mean a row with the flag clear, a chip model or an
// unknown key, so this cannot be used to test whether a device exists.
bool device_aux_flag(std::uint32_t device_key)
{
    // The field is a number and any value other than zero counts as set. Key 0x01818014 has 1
    // there and gives true, while 0x02A08015 has 0 and gives false.
    if (const device_catalogue_entry* row = find_catalogue_entry(device_key))
        return row->aux_flag != 0;
    return false;  // no chip model sets the flag
}

// Tells whether a key belongs to a catalogued build or to a chip model. With released_only set,
// alpha and beta builds count as unknown: 0x00B18008 has level 1, so it is known when the flag is
// false and not known when it is true.
bool device_is_known(std::uint32_t device_key, bool released_only)
{
    // A catalogue row settles the answer even when it is no. An unreleased build is not looked up
    // again among the chip models, so a model under the same key could not turn the result into
    // true.
    if (const device_catalogue_entry* row = find_catalogue_entry(device_key))
        return !released_only || row->release_level >= 2;
    // The chip model search also gets the whole key, not just its ROM id half.
    const chip_model_row* model = find_chip_model_row(device_key);
    // The null test must stand first, because the model is dereferenced to make the second call.
    return model != nullptr && model_is_known(*model, released_only);
}

// Gives the display name for any key. An unknown one gets the fixed text unknown_device_name and
// not an error, so a caller that must tell the cases apart should ask device_is_known.
std::string device_version_name(std::uint32_t device_key)
{
    // The release level of the row goes along, so a name for a beta or alpha build carries its tag
    // even though this function has no released_only filter.
    if (const device_catalogue_entry* row = find_catalogue_entry(device_key))
        return format_version_name(row->project_name, row->application, row->suffix, row->version_major,
                                   row->version_minor, row->release_level);
    const chip_model_row* model = find_chip_model_row(device_key);
    // This test has to come before the names are formatted, since each argument below is read
    // through the model pointer.
    if (model == nullptr)
        return unknown_device_name;
    // A model's own release level decides the tag, by the same rules as for a catalogue row.
    return format_version_name(model->project_name, model->application_name, "", model->version_major,
                               model->version_minor, model->release_level);
}

// Needs two things for a yes: bit 16 of the key must be set, and the device must be a chip model
// or a catalogue row with its IC version field set.
bool device_has_ic_version(std::uint32_t device_key)
{
    // This gate comes before both lookups and outranks the table. Key 0x04A08019 has 0x04A0 in its
    // upper half, so bit 16 is clear and the answer is false although its row holds 1.
    // device_rom_info has no such gate and hands out the field of that row as it stands, so the
    // two can differ for one key.
    if ((device_key & 0x10000u) == 0)
        return false;
    // Bit 16 alone does not decide. Key 0x00418001 passes the gate, but its row holds 0, so the
    // answer is false; 0x01818014 passes and its row holds 1, so the answer is true.
    if (const device_catalogue_entry* row = find_catalogue_entry(device_key))
        return row->has_ic_version != 0;
    // Finding the model is the whole test here. An unknown key gives false even with bit 16 set.
    return find_chip_model_row(device_key) != nullptr;  // every model carries an IC version record
}

// Tells whether the alternate TX power item applies to a device. The catalogue keeps this per
// build, so it is a column to fill in with care in a new row: 0x04A08019 has 1 there, 0x03308017
// has 0.
bool device_uses_alt_txpower_item(std::uint32_t device_key)
{
    if (const device_catalogue_entry* row = find_catalogue_entry(device_key))
        return row->alt_txpower_item != 0;
    const chip_model_row* model = find_chip_model_row(device_key);
    // An unknown key gives false, the same answer as a device that does not use the alternate
    // item, and the null test keeps the model from being dereferenced in that case.
    return model != nullptr && model_uses_alt_txpower_item(*model);
}

// Collects the ROM name, version, segment and IC version field in one record, so a caller needs a
// single lookup for all of them. A miss is not reported as such; the caller gets a default record.
rom_record device_rom_info(std::uint32_t device_key)
{
    // The values are given by position, so their order must match the members of rom_record. Key
    // 0x0360850B gives "k850b_MHS", version 3.3, segment 2 and IC version 0. Its sibling
    // 0x03B0850B differs only in the segment, which is 0, so the full key matters even within one
    // ROM id.
    if (const device_catalogue_entry* row = find_catalogue_entry(device_key))
        return rom_record{row->rom_name, row->version_major, row->version_minor, row->segment, row->has_ic_version};
    const chip_model_row* model = find_chip_model_row(device_key);
    // The empty braces make the record for an unknown key, with no values taken from any table.
    return model != nullptr ? model_rom_record(*model) : rom_record{};
}

// Zero is an ordinary value here as well as the answer for an unknown key: the row of 0x00108002
// has generation 0. A caller that needs to know which of the two it got has to ask
// device_is_known.
int device_rom_generation(std::uint32_t device_key)
{
    // The generation belongs to the build, not to the ROM id. Keys 0x00608009 and 0x00618009 share
    // ROM id 0x8009, yet the first has generation 0 and the second 1.
    if (const device_catalogue_entry* row = find_catalogue_entry(device_key))
        return static_cast<int>(row->rom_generation);
    const chip_model_row* model = find_chip_model_row(device_key);
    return model != nullptr ? model_rom_generation(*model) : 0;
}

// Returns the family word of a row or model. As with the generation, 0 does not prove that the key
// is unknown, because rows such as 0x00608006 hold 0x0000 themselves.
std::uint32_t device_family_word(std::uint32_t device_key)
{
    // The word can differ between builds of one ROM id, so the lookup needs the full key:
    // 0x00408004 has 0x4E00 and 0x00A08004 has 0x0000.
    if (const device_catalogue_entry* row = find_catalogue_entry(device_key))
        return row->family_word;
    const chip_model_row* model = find_chip_model_row(device_key);
    return model != nullptr ? model_family_word(*model) : 0;
}

// Works the other way round from its neighbours: it goes by ROM id first and does not look into
// the catalogue at all. The upper half of the key therefore need not match any build, and a class
// other than 0 does not prove that device_is_known would say yes.
int device_app_class_number(std::uint32_t device_key)
{
    // Keeps the low 16 bits, so 0x05918A14 becomes 0x8A14 and finds class 2 in the rows above.
    const auto rom_id = static_cast<std::uint16_t>(device_key & 0xFFFFu);
    // The rows are grouped by class and not sorted by ROM id, so they are scanned one after
    // another. A binary search would need them reordered first.
    for (const app_class_row& row : app_class_rows) {
        if (row.rom_id == rom_id)
            return row.app_class;
    }
    // Reached when the ROM id has no class row. That includes some catalogued builds: 0x03308017
    // has a catalogue row, but 0x8017 is not in the class list, so its class can only come from a
    // chip model. A new ROM id needs its own class row if it is to be answered from the list.
    const chip_model_row* model = find_chip_model_row(device_key);
    // For a chip model the number is worked out from its application class mask. The result is 0
    // when neither the class list nor the chip models know the key, a value that no row of the
    // list uses.
    return model != nullptr ? model_app_class_number(model->app_class_mask) : 0;
}

}  // namespace zvbttool::zvbtdev
