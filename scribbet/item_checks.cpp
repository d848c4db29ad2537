/*
 * Validates the parameters of numbered items: item_check_for scans a constant table for an item
 * number and hands back the matching check, which returns true, or false with a message in error.
 * Table checks share one signature, taking the item collection and the box of the item under test,
 * and only the EEPROM check looks at the collection. Each of them clears error before reading
 * anything, while the pairwise helpers they loop over leave that to the caller. Values are read
 * through read_param, which supplies text for messages and exact matches and numbers for
 * comparisons. Limits are compared in truncated thousandths, and the first failing rule ends a
 * check, so error describes that rule alone.
 */
#include "scribbet/item_checks.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::scribbet {

namespace {

// Items whose numbers the checks name.
constexpr std::wstring_view item_device_initialization = L"10";
// These two numbers only feed the advice text of check_algorithm_limits; the rows of check_rows
// repeat them as literals, so a change has to be made in both places.
constexpr int item_max_power_1dbm = 2640;
constexpr int item_max_power_2dbm = 2641;

// One field of a parameter found by MSFNAME, as text and as numbers (a text
// that does not convert gives 0).
struct param_reading {
    std::wstring text;
    double number = 0;
    std::uint32_t unsigned_number = 0;
};

// Returns false only when the lookup fails, leaving reading at its defaults. Conversion results
// are ignored, so a caller that must tell a real 0 from unusable text has to look at reading.text.
bool read_param(const param_handle& box, std::wstring_view name, std::wstring_view field, param_reading& reading)
{
    param_any value;
    if (!get_param_value_by_msfname(box, name, field, value))
        return false;
    any_to_wstring(value, reading.text);
    // Both numbers are converted from the text rather than from the original value, so what an
    // error message quotes is what was compared.
    const param_any text(reading.text);
    any_to_double(text, reading.number);
    any_to_uint(text, reading.unsigned_number);
    return true;
}

bool read_value(const param_handle& box, std::wstring_view name, param_reading& reading)
{
    return read_param(box, name, kw::P_VALUE, reading);
}

// x in thousandths, truncated toward zero.
double thousandths(double x) { return std::trunc(x * 1000.0); }

// Returns false in every case, so a check can store its message and leave in one statement.
bool fail(std::wstring& error, std::wstring message)
{
    error = std::move(message);
    return false;
}

struct delta_triple {
    std::wstring_view max_name;
    std::wstring_view min_name;
    std::wstring_view gap_name;
};

// Stops at the first failing triple, whose message stays in error. N is deduced from the array, so
// a triple added to a caller's table is checked without further change.
template <std::size_t N>
bool run_delta_triples(const param_handle& box, const delta_triple (&triples)[N], std::wstring& error)
{
    error.clear();
    for (const delta_triple& t : triples) {
        if (!check_max_min_delta(box, t.max_name, t.min_name, t.gap_name, error))
            return false;
    }
    return true;
}

}  // namespace

// Needs max - min to be strictly greater than the gap parameter, and min to be at least 1.1. With
// max 2.0 and min 1.5, a gap of 0.25 passes (500 > 250) but a gap of 0.5 fails (500 is not above
// 500). On success error is left untouched, so the caller clears it.
bool check_max_min_delta(const param_handle& box, std::wstring_view max_name, std::wstring_view min_name,
                         std::wstring_view gap_name, std::wstring& error)
{
    param_reading max_value;
    param_reading min_value;
    param_reading gap;
    if (!read_value(box, max_name, max_value))
        return fail(error, L"Get LIMIT MAX value fail !");
    if (!read_value(box, min_name, min_value))
        return fail(error, L"Get LIMIT MIN value fail !");
    if (!read_value(box, gap_name, gap))
        return fail(error, L"Get LIMIT_DELTA value fail  !");
    // Written as a negated greater-than so that equality is rejected, and so is a NaN on either
    // side, for which a plain <= test would be false.
    if (!(thousandths(max_value.number - min_value.number) > thousandths(gap.number)))
        return fail(error, L"LIMIT_MAX: " + max_value.text + L" - LIMIT_MIN: " + min_value.text + L"<=" + gap.text
                               + L"!");
    // This floor does not depend on the gap parameter: a min of 1.0 is rejected however wide the
    // range is.
    if (thousandths(min_value.number) < 1100)
        return fail(error, L"LIMIT_MIN: " + min_value.text + L" < 1.1V !");
    return true;
}

