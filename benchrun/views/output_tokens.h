#pragma once
// Kind-11 output texts as the views show them, and the EEPROM-write estimate
// of the single-site view's progress bar.

#include <cstdint>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

inline constexpr std::size_t output_text_limit = 255;

// The text's tokens (the parameter parser's), each cut to 255 characters.
std::vector<std::string> tokenize_output(const std::string& text);
// The single-site view's RESULT column: every token preceded by one blank,
// the whole cut to 255 characters.
std::string joined_output(const std::string& text);
// The two-site view's three list rows: the first three tokens, empty rows
// when the tokens run out.
std::vector<std::string> output_rows(const std::string& text);

// The estimate's step per 100 ms tick for an EEPROM of size bytes (fast: the
// chip's fast-EEPROM flag), in the range 0..1000.
std::uint32_t eeprom_progress_step(std::uint32_t size, bool fast);
inline constexpr std::uint32_t eeprom_progress_range = 1000;
inline constexpr std::uint32_t eeprom_progress_cap = 990;
// The next position: position + step, at most 990.
std::uint32_t eeprom_progress_next(std::uint32_t position, std::uint32_t size, bool fast);

}  // namespace zvbttool::benchrun
