#pragma once
// What the tester's frequency trim items (2080, 2081) and TX power trim and
// verify items (2100 to 2150, 2101 to 2141, 2200, 2201) share: their
// parameter records and readers, the script environment values that carry
// expected trim values, the primary channel setting.

#include <cstdint>
#include <string>

#include "benchrun/core/tester.h"
#include "benchrun/items/item_params.h"

namespace zvbttool::benchrun {

// Item 2080's parameters.
struct rf_frequency_params {
    std::uint32_t tolerance = 0;
    std::uint32_t algorithm = 0;
    bool compare = false;        // always false
    std::uint8_t expected = 0;   // always 0
    std::uint32_t frequency = 2441;
    std::uint32_t retry = 0;
};

// Reads TOLERANCE, ALGORITHM, RETRY (in this order); the frequency is the
// primary channel setting. False when one is missing or malformed.
bool read_rf_frequency_params(item_params& params, rf_frequency_params& record);

// Item 2201's parameters.
struct txverify_gu_params {
    double limit = 0.0;
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    bool primary = false;
    std::uint32_t primary_frequency = 0;
    bool secondary = false;
    std::uint32_t secondary_frequency = 0;
    bool third = false;
    std::uint32_t third_frequency = 0;
};

// LIMIT, RETRY, ALGORITHM, then each of PCHSEL, SCHSEL, TCHSEL that is
// present with its frequency (PFREQ, SFREQ, TFREQ) required.
bool read_txverify_fields(item_params& params, txverify_gu_params& record);
// The same from script item 2201's text; false when it is empty or a key fails.
bool read_txverify_gu_params(const tester& owner, txverify_gu_params& record);

// A switch that may be absent: present tells whether the key is there; its
// value (false unless a true word) goes to value. Reads nothing else.
void read_optional_switch(const item_params& params, const char* key, bool& present, bool& value);

// The item's script environment value ("SET:FREQEEPVAL" for 2080 and 2081,
// "SET:TXnEEPVAL" for the TX power items): found only when the script's
// header holds it as an unsigned decimal; value is its low byte.
void get_item_env_value(const tester& owner, std::uint32_t item, bool& found, std::uint8_t& value);

// The primary RF channel setting in MHz; 2441 when it is not set.
std::uint32_t primary_channel_setting();

// Device keys whose crystal trims take the kw6103 forms.
bool kw6103_trim_key(std::uint32_t device_key);

// The TX power trims of items 2100 to 2150 (on the RF instrument) and 2101
// to 2141 (on the golden unit's RSSI); an item without a TX power level
// fails with 98 before any device call.
errline_type trim_rf_tx_power(tester& owner, std::uint32_t item, const std::string& params,
                              const errline_type& incoming);
errline_type trim_rf_tx_power_gu(tester& owner, std::uint32_t item, const std::string& params,
                                 const errline_type& incoming);

}  // namespace zvbttool::benchrun