// Unlike check_max_min_delta, the required distance is fixed at 1.0 and equality passes: max 5 and
// min 4 give 1000, which is accepted. Max below min gives a negative difference and fails.
bool check_max_min_gap(const param_handle& box, std::wstring_view max_name, std::wstring_view min_name,
                       std::wstring& error)
{
    param_reading max_value;
    param_reading min_value;
    if (!read_value(box, max_name, max_value))
        return fail(error, L"Get LIMIT MAX value fail !");
    if (!read_value(box, min_name, min_value))
        return fail(error, L"Get LIMIT MIN value fail !");
    if (thousandths(max_value.number - min_value.number) < 1000)
        return fail(error, L"LIMIT_MAX: " + max_value.text + L" - LIMIT_MIN: " + min_value.text + L"< 1 !");
    return true;
}

bool check_power_level_step(const param_handle& box, std::wstring_view higher_name, std::wstring_view lower_name,
                            std::wstring& error)
{
    param_reading higher;
    param_reading lower;
    if (!read_value(box, higher_name, higher))
        return fail(error, L"Get BDR/EDR MAX Power Level fail !");
    if (!read_value(box, lower_name, lower))
        return fail(error, L"Get Power Level 0/1/2 fail !");
    const double step = thousandths(higher.number - lower.number);
    // The bounds admit steps strictly between 2.5 and 7.5 at a resolution of one thousandth. A
    // step of 2.5 gives 2500 and fails, 7.25 gives 7250 and passes, 7.5 gives 7500 and fails. A
    // lower level above the higher one gives a negative step and fails too.
    if (step >= 2501 && step <= 7499)
        return true;
    return fail(error, L"high power : " + higher.text + L"- low power : " + lower.text + L"need range : 3 ~ 7 !");
}

// threshold is in thousandths, the unit of the comparison, and is divided by 1000 for the message,
// so it should be a multiple of 1000 for the text to state the exact limit. item_number appears
// only in the message and does not select what is read.
bool check_algorithm_limits(const param_handle& box, int item_number, long long threshold, std::wstring& error)
{
    error.clear();
    param_reading algorithm;
    if (!read_value(box, L"ALGORITHM", algorithm))
        return fail(error, L"Get ALGORITHM value fail !");
    const std::wstring item = std::to_wstring(item_number);
    // Text that does not convert also reads as 0 and lands here, before the limits are looked at.
    if (algorithm.unsigned_number == 0)
        return fail(error, L"Algorithm is " + algorithm.text + L". Defautl is 1. Please remove item " + item
                               + L" then add item " + item + L" again !");
    param_reading max_value;
    param_reading min_value;
    if (!read_value(box, kw::MAX, max_value))
        return fail(error, L"Get LIMIT MAX value fail !");
    if (!read_value(box, kw::MIN, min_value))
        return fail(error, L"Get LIMIT MIN value fail !");
    if (thousandths(max_value.number - min_value.number) < static_cast<double>(threshold))
        return fail(error, L"LIMIT_MAX: " + max_value.text + L" - LIMIT_MIN: " + min_value.text + L"< "
                               + std::to_wstring(threshold / 1000) + L"dBm !");
    return true;
}

// Prefix plus serial number must fit the MAX field of the PREFIX parameter. A second prefix is
// held to the same rule when it is switched on.
bool check_serial_prefix(const param_handle&, const param_handle& box, std::wstring& error)
{
    error.clear();
    param_reading prefix;
    param_reading prefix_max;
    param_reading serial_length;
    param_reading second_enable;
    param_reading second_prefix;
    param_reading second_max;
    if (!read_value(box, L"PREFIX", prefix) || !read_param(box, L"PREFIX", kw::MAX, prefix_max)
        || !read_value(box, L"SN_LENGTH", serial_length))
        return fail(error, L"Setting File Not Correct");
    // The second-name parameters are optional as a group: once ENABLE_SECOND_NAME exists, the
    // other two must be readable as well, even if the switch is off.
    if (has_param_by_msfname(box, L"ENABLE_SECOND_NAME")
        && (!read_value(box, L"ENABLE_SECOND_NAME", second_enable) || !read_value(box, L"SECOND_PREFIX", second_prefix)
            || !read_param(box, L"SECOND_PREFIX", kw::MAX, second_max)))
        return fail(error, L"Setting File Not Correct");

    const std::uint32_t length = serial_length.unsigned_number;
    if (length > prefix_max.unsigned_number)
        return fail(error, L"Serial Number Length More Than prefix_max");
    // Measures the prefix after to_multibyte, not as wide text, since the two lengths can differ.
    // A 3-unit prefix with length 12 needs 15, so a maximum of 16 passes and 14 fails. It fills
    // error itself, which lets callers return its result directly.
    const auto fits = [&](const param_reading& text, const param_reading& max) {
        const std::size_t prefix_length = to_multibyte(text.text).size();
        if (prefix_length + length <= max.unsigned_number)
            return true;
        error = format_wstring("Prefix Length %d + Serial Number Length %d > Max Length %d",
                               static_cast<int>(prefix_length), static_cast<int>(length),
                               static_cast<int>(max.unsigned_number));
        return false;
    };
    if (!fits(prefix, prefix_max))
        return false;
    // The match is exact and case-sensitive. When ENABLE_SECOND_NAME is absent the text is still
    // empty, so the check ends here with success.
    if (second_enable.text != L"Enable")
        return true;
    if (second_max.unsigned_number != prefix_max.unsigned_number)
        return fail(error, L"Serial Number Length More Than prefix_max");
    return fits(second_prefix, second_max);
}

