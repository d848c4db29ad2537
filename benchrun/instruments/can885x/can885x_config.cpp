// The MT885x script configuration: the test table, the accepted parameter
// values, the per-test writers and enable_script_tests.

#include <cmath>
#include <cstdio>
#include <span>

#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// bit, name, configuration command, name in error texts
struct test_row {
    // One single-bit value per row. It is the key that find_test matches exactly, that the writers
    // map is filled with, and that is_edr and is_le compare by size.
    unsigned bit;
    const char* name;
    // First word of each per-test command, as in "OPCFG 3,DEFAULT". The shorter name is used only
    // with SCPTCFG, as in "SCPTCFG 3,OP,ON".
    const char* command;
    const char* error_name;
};
// The rows run in ascending bit order, which is also the order in which enable_script_tests resets
// the tests. A new row's bit has to land in the right numeric range, since the groups are told
// apart by range: up to 0x80, 0x200 to 0x4000, and 0x8000 to 0x100000. EPC at 0x100 lies between
// the first two and belongs to no group.
constexpr test_row tests[] = {
    {0x1, "OP", "OPCFG", "OUTPUT POWER TEST"},
    {0x2, "PC", "PCCFG", "POWER CONTROL"},
    {0x4, "IC", "ICCFG", "INIITIAL CARRIER"},
    {0x8, "CD", "CDCFG", "CARRIER DRIFT"},
    {0x10, "SS", "SSCFG", "SINGLE SOLT SENSITIVITY"},
    {0x20, "MS", "MSCFG", "MULTI SOLT SENSITIVITY"},
    {0x40, "MI", "MICFG", "MODULATION INDEX"},
    {0x80, "MP", "MPCFG", "INPUT POWER SENSITIVITY"},
    {0x100, "EPC", "EPCCFG", "UNKNOW TEST"},
    {0x200, "ERP", "ERPCFG", "EDR Relative Transmit Power"},
    {0x400, "ECM", "ECMCFG", "EDR Carrier Frequency Stability and Modulation Accuracy"},
    {0x800, "EDP", "EDPCFG", "EDR Differential Phase Encoding"},
    {0x1000, "EBS", "EBSCFG", "EDR Sensitivity"},
    {0x2000, "EFS", "EFSCFG", "EDR BER Floor Sensitivity"},
    {0x4000, "EMP", "EMPCFG", "EDR Maximum Input Power"},
    {0x8000, "LEOP", "LEOPCFG", "LOW ENERGY Output Power"},
    {0x10000, "LEICD", "LEICDCFG", "LOW ENERGY Initial Carrier and Drift"},
    {0x20000, "LEMI", "LEMICFG", "LOW ENERGY Modulation Index"},
    {0x40000, "LESS", "LESSCFG", "LOW ENERGY SensitivityY"},
    {0x80000, "LEPRI", "LEPRICFG", "LOW ENERGY PER Integrity"},
    {0x100000, "LEMP", "LEMPCFG", "LOW ENERGY Input Power Sensitivity"},
};

// Matches the whole value, not a mask: 0x3 finds nothing although 0x1 and 0x2 both have rows. The
// pointer refers to the constant table, so it stays valid and must not be freed.
const test_row* find_test(unsigned bit)
{
    for (const auto& row : tests) {
        if (row.bit == bit) {
            return &row;
        }
    }
    return nullptr;
}

// A numeric range, ERP (0x200) through EMP (0x4000), that relies on the argument being a single
// test bit. The result also decides how run_writer treats unlisted parameters.
bool is_edr(unsigned bit)
{
    return bit >= 0x200 && bit <= 0x4000;
}

// Covers LEOP (0x8000) through LEMP (0x100000) in the same way. In run_writer it turns on the
// warning for parameters that were left out.
bool is_le(unsigned bit)
{
    return bit >= 0x8000 && bit <= 0x100000;
}

// Selects the check in validate_param: a word from the list ignoring case, a real within the
// limits, or a whole number within the limits. The enumerator words shares its spelling with the
// list member of accept_row, so there the list is always reached as row.words.
enum value_kind { words, real, integer };

// id, key, kind, minimum, maximum, words
struct accept_row {
    // Has to equal the row's position, because validate_param and param_key index the table with
    // the id instead of searching for it.
    int id;
    const char* key;
    value_kind kind;
    // Both limits are inclusive. They are doubles for the integer kind too, and the words kind
    // ignores them.
    double minimum;
    double maximum;
    // Entries left out of the initializer are null, and the first null ends the list. Rows with
    // five words, such as DHXPKT2M, have no null at all, so a reader must also stop at five.
    const char* words[5];
};
// Indexed directly by parameter id, so a row may not be moved, removed or inserted without
// renumbering the ids to match. The ranges matter beyond validation: the fallback numbers in the
// writer tables are chosen against them.
constexpr accept_row accepted[] = {
    {0, "", words, 0, 0, {"on", "off"}},
    {1, "DIRTYTAB", words, 0, 0, {"OFFSET", "SYMT", "MODINDEX"}},
    {2, "DIRTYTX", words, 0, 0, {"on", "off"}},
    {3, "DRIFTS", words, 0, 0, {"on", "off"}},
    {4, "LFREQSEL", words, 0, 0, {"on", "off"}},
    {5, "MFREQSEL", words, 0, 0, {"on", "off"}},
    {6, "HFREQSEL", words, 0, 0, {"on", "off"}},
    {7, "", integer, 2402, 2480, {}},
    {8, "", integer, 2402, 2480, {}},
    {9, "", integer, 2402, 2480, {}},
    {10, "HOPPING", words, 0, 0, {"HOPON", "HOPOFF", "HOPBOTH"}},
    {11, "HOPMODE", words, 0, 0, {"DEFINED", "ALL", "ANY"}},
    {12, "HOPSTATE", words, 0, 0, {"on", "off"}},
    {13, "MINCHECK", words, 0, 0, {"true", "false"}},
    {14, "MINPWR", real, -40, 0, {}},
    {15, "NUMBITS", real, 1, 999, {}},
    {16, "NUMBLKS", integer, 1, 500, {}},
    {17, "NUMCYC", integer, 1, 10000, {}},
    {18, "NUMPKTS", integer, 1, 10000, {}},
    {19, "PAYLOAD", words, 0, 0, {"DATA10101010", "DATA11110000", "DATAPRBS9"}},
    {20, "PKTCOUNT", words, 0, 0, {"TX", "RX"}},
    {21, "PKTNUMMODE", words, 0, 0, {"RANDOM", "FIXED"}},
    {22, "PKTSIZE", words, 0, 0, {"ONESLOT", "THREESLOT", "FIVESLOT"}},
    {23, "PKTTYPE", words, 0, 0, {"LONG", "DH5", "DH3", "DH1"}},
    {24, "PTXLEV", words, 0, 0, {"MIN", "MAX", "MINMAX"}},
    {25, "PWRDELAY", real, 0.1, 100, {}},
    {26, "THBITCNT", real, 1, 999, {}},
    {27, "TOGGLE", words, 0, 0, {"ONCE", "CONT"}},
    {28, "TSTCTRL", words, 0, 0, {"LOOPBACK", "TXTEST"}},
    {29, "TTBITCNT", real, 1, 999, {}},
    {30, "TXPWR", real, -90, 0, {}},
    {31, "DHXPKT2M", words, 0, 0, {"OFF", "LONG", "2DH5", "2DH3", "2DH1"}},
    {32, "DHXPKT3M", words, 0, 0, {"OFF", "LONG", "3DH5", "3DH3", "3DH1"}},
    {33, "ONESLOT", words, 0, 0, {"true", "false"}},
    {34, "THREESLOT", words, 0, 0, {"true", "false"}},
    {35, "FIVESLOT", words, 0, 0, {"true", "false"}},
    {36, "AVGMXLIM", real, -80, 30, {}},
    {37, "AVGMNLIM", real, -80, 30, {}},
    {38, "PEAKLIM", real, -80, 30, {}},
    {39, "MXSTEPLIM", real, 1, 10, {}},
    {40, "MNSTEPLIM", real, 1, 10, {}},
    {41, "MXEPCLIM", real, 0, 20, {}},
    {42, "MXPOSLIM", integer, -250, 250, {}},
    {43, "MXNEGLIM", integer, -250, 250, {}},
    {44, "DFTBLELIM", integer, 0, 200, {}},
    {45, "DFTBLERATE", integer, 1, 90, {}},
    {46, "DFT1LIM", real, 0, 200, {}},
    {47, "DFT3LIM", real, 0, 200, {}},
    {48, "DFT5LIM", real, 0, 200, {}},
    {49, "DFTNPLIM", real, 0, 40, {}},
    {50, "DFTRATE", integer, 1, 90, {}},
    {51, "BERLIM", real, 0.001, 10, {}},
    {52, "FERLIM", real, 0.001, 100, {}},
    {53, "F1AVGMIN", integer, -300, 300, {}},
    {54, "F1AVGMAX", integer, -300, 300, {}},
    {55, "F2MAXLIM", integer, -300, 300, {}},
    {56, "F1F2MAX", real, 0, 1, {}},
    {57, "LOWPERLIM", real, 10, 100, {}},
    {58, "HGHPERLIM", real, 10, 100, {}},
    {59, "PDIFFLH", real, 0, 4, {}},
    {60, "PDIFFLL", real, 0, 8, {}},
    {61, "INITFRQLH", integer, -100, 100, {}},
    {62, "INITFRQLL", integer, -100, 100, {}},
    {63, "FREQERLH", integer, -100, 100, {}},
    {64, "FREQERLL", integer, -100, 100, {}},
    {65, "BLKFRQLH", integer, -100, 100, {}},
    {66, "BLKFRQLL", integer, -100, 100, {}},
    {67, "LRMSDEVM", real, 0, 1, {}},
    {68, "HRMSDEVM", real, 0, 1, {}},
    {69, "LPKDEVM", real, 0, 1, {}},
    {70, "HPKDEVM", real, 0, 1, {}},
    {71, "LPCTDEVM", real, 0, 1, {}},
    {72, "HPCTDEVM", real, 0, 1, {}},
    {73, "PCTPKT", integer, 1, 99, {}},
    {74, "THERR", integer, 1, 999, {}},
    {75, "TTERR", integer, 1, 999, {}},
};
// Catches a missing or extra row at compile time, but not two rows that were swapped.
static_assert(std::size(accepted) == Can885x::CFG_PARAM_COUNT);

