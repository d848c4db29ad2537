#pragma once
// The PKX ATS handler: it exchanges small INI files with the station in one
// folder per site (F/SITE1, F/SITE2), watched by a polling thread.
//
// Seen from the handler: EOT.ini present and Status.ini absent means the site
// is ready; the handler creates SOT.ini to ask for a start; the station
// answers by deleting EOT.ini and Status.ini; the handler removes SOT.ini,
// after which the station reads Barcode.ini and starts the test; at the end
// the station writes Status.ini (replaced whole, never seen half written)
// and creates EOT.ini again.
//
// So a handler that created SOT.ini reads the removal of EOT.ini as its DUT
// taken. EOT.ini is therefore removed only as that answer: a site that stops
// waiting while SOT.ini stands untaken keeps its EOT.ini (the offer stays
// the handler's, untaken, as under a hold), and waiting again takes it. And
// the handler's next SOT.ini is the only sign that it read the last result:
// Status.ini is removed only as that offer is taken, and a site that stops
// waiting with a result beside its EOT.ini keeps both. Stopping moves only a
// waiting site to idle; a DUT taken is tested and answered whatever the view
// does.
//
// The handler's side can write into the folder (often a share), so every
// file there goes through exchange_folder: a site folder or a file that is a
// symbolic link is refused, nothing blocks on a pipe, nothing larger than
// 64 KiB is read, and Status.ini is replaced by a rename over its own name
// with a fixed mode. The last look at the station's holds and the take are
// one step (handler_base::take_next_dut): a hold stored while the offer's
// files were read leaves the DUT untaken (EOT.ini stays). The offer's SOT.ini
// and Barcode.ini are looked at before it is taken: when one is refused the
// DUT is left untaken (EOT.ini stays),
// the site takes no next DUT from this handler and offer_refusal says why; a
// Barcode.ini refused only after the DUT was taken fails that DUT with the
// refusal's text (handler_barcode_type::refusal), under the SN read as it
// was taken. A refused Status.ini or EOT.ini refuses the result
// (handler_base::refusal); the handler keeps it and hands it over as soon as
// the folder takes it. Every value in Status.ini is one line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "benchrun/instruments/pkx/exchange_folder.h"
#include "benchrun/instruments/handler_base.h"

namespace zvbttool::benchrun {

class pkx_ats : public handler_base {
public:
    // Default pause between two looks at the sites' files (ms).
    static constexpr unsigned poll_period_ms = 200;

    // The exchange files of a site folder.
    static constexpr std::string_view eot_ini = "EOT.ini";
    static constexpr std::string_view sot_ini = "SOT.ini";
    static constexpr std::string_view status_ini = "Status.ini";
    static constexpr std::string_view barcode_ini = "Barcode.ini";

    // One site's files and state.
    class site_ctrl_type : public refcount {
    public:
        enum state_type : int {
            idle = 0,        // not waiting for the handler
            preparing = 1,   // files being prepared
            waiting_sot = 2, // waiting for SOT.ini to be created
            sot_seen = 3,    // waiting for SOT.ini to disappear
            testing = 4,     // start announced
        };

        site_ctrl_type(const std::filesystem::path& ats_folder, int site_number);

        // Creates EOT.ini anew as an empty file (the site waits for its next
        // DUT); "" or, with nothing written, the refusal (a symbolic link at
        // its name or at the site folder's).
        std::string create_eot() const;
        // The needed fields of Barcode.ini, section "Data"; fields not needed
        // stay empty, missing ones read "NO_PROVIDE". A Barcode.ini that is
        // refused reads as missing, with the refusal set.
        handler_barcode_type read_barcode(bool need_mac, bool need_op_id, bool need_sn) const;
        // What stands at SOT.ini (missing too when the site folder itself is
        // refused: nothing is looked at through it).
        exchange_file look_sot() const;
        // Whether anything stands at SOT.ini.
        bool sot_present() const;

        int state() const;
        // When the state last changed.
        std::chrono::steady_clock::time_point state_since() const;
        void set_state(int value);
        // Sets `to` only while the state is still `from` (the other thread may
        // have moved the site meanwhile); true when it did.
        bool change_state(int from, int to);

        // The bar code of the site's DUT, as read when it was taken and again
        // at its start; none before the first.
        std::optional<handler_barcode_type> barcode() const;
        void set_barcode(handler_barcode_type value);
        // The DUT's start was announced and the view has not read its bar
        // code yet: a view that registers again is told once more.
        bool announcement_due() const;
        void set_announcement_due(bool due);
        // Why APPLY refused the site's folder ("" when it took it).
        std::string apply_refusal() const;
        void set_apply_refusal(std::string why);

