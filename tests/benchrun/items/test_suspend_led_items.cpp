// Items 9600 (suspend) and 1010 (LED pins) against the virtual DUT's suspend
// and the board double's readings that follow the DUT: the suspended 1.8 V
// supply and the LED pins by their control bytes.

#include <gtest/gtest.h>

#include <numeric>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "support/dut_on_vdut.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/platform/message_pump.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;
using strings = std::vector<std::string>;

namespace test_suspend_led_items {

// Beyond any command's time-out.
constexpr std::uint32_t past_any_wait_ms = 60000;

class SuspendLedItems : public zv_test::tester_test {
protected:
    SuspendLedItems()
    {
        board->wire(&vdut.chip());
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(new br::tester(1, config, dut_handle(), board_handle(), {}));
        br::register_items(*owner);
        group = br::make_system_type(owner.get(), 1, dut_handle(), board_handle());
        EXPECT_TRUE(board->PowerControl(1, true));
        EXPECT_TRUE(board->PowerOnCB(true, false));
        board->clear_log();
        // The DUT's time passes with the host's pauses.
        vdut.with_chip([this](zvsim::vdut::chip_state& s) {
            s.suspend.clock = [this] {
                const auto p = pauses.pauses();
                return std::accumulate(p.begin(), p.end(), std::uint64_t{0});
            };
        });
        board->set_voltage(2, 1.8);
        board->set_suspended_voltage(0.0512);
    }
    ~SuspendLedItems() override
    {
        vdut.with_chip([](zvsim::vdut::chip_state& s) { s.suspend.clock = nullptr; });
    }
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut_handle()
    {
        return zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(&vdut.dut());
    }
    zvbttool::handle<zvbttool::zvbtdev::test_board_type> board_handle()
    {
        return zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get());
    }
    br::errline_type suspend(const std::string& params)
    {
        return group->item_suspend_verify(9600, params, {});
    }
    br::errline_type leds(const std::string& params)
    {
        return group->item_led_check(1010, params, {});
    }
    std::string last_output() const { return notes.last_output(); }
    void fail_xmem_write(std::uint32_t skip, std::uint8_t status = 0x12)
    {
        auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0xFC0A, 0, skip);
        f.value = status;
        vdut.chip().inject(f);
    }

    // The host's tick stands still while the DUT can answer and jumps past any
    // wait at the wait's first turn while it cannot (asleep and not yet
    // settled on its clock of pauses, or unpowered): a command to an awake
    // DUT never times out and one to a sleeping DUT always does, however
    // loaded the machine is.
    zvbttool::platform::pump_result jump_past_waits_while_silent()
    {
        bool silent = !board->dut_powered();
        vdut.with_chip([&silent](zvsim::vdut::chip_state& s) { silent = silent || zvsim::vdut::suspended(s); });
        if (silent)
            ticks.advance(past_any_wait_ms);
        return zvbttool::platform::pump_result::pump_result_idle;
    }

    zv_test::sleep_recorder pauses;
    zv_test::tick_control ticks;
    zv_test::dut_on_vdut<> vdut{0x12345678};
    zvbttool::handle<zv_test::board_double> board{new zv_test::board_double};
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::system_type> group;
    zvbttool::platform::scoped_message_pump silent_dut_pump{[this] { return jump_past_waits_while_silent(); }};
};

// ---- item 9600 -------------------------------------------------------------------------------

TEST_F(SuspendLedItems, SuspendMeasuresTheSleepingSupplyAndWakesTheDut)
{
    vdut.take_sent();
    const auto result = suspend("PARAM_DELAY_TIME 300 LIMIT_LOW_VOLTAGE 0.1 PARAM_ALGORITHM 0");
    EXPECT_FALSE(result.failed) << result.code;
    EXPECT_EQ(owner->results["960015:1V8_VOLTAGE(V)"], "0.0512");
    EXPECT_EQ(owner->results["960005:PARAM_DELAY_TIME(ms)"], "300");
    EXPECT_EQ(owner->results["960010:LIMIT_LOW_VOLTAGE(V)"], "0.1000");
    EXPECT_EQ(owner->results.count("960099:TIME"), 1u);
    EXPECT_EQ(board->log(), (strings{"SetVoltageMode(2)", "SetControlBit30(0)", "GetVoltage()", "SetControlBit30(1)"}));
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{400, 300}));
    EXPECT_TRUE(vdut.dut().is_open());
    vdut.with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.suspend.suspends, 1u);
        EXPECT_FALSE(s.suspend.asleep);
        EXPECT_EQ(s.reset_count, 1u);
        // The PMU and XMemory writes in the order they reached the chip.
        ASSERT_GE(s.rf.writes.size(), 4u);
        const auto& w = s.rf.writes;
        const std::size_t n = w.size();
        EXPECT_EQ(w[n - 4].space, zvsim::vdut::write_space::pmu);
        EXPECT_EQ(w[n - 4].address, 0x11);
        EXPECT_EQ(w[n - 4].value, (byte_vector{0x01, 0x00}));
        EXPECT_EQ(w[n - 3].address, 0xBFA2);
        EXPECT_EQ(w[n - 2].address, 0x05);
        EXPECT_EQ(w[n - 2].value, (byte_vector{0x00, 0x06}));
        EXPECT_EQ(w[n - 1].address, 0xBFA3);
        EXPECT_EQ(w[n - 1].value, byte_vector{0x11});
    });
    EXPECT_TRUE(last_output().starts_with("'meas voltage:0.05, time:"));
}

