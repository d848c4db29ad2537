#pragma once
// The station's view of an automatic handler: the handler loads DUTs into
// the sites, announces when a site may start (by posting the message the
// handler view registered for the site), supplies bar-code fields and takes
// back each DUT's result and bin.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "zvbttool/base/refcount.h"
#include "zvbttool/platform/notify.h"

namespace zvbttool::benchrun {

// Bar-code fields a handler can supply.
enum handler_field : int {
    handler_field_mac = 0,    // the DUT's Bluetooth address
    handler_field_op_id = 1,  // operator ID
    handler_field_sn = 2,     // serial number
};

struct handler_barcode_type {
    std::string mac;
    std::string op_id;
    std::string sn;
    // Why the handler's data for this DUT could not be taken ("" when it
    // could): the DUT is then not tested and fails with this text.
    std::string refusal = {};
};

// One DUT's result, filled by the handler view.
struct ats_result_type {
    int site = 0;                // 1 or 2
    int bin = 0;
    bool passed = false;
    unsigned yield_total = 0;    // DUTs tested on the site so far
    unsigned yield_pass = 0;     // DUTs passed on the site so far
    std::string error_code;      // of the first failure
    std::string error_message;
    std::string serial_number;
    std::string test_time;
    std::string log_file_path;   // the station's result log
};

class handler_base : public refcount {
public:
    explicit handler_base(std::string handler_name);

    virtual bool open() = 0;
    virtual void close() = 0;
    // Stores or replaces the site's registration.
    virtual void reg_msg(int site, platform::notify_target* window, std::uint32_t message, std::uintptr_t wparam,
                         std::intptr_t lparam);
    // Removes the site's registration (tracing when another window held it).
    virtual void unreg_msg(int site, platform::notify_target* window);
    virtual void clear_msg();
    // Makes the idle sites wait for the handler's next DUT. A site that waits
    // already, or holds a DUT (holds_dut), is left as it is. False when a
    // site could not be made to wait; wait_refusal(site) says why when the
    // handler knows, and the other sites wait all the same.
    virtual bool start_wait_signal() = 0;
    // The waiting sites wait no more. A site that holds a DUT goes on with it.
    virtual bool stop_wait_signal() = 0;
    // Hands one DUT's result to the handler. On false, refusal(site) says why.
    virtual bool end_test(const std::vector<ats_result_type>& results) = 0;
    // A result the handler refused and keeps to hand over by itself as soon
    // as it can, taken back from it (it then tries no more): the station
    // keeps it for the next handler of the site (hand_over). None by default.
    virtual std::optional<ats_result_type> take_kept_result(int /*site*/) { return std::nullopt; }
    // Hands over a result taken back with take_kept_result, for a site that
    // holds no other DUT. On false, refusal(site) says why, and the handler
    // keeps the result again.
    virtual bool hand_over(const ats_result_type& result) { return end_test({result}); }
    virtual bool ready() = 0;
    virtual handler_barcode_type get_barcode(int site) = 0;
    // Whether the site holds a DUT the handler placed that has no answer yet:
    // one being handed over (until the hand-over ends or outlasts
    // handover_timeout) or one announced and under test.
    virtual bool holds_dut(int /*site*/) const { return false; }

    // Posts the site's registered message, when it has a target.
    void post_site_message(int site);