// Compares the size used by the item under test with the size configured in item 10, which is why
// it needs the whole collection. If there is no collection, no item 10 or no PARAM_EEPSIZE, there
// is nothing to compare with and the check passes.
bool check_eeprom_size(const param_handle& items, const param_handle& box, std::wstring& error)
{
    error.clear();
    param_handle init_item;
    if (!items || !items->GetChild(item_device_initialization, init_item))
        return true;
    param_reading size_setting;
    if (!read_value(init_item, L"PARAM_EEPSIZE", size_setting))
        return true;
    const std::uint32_t k = size_setting.unsigned_number;
    if (k > 6)
        return fail(error, L"Not correct Item 10 EEPROM Size setting !");
    // The setting is a power-of-two exponent: 0 gives 1024, 3 gives 8192 and 6 gives 65536. The
    // test above caps it at 6, which also keeps the shift well inside 32 bits.
    const std::uint32_t eeprom_size = 1024u << k;
    std::uint32_t used = 0;
    // The result of the call is not examined; used starts at 0, so if it is not written the
    // comparison below passes. box must not be null here.
    box->GetChildValue(std::wstring_view(L"USED_EEP_SIZE"), used);
    if (used > eeprom_size)
        return fail(error, L"Item 10 EEPROM Size Setting Small Than Item 550 Ipf Size !");
    return true;
}

bool check_limit_delta(const param_handle&, const param_handle& box, std::wstring& error)
{
    static constexpr delta_triple triples[] = {{L"LIMIT_MAX", L"LIMIT_MIN", L"MAX_MIN_DELTA"}};
    return run_delta_triples(box, triples, error);
}

bool check_ldo18_limits(const param_handle&, const param_handle& box, std::wstring& error)
{
    static constexpr delta_triple triples[] = {{L"LDO18_MAX", L"LDO18_MIN", L"MAX_MIN_DELTA"}};
    return run_delta_triples(box, triples, error);
}

bool check_pfm_pwm_limits(const param_handle&, const param_handle& box, std::wstring& error)
{
    static constexpr delta_triple triples[] = {
        {L"PFM_MAX", L"PFM_MIN", L"PFM_MAX_MIN_DELTA"},
        {L"PWM_MAX", L"PWM_MIN", L"PWM_MAX_MIN_DELTA"},
    };
    return run_delta_triples(box, triples, error);
}

bool check_3v1_1v8_limits(const param_handle&, const param_handle& box, std::wstring& error)
{
    static constexpr delta_triple triples[] = {
        {L"MAX3V1", L"MIN3V1", L"3V1_MAX_MIN_DELTA"},
        {L"MAX1V8", L"MIN1V8", L"1V8_MAX_MIN_DELTA"},
    };
    return run_delta_triples(box, triples, error);
}

// Every pair needs at least 1.0 between its limits, as check_max_min_gap requires; the first pair
// that falls short ends the loop.
bool check_pl_limits(const param_handle&, const param_handle& box, std::wstring& error)
{
    static constexpr std::wstring_view pairs[][2] = {
        {L"PL0_MAX", L"PL0_MIN"}, {L"PL1_MAX", L"PL1_MIN"}, {L"PL2_MAX", L"PL2_MIN"},
        {L"PL3_MAX", L"PL3_MIN"}, {L"PL4_MAX", L"PL4_MIN"}, {L"PL5_MAX", L"PL5_MIN"},
    };
    error.clear();
    for (const auto& pair : pairs) {
        if (!check_max_min_gap(box, pair[0], pair[1], error))
            return false;
    }
    return true;
}

// The levels form a chain from L0 through L1 to L2, and both maxima are measured from L2, not from
// each other. For example 0, 4, 8 with both maxima at 12 passes, every step being 4000.
bool check_bdr_edr_levels(const param_handle&, const param_handle& box, std::wstring& error)
{
    // higher, lower
    static constexpr std::wstring_view steps[][2] = {
        {L"PARAM_BDR_L1", L"PARAM_BDR_L0"},
        {L"PARAM_BDR_L2", L"PARAM_BDR_L1"},
        {L"PARAM_EDR_MAX", L"PARAM_BDR_L2"},
        {L"PARAM_BDR_MAX", L"PARAM_BDR_L2"},
    };
    error.clear();
    for (const auto& step : steps) {
        if (!check_power_level_step(box, step[0], step[1], error))
            return false;
    }
    return true;
}

