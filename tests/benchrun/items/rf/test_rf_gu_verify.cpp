// Golden-unit verification items on a model 2.5 board simulator and a
// kw6303-line virtual DUT, the board wired to the site's fixture so that the
// golden unit's bursts and LE test go out over their air time on the site's
// clock (the thread's pauses) and the DUT receives them, losing the share
// the test programs by attenuator level: 2701 (DEVM), 2801 (EDR receive
// sensitivity), 2811 (BLE receive sensitivity), 2911 (BLE power).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/site_clock_pauses.h"
#include "golden_unit_site.h"
#include "sim/fixture/site_fixture.h"
#include "support/thread_virtual_clock.h"

namespace test_rf_gu_verify {

namespace br = zvbttool::benchrun;
using zvsim::board::board_model;

// The kw6303 line: the CLGA chip receives EDR through the common hooks, line 102 receives LE tests.
constexpr std::uint32_t kw6303_clga = 0x0771A015;
constexpr std::uint32_t kw6303_102 = 0x07C0A01E;

// A model 2.5 board whose calibration block has no attenuation tables: every lookup gives the empty row.
class board_without_tables : public zvbttool::zvbtdev::wendmark2_5 {
public:
    board_without_tables() : wendmark2_5({}) {}
    zvbttool::zvbtdev::gu_attenuation get_attenuation_levels(zvbttool::zvbtdev::gu_attenuation& out, bool,
                                                             double) override
    {
        out = {};
        return out;
    }
};

class RfGuVerify : public zv_test::golden_unit_site {
protected:
    ~RfGuVerify() override
    {
        zv_test::site_clock_pauses::bind_this_thread(nullptr);
        zvbttool::dc_remove_element(br::SIZE_RF_FREQ_CH_PRIMARY);
        release();
    }

    // A model 2.5 site whose board pushes its transmissions into the fixture
    // (the DUT's supply stays on: the fixture is given the DUT directly);
    // with a radio law the golden unit hears the DUT only through it.
    void make_site(std::uint32_t key, board_model model = board_model::model2_5, std::uint32_t channel_mhz = 2441,
                   std::optional<zvsim::fixture::radio_law> law = std::nullopt)
    {
        // 0: the setting unset (2441 MHz, the LE items 2440).
        if (channel_mhz == 0)
            zvbttool::dc_remove_element(br::SIZE_RF_FREQ_CH_PRIMARY);
        else
            zvbttool::dc_set_size(br::SIZE_RF_FREQ_CH_PRIMARY, channel_mhz);
        make(model, key);
        if (law) {
            hear_through(*law);
        } else {
            physics = std::make_unique<zvsim::fixture::site_fixture>(nullptr, 1);
            sim_board().wire_dut(nullptr, physics.get());
            physics->wire_dut(&device->hci());
        }
        zv_test::site_clock_pauses::bind_this_thread(physics.get());
        lost_shares.clear();
        attenuator_levels.clear();
    }
    // The site's board replaced by another driver on the same simulator.
    void use_board(zvbttool::handle<zvbttool::zvbtdev::test_board_type> other)
    {
        namespace dev = zvbttool::zvbtdev;
        group.reset();
        owner.reset();
        board->close();
        board = std::move(other);
        dev::instrument_cfg_type cfg;
        cfg.kind = dev::instrument_cfg_type::kind_com_board;
        cfg.port = board_sim->port_name();
        cfg.baud = 115200;
        ASSERT_TRUE(board->open(cfg));
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(new br::tester(1, config, dut, board, {}));
        br::register_items(*owner);
        group = br::make_rf_type(owner.get(), 1, dut, board, {});
        take_board_opcodes();
    }
    // The DUT loses these shares of the transmissions in turn (the last repeats).
    void lose(std::vector<double> shares)
    {
        lost_shares = std::move(shares);
        zvsim::fixture::receive_link link;
        link.lost_share = [this](int level, double) {
            attenuator_levels.push_back(level);
            const std::size_t at = std::min(attenuator_levels.size(), lost_shares.size()) - 1;
            return lost_shares[at];
        };
        physics->set_receive_link(link);
    }
    std::string result(const char* key)
    {
        const auto found = owner->results.find(key);
        return found == owner->results.end() ? std::string("(none)") : found->second;
    }
    // The last output line holds the text.
    bool output_has(const std::string& text) const { return notes.last_output().find(text) != std::string::npos; }
    static std::size_t count_of(const std::vector<std::uint16_t>& opcodes, std::uint16_t opcode)
    {
        return static_cast<std::size_t>(std::count(opcodes.begin(), opcodes.end(), opcode));
    }
    void board_gpio_fails(int times, bool persistent = false)
    {
        zvsim::vdut::fault f;
        f.kind = zvsim::vdut::fault_kind::fault_kind_status;
        f.opcode = 0xFC31;
        f.value = 0x03;
        f.persistent = persistent;
        for (int i = 0; i < times; ++i)
            board_sim->hci().inject(f);
    }