    // While held the handler takes no next DUT: a ready site stays ready and
    // a DUT placed on it is left untaken, so the handler can take it back. A
    // DUT taken before is tested and answered as usual. The station holds its
    // handler while it closes and while its result log fails.
    void hold_next_dut(bool held);
    [[nodiscard]] bool next_dut_held() const;
    // The same for one site: the station holds a site whose result the
    // handler refused until the next APPLY.
    void hold_site_next_dut(int site, bool held);
    [[nodiscard]] bool site_next_dut_held(int site) const;
    // Whether the site takes the handler's next DUT now (neither hold stands,
    // and no offer of this handler on the site was refused).
    [[nodiscard]] bool takes_next_dut(int site) const;
    // Takes the handler's next DUT on the site in one step against the holds:
    // take() runs only while the site takes the next DUT, under the lock the
    // holds are stored under, and returns whether it took the DUT. So a hold
    // stored before the take is always seen (the DUT stays the handler's),
    // and one stored after finds the DUT taken (holds_dut). take() stores no
    // hold; it may take the handler's other locks.
    template <typename Take>
    bool take_next_dut(int site, Take&& take)
    {
        boost::lock_guard<boost::mutex> guard(hold_lock);
        if (!takes_next_dut_held(site))
            return false;
        return std::forward<Take>(take)();
    }

    // How long a hand-over the handler began may wait for its next step
    // before the site no longer counts as holding the DUT.
    static constexpr std::chrono::milliseconds default_handover_timeout{10000};
    void set_handover_timeout(std::chrono::milliseconds timeout) noexcept { handover_ms.store(timeout.count()); }
    [[nodiscard]] std::chrono::milliseconds handover_timeout() const noexcept
    {
        return std::chrono::milliseconds(handover_ms.load());
    }

    void support_field(int kind);
    // Requests the kind with its initial text unless it is requested already.
    void request_field(int kind, const std::string& text);
    bool support_bt_address() const;
    bool need_bt_address() const;
    bool need_operator_id() const;
    bool need_serial_number() const;

    const std::string& name() const noexcept { return handler_name; }

    // Why the site's last result was refused ("" once one was taken). The
    // handler view names it in the alarm it raises for the refused DUT.
    std::string refusal(int site) const;
    // Why the handler's offer of a DUT on the site was left untaken (its
    // files were refused): the DUT stays the handler's and the site takes no
    // next DUT from this handler. "" when none was refused.
    std::string offer_refusal(int site) const;
    // The same, once: "" when none was refused or it was taken before. The
    // handler view raises its alarm from it.
    std::string take_offer_refusal(int site);
    // Why start_wait_signal could not make the site wait ("" when it could).
    std::string wait_refusal(int site) const;

protected:
    // Records why end_test refuses the site's result; returns false, so a
    // handler can `return refuse(site, why);`.
    bool refuse(int site, std::string why);
    // Forgets the site's refusal once a result was taken.
    void clear_refusal(int site);
    // Records why the offer on the site is left untaken; the handler then
    // posts the site's message, so the view raises its alarm.
    void refuse_offer(int site, std::string why);
    // Records why the site cannot wait ("" once it can).
    void refuse_wait(int site, std::string why);

private:
    struct registration {
        platform::notify_target* window = nullptr;
        std::uint32_t message = 0;
        std::uintptr_t wparam = 0;
        std::intptr_t lparam = 0;
    };

    bool needs(int kind) const;
    // takes_next_dut with hold_lock held.
    bool takes_next_dut_held(int site) const;

    const std::string handler_name;
    // Guards the holds (next_held, held_sites) and a take of the next DUT
    // (take_next_dut). Lock order: the station's hold, then this lock, then
    // the handler's other locks (lock, a site's own).
    mutable boost::mutex hold_lock;
    bool next_held = false;
    std::set<int> held_sites;
    // Guards the registrations, the field sets and the refusals (the window
    // thread writes, the handler's own threads read).
    mutable boost::mutex lock;
    std::map<int, registration> registrations;
    std::map<int, std::string> requested;
    std::set<int> supported;
    std::map<int, std::string> refusals;
    // An offer refused, and whether the view took its reason.
    struct offer_refused {
        std::string why;
        bool taken = false;
    };
    std::map<int, offer_refused> offer_refusals;
    std::map<int, std::string> wait_refusals;
    std::atomic<std::int64_t> handover_ms{default_handover_timeout.count()};
};

}  // namespace zvbttool::benchrun
