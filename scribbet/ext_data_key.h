#pragma once
// The key of an extension-data block: the stored one, or a fresh one when the
// block's file was loaded again (the box's "<kind>_REKEY" flag is set).
//
// A fresh key is the current Unix time in seconds, its low 32 bits as "%08X",
// unique among the keys already used in the script: while the key is taken,
// the renewal waits and reads the clock again, so two renewals in one second
// take about a second. The clock and the pause between its reads are seams
// tests replace (the pause is platform::sleep_ms).

#include <cstdint>
#include <string>
#include <string_view>

#include "scribbet/info_param.h"

namespace zvbttool::scribbet {

// Seconds since 1970-01-01 00:00 UTC.
using unix_seconds_source = std::int64_t (*)();

// The system clock.
std::int64_t system_unix_seconds() noexcept;

// Installs another clock (nullptr restores the system one); returns the previous.
unix_seconds_source set_key_clock(unix_seconds_source source) noexcept;

// Milliseconds between two clock reads while a key is taken.
inline constexpr std::uint32_t key_clock_pause_ms = 50;

// kind is the block's kind name ("FLASHDATA"). renewed tells whether key is
// new; the box then holds it as "P_VALUE" and its flag reads false. False when
// the box has no readable flag (key untouched) or a store fails.
bool renew_ext_data_key(std::wstring_view kind, const param_handle& box, text_set& used_keys, bool& renewed,
                        std::wstring& key);

}  // namespace zvbttool::scribbet