// The position of the word in the list (ignoring case), or the list's length.
int word_index(std::span<const char* const> list, const std::string& value)
{
    // With packet_words, "dh3" gives 2 and "DH7" gives 4, the length, which the setters then
    // refuse as out of range.
    int index = 0;
    for (const char* word : list) {
        if (iequals(word, value)) {
            return index;
        }
        ++index;
    }
    return index;
}

// The positions in these lists are the integer codes that the parse_ functions return and the set_
// functions take, so reordering a list changes the meaning of the codes.
constexpr const char* hopping_words[] = {"HOPON", "HOPOFF", "HOPBOTH"};
constexpr const char* hop_mode_words[] = {"DEFINED", "ALL", "ANY"};
constexpr const char* packet_words[] = {"LONG", "DH5", "DH3", "DH1"};
constexpr const char* packet_2dh_words[] = {"OFF", "LONG", "2DH5", "2DH3", "2DH1"};
constexpr const char* packet_3dh_words[] = {"OFF", "LONG", "3DH5", "3DH3", "3DH1"};
// Runs parallel to packet_2dh_words: the same index gives the accepted word there and the text to
// send here. Both rates go out under the one field DHXPKT, so the leading number tells them apart.
constexpr const char* packet_2dh_sent[] = {"2,OFF", "2,LONG", "2,2DH5", "2,2DH3", "2,2DH1"};
// Has to keep the order of packet_3dh_words for the same reason.
constexpr const char* packet_3dh_sent[] = {"3,OFF", "3,LONG", "3,3DH5", "3,3DH3", "3,3DH1"};
constexpr const char* control_words[] = {"LOOPBACK", "TXTEST"};
constexpr const char* tx_rx_words[] = {"TX", "RX"};
constexpr const char* once_cont_words[] = {"ONCE", "CONT"};

// Position of HOPOFF in hopping_words. check_script_pkt compares against it, so it has to follow
// any change to that list.
constexpr int hopping_hopoff = 1;
// Position of DEFINED in hop_mode_words, bound to that list in the same way.
constexpr int hop_mode_defined = 0;

}  // namespace

// What a writer does with one key.
enum writer_action {
    // The three frequency actions only fill the selection record. run_writer sends them together
    // at the end, once check_script_pkt has accepted the whole selection.
    act_low,      // LFREQSEL: selects the low frequency, no command
    act_mid,      // MFREQSEL
    act_high,     // HFREQSEL
    // Kept as well as sent, because whether a frequency is required depends on the hopping and hop
    // mode.
    act_hop,      // HOPPING or HOPMODE: remembered and sent
    act_pkts,     // NUMPKTS: set_num_packets
    act_ctl,      // TSTCTRL: set_test_control
    act_type,     // PKTTYPE: set_packet_type
    act_count,    // PKTCOUNT: set_packet_count
    act_2m,       // DHXPKT2M: set_2dh_packet
    act_3m,       // DHXPKT3M: set_3dh_packet
    act_rx,       // ids 7, 8, 9: the receiver frequencies
    act_txpwr,    // TXPWR by set_tx_power
    act_none,     // listed, no command
    act_real,     // the format with to_double(value, 10000.0)
    act_ulong,    // the format with to_ulong_or(value, fallback)
    act_text,     // the format with the value text
    act_berlim,   // EMP's BERLIM: a whole number as %d, any other value as a real
};

// parameter id, action, format (command, script, value), integer fallback
struct Can885x::writer_key {
    // Index into the accepted table as well as the lookup key in the parameter map.
    int id;
    writer_action action;
    // The conversion for the value has to fit the action: %f for act_real, %d for act_ulong, %s
    // for act_text. The compiler's format check is switched off where these are used, so a
    // mismatch would only show at run time, as undefined behaviour. It is null for actions that go
    // through a setter or send nothing.
    const char* format;
    // Read only by act_ulong, act_rx and act_berlim. The values used lie outside the accepted
    // range of their parameter, so a fallback cannot be mistaken for a valid setting.
    unsigned fallback;
};

