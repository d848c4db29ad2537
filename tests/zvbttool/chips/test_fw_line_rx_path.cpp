// Receive path and golden-unit tests of the kw6301 lines 002 and 203 against
// the virtual DUT: the init_rx and start_rx scripts, the receiver stop, the
// golden-unit links and the closing packet-error computation.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fw_line_fixture.h"
#include "sim/vdut/rf_model.h"
#include "support/vdut_link.h"

namespace test_fw_line_rx_path {

using zvbttool::zvbtdev::dutbase_type;
using zvbttool::zvbtdev::fw_kw6301_002_type;
using zvbttool::zvbtdev::fw_kw6301_203_type;
using zv_test::fw_line_test;
using zv_test::hook_case;
using steps = std::vector<std::string>;
using zv_test::operator+;

// Four different bytes, so a wrong byte order shows: init_rx must write 12 to B813 down to 78 at
// B810, and the test-mode steps must carry a12345678.
constexpr std::uint32_t gu = 0x12345678;

// The init_rx script as the receiver's set-up lists it (X:AAAA=VV).
const char* const init_rx_script =
    "BF23=FF BF22=FF BF33=FF BF32=FF B8AF=00 B8AE=40 BE03=FF BE13=03 BE07=67 BE06=05 BC1B=80 BE07=3B BE06=01 "
    "BE1B=01 BE07=E2 BE06=04 BE1B=02 "
    "BC17=44 BC16=03 BC1F=44 BC1E=03 BC27=0A BC03=80 B86E=80 B403=20 "
    "B803=99 B802=77 B801=55 B800=AA B80B=99 B80A=77 B809=55 B808=AA B80F=99 B80E=77 B80D=55 B80C=AA "
    "B807=01 B805=01 B81B=79 B81A=01 B81F=AA B817=56 "
    "B613=00 B612=52 B617=FF B616=52 B61B=0A B61A=52 B61F=FF B61E=52 "
    "5209=10 5208=11 520F=12 520E=13 520D=14 520C=15 5213=16 5212=17 5211=18 5210=19 "
    "B603=00 B602=41 B607=FF B606=41 B60B=00 B60A=41 B60F=00 B60E=42 B402=01 "
    "BF27=FF BF26=FF BF37=FF BF36=FF B897=30 B896=FC B895=30 B894=FC B89B=60 B89A=84 B20B=10 "
    "4100=00 4101=00 4102=00 4103=00 4104=00 4105=00 4106=00 4107=00 4108=00 4109=00 410A=00 410B=00 "
    "B813=12 B812=34 B811=56 B810=78";

// Splits at whitespace, so "BF23=FF BF22=FF" becomes the two steps "x BF23=FF" and "x BF22=FF".
// Empty text gives no steps.
steps xmem_writes(const std::string& text)
{
    steps out;
    std::istringstream in(text);
    std::string item;
    while (in >> item)
        out.push_back("x " + item);
    return out;
}

// Puts both counters into the virtual chip, total first; the step "x? B890+4" later reads them
// back.
void counters(fw_line_test& t, std::uint16_t total, std::uint16_t failed)
{
    t.with_chip([&](zvsim::vdut::chip_state& s) { zvsim::vdut::set_packet_counters(s, total, failed); });
}

class rx_path : public fw_line_test {};

TEST_F(rx_path, receiver_scripts_and_stop)
{
    // Expected between the reset and the channel check in the row that has true as its second
    // field. PMU register 01 is read, then written twice with a wait between, so the order counts
    // as much as the values.
    const steps buck_steps = {"pmu? 01", "pmu 01=2000", "wait 2", "pmu 01=3000", "x? A4E5+1", "x A4E5=00"};
    // A row gives the name, the buck flag, an optional preparation, the call, the expected steps,
    // the return value, the outputs and the trace lines. refuse(0xFC0A, 2) lets two writes pass,
    // and the refused third one still counts as a step. start_rx puts 0x80 plus the offset from
    // 2402 into BC22: 2441 gives 0x80 + 39 = A7 and 2480 gives 0x80 + 78 = CE. Its second argument
    // goes to B805.
    run_cases<fw_kw6301_002_type>({
        {"init_rx", false, nullptr, [](dutbase_type& d, int*) { return d.init_rx(gu); }, xmem_writes(init_rx_script),
         true, {}, {"KW6301 INIT_RX"}},
        {"init_rx stops at the failing line", false, [](fw_line_test& t) { t.refuse(0xFC0A, 2); },
         [](dutbase_type& d, int*) { return d.init_rx(gu); }, {"x BF23=FF", "x BF22=FF", "x BF33=FF"}, false, {},
         {"[ERROR] KW6301 init_rx() script Fail"}},
        {"start_rx 2441", false, nullptr, [](dutbase_type& d, int*) { return d.start_rx(2441, 0x1F, 99); },
         xmem_writes("BA03=02 BA0B=02 BA07=FC BA0F=FC BC22=A7 B805=1F BA2B=82"), true, {}, {"KW6301 START_RX"}},
        {"start_rx 2402", false, nullptr, [](dutbase_type& d, int*) { return d.start_rx(2402, 1, 0); },
         xmem_writes("BA03=02 BA0B=02 BA07=FC BA0F=FC BC22=80 B805=01 BA2B=82"), true, {}, {}},
        {"start_rx 2480", false, nullptr, [](dutbase_type& d, int*) { return d.start_rx(2480, 1, 0); },
         xmem_writes("BA03=02 BA0B=02 BA07=FC BA0F=FC BC22=CE B805=01 BA2B=82"), true, {}, {}},
        {"start_rx 2481", false, nullptr, [](dutbase_type& d, int*) { return d.start_rx(2481, 1, 0); }, {}, false, {},
         {"start_rx: frequency (2481) over range"}},
        {"start_rx 2401", false, nullptr, [](dutbase_type& d, int*) { return d.start_rx(2401, 1, 0); }, {}, false, {},
         {"start_rx: frequency (2401) over range"}},
        {"start_rx failing script", false, [](fw_line_test& t) { t.refuse(0xFC0A); },
         [](dutbase_type& d, int*) { return d.start_rx(2441, 1, 0); }, {"x BA03=02"}, false, {},
         {"[ERROR] KW6301 start_rx() script Fail"}},
        {"stop_rx", false, nullptr, [](dutbase_type& d, int*) { return d.stop_rx(); },
         {"test m0B c00 c00 o03 t24 a00000000"}, true, {}, {}},
        {"stop_rx refused", false, [](fw_line_test& t) { t.refuse(0xFC02); },
         [](dutbase_type& d, int*) { return d.stop_rx(); }, {"test m0B c00 c00 o03 t24 a00000000"}, false, {}, {}},
        {"tx_devm_chk_gu_init", false, nullptr, [](dutbase_type& d, int*) { return d.tx_devm_chk_gu_init(gu, 39); },
         {"reset", "test m04 c27 c27 o03 t2E a12345678"}, true, {}, {}},
        {"tx_devm_chk_gu_init channel 79 after reset and buck", true, nullptr,
         [](dutbase_type& d, int*) { return d.tx_devm_chk_gu_init(gu, 79); }, steps{"reset"} + buck_steps, false, {},
         {"[ERROR] channel over 78"}},
        {"tx_devm_chk_gu_finish", false, nullptr, [](dutbase_type& d, int*) { return d.tx_devm_chk_gu_finish(); },
         {"reset"}, true, {}, {}},
    });
    // The script's 97 lines, the four syncword lines among them.
    const steps script = xmem_writes(init_rx_script);
    // Guards the literal itself: a missing space at the end of one of its pieces would fuse two
    // writes into one item and lower the count.
    EXPECT_EQ(script.size(), 97u);
}

TEST_F(rx_path, sensitivity_start_reads_the_counters)
{
    // Total 0x1234 and failed 0x0056 differ in each byte, so swapped bytes or swapped counters
    // cannot pass.
    const auto count = [](fw_line_test& t) { counters(t, 0x1234, 0x0056); };
    // The two outputs are the total and the failed count as read right after the test mode starts.
    // 2441 - 2402 = 39, which is the c27 in the expected step.
    const auto init = [](dutbase_type& d, int* out) { return d.Rx_Sens_Gu_Init(gu, 2441, &out[0], &out[1]); };
    run_cases<fw_kw6301_002_type>({
        {"2441 MHz is channel 39", false, count, init, {"test m0A c27 c27 o03 t24 a12345678", "x? B890+4"}, true,
         {0x1234, 0x56}, {}},
        {"refused test mode leaves 0 and 0", false, [](fw_line_test& t) { t.refuse(0xFC02); }, init,
         {"test m0A c27 c27 o03 t24 a12345678"}, false, {0, 0}, {}},
        {"counter read refused", false,
         [&](fw_line_test& t) {
             // The counters are set before the read is refused, so the expected 0 and 0 come from
             // the failure and not from a chip that has counted nothing.
             count(t);
             t.refuse(0xFC09);
         },
         init, {"test m0A c27 c27 o03 t24 a12345678", "x? B890+4"}, false, {0, 0}, {"getpktcount() error"}},
    });
    // The same call on the other line: only the option field changes, from o03 to o00.
    run_cases<fw_kw6301_203_type>({
        {"kw6301_203 sends option 0", false, count, init, {"test m0A c27 c27 o00 t24 a12345678", "x? B890+4"}, true,
         {0x1234, 0x56}, {}},
    });
}

TEST_F(rx_path, sensitivity_result_stops_the_receiver_by_test_mode)
{
    dutbase_type& d = open<fw_kw6301_002_type>();
    // The chip now shows a smaller total than the 65000 passed in below, as after a 16-bit counter
    // has wrapped.
    counters(*this, 500, 12);
    double per = 0;
    EXPECT_TRUE(d.Rx_Sens_Gu_Calculate(1000, 65000, 10, &per));
    // The numbers fit a wrapped total: 500 + 65535 - 65000 = 1035 packets, less 12 - 10 = 2
    // failed, leaves 1033. That is 33 away from the 1000 expected, or 3.3 percent.
    EXPECT_NEAR(per, 3.3, 1e-9);
    // The counters are read before the receiver is stopped, and the stop is the same test-mode
    // command that stop_rx sends.
    EXPECT_EQ(take_steps(), (steps{"x? B890+4", "test m0B c00 c00 o03 t24 a00000000"}));
    EXPECT_TRUE(traces.contains("Total Packet Over MAX Counter"));
    EXPECT_TRUE(traces.contains("Sensitivity 3.300"));
}

}  // namespace
