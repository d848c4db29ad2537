// The tester's frequency trim items (2080, 2081) and TX power trim and
// verify items (2100 to 2150, 2101 to 2141, 2200, 2201) against recording
// routines in place of the calibration algorithms: what each item hands the
// routines, its parameters and columns, its retries and verdicts. The
// algorithms themselves run on the rig in the calibration tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/rf/rf_trim_items.h"
#include "benchrun/items/rf/rf_trim_routines.h"
#include "benchrun/registry/tester_registry.h"
#include "zvbttool/base/strings.h"

namespace br = zvbttool::benchrun;
using zvbttool::format_string;

namespace test_rf_trim_items {

// The trim and verify items are called here with recording_routines in place of the real
// calibration routines. Such a routine logs its arguments as a text, fills its outputs from the
// members of fake and takes its success from a scripted queue. RfTrimItems installs that table,
// builds a tester and calls the item's method directly through run; the tests then compare the
// verdict, the logged calls and the result columns. One test instead runs a script on a started
// tester and stops it during the retries. Scripted answers must be set after fresh_site, which
// empties them.
constexpr std::uint32_t plain_key = 0x00018001;
constexpr std::uint32_t kw6103_key = 0x02538013;
constexpr const char* none = "(none)";

// Routines that log their arguments and answer from a script.
struct recording_routines {
    // Kept in call order and compared as whole texts, so a changed argument, an extra call or
    // another order fails a test.
    std::vector<std::string> calls;
    std::deque<bool> results;      // the next calls' answers; true once used up
    int failure_code = 7;          // left as the status by a failing call
    std::uint8_t trim = 20;
    float offset = -120.5f;
    double power = -11.5;
    // Two steps, which fill the columns of steps 0 and 1 and leave those of step 2 unwritten.
    br::trim_trace steps{{3000.0f, 16}, {-1500.0f, 20}};
    // Indexed like the channels of the record: 1 is the secondary, 2 the third. Entry 0 is not
    // handed out, because the primary channel is measured by its own routine.
    int channel_offset[3] = {0, 0, 0};
    double channel_level[3] = {0.0, 0.0, 0.0};
    std::deque<std::pair<double, double>> rates;   // {FER, BER} of the next BER tests ({0, 0} once used up)
    // The functions capture this object's address, so the object must stay where it was built. A
    // copy of the table alone keeps logging into this object.
    br::rf_trim_routines table;

    // Takes one answer for each routine call and sets the status to match: 0 on success,
    // failure_code otherwise. A queue shorter than the calls means that the later ones succeed, so
    // {false} with one retry allowed gives a failure and then a pass.
    bool answer(br::calibration_context& ctx)
    {
        const bool r = results.empty() || results.front();
        if (!results.empty())
            results.pop_front();
        ctx.last_error.code = r ? 0 : failure_code;
        return r;
    }

