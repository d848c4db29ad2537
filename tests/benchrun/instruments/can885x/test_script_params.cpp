// The script's environment parameter names and the MT885x parameter text.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "benchrun/instruments/can885x/script_params.h"
#include "support/trace_capture.h"

namespace test_script_params {

using zvbttool::benchrun::parse_param_text;
using zvbttool::benchrun::script_param_name;
using zvbttool::zvbtdev::Can885x;
using zvbttool::zvbtdev::cfg_param_map;

// Names are not unique: 19 and 20 share one, as do 22 and 23, so a name cannot be turned back into
// a single id. Ids in the gaps, below zero or past 32 give an empty text.
TEST(script_params, environment_parameter_names)
{
    EXPECT_EQ(script_param_name(0), "IOVOLTAGE");
    EXPECT_EQ(script_param_name(19), "SET:VMETER_PRIMARY");
    EXPECT_EQ(script_param_name(20), "SET:VMETER_PRIMARY");
    EXPECT_EQ(script_param_name(22), "SET:IMETER_PRIMARY");
    EXPECT_EQ(script_param_name(23), "SET:IMETER_PRIMARY");
    EXPECT_EQ(script_param_name(26), "SET:RF_TEST_TIEM");
    EXPECT_EQ(script_param_name(32), "SET:LMETER_RATE2");
    for (const int unnamed : {-1, 3, 10, 28, 29, 33})
        EXPECT_EQ(script_param_name(unnamed), "") << unnamed;
}

// Every key of a script item's parameter text with its parameter id.
TEST(script_params, the_seventy_two_keys)
{
    // The rows are not in id order. The ids run from 1 to 75 without 7, 8 and 9, which makes 72.
    const std::pair<const char*, int> keys[] = {
        {"DIRTYTAB", 1},   {"DIRTYTX", 2},    {"DRIFTS", 3},     {"LFREQSEL", 4},    {"MFREQSEL", 5},
        {"HFREQSEL", 6},   {"HOPPING", 10},   {"HOPMODE", 11},   {"HOPSTATE", 12},   {"MINCHECK", 13},
        {"MINPWR", 14},    {"NUMBITS", 15},   {"NUMBLKS", 16},   {"NUMCYC", 17},     {"NUMPKTS", 18},
        {"PAYLOAD", 19},   {"PKTCOUNT", 20},  {"PKTNUMMODE", 21}, {"PKTSIZE", 22},   {"ONESLOT", 33},
        {"THREESLOT", 34}, {"FIVESLOT", 35},  {"PKTTYPE", 23},   {"PTXLEV", 24},     {"PWRDELAY", 25},
        {"THBITCNT", 26},  {"TOGGLE", 27},    {"TSTCTRL", 28},   {"TTBITCNT", 29},   {"TXPWR", 30},
        {"DHXPKT2M", 31},  {"DHXPKT3M", 32},  {"AVGMXLIM", 36},  {"AVGMNLIM", 37},   {"PEAKLIM", 38},
        {"MXSTEPLIM", 39}, {"MNSTEPLIM", 40}, {"MXEPCLIM", 41},  {"MXPOSLIM", 42},   {"MXNEGLIM", 43},
        {"DFT1LIM", 46},   {"DFT3LIM", 47},   {"DFT5LIM", 48},   {"DFTNPLIM", 49},   {"DFTRATE", 50},
        {"BERLIM", 51},    {"FERLIM", 52},    {"F1AVGMIN", 53},  {"F1AVGMAX", 54},   {"F2MAXLIM", 55},
        {"F1F2MAX", 56},   {"DFTBLELIM", 44}, {"DFTBLERATE", 45}, {"LOWPERLIM", 57}, {"HGHPERLIM", 58},
        {"PDIFFLH", 59},   {"PDIFFLL", 60},   {"INITFRQLH", 61}, {"INITFRQLL", 62},  {"FREQERLH", 63},
        {"FREQERLL", 64},  {"BLKFRQLH", 65},  {"BLKFRQLL", 66},  {"LRMSDEVM", 67},   {"HRMSDEVM", 68},
        {"LPKDEVM", 69},   {"HPKDEVM", 70},   {"LPCTDEVM", 71},  {"HPCTDEVM", 72},   {"PCTPKT", 73},
        {"THERR", 74},     {"TTERR", 75},
    };
    // The loop below checks only the rows present, so the count keeps a lost row from going
    // unnoticed.
    EXPECT_EQ(std::size(keys), 72u);
    for (const auto& [key, id] : keys)
        EXPECT_EQ(Can885x::param_key(id), key) << id;
    for (const int unkeyed : {0, 7, 8, 9, -1, int{Can885x::CFG_PARAM_COUNT}})
        EXPECT_EQ(Can885x::param_key(unkeyed), "") << unkeyed;
}

TEST(script_params, parse_param_text)
{
    zv_test::trace_capture traces;
    cfg_param_map params;

    // Keys in any case; "ON" under id 0 after the last pair.
    ASSERT_TRUE(parse_param_text("numpkts 200 HopMode DEFINED DIRTYTX on", params));
    // Keys are matched in any case, but values stay as written: DIRTYTX keeps its lower-case on.
    EXPECT_EQ(params, (cfg_param_map{{0, "ON"}, {18, "200"}, {11, "DEFINED"}, {2, "on"}}));
    // A later pair replaces an earlier value.
    ASSERT_TRUE(parse_param_text("NUMPKTS 100 NUMPKTS 300", params));
    EXPECT_EQ(params[18], "300");
    // An empty text has no pair to refuse.
    cfg_param_map empty;
    EXPECT_TRUE(parse_param_text("", empty));
    EXPECT_EQ(empty, (cfg_param_map{{0, "ON"}}));

    struct refusal {
        const char* text;
        const char* trace;
        cfg_param_map kept;
    };
    // An odd number of words is refused before anything is stored, so the second row keeps nothing
    // although NUMPKTS 100 is a whole pair. An unknown key or a bad value is found pair by pair:
    // earlier pairs stay, and HOPMODE after the bad DIRTYTX value is not reached. A null trace
    // means that no message is checked.
    const refusal refusals[] = {
        {"NUMPKTS", " the format error :NUMPKTS", {}},
        {"NUMPKTS 100 DIRTYTX", " the format error :NUMPKTS 100 DIRTYTX", {}},
        {"NUMPKTS 100 NOSUCHKEY 1 DIRTYTX on", "unknow paramter :NOSUCHKEY", {{18, "100"}}},
        {"NUMPKTS 100 DIRTYTX maybe HOPMODE DEFINED", nullptr, {{18, "100"}}},
        {"NUMPKTS abc", nullptr, {}},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        // One capture serves every row, so it is emptied to keep an earlier row's message from
        // satisfying this one.
        traces.clear();
        // A fresh map for each row makes kept show what this text alone stored. A caller that gets
        // false must expect a partly filled map without the enable entry under id 0.
        cfg_param_map map;
        EXPECT_FALSE(parse_param_text(r.text, map));
        EXPECT_EQ(map, r.kept);   // the pairs before the failure, no enable flag
        if (r.trace != nullptr) {
            EXPECT_TRUE(traces.contains(r.trace));
        }
    }
}

}  // namespace
