/*
 * Splits output text into length-capped tokens, reshapes them for the views, and estimates EEPROM
 * write progress with integer arithmetic.
 */
#include "benchrun/views/output_tokens.h"

#include <algorithm>

#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

std::string cut(std::string text)
{
    if (text.size() > output_text_limit) {
        get_trace_printer()("[WARNNING] RD_debug_msg length out of %d characters", static_cast<int>(output_text_limit));
        text.resize(output_text_limit);
    }
    return text;
}

}  // namespace

std::vector<std::string> tokenize_output(const std::string& text)
{
    std::vector<std::string> tokens;
    const parser tokens_of(text);
    for (const auto& token : tokens_of.tokens()) {
        tokens.push_back(cut(token));
    }
    return tokens;
}

std::string joined_output(const std::string& text)
{
    std::string joined;
    for (const auto& token : tokenize_output(text)) {
        joined += ' ';
        joined += token;
    }
    // Tokens within the limit can exceed it once joined, so the whole is cut again.
    return cut(std::move(joined));
}

std::vector<std::string> output_rows(const std::string& text)
{
    auto tokens = tokenize_output(text);
    // Pads with empty strings or drops tokens past the third, so rows 0 to 2 always exist.
    tokens.resize(3);
    return tokens;
}

std::uint32_t eeprom_progress_step(std::uint32_t size, bool fast)
{
    if (size < 128) {
        return 100;
    }
    const std::uint32_t per_block = fast ? 1600 : 3000;
    // Multiplying before dividing keeps the fraction of a block's cost: 16384 bytes, fast, give
    // 128 * 1600 / 1000 = 204, hence a step of 1000 / 204 = 4.
    const std::uint32_t estimate = (size / 128) * per_block / 1000;
    return estimate == 0 ? 100 : 1000 / estimate;
}

std::uint32_t eeprom_progress_next(std::uint32_t position, std::uint32_t size, bool fast)
{
    return std::min(position + eeprom_progress_step(size, fast), eeprom_progress_cap);
}

}  // namespace zvbttool::benchrun