namespace {

using wk = Can885x::writer_key;
using C = Can885x;

// For this and the other tables outside the EDR group, the row order is the order in which
// commands are sent, whatever order the caller's parameters are in. Parameters the table does not
// list are passed over.
constexpr wk op_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_HOPMODE, act_hop, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_TSTCTRL, act_ctl, nullptr, 0},
    {C::CFG_PKTTYPE, act_type, nullptr, 0},
    {C::CFG_AVGMXLIM, act_real, "%s %d,AVGMXLIM,%f", 0},
    {C::CFG_AVGMNLIM, act_real, "%s %d,AVGMNLIM,%f", 0},
    {C::CFG_PEAKLIM, act_real, "%s %d,PEAKLIM,%f", 0},
};

// Has no HOPPING or HOPMODE row, which fits check_script_pkt asking only for a frequency here. The
// NUMCYC fallback 10001 is one above its accepted maximum of 10000.
constexpr wk pc_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_NUMCYC, act_ulong, "%s %d,NUMCYC,%d", 10001},
    {C::CFG_MINPWR, act_real, "%s %d,MINPWR,%f", 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_TSTCTRL, act_ctl, nullptr, 0},
    {C::CFG_PKTTYPE, act_type, nullptr, 0},
    {C::CFG_PWRDELAY, act_real, "%s %d,PWRDELAY,%f", 0},
    {C::CFG_MXSTEPLIM, act_real, "%s %d,MXSTEPLIM,%f", 0},
    {C::CFG_MNSTEPLIM, act_real, "%s %d,MNSTEPLIM,%f", 0},
};

// MXPOSLIM and MXNEGLIM accept -250 to 250, so the fallback 10000 is clearly outside. The unit is
// part of the format, and the value itself must be a bare number.
constexpr wk ic_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_HOPMODE, act_hop, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_TSTCTRL, act_ctl, nullptr, 0},
    {C::CFG_MXPOSLIM, act_ulong, "%s %d,MXPOSLIM,%d kHz", 10000},
    {C::CFG_MXNEGLIM, act_ulong, "%s %d,MXNEGLIM,%d kHz", 10000},
};

// The packet sizes are three separate true/false parameters that share the PKTSIZE field.
// run_writer insists that at least one of them is "true" before this test is accepted.
constexpr wk cd_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_HOPMODE, act_hop, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_TSTCTRL, act_ctl, nullptr, 0},
    {C::CFG_ONESLOT, act_text, "%s %d,PKTSIZE,ONESLOT,%s", 0},
    {C::CFG_THREESLOT, act_text, "%s %d,PKTSIZE,THREESLOT,%s", 0},
    {C::CFG_FIVESLOT, act_text, "%s %d,PKTSIZE,FIVESLOT,%s", 0},
    {C::CFG_DFT1LIM, act_real, "%s %d,DFT1LIM,%fkHz", 0},
    {C::CFG_DFT3LIM, act_real, "%s %d,DFT3LIM,%fkHz", 0},
    {C::CFG_DFT5LIM, act_real, "%s %d,DFT5LIM,%fkHz", 0},
    {C::CFG_DFTNPLIM, act_real, "%s %d,DFTNPLIM,%fkHz", 0},
    {C::CFG_DFTRATE, act_ulong, "%s %d,DFTRATE,%dkHz", 10001},
};

// DIRTYTAB is listed with act_none, so its value is still validated but no command follows. There
// is no HOPMODE row, and check_script_pkt accordingly looks only at the hopping for this test.
constexpr wk ss_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_TXPWR, act_real, "%s %d,TXPWR,%f", 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_DIRTYTX, act_text, "%s %d,DIRTYTX,%s", 0},
    {C::CFG_DIRTYTAB, act_none, nullptr, 0},
    {C::CFG_PKTCOUNT, act_count, nullptr, 0},
    {C::CFG_DRIFTS, act_text, "%s %d,DRIFTS,%s", 0},
    {C::CFG_BERLIM, act_real, "%s %d,BERLIM,%f", 0},
    {C::CFG_FERLIM, act_real, "%s %d,FERLIM,%f", 0},
};

// The SSCFG list with PKTTYPE added. The frequency rule in check_script_pkt is shared by the two.
constexpr wk ms_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_TXPWR, act_real, "%s %d,TXPWR,%f", 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_DIRTYTX, act_text, "%s %d,DIRTYTX,%s", 0},
    {C::CFG_DIRTYTAB, act_none, nullptr, 0},
    {C::CFG_PKTCOUNT, act_count, nullptr, 0},
    {C::CFG_DRIFTS, act_text, "%s %d,DRIFTS,%s", 0},
    {C::CFG_PKTTYPE, act_type, nullptr, 0},
    {C::CFG_BERLIM, act_real, "%s %d,BERLIM,%f", 0},
    {C::CFG_FERLIM, act_real, "%s %d,FERLIM,%f", 0},
};

// The F1 and F2 limits go out as whole numbers with kHz, while F1F2MAX, accepted from 0 to 1, goes
// as a real without a unit.
constexpr wk mi_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_TSTCTRL, act_ctl, nullptr, 0},
    {C::CFG_PKTTYPE, act_type, nullptr, 0},
    {C::CFG_TOGGLE, act_text, "%s %d,TOGGLE,%s", 0},
    {C::CFG_F1AVGMIN, act_ulong, "%s %d,F1AVGMIN,%d kHz", 10000},
    {C::CFG_F1AVGMAX, act_ulong, "%s %d,F1AVGMAX,%d kHz", 10000},
    {C::CFG_F2MAXLIM, act_ulong, "%s %d,F2MAXLIM,%d kHz", 10000},
    {C::CFG_F1F2MAX, act_real, "%s %d,F1F2MAX,%f", 0},
};

// Without hopping rows, at least one of the three frequencies has to be switched on for this
// writer to succeed.
constexpr wk mp_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_TXPWR, act_real, "%s %d,TXPWR,%f", 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_PKTCOUNT, act_count, nullptr, 0},
    {C::CFG_BERLIM, act_real, "%s %d,BERLIM,%f", 0},
    {C::CFG_FERLIM, act_real, "%s %d,FERLIM,%f", 0},
};

// In the EDR tables the rows serve as a permitted list: commands follow the iteration order of the
// caller's map, and a parameter without a row fails the writer. The PDIFF limits go as text, so
// the caller's digits are sent unchanged and not in the six decimals of %f.
constexpr wk erp_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_LRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_MRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_HOPMODE, act_hop, nullptr, 0},
    {C::CFG_MINCHECK, act_text, "%s %d,MINCHECK,%s", 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_PTXLEV, act_text, "%s %d,PTXLEV,%s", 0},
    {C::CFG_TSTCTRL, act_ctl, nullptr, 0},
    {C::CFG_DHXPKT2M, act_2m, nullptr, 0},
    {C::CFG_DHXPKT3M, act_3m, nullptr, 0},
    {C::CFG_PDIFFLH, act_text, "%s %d,PDIFFLH,%s", 0},
    {C::CFG_PDIFFLL, act_text, "%s %d,PDIFFLL,%s", 0},
};