TEST_F(SuspendLedItems, SuspendComparesInTenthsOfAMillivolt)
{
    const struct {
        double volts;
        bool passes;
    } cases[] = {{0.3, true}, {0.30009, true}, {0.29999, true}, {0.3001, false}, {0.31, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volts);
        board->set_suspended_voltage(c.volts);
        const auto result = suspend("PARAM_DELAY_TIME 300 LIMIT_LOW_VOLTAGE 0.3 PARAM_ALGORITHM 0");
        EXPECT_EQ(result.failed, !c.passes);
        if (result.failed) {
            EXPECT_EQ(result.code, 0);
        }
    }
}

TEST_F(SuspendLedItems, SuspendFailures)
{
    // The board cannot switch to mode 2: code 4, nothing measured, TIME kept.
    board->fail("SetVoltageMode");
    auto result = suspend("PARAM_DELAY_TIME 300 LIMIT_LOW_VOLTAGE 0.1 PARAM_ALGORITHM 0");
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(owner->results["960015:1V8_VOLTAGE(V)"], "0.0000");
    EXPECT_EQ(owner->results.count("960099:TIME"), 1u);
    vdut.with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.suspend.suspends, 0u); });

    // A failed PMU write: its status.
    auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0xFC55);
    f.value = 0x12;
    vdut.chip().inject(f);
    EXPECT_EQ(suspend("PARAM_DELAY_TIME 300 LIMIT_LOW_VOLTAGE 0.1 PARAM_ALGORITHM 0").code, 0x12);

    // Missing parameters.
    for (const char* params :
         {"", "PARAM_DELAY_TIME 300 LIMIT_LOW_VOLTAGE 0.1", "LIMIT_LOW_VOLTAGE 0.1 PARAM_ALGORITHM 0"})
        EXPECT_EQ(suspend(params).code, 98) << params;
}

TEST_F(SuspendLedItems, DutThatDoesNotAnswerAfterTheWakeUp)
{
    // Woken, but the wait is shorter than its settle time: the reset goes unanswered.
    vdut.with_chip([](zvsim::vdut::chip_state& s) { s.suspend.settle_ms = 500; });
    EXPECT_EQ(suspend("PARAM_DELAY_TIME 300 LIMIT_LOW_VOLTAGE 0.1 PARAM_ALGORITHM 0").code, 20);
    // A DUT that does not wake at all: the port opened again, the reset unanswered.
    vdut.with_chip([](zvsim::vdut::chip_state& s) {
        s.suspend.settle_ms = 100;
        s.suspend.wakes = false;
        s.suspend.asleep = false;
    });
    ASSERT_TRUE(vdut.dut().open());
    vdut.take_sent();
    EXPECT_EQ(suspend("PARAM_DELAY_TIME 300 LIMIT_LOW_VOLTAGE 0.1 PARAM_ALGORITHM 0").code, 20);
    // The port opened again: the reset reached the sleeping chip (which lost it).
    EXPECT_EQ(vdut.take_sent().back(), zv_test::hex("01 03 0C 00"));
    // Power off and on wakes it.
    EXPECT_TRUE(board->PowerOnCB(false, true));
    EXPECT_TRUE(board->PowerOnCB(true, false));
    ASSERT_TRUE(vdut.dut().open());
    EXPECT_EQ(vdut.dut().sendReset(1000), 0);
}

TEST_F(SuspendLedItems, PortThatDoesNotOpenAgain)
{
    // The line goes away with the suspend write (the item's second XMemory write).
    vdut.chip().inject(zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_vanish, 0xFC0A, 0, 1));
    EXPECT_EQ(suspend("PARAM_DELAY_TIME 300 LIMIT_LOW_VOLTAGE 0.1 PARAM_ALGORITHM 0").code, 10);
    EXPECT_FALSE(vdut.dut().is_open());
}

