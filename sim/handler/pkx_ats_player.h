#pragma once
// Plays the PKX ATS auto handler on its folder of per-site INI files
// (<folder>/SITE1, <folder>/SITE2), as the station's pkx_ats sees it:
//
// - a site is ready when EOT.ini stands there; Status.ini beside it holds
//   the previous DUT's result;
// - to place a DUT the handler writes Barcode.ini ([Data] MAC, OP_ID, SN)
//   and creates SOT.ini; the station deletes EOT.ini and Status.ini; the
//   handler then removes SOT.ini and the station starts the test;
// - at the end the station writes Status.ini ([Status] TestResult, BIN, ...)
//   and creates EOT.ini again.
//
// Everything is plain files; the player polls them every few milliseconds.
// Every file goes through site_folder: no link is followed (a site folder
// that is a link is refused too), nothing blocks on a pipe, nothing but a
// regular file is read, written or removed, and a read is bounded. A file
// refused says so ("<path>: <why>") instead of the player writing elsewhere
// or waiting. For faults a test can write or remove any file itself
// (site_file).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zvsim::handler {

// The file the handler writes into a site folder to place a DUT there (and
// for nothing else), and removes once the station took it.
inline constexpr const char* ats_start_file = "SOT.ini";

struct ats_dut {
    std::string mac;      // empty: the line is left out
    std::string op_id;
    std::string sn;
};

// The keys of [Status] in a Status.ini.
using ats_result = std::map<std::string, std::string>;

// One look at a site's files.
struct ats_site_look {
    bool ready = false;                 // EOT.ini stands (a regular file)
    std::optional<ats_result> result;   // ready, and Status.ini stands beside it
    std::string refusal;                // the site folder, EOT.ini or Status.ini refused: why
};

class pkx_ats_player {
public:
    // The folder with SITE1 and SITE2 (made when nothing stands at their names).
    explicit pkx_ats_player(std::filesystem::path folder,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(5));

    std::filesystem::path site_file(int site, const char* name) const;

    // One look at the site's EOT.ini and Status.ini.
    ats_site_look look(int site) const;
    // Whether the site waits for a DUT (EOT.ini present).
    bool ready(int site) const;
    // Offers a DUT: writes Barcode.ini, then creates SOT.ini. "" or the
    // refusal of the file that could not be written (nothing is offered).
    std::string offer(int site, const ats_dut& dut) const;
    // Ends an offer (or a hand-over): removes SOT.ini. "" or the refusal.
    std::string withdraw(int site) const;
    // Places a DUT once the site is ready: offer, and SOT.ini removed after
    // the station took EOT.ini away. False when the site was not ready, a
    // file was refused (*refusal says which, when given) or the station did
    // not answer within the time-out.
    bool place(int site, const ats_dut& dut, std::chrono::milliseconds timeout, std::string* refusal = nullptr);
    // One look: the keys of [Status] when EOT.ini and Status.ini stand.
    std::optional<ats_result> result(int site) const;
    // The site's result once EOT.ini and Status.ini stand again; nothing
    // within the time-out.
    std::optional<ats_result> wait_result(int site, std::chrono::milliseconds timeout) const;

private:
    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

    std::filesystem::path folder_;
    std::chrono::milliseconds poll_;
};

}  // namespace zvsim::handler