// Takes NUMBLKS where most other tables take NUMPKTS. Since this is an EDR table, giving NUMPKTS
// here makes the writer fail.
constexpr wk ecm_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_LRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_MRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_HOPMODE, act_hop, nullptr, 0},
    {C::CFG_NUMBLKS, act_text, "%s %d,NUMBLKS,%s", 0},
    {C::CFG_TSTCTRL, act_ctl, nullptr, 0},
    {C::CFG_DHXPKT2M, act_2m, nullptr, 0},
    {C::CFG_DHXPKT3M, act_3m, nullptr, 0},
    {C::CFG_INITFRQLH, act_text, "%s %d,INITFRQLH,%sKHZ", 0},
    {C::CFG_INITFRQLL, act_text, "%s %d,INITFRQLL,%sKHZ", 0},
    {C::CFG_FREQERLH, act_text, "%s %d,FREQERLH,%sKHZ", 0},
    {C::CFG_FREQERLL, act_text, "%s %d,FREQERLL,%sKHZ", 0},
    {C::CFG_BLKFRQLH, act_text, "%s %d,BLKFRQLH,%sKHZ", 0},
    {C::CFG_BLKFRQLL, act_text, "%s %d,BLKFRQLL,%sKHZ", 0},
    {C::CFG_LRMSDEVM, act_text, "%s %d,LRMSDEVM,%sKHZ", 0},
    {C::CFG_HRMSDEVM, act_text, "%s %d,HRMSDEVM,%s", 0},
    {C::CFG_LPKDEVM, act_text, "%s %d,LPKDEVM,%s", 0},
    {C::CFG_HPKDEVM, act_text, "%s %d,HPKDEVM,%s", 0},
    {C::CFG_LPCTDEVM, act_text, "%s %d,LPCTDEVM,%s", 0},
    {C::CFG_HPCTDEVM, act_text, "%s %d,HPCTDEVM,%s", 0},
};

// A short list, so parameters that ERPCFG takes, such as HOPMODE, TSTCTRL or the receiver
// frequencies, are refused for this test.
constexpr wk edp_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_DHXPKT2M, act_2m, nullptr, 0},
    {C::CFG_DHXPKT3M, act_3m, nullptr, 0},
    {C::CFG_PCTPKT, act_text, "%s %d,PCTPKT,%s", 0},
};

// The bit and error counts THBITCNT, TTBITCNT, THERR and TTERR are sent as the caller wrote them,
// after validation against their ranges. TXPWR is converted and sent as a real.
constexpr wk ebs_keys[] = {
    {C::CFG_DIRTYTAB, act_none, nullptr, 0},
    {C::CFG_DIRTYTX, act_text, "%s %d,DIRTYTX,%s", 0},
    {C::CFG_DRIFTS, act_text, "%s %d,DRIFTS,%s", 0},
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_LRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_MRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_PKTCOUNT, act_count, nullptr, 0},
    {C::CFG_THBITCNT, act_text, "%s %d,THBITCNT,%s", 0},
    {C::CFG_TTBITCNT, act_text, "%s %d,TTBITCNT,%s", 0},
    {C::CFG_TXPWR, act_real, "%s %d,TXPWR,%f", 0},
    {C::CFG_DHXPKT2M, act_2m, nullptr, 0},
    {C::CFG_DHXPKT3M, act_3m, nullptr, 0},
    {C::CFG_THERR, act_text, "%s %d,THERR,%s", 0},
    {C::CFG_TTERR, act_text, "%s %d,TTERR,%s", 0},
};

// The EBSCFG list without DIRTYTAB, DIRTYTX and DRIFTS, so passing one of those three is refused
// here.
constexpr wk efs_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_LRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_MRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_PKTCOUNT, act_count, nullptr, 0},
    {C::CFG_THBITCNT, act_text, "%s %d,THBITCNT,%s", 0},
    {C::CFG_TTBITCNT, act_text, "%s %d,TTBITCNT,%s", 0},
    {C::CFG_TXPWR, act_real, "%s %d,TXPWR,%f", 0},
    {C::CFG_DHXPKT2M, act_2m, nullptr, 0},
    {C::CFG_DHXPKT3M, act_3m, nullptr, 0},
    {C::CFG_THERR, act_text, "%s %d,THERR,%s", 0},
    {C::CFG_TTERR, act_text, "%s %d,TTERR,%s", 0},
};

// BERLIM has its own action because it is sent in two forms. The %d format here serves only whole
// numbers, and the fallback 3000 lies far above the accepted maximum of 10, which lets run_key
// recognise a value that is not whole.
constexpr wk emp_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_LRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_MRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HOPPING, act_hop, nullptr, 0},
    {C::CFG_NUMBITS, act_real, "%s %d,NUMBITS,%f", 0},
    {C::CFG_PKTCOUNT, act_count, nullptr, 0},
    {C::CFG_TXPWR, act_real, "%s %d,TXPWR,%f", 0},
    {C::CFG_DHXPKT2M, act_2m, nullptr, 0},
    {C::CFG_DHXPKT3M, act_3m, nullptr, 0},
    {C::CFG_BERLIM, act_berlim, "%s %d,BERLIM,%d", 3000},
};

// The LE tables have no hopping and no PKTTYPE rows. A listed parameter that the caller leaves out
// is traced as a warning but does not fail the writer.
constexpr wk leop_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_AVGMXLIM, act_real, "%s %d,AVGMXLIM,%f", 0},
    {C::CFG_AVGMNLIM, act_real, "%s %d,AVGMNLIM,%f", 0},
    {C::CFG_PEAKLIM, act_real, "%s %d,PEAKLIM,%f", 0},
};

// All four limits are whole kHz values with fallback 10000, above the highest accepted maximum
// among them, 250.
constexpr wk leicd_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_MXPOSLIM, act_ulong, "%s %d,MXPOSLIM,%d kHz", 10000},
    {C::CFG_MXNEGLIM, act_ulong, "%s %d,MXNEGLIM,%d kHz", 10000},
    {C::CFG_DFTBLELIM, act_ulong, "%s %d,DFTBLELIM,%d kHz", 10000},
    {C::CFG_DFTBLERATE, act_ulong, "%s %d,DFTBLERATE,%d kHz", 10000},
};

// Uses the same limit formats as MICFG, but has no TSTCTRL or PKTTYPE row.
constexpr wk lemi_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_TOGGLE, act_text, "%s %d,TOGGLE,%s", 0},
    {C::CFG_F1AVGMIN, act_ulong, "%s %d,F1AVGMIN,%d kHz", 10000},
    {C::CFG_F1AVGMAX, act_ulong, "%s %d,F1AVGMAX,%d kHz", 10000},
    {C::CFG_F2MAXLIM, act_ulong, "%s %d,F2MAXLIM,%d kHz", 10000},
    {C::CFG_F1F2MAX, act_real, "%s %d,F1F2MAX,%f", 0},
};

// TXPWR goes through set_tx_power here, which produces the same command text as the act_real rows
// of other tables.
constexpr wk less_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_LRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_MRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_HRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_TXPWR, act_txpwr, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_DIRTYTX, act_text, "%s %d,DIRTYTX,%s", 0},
    {C::CFG_FERLIM, act_real, "%s %d,FERLIM,%f", 0},
};

// The only table without any of the three frequency selections, which is why run_writer leaves
// early for this test. The parameter HGHPERLIM is sent under the word HIGHPERLIM.
constexpr wk lepri_keys[] = {
    {C::CFG_MRXFREQ, act_rx, nullptr, 3000},
    {C::CFG_NUMCYC, act_ulong, "%s %d,NUMCYC,%d", 10001},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_PKTNUMMODE, act_text, "%s %d,PKTNUMMODE,%s", 0},
    {C::CFG_TXPWR, act_real, "%s %d,TXPWR,%f", 0},
    {C::CFG_LOWPERLIM, act_real, "%s %d,LOWPERLIM,%f", 0},
    {C::CFG_HGHPERLIM, act_real, "%s %d,HIGHPERLIM,%f", 0},
};

