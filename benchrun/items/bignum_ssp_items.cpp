// Items 100 (the big-number self-test) and 110 (Secure Simple Pairing of the
// board's golden unit with the DUT). Both repeat their check RETRY + 1 times,
// the last run deciding, and time the whole series.

#include "benchrun/core/station_device.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/bignum_self_test.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/power_steps.h"
#include "benchrun/items/tester_item_frame.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

constexpr column_row bignum_columns[] = {
    {kind_integer, "010000:ITEM NO"},
    {kind_text, "010005:RESULT"},
    {kind_integer, "010099:TIME"},
    {kind_end, ""},
};
constexpr column_row ssp_columns[] = {
    {kind_integer, "011000:ITEM NO"},
    {kind_integer, "011005:RESULT"},
    {kind_integer, "011099:TIME"},
    {kind_end, ""},
};

constexpr int bignum_xmem_failure = 1;
constexpr int ssp_step_failure = 1;
constexpr std::uint32_t board_mode_delay_ms = 500;
constexpr std::uint32_t mfb_press_ms = 3000;
constexpr int pairing_board_mode = 2;
constexpr int normal_board_mode = 0;

// The frame both items share: trace line, column declaration, item number,
// RETRY (with ALGORITHM present) or code 98, the incoming result, then RETRY
// + 1 runs timed together; finish records the last run (with the elapsed
// milliseconds) and gives the item's result.
template <class Run, class Finish>
errline_type repeated_check(system_type& group, std::uint32_t item, const std::string& params,
                            const errline_type& incoming, const char* title, const column_row* columns, Run run,
                            Finish finish)
{
    if (group.owner == nullptr)
        return unregistered_item_failure();
    get_trace_printer()("[site%d][INFO] %s", group.site, title);
    group.owner->declare_result_columns(columns);
    group.set_result_value(columns[0].key, format_string("%d", static_cast<int>(item)));
    zvparser parser(params);
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    const bool have_params = !params.empty() && parser.parse() && parser.get_ulong("RETRY", retry) &&
                             parser.get_ulong("ALGORITHM", algorithm);
    if (incoming.failed)
        return incoming;
    if (!have_params)
        return errline_type(item, step_code::bad_input, std::string());

    const std::uint32_t started = platform::time_get_time();
    auto last = run();
    for (std::uint32_t n = 0; n < retry && may_retry(group.owner); ++n)
        last = run();
    return finish(last, static_cast<int>(platform::time_get_time() - started));
}

}  // namespace

errline_type system_type::item_check_bignum(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    return repeated_check(
        *this, item, params, incoming, "Check Big-Num Calculate", bignum_columns,
        [this] { return bignum_self_test(*dut); },
        [this, item](const bignum_outcome& outcome, int elapsed) {
            const std::string mask = format_string("0x%016llX", static_cast<unsigned long long>(outcome.mask));
            set_result_value("010099:TIME", format_string("%d", elapsed));
            set_result_value("010005:RESULT", mask);
            output_msg(format_string("'result:%s' 'time:%d msec'", mask.c_str(), elapsed));
            if (!outcome.completed)
                return errline_type(item, bignum_xmem_failure, std::string());
            if (outcome.mask != 0)
                return errline_type(item, 0, std::string());
            return errline_type();
        });
}

namespace {

// One pairing attempt: 0, or the status that ended it.
int ssp_attempt(system_type& group)
{
    const auto trace = get_trace_printer();
    zvbtdev::dutbase_type& dut = *group.dut;
    zvbtdev::test_board_type& board = *group.board;
    // A failed attempt leaves the link closed: open it again, or every retry
    // would fail reading the address.
    (void)dut.open();
    byte_vector address;
    if (zvbtdev::read_bd_addr(dut, address) != 0)
        return ssp_step_failure;
    dut.close();   // the DUT's port is free for the board's pairing
    if (!set_board_adapter_mode(pairing_board_mode, *group.owner, board_mode_delay_ms)) {
        trace("[ERROR] CTRL BOARD APP Mode");
        return ssp_step_failure;
    }
    if (!board.SetControlBit30(true)) {
        trace("[ERROR] CTRL BOARD MFB High fail");
        return ssp_step_failure;
    }
    platform::sleep_ms(mfb_press_ms);
    if (!board.SetControlBit30(false)) {
        trace("[ERROR] CTRL BOARD MFB Low fail");
        return ssp_step_failure;
    }
    if (const int code = board.rf_ssp_test(address); code != 0) {
        trace("[ERROR] rf_ssp_wspm HCI return error");
        return code;
    }
    if (!set_board_adapter_mode(normal_board_mode, *group.owner, board_mode_delay_ms)) {
        trace("[ERROR] CTRL BOARD APP Mode");
        return ssp_step_failure;
    }
    (void)dut.open();
    trace("[PASS] rf_ssp_ucrr PASS");
    return 0;
}

}  // namespace

errline_type system_type::item_check_ssp(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return repeated_check(
        *this, item, params, incoming, "Check Secure Simple Pairing", ssp_columns, [this] { return ssp_attempt(*this); },
        [this, item](int status, int elapsed) {
            const bool passed = status == 0;
            set_result_value("011099:TIME", format_string("%d", elapsed));
            set_result_value("011005:RESULT", passed ? "1" : "0");
            output_msg(format_string("'result:%d' 'time:%d msec'", passed ? 1 : 0, elapsed));
            if (passed)
                return errline_type();
            return errline_type(item, status, std::string());
        });
}

}  // namespace zvbttool::benchrun