bool check_enable_flags(const param_handle&, const param_handle& box, std::wstring& error)
{
    static constexpr std::wstring_view flags[] = {L"ENABLE_DAAD", L"ENABLE_Analog", L"ENABLE_RF",
                                                  L"ENABLE_SYNZ_2400MHz", L"ENABLE_SYNZ_2480MHz"};
    error.clear();
    bool any_enabled = false;
    for (std::wstring_view flag : flags) {
        param_reading value;
        if (!read_value(box, flag, value))
            return fail(error, L"Get " + std::wstring(flag) + L" fail !");
        // Anything but the exact text "false" counts as enabled, empty text included. The loop
        // goes on after a hit because each flag must also be readable.
        any_enabled = any_enabled || value.text != L"false";
    }
    if (!any_enabled)
        return fail(error, L"Setting fail. All parameter disable. Please select anyone parameter enable");
    return true;
}

// Passes when the parameter is absent or holds any other non-empty text, such as ON or OFF. The
// words ENABLE and DISABLE are refused with a message naming the setting to use instead.
bool check_rf_auto_cal(const param_handle&, const param_handle& box, std::wstring& error)
{
    error.clear();
    param_reading value;
    if (!read_value(box, L"PARAM_EN_RF_AUTO_CAL", value))
        return true;
    if (value.text == L"DISABLE")
        return fail(error, L"Please Setting RF Power Auto Calibration OFF.");
    if (value.text == L"ENABLE")
        return fail(error, L"Please Setting RF Power Auto Calibration ON.");
    if (value.text.empty())
        return fail(error, L"Please Setting RF Power Auto Calibration ON/OFF.");
    return true;
}

bool check_packet_types(const param_handle&, const param_handle& box, std::wstring& error)
{
    error.clear();
    param_reading two_mbps;
    param_reading three_mbps;
    if (!read_value(box, L"DHXPKT2M", two_mbps))
        return fail(error, L"Get LIMIT MAX value fail !");
    if (!read_value(box, L"DHXPKT3M", three_mbps))
        return fail(error, L"Get LIMIT MIN value fail !");
    // Fails only when both texts are exactly "OFF"; one packet type left at any other text is
    // enough.
    if (two_mbps.text == L"OFF" && three_mbps.text == L"OFF")
        return fail(error, L"Setting fail DHXPKT2M and DHXPKT3M both off.");
    return true;
}

namespace {

using installed_check = bool (*)(const param_handle&, const param_handle&, std::wstring&);

// A plain function pointer keeps the row a literal type, so the whole table can be constexpr.
struct check_row {
    int item;
    installed_check check;
};

// Adapts check_algorithm_limits to the table signature by fixing its item number and a minimum
// range of 1000 thousandths.
bool check_algorithm_1dbm(const param_handle&, const param_handle& box, std::wstring& error)
{
    return check_algorithm_limits(box, item_max_power_1dbm, 1000, error);
}

bool check_algorithm_2dbm(const param_handle&, const param_handle& box, std::wstring& error)
{
    return check_algorithm_limits(box, item_max_power_2dbm, 2000, error);
}

// item number, check
constexpr check_row check_rows[] = {
    {595, check_serial_prefix},
    {550, check_eeprom_size},
    {1180, check_ldo18_limits},
    {1185, check_pfm_pwm_limits},
    {1350, check_3v1_1v8_limits},
    {1355, check_3v1_1v8_limits},
    {1375, check_limit_delta},
    {1385, check_limit_delta},
    {2180, check_bdr_edr_levels},
    {2525, check_enable_flags},
    {2640, check_algorithm_1dbm},
    {2641, check_algorithm_2dbm},
    {2680, check_pl_limits},
    {8000, check_rf_auto_cal},
    {8605, check_packet_types},
    {8610, check_packet_types},
    {8615, check_packet_types},
    {8620, check_packet_types},
    {8625, check_packet_types},
    {8630, check_packet_types},
};

}  // namespace

// Linear search where the first match wins, so a second row for the same item would never be
// reached. An item without a row gives an empty result, which the caller has to test before
// calling it.
item_check_function item_check_for(int item_number)
{
    for (const check_row& row : check_rows) {
        if (row.item == item_number)
            return row.check;
    }
    return {};
}

}  // namespace zvbttool::scribbet
