// Item 7250 (CD path) and item 7400 (CVSD loopback through the DSP, one
// measurement per enabled feature) on a virtual DUT whose audio path is
// modelled.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "audio_item_rig.h"
#include "benchrun/items/audio/audio_path.h"
#include "sim/vdut/rf_model.h"
#include "support/device_keys.h"
#include "support/dut_on_vdut.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;

namespace test_cd_and_cvsd_items {

// Runs each item through the fixture and checks three results: the error code, the columns written
// to the tester and the message posted. Every case first builds a rig with make, then disturbs it
// by closing the link, refusing a command or write, or changing the model's gain or distortion,
// and only then runs the item. The disturbances act on objects of the current rig, so they have to
// come after make. Some cases also change the shared dc settings, which lie outside the rig.
constexpr std::uint16_t op_audio_path = 0xFC3F;
constexpr std::uint16_t op_eeprom_write = 0xFC27;
// What column() gives for a key without a value. It keeps "never written" apart from a written
// zero such as "0.0000", and several cases turn on that difference.
constexpr const char* none = "(none)";

// Passes on the undisturbed model with room to spare: the peak of 79.47 clears 70 by 9.47, and the
// harmonic distance of 41.96 clears 30 by 11.96.
const std::string cd_params = "RETRY 0 ALGORITHM 0 PWRLIMIT 70 HMDELTA 30";

class CdAndCvsdItems : public zv_test::audio_item_test {
public:
    // The columns of the tester's registry whose keys start with the prefix.
    std::set<std::string> declared_with(const std::string& prefix) const
    {
        // A set makes the comparison independent of the order of declaration. The prefix must sit
        // at position 0, so "7400" finds "740040:RXNR_PEAK" but not a key holding 7400 further on.
        std::set<std::string> keys;
        for (const auto& [key, kind] : owner->columns)
            if (key.rfind(prefix, 0) == 0)
                keys.insert(key);
        return keys;
    }
    // The EEPROM addresses written since the DUT started, in order.
    std::vector<std::uint16_t> eeprom_writes()
    {
        // The first two parameter bytes are the address, high byte first: 0x01 and 0xDF give
        // 0x01DF. Each packet must hold at least these two bytes, as the length is not checked.
        std::vector<std::uint16_t> addresses;
        for (const byte_vector& p : take(op_eeprom_write))
            addresses.push_back(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
        return addresses;
    }
};

TEST_F(CdAndCvsdItems, CdVerdicts)
{
    // One case of 7250. An empty arrange leaves the rig undisturbed, an empty code means the item
    // passes, and columns lists only the keys worth checking for that case.
    struct row {
        const char* name;
        std::function<void(CdAndCvsdItems&)> arrange;
        std::string params;
        const char* code;
        std::map<std::string, std::string> columns;
    };
    // A failure after the parameters still writes the measurement columns, as 0.0000 when nothing
    // was measured, while a missing parameter leaves them at (none). Parameters are taken in
    // order: without RETRY even PWRLIMIT stays unwritten, without HMDELTA it is already there.
    // Lowering the gain to -20 takes the peak from 79.4664 to 69.4664, just under the limit of 70.
    const row rows[] = {
        {"passes", {}, cd_params, "",
         {{"725000:ITEM NO", "7250"}, {"725005:PWRLIMIT", "70.0000"}, {"725010:PEAK", "79.4664"},
          {"725040:HMDELTA", "30.0000"}, {"725050:NPEAHZ", "1997.2046"}}},
        {"link closed", [](CdAndCvsdItems& t) { t.dut->close(); }, cd_params, "7250-01",
         {{"725010:PEAK", "0.0000"}, {"725045:HMRET", "0.0000"}}},
        {"loopback start refused", [](CdAndCvsdItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_path)); },
         cd_params, "7250-02", {{"725010:PEAK", "0.0000"}}},
        {"below PWRLIMIT", [](CdAndCvsdItems& t) { t.set_gain(route::xmem_ae80_ae82, -20.0); }, cd_params, "7250-00",
         {{"725010:PEAK", "69.4664"}}},
        {"RETRY missing", {}, "ALGORITHM 0 PWRLIMIT 70 HMDELTA 30", "7250-98", {{"725005:PWRLIMIT", none}}},
        {"HMDELTA missing", {}, "RETRY 0 ALGORITHM 0 PWRLIMIT 70", "7250-98",
         {{"725005:PWRLIMIT", "70.0000"}, {"725010:PEAK", none}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs its own rig: the RETRY row expects (none) for a column that the rows
        // before it filled, and a closed link or changed gain must not carry over.
        make(zv_test::kw6301_001_key);
        if (r.arrange)
            r.arrange(*this);
        const auto result = run(7250, r.params);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, "");
        for (const auto& [key, value] : r.columns)
            EXPECT_EQ(column(key), value) << key;
    }
}

// A measurement whose loopback stop is refused fails the item with 1 only
// after the columns, the message and the dump.
TEST_F(CdAndCvsdItems, CdFailedMeasurementStillRecordsEverything)
{
    zv_test::scratch_dir folder;
    // The dump goes to a folder of this test's own, so the file count at the end sees nothing but
    // this run's files.
    zvbttool::dc_set_bool(br::DEBUG_ENABLE_AUDIO_LOG, true);
    zvbttool::dc_set_string(br::DEBUG_AUDIO_LOG_PATH, folder.path().string());
    make(zv_test::kw6301_001_key);
    // The refused write belongs to the loopback stop, after the recording, which is why the peak
    // below is still the full 79.4664 although the item fails.
    model->refuse_xmem_write(0xAE88, 0x12);
    const auto result = run(7250, cd_params);
    EXPECT_EQ(br::errline_code_text(result), "7250-01");
    EXPECT_EQ(column("725010:PEAK"), "79.4664");
    EXPECT_NE(column("725099:TIME"), none);
    ASSERT_EQ(outputs().size(), 1u);
    // The message rounds to two decimals where the column keeps four, so 79.4664 appears as 79.47.
    // Only the start is compared because the time that follows differs from run to run.
    EXPECT_EQ(outputs()[0].rfind("'pwr_peak:79.47, pwr_limit:70.00' 'Hmdelta:41.96, HmDelta_limit:30.00' 'time:", 0), 0u)
        << outputs()[0];
    EXPECT_EQ(zv_test::scratch_dir::names(folder.path()).size(), 3u);   // recording and spectrum CSV, WAV
}

TEST_F(CdAndCvsdItems, CdAtItsLimitsPasses)
{
    make(zv_test::kw6301_001_key);
    // The source is renewed before both the reference measurement and the item, so that both work
    // on the same signal. Otherwise the item's peak could differ from the limit taken from the
    // first one.
    fresh_source();
    br::audio_buffers record;
    ASSERT_TRUE(br::loopback_tone_test(*group, record, true));
    fresh_source();
    // The limits are exactly the measured values, so this holds the rule that a value equal to its
    // limit passes. The text must keep the full precision of the double, or rounding alone could
    // decide the verdict.
    const auto result = run(7250, "RETRY 0 ALGORITHM 0 PWRLIMIT " + zv_test::exact(record.peak_db) + " HMDELTA " +
                                      zv_test::exact(record.peak_db - record.spur_db));
    EXPECT_FALSE(result.failed) << br::errline_code_text(result);
}

// The parameter text of 7400: each sub-test's enable word and limits.
struct cvsd_limits {
    // Written as "on" or "off". The limits are written either way, because the item reads them for
    // disabled sub-tests too.
    bool enabled;
    const char* power;   // nullptr: the key left out
    const char* delta;
};
// All five sub-tests are always written, in this fixed order; one not in the set gets off, 60 and
// 20. The tail is a parameter so that a case can leave ALGORITHM out.
std::string cvsd_params(const std::map<std::string, cvsd_limits>& set, const char* tail = " RETRY 0 ALGORITHM 0")
{
    std::string text;
    for (const char* name : {"PURE", "EQ", "FIR", "TXNR", "RXNR"}) {
        cvsd_limits l{false, "60", "20"};
        if (const auto it = set.find(name); it != set.end())
            l = it->second;
        text += zvbttool::format_string(" PARAM_%s_ENABLE %s", name, l.enabled ? "on" : "off");
        if (l.power != nullptr)
            text += zvbttool::format_string(" PWRLIMIT_%s %s", name, l.power);
        if (l.delta != nullptr)
            text += zvbttool::format_string(" HMDELTA_%s %s", name, l.delta);
    }
    // Every part was added with a leading space, so the first character is dropped. The text then
    // starts "PARAM_PURE_ENABLE off PWRLIMIT_PURE 60 HMDELTA_PURE 20", and the tail brings its own
    // space.
    return text.substr(1) + tail;
}

TEST_F(CdAndCvsdItems, CvsdOnlyRxnrDeclaresItsColumns)
{
    make(zv_test::kw6301_001_key);
    // PURE is disabled but gets 61 and 21 instead of the defaults, so the check of its limit
    // column below can only be met by PURE's own value.
    const auto result = run(7400, cvsd_params({{"RXNR", {true, "60", "20"}}, {"PURE", {false, "61", "21"}}}));
    EXPECT_FALSE(result.failed) << br::errline_code_text(result);
    EXPECT_EQ(declared_with("7400"),
              (std::set<std::string>{"740000:ITEM NO", "740099:TIME", "740040:RXNR_PEAK", "740040:RXNR_PEAK_LIM",
                                     "740043:RXNR_HMN", "740043:RXNR_HMN_LIM", "740046:RXNR_PEAK2"}));
    EXPECT_EQ(column("740040:RXNR_PEAK_LIM"), "60.0000");
    EXPECT_EQ(column("740043:RXNR_HMN_LIM"), "20.0000");
    EXPECT_NEAR(std::stod(column("740040:RXNR_PEAK")), 76.53, 0.02);   // the RXNR feature's own gain and distortion
    // A disabled sub-test's limits are written, undeclared.
    EXPECT_EQ(column("740003:PURE_PEAK_LIM"), "61.0000");
    EXPECT_EQ(column("740002:PURE_PEAK"), none);
}

TEST_F(CdAndCvsdItems, CvsdEachFeatureRunsWithItsOwnFigures)
{
    make(zv_test::kw6301_001_key);
    const auto result = run(7400, cvsd_params({{"PURE", {true, "60", "20"}},
                                               {"EQ", {true, "60", "20"}},
                                               {"FIR", {true, "60", "20"}},
                                               {"TXNR", {true, "60", "20"}},
                                               {"RXNR", {true, "60", "20"}}}));
    EXPECT_FALSE(result.failed) << br::errline_code_text(result);
    // Each feature's gain, its 3rd-order term adding 3/4 of itself to the tone
    // (PURE -10 dB and 0.005, EQ -8 and 0.01, FIR -11 and 0.02, TXNR -12 and 0.01, RXNR -13 and 0.01).
    const std::map<std::string, double> peaks = {{"740002:PURE_PEAK", 79.50}, {"740010:EQ_PEAK", 81.53},
                                                 {"740020:FIR_PEAK", 78.60}, {"740030:TXNR_PEAK", 77.53},
                                                 {"740040:RXNR_PEAK", 76.53}};
    // FIR as an example: the CD path reads 79.47 at -10 dB, so 0 dB would read 89.47. Less 11 this
    // is 78.47, and the added 3/4 of 0.02 raises the tone by a factor of 1.015, or 0.13 dB, giving
    // 78.60.
    for (const auto& [key, peak] : peaks)
        EXPECT_NEAR(std::stod(column(key)), peak, 0.02) << key;
    // All enabled features share one message, in running order, with PURE first and RXNR last.
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0].rfind("'PURE_PEAK:79.", 0), 0u) << outputs()[0];
    EXPECT_NE(outputs()[0].find("' 'RXNR_PEAK:76.53(60.00), RXNR_HMN:"), std::string::npos) << outputs()[0];
}

