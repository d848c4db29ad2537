// The station's rig as vstation serves it: each DUT the PKX ATS handler
// places on a site meets a chip as shipped, whether the handler plays in the
// rig's process or in another one, even after a station was killed in the
// middle of the last DUT's writes.

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <gtest/gtest.h>

#include "sim/handler/pkx_ats_lot.h"
#include "sim/handler/pkx_ats_player.h"
#include "sim/station/station_sim.h"
#include "support/child_case.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"

namespace test_station_sim {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* handler_folder_variable = "ZV_TEST_RIG_ATS_FOLDER";

// What a DUT's writes change, as the rig's chip holds it.
struct chip_memory {
    std::vector<std::uint8_t> eeprom;
    std::vector<std::uint8_t> xmem;
    std::array<std::uint8_t, 6> bd_addr{};
    bool permission_granted = false;
    std::size_t faults = 0;   // the board's: an unpowered socket's chip answers nothing

    bool operator==(const chip_memory&) const = default;
};

chip_memory memory_of(zvsim::vdut::virtual_dut& dut)
{
    zvsim::vdut::controller& chip = dut.hci();
    const boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
    return {chip.chip().eeprom, chip.chip().xmem, chip.chip().bd_addr, chip.chip().permission_granted,
            chip.pending_faults()};
}

// A station killed in the middle of the DUT's writes: part of the EEPROM and
// the address written, the write permission granted.
void write_half(zvsim::vdut::virtual_dut& dut)
{
    zvsim::vdut::controller& chip = dut.hci();
    const boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
    std::fill_n(chip.chip().eeprom.begin() + 0x20, 16, std::uint8_t{0x00});
    chip.chip().xmem[0x100] = 0x5A;
    chip.chip().bd_addr = {0x01, 0x00, 0x33, 0x22, 0x11, 0x00};
    chip.chip().permission_granted = true;
}

// Where the handler plays: in this process (the lot, as vstation --handler
// plays it) or in another (vstation --handler-only; here this test program
// started again on the child case below).
enum class handler_place { in_process, apart };

// The rig with a shipped EEPROM image; the station's side of the handler's
// files done by hand.
class rig_under_handler : public ::testing::Test {
protected:
    rig_under_handler()
        : rig(dir.file("rig"), rig_options()),
          lot(rig.ats_folder(), "OP7", [this](const std::string& line) { said += line + "\n"; }, {0ms, 60s})
    {
    }

    static zvsim::station_sim_options rig_options()
    {
        zvsim::station_sim_options options;
        options.identity = zvsim::vdut::model_chip_identities().front();
        options.line_bytes_per_second = 0;
        for (int i = 0; i < 1024; ++i)
            options.eeprom.push_back(static_cast<std::uint8_t>(i * 7));
        return options;
    }

    fs::path file(int site, const char* name) const
    {
        return rig.ats_folder() / ("SITE" + std::to_string(site)) / name;
    }
    static void touch(const fs::path& path) { std::fclose(std::fopen(path.c_str(), "wb")); }

    // The station waits on site 1; the handler places its next DUT there and
    // the station takes it. True once the rig counted the placement.
    bool place_on_site1(handler_place where)
    {
        const int before = rig.dut_placements(1);
        touch(file(1, "EOT.ini"));
        if (where == handler_place::in_process) {
            lot.step(true);
        } else {
            const pid_t child = zv_test::start_child_case("DISABLED_RigHandlerChild.PlacesADutOnSite1",
                                                          handler_folder_variable, rig.ats_folder());
            const int status = zv_test::wait_child_case(child, 60000ms);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return false;
        }
        if (!zv_test::eventually([&] { return rig.dut_placements(1) == before + 1; }, 60000ms))
            return false;
        // The take: EOT.ini goes; the handler then ends the hand-over.
        fs::remove(file(1, "EOT.ini"));
        if (where == handler_place::in_process)
            lot.step(true);
        else
            fs::remove(file(1, zvsim::handler::ats_start_file));
        return !fs::exists(file(1, zvsim::handler::ats_start_file));
    }

    zv_test::scratch_dir dir;
    zvsim::station_sim rig;
    std::string said;
    zvsim::handler::pkx_ats_lot lot;
};

constexpr handler_place handler_places[] = {handler_place::in_process, handler_place::apart};

// A DUT half written when its station was killed; the next station waits and
// the handler places the next DUT: its chip is as shipped (the board's lines
// on it: unpowered, it answers nothing), and the other site's chip is left
// as it was.
TEST_F(rig_under_handler, EachDutPlacedMeetsAChipAsShipped)
{
    const chip_memory shipped = memory_of(rig.dut(1));
    ASSERT_EQ(shipped.faults, 1u) << "the socket is unpowered";
    for (const handler_place where : handler_places) {
        SCOPED_TRACE(where == handler_place::in_process ? "the handler in the rig's process"
                                                        : "the handler in another process");
        ASSERT_TRUE(place_on_site1(where)) << said;
        write_half(rig.dut(1));
        write_half(rig.dut(2));
        const chip_memory site2 = memory_of(rig.dut(2));
        ASSERT_NE(memory_of(rig.dut(1)), shipped);

        // Killed mid-writes: the next station waits without a result, and the
        // next DUT is placed.
        ASSERT_TRUE(place_on_site1(where)) << said;
        EXPECT_TRUE(memory_of(rig.dut(1)) == shipped) << "the next DUT met the last DUT's memory";
        EXPECT_TRUE(memory_of(rig.dut(2)) == site2) << "site 2's chip changed with site 1's DUT";
    }
}

// Another process's handler: places the next DUT on site 1 of the folder the
// parent named, as vstation --handler-only does, and ends.
TEST(DISABLED_RigHandlerChild, PlacesADutOnSite1)
{
    const fs::path folder = zv_test::child_case_folder(handler_folder_variable);
    if (folder.empty())
        GTEST_SKIP() << "runs only as the child of rig_under_handler";
    const zvsim::handler::pkx_ats_player player(folder);
    ASSERT_EQ(player.offer(1, {"", "OP7", "SN-0100"}), "");
}

}  // namespace test_station_sim