    recording_routines()
    {
        table.frequency_trim = [this](br::calibration_context& ctx, int tol, int f, int alg, std::uint8_t& t,
                                      float& p, float& o, br::trim_trace& s, bool cmp, std::uint16_t exp) {
            calls.push_back(format_string("frequency_trim(%d,%d,%d,%d,%u)", tol, f, alg, cmp, exp));
            // Outputs are set before the answer is drawn, so a failing call leaves its values
            // behind as well.
            t = trim, p = static_cast<float>(power), o = offset, s = steps;
            return answer(ctx);
        };
        // This form takes no expected value, and its different log text shows which of the two
        // routines an item chose.
        table.frequency_trim_kw6103 = [this](br::calibration_context& ctx, int tol, int f, int alg, std::uint8_t& t,
                                             float& p, float& o, br::trim_trace& s) {
            calls.push_back(format_string("frequency_trim_kw6103(%d,%d,%d)", tol, f, alg));
            t = trim, p = static_cast<float>(power), o = offset, s = steps;
            return answer(ctx);
        };
        table.frequency_calibration = [this](br::calibration_context& ctx, int tol, int f, int alg, std::uint8_t& t,
                                             float& o, br::trim_trace& s) {
            calls.push_back(format_string("frequency_calibration(%d,%d,%d)", tol, f, alg));
            t = trim, o = offset, s = steps;
            return answer(ctx);
        };
        table.frequency_calibration_two_point = [this](br::calibration_context& ctx, int tol, int f, int alg,
                                                       bool expect, std::uint16_t exp, std::uint8_t& t, float& o,
                                                       br::trim_trace& s) {
            // The pre-read request is a state of the context and not an argument, so its value at
            // the time of the call is added to the text.
            calls.push_back(format_string("two_point(%d,%d,%d,%d,%u) preread %d", tol, f, alg, expect, exp,
                                          ctx.txpower_preread.valid));
            t = trim, o = offset, s = steps;
            return answer(ctx);
        };
        table.gu_measure_channels = [this](br::calibration_context& ctx, br::gu_channel_record& record, int mode) {
            // Logged as enabled:frequency for the secondary and the third, then the mode. A
            // channel that is off may still show its frequency, as in 0:2402.
            calls.push_back(format_string("gu_measure_channels(%d:%d,%d:%d,%d)", record.channels[1].enabled,
                                          record.channels[1].frequency, record.channels[2].enabled,
                                          record.channels[2].frequency, mode));
            // Disabled channels are left untouched, so a value in their columns could not come
            // from this routine.
            for (int c = 1; c < 3; ++c)
                if (record.channels[c].enabled) {
                    record.channels[c].offset = channel_offset[c];
                    record.channels[c].level = channel_level[c];
                }
            return answer(ctx);
        };
        table.tx_power_trim = [this](br::calibration_context& ctx, std::uint8_t level, float max, float min, int f,
                                     int alg, std::uint8_t& t, float& p, bool cmp, std::uint8_t exp) {
            // The upper limit comes before the lower one, the reverse of the order in most of the
            // parameter texts.
            calls.push_back(format_string("tx_power_trim(%d,%.2f,%.2f,%d,%d,%d,%u)", level, max, min, f, alg, cmp,
                                          exp));
            t = trim, p = static_cast<float>(power);
            return answer(ctx);
        };
        table.tx_power_rssi_search = [this](br::calibration_context& ctx, std::uint8_t level, float max, float min,
                                            int f, bool expect, std::uint8_t exp, std::uint8_t& t, double& r) {
            calls.push_back(format_string("tx_power_rssi_search(%d,%.2f,%.2f,%d,%d,%u)", level, max, min, f, expect,
                                          exp));
            t = trim, r = power;
            return answer(ctx);
        };
        table.tx_power_verify = [this](br::calibration_context& ctx, float limit, int f, std::uint8_t& t, float& p) {
            calls.push_back(format_string("_TxPowerVerify(%.2f,%d)", limit, f));
            t = trim, p = static_cast<float>(power);
            return answer(ctx);
        };
        table.ber_test = [this](br::calibration_context& ctx, br::rx_verify_result& record, bool first) {
            calls.push_back(format_string("ber_test(%s,%d,%d)", record.test_name.c_str(), record.frequency, first));
            // FER and BER come from the same front pair, which is removed after both have been
            // read.
            record.fer = rates.empty() ? 0.0 : rates.front().first;
            record.ber = rates.empty() ? 0.0 : rates.front().second;
            if (!rates.empty())
                rates.pop_front();
            return answer(ctx);
        };
        table.gu_tx_power_verify = [this](br::calibration_context& ctx, float limit, int f, std::uint8_t& t,
                                          double& r) {
            calls.push_back(format_string("_GT_TxPowerVerify(%.2f,%d)", limit, f));
            t = trim, r = power;
            return answer(ctx);
        };
    }
};

class RfTrimItems : public zv_test::tester_test {
protected:
    // The recording routines stay in place from SetUp to TearDown, once per
    // test; a table test starts each case on a fresh site instead.
    void SetUp() override
    {
        // The table in use lies outside the fixture, so the former one is kept for TearDown to put
        // back. Otherwise later tests would call into a destroyed object.
        previous = br::set_trim_routines(&fake.table);
        fresh_site();
    }
    void TearDown() override { (void)br::set_trim_routines(previous); }

