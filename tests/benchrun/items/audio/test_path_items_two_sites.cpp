// The chip-family path items end to end on the two-site rig: a kw6301 002
// product (its I2S hooks built), both DUTs wired to their board simulators
// (power, MFB and P31 over the boards' own links), their audio paths on one
// simulated card. A script with a kw6301 item, an I2S item and the four
// pattern items runs on both sites; each site's pattern kind follows the item
// the way the DUT's firmware would, so each pattern gets its stimulus.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <vector>

#include "benchrun/core/run_settings.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/site_item_record.h"
#include "benchrun/support/site_rig.h"
#include "sim/vdut/audio_path_model.h"
#include "sim/vdut/p31_pattern.h"
#include "support/sleep_recorder.h"
#include "support/sound_card_scope.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;
using zvsim::vdut::pattern_kind;

namespace test_path_items_two_sites {

// Runs a whole item script on two testers at once, each with its own board and DUT and one card
// between them. The hook rebuilds each tester's registry from stubs, the built steps that take and
// give back the card, a power step of its own, and path items wrapped to record their results. The
// models must be on both chips before the testers start. Both testers are joined before the shared
// record and the chips' pattern state are read.
constexpr std::uint32_t product_key = 0x06708A1D;   // kw6301 002: I2S hooks, no audio-path mode row
// Times 1000 this is step 7100000, after 7000100, which takes the card, and before the first path
// item at 7175000, so a DUT has power before it is measured.
constexpr std::uint32_t power_item = 7100;          // the test's step inside the audio block

const std::map<std::uint32_t, std::string> path_script = {
    {power_item, ""},
    {7175, "LIMIT_PWR1 60 LIMIT_HMDELTA1 20 LIMIT_PWR2 60 LIMIT_HMDELTA2 20 EXT_AMP on EXT_AMP_DELAY 0 RETRY 0 "
           "ALGORITHM 0"},
    {7177, "LIMIT_PWR1 60 LIMIT_PWR2 60 EXT_DELAY 0 RETRY 0 ALGORITHM 0"},
    {7460, "RETRY 0 ALGORITHM 0"},
    {7462, "RETRY 0 ALGORITHM 0"},
    {7464, "RETRY 0 ALGORITHM 0"},
    {7466, "RETRY 0 ALGORITHM 0"},
};
const std::vector<std::uint32_t> path_items = {7175, 7177, 7460, 7462, 7464, 7466};
const std::map<std::uint32_t, pattern_kind> pattern_kinds = {
    {7460, pattern_kind::dt0}, {7462, pattern_kind::mic}, {7464, pattern_kind::line_in}, {7466, pattern_kind::dr0}};

class PathItemsTwoSites : public zv_test::tester_test {
protected:
    PathItemsTwoSites()
    {
        br::set_sound_card_hook({});
        zv_test::publish_sound_card_settings();
        zvbttool::dc_set_size(br::DEVICE_ID, product_key);
        load_script(path_script);
    }

    br::registry_hook hook(zv_test::station_rig& rig, zv_test::site_item_record& seen)
    {
        const auto stubs = stub_hook();
        return [stubs, &rig, &seen](br::tester& owner, br::step_map& registry) {
            // Copied before the stubs replace the entries, because the built steps are put back
            // from it.
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : {7000100u, 7499100u})
                registry[key] = built.at(key);
            // The run's power and connection steps are stubs: the site's board powers its DUT here.
            registry[power_item * 1000] = [&owner](std::uint32_t n, const std::string&, const br::errline_type& in) {
                const auto& board = owner.instruments.board;
                // Power has to be up before the link is opened below. PowerControl is skipped when
                // PowerOnCB fails, and either failure gives code 99.
                if (!board->PowerOnCB(true, false) || !board->PowerControl(1, true))
                    return br::errline_type(n, 99, "board power");
                if (!owner.instruments.dut->is_open() && !owner.instruments.dut->open())
                    return br::errline_type(n, 97, "DUT link");
                // The incoming result is handed on unchanged, so an earlier failure is not lost
                // here.
                return in;
            };
            // Has to come before the loop below, which wraps whatever step the registry then
            // holds; that way the pattern kind is set before the recorded step runs.
            zv_test::record_items(owner, built, registry, path_items, seen);
            for (const auto& [item, kind] : pattern_kinds) {
                // Copied out because the entry is overwritten next; a lookup at call time would
                // find the wrapper itself.
                const br::step_function step = registry.at(item * 1000);
                zvsim::vdut::controller& chip = rig.firmware(owner.site);
                // The init-capture kind = kind is needed because a C++17 lambda cannot capture a
                // structured binding by name.
                registry[item * 1000] = [step, kind = kind, &chip](std::uint32_t n, const std::string& params,
                                                                   const br::errline_type& in) {
                    {
                        // Held for the write only: the inner block ends before the step, which
                        // runs a whole item.
                        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
                        chip.chip().pattern.test_kind = kind;
                    }
                    return step(n, params, in);
                };
            }
        };
    }

    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
};

TEST_F(PathItemsTwoSites, BothSitesRunThePathAndPatternItems)
{
    zv_test::trace_capture traces;
    zv_test::station_rig rig(product_key);
    ASSERT_TRUE(rig.attach_sites());
    ASSERT_TRUE(rig.create_devices());
    // The chips keep this pointer in a callback. The card is a fixture member, so it outlives the
    // rig, which is local to the test.
    zvsim::sound::sound_card_sim* sim = card.operator->();
    for (int site = 1; site <= 2; ++site) {
        zvsim::vdut::controller& chip = rig.firmware(site);
        const auto model = zvsim::vdut::install_audio_path_model(chip);
        card->attach(zvsim::vdut::card_source(model, static_cast<std::uint32_t>(site)));
        zvsim::vdut::install_p31_pattern(chip, product_key);
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        chip.chip().pattern.tone_at_input = [sim] { return sim->tone_playing(); };
    }

    zv_test::site_item_record seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(hook(rig, seen), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    EXPECT_TRUE(br::sound_card_mutex().is_free());
    {
        const std::lock_guard<std::mutex> guard(seen.lock);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i + 1);
            // A pass is recorded as a single space, so each site must show six of them.
            EXPECT_EQ(seen.codes[i], std::vector<std::string>(path_items.size(), " "));
            auto& columns = seen.columns[i];
            // operator[] gives an empty string for a column that was not written, and std::stod
            // would throw on it; 0.0 fails the check instead. 60 is the power limit the script
            // sets for both channels.
            for (const char* key : {"717510:MICL_PEAK", "717535:MICR_PEAK", "717710:MICL_PEAK", "717735:MICR_PEAK"})
                EXPECT_GT(columns[key].empty() ? 0.0 : std::stod(columns[key]), 60.0) << key;
            for (const char* key : {"746020:RESULT", "746220:RESULT", "746420:RESULT", "746620:RESULT"})
                EXPECT_EQ(columns[key], "1") << key;
        }
    }
    for (int site = 1; site <= 2; ++site) {
        zvsim::vdut::controller& chip = rig.firmware(site);
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        // One opening for each of the four pattern items; the next check makes sure that the last
        // one was closed.
        EXPECT_EQ(chip.chip().pattern.opened, 4u);
        EXPECT_FALSE(chip.chip().pattern.open);
    }
    if (HasFailure())
        for (const auto& line : traces.lines())
            std::cout << line << "\n";
    // The testers' steps refer to rig and seen, so the testers are released while both still
    // exist.
    sites[0].reset();
    sites[1].reset();
}

}  // namespace