constexpr wk lemp_keys[] = {
    {C::CFG_LFREQSEL, act_low, nullptr, 0},
    {C::CFG_MFREQSEL, act_mid, nullptr, 0},
    {C::CFG_HFREQSEL, act_high, nullptr, 0},
    {C::CFG_TXPWR, act_txpwr, nullptr, 0},
    {C::CFG_NUMPKTS, act_pkts, nullptr, 0},
    {C::CFG_FERLIM, act_real, "%s %d,FERLIM,%f", 0},
};

// The EDR writers' line for a parameter they do not list.
const char* edr_refusal(unsigned bit)
{
    // Each text takes the parameter id and then the value, in that order, to match the trace call
    // in run_writer. That call is made only for EDR bits, so the default branch stands for 0x4000.
    switch (bit) {
    case 0x200: return "EDR ERPCFG %d %s";
    case 0x400: return "EDR ECMCFG %d %s";
    case 0x800: return "EDR EDPCFG %d %s";
    case 0x1000: return "EDR EBSCFG %d %s";
    case 0x2000: return "EDR EFSCFG %d %s";
    default: return "EDR EMPCFG %d %s";
    }
}

}  // namespace

// Ids start at 1: the first eight are the plain names, followed by a MIN and MAX pair for each of
// them in the same order. So 1 is HOPOFFL, 9 is HOPOFFLMIN, 10 is HOPOFFLMAX and 24 is
// HOPONANYMAX.
std::string can885x_item_name(int id)
{
    static constexpr const char* names[] = {
        "HOPOFFL",     "HOPOFFM",     "HOPOFFH",     "HOPONL",      "HOPONM",     "HOPONH",
        "HOPONALL",    "HOPONANY",    "HOPOFFLMIN",  "HOPOFFLMAX",  "HOPOFFMMIN", "HOPOFFMMAX",
        "HOPOFFHMIN",  "HOPOFFHMAX",  "HOPONLMIN",   "HOPONLMAX",   "HOPONMMIN",  "HOPONMMAX",
        "HOPONHMIN",   "HOPONHMAX",   "HOPONALLMIN", "HOPONALLMAX", "HOPONANYMIN", "HOPONANYMAX",
    };
    // Rejects 0 as well as 25 and above, because id - 1 is used as the index.
    if (id < 1 || id > static_cast<int>(std::size(names))) {
        return {};
    }
    return names[id - 1];
}

// An unknown bit gives an empty string, so a caller that builds a command has to pass a bit from
// the table.
std::string Can885x::test_name(unsigned bit)
{
    const test_row* row = find_test(bit);
    return row != nullptr ? row->name : "";
}

std::string Can885x::test_config_name(unsigned bit)
{
    const test_row* row = find_test(bit);
    return row != nullptr ? row->command : "";
}

// An unknown bit gives the same text as the EPC row, so the two cannot be told apart in an error
// message.
std::string Can885x::test_error_name(unsigned bit)
{
    const test_row* row = find_test(bit);
    return row != nullptr ? row->error_name : "UNKNOW TEST";
}

// Finds the row by id and applies the check for its kind. It changes nothing, so it can be
// repeated: set_param uses it before storing and run_writer again before sending. A wrong word or
// a number outside its range is traced, while an unknown id or a text that is not a number is
// refused without a trace.
bool Can885x::validate_param(const std::string& value, int id)
{
    // Must come first, since the id is used as an index right after.
    if (id < 0 || id >= CFG_PARAM_COUNT) {
        return false;
    }
    const accept_row& row = accepted[id];
    bool valid = false;
    switch (row.kind) {
    case words: {
        // Counts the words in use, so that word_index is not handed null pointers. A match gives
        // an index below the count, while a miss gives the count itself.
        int count = 0;
        while (count < 5 && row.words[count] != nullptr) {
            ++count;
        }
        valid = word_index(std::span<const char* const>(row.words, count), value) < count;
        break;
    }
    case real: {
        // NaN serves as the fallback because no permitted value can equal it. A fallback such as 0
        // would be confused with a real 0, which several rows accept.
        const double number = benchrun::to_double_or(std::nan(""), value);
        if (std::isnan(number)) {
            return false;
        }
        valid = number >= row.minimum && number <= row.maximum;
        break;
    }
    case integer: {
        int number = 0;
        // Unlike the real kind, a text that does not parse as a whole number is refused here
        // instead of being rounded or cut.
        if (!benchrun::parse_whole_int(value, number)) {
            return false;
        }
        // For ids 7, 8 and 9 this accepts 2402 and 2480 themselves and refuses 2401 and 2481.
        valid = number >= row.minimum && number <= row.maximum;
        break;
    }
    }
    if (!valid) {
        get_trace_printer()(" type :%d, value :%s", id, value.c_str());
    }
    return valid;
}

// A refused value leaves the map untouched, including an earlier value for the same id. An
// accepted one replaces it, so the last valid call wins.
bool Can885x::set_param(int id, cfg_param_map& params, const std::string& value)
{
    if (!validate_param(value, id)) {
        return false;
    }
    params[id] = value;
    return true;
}

std::string Can885x::param_key(int id)
{
    if (id < 0 || id >= CFG_PARAM_COUNT) {
        return {};
    }
    return accepted[id].key;
}

// Any other text counts as false, including a misspelled one, so callers that care have to
// validate first.
bool Can885x::parse_bool(const std::string& value)
{
    return iequals(value, "on") || iequals(value, "true");
}

// The arguments are in the opposite order to the helper's: here the value comes first, there the
// fallback.
double Can885x::to_double(const std::string& value, double fallback)
{
    return benchrun::to_double_or(fallback, value);
}

// These functions do not report an unknown word as an error. They return the list length, for
// example 3 here, and leave it to the matching setter to refuse that code.
int Can885x::parse_hopping(const std::string& value) { return word_index(hopping_words, value); }
int Can885x::parse_hop_mode(const std::string& value) { return word_index(hop_mode_words, value); }
int Can885x::parse_packet_type(const std::string& value) { return word_index(packet_words, value); }
int Can885x::parse_2dh_packet(const std::string& value) { return word_index(packet_2dh_words, value); }
int Can885x::parse_3dh_packet(const std::string& value) { return word_index(packet_3dh_words, value); }
// An unknown word gives 2, which set_test_control does not refuse but sends as LOOPBACK. The word
// therefore has to be validated beforehand, as run_writer does.
int Can885x::parse_test_control(const std::string& value) { return word_index(control_words, value); }
int Can885x::parse_tx_rx(const std::string& value) { return word_index(tx_rx_words, value); }
int Can885x::parse_once_cont(const std::string& value) { return word_index(once_cont_words, value); }

// Common form of the per-test commands with a text value: script 3, bit 0x1, "LFREQSEL" and "ON"
// give "OPCFG 3,LFREQSEL,ON". The value is sent as given, so the callers choose it from fixed
// words.
bool Can885x::send_builder(int script, unsigned bit, const char* field, const char* value)
{
    return link.write_verified(gpib_link::command_timeout_ms,
                               "%s %d,%s,%s", test_config_name(bit).c_str(), script, field, value);
}

// Switches one test on or off within the script, without touching that test's own settings.
bool Can885x::set_script_config(int script, unsigned bit, bool on)
{
    return link.write_verified(gpib_link::command_timeout_ms,
                               "SCPTCFG %d,%s,%s", script, test_name(bit).c_str(), on ? "ON" : "OFF");
}