TEST_F(CdAndCvsdItems, CvsdFailures)
{
    struct row {
        const char* name;
        std::function<void(CdAndCvsdItems&)> arrange;
        std::string params;
        const char* code;
        const char* message;
        // Whether the run got far enough to write the TIME column and post its message. The two
        // come together or not at all.
        bool time_and_message;
        std::map<std::string, std::string> columns;
    };
    const std::string pure_and_eq = cvsd_params({{"PURE", {true, "60", "20"}}, {"EQ", {true, "60", "20"}}});
    // Bad parameters, no enabled sub-test and a closed link end the item before its timed part, so
    // neither time nor message appears; from the feature set-up on, a failure still records both.
    // Limits are read in the order PURE to RXNR with ALGORITHM after them, which decides the
    // columns left behind. In the reset row the 1 lets the first reset through and refuses the
    // second.
    const row rows[] = {
        {"a disabled sub-test without HMDELTA", {}, cvsd_params({{"RXNR", {true, "60", "20"}}, {"FIR", {false, "60", nullptr}}}),
         "7400-98", "", false, {{"740021:FIR_PEAK_LIM", "60.0000"}, {"740040:RXNR_PEAK_LIM", none}}},
        {"ALGORITHM missing", {}, cvsd_params({{"PURE", {true, "60", "20"}}}, " RETRY 0"), "7400-98", "", false,
         {{"740043:RXNR_HMN_LIM", "20.0000"}}},
        {"none enabled", {}, cvsd_params({}), "7400-98",
         "At least one test has been selected in CVSD loopback test", false, {}},
        {"link closed", [](CdAndCvsdItems& t) { t.dut->close(); }, pure_and_eq, "7400-97", "", false, {}},
        {"EQ misses its harmonic limit",
         [](CdAndCvsdItems& t) {
             // Only EQ's figures change, so PURE still passes and its harmonic column is filled.
             // EQ's level is fine too, but a distance of 14 dB misses its HMDELTA of 20.
             auto f = t.model->figures(route::dsp_eq);
             f.second = 0.4;   // the 2nd harmonic 14 dB under the tone
             t.model->set_figures(f);
         },
         pure_and_eq, "7400-00", "", true, {{"740004:PURE_HMN", "50.0000"}}},
        {"feature set-up: copy refused", [](CdAndCvsdItems& t) { t.device->hci().inject(zv_test::status_fault(0xFC30)); },
         pure_and_eq, "7400-01", "", true, {{"740002:PURE_PEAK", none}}},
        {"mode 0 refused", [](CdAndCvsdItems& t) { t.device->hci().inject(zv_test::status_fault(op_audio_path)); },
         pure_and_eq, "7400-12", "", true, {{"740002:PURE_PEAK", none}}},
        {"measurement failed", [](CdAndCvsdItems&) { zvbttool::dc_remove_element(br::AUDIO_RAW_DATA_1K_TONE); },
         pure_and_eq, "7400-99", "", true, {}},
        {"reset refused", [](CdAndCvsdItems& t) { t.device->hci().inject(zv_test::status_fault(0x0C03, 1)); },
         pure_and_eq, "7400-12", "", true, {{"740002:PURE_PEAK", none}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The row with the failed measurement removes the tone from the shared settings, so they
        // are published again for each row.
        zv_test::publish_sound_card_settings();
        make(zv_test::kw6301_001_key);
        if (r.arrange)
            r.arrange(*this);
        // Messages of earlier rows may still be in the list, so only its growth during this run is
        // checked.
        const std::size_t posted = outputs().size();
        const auto result = run(7400, r.params);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        EXPECT_EQ(column("740099:TIME") != none, r.time_and_message);
        EXPECT_EQ(outputs().size() - posted, r.time_and_message ? 1u : 0u);
        // Only presence is compared: (none) in a row means the column must be unwritten, and other
        // text means it must have been written, whatever its value.
        for (const auto& [key, value] : r.columns)
            if (std::string(value) == none)
                EXPECT_EQ(column(key), value) << key;
            else
                EXPECT_NE(column(key), none) << key;
    }
}

// PURE below its level ends the item before EQ is set: the DSP features'
// EEPROM bytes show PURE's two written and restored, nothing of EQ.
TEST_F(CdAndCvsdItems, CvsdPureFailingEndsBeforeEq)
{
    make(zv_test::kw6301_001_key);
    const auto result = run(7400, cvsd_params({{"PURE", {true, "90", "20"}}, {"EQ", {true, "60", "20"}}}));
    EXPECT_EQ(br::errline_code_text(result), "7400-00");
    // Two addresses written for PURE and the same two again for the restore. A start of EQ would
    // show as further entries.
    EXPECT_EQ(eeprom_writes(), (std::vector<std::uint16_t>{0x1DF, 0x1EC, 0x1DF, 0x1EC}));
    EXPECT_EQ(column("740010:EQ_PEAK"), none);
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0].rfind("'PURE_PEAK:79.50(90.00), PURE_HMN:", 0), 0u) << outputs()[0];
    EXPECT_NE(outputs()[0].find("' 'time:"), std::string::npos) << outputs()[0];
    EXPECT_EQ(outputs()[0].find("EQ_PEAK"), std::string::npos) << outputs()[0];
}

// A refused preparation write skips the others; the measurement that follows decides.
TEST_F(CdAndCvsdItems, CvsdRefusedPreparationWriteIsTracedAndPasses)
{
    zv_test::trace_capture traces;
    make(zv_test::kw6301_001_key);
    // The trace prints the status in decimal, so 0x12 here is the 18 expected below.
    model->refuse_xmem_write(0xA4F3, 0x12);
    const auto result = run(7400, cvsd_params({{"PURE", {true, "60", "20"}}}));
    EXPECT_FALSE(result.failed) << br::errline_code_text(result);
    EXPECT_TRUE(traces.contains("[WARN] CVSD loopback preparation: writeXMem 0xA4F3 <- 0x08 status 18, later writes "
                                "skipped"));
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    with_chip([&](zvsim::vdut::chip_state& s) { writes = zvsim::vdut::xmem_writes(s); });
    // Just the two writes before the refusal are in the chip's record. The refused one to 0xA4F3
    // is absent, and so are those that would have followed it.
    EXPECT_EQ(writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0xBD03, 0x00}, {0xA4F2, 0x34}}));
}

}  // namespace
