// The ROM information lines of the catalogued builds.

#include "zvbttool/catalogue/rom_info.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "zvbttool/catalogue/catalogue.h"

#include "zvbttool/catalogue/chip_model_table.h"

namespace zvbttool::zvbtdev {
namespace {

// The labels of one form, each with its blanks, colon and blank; an empty label
// ends the form. Values follow the labels directly.
struct rom_text_labels {
    // What lines_of searches by. The first entry with the wanted form is taken, so a second entry
    // for the same form would never be used.
    rom_text_form form;
    // Place i here belongs to place i of the values array in lines_of, so both must keep the same
    // order. Label and value are joined directly, which makes the trailing blank of a label part
    // of the printed line. Since an empty label ends the form, a part in the middle cannot be left
    // out: a form with an empty ROM label would lose its version line as well.
    std::array<std::string_view, 4> labels;  // project, ROM, ROM version, EEPROM table version
};

// The padding puts the colons of a form in one column: after 18 characters for the first three
// labels of A, A4, B and C, after 15 for N and after 21 for W. In A4 and C the fourth label is
// longer and its colon comes after 21. B differs from A, and C from A4, only in the ROM label,
// whose spelling is one letter longer and has one blank less. These texts are output, so changing
// a letter or a blank changes the lines callers receive.
constexpr rom_text_labels form_labels[] = {
    {rom_text_form::A,  {"Project Name      : ", "ROM Infomation    : ", "ROM Version       : ", ""}},
    {rom_text_form::A4, {"Project Name      : ", "ROM Infomation    : ", "ROM Version       : ", "E2PROM_Table_Version : "}},
    {rom_text_form::B,  {"Project Name      : ", "ROM Information   : ", "ROM Version       : ", ""}},
    {rom_text_form::C,  {"Project Name      : ", "ROM Information   : ", "ROM Version       : ", "E2PROM_Table_Version : "}},
    {rom_text_form::N,  {"Project Name   : ", "ROM Infomation : ", "ROM Version    : ", ""}},
    {rom_text_form::W,  {"Project Name         : ", "ROM Infomation       : ", "ROM Version          : ", "E2PROM_Table_Version : "}},
    {rom_text_form::P,  {"Project Name      : ", "", "", ""}},
};

// The values of one key's lines (or of one ROM id's shared lines). The project
// value is one word: the image builder splits the project line into four words.
struct rom_text_row {
    // Matched in two ways by own_lines_of: rows of rom_text_rows against the whole device key,
    // rows of shared_rom_text_rows against its low 16 bits. A shared row therefore leaves the
    // upper half zero, as in 0x8010.
    std::uint32_t key;           // device key, or ROM id for the shared lines
    // Decides how many of the texts below are printed: three lines for A, B and N, four for A4, C
    // and W, and one for P. A text for which the form has no label is dropped without notice.
    rom_text_form form;
    // Must not be empty or contain a blank or tab, which rom_text_rows_valid enforces in both
    // tables. The label supplies "Project", "Name" and the colon as three words, and this value is
    // the fourth.
    const char* project;         // one word
    // Empty where the form has no ROM label, as for key 0x05A18A10 with form P. Use an empty
    // string there and not a null pointer, because these fields are appended to a std::string when
    // the form prints them.
    const char* rom;             // ROM (body) name
    // Kept as text so that leading zeros are printed: "0300" must not come out as 300.
    const char* rom_version;     // four upper-case hexadecimal digits
    // Empty in rows of forms A, B, N and P, whose fourth label is empty too. The rows of A4, C and
    // W carry "0100" here.
    const char* table_version;   // four decimal digits, for the forms that carry it
};

// Keys with lines of their own, in catalogue order.
constexpr rom_text_row rom_text_rows[] = {
    {0x00108001, rom_text_form::N,  "ZV4101S_001_MHS",       "k8001_MHS",      "0300", ""},
    {0x00208001, rom_text_form::A,  "ZV4101S_002_MHS",       "k8001_MHS",      "0300", ""},
    {0x00408001, rom_text_form::A,  "ZV4101S_004_MHS",       "k8001_MHS",      "0300", ""},
    {0x01008001, rom_text_form::A,  "ZV4101S_016_MHS",       "k8001_MHS",      "0300", ""},
    {0x01108001, rom_text_form::A,  "ZV4101S_017_MHS",       "k8001_MHS",      "0300", ""},
    {0x00108002, rom_text_form::A,  "ZV4102S_001_MHS",       "k8002_MHS",      "0200", ""},
    {0x00208002, rom_text_form::A,  "ZV4102S_002_MHS",       "k8002_MHS",      "0200", ""},
    {0x00308002, rom_text_form::A,  "ZV4102S_003_MHS",       "k8002_MHS",      "0200", ""},
    {0x00608003, rom_text_form::A,  "ZV4103S_006_SHS",       "k8003_SHS",      "0200", ""},
    {0x00408004, rom_text_form::A,  "ZV4104S_004_MHS",       "k8004_MHS",      "0200", ""},
    {0x00608005, rom_text_form::A,  "ZV4105S_006_SHS",       "k8005_SHS",      "0500", ""},
    {0x00608006, rom_text_form::A,  "ZV4106S_006_SHS",       "k8006_SHS",      "0600", ""},
    {0x00608007, rom_text_form::A,  "ZV4107S_006_SHS",       "k8007_SHS",      "0700", ""},
    {0x00B18008, rom_text_form::A,  "ZV4108SM_011_HIDM",     "k8008_HIDM",     "0100", ""},
    {0x00C18008, rom_text_form::A,  "ZV4108SM_012_HIDM",     "k8008_HIDM",     "0100", ""},
    {0x00608009, rom_text_form::A,  "ZV4109S_006_SHS",       "k8009_SHS",      "0700", ""},
    {0x00618009, rom_text_form::A,  "ZV4109SM_006_AVD",      "k8009_AVD",      "0000", ""},
    {0x0030800A, rom_text_form::A,  "ZV4110S_003_MHS",       "k800a_MHS",      "0100", ""},
    {0x00D0800B, rom_text_form::N,  "ZV4111S_013_MHS",       "k800b_MHS",      "0200", ""},
    {0x00E0800B, rom_text_form::N,  "ZV4111S_014_MHS",       "k800b_MHS",      "0200", ""},
    {0x0120800B, rom_text_form::A,  "ZV4111S_018_MHS",       "k800b_MHS",      "0200", ""},
    {0x0130800B, rom_text_form::A,  "ZV4111S_019_MHS",       "k800b_MHS",      "0200", ""},
    {0x0260800B, rom_text_form::A,  "ZV4111S_038_MHS",       "k800b_MHS",      "0200", ""},
    {0x0270800B, rom_text_form::A,  "ZV4111S_039_MHS",       "k800b_MHS",      "0200", ""},
    {0x0060800C, rom_text_form::A,  "ZV4112S_006_SHS",       "k800c_SHS",      "0500", ""},
    {0x00F2800D, rom_text_form::A,  "ZV4113GM_015_HIDBr",    "k800d_HIDBr",    "0900", ""},
    {0x00F3800D, rom_text_form::A,  "ZV4113QN_015_BB",       "k800d_BB",       "0900", ""},
    {0x00B1800E, rom_text_form::A,  "ZV4114SM_011_HIDM",     "k800e_HIDM",     "0200", ""},
    {0x00B1800F, rom_text_form::A,  "ZV4115SM_011_HIDM",     "k800f_HIDM",     "0300", ""},
    {0x01C18010, rom_text_form::A,  "ZV4116SM_028_SPP",      "k8010_SPP",      "0400", ""},
    {0x01818012, rom_text_form::B,  "ZV4118SM_024_HIDBr",    "k8012_HIDBr",    "0500", ""},
    {0x02538013, rom_text_form::A,  "ZV4119QN_037_BB",       "k8013_BB",       "0400", ""},
    {0x01818014, rom_text_form::C,  "ZV4120SM_024_HIDBr",    "k8014_HIDBr",    "0101", "0100"},
    {0x02A08015, rom_text_form::C,  "ZV4121S_042_HIDBr",     "k8015_HIDBr",    "0701", "0100"},
    {0x03818018, rom_text_form::C,  "ZV4124SM_056_HIDM",     "k8018_HIDM",     "0001", "0100"},
    {0x04A08019, rom_text_form::C,  "ZV4125S_074_HIDM",      "k8019_HIDM",     "0201", "0100"},
    {0x05108019, rom_text_form::C,  "ZV4125S_081_HIDBr",     "k8019_HIDBr",    "0201", "0100"},
    {0x05208019, rom_text_form::C,  "ZV4125S_082_HIDBr",     "k8019_HIDBr",    "0201", "0100"},
    {0x02A0801A, rom_text_form::C,  "ZV4126S_042_HIDBr",     "k801a_HIDBr",    "0701", "0100"},
    {0x0510801B, rom_text_form::C,  "ZV4127S_081_HIDBr",     "k801b_HIDBr",    "0201", "0100"},
    {0x0520801B, rom_text_form::C,  "ZV4127S_082_HIDBr",     "k801b_HIDBr",    "0201", "0100"},
    {0x0661801C, rom_text_form::C,  "ZV4128SM_102_MFIGP",    "k801c_MFIGP",    "0101", "0100"},
    {0x0751801C, rom_text_form::C,  "ZV4128SM_117_MFIGP",    "k801c_MFIGP",    "0101", "0100"},
    {0x0761801C, rom_text_form::C,  "ZV4128SM_118_MFIGP",    "k801c_MFIGP",    "0101", "0100"},
    {0x0661801D, rom_text_form::C,  "ZV4129SM_102_MFIGP",    "k801d_MFIGP",    "0202", "0100"},
    {0x0751801D, rom_text_form::C,  "ZV4129SM_117_MFIGP",    "k801d_MFIGP",    "0202", "0100"},
    {0x0761801D, rom_text_form::C,  "ZV4129SM_118_MFIGP",    "k801d_MFIGP",    "0202", "0100"},
    {0x0661801E, rom_text_form::C,  "ZV4130SM_102_MFIGP",    "k801e_MFIGP",    "0303", "0100"},
    {0x0751801E, rom_text_form::C,  "ZV4130SM_117_MFIGP",    "k801e_MFIGP",    "0303", "0100"},
    {0x0761801E, rom_text_form::C,  "ZV4130SM_118_MFIGP",    "k801e_MFIGP",    "0303", "0100"},
    {0x01728201, rom_text_form::A,  "ZV4201GM_023_BB",       "k8201_BB",       "0400", ""},
    {0x01738201, rom_text_form::A,  "ZV4201QN_023_BB",       "k8201_BB",       "0400", ""},
    {0x01E28201, rom_text_form::A,  "ZV4201GM_030_BB",       "k8201_BB",       "0400", ""},
    {0x02338202, rom_text_form::B,  "ZV4202QN_035_HIDH",     "k8202_HIDH",     "0101", ""},
    {0x01A18501, rom_text_form::A,  "ZV4301SM_026_AG",       "k8501_AG",       "0100", ""},
    {0x01A18502, rom_text_form::A,  "ZV4302SM_026_CaID",     "k8502_CaID",     "0000", ""},
    {0x01A18503, rom_text_form::A,  "ZV4303SM_026_AnTSL",    "k8503_AnTSL",    "0000", ""},
    {0x01B08504, rom_text_form::A,  "ZV4304S_027_MHS",       "k8504_MHS",      "0200", ""},
    {0x01A18505, rom_text_form::A,  "ZV4305SM_026_WTVAD",    "k8505_WTVAD",    "0000", ""},
    {0x01A18506, rom_text_form::A,  "ZV4306SM_026_AGMP",     "k8506_AGMP",     "0000", ""},
    {0x02208507, rom_text_form::B,  "ZV4307S_034_MHS",       "k8507_MHS",      "0300", ""},
    {0x01A18508, rom_text_form::A4, "ZV4308SM_026_AG",       "k8508_AG",       "0001", "0100"},
    {0x02D08509, rom_text_form::A,  "ZV4309S_045_MHS",       "k8509_MHS",      "0300", ""},
    {0x0360850A, rom_text_form::B,  "ZV4310S_054_MHS",       "k850a_MHS",      "0202", ""},
    {0x0360850B, rom_text_form::B,  "ZV4311S_054_MHS",       "k850b_MHS",      "0303", ""},
    {0x03B0850B, rom_text_form::B,  "ZV4311S_059_MHS",       "k850b_MHS",      "0303", ""},
    {0x01A1850C, rom_text_form::A4, "ZV4312SM_026_AG",       "k850c_AG",       "0102", "0100"},
    {0x0360850D, rom_text_form::B,  "ZV4313S_054_HS",        "k850d_HS",       "0204", ""},
    {0x03B0850D, rom_text_form::B,  "ZV4313S_059_HS",        "k850d_HS",       "0204", ""},
    {0x02D0850E, rom_text_form::A,  "ZV4314S_045_MHS",       "k850e_MHS",      "0400", ""},
    {0x01408A01, rom_text_form::B,  "ZV4501S_020_SHS",       "k8a01_SHS",      "0300", ""},
    {0x01508A01, rom_text_form::B,  "ZV4501S_021_SHS",       "k8a01_SHS",      "0300", ""},
    {0x01418A02, rom_text_form::A,  "ZV4502SM_020_SHS",      "k8a02_SHS",      "0300", ""},
    {0x02008A02, rom_text_form::A,  "ZV4502S_032_SHS",       "k8a02_SHS",      "0400", ""},
    {0x02408A02, rom_text_form::B,  "ZV4502S_036_SHS",       "k8a02_SHS",      "0400", ""},
    {0x02808A02, rom_text_form::B,  "ZV4502S_040_SHS",       "k8a02_SHS",      "0400", ""},
    {0x03208A02, rom_text_form::B,  "ZV4502S_050_SHS",       "k8a02_SHS",      "0400", ""},
    {0x02908A03, rom_text_form::B,  "ZV4503S_041_SHS",       "k8a03_SHS",      "0100", ""},
    {0x02B08A03, rom_text_form::B,  "ZV4503S_043_SHS",       "k8a03_SHS",      "0100", ""},
    {0x02E08A03, rom_text_form::B,  "ZV4503S_046_SHS",       "k8a03_SHS",      "0100", ""},
    {0x02F08A03, rom_text_form::B,  "ZV4503S_047_SHS",       "k8a03_SHS",      "0100", ""},
    {0x00618A04, rom_text_form::W,  "ZV4504SM_006_AVD",      "k8a04_AVD",      "0001", "0100"},
    {0x02E08A05, rom_text_form::B,  "ZV4505S_046_SHS",       "k8a05_SHS",      "0201", ""},
    {0x02E18A05, rom_text_form::B,  "ZV4505SM_046_SPK02",    "k8a05_SPK02",    "0001", ""},
    {0x02F08A05, rom_text_form::B,  "ZV4505S_047_SHS",       "k8a05_SHS",      "0201", ""},
    {0x03908A05, rom_text_form::B,  "ZV4505S_057_SHS",       "k8a05_SHS",      "0201", ""},
    {0x03A08A05, rom_text_form::B,  "ZV4505S_058_SHS",       "k8a05_SHS",      "0201", ""},
    {0x03A18A05, rom_text_form::B,  "ZV4505SM_058_SHS",      "k8a05_SHS",      "0201", ""},
    {0x03F18A05, rom_text_form::B,  "ZV4505SM_063_SPK03",    "k8a05_SPK03",    "0001", ""},
    {0x04318A05, rom_text_form::B,  "ZV4505SM_067_SPK02",    "k8a05_SPK02",    "0101", ""},
    {0x04418A05, rom_text_form::B,  "ZV4505SM_068_CARKIT01", "k8a05_CARKIT01", "0001", ""},
    {0x04518A05, rom_text_form::B,  "ZV4505SM_069_SPK04",    "k8a05_SPK04",    "0000", ""},
    {0x03508A06, rom_text_form::C,  "ZV4506S_053_SRC",       "k8a06_SRC",      "0301", "0100"},
    {0x06508A06, rom_text_form::C,  "ZV4506S_101_SRC",       "k8a06_SRC",      "0301", "0100"},
    {0x03518A07, rom_text_form::C,  "ZV4507SM_053_SHS",      "k8a07_SHS",      "0401", "0100"},
    {0x03C08A07, rom_text_form::C,  "ZV4507S_060_SHS",       "k8a07_SHS",      "0401", "0100"},
    {0x04008A07, rom_text_form::C,  "ZV4507S_064_SHS",       "k8a07_SHS",      "0401", "0100"},
    {0x04108A07, rom_text_form::C,  "ZV4507S_065_SHS",       "k8a07_SHS",      "0401", "0100"},
    {0x03508A08, rom_text_form::C,  "ZV4508S_053_SPK",       "k8a08_SPK",      "0501", "0100"},
    {0x03C08A08, rom_text_form::C,  "ZV4508S_060_SPK",       "k8a08_SPK",      "0501", "0100"},
    {0x04008A08, rom_text_form::C,  "ZV4508S_064_SPK",       "k8a08_SPK",      "0501", "0100"},
    {0x04608A08, rom_text_form::C,  "ZV4508S_070_SPK",       "k8a08_SPK",      "0501", "0100"},
    {0x04508A09, rom_text_form::B,  "ZV4509S_069_SPK",       "k8a09_SPK",      "0600", ""},
    {0x04918A0A, rom_text_form::B,  "ZV4510SM_073_SPK02",    "k8a0a_SPK02",    "0001", ""},
    {0x04E18A0A, rom_text_form::B,  "ZV4510SM_078_SPK03",    "k8a0a_SPK03",    "0000", ""},
    {0x05018A0A, rom_text_form::B,  "ZV4510SM_080_SPK02",    "k8a0a_SPK02",    "0001", ""},
    {0x04B08A0B, rom_text_form::B,  "ZV4511S_075_SPK",       "k8a0b_SPK",      "0101", ""},
    {0x04C08A0B, rom_text_form::B,  "ZV4511S_076_SPK",       "k8a0b_SPK",      "0101", ""},
    {0x04D08A0B, rom_text_form::B,  "ZV4511S_077_SPK",       "k8a0b_SPK",      "0101", ""},
    {0x04F08A0B, rom_text_form::B,  "ZV4511S_079_SPK",       "k8a0b_SPK",      "0101", ""},
    {0x05308A0B, rom_text_form::B,  "ZV4511S_083_SPK",       "k8a0b_SPK",      "0101", ""},
    {0x04308A0C, rom_text_form::B,  "ZV4512S_067_SPK02",     "k8a0c_SPK02",    "0701", ""},
    {0x05408A0D, rom_text_form::B,  "ZV4513S_084_SPK",       "k8a0d_SPK",      "0101", ""},
    {0x05508A0D, rom_text_form::B,  "ZV4513S_085_SPK",       "k8a0d_SPK",      "0101", ""},
    {0x05608A0D, rom_text_form::B,  "ZV4513S_086_SPK",       "k8a0d_SPK",      "0101", ""},
    {0x05708A0D, rom_text_form::B,  "ZV4513S_087_SPK",       "k8a0d_SPK",      "0101", ""},
    {0x05B08A0D, rom_text_form::B,  "ZV4513S_091_SPK",       "k8a0d_SPK",      "0101", ""},
    {0x05818A0E, rom_text_form::B,  "ZV4514SM_088_SPK03",    "k8a0e_SPK03",    "0000", ""},
    {0x05A18A0F, rom_text_form::B,  "ZV4515SM_090_SPPAU",    "k8a0f_SPPAU",    "0101", ""},
    {0x05A18A10, rom_text_form::P,  "ZV4516SM_090_GU",       "",               "",     ""},
    {0x05A18A11, rom_text_form::B,  "ZV4517SM_090_SPK02",    "k8a11_SPK02",    "0001", ""},
    {0x05918A12, rom_text_form::B,  "ZV4518SM_089_SPPAU",    "k8a12_SPPAU",    "0101", ""},
    {0x05918A13, rom_text_form::B,  "ZV4519SM_089_SPPAU",    "k8a13_SPPAU",    "0101", ""},
    {0x05918A14, rom_text_form::B,  "ZV4520SM_089_SPPAU",    "k8a14_SPPAU",    "0102", ""},
    {0x05918A15, rom_text_form::B,  "ZV4521SM_089_SPPAU",    "k8a15_SPPAU",    "0102", ""},
    {0x05A18A16, rom_text_form::B,  "ZV4522SM_090_SPPAU",    "k8a16_SPPAU",    "0102", ""},
    {0x05C18A17, rom_text_form::B,  "ZV4523SM_092_CSD",      "k8a17_CSD",      "0001", ""},
    {0x05B08A18, rom_text_form::B,  "ZV4524S_091_SPK",       "k8a18_SPK",      "0301", ""},
    {0x05D08A19, rom_text_form::B,  "ZV4525S_093_SPK",       "k8a19_SPK",      "0301", ""},
    {0x05F18A1A, rom_text_form::B,  "ZV4526SM_095_nSPK01",   "k8a1a_nSPK01",   "0001", ""},
    {0x05E18A1B, rom_text_form::B,  "ZV4527SM_094_SPK02",    "k8a1b_SPK02",    "0401", ""},
    {0x05F18A1E, rom_text_form::B,  "ZV4530SM_095_nSPK01",   "k8a1e_nSPK01",   "0101", ""},
    {0x05F18A1F, rom_text_form::B,  "ZV4531SM_095_SPKs",     "k8a1f_SPKs",     "0001", ""},
    {0x05F08A20, rom_text_form::B,  "ZV4532S_095_SPKs",      "k8a20_SPKs",     "0501", ""},
    {0x05F18A20, rom_text_form::B,  "ZV4532SM_095_SPKs",     "k8a20_SPKs",     "0101", ""},
    {0x05F18A21, rom_text_form::B,  "ZV4533SM_095_nSPK02",   "k8a21_nSPK02",   "0001", ""},
    {0x05F18A22, rom_text_form::B,  "ZV4534SM_095_nSPK02",   "k8a22_nSPK02",   "0101", ""},
    {0x05F18A25, rom_text_form::B,  "ZV4537SM_095_nSPK03",   "k8a25_nSPK03",   "0101", ""},
    {0x05F18A26, rom_text_form::B,  "ZV4538SM_095_nSPK03",   "k8a26_nSPK03",   "0201", ""},
    {0x03019002, rom_text_form::A,  "ZV4602SM_048_MOBILE",   "k9002_MOBILE",   "0401", ""},
    {0x0231A001, rom_text_form::C,  "ZV4701SM_035_SPP02",    "ka001_SPP02",    "0101", "0100"},
    {0x0231A002, rom_text_form::C,  "ZV4702SM_035_SPP03",    "ka002_SPP03",    "0101", "0100"},
    {0x0231A003, rom_text_form::C,  "ZV4703SM_035_SPP01",    "ka003_SPP01",    "0202", "0100"},
    {0x0231A004, rom_text_form::C,  "ZV4704SM_035_SPP02",    "ka004_SPP02",    "0102", "0100"},
    {0x0311A004, rom_text_form::C,  "ZV4704SM_049_SPP02",    "ka004_SPP02",    "0102", "0100"},
    {0x0231A005, rom_text_form::C,  "ZV4705SM_035_SPP03",    "ka005_SPP03",    "0102", "0100"},
    {0x0231A006, rom_text_form::C,  "ZV4706SM_035_SPP05",    "ka006_SPP05",    "0102", "0100"},
    {0x0311A006, rom_text_form::C,  "ZV4706SM_049_SPP05",    "ka006_SPP05",    "0102", "0100"},
    {0x0231A007, rom_text_form::C,  "ZV4707SM_035_SPP02",    "ka007_SPP02",    "0103", "0100"},
    {0x0311A007, rom_text_form::C,  "ZV4707SM_049_SPP02",    "ka007_SPP02",    "0103", "0100"},
    {0x0231A008, rom_text_form::C,  "ZV4708SM_035_SPP03",    "ka008_SPP03",    "0103", "0100"},
    {0x0231A009, rom_text_form::C,  "ZV4709SM_035_SPP05",    "ka009_SPP05",    "0103", "0100"},
    {0x0311A009, rom_text_form::C,  "ZV4709SM_049_SPP05",    "ka009_SPP05",    "0103", "0100"},
    {0x0371A00A, rom_text_form::C,  "ZV4710SM_055_SPP",      "ka00a_SPP",      "0001", "0100"},
    {0x0230A00B, rom_text_form::C,  "ZV4711S_035_SPP",       "ka00b_SPP",      "0803", "0100"},
    {0x0231A00B, rom_text_form::C,  "ZV4711SM_035_SPP",      "ka00b_SPP",      "0104", "0100"},
    {0x0230A00C, rom_text_form::C,  "ZV4712S_035_SPP",       "ka00c_SPP",      "0803", "0100"},
    {0x0231A00C, rom_text_form::C,  "ZV4712SM_035_SPP",      "ka00c_SPP",      "0104", "0100"},
    {0x03D1A00D, rom_text_form::C,  "ZV4713SM_061_SPP03",    "ka00d_SPP03",    "0104", "0100"},
    {0x03E1A00D, rom_text_form::C,  "ZV4713SM_062_SPP05",    "ka00d_SPP05",    "0104", "0100"},
    {0x0371A00E, rom_text_form::C,  "ZV4714SM_055_SPP",      "ka00e_SPP",      "0101", "0100"},
    {0x0471A00F, rom_text_form::C,  "ZV4715SM_071_BLEDK",    "ka00f_BLEDK",    "0101", "0100"},
    {0x0481A00F, rom_text_form::C,  "ZV4715SM_072_BLEDK",    "ka00f_BLEDK",    "0101", "0100"},
    {0x0471A010, rom_text_form::C,  "ZV4716SM_071_BLEDK",    "ka010_BLEDK",    "0202", "0100"},
    {0x0481A010, rom_text_form::C,  "ZV4716SM_072_BLEDK",    "ka010_BLEDK",    "0202", "0100"},
    {0x0481A011, rom_text_form::C,  "ZV4717SM_072_BLETR",    "ka011_BLETR",    "0001", "0100"},
    {0x0481A012, rom_text_form::C,  "ZV4718SM_072_BLETR",    "ka012_BLETR",    "0101", "0100"},
    {0x0371A013, rom_text_form::C,  "ZV4719SM_055_SPP",      "ka013_SPP",      "0102", "0100"},
    {0x0371A014, rom_text_form::C,  "ZV4720SM_055_SPP",      "ka014_SPP",      "0103", "0100"},
    {0x0371A016, rom_text_form::C,  "ZV4722SM_055_SPP",      "ka016_SPP",      "0104", "0100"},
    {0x03D1A01A, rom_text_form::C,  "ZV4726SM_061_SPP03",    "ka01a_SPP03",    "0105", "0100"},
    {0x03E1A01A, rom_text_form::C,  "ZV4726SM_062_SPP05",    "ka01a_SPP05",    "0105", "0100"},
    {0x0481A01B, rom_text_form::C,  "ZV4727SM_072_BLETR",    "ka01b_BLETR",    "0102", "0100"},
    {0x07D0A01D, rom_text_form::C,  "ZV4729S_125_SPP",       "ka01d_SPP",      "0101", "0100"},
    {0x08A1A01F, rom_text_form::C,  "ZV4731SM_138_SPP",      "ka01f_SPP",      "0001", "0100"},
    {0x08A1A021, rom_text_form::C,  "ZV4733SM_138_SPP",      "ka021_SPP",      "0101", "0100"},
};

// ROM ids whose catalogued keys share one set of lines (key 0x01C18010 has its own).
constexpr rom_text_row shared_rom_text_rows[] = {
    {0x8010, rom_text_form::B, "ZV4116S_HIDM", "k8010_HIDM", "0500", ""},
    {0x8011, rom_text_form::B, "ZV4117S_HIDM", "k8011_HIDM", "0600", ""},
    {0x8016, rom_text_form::C, "ZV4122S_HIDM", "k8016_HIDM", "0203", "0100"},
    {0x8017, rom_text_form::C, "ZV4123S_HIDBr", "k8017_HIDBr", "0101", "0100"},
};

// Used at compile time on the project values. "ZV4101S_001_MHS" passes, while a text such as "A B"
// fails at its second character. Only a blank and a tab count as separators. The pointer must not
// be null, because the first character is read at once.
constexpr bool is_one_word(const char* text)
{
    // Needs a test of its own: for an empty text the loop below would not run and the answer would
    // be true. An empty project value would leave the project line with three words instead of
    // four.
    if (text[0] == '\0')
        return false;
    for (; *text != '\0'; ++text) {
        if (*text == ' ' || *text == '\t')
            return false;
    }
    return true;
}

// Tests what own_lines_of and the project line depend on. The own rows are compared pair by pair,
// which lets them stay in catalogue order instead of being sorted. For 176 rows that is 176 * 175
// / 2 = 15400 comparisons, all made by the compiler, and the number grows with the square of the
// row count.
constexpr bool rom_text_rows_valid()
{
    for (std::size_t i = 0; i < std::size(rom_text_rows); ++i) {
        if (!is_one_word(rom_text_rows[i].project))
            return false;
        // Starting at i + 1 keeps a row from being compared with itself and meets each pair once.
        for (std::size_t j = i + 1; j < std::size(rom_text_rows); ++j) {
            // A repeated key would otherwise go unnoticed, because own_lines_of returns the first
            // match and the second row would never be printed.
            if (rom_text_rows[i].key == rom_text_rows[j].key)
                return false;
        }
    }
    // Only the project word is tested for the shared rows. If a ROM id stood here twice, the first
    // row would answer, so whoever adds a row has to keep the ids distinct.
    for (const rom_text_row& row : shared_rom_text_rows) {
        if (!is_one_word(row.project))
            return false;
    }
    return true;
}
// Fixes the number of rows in both tables, so a row lost or pasted twice in an edit stops the
// build. Adding a row on purpose means raising the number here too.
static_assert(std::size(rom_text_rows) == 176 && std::size(shared_rom_text_rows) == 4);
// Covers the keys and the project values. The digits of the version texts are not tested, nor
// whether a row fills the fields its form prints, so check these by eye when adding a row.
static_assert(rom_text_rows_valid(), "one row per key, project values of one word");

// Looks for a row of the key itself first and for one of its ROM id second, so own lines win over
// shared ones. Key 0x01C18010 gets version "0400" in form A, whereas another key ending in 0x8010
// gets "0500" in form B. The result points into a constant table: it stays valid for the whole run
// and the caller does not free it. nullptr means that neither table has a row.
const rom_text_row* own_lines_of(std::uint32_t device_key) noexcept
{
    // A plain scan, because the rows are ordered by ROM id first and not by the numerical value of
    // the key: 0x01108001 stands before 0x00108002. A binary search by key would miss rows.
    for (const rom_text_row& row : rom_text_rows) {
        if (row.key == device_key)
            return &row;
    }
    // Key 0x01C18010 is found above, so the shared lines of its ROM id never reach it.
    const std::uint32_t rom_id = device_key & 0xFFFFu;
    // The upper 16 bits play no part here, so any key that ends in 0x8010, 0x8011, 0x8016 or
    // 0x8017 finds a row. The function cannot tell whether such a key exists; device_rom_info_text
    // settles that before it calls.
    for (const rom_text_row& row : shared_rom_text_rows) {
        if (row.key == rom_id)
            return &row;
    }
    // Not a failure in itself: the caller then turns to the chip model row.
    return nullptr;
}

// Joins each label of the row's form with the value in the same place. The row of 0x00208001, form
// A, gives three lines, the last being "ROM Version       : 0300". The row of 0x01818014, form C,
// gives a fourth, "E2PROM_Table_Version : 0100". The lines carry no line break, so whoever prints
// them adds it.
std::vector<std::string> lines_of(const rom_text_row& row)
{
    // The result is used without comparing it with the end, so every form named in a row must have
    // an entry in form_labels. That holds for A, A4, B, C, N, W and P, the forms the two tables
    // use. For a new form, add its labels before the first row that names it.
    const auto labels = std::find_if(std::begin(form_labels), std::end(form_labels),
                                     [&row](const rom_text_labels& entry) { return entry.form == row.form; });
    // One entry for each label place, in the order project, ROM, ROM version, table version. The
    // loop is bounded by the labels alone, so a fifth label would need a fifth value here.
    const char* const values[] = {row.project, row.rom, row.rom_version, row.table_version};
    std::vector<std::string> lines;
    // The size test must stand before the index, because a form with four labels ends by reaching
    // the size and not by an empty label. The other forms end at their first empty label: P at i =
    // 1, and A, B and N at i = 3.
    for (std::size_t i = 0; i < labels->labels.size() && !labels->labels[i].empty(); ++i)
        lines.push_back(std::string(labels->labels[i]) + values[i]);
    return lines;
}

}  // namespace

// Tries the sources from the most specific to the most general: the key's own row, the shared row
// of its ROM id, then its chip model row. The first one that has lines answers alone; lines of
// different sources are not mixed. An empty vector stands both for an unknown key and for a known
// key without lines, so a caller cannot tell the two apart from the result.
std::vector<std::string> device_rom_info_text(std::uint32_t device_key)
{
    // Has to come before the table lookup. The shared rows match on the low 16 bits only, so
    // without this test a key that does not exist but ends in 0x8010 would be given the lines of a
    // real ROM.
    if (!device_is_known(device_key, false))
        return {};
    // Rows in this file take precedence, so a chip model row for the same key would not be
    // consulted for these lines. The pointer is tested for null in the condition and used only
    // inside it.
    if (const rom_text_row* row = own_lines_of(device_key))
        return lines_of(*row);
    // A chip model has lines of its own; a catalogued key without lines has no model.
    const chip_model_row* model = find_chip_model_row(device_key);
    // The row is read in the next statement, so a key without a model has to leave here. This is
    // the path of a known key that has no lines.
    if (model == nullptr)
        return {};
    // The texts come from the model row and the labels from model_rom_info_text, so form_labels
    // and its forms do not apply to these lines. A change to the label text above therefore does
    // not reach the chip models.
    return model_rom_info_text(model->project_name, model->application_name, model->rom_name,
                               model->rom_version_text);
}

}  // namespace zvbttool::zvbtdev
