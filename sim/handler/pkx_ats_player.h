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
// For faults a test can write or remove any file itself (site_file).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zvsim::handler {

struct ats_dut {
    std::string mac;      // empty: the line is left out
    std::string op_id;
    std::string sn;
};

class pkx_ats_player {
public:
    // The folder with SITE1 and SITE2 (made when missing).
    explicit pkx_ats_player(std::filesystem::path folder,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(5));

    std::filesystem::path site_file(int site, const char* name) const;

    // Whether the site waits for a DUT (EOT.ini present).
    bool ready(int site) const;
    // Places a DUT once the site is ready: Barcode.ini, SOT.ini, and SOT.ini
    // removed after the station took EOT.ini away. False when the site was
    // not ready or the station did not answer within the time-out.
    bool place(int site, const ats_dut& dut, std::chrono::milliseconds timeout);
    // One look: the keys of [Status] when EOT.ini and Status.ini stand.
    std::optional<std::map<std::string, std::string>> result(int site) const;
    // The site's result once EOT.ini and Status.ini stand again; nothing
    // within the time-out.
    std::optional<std::map<std::string, std::string>> wait_result(int site, std::chrono::milliseconds timeout) const;

private:
    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

    std::filesystem::path folder_;
    std::chrono::milliseconds poll_;
};

}  // namespace zvsim::handler
