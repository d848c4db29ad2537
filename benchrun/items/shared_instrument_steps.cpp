// The steps that take the shared RF instrument for one site at a time, hand
// it the site's cable loss, and fold the MT8852 and N4010A sub-item verdicts
// into one result when the instrument is given back; the RF
// automatic-calibration switch in the DUT's EEPROM. The sound card's pair of
// steps is in items/audio/sound_card_setup.cpp.
//
// The locks are shared_resource_lock objects owned by the tester that took
// them: a stopped waiter gives up, and a run that ends between lock and
// unlock gives the lock back in reset_run_state.

#include <iterator>
#include <utility>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/step_trace.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// The item number reported for the whole MT8852 group when at least one of its sub-items failed.
constexpr std::uint32_t mt8852_group_item = 8000;
constexpr std::uint32_t mt8852_sub_items[] = {8050, 8100, 8150, 8200, 8250, 8300, 8350, 8400, 8605, 8610,
                                              8615, 8620, 8625, 8630, 8805, 8810, 8815, 8820, 8825, 8830};
constexpr std::uint32_t n4010_group_item = 7700;
constexpr std::uint32_t n4010_sub_items[] = {7705, 7710, 7715, 7720, 7725, 7730, 7735, 7740,
                                             7805, 7810, 7815, 7820, 7825, 7830, 7835};
// Pins the list lengths, so an entry dropped or added by accident stops the build instead of
// silently changing which verdicts are folded.
static_assert(std::size(mt8852_sub_items) == 20 && std::size(n4010_sub_items) == 15);

constexpr int rf_auto_cal_item = 1046;             // E2P_SYS_CAL_ACTION_FLAG
// Bits 0 and 2, which are set and cleared together; the other bits of the byte are kept.
constexpr std::uint8_t rf_auto_cal_bits = 0x05;
// Reported when e2p2XMem returns a nonzero status, which keeps it apart from the code_eeprom
// failures of the read and write before it.
constexpr int xmem_copy_failure_code = 17;

}  // namespace

// Mode 0 announces the wait for the instrument, 1 clears the status, 2 shows the caller's text and
// 3 announces the wait for the sound card. The text argument matters only in mode 2, and other
// modes post nothing. Modes 0 and 3 blank the label first so that an earlier text does not stand
// beside the new status.
void wait_shared_resource(tester& owner, const std::string& text, int mode)
{
    switch (mode) {
    case 0:
        owner.post_ui_text(std::string(), ui_info::kind_label_text);
        owner.post_ui_text("Waitting Instrument", ui_info::kind_status);
        break;
    case 1:
        owner.post_ui_status_clear();
        break;
    case 2:
        owner.post_ui_text(text, ui_info::kind_label_text);
        break;
    case 3:
        owner.post_ui_text(std::string(), ui_info::kind_label_text);
        owner.post_ui_text("Waitting Sound Card", ui_info::kind_status);
        break;
    default:
        break;
    }
}

// Blocks the step until this tester owns the RF instrument or the run is stopped. A run that has
// already failed does not queue for it, so the matching unlock step must cope with a lock that was
// never taken.
errline_type tester::lock_shared_rf(std::uint32_t key, const char* name, const errline_type& incoming)
{
    (void)key;
    trace_step(site, name, 2079100);
    if (incoming.failed)
        return incoming;
    wait_shared_resource(*this, std::string(), 0);
    if (!rf_meter_mutex().acquire(this, stop_flag))
        return incoming;   // stopped while waiting: the run ends before the next step
    // Set only once the lock is really held; unlock_shared_rf relies on it to decide whether there
    // is anything to release.
    rf_lock_flag = true;
    wait_shared_resource(*this, std::string(), 1);
    return incoming;
}