bool Can885x::set_test_default(int script, unsigned bit)
{
    return link.write_verified(gpib_link::command_timeout_ms, "%s %d,DEFAULT", test_config_name(bit).c_str(), script);
}

// Sends all three states, OFF included, so no earlier selection survives in the script. The chain
// stops at the first failure, which can leave the first one or two already changed.
bool Can885x::set_freq_select(int script, unsigned bit, bool low, bool mid, bool high)
{
    return send_builder(script, bit, "LFREQSEL", low ? "ON" : "OFF") &&
           send_builder(script, bit, "MFREQSEL", mid ? "ON" : "OFF") &&
           send_builder(script, bit, "HFREQSEL", high ? "ON" : "OFF");
}

// Only code 1 selects TXTEST. There is no range check, unlike in the other setters that take a
// code.
bool Can885x::set_test_control(int script, unsigned bit, int control)
{
    return send_builder(script, bit, "TSTCTRL", control == 1 ? "TXTEST" : "LOOPBACK");
}

// The range check protects the array and is also where an unrecognised word is caught:
// parse_packet_type gives 4 for it, and nothing is sent.
bool Can885x::set_packet_type(int script, unsigned bit, int type)
{
    if (type < 0 || type >= static_cast<int>(std::size(packet_words))) {
        return false;
    }
    return send_builder(script, bit, "PKTTYPE", packet_words[type]);
}

// "2DH5" parses to 2 and is sent as "2,2DH5", so the full command for ERP on script 3 is "ERPCFG
// 3,DHXPKT,2,2DH5".
bool Can885x::set_2dh_packet(int script, unsigned bit, int type)
{
    if (type < 0 || type >= static_cast<int>(std::size(packet_2dh_sent))) {
        return false;
    }
    return send_builder(script, bit, "DHXPKT", packet_2dh_sent[type]);
}

// Uses the same DHXPKT field as set_2dh_packet, with "3," in front of the value.
bool Can885x::set_3dh_packet(int script, unsigned bit, int type)
{
    if (type < 0 || type >= static_cast<int>(std::size(packet_3dh_sent))) {
        return false;
    }
    return send_builder(script, bit, "DHXPKT", packet_3dh_sent[type]);
}

// The limits match the accepted range of NUMPKTS. run_key passes 10001 when the conversion fails,
// so that case ends here without a command. The check also guarantees that the cast to int fits.
bool Can885x::set_num_packets(int script, unsigned bit, unsigned count)
{
    if (count < 1 || count > 10000) {
        return false;
    }
    return link.write_verified(gpib_link::command_timeout_ms, "%s %d,NUMPKTS,%d", test_config_name(bit).c_str(), script,
                               static_cast<int>(count));
}

// Code 3, the result of an unknown word, is refused here before the array is read.
bool Can885x::set_hop_mode(int script, unsigned bit, int hop_mode)
{
    if (hop_mode < 0 || hop_mode >= static_cast<int>(std::size(hop_mode_words))) {
        return false;
    }
    return send_builder(script, bit, "HOPMODE", hop_mode_words[hop_mode]);
}

bool Can885x::set_hopping(int script, unsigned bit, int hopping)
{
    if (hopping < 0 || hopping >= static_cast<int>(std::size(hopping_words))) {
        return false;
    }
    return send_builder(script, bit, "HOPPING", hopping_words[hopping]);
}

bool Can885x::set_packet_count(int script, unsigned bit, int tx_rx)
{
    if (tx_rx < 0 || tx_rx >= static_cast<int>(std::size(tx_rx_words))) {
        return false;
    }
    return send_builder(script, bit, "PKTCOUNT", tx_rx_words[tx_rx]);
}

// Does not check the range. The limits of -90 to 0 are applied by validate_param before run_writer
// gets here. %f gives six decimals, so -40 is sent as "-40.000000".
bool Can885x::set_tx_power(int script, unsigned bit, double power)
{
    return link.write_verified(gpib_link::command_timeout_ms,
                               "%s %d,TXPWR,%f", test_config_name(bit).c_str(), script, power);
}

// Sends, for example, "LESSCFG 3,LRXFREQ,FREQ, 2402 MHZ". The frequency is not checked here, so a
// caller other than run_writer has to keep it within the accepted 2402 to 2480.
bool Can885x::set_low_rx_freq(int script, unsigned bit, unsigned mhz)
{
    return link.write_verified(gpib_link::command_timeout_ms,
                               "%s %d,LRXFREQ,FREQ, %d MHZ", test_config_name(bit).c_str(), script,
                               static_cast<int>(mhz));
}

bool Can885x::set_mid_rx_freq(int script, unsigned bit, unsigned mhz)
{
    return link.write_verified(gpib_link::command_timeout_ms,
                               "%s %d,MRXFREQ,FREQ, %d MHZ", test_config_name(bit).c_str(), script,
                               static_cast<int>(mhz));
}

bool Can885x::set_high_rx_freq(int script, unsigned bit, unsigned mhz)
{
    return link.write_verified(gpib_link::command_timeout_ms,
                               "%s %d,HRXFREQ,FREQ, %d MHZ", test_config_name(bit).c_str(), script,
                               static_cast<int>(mhz));
}

// Decides whether the frequencies chosen are enough for the test and its hopping settings.
// run_writer calls it after the parameters have been sent but before the frequency selection, so a
// refusal here fails the writer with the earlier commands already written.
bool check_script_pkt(const script_pkt_check& record)
{
    const bool any = record.low || record.mid || record.high;
    switch (record.bit) {
    case Can885x::test_op:
    case Can885x::test_ic:
    case Can885x::test_cd:
        // DEFINED needs at least one frequency, whatever the hopping says.
        if (record.hop_mode == hop_mode_defined) {
            return any;
        }
        // parse_hop_mode returns 0 to 3, so -1 cannot come from a HOPMODE value. Such a record
        // passes even with no frequency chosen.
        if (record.hop_mode == -1) {
            return true;
        }
        // For the remaining modes only one combination is refused: HOPOFF with no frequency. HOPON
        // with ALL passes without one, while HOPOFF with ALL needs one.
        return !(record.hopping == hopping_hopoff && !any);
    case Can885x::test_ss:
    case Can885x::test_ms:
        // With HOPON or HOPBOTH the frequencies may all be off. With HOPOFF at least one must be
        // on.
        return record.hopping != hopping_hopoff || any;
    case Can885x::test_pc:
    case Can885x::test_mi:
    case Can885x::test_mp:
        return any;
    default:
        // The EDR and LE tests need a frequency regardless of hopping. Anything else that gets
        // here, such as 0x100 or a combined mask, is refused.
        if (is_edr(record.bit) || is_le(record.bit)) {
            return any;
        }
        return false;
    }
}

