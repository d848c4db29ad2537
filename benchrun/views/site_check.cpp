/*
 * Decides whether a site may run, returning an empty string for yes or an error code for the first
 * condition that fails. The order is site count, the GU header value, the board, then the RF
 * model, so devices are touched only after the script's own values have passed. Hardware is
 * reached solely through the probes passed in, and store_site_probes supplies the set that works
 * on the site store. The single-site check also examines the RF instruments, whereas the other two
 * accept those models by number.
 */
#include "benchrun/views/site_check.h"

#include <charconv>

#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/sites/site_binding.h"

namespace zvbttool::benchrun {

std::map<std::string, std::uint32_t> header_numbers(const std::map<std::string, std::string>& header)
{
    std::map<std::string, std::uint32_t> numbers;
    for (const auto& [key, text] : header) {
        std::uint32_t value = 0;
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, value, 10);
        // The whole text must be a decimal number: "12" is kept, while "12a", " 12", "-1", an
        // empty text and a value too large for 32 bits are dropped, as is 0xFFFFFFFF. A dropped
        // key later looks the same as one that was never in the header.
        if (text.empty() || error != std::errc() || stop != end || value == 0xFFFFFFFFu) {
            continue;
        }
        numbers[key] = value;
    }
    return numbers;
}

bool script_has_rf_items(const std::map<std::uint32_t, std::string>& items)
{
    for (const auto& entry : items) {
        std::uint32_t item = entry.first;
        // Both ranges include their ends, so 2079 and 2999 count as RF items while 2078 and 3000
        // do not.
        if ((item >= 2079 && item <= 2999) || (item >= 8000 && item <= 8999)) {
            return true;
        }
    }
    return false;
}

namespace {

std::optional<std::uint32_t> header_value(const site_check_facts& facts, const char* key)
{
    auto found = facts.header.find(key);
    if (found == facts.header.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A dead board is closed and looked for again once.
bool board_ready(int site, bool check, const site_probes& probes)
{
    if (probes.board_alive(site)) {
        return true;
    }
    probes.release_board(site);
    // The attach result is not used; asking board_alive again decides.
    probes.attach_board(site, check);
    return probes.board_alive(site);
}

}  // namespace

std::string check_single_site(const site_check_facts& facts, const site_probes& probes)
{
    const int site = 1;
    // Only a count of zero is refused; an absent count passes.
    if (facts.site_count && *facts.site_count == 0) {
        return code_board_not_ready;
    }
    auto gu = header_value(facts, "GU");
    if (!gu) {
        return code_missing_value;
    }
    if (*gu != 1) {
        return code_board_not_ready;
    }
    if (!board_ready(site, false, probes)) {
        return code_board_not_ready;
    }
    auto model = header_value(facts, "RFINDEVICE");
    // A script without RF items needs no RF device, so even an unknown model number passes here.
    if (!model || !facts.rf_items) {
        return {};
    }
    switch (*model) {
    case rf_model_test_board:
        // The existence test comes first, so rf_init is not asked of a board that is absent.
        if (!probes.board_exists(site) || !probes.board_rf_init(site)) {
            return code_board_not_ready;
        }
        return {};
    case rf_model_mt8852a:
    case rf_model_mt8852b:
    case rf_model_n4010a:
    case rf_model_iqflex:
        if (!probes.rf_exists(site)) {
            return code_missing_value;
        }
        if (!probes.rf_check(site, *model)) {
            return code_rf_check_failed;
        }
        return {};
    default:
        return code_missing_value;
    }
}

namespace {

// The two-site and handler views' check; the handler view fails a dead
// board after looking for it again (the next signal finds it).
std::string check_site_of_two(int site, const site_check_facts& facts, const site_probes& probes, bool retry_board)
{
    // With a count of 1, site 2 is refused because 1 < 2, and a count of 0 refuses both sites.
    // Counts above 2 and an absent count pass; the bound of 2 also keeps the cast to int within
    // range.
    if (facts.site_count && *facts.site_count <= 2 && static_cast<int>(*facts.site_count) < site) {
        return code_missing_value;
    }
    auto gu = header_value(facts, "GU");
    if (!gu || *gu != 1) {
        return code_missing_value;
    }
    if (retry_board && !board_ready(site, true, probes)) {
        return code_board_not_ready;
    }
    // The board is released and attached again, yet this call still fails; a board found now
    // counts only at the next check.
    if (!retry_board && !probes.board_alive(site)) {
        probes.release_board(site);
        probes.attach_board(site, true);
        return code_board_not_ready;
    }
    auto model = header_value(facts, "RFINDEVICE");
    if (!model) {
        return {};
    }
    switch (*model) {
    case rf_model_mt8852a:
    case rf_model_mt8852b:
    case rf_model_n4010a:
    case rf_model_iqflex:
        return {};
    case rf_model_test_board:
        // Unlike an unknown model, the test board is accepted unprobed when the script has no RF
        // items.
        if (!facts.rf_items) {
            return {};
        }
        if (!probes.board_exists(site)) {
            return code_missing_value;
        }
        if (!probes.board_rf_init(site)) {
            return code_board_not_ready;
        }
        return {};
    default:
        return code_missing_value;
    }
}

}  // namespace

std::string check_two_site(int site, const site_check_facts& facts, const site_probes& probes)
{
    return check_site_of_two(site, facts, probes, true);
}

std::string check_handler_site(int site, const site_check_facts& facts, const site_probes& probes)
{
    return check_site_of_two(site, facts, probes, false);
}

namespace {

bool check_rf_instrument(int site, std::uint32_t model)
{
    auto instrument = get_rf_instrument(site);
    if (!instrument) {
        return false;
    }
    switch (model) {
    case rf_model_mt8852a:
    case rf_model_mt8852b: {
        // The stored instrument may be of another type than the header's model; the cast then
        // gives null and the check fails.
        auto* meter = dynamic_cast<zvbtdev::Can885x*>(instrument.get());
        return meter != nullptr && meter->reopen();
    }
    case rf_model_n4010a: {
        auto* meter = dynamic_cast<zvbtdev::agi_4010*>(instrument.get());
        zvbtdev::agi_4010::id_info info;
        // The order matters: info is filled by GetIDNumber, so the firmware version is compared
        // only after that call has succeeded.
        return meter != nullptr && meter->check_options() && meter->GetIDNumber(info)
            && info.version_number >= n4010_min_firmware;
    }
    case rf_model_iqflex: {
        auto* meter = dynamic_cast<zvbtdev::LPIQtester*>(instrument.get());
        if (meter == nullptr) {
            return false;
        }
        auto version = meter->get_version();
        // front() is valid only on a non-empty reply, hence the size test before it.
        return !version.empty() && !version.front().empty();
    }
    default:
        return false;
    }
}

}  // namespace

site_probes store_site_probes()
{
    site_probes probes;
    // Each probe looks the site up when called, so a board attached after the probes were built is
    // still found.
    probes.board_alive = [](int site) { return check_site_test_board(site); };
    probes.release_board = [](int site) { release_site_test_board(site); };
    probes.attach_board = [](int site, bool check) { return attach_site_port(site, check); };
    probes.board_exists = [](int site) { return static_cast<bool>(get_site_test_board(site)); };
    probes.board_rf_init = [](int site) {
        auto board = get_site_test_board(site);
        return board && board->rf_init();
    };
    probes.rf_exists = [](int site) { return static_cast<bool>(get_rf_instrument(site)); };
    probes.rf_check = check_rf_instrument;
    return probes;
}

}  // namespace zvbttool::benchrun