    // A new tester and an empty record of calls.
    void fresh_site()
    {
        // Clears the calls and the two queues but not trim, power, offset, failure_code or the
        // channel arrays. A value set in one case of a table therefore carries over to the next
        // unless that case sets it again.
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(new br::tester(1, config, {}, {}, {}));
        br::register_items(*owner);
        owner->settings.device_key = plain_key;
        fake.calls.clear();
        fake.results.clear();
        fake.rates.clear();
    }

    // Calls the item's method without starting a run. The text is also entered in the script.
    // Numbers without a case of their own go to the TX power trim, which covers 2100, 2110, 2125,
    // 2130 and 2150; an item of another kind needs its own case here.
    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        owner->script.items[item] = params;
        switch (item) {
        case 2080: return owner->item_rf_frequency(item, params, incoming);
        case 2081: return owner->item_rf_frequency_gu(item, params, incoming);
        case 2101: return owner->item_txpower_gu0(item, params, incoming);
        case 2111: return owner->item_txpower_gu1(item, params, incoming);
        case 2121: return owner->item_txpower_gu2(item, params, incoming);
        case 2131: return owner->item_txpower_gu3(item, params, incoming);
        case 2141: return owner->item_txpower_gu4(item, params, incoming);
        case 2200: return owner->item_trim_rf_tx_verify(item, params, incoming);
        case 2201: return owner->item_rf_txverify_gu(item, params, incoming);
        case 2301: return owner->item_rf_rxverify_gu(item, params, incoming);
        default: return owner->item_trim_rf_tx_power(item, params, incoming);
        }
    }
    std::string column(const std::string& key) const
    {
        // A missing column reads as "(none)", so a table can expect an absence in the same map as
        // its values.
        const auto found = owner->results.find(key);
        return found == owner->results.end() ? std::string(none) : found->second;
    }
    // Looks at the declared columns and not at the results: a column can be looked for here
    // without regard to its value.
    bool declared(const std::string& key) const { return owner->columns.count(key) != 0; }
    // An item's verdict, the routines it called and the columns it left.
    void expect_outcome(const br::errline_type& r, bool failed, int code, const std::vector<std::string>& calls,
                        const std::map<std::string, std::string>& columns) const
    {
        EXPECT_EQ(r.failed, failed);
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(fake.calls, calls);
        // Columns that are not listed are not checked; an empty map leaves them open.
        for (const auto& [key, value] : columns)
            EXPECT_EQ(column(key), value) << key;
    }

    recording_routines fake;
    zvbttool::handle<br::tester> owner;
    const br::rf_trim_routines* previous = nullptr;
};

// ---- 2080 ---------------------------------------------------------------------------------------

TEST_F(RfTrimItems, FrequencyTrimRetriesAndWritesItsColumns)
{
    // RETRY 2 allows three attempts in all, and the third one succeeds.
    fake.results = {false, false, true};
    const br::errline_type r = run(2080, "TOLERANCE 1000 ALGORITHM 1 RETRY 2");
    EXPECT_FALSE(r.failed);
    // The primary channel setting is not set: 2441.
    EXPECT_EQ(fake.calls, std::vector<std::string>(3, "frequency_trim(1000,2441,1,0,0)"));
    EXPECT_EQ(column("208000:ITEM NO"), "2080");
    EXPECT_EQ(column("208003:TOLERANCE"), "1000");
    EXPECT_EQ(column("208004:FREQOFFSET"), "-120.5000");
    EXPECT_EQ(column("208005:TRIMVALUE"), "20");
    EXPECT_EQ(column("208006:TXPWR"), "-11.5000");
    EXPECT_EQ(column("208020:FREQ0"), "3000.0000");
    // Frequency and value alternate from 208020 on: the second step has its frequency at 208022
    // and its value here.
    EXPECT_EQ(column("208023:VALUE1"), "20");
    EXPECT_EQ(column("208024:FREQ2"), none);
    EXPECT_NE(column("208099:TIME"), none);
    // Compared up to the time, which differs from run to run.
    EXPECT_EQ(notes.last_output().rfind("'offset:-120.50, eep val:20, txpwr:-11.50, time:", 0), 0u);
}