// Formats one command of a writer's table: (command, script, value).
bool Can885x::run_key(int script, unsigned bit, const writer_key& key, const std::string& value,
                      script_pkt_check& selection)
{
    // Held in a local string so that the pointer passed to the format calls stays valid for the
    // whole function.
    const std::string command = test_config_name(bit);
    // The formats are the writers' own constant texts; only the value varies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    switch (key.action) {
    case act_low:
        selection.low = parse_bool(value);
        return true;
    case act_mid:
        selection.mid = parse_bool(value);
        return true;
    case act_high:
        selection.high = parse_bool(value);
        return true;
    case act_hop:
        // One action serves two parameters, and the id tells them apart. The code is recorded
        // before sending, because check_script_pkt needs it later.
        if (key.id == CFG_HOPPING) {
            selection.hopping = parse_hopping(value);
            return set_hopping(script, bit, selection.hopping);
        }
        selection.hop_mode = parse_hop_mode(value);
        return set_hop_mode(script, bit, selection.hop_mode);
    case act_pkts:
        // 10001 is just above what set_num_packets allows, so a failed conversion becomes a
        // refusal and not a wrong count.
        return set_num_packets(script, bit, to_ulong_or(value, 10001));
    case act_ctl:
        return set_test_control(script, bit, parse_test_control(value));
    case act_type:
        return set_packet_type(script, bit, parse_packet_type(value));
    case act_count:
        return set_packet_count(script, bit, parse_tx_rx(value));
    case act_2m:
        return set_2dh_packet(script, bit, parse_2dh_packet(value));
    case act_3m:
        return set_3dh_packet(script, bit, parse_3dh_packet(value));
    case act_rx: {
        // The setters below do not check the frequency, so the accepted range of 2402 to 2480
        // rests on the validation done before this call.
        const unsigned mhz = to_ulong_or(value, key.fallback);
        if (key.id == CFG_LRXFREQ) {
            return set_low_rx_freq(script, bit, mhz);
        }
        if (key.id == CFG_MRXFREQ) {
            return set_mid_rx_freq(script, bit, mhz);
        }
        return set_high_rx_freq(script, bit, mhz);
    }
    case act_txpwr:
        return set_tx_power(script, bit, to_double(value, 10000.0));
    case act_none:
        return true;
    case act_real:
        // The value is passed as a double, so the format in the table must use %f. The fallback
        // 10000.0 lies above every maximum among the act_real parameters.
        return link.write_verified(gpib_link::command_timeout_ms,
                                   key.format, command.c_str(), script, to_double(value, 10000.0));
    case act_ulong:
        // Negative limits pass through the unsigned conversion and print as themselves.
        return link.write_verified(gpib_link::command_timeout_ms, key.format, command.c_str(), script,
                                   static_cast<int>(to_ulong_or(value, key.fallback)));
    case act_text:
        return link.write_verified(gpib_link::command_timeout_ms, key.format, command.c_str(), script, value.c_str());
    case act_berlim: {
        // A whole number goes as an integer; any other valid limit as a real
        // (the integer form of 0.5 would be the fallback, a wrong limit).
        const unsigned whole = to_ulong_or(value, key.fallback);
        // "10" converts and is sent as "BERLIM,10". "0.5" does not convert to a whole number,
        // gives the fallback 3000 and goes on to the real form. No valid limit can equal 3000,
        // since the maximum is 10.
        if (whole != key.fallback && !value.empty()) {
            return link.write_verified(gpib_link::command_timeout_ms,
                                       key.format, command.c_str(), script, static_cast<int>(whole));
        }
        // Needs its own format, because the one in the table has %d and the value is now a double:
        // 0.5 is sent as "BERLIM,0.500000".
        return link.write_verified(gpib_link::command_timeout_ms, "%s %d,BERLIM,%f", command.c_str(), script,
                                   to_double(value, 10000.0));
    }
    }
#pragma GCC diagnostic pop
    // Reached only if the action is none of the cases above, so a new action without a case fails
    // its writer.
    return false;
}

// Common body of all the writers: switch the test on or off, send its parameters, check the
// selection, then send the frequencies. It returns false at the first failure and undoes nothing,
// so the script can be left partly configured.
bool Can885x::run_writer(int script, unsigned bit, const cfg_param_map& params, const writer_key* keys,
                         std::size_t count)
{
    // The enable entry is required. Without it the writer fails before anything is sent, instead
    // of assuming on or off.
    const auto enable = params.find(CFG_ENABLE);
    if (enable == params.end()) {
        return false;
    }
    const bool on = parse_bool(enable->second);
    if (!set_script_config(script, bit, on)) {
        return false;
    }
    // A test that is switched off is finished here. Its other parameters are neither validated nor
    // sent, so bad values among them cause no error.
    if (!on) {
        return true;
    }
    script_pkt_check selection;
    selection.bit = bit;
    const std::span<const writer_key> table(keys, count);
    // Validates each value immediately before its command, which also covers maps that were filled
    // without set_param. The selection is captured by reference, so it collects the results of all
    // the calls.
    auto run = [&](const writer_key& key, const std::string& value) {
        if (!validate_param(value, key.id)) {
            return false;
        }
        return run_key(script, bit, key, value, selection);
    };
    // The two branches walk in opposite directions. EDR goes through the caller's parameters and
    // looks each one up in the table, so unknown ones are found. The other branch goes through the
    // table and looks for a value, so unknown ones go unnoticed.
    if (is_edr(bit)) {
        for (const auto& [id, value] : params) {
            // Already handled above and listed in none of the tables, so without this skip every
            // EDR writer would fail on it.
            if (id == CFG_ENABLE) {
                continue;
            }
            const writer_key* key = nullptr;
            for (const auto& k : table) {
                if (k.id == id) {
                    key = &k;
                    break;
                }
            }
            if (key == nullptr) {
                get_trace_printer()(edr_refusal(bit), id, value.c_str());
                return false;
            }
            if (!run(*key, value)) {
                return false;
            }
        }
    } else {
        for (const auto& key : table) {
            const auto found = params.find(key.id);
            if (found == params.end()) {
                // Tells the LE user which setting was left out. The script then keeps the value it
                // had, normally the default set by enable_script_tests.
                if (is_le(bit)) {
                    get_trace_printer()("[WARNING] %s : parameter %s not given", test_config_name(bit).c_str(),
                                        accepted[key.id].key);
                }
                continue;
            }
            if (!run(key, found->second)) {
                return false;
            }
        }
    }
    // The LEPRI table has no frequency selection, so there is nothing to send and the frequency
    // check below does not apply.
    if (bit == test_lepri) {
        return true;
    }
    if (bit == test_cd) {
        // Looks at the caller's map again, since the packet sizes are not kept in the selection
        // record. A missing entry counts the same as "false".
        auto given_true = [&](int id) {
            const auto found = params.find(id);
            return found != params.end() && iequals(found->second, "true");
        };
        // All three sizes off or missing fails the test, even though the individual PKTSIZE
        // commands have been accepted by then.
        if (!given_true(CFG_ONESLOT) && !given_true(CFG_THREESLOT) && !given_true(CFG_FIVESLOT)) {
            return false;
        }
    }
    if (!check_script_pkt(selection)) {
        return false;
    }
    // Sent last, so the frequencies are written only for a selection that has passed the check.
    return set_freq_select(script, bit, selection.low, selection.mid, selection.high);
}

