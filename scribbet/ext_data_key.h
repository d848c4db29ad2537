#pragma once
// The key of an extension-data block: the stored one, or a fresh one when the
// block's file was loaded again (the box's "<kind>_REKEY" flag is set).
//
// A fresh key is the current Unix time in seconds, its low 32 bits as "%08X",
// unique among the keys already used in the script: while the key is taken,
// the renewal waits and reads the clock again, so two renewals in one second
// take about a second. The clock is platform::unix_seconds and the pause
// between its reads platform::sleep_ms, the seams tests replace.

#include <cstdint>
#include <string>
#include <string_view>

#include "scribbet/info_param.h"

namespace zvbttool::scribbet {

// Milliseconds between two clock reads while a key is taken.
inline constexpr std::uint32_t key_clock_pause_ms = 50;

// kind is the block's kind name ("FLASHDATA"). renewed tells whether key is
// new; the box then holds it as "P_VALUE" and its flag reads false. False when
// the box has no readable flag (key untouched) or a store fails.
bool renew_ext_data_key(std::wstring_view kind, const param_handle& box, text_set& used_keys, bool& renewed,
                        std::wstring& key);

}  // namespace zvbttool::scribbet