        const int site;
        // The site folder's files, taken safely.
        const exchange_folder files;

        // Guards the state, the bar code, the announcement and the APPLY's refusal.
        mutable boost::mutex lock;
        // One hand-over of a result at a time (end_test, hand_over, the
        // poll's retry); guards kept.
        boost::mutex result_lock;
        // A result the folder refused, handed over as soon as it takes it.
        std::optional<ats_result_type> kept;

    private:
        int current = idle;
        std::optional<handler_barcode_type> read;
        bool due = false;
        std::string refused_at_apply;
        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    };

    ~pkx_ats() override;

    bool open() override;
    void close() override;
    // A site whose EOT.ini cannot be made, or whose folder APPLY refused
    // (refuse_site), is refused alone (wait_refusal). Status.ini, and an
    // EOT.ini that stands, are kept.
    bool start_wait_signal() override;
    bool stop_wait_signal() override;
    // Writes the one DUT's result to its site's Status.ini and makes the site
    // ready again; a result the folder refuses is kept and written by the
    // poll as soon as the folder takes it.
    bool end_test(const std::vector<ats_result_type>& results) override;
    std::optional<ats_result_type> take_kept_result(int site) override;
    // For a site that is idle or tests (its result kept): as end_test.
    bool hand_over(const ats_result_type& result) override;
    bool ready() override { return true; }
    // The bar code of the site's DUT as read at its start (Barcode.ini read
    // now before any DUT started).
    handler_barcode_type get_barcode(int site) override;
    // A DUT announced while the view was away is announced again.
    void reg_msg(int site, platform::notify_target* window, std::uint32_t message, std::uintptr_t wparam,
                 std::intptr_t lparam) override;
    // SOT.ini answered and not yet removed (within the hand-over time-out),
    // or the start announced and no result written yet.
    bool holds_dut(int site) const override;

    // One look at every site's files (the polling thread's step between pauses).
    void poll_sites();
    // The pause between two looks; a pause that has begun keeps its length.
    // Returns the pauses begun so far: every later one takes the new period.
    std::uint64_t set_poll_period(std::chrono::milliseconds period);
    // Pauses the polling thread has begun. Counted as the pause starts, under
    // the lock its wait releases: once the count is seen, that pause has begun.
    std::uint64_t pauses_begun() const;
    // APPLY could not use the site's folder (why names the file and the
    // reason): the site waits for no DUT of this handler, and
    // start_wait_signal refuses it alone with why.
    void refuse_site(int site, std::string why);
    // The site's control, or null for a site this handler does not have.
    handle<site_ctrl_type> site_ctrl(int site) const;
    // For tests: called on the polling thread once an offer's files were
    // read, before the last look at the holds and the take (set it before open).
    std::function<void(int site)> before_take;

private:
    friend handle<pkx_ats> make_pkx_ats(const std::string& handler_name, const std::filesystem::path& ats_folder,
                                        int site_count, bool bd_address);
    pkx_ats(const std::string& handler_name, const std::filesystem::path& ats_folder, int site_count,
            bool bd_address);

    void poll_thread();
    // The poll's steps for a waiting site, one whose hand-over goes on, and
    // one that tests (a kept result).
    void take_offer(site_ctrl_type& site);
    void announce(site_ctrl_type& site);
    void retry_kept(site_ctrl_type& site);
    // Writes the result and makes the site wait; under result_lock, the site
    // testing. A refusal keeps the result.
    bool deliver(site_ctrl_type& site, const ats_result_type& result);
    // Writes the result into the site's Status.ini; "" or the refusal.
    std::string write_status(const site_ctrl_type& site, const ats_result_type& result) const;

    const bool bd_address_flag;
    std::map<int, handle<site_ctrl_type>> sites;  // fixed after construction

    mutable boost::mutex stop_lock;
    boost::condition_variable stop_changed;
    bool stop = true;
    std::chrono::milliseconds poll_period{poll_period_ms};
    std::uint64_t pauses = 0;
    boost::thread poller;
};

// A handler on the ATS folder for sites 1 and (with site_count 2 or more) 2.
handle<pkx_ats> make_pkx_ats(const std::string& handler_name, const std::filesystem::path& ats_folder,
                             int site_count, bool bd_address);

// The "YieldRate" text of a site's counters: pass / total x 100 with two
// decimals, "0.00" before the first DUT.
std::string yield_rate_text(unsigned yield_pass, unsigned yield_total);

}  // namespace zvbttool::benchrun
