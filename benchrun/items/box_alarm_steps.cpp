// The steps that frame a site's run in its shielding box and sound its
// outcome: the box is closed before power-on and opened again as the run's
// last step; the alarm beeps a fail or a pass where its switch is on.

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/shielding_box_base.h"
#include "benchrun/items/step_trace.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/tone.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr int box_failure_code = 97;
constexpr std::uint32_t fail_tone_hz = 1000;
constexpr std::uint32_t fail_tone_ms = 1000;
constexpr std::uint32_t pass_tone_hz = 500;
constexpr std::uint32_t pass_tone_ms = 3000;

// True when the station runs without shielding boxes.
bool no_box()
{
    std::string type;
    (void)dc_get_string(STRI_SBOX_TYPE, type);
    return iequals(type, std::string(sbox_kind_none));
}

// The site's box object, null when none is stored.
shielding_box_base* site_box(int site, handle<refcount>& holder)
{
    (void)dc_get_refptr(site == 2 ? DC_RPTR_SBOX2_PTR : DC_RPTR_SBOX1_PTR, holder);
    return dynamic_cast<shielding_box_base*>(holder.get());
}

}  // namespace

errline_type tester::extitem_close_sbox(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    constexpr std::uint32_t key = 30;
    trace_step(site, "extitem_close_sbox", key);
    if (incoming.failed || no_box())
        return incoming;
    handle<refcount> holder;
    shielding_box_base* box = site_box(site, holder);
    if (box == nullptr)
        return errline_type(key / 1000, box_failure_code, "get shielding box point fail");
    if (box->is_closed() && box->error_text.empty())
        return incoming;
    if (!box->close())
        return errline_type(key / 1000, box_failure_code, "close shiedling box fail");
    return incoming;
}

errline_type tester::extitem_open_sbox(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    constexpr std::uint32_t key = 9999600;
    trace_step(site, "extitem_open_sbox", key);
    if (no_box())
        return incoming;
    handle<refcount> holder;
    shielding_box_base* box = site_box(site, holder);
    if (box == nullptr)
        return errline_type(key / 1000, box_failure_code, "get shielding box point fail");
    if (box->is_opened() && box->error_text.empty())
        return incoming;
    if (!box->open())
        return errline_type(key / 1000, box_failure_code, "open shiedling box fail");
    return incoming;
}

errline_type tester::extitem_alarm(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_alarm", 9999500);
    bool pass_alarm = false;
    bool fail_alarm = false;
    (void)dc_get_bool(BOOL_ENABLE_PASS_ALARM, pass_alarm);
    (void)dc_get_bool(BOOL_ENABLE_FAIL_ALARM, fail_alarm);
    int status = 0;
    if (incoming.failed && fail_alarm)
        status = platform::play_tone(fail_tone_hz, fail_tone_ms);
    else if (!incoming.failed && pass_alarm)
        status = platform::play_tone(pass_tone_hz, pass_tone_ms);
    if (status != 0)
        get_trace_printer()("[WARN] alarm (site%d): no sound output (%s)", site, platform::tone_error_text(status));
    return incoming;
}

}  // namespace zvbttool::benchrun
