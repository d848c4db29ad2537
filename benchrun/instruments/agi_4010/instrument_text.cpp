/*
 * Translates between the numeric ids of the N4010A driver and the words used in its commands and
 * replies. Each id family has a constant table closed by a row with null text, and the conv_
 * functions share one linear lookup over them. An unknown id is traced and gives an empty string,
 * which callers can test before building a command. Packet types can also be converted back from
 * text, using the same table.
 */
#include "benchrun/instruments/agi_4010/instrument_text.h"

#include <span>

#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// A null text marks the closing row, so every real row needs a text.
struct id_text {
    int id;
    const char* text;
};

// id, text
constexpr id_text seq_types[] = {
    {SEQ_OPOWER, "OPOWer"},
    {SEQ_PCONTROL, "PCONtrol"},
    {SEQ_MCHAR, "MCHar"},
    {SEQ_ICFT, "ICFT"},
    {SEQ_CFDRIFT, "CFDRift"},
    {SEQ_SSENSITIVITY, "SSENsitivity"},
    {SEQ_MSENSITIVITY, "MSENsitivity"},
    {SEQ_MILEVEL, "MILevel"},
    {SEQ_RPOWER, "RPOWer"},
    {SEQ_FSMACCURACY, "FSMaccuracy"},
    {SEQ_DPENCODING, "DPENcoding"},
    {SEQ_ESENSITIVITY, "ESENsitivity"},
    {SEQ_BFPERFORM, "BFPerform"},
    {SEQ_EMILEVEL, "EMILevel"},
    {SEQ_GTIME, "GTIMe"},
    {SEQ_END, nullptr},
};

// Read in both directions, so the texts should stay distinct: the reverse lookup returns the first
// match.
constexpr id_text pkt_types[] = {
    {PKT_DH1, "DH1"},
    {PKT_DH3, "DH3"},
    {PKT_DH5, "DH5"},
    {PKT_HV3, "HV3"},
    {PKT_DH135, "DH135"},
    {PKT_EDR_2DH1, "EDR_2DH1"},
    {PKT_EDR_2DH3, "EDR_2DH3"},
    {PKT_EDR_2DH5, "EDR_2DH5"},
    {PKT_EDR_3DH1, "EDR_3DH1"},
    {PKT_EDR_3DH3, "EDR_3DH3"},
    {PKT_EDR_3DH5, "EDR_3DH5"},
    {PKT_END, nullptr},
};

constexpr id_text chan_infos[] = {
    {CHAN_LOW, "LOW"},
    {CHAN_MEDIUM, "MEDium"},
    {CHAN_HIGH, "HIGH"},
    {CHAN_END, nullptr},
};

constexpr id_text fetch_types[] = {
    {FETCH_SUMMARY, "SUMMary"},
    {FETCH_LOW, "LOW"},
    {FETCH_MEDIUM, "MEDium"},
    {FETCH_HIGH, "HIGH"},
    {FETCH_END, nullptr},
};

constexpr id_text fetch_opt_types[] = {
    {FOPT_MIN, "MIN"},
    {FOPT_MAX, "MAX"},
    {FOPT_AVERAGE, "AVERage"},
    {FOPT_END, nullptr},
};

constexpr id_text fetch_slot_types[] = {
    {FSLOT_S1, "S1"},
    {FSLOT_S3, "S3"},
    {FSLOT_S5, "S5"},
    {FSLOT_END, nullptr},
};

// Walks the table to the id or the sentinel.
std::string text_of(std::span<const id_text> table, int id, const char* undefined_trace)
{
    for (const auto& row : table) {
        // Checked before the id, so asking for an end id such as SEQ_END gives the empty string
        // and no std::string is built from a null pointer.
        if (row.text == nullptr) {
            break;
        }
        if (row.id == id) {
            return row.text;
        }
    }
    get_trace_printer()("%s", undefined_trace);
    return {};
}

}  // namespace

std::string conv_seq_type2str(int id)
{
    return text_of(seq_types, id, "[ERROR] Undefined DEFI_SEQ_TYPE");
}

std::string conv_pkt_type2str(int id)
{
    return text_of(pkt_types, id, "[ERROR] Undefined DEFI_PKT_TYPE");
}

std::string conv_chan_in2str(int id)
{
    return text_of(chan_infos, id, "[ERROR] Undefined DEFI_CHAN_INFO");
}

std::string conv_fetch_type2str(int id)
{
    return text_of(fetch_types, id, "[ERROR] Undefined DEFI_FETCH_TYPE");
}

std::string conv_fopt_type2str(int id)
{
    return text_of(fetch_opt_types, id, "[ERROR] Undefined DEFI_FETCH_OPT_TYPE");
}

std::string conv_fslot_type2str(int id)
{
    return text_of(fetch_slot_types, id, "[ERROR] Undefined DEFI_FETCH_SLOT_TYPE");
}

// Returns PKT_END for text that matches no row, including empty text, so callers must test for it
// before using the type.
DEFI_PKT_TYPE conv_str2pkt_type(const std::string& text)
{
    for (const auto& row : pkt_types) {
        if (row.text == nullptr) {
            break;
        }
        // Letter case is ignored but the whole text must match: "dh3" gives PKT_DH3, while "2DH3"
        // matches nothing because its row reads EDR_2DH3.
        if (iequals(row.text, text)) {
            return static_cast<DEFI_PKT_TYPE>(row.id);
        }
    }
    get_trace_printer()("%s", "[ERROR] Undefined DEFI_PKT_TYPE");
    return PKT_END;
}

}  // namespace zvbttool::zvbtdev
