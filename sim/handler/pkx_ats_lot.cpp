/*
 * Moves each site through three states, one look at a time: free, offered, placed. step_site
 * settles a placed DUT first, then a standing offer, and only then offers the next, so a site
 * never has both offered and placed set. take_or_withdraw is the one way from offered to placed,
 * for step_site and finish alike. The serial number and the counts are shared by both sites, while
 * the refusals already said are kept per site.
 */
#include "sim/handler/pkx_ats_lot.h"

#include "zvbttool/base/strings.h"

namespace zvsim::handler {

pkx_ats_lot::pkx_ats_lot(std::filesystem::path folder, std::string op_id, say_type say, timing times)
    : player(std::move(folder)), op_id(std::move(op_id)), say(std::move(say)), times(times)
{
}

bool pkx_ats_lot::holding() const
{
    for (const site_play& play : sites)
        if (!play.placed.empty() || !play.offered.empty())
            return true;
    return false;
}

void pkx_ats_lot::step(bool placing)
{
    for (int site = 1; site <= 2; ++site)
        step_site(site, placing);
}

void pkx_ats_lot::step_site(int site, bool placing)
{
    site_play& play = sites[site - 1];
    const auto now = std::chrono::steady_clock::now();
    ats_site_look seen = player.look(site);
    // Status.ini matters only for a DUT handed over: the next take removes it.
    if (seen.ready && play.placed.empty())
        seen.refusal.clear();
    // The reason said last is kept so that a lasting refusal gives one line, not one a step; a
    // look without a refusal forgets it, so the same reason is said again if it comes back.
    if (seen.refusal.empty()) {
        play.look_said.clear();
    } else if (seen.refusal != play.look_said) {
        play.look_said = seen.refusal;
        say(play.placed.empty()
                ? zvbttool::format_string("SITE %d: its files cannot be read: %s", site, seen.refusal.c_str())
                : zvbttool::format_string("SITE %d %s: its result cannot be read: %s", site, play.placed.c_str(),
                                          seen.refusal.c_str()));
    }
    if (!play.placed.empty()) {
        if (seen.result) {
            const auto field = [&seen](const char* key) {
                const auto found = seen.result->find(key);
                return found == seen.result->end() ? std::string() : found->second;
            };
            // A key missing from Status.ini reads as empty text, so a result without SN counts as
            // one under another SN.
            const std::string sn = field("SN");
            say(zvbttool::format_string("SITE %d %s %s BIN %s", site, sn.c_str(), field("TestResult").c_str(),
                                        field("BIN").c_str()));
            // A result under another SN (Barcode.ini changed or gone after the
            // take) is not the placed DUT's: named, and counted apart.
            if (sn == play.placed) {
                ++answered_count;
            } else {
                ++other_sn_count;
                say(zvbttool::format_string("SITE %d %s: the result came back under %s", site, play.placed.c_str(),
                                            sn.empty() ? "no SN" : sn.c_str()));
            }
            play.placed.clear();
            play.next = now + times.pause_after_result;
            return;
        }
        // Waiting for a DUT again without an answer: that station will never give it.
        if (!seen.ready || !seen.refusal.empty())
            return;
        say(zvbttool::format_string("SITE %d %s: its result never came back; the site waits for a new DUT", site,
                                    play.placed.c_str()));
        // The site is free within this same step: its pause ended before the last offer, so the
        // code below may offer the next DUT at once.
        play.placed.clear();
    }
    // While placing goes on, a refused look says nothing about the offer, which then stands.
    if (!play.offered.empty()) {
        // The station answers an offer by taking EOT.ini away.
        if ((!seen.ready && seen.refusal.empty()) || !placing) {
            take_or_withdraw(site, play);
            return;
        }
        if (!play.untaken_said && now - play.offered_at >= times.take_limit) {
            // A station that holds its next DUT leaves it with the handler; said once.
            play.untaken_said = true;
            say(zvbttool::format_string("SITE %d: the station did not take %s; the handler keeps offering it", site,
                                        play.offered.c_str()));
        }
        return;
    }
    if (!placing || now < play.next || !seen.ready)
        return;
    // The number is used up only once an offer stands: SN-0001 refused on site 1 can be tried as
    // SN-0001 on site 2 in the same step, and after that succeeds the next is SN-0002.
    const std::string sn = zvbttool::format_string("SN-%04d", serial + 1);
    if (std::string refusal = player.offer(site, {"", op_id, sn}); !refusal.empty()) {
        if (refusal != play.offer_said) {
            play.offer_said = refusal;
            say(zvbttool::format_string("SITE %d: %s cannot be placed: %s; the handler offers it again once that "
                                        "is mended",
                                        site, sn.c_str(), refusal.c_str()));
        }
        return;
    }
    play.offer_said.clear();
    ++serial;
    play.offered = sn;
    play.offered_at = now;
    play.untaken_said = false;
}

// SOT.ini goes either way; the DUT is placed when the station took EOT.ini
// away, by now.
void pkx_ats_lot::take_or_withdraw(int site, site_play& play)
{
    // SOT.ini goes before the look: with the look first, a DUT taken between the two would be left
    // uncounted.
    if (std::string refusal = player.withdraw(site); !refusal.empty() && refusal != play.offer_said) {
        play.offer_said = refusal;
        say(zvbttool::format_string("SITE %d: SOT.ini cannot be removed: %s", site, refusal.c_str()));
    }
    const ats_site_look seen = player.look(site);
    if (!seen.ready && seen.refusal.empty()) {
        play.placed = play.offered;
        ++placed_count;
    }
    play.offered.clear();
}

// An offer is settled first, as it may turn out taken and is then named as a DUT without a result.
// No new look for results is made: one that step() has not seen counts as never back. With 10
// placed, 8 back and 1 under another SN, 1 had no result.
void pkx_ats_lot::finish()
{
    for (int site = 1; site <= 2; ++site) {
        site_play& play = sites[site - 1];
        if (!play.offered.empty())
            take_or_withdraw(site, play);
        if (!play.placed.empty())
            say(zvbttool::format_string("SITE %d %s: its result never came back", site, play.placed.c_str()));
    }
    say(zvbttool::format_string("%d DUTs placed, %d results came back, %d under another SN", placed_count,
                                answered_count, other_sn_count));
}

}  // namespace zvsim::handler