TEST_F(RfTrimItems, FrequencyTrimChoicesAndFailures)
{
    // The primary channel setting, the kw6103 form by device key.
    zvbttool::dc_set_size(br::SIZE_RF_FREQ_CH_PRIMARY, 2426);
    owner->settings.device_key = kw6103_key;
    EXPECT_FALSE(run(2080, "TOLERANCE 500 ALGORITHM 0 RETRY 0").failed);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"frequency_trim_kw6103(500,2426,0)"});

    // Every attempt fails: the status as the code; RETRY 0 is one attempt.
    fake.calls.clear();
    owner->settings.device_key = plain_key;
    fake.results = {false};
    // The sign is dropped on the way to the verdict: status -7 gives code 7.
    fake.failure_code = -7;
    const br::errline_type failed = run(2080, "TOLERANCE 500 ALGORITHM 0 RETRY 0");
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.code, 7);
    EXPECT_EQ(fake.calls.size(), 1u);

    // A missing key: 98, the tolerance column written as far as read; a failed incoming result unchanged.
    fake.calls.clear();
    // ALGORITHM is absent. The tolerance was read before that was noticed, so its column is
    // filled, but no routine may be called.
    const br::errline_type missing = run(2080, "TOLERANCE 700 RETRY 1");
    EXPECT_EQ(missing.code, 98);
    EXPECT_EQ(column("208003:TOLERANCE"), "700");
    // A result that has already failed is handed on with its own item number and message, and the
    // item does no work.
    const br::errline_type incoming(50, 3, "before");
    const br::errline_type passed_on = run(2080, "TOLERANCE 700 ALGORITHM 0 RETRY 1", incoming);
    EXPECT_EQ(passed_on.item, 50u);
    EXPECT_EQ(passed_on.get_message(), "before");
    EXPECT_TRUE(fake.calls.empty());
}

// ---- 2081 ---------------------------------------------------------------------------------------