// Gives the instrument back first and looks at verdicts second. With that order a failed run still
// frees the instrument for the other sites.
errline_type tester::unlock_shared_rf(std::uint32_t key, const char* name, const errline_type& incoming,
                                      std::uint32_t group_item, const std::uint32_t* sub_items, std::size_t count)
{
    trace_step(site, name, key);
    if (rf_lock_flag) {
        (void)rf_meter_mutex().release(this);   // held by this tester: its flag is set
        rf_lock_flag = false;
    }
    // An earlier failure keeps its own error line instead of being replaced by the group verdict.
    // A null list means the caller has no sub-items to fold.
    if (sub_items == nullptr || incoming.failed)
        return incoming;
    bool any_failed = false;
    for (std::size_t i = 0; i < count; ++i) {
        // State 1 counts as failed. The loop goes on after the first hit so that the detail names
        // each failing sub-item: if 8100 and 8200 failed, it gains ":8100:8200" and the result is
        // item 8000 with code 0.
        if (check_item_state(sub_items[i], errline_type()) == 1) {
            error_detail += format_string(":%d", static_cast<int>(sub_items[i]));
            any_failed = true;
        }
    }
    if (!any_failed)
        return incoming;
    return errline_type(group_item, 0, std::string());
}

// Picks the driver by the configured model number and hands it this site's loss. It does not take
// or check the lock itself, so on a shared instrument it belongs between the lock and unlock
// steps, or another site's measurement could run with this site's loss.
errline_type tester::set_cable_loss_by_model(std::uint32_t key, const char* name, const errline_type& incoming)
{
    const auto trace = get_trace_printer();
    trace_step(site, name, key);
    if (incoming.failed)
        return incoming;
    const double loss = get_site_cable_loss();
    switch (settings.rf_model) {
    case 2001:
    case 2002:
        trace("[INFO] set mt885x cw mode cable loss");
        // The cast gives null when there is no instrument or it is of another type than the model
        // number says. The loss is then not set and the step still passes on the incoming result;
        // the other models behave the same way.
        if (auto* meter = dynamic_cast<zvbtdev::Can885x*>(instruments.rf.get()))
            meter->cw_power_offset = loss;
        break;
    case 2401:
        trace("[INFO] set n4010 cw mode cable loss");
        if (auto* meter = dynamic_cast<zvbtdev::agi_4010*>(instruments.rf.get()))
            (void)meter->enable_cable_loss(loss);   // the step passes on whatever the set answers
        break;
    case 2501:
        trace("[INFO] set IQflex cw mode cable loss");
        if (auto* meter = dynamic_cast<zvbtdev::LPIQtester*>(instruments.rf.get()))
            meter->set_external_attenuation(loss);
        break;
    // Any other model number ends up here, where the loss goes to the board instead of the RF
    // instrument.
    default:
        trace("[INFO] set golden unit cable loss");
        if (instruments.board)
            instruments.board->set_gu_cable_loss(loss);
        break;
    }
    return incoming;
}

// The item number and parameters of this and the following wrappers play no part; each one hands
// fixed arguments to a shared helper.
errline_type tester::extitem_lock_rfmeter(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    return lock_shared_rf(2079100, "extitem_lock_rfmeter", incoming);
}

errline_type tester::extitem_lock_8852script(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    (void)item, (void)params;
    return lock_shared_rf(7999100, "extitem_lock_rfmeter", incoming);
}

errline_type tester::extitem_lock_4010link(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    return lock_shared_rf(7699100, "extitem_lock_rfmeter", incoming);
}

// Passes no sub-item list, so it only releases the lock and returns the incoming result.
errline_type tester::extitem_unlock_rfmeter(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    (void)item, (void)params;
    return unlock_shared_rf(2999200, "extitem_unlock_rfmeter", incoming, 0, nullptr, 0);
}

// Besides releasing the lock, folds the MT8852 sub-item verdicts into item 8000.
errline_type tester::extitem_unlock_8852script(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming)
{
    (void)item, (void)params;
    return unlock_shared_rf(8999200, "extitem_unlock_8852script", incoming, mt8852_group_item, mt8852_sub_items,
                            std::size(mt8852_sub_items));
}

