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
// the handler's, untaken, as under a hold), and waiting again takes it.
//
// The handler's side can write into the folder (often a share), so every
// file there goes through exchange_folder: a site folder or a file that is a
// symbolic link is refused, nothing blocks on a pipe, nothing larger than
// 64 KiB is read, and Status.ini is replaced by a rename over its own name
// with a fixed mode. A refused Barcode.ini or SOT.ini fails the DUT with the
// refusal's text (handler_barcode_type::refusal); a refused Status.ini or
// EOT.ini refuses the result (handler_base::refusal). Every value in
// Status.ini is one line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "benchrun/instruments/exchange_folder.h"
#include "benchrun/instruments/handler_base.h"

namespace zvbttool::benchrun {

class pkx_ats : public handler_base {
public:
    // Default pause between two looks at the sites' files (ms).
    static constexpr unsigned poll_period_ms = 200;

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
        // DUT: the last SOT.ini refusal is forgotten); false (and nothing
        // written) when a symbolic link stands at its name or at the site
        // folder's, with *why set to the refusal when given.
        bool create_eot(std::string* why = nullptr);
        // Reads the needed fields from Barcode.ini, section "Data"; fields not
        // needed stay empty, missing ones read "NO_PROVIDE". A Barcode.ini
        // that is refused reads as missing, with *refusal set when given.
        bool read_barcode(bool need_mac, bool need_op_id, bool need_sn, std::string& mac, std::string& op_id,
                          std::string& sn, std::string* refusal = nullptr) const;
        // Whether anything stands at SOT.ini: the handler asks for a start
        // with whatever it puts there. One that is not a regular file is
        // remembered as the refusal the started DUT fails with. False when
        // the site folder itself is refused (nothing is looked at through it).
        bool sot_present();
        // Why the DUT of the last start request fails ("" when it does not).
        std::string sot_refusal() const;

        int state() const;
        // When the state last changed.
        std::chrono::steady_clock::time_point state_since() const;
        void set_state(int value);
        // Sets `to` only while the state is still `from` (the window thread may
        // have moved the site meanwhile); true when it did.
        bool change_state(int from, int to);

        const int site;
        const std::filesystem::path folder;
        const std::filesystem::path eot_file;
        const std::filesystem::path sot_file;
        const std::filesystem::path status_file;
        const std::filesystem::path barcode_file;
        // The site folder's files, taken safely.
        const exchange_folder files;

        // Guards the state and the SOT.ini refusal.
        mutable boost::mutex lock;

    private:
        int current = idle;
        std::string sot_refused;
        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    };

    ~pkx_ats() override;

    bool open() override;
    void close() override;
    bool start_wait_signal() override;
    bool stop_wait_signal() override;
    // Writes the one DUT's result to its site's Status.ini and makes the site ready again.
    bool end_test(const std::vector<ats_result_type>& results) override;
    bool ready() override { return true; }
    handler_barcode_type get_barcode(int site) override;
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
    // The site's control, or null for a site this handler does not have.
    handle<site_ctrl_type> site_ctrl(int site) const;

private:
    friend handle<pkx_ats> make_pkx_ats(const std::string& handler_name, const std::filesystem::path& ats_folder,
                                        int site_count, bool bd_address);
    pkx_ats(const std::string& handler_name, const std::filesystem::path& ats_folder, int site_count,
            bool bd_address);

    void poll_thread();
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
