#pragma once
// A lot played by the PKX ATS handler on both sites of its folder, as
// `vstation --handler` plays it: a DUT offered on each waiting site (SN-0001,
// SN-0002, ... with the lot's operator ID), its result said with its bin,
// the next DUT on that site a pause later. Each call of step() takes one look
// at each site and never waits on a file, so what goes wrong on one site
// (a file refused there, an offer the station leaves untaken, a result that
// never comes) never stops the other.
//
// A result whose SN (Status.ini's) is not the SN placed on that site (the
// site's Barcode.ini rewritten or removed after the take) is not that DUT's:
// it is named ("SITE 2 SN-0089: the result came back under SN-9999") and
// counted apart from the results that came back.
//
// A DUT whose site waits for a DUT again without its result (EOT.ini back,
// no Status.ini: a station killed and started again while it held the DUT)
// is said to have had no result and the site gets the next DUT. A file the
// player cannot use (player.h's refusals) is said once with the reason; the
// site is offered nothing until it is mended. An offer stands until the
// station takes it (one untaken for take_limit is said once); when placing
// ends (step(false)) it is withdrawn.
//
// What is said goes to a callback, a line each without the line end.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "sim/handler/pkx_ats_player.h"

namespace zvsim::handler {

class pkx_ats_lot {
public:
    struct timing {
        std::chrono::milliseconds pause_after_result{1000};   // before the site's next DUT
        std::chrono::milliseconds take_limit{2000};           // an offer untaken this long is said
    };
    using say_type = std::function<void(const std::string& line)>;

    pkx_ats_lot(std::filesystem::path folder, std::string op_id, say_type say, timing times);

    // One look at each site: a result that came back is said, a DUT gone
    // without its result is said, an offer the station took becomes a placed
    // DUT; with placing, a site that waits gets the next DUT offered, without
    // it an offer standing is withdrawn.
    void step(bool placing);
    // Whether a DUT handed over still waits for its result or an offer stands.
    bool holding() const;
    // Says every DUT whose result never came back (an offer standing is
    // withdrawn) and how many DUTs were placed, answered under their own SN
    // and answered under another.
    void finish();

    int placed() const noexcept { return placed_count; }
    int answered() const noexcept { return answered_count; }

private:
    struct site_play {
        std::string placed;      // the SN of the DUT handed over, empty when none
        std::string offered;     // the SN of the DUT offered, not taken yet
        std::chrono::steady_clock::time_point offered_at{};
        bool untaken_said = false;
        std::chrono::steady_clock::time_point next{};
        std::string look_said;   // the refusal of the site's files said last
        std::string offer_said;  // the refusal of an offer said last
    };

    void step_site(int site, bool placing);
    void take_or_withdraw(int site, site_play& play);

    pkx_ats_player player;
    std::string op_id;
    say_type say;
    timing times;
    site_play sites[2];
    int serial = 0;
    int placed_count = 0;
    int answered_count = 0;   // under the SN placed
    int other_sn_count = 0;   // under another SN
};

}  // namespace zvsim::handler