// The same for the N4010A sub-items, folded into item 7700.
errline_type tester::extitem_unlock_4010link(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    (void)item, (void)params;
    return unlock_shared_rf(7899200, "extitem_unlock_4010link", incoming, n4010_group_item, n4010_sub_items,
                            std::size(n4010_sub_items));
}

// The three cable loss steps do the same work and differ in the step number and name they trace;
// the instrument is chosen by the model setting, not by which step runs.
errline_type tester::extitem_set_cableloss(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    return set_cable_loss_by_model(2079200, "extitem_set_cableloss", incoming);
}

errline_type tester::extitem_set_cableloss_8852script(std::uint32_t item, const std::string& params,
                                                      const errline_type& incoming)
{
    (void)item, (void)params;
    return set_cable_loss_by_model(7999200, "extitem_set_cableloss_8852script", incoming);
}

errline_type tester::extitem_set_cableloss_4010link(std::uint32_t item, const std::string& params,
                                                    const errline_type& incoming)
{
    (void)item, (void)params;
    return set_cable_loss_by_model(7699200, "extitem_set_cableloss_4010link", incoming);
}

// Reads the flag item, changes two bits in its first byte, writes it back and then runs e2p2XMem.
// The checks on the DUT, the item's address and the setting come before the first EEPROM access,
// so those failures leave the device untouched.
errline_type tester::extitem_set_rf_auto_cal(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    (void)item, (void)params;
    const auto trace = get_trace_printer();
    trace_step(site, "extitem_set_rf_auto_cal", 2079300);
    if (incoming.failed)
        return incoming;
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(0, step_code::not_available, "get DUT point");
    const auto location = dut->eeprom_item_location(rf_auto_cal_item);
    // An address of 0xFFFF is taken to mean that the item has no location on this DUT.
    if (location.address == 0xFFFF)
        return errline_type(0, step_code::not_available, "[ERROR] define of E2P_SYS_CAL_ACTION_FLAG");

    // The setting comes from the parameters of item 10, not from the params passed to this step.
    const std::string item10 = get_item_params(10);
    std::string value;
    if (item10.empty())
        return errline_type(0, step_code::bad_input, std::string());
    zvparser parser(item10);
    if (!parser.parse() || !parser.get_string("PARAM_RF_AUTO_CAL", value))
        return errline_type(0, step_code::bad_input, std::string());
    // Leaves before any EEPROM access, so neither a write nor a copy takes place.
    if (iequals(value, "NOCHANGE"))
        return incoming;

    byte_vector bytes;
    // The whole item is read although only its first byte changes, so the remaining bytes go back
    // as they were. The empty check protects the access to bytes[0] below.
    if (dut->readEEPROM(location.address, location.length, bytes, eeprom_timeout_ms) != 0 || bytes.empty())
        return errline_type(0, code_eeprom, "[ERROR] read E2P_SYS_CAL_ACTION_FLAG");
    // From 0x12, ON gives 0x17, and OFF turns 0x17 back into 0x12. An unknown keyword is caught
    // here, after the read but before anything is written.
    if (iequals(value, "ON"))
        bytes[0] = static_cast<std::uint8_t>(bytes[0] | rf_auto_cal_bits);
    else if (iequals(value, "OFF"))
        bytes[0] = static_cast<std::uint8_t>(bytes[0] & ~rf_auto_cal_bits);
    else
        return errline_type(0, step_code::not_available, "[ERROR] Undefined keyword");
    if (dut->writeEEPROMVec(location.address, bytes, eeprom_timeout_ms) != 0)
        return errline_type(0, code_eeprom, "[ERROR] write E2P_SYS_CAL_ACTION_FLAG");
    // By now the EEPROM already holds the new flag, so a failure here reports an error without
    // undoing the write.
    const int status = dut->e2p2XMem();
    if (status != 0) {
        trace("e2p2XMem Failed! %d", status);
        return errline_type(0, xmem_copy_failure_code, "extitem_set_rf_auto_cal : e2p2XMem");
    }
    return incoming;
}

}  // namespace zvbttool::benchrun