// Pairs a writer with its table and takes the bit from a constant named after the writer. A new
// writer therefore needs its table, a constant such as opcfg_bit, and a row in
// register_config_writers.
#define ZV_WRITER(name, keys)                                                \
    bool Can885x::name(int script, const cfg_param_map& params)              \
    {                                                                        \
        return run_writer(script, name##_bit, params, keys, std::size(keys)); \
    }

namespace {
// These repeat the bits of the test table by hand and must agree with it and with the map in
// register_config_writers. A wrong value would send one test's parameters under another test's
// command.
constexpr unsigned opcfg_bit = 0x1, pccfg_bit = 0x2, iccfg_bit = 0x4, cdcfg_bit = 0x8, sscfg_bit = 0x10,
                   mscfg_bit = 0x20, micfg_bit = 0x40, mpcfg_bit = 0x80, erpcfg_bit = 0x200, ecmcfg_bit = 0x400,
                   edpcfg_bit = 0x800, ebscfg_bit = 0x1000, efscfg_bit = 0x2000, empcfg_bit = 0x4000,
                   leopcfg_bit = 0x8000, leicdcfg_bit = 0x10000, lemicfg_bit = 0x20000, lesscfg_bit = 0x40000,
                   lepricfg_bit = 0x80000, lempcfg_bit = 0x100000;
}  // namespace

// All writers get the same signature, which is what lets enable_script_tests call them through one
// map of member pointers.
ZV_WRITER(opcfg, op_keys)
ZV_WRITER(pccfg, pc_keys)
ZV_WRITER(iccfg, ic_keys)
ZV_WRITER(cdcfg, cd_keys)
ZV_WRITER(sscfg, ss_keys)
ZV_WRITER(mscfg, ms_keys)
ZV_WRITER(micfg, mi_keys)
ZV_WRITER(mpcfg, mp_keys)
ZV_WRITER(erpcfg, erp_keys)
ZV_WRITER(ecmcfg, ecm_keys)
ZV_WRITER(edpcfg, edp_keys)
ZV_WRITER(ebscfg, ebs_keys)
ZV_WRITER(efscfg, efs_keys)
ZV_WRITER(empcfg, emp_keys)
ZV_WRITER(leopcfg, leop_keys)
ZV_WRITER(leicdcfg, leicd_keys)
ZV_WRITER(lemicfg, lemi_keys)
ZV_WRITER(lesscfg, less_keys)
ZV_WRITER(lepricfg, lepri_keys)
ZV_WRITER(lempcfg, lemp_keys)

#undef ZV_WRITER

void Can885x::register_config_writers()
{
    // Replaces the whole map, so calling this again does no harm. It has to run before
    // enable_script_tests, which passes over any bit it does not find here. 0x100 has no writer
    // and is passed over in that way.
    writers = {
        {0x1, &Can885x::opcfg},        {0x2, &Can885x::pccfg},       {0x4, &Can885x::iccfg},
        {0x8, &Can885x::cdcfg},        {0x10, &Can885x::sscfg},      {0x20, &Can885x::mscfg},
        {0x40, &Can885x::micfg},       {0x80, &Can885x::mpcfg},      {0x200, &Can885x::erpcfg},
        {0x400, &Can885x::ecmcfg},     {0x800, &Can885x::edpcfg},    {0x1000, &Can885x::ebscfg},
        {0x2000, &Can885x::efscfg},    {0x4000, &Can885x::empcfg},   {0x8000, &Can885x::leopcfg},
        {0x10000, &Can885x::leicdcfg}, {0x20000, &Can885x::lemicfg}, {0x40000, &Can885x::lesscfg},
        {0x80000, &Can885x::lepricfg}, {0x100000, &Can885x::lempcfg},
    };
}

// Accepts scripts 1 to 10, wider than the 3 to 10 of enable_script_tests. The power is sent with
// one decimal, so -40 becomes "TXPWR 3,-40.0".
bool Can885x::set_script_tx_power(int script, double power_dbm)
{
    if (script < 1 || script > 10 || power_dbm < -90.0 || power_dbm > 0.0) {
        get_trace_printer()("[ERROR] parameter of set_script_tx_power() out of range");
        return false;
    }
    return link.write_verified(gpib_link::command_timeout_ms, "TXPWR %d,%.1f", script, power_dbm);
}

// Prepares one script from start to end: reset the supported tests, switch all off, run the writer
// for each configured test, set the system and path options, then select the script. The order
// matters, because a reset or ALLTSTS,OFF after the writers would undo their work. On failure the
// error names the stage, and what was already sent stays in place.
bool Can885x::enable_script_tests(std::string& error, int script, const script_test_config& config,
                                  double cable_loss_db)
{
    // The three argument checks come before any command, so a refusal here leaves the instrument
    // as it was.
    if (config.empty()) {
        error = "NOT SCRIPT TEST ITEM";
        return false;
    }
    // Exactly 40 dB is still accepted.
    if (cable_loss_db > 40.0) {
        error = "Cable loss over 40dB";
        return false;
    }
    if (script < 3 || script > 10) {
        error = "8852 number of script out off range [3 ~ 10]";
        return false;
    }
    // Stored before the first command, so it holds the new number even when a later step fails.
    script_number = script;

    for (const auto& row : tests) {
        // The first group is reset on every unit, the EDR group only with model code 11, and the
        // LE group only if the version is also at least 0x04100000. EPC at 0x100 meets none of the
        // three conditions and is not reset.
        const bool bdr = row.bit <= 0x80;
        const bool edr = is_edr(row.bit) && unit.model_code == 11;
        const bool le = is_le(row.bit) && unit.model_code == 11 && unit.version >= 0x04100000;
        if ((bdr || edr || le) && !set_test_default(script, row.bit)) {
            error = format_string("[ERROR] SET SCRIPT [%d] TO DEFAULT", script);
            return false;
        }
    }
    // Starts from no tests at all, so only those that a writer switches on below will be part of
    // the script. A test missing from the configuration stays off.
    if (!link.write_verified(gpib_link::command_timeout_ms, "SCPTCFG %d,ALLTSTS,%s", script, "OFF")) {
        error = format_string("[ERROR] SET SCRIPT [%d] ALL TESTS OFF", script);
        return false;
    }
    for (const auto& [bit, params] : config) {
        const auto writer = writers.find(bit);
        // A bit without a writer is skipped without an error, so the call can succeed although
        // that entry had no effect.
        if (writer == writers.end()) {
            continue;
        }
        // The map holds pointers to member functions, hence the call through this. The message
        // names only the test, and for some refusals the trace holds the parameter id and value.
        if (!(this->*(writer->second))(script, params)) {
            error = format_string("[ERROR] SET MT8852 '%s' COMMAND FAIL", test_error_name(bit).c_str());
            return false;
        }
    }
    // The chain stops at the first command that fails. A loss of 1.5 is sent as "FIXEDOFF
    // 3,-1.5DB", with the minus sign coming from the format. SCPTSEL stands last, so the script is
    // selected only after everything else has succeeded.
    const bool configured = link.write_verified(gpib_link::command_timeout_ms, "SYSCFG EUTSRCE,MANUAL") &&
                            link.write_verified(gpib_link::command_timeout_ms, "SYSCFG PAGSET,EUTPSRM,R1") &&
                            link.write_verified(gpib_link::command_timeout_ms, "PATHOFF %d,FIXED", script) &&
                            link.write_verified(gpib_link::command_timeout_ms,
                                                "FIXEDOFF %d,-%.1fDB", script, cable_loss_db) &&
                            set_script_tx_power(script, -40.0) &&
                            link.write_verified(gpib_link::command_timeout_ms, "SCPTSEL %d", script);
    if (!configured) {
        error = "[ERROR] SYSTEM CONFIGURE COMMAND FAIL";
        return false;
    }
    // Removes any text left from an earlier call, so a successful call returns with an empty
    // error.
    error.clear();
    return true;
}

}  // namespace zvbttool::zvbtdev