    zv_test::thread_virtual_clock clock;
    zv_test::site_clock_pauses site_clock;
    std::vector<double> lost_shares;
    std::vector<int> attenuator_levels;
};

TEST_F(RfGuVerify, EveryItemNeedsAModel25BoardAndWritesItsChannelFirst)
{
    const struct {
        std::uint32_t item;
        const char* params;
        const char* text;
        const char* channel;
    } cases[] = {
        {2701, "MAX 20 RETRY 0 ALGORITHM 0", "Casting GU 2.5 Failed!", "270110:Channel"},
        {2801, "ATTENUATION 20 MAX 1 RETRY 0 ALGORITHM 0", "Casting GU 2.5 Failed!", "280110:Channel"},
        {2811, "ATTENUATION 20 MAX 1 RETRY 0 ALGORITHM 0", "Casting GU 2.5 Failed!", "281110:Channel"},
        {2911, "MIN -20 MAX 0 RETRY 0 ALGORITHM 0", "[ERROR] Casting_GU 2.5 Failed!", "291103:Channel"},
    };
    make_site(kw6303_clga, board_model::model2, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const auto r = group->run_item(c.item, c.params, {});
        EXPECT_EQ(br::errline_code_text(r), std::to_string(c.item) + "-95");
        EXPECT_EQ(r.message, c.text);
        EXPECT_EQ(result(c.channel), c.item == 2701 || c.item == 2801 ? "2441" : "2440");
    }
    // A failed previous result: the channel is written, nothing else happens; a missing key is 98.
    make_site(kw6303_clga);
    const br::errline_type previous(2000, 5, "earlier");
    EXPECT_EQ(br::errline_code_text(group->run_item(2801, "ATTENUATION 20 MAX 1 RETRY 0 ALGORITHM 0", previous)),
              "2000-05");
    EXPECT_EQ(result("280110:Channel"), "2441");
    const auto missing = group->run_item(2911, "MIN -20 MAX 0 RETRY 0", {});
    EXPECT_EQ(br::errline_code_text(missing), "2911-98");
    EXPECT_EQ(result("291110:LimMin"), "-20.00");
    EXPECT_EQ(result("291111:LimMax"), "0.00");
    EXPECT_TRUE(take_board_opcodes().empty());
}

TEST_F(RfGuVerify, DevmAttemptsAndTheLimit)
{
    const struct {
        const char* name;
        const char* max;
        int gpio_failures;      // measurements whose attenuator setting fails (-1)
        bool persistent;
        bool no_packets;        // the golden unit's counters stand still (-4)
        const char* code;
        const char* text;
        const char* peak;
    } cases[] = {
        {"five without packets", "20", 0, false, true, "2701-40", "Receive Fail packet", "(none)"},
        {"five failures", "20", 1, true, false, "2701-01", "GU meas rf DEVM fail", "(none)"},
        // Word 0x0A: rms 10, peak 0 -> 100 %.
        {"four failures, then one", "100", 4, false, false, "", "", "100.00"},
        {"peak equal to MAX", "100.00", 0, false, false, "", "", "100.00"},
        {"peak above MAX", "99.99", 0, false, false, "2701-00", "Peak DEVM(100.00) over Limit(99.99)", "100.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_site(kw6303_clga);
        sim_board().program_devm_words(std::vector<std::uint32_t>(10, 0x0A));
        if (c.no_packets) {
            boost::lock_guard<boost::recursive_mutex> guard(board_sim->hci().mutex());
            board_sim->hci().chip().rf.total_step = 0;
        }
        board_gpio_fails(c.gpio_failures, c.persistent);
        const auto r = group->run_item(2701, std::string("MAX ") + c.max + " RETRY 0 ALGORITHM 0", {});
        board_sim->hci().clear_faults();
        EXPECT_EQ(br::errline_code_text(r), c.code);
        EXPECT_EQ(r.message, c.text);
        EXPECT_EQ(result("270150:TxPeakDEVM"), c.peak);
        EXPECT_EQ(result("270199:TIME") != "(none)", std::string(c.code).empty());
        // The golden unit received on the link word, the DUT sent to it, and both stopped.
        const std::uint32_t word = (board->get_random_key() & 0xFFFFFF00u) | 0xAAu;
        EXPECT_EQ(sim_board().test_modes().address_word, word);
        EXPECT_FALSE(sim_board().test_modes().receiving);
        const auto opcodes = take_board_opcodes();
        ASSERT_FALSE(opcodes.empty());
        EXPECT_EQ(opcodes.back(), 0xFC73);
        if (std::string(c.code).empty()) {
            EXPECT_TRUE(output_has("'Chan:2441, Peak DEVM:100.00%'"));
        }
    }
}

TEST_F(RfGuVerify, EdrSensitivityOverItsAttempts)
{
    const struct {
        const char* name;
        std::vector<double> shares;
        std::size_t attempts;
        const char* code;
        const char* sensitivity;
    } cases[] = {
        {"over MAX four times", {0.3}, 4, "2801-00", "30.000"},
        {"a pass at the second attempt", {0.3, 0.01}, 2, "", "1.000"},
        {"equal to MAX", {0.05}, 1, "", "5.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_site(kw6303_clga);
        lose(c.shares);
        const std::uint64_t slept = zv_test::thread_virtual_clock::slept_ms();
        const auto r = group->run_item(2801, "ATTENUATION 20 MAX 5.0 RETRY 0 ALGORITHM 0", {});
        EXPECT_EQ(br::errline_code_text(r), c.code);
        EXPECT_EQ(r.message, std::string(c.code).empty() ? "" : "[ERROR] Rx_Sens Over Limit Fail");
        EXPECT_EQ(result("280150:Sensitivity"), c.sensitivity);
        EXPECT_EQ(result("280145:TxSentPkt"), "1000");
        EXPECT_EQ(result("280135:TxAtten"), "20.00");
        EXPECT_EQ(result("280125:LimMax"), "5.00");
        // Each attempt set up the DUT's receiver and the golden unit again: one
        // burst a time behind the attenuator of the row above 20 dB (22.5 dB, level 2).
        const auto opcodes = take_board_opcodes();
        EXPECT_EQ(count_of(opcodes, 0xFC72), c.attempts);
        EXPECT_EQ(attenuator_levels, std::vector<int>(c.attempts, 2));
        with_dut_chip([&](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.rf.sessions, c.attempts) << "receive sessions"; });
        EXPECT_EQ(sim_board().test_modes().tx_parameters[13] << 8 | sim_board().test_modes().tx_parameters[12], 1000);
        // 1000 2DH1 packets take 1250 ms of air; the status is asked every 10 ms meanwhile.
        const std::uint64_t waited = zv_test::thread_virtual_clock::slept_ms() - slept;
        EXPECT_GE(waited, 1250u * c.attempts);
        EXPECT_LT(waited, 1400u * c.attempts);
        EXPECT_GE(count_of(opcodes, 0xFC74), 125u * c.attempts);
        EXPECT_TRUE(output_has(std::string("'Chan:2441, Tx Sent packet 1000, Rx Sensitivity ") + c.sensitivity +
                                   ", Atten 20.00(22.50)'"));
        EXPECT_EQ(result("280199:TIME") != "(none)", std::string(c.code).empty());
    }
}

TEST_F(RfGuVerify, EdrSensitivityGivesUpAfterTenSecondsOfBusyGoldenUnit)
{
    make_site(kw6303_clga);
    sim_board().set_tx_never_done(true);
    const std::uint64_t slept = zv_test::thread_virtual_clock::slept_ms();
    const auto r = group->run_item(2801, "ATTENUATION 20 MAX 5.0 RETRY 0 ALGORITHM 0", {});
    EXPECT_EQ(br::errline_code_text(r), "2801-01");
    EXPECT_EQ(r.message, "GU Tx over 10 sec Fail");
    const std::uint64_t waited = zv_test::thread_virtual_clock::slept_ms() - slept;
    EXPECT_GT(waited, 10000u);
    EXPECT_LT(waited, 10100u);
    EXPECT_EQ(result("280145:TxSentPkt"), "(none)");
    // The clean-up stopped the burst.
    EXPECT_FALSE(sim_board().test_modes().transmitting);
}

TEST_F(RfGuVerify, AttenuationRowsOfTheBoard)
{
    const struct {
        const char* name;
        bool without_tables;
        std::uint32_t item;
        const char* params;
        const char* code;
        int level;
        const char* shown;
    } cases[] = {
        // EDR rows 10.00 to 47.50 dB; above every one the last row (level 6, power level 3).
        {"EDR above every row", false, 2801, "ATTENUATION 60 MAX 5.0 RETRY 0 ALGORITHM 0", "", 6, "Atten 60.00(47.50)"},
        // BLE rows 20, 40, 60 dB at levels 2, 4, 6.
        {"BLE between rows", false, 2811, "ATTENUATION 30 MAX 5.0 RETRY 0 ALGORITHM 0", "", 4,
         "Atten 30.00(40.00)"},
        {"EDR without the table", true, 2801, "ATTENUATION 20 MAX 5.0 RETRY 0 ALGORITHM 0", "2801-01", 0, ""},
        {"BLE without the table", true, 2811, "ATTENUATION 20 MAX 5.0 RETRY 0 ALGORITHM 0", "2811-01", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_site(c.item == 2801 ? kw6303_clga : kw6303_102);
        if (c.without_tables)
            use_board(zvbttool::handle<zvbttool::zvbtdev::test_board_type>(new board_without_tables));
        lose({0.0});
        const auto r = group->run_item(c.item, c.params, {});
        EXPECT_EQ(br::errline_code_text(r), c.code);
        if (std::string(c.code).empty()) {
            EXPECT_EQ(attenuator_levels, std::vector<int>{c.level});
            EXPECT_TRUE(output_has(c.shown));
            if (c.item == 2801) {
                EXPECT_EQ(sim_board().test_modes().tx_parameters[11], 3) << "power level of the last row";
            }
        } else {
            EXPECT_EQ(r.message, "GU set_attenuation() Fail");
            EXPECT_EQ(count_of(take_board_opcodes(), 0xFC72), 0u);
        }
    }
}

TEST_F(RfGuVerify, BleSensitivityCountsThePacketsTheGoldenUnitSent)
{
    const struct {
        const char* max;
        const char* code;
        const char* text;
    } cases[] = {
        {"5.0", "", ""},
        {"4.99", "2811-00", "DUT Rx_Sens_Gu_UT Rx_Sens_Gu_Calculate() Fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        make_site(kw6303_102, board_model::model2_5, 2440);
        lose({0.05});
        const auto r =
            group->run_item(2811, std::string("ATTENUATION 30 MAX ") + c.max + " RETRY 0 ALGORITHM 0", {});
        EXPECT_EQ(br::errline_code_text(r), c.code);
        EXPECT_EQ(r.message, c.text);
        // 200 ms of LE test packets every 625 us: 320 sent, 16 of them lost.
        EXPECT_EQ(result("281125:TxSentPkt"), "320");
        EXPECT_EQ(result("281130:Sensitivity"), "5.000");
        EXPECT_EQ(result("281110:Channel"), "2440");
        // The channel index in the text: 2440 MHz is 19.
        EXPECT_TRUE(output_has("'Chan:19, Tx Sent packet 320, Rx Sensitivity 5.000, Atten 30.00(40.00)'"));
        with_dut_chip([](zvsim::vdut::chip_state& s) {
            EXPECT_EQ(s.le_test, 0) << "the DUT's receiver test ended";
            EXPECT_EQ(s.le_channel, 19);
        });
        EXPECT_EQ(result("281199:TIME") != "(none)", std::string(c.code).empty());
    }
}

TEST_F(RfGuVerify, BlePowerWindowWithItsBoundsAndTheTestEndFirst)
{
    // Gain byte 27 reads -31.00 dB before the BLE table, whose row makes it -30.00 dB.
    const struct {
        const char* params;
        const char* code;
    } cases[] = {
        {"MIN -30 MAX -20 RETRY 0 ALGORITHM 0", ""},
        {"MIN -40 MAX -30 RETRY 0 ALGORITHM 0", ""},
        {"MIN -29.99 MAX -20 RETRY 0 ALGORITHM 0", "2911-00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        make_site(kw6303_102);
        sim_board().program_gain(std::vector<std::uint8_t>(10, 27));
        const auto r = group->run_item(2911, c.params, {});
        EXPECT_EQ(br::errline_code_text(r), c.code);
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(result("291112:TxPower"), "-30.00");
        EXPECT_NE(result("291199:TIME"), "(none)");
        // The DUT's transmitter test ran on index 19 and was ended; the golden unit's receiver test too.
        with_dut_chip([](zvsim::vdut::chip_state& s) {
            EXPECT_EQ(s.le_test, 0);
            EXPECT_EQ(s.le_channel, 19);
        });
        const auto opcodes = take_board_opcodes();
        ASSERT_FALSE(opcodes.empty());
        EXPECT_EQ(count_of(opcodes, 0x201D), 1u);
        EXPECT_EQ(opcodes.back(), 0x201F);
    }
}

// With the golden unit hearing the DUT through the fixture: the DEVM it
// measures is the DUT's by the law while the DUT sends to it on its word and
// channel, and the LE power is the DUT's LE transmitter test as it arrives.
TEST_F(RfGuVerify, DevmAndPowerAsTheGoldenUnitHearsTheDut)
{
    zvsim::fixture::radio_law law;
    law.p0_dbm = -20.0;
    law.db_per_step = 0.0;
    law.gu_loss_db = 2.0;
    law.devm_rms_percent = 5.0;
    law.devm_peak_percent = 10.0;
    {
        SCOPED_TRACE("DEVM");
        make_site(kw6303_clga, board_model::model2_5, 2441, law);
        const auto r = group->run_item(2701, "MAX 12.5 RETRY 0 ALGORITHM 0", {});
        EXPECT_EQ(br::errline_code_text(r), "") << r.message;
        EXPECT_EQ(result("270150:TxPeakDEVM"), "10.00");
        EXPECT_TRUE(output_has("'Chan:2441, Peak DEVM:10.00%'"));
    }
    {
        SCOPED_TRACE("DEVM with the golden unit on another word");
        make_site(kw6303_clga, board_model::model2_5, 2441, law);
        const auto rx = board_sim->hci().handler(0xFC70);
        board_sim->hci().set_handler(0xFC70, [rx](zvsim::vdut::controller& c, const zvsim::vdut::hci_command& cmd) {
            zvsim::vdut::hci_command other = cmd;
            if (!other.parameters.empty())
                other.parameters[1] ^= 0x01;   // the word's second byte
            return rx(c, other);
        });
        const auto r = group->run_item(2701, "MAX 12.5 RETRY 0 ALGORITHM 0", {});
        EXPECT_EQ(br::errline_code_text(r), "2701-40");
        EXPECT_EQ(r.message, "Receive Fail packet");
    }
    {
        SCOPED_TRACE("DEVM over MAX");
        law.devm_peak_percent = 15.0;   // code 16: 15.85 %
        make_site(kw6303_clga, board_model::model2_5, 2441, law);
        const auto r = group->run_item(2701, "MAX 12.5 RETRY 0 ALGORITHM 0", {});
        EXPECT_EQ(br::errline_code_text(r), "2701-00");
        EXPECT_EQ(r.message, "Peak DEVM(15.85) over Limit(12.50)");
    }
    const struct {
        const char* params;
        const char* code;
    } windows[] = {
        {"MIN -24 MAX -20 RETRY 0 ALGORITHM 0", ""},
        {"MIN -21 MAX -15 RETRY 0 ALGORITHM 0", "2911-00"},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.params);
        make_site(kw6303_102, board_model::model2_5, 2440, law);
        const auto r = group->run_item(2911, w.params, {});
        EXPECT_EQ(br::errline_code_text(r), w.code);
        const double power = std::stod(result("291112:TxPower"));
        EXPECT_NEAR(power, -22.0, 0.5);
        with_dut_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.le_test, 0); });
    }
}

}  // namespace