TEST_F(RfTrimItems, GoldenUnitCalibrationTable)
{
    // The last argument of gu_measure_channels is the mode: 0 without a further channel, 1 for
    // this item's own channels, 3 when item 2201 in the script selects them too. Then the power
    // pre-read is requested as well. The tolerance is 2000 throughout, so a secondary offset of
    // 2001 is one too many; that verdict carries code 0, since no routine reported an error.
    const struct {
        const char* name;
        std::uint32_t key;
        std::string params;
        std::string txverify;   // item 2201's text ("" none)
        int secondary_offset;
        std::uint8_t trim;
        bool failed;
        int code;
        std::vector<std::string> calls;
        std::map<std::string, std::string> columns;
    } cases[] = {
        {"no other channel: mode 0", plain_key, "TOLERANCE 2000 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441", "", 0, 20,
         false, 0,
         {"two_point(2000,2441,0,0,0) preread 0", "gu_measure_channels(0:0,0:0,0)"},
         {{"208110:PCH", "2441"}, {"208115:PCHFREQOFFSET", "-120.5000"}, {"208155:SCHFREQOFFSET", "0"}}},
        {"the secondary channel: mode 1", plain_key,
         "TOLERANCE 2000 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441 SCHSEL on SFREQ 2402", "", -30000, 20, false, 0,
         {"two_point(2000,2441,0,0,0) preread 0", "gu_measure_channels(1:2402,0:0,1)"},
         {{"208150:SCH", "2402"}, {"208155:SCHFREQOFFSET", "-30000"}}},
        {"a secondary offset above the tolerance fails", plain_key,
         "TOLERANCE 2000 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441 SCHSEL on SFREQ 2402", "", 2001, 20, true, 0,
         {"two_point(2000,2441,0,0,0) preread 0", "gu_measure_channels(1:2402,0:0,1)"},
         {{"208155:SCHFREQOFFSET", "2001"}}},
        {"item 2201 selects the secondary: mode 3 and the pre-read asked for", plain_key,
         "TOLERANCE 2000 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441 SCHSEL on SFREQ 2402",
         "LIMIT 4.0 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441 SCHSEL on SFREQ 2402", 0, 20, false, 0,
         {"two_point(2000,2441,0,0,0) preread 1", "gu_measure_channels(1:2402,0:0,3)"},
         {}},
        {"SCHSEL off: SFREQ read, the channel neither declared nor measured", plain_key,
         "TOLERANCE 2000 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441 SCHSEL off SFREQ 2402", "", 0, 20, false, 0,
         {"two_point(2000,2441,0,0,0) preread 0", "gu_measure_channels(0:2402,0:0,0)"},
         {{"208150:SCH", none}}},
        {"SCHSEL off still needs SFREQ", plain_key, "TOLERANCE 2000 RETRY 0 ALGORITHM 0 SCHSEL off", "", 0, 20, true,
         98, {}, {}},
        {"PCHSEL absent: frequency 0 and no PCH column", plain_key, "TOLERANCE 2000 RETRY 0 ALGORITHM 0", "", 0, 20,
         false, 0,
         {"two_point(2000,0,0,0,0) preread 0", "gu_measure_channels(0:0,0:0,0)"},
         {{"208110:PCH", none}}},
        {"kw6103: the single-point calibration", kw6103_key, "TOLERANCE 2000 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441",
         "", 0, 20, false, 0,
         {"frequency_calibration(2000,2441,0)", "gu_measure_channels(0:0,0:0,0)"},
         {}},
        {"a trim value of 0xFF: code 20", plain_key, "TOLERANCE 2000 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441", "", 0,
         0xFF, true, 20, {"two_point(2000,2441,0,0,0) preread 0"}, {{"208120:TRIMVALUE", "255"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the key and the text of item 2201 are set, because it builds a new
        // tester with the plain key.
        fresh_site();
        owner->settings.device_key = c.key;
        if (!c.txverify.empty())
            owner->script.items[2201] = c.txverify;
        fake.calls.clear();
        fake.trim = c.trim;
        fake.channel_offset[1] = c.secondary_offset;
        // The 0xFF row also makes the routine fail. Its code is 20 and not the scripted status 7,
        // and the channels are not measured afterwards.
        fake.results = c.trim == 0xFF ? std::deque<bool>{false} : std::deque<bool>{};
        const br::errline_type r = run(2081, c.params);
        expect_outcome(r, c.failed, c.code, c.calls, c.columns);
    }
}

TEST_F(RfTrimItems, GoldenUnitCalibrationStoresChannelPowersAndReadsTheExpectedValue)
{
    // Reaches the routine as the expected value: the logged text ends in 1,90, against 0,0 when
    // the header has no such entry.
    owner->script.header["SET:FREQEEPVAL"] = "90";
    // Selects both further channels, so their powers are wanted by item 2201 and are stored for
    // it.
    owner->script.items[2201] = "LIMIT 4.0 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441 SCHSEL on SFREQ 2402 TCHSEL on "
                                "TFREQ 2480";
    fake.channel_level[1] = 5.25;
    fake.channel_level[2] = 4.5;
    const br::errline_type r =
        run(2081, "TOLERANCE 2000 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441 SCHSEL on SFREQ 2402 TCHSEL on TFREQ 2480");
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(fake.calls.front(), "two_point(2000,2441,0,1,90) preread 1");
    EXPECT_TRUE(owner->golden_values_valid);
    // The stored powers start at 0 with the secondary, while the record's channels start at 1 for
    // it: levels 1 and 2 land in entries 0 and 1.
    EXPECT_EQ(owner->golden_values[0], 5.25);
    EXPECT_EQ(owner->golden_values[1], 4.5);
    EXPECT_TRUE(declared("208160:TCH"));
    EXPECT_EQ(column("208160:TCH"), "2480");
}

// ---- 2100 to 2201 -----------------------------------------------------------------------------------

TEST_F(RfTrimItems, TxPowerItemsTable)
{
    // The item number selects the power level, the first argument in the log: 2100 gives 0, 2125
    // gives 10, 2150 and 2131 give 3. Even-tens items such as 2110 use the meter routine, and 2131
    // the RSSI search. When MIN is missing, MAX is not reported either; when the incoming result
    // has failed, both limits are still written and its code 3 is passed on.
    const struct {
        const char* name;
        std::uint32_t item;
        std::string params;
        bool incoming_failed;
        bool failed;
        int code;
        std::vector<std::string> calls;
        std::map<std::string, std::string> columns;
    } cases[] = {
        {"2100 on the meter, level 0", 2100, "MIN -12.0 MAX -11.0 ALGORITHM 1 RETRY 0", false, false, 0,
         {"tx_power_trim(0,-11.00,-12.00,2441,1,0,0)"},
         {{"210005:MAX", "-11.0000"}, {"210010:TRIMPOWER(CW)", "-11.5000"}, {"210015:MIN", "-12.0000"},
          {"210020:TRIMVALUE", "20"}}},
        {"2125: level 10", 2125, "MIN -12.0 MAX -11.0 ALGORITHM 0 RETRY 0", false, false, 0,
         {"tx_power_trim(10,-11.00,-12.00,2441,0,0,0)"}, {{"212500:ITEM NO", "2125"}}},
        {"2150: level 3", 2150, "MIN -12.0 MAX -11.0 ALGORITHM 0 RETRY 0", false, false, 0,
         {"tx_power_trim(3,-11.00,-12.00,2441,0,0,0)"}, {}},
        {"2110 without MIN: 98, no limit columns", 2110, "MAX -11.0 ALGORITHM 0 RETRY 0", false, true, 98, {},
         {{"211005:MAX", none}, {"211015:MIN", none}}},
        {"2110 after a failed item: the limit columns still written", 2110,
         "MIN -12.0 MAX -11.0 ALGORITHM 0 RETRY 0", true, true, 3, {},
         {{"211005:MAX", "-11.0000"}, {"211015:MIN", "-12.0000"}}},
        {"2131 on the golden unit, level 3", 2131, "MAX -10.0 MIN -13.0 RETRY 0 ALGORITHM 0", false, false, 0,
         {"tx_power_rssi_search(3,-10.00,-13.00,2441,0,0)"}, {{"213110:PCHTRIMPOWER", "-11.5000"}}},
        {"2141 with an empty text: 98", 2141, "", false, true, 98, {}, {}},
        {"2200 on the meter", 2200, "LIMIT -12.0 RETRY 0 ALGORITHM 0", false, false, 0,
         {"_TxPowerVerify(-12.00,2441)"}, {{"220005:LIMIT", "-12.0000"}, {"220010:POWER", "-11.5000"}}},
        {"2201 without a channel: mode 0", 2201, "LIMIT -14.0 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441", false,
         false, 0, {"_GT_TxPowerVerify(-14.00,2441)", "gu_measure_channels(0:0,0:0,0)"},
         {{"220110:PCH", "2441"}, {"220115:PCHPOWER", "-11.5000"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_site();
        // The failed result comes from another item, 50, with code 3, so a 3 in the verdict can be
        // told from the status 7 of a failing routine.
        const br::errline_type incoming = c.incoming_failed ? br::errline_type(50, 3, "") : br::errline_type();
        const br::errline_type r = run(c.item, c.params, incoming);
        expect_outcome(r, c.failed, c.code, c.calls, c.columns);
    }
}

TEST_F(RfTrimItems, TxVerifyOnTheGoldenUnitComparesChannelsAtFourDecimals)
{
    const std::string both = "LIMIT 5.0 RETRY 0 ALGORITHM 0 PCHSEL on PFREQ 2441 SCHSEL on SFREQ 2402";
    // 4.99995 truncates to 49999, below 50000.
    fake.channel_level[1] = 4.99995;
    // Keeps the primary channel above the limit of 5.0, so the failure can come from the secondary
    // alone.
    fake.power = 6.0;
    br::errline_type r = run(2201, both);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.code, 0);
    // Mode 2 is this item measuring the channel powers for itself, which it does when none are
    // stored.
    EXPECT_EQ(fake.calls.back(), "gu_measure_channels(1:2402,0:0,2)");
    EXPECT_TRUE(declared("220135:SCHPOWER"));
    EXPECT_EQ(column("220130:SCH"), "2402");
    // A channel that the parameters do not select gets no column at all.
    EXPECT_FALSE(declared("220145:TCHPOWER"));

    // After item 2081 stored the powers: no channel measurement, the stored powers compared.
    fresh_site();
    fake.power = 6.0;
    // The flag marks the stored powers as usable. The level of the fake routine is still 4.99995,
    // so a fresh measurement would fail; the pass shows that the stored 5.0 was taken, and that a
    // power equal to the limit is enough.
    owner->golden_values_valid = true;
    owner->golden_values[0] = 5.0;
    r = run(2201, both);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"_GT_TxPowerVerify(5.00,2441)"});
    EXPECT_EQ(column("220135:SCHPOWER"), "5.0000");
}

// ---- 2301 ---------------------------------------------------------------------------------------

TEST_F(RfTrimItems, ReceiveVerifyTable)
{
    const std::string limits = "PKTTYPE 2DH5 FERLIM 5.0 BERLIM 0.1 ";
    // The last argument of ber_test is 1 for the first channel tested and 0 after it, whichever
    // channel that is. FER and BER may equal their limits of 5.0 and 0.1, while 5.01 fails. A
    // channel over its limit does not stop the test of the next one.
    const struct {
        const char* name;
        std::string params;
        std::deque<std::pair<double, double>> rates;
        std::deque<bool> results;
        bool failed;
        int code;
        std::vector<std::string> calls;
        std::map<std::string, std::string> columns;
    } cases[] = {
        {"the secondary and third: set up once", limits + "SCHSEL on SFREQ 2402 TCHSEL on TFREQ 2480",
         {{1.0, 0.01}, {2.0, 0.02}}, {}, false, 0,
         {"ber_test(2DH5,2402,1)", "ber_test(2DH5,2480,0)"},
         {{"230130:SCHFREQ", "2402"}, {"230135:SCHFER", "1.00"}, {"230155:TCHBER", "0.02"},
          {"230105:FERLIMIT", "5.0000"}, {"230110:BERLIMIT", "0.1000"}, {"230115:PCHFREQ", none}}},
        {"SCHSEL off: SFREQ read, nothing tested, a pass", limits + "SCHSEL off SFREQ 2402", {}, {}, false, 0, {},
         {{"230130:SCHFREQ", none}}},
        {"SCHSEL off still needs SFREQ", limits + "SCHSEL off", {}, {}, true, 98, {}, {}},
        {"FER equal to its limit passes", limits + "PCHSEL on PFREQ 2441", {{5.0, 0.1}}, {}, false, 0,
         {"ber_test(2DH5,2441,1)"}, {{"230120:PCHFER", "5.00"}, {"230125:PCHBER", "0.10"}}},
        {"the primary over its limit, the third passing: both tested, a failure",
         limits + "PCHSEL on PFREQ 2441 TCHSEL on TFREQ 2480", {{5.01, 0.0}, {0.0, 0.0}}, {}, true, 0,
         {"ber_test(2DH5,2441,1)", "ber_test(2DH5,2480,0)"}, {{"230120:PCHFER", "5.01"}, {"230150:TCHFER", "0.00"}}},
        {"no packets: the last test's status", limits + "PCHSEL on PFREQ 2441", {}, {false}, true, 7,
         {"ber_test(2DH5,2441,1)"}, {}},
        {"PKTTYPE missing", "FERLIM 5.0 BERLIM 0.1 PCHSEL on PFREQ 2441", {}, {}, true, 98, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_site();
        // Set after fresh_site, which empties both queues.
        fake.rates = c.rates;
        fake.results = c.results;
        // The posts of earlier cases are still in the list, so the search for the message starts
        // at this position.
        const std::size_t posted = notes.posts().size();
        const br::errline_type r = run(2301, c.params);
        expect_outcome(r, c.failed, c.code, c.calls, c.columns);
        // The message only on a pass.
        bool message = false;
        const std::vector<br::ui_info> posts = notes.posts();
        for (std::size_t i = posted; i < posts.size(); ++i)
            message = message || (posts[i].kind == br::ui_info::kind_output &&
                                   posts[i].text.rfind("'PktType:2DH5, FER Limit:5.00, BER Limit:0.10' ", 0) == 0);
        // The text is required on a pass and forbidden on a failure, so both directions are
        // checked.
        EXPECT_EQ(message, !c.failed);
    }
}

// A tester stopped while an item retries (its last handle released, as the
// view does on close): the item ends after the attempt under way, with that
// attempt's failure, and the run ends as a stopped run, whatever RETRY still
// allows.
TEST_F(RfTrimItems, StoppingTheTesterEndsTheRetries)
{
    // An attempt that ended with the stop flag set is the last one: one that
    // starts after it is counted.
    std::atomic<int> attempts{0};
    // Filled in while the run is set up and read by the routine during the attempts, where the
    // stop request is looked up.
    std::atomic<br::tester*> running{nullptr};
    std::atomic<bool> stop_seen{false};
    std::atomic<int> after_stop{0};
    // A copy, so that replacing one routine leaves the table in fake as it is.
    br::rf_trim_routines failing = fake.table;
    failing.tx_power_trim = [&](br::calibration_context& ctx, std::uint8_t, float, float, int, int, std::uint8_t&,
                                float&, bool, std::uint8_t) {
        // Tested before the attempt does anything else. The flag is set at the end of an attempt,
        // so a count here means that a further one was started after the stop had been seen.
        if (stop_seen)
            ++after_stop;
        ++attempts;
        // Gives an attempt a least duration: a million retries would take 1000 seconds or more, so
        // an end within one second can only come from the stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (running.load()->stop_requested())
            stop_seen = true;
        ctx.last_error.code = 7;
        return false;
    };
    std::vector<br::log_release_reason> reasons;
    std::mutex lock;
    // Records why the log was released. The hook and the wrapped item share one mutex for what
    // they leave to the test.
    const auto previous_hook = br::set_log_release_hook([&](br::log_release_reason reason) {
        const std::lock_guard<std::mutex> guard(lock);
        reasons.push_back(reason);
    });
    (void)br::set_trim_routines(&failing);
    load_script({{2100, "MIN -12.0 MAX -11.0 ALGORITHM 0 RETRY 1000000"}});
    std::string item_code;
    const auto stubs = stub_hook();
    auto t = start([&lock, &item_code, &running, stubs](br::tester& owner, br::step_map& registry) {
        running = &owner;
        // The real item is copied out first, because the stubs applied next may replace its entry.
        // The key is the item number times 1000.
        const br::step_function item = registry.at(2100000);
        stubs(owner, registry);
        // Puts the real item back inside a wrapper that notes its verdict, which cannot be read
        // from a return value here as the run calls the item itself.
        registry[2100000] = [&lock, &item_code, item](std::uint32_t n, const std::string& params,
                                                      const br::errline_type& in) {
            const br::errline_type out = item(n, params, in);
            const std::lock_guard<std::mutex> guard(lock);
            item_code = br::errline_code_text(out);
            return out;
        };
    });
    // The stop must fall into the retries, so at least two attempts have to have begun.
    while (attempts.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Released on another thread, so the time it takes can be limited by the wait below.
    auto stopped = std::async(std::launch::async, [&t] { t.reset(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    // Waits even when the second has passed: the routine and the hook refer to locals of this
    // test, which must outlive the run.
    stopped.wait();
    EXPECT_EQ(after_stop, 0);
    EXPECT_LT(attempts.load(), 1000);
    (void)br::set_trim_routines(&fake.table);
    // The hook refers to the local list and mutex and has to be gone before they are. After this
    // the list can be read without the lock.
    br::set_log_release_hook(previous_hook);
    EXPECT_EQ(reasons, std::vector<br::log_release_reason>{br::log_release_reason::stopped});
    // The 07 is the status of the last attempt: the stop adds no code of its own to the item.
    EXPECT_EQ(item_code, "2100-07");
}

TEST_F(RfTrimItems, EnvironmentValuesByItem)
{
    // The value is decimal and cut to one byte: 300 - 256 = 44. The header entry 5A for level 0 is
    // not decimal and counts as not found.
    owner->script.header["SET:TX3EEPVAL"] = "300";
    owner->script.header["SET:TX0EEPVAL"] = "5A";
    const struct {
        std::uint32_t item;
        bool found;
        std::uint8_t value;
    } cases[] = {
        {2130, true, 44}, {2131, true, 44}, {2150, true, 44},   // 300: its low byte
        {2100, false, 0},                                       // not a decimal number
        {2110, false, 0},                                       // not in the header
        {2200, false, 0},                                       // no environment parameter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // Both start with values opposite to those of a miss, so false and 0 prove that the
        // function wrote them.
        bool found = true;
        std::uint8_t value = 1;
        br::get_item_env_value(*owner, c.item, found, value);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(value, c.value);
    }
}

}  // namespace
