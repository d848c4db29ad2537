/*
 * Keeps the per-site state that the window thread and the handler's own threads share: message
 * targets, bar-code fields, holds and refusal texts. The holds have their own mutex, so that
 * checking them and taking a DUT form one step; the rest is under a second mutex, locked inside
 * the first when both are needed. Refusals of results, offers and waits are kept apart, and of
 * these only an offer refusal stops a site from taking its next DUT.
 */
#include "benchrun/instruments/handler_base.h"

#include <utility>

#include <boost/thread/lock_guard.hpp>

#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

handler_base::handler_base(std::string name) : handler_name(std::move(name)) {}

void handler_base::reg_msg(int site, platform::notify_target* window, std::uint32_t message,
                           std::uintptr_t wparam, std::intptr_t lparam)
{
    boost::lock_guard<boost::mutex> guard(lock);
    registrations[site] = registration{window, message, wparam, lparam};
}

void handler_base::unreg_msg(int site, platform::notify_target* window)
{
    boost::lock_guard<boost::mutex> guard(lock);
    const auto found = registrations.find(site);
    if (found == registrations.end())
        return;
    // A different window is only traced; the registration is removed all the same.
    if (found->second.window != window)
        get_trace_printer()("[ERR] unreg_msg site:%d, hwnd :%d", site,
                            static_cast<int>(reinterpret_cast<std::uintptr_t>(window)));
    registrations.erase(found);
}

void handler_base::clear_msg()
{
    boost::lock_guard<boost::mutex> guard(lock);
    registrations.clear();
}

void handler_base::post_site_message(int site)
{
    // The lock is held across the post, so once unreg_msg has returned for the site, no post to
    // its old window is still under way. The window pointer is not owned, so it must stay valid
    // until then.
    boost::lock_guard<boost::mutex> guard(lock);
    const auto found = registrations.find(site);
    if (found == registrations.end() || found->second.window == nullptr)
        return;
    // A post never blocks and never runs the receiver here.
    found->second.window->post(found->second.message, found->second.wparam, found->second.lparam);
}

void handler_base::support_field(int kind)
{
    boost::lock_guard<boost::mutex> guard(lock);
    supported.insert(kind);
}

void handler_base::request_field(int kind, const std::string& text)
{
    boost::lock_guard<boost::mutex> guard(lock);
    requested.emplace(kind, text);
}

bool handler_base::support_bt_address() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return supported.count(handler_field_mac) != 0;
}

bool handler_base::needs(int kind) const
{
    boost::lock_guard<boost::mutex> guard(lock);
    // Both sides must agree: a field that was requested but that the handler does not support is
    // not needed, nor is one that is supported but not requested.
    return supported.count(kind) != 0 && requested.count(kind) != 0;
}

bool handler_base::need_bt_address() const { return needs(handler_field_mac); }

bool handler_base::need_operator_id() const { return needs(handler_field_op_id); }

bool handler_base::need_serial_number() const { return needs(handler_field_sn); }

void handler_base::hold_next_dut(bool held)
{
    // Waits for a take_next_dut in progress, since that runs its take() under the same lock.
    boost::lock_guard<boost::mutex> guard(hold_lock);
    next_held = held;
}

bool handler_base::next_dut_held() const
{
    boost::lock_guard<boost::mutex> guard(hold_lock);
    return next_held;
}

void handler_base::hold_site_next_dut(int site, bool held)
{
    boost::lock_guard<boost::mutex> guard(hold_lock);
    // Holds are not counted: after two holds of a site, one release frees it.
    if (held)
        held_sites.insert(site);
    else
        held_sites.erase(site);
}

bool handler_base::site_next_dut_held(int site) const
{
    boost::lock_guard<boost::mutex> guard(hold_lock);
    return held_sites.count(site) != 0;
}

// The answer may be out of date once the lock is released, so a DUT must be taken through
// take_next_dut and not on the strength of this call.
bool handler_base::takes_next_dut(int site) const
{
    boost::lock_guard<boost::mutex> guard(hold_lock);
    return takes_next_dut_held(site);
}

// The caller must hold hold_lock. The mutex is not recursive, so calling takes_next_dut from
// inside take() would deadlock. The inner lock is released on return, before take() runs, which
// leaves take() free to lock it.
bool handler_base::takes_next_dut_held(int site) const
{
    if (next_held || held_sites.count(site) != 0)
        return false;
    boost::lock_guard<boost::mutex> guard(lock);
    return offer_refusals.count(site) == 0;
}

std::string handler_base::offer_refusal(int site) const
{
    boost::lock_guard<boost::mutex> guard(lock);
    const auto found = offer_refusals.find(site);
    // The text is copied while the lock is held, so the caller's string is unaffected by a later
    // refusal.
    return found == offer_refusals.end() ? std::string() : found->second.why;
}

std::string handler_base::take_offer_refusal(int site)
{
    boost::lock_guard<boost::mutex> guard(lock);
    const auto found = offer_refusals.find(site);
    if (found == offer_refusals.end() || found->second.taken)
        return {};
    // Only the flag changes and the entry stays: after refuse_offer(1, "bad file") the first call
    // returns "bad file" and the second "", while offer_refusal(1) still gives the text and site 1
    // still takes no DUT.
    found->second.taken = true;
    return found->second.why;
}

void handler_base::refuse_offer(int site, std::string why)
{
    boost::lock_guard<boost::mutex> guard(lock);
    // A new entry starts with taken false, so a repeated refusal is reported again. Nothing erases
    // these entries, so the site stays barred for the life of this handler object.
    offer_refusals[site] = offer_refused{std::move(why)};
}

std::string handler_base::wait_refusal(int site) const
{
    boost::lock_guard<boost::mutex> guard(lock);
    const auto found = wait_refusals.find(site);
    return found == wait_refusals.end() ? std::string() : found->second;
}

void handler_base::refuse_wait(int site, std::string why)
{
    boost::lock_guard<boost::mutex> guard(lock);
    if (why.empty())
        wait_refusals.erase(site);
    else
        wait_refusals[site] = std::move(why);
}

std::string handler_base::refusal(int site) const
{
    boost::lock_guard<boost::mutex> guard(lock);
    const auto found = refusals.find(site);
    return found == refusals.end() ? std::string() : found->second;
}

bool handler_base::refuse(int site, std::string why)
{
    boost::lock_guard<boost::mutex> guard(lock);
    refusals[site] = std::move(why);
    return false;
}

void handler_base::clear_refusal(int site)
{
    boost::lock_guard<boost::mutex> guard(lock);
    // refuse only overwrites the text, so without this call after an accepted result the old
    // reason would still be reported.
    refusals.erase(site);
}

}  // namespace zvbttool::benchrun
