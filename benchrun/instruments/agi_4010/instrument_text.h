#pragma once
// The text forms of the N4010A command-set enumerations, from which the
// N4010A driver and items build SCPI commands.

#include <string>

namespace zvbttool::zvbtdev {

// Each enumeration ends with a sentinel one past its last value.
enum DEFI_SEQ_TYPE : int {
    SEQ_OPOWER, SEQ_PCONTROL, SEQ_MCHAR, SEQ_ICFT, SEQ_CFDRIFT, SEQ_SSENSITIVITY, SEQ_MSENSITIVITY,
    SEQ_MILEVEL, SEQ_RPOWER, SEQ_FSMACCURACY, SEQ_DPENCODING, SEQ_ESENSITIVITY, SEQ_BFPERFORM,
    SEQ_EMILEVEL, SEQ_GTIME, SEQ_END,
};
enum DEFI_PKT_TYPE : int {
    PKT_DH1, PKT_DH3, PKT_DH5, PKT_HV3, PKT_DH135, PKT_EDR_2DH1, PKT_EDR_2DH3, PKT_EDR_2DH5,
    PKT_EDR_3DH1, PKT_EDR_3DH3, PKT_EDR_3DH5, PKT_END,
};
enum DEFI_CHAN_INFO : int { CHAN_LOW, CHAN_MEDIUM, CHAN_HIGH, CHAN_END };
enum DEFI_FETCH_TYPE : int { FETCH_SUMMARY, FETCH_LOW, FETCH_MEDIUM, FETCH_HIGH, FETCH_END };
enum DEFI_FETCH_OPT_TYPE : int { FOPT_MIN, FOPT_MAX, FOPT_AVERAGE, FOPT_END };
enum DEFI_FETCH_SLOT_TYPE : int { FSLOT_S1, FSLOT_S3, FSLOT_S5, FSLOT_END };

// The id's text; an id without a row traces "[ERROR] Undefined <enumeration>"
// and gives an empty text.
std::string conv_seq_type2str(int id);
std::string conv_pkt_type2str(int id);
std::string conv_chan_in2str(int id);
std::string conv_fetch_type2str(int id);
std::string conv_fopt_type2str(int id);
std::string conv_fslot_type2str(int id);

// The packet type whose text equals the text ignoring case; PKT_END (traced)
// for any other text.
DEFI_PKT_TYPE conv_str2pkt_type(const std::string& text);

}  // namespace zvbttool::zvbtdev