// ---- item 1010 -------------------------------------------------------------------------------

constexpr const char* leds_off =
    "PARAM_LED1_TESTED 0 LIMIT_LED1_DELTA_MIN 100 LIMIT_LED1_DELTA_MAX 2000 "
    "PARAM_LED2_TESTED 0 LIMIT_LED2_DELTA_MIN 100 LIMIT_LED2_DELTA_MAX 2000";
constexpr const char* leds_on =
    "PARAM_LED1_TESTED 1 LIMIT_LED1_DELTA_MIN 1000 LIMIT_LED1_DELTA_MAX 2000 "
    "PARAM_LED2_TESTED 1 LIMIT_LED2_DELTA_MIN 500 LIMIT_LED2_DELTA_MAX 900";

TEST_F(SuspendLedItems, LedsDisabledStillWriteTheControlBytesAndReset)
{
    vdut.take_sent();
    const auto result = leds(leds_off);
    EXPECT_FALSE(result.failed) << result.code;
    vdut.with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.xmem[0xA4E8], 0x01);
        EXPECT_EQ(s.xmem[0xA4EE], 0x01);
        EXPECT_EQ(s.reset_count, 1u);
    });
    EXPECT_TRUE(board->log().empty());
    EXPECT_TRUE(last_output().starts_with("'time:"));
    EXPECT_TRUE(last_output().ends_with(", errstr:'"));
    EXPECT_EQ(owner->results["101010:LED1_TESTED"], "0");
    EXPECT_EQ(owner->results["101029:LED2_LIMIT_DELTA_MAX(mV)"], "2000");
}

TEST_F(SuspendLedItems, LedsMeasuredOnAndOff)
{
    board->set_led_voltages(1, 1.2, 2.7);
    board->set_led_voltages(2, 2.0, 2.8);
    const auto result = leds(leds_on);
    EXPECT_FALSE(result.failed) << result.code << " " << result.message;
    EXPECT_EQ(owner->results["101012:LED1_MEAS_ON(mV)"], "1200");
    EXPECT_EQ(owner->results["101013:LED1_MEAS_OFF(mV)"], "2700");
    EXPECT_EQ(owner->results["101018:LED1_MEAS_DELTA(mV)"], "1500");
    EXPECT_EQ(owner->results["101028:LED2_MEAS_DELTA(mV)"], "800");
    EXPECT_EQ(board->log(), (strings{"SetVoltageMode(6)", "GetVoltage()", "GetVoltage()", "SetVoltageMode(3)",
                                     "GetVoltage()", "GetVoltage()"}));
    EXPECT_TRUE(last_output().starts_with("'LED1: V2: 2700, V1: 1200, MIN: 1000, DELTA: 1500, MAX: 2000' "
                                          "'LED2: V2: 2800, V1: 2000, MIN: 500, DELTA: 800, MAX: 900' 'time:"));
    // The LEDs end switched off.
    vdut.with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.xmem[0xA4E8] & 1, 1); });
}

TEST_F(SuspendLedItems, LedDeltaIsComparedUnsigned)
{
    // On 1800 mV, off 1700 mV: -100 is above any upper limit as an unsigned number.
    board->set_led_voltages(1, 1.8, 1.7);
    const auto result = leds(leds_on);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(owner->results["101018:LED1_MEAS_DELTA(mV)"], "-100");
    EXPECT_EQ(board->log().size(), 3u);   // LED 2 not measured
}

TEST_F(SuspendLedItems, LedFailures)
{
    // A failed first control-byte write shows in errstr; the item still passes.
    fail_xmem_write(0);
    auto result = leds(leds_off);
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(last_output().ends_with("errstr:read DUT LED1 addr A4E8: 18'"));

    board->set_led_voltages(1, 1.2, 2.7);
    board->fail("SetVoltageMode");
    result = leds(leds_on);
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.message, "set GU analog switch");

    board->fail("GetVoltage");
    result = leds(leds_on);
    EXPECT_EQ(result.code, 99);
    EXPECT_EQ(result.message, "meter get voltage");

    // The write switching LED 1 on (after the two initial writes).
    fail_xmem_write(2);
    result = leds(leds_on);
    EXPECT_EQ(result.code, 0x12);
    EXPECT_EQ(result.message, "write DUT LED1 addr A4E8: 18");

    auto reset = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0x0C03);
    reset.value = 0x03;
    vdut.chip().inject(reset);
    result = leds(leds_off);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.message, "DUT reset: 3");

    EXPECT_EQ(leds("PARAM_LED1_TESTED 1 LIMIT_LED1_DELTA_MIN 1000").code, 98);
}

}  // namespace
