// The PKX ATS handler's player and the lot vstation --handler plays with it,
// against a station played here by hand on the site folders' files: what
// someone put at a file's or a site folder's name is never written through,
// waited on or read past its limit, stops only its own site and is said once
// with the reason; a DUT that a station held when it vanished is said to have
// had no result, and the next station gets a new DUT.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/handler/pkx_ats_lot.h"
#include "sim/handler/pkx_ats_player.h"
#include "sim/handler/site_folder.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/ini_file.h"

namespace test_pkx_ats_player {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zvsim::handler::pkx_ats_lot;
using zvsim::handler::pkx_ats_player;

// The station's side of the files, done by hand.
class hand_station {
public:
    explicit hand_station(fs::path folder) : folder(std::move(folder)) {}

    fs::path file(int site, const char* name) const { return folder / ("SITE" + std::to_string(site)) / name; }
    // Waits for a DUT: EOT.ini.
    void wait(int site) const { touch(file(site, "EOT.ini")); }
    // Takes the DUT offered: EOT.ini and Status.ini go.
    void take(int site) const
    {
        fs::remove(file(site, "EOT.ini"));
        fs::remove(file(site, "Status.ini"));
    }
    // The result, then EOT.ini.
    void answer(int site, const std::string& sn) const
    {
        write(file(site, "Status.ini"), "[Status]\r\nTestResult=PASS\r\nBIN=1\r\nSN=" + sn + "\r\n");
        touch(file(site, "EOT.ini"));
    }
    // The SN the station starts the DUT under: Barcode.ini's, read once the
    // hand-over ended ("NO_PROVIDE" when it has none).
    std::string started_sn(int site) const
    {
        return zvbttool::platform::ini_read_string(file(site, "Barcode.ini"), "Data", "SN", "NO_PROVIDE");
    }
    bool offered(int site) const { return fs::exists(file(site, "SOT.ini")); }
    std::string barcode(int site) const { return zv_test::scratch_dir::read(file(site, "Barcode.ini")); }

    static void write(const fs::path& file, const std::string& bytes)
    {
        const fs::path temporary = file.string() + ".new";
        std::FILE* out = std::fopen(temporary.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        fs::rename(temporary, file);
    }
    static void touch(const fs::path& file) { write(file, ""); }

private:
    fs::path folder;
};

// A lot on a scratch folder, what it says kept; no pause between DUTs.
class lot_on_hand_station : public ::testing::Test {
protected:
    lot_on_hand_station()
        : folder(dir.file("ats")),
          station((fs::create_directories(folder / "SITE1"), fs::create_directories(folder / "SITE2"), folder)),
          lot(folder, "OP7", [this](const std::string& line) { said.push_back(line); }, {0ms, 2s})
    {
    }

    // The lines said that hold the text.
    int said_with(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : said)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    std::string all_said() const
    {
        std::string text;
        for (const std::string& line : said)
            text += line + "\n";
        return text;
    }

    // One step on a thread of its own: a step that would block on a pipe
    // fails the test instead of hanging it (the pipe is then opened for
    // reading, which lets the step go on).
    bool step_returns(bool placing, const fs::path& pipe)
    {
        std::atomic<bool> done{false};
        std::thread stepping([&] {
            lot.step(placing);
            done = true;
        });
        const bool returned = zv_test::eventually([&] { return done.load(); }, 60000ms);
        if (!returned) {
            const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            stepping.join();
            if (reader >= 0)
                ::close(reader);
        } else {
            stepping.join();
        }
        return returned;
    }

    zv_test::scratch_dir dir;
    const fs::path folder;
    hand_station station;
    std::vector<std::string> said;
    pkx_ats_lot lot;
};

// What someone put where the handler writes a file of a site.
enum class stranger { pipe, folder, link };

struct stranger_case {
    const char* name;   // Barcode.ini or SOT.ini
    stranger kind;
    const char* why;
};

constexpr stranger_case stranger_cases[] = {
    {"Barcode.ini", stranger::pipe, "a named pipe, not a regular file"},
    {"Barcode.ini", stranger::folder, "a folder, not a regular file"},
    {"Barcode.ini", stranger::link, "a symbolic link stands at its name"},
    {"SOT.ini", stranger::pipe, "a named pipe, not a regular file"},
    {"SOT.ini", stranger::folder, "a folder, not a regular file"},
    {"SOT.ini", stranger::link, "a symbolic link stands at its name"},
};

// Site 1's file is taken by something else: site 1 is offered nothing, said
// once with the file and why, and what stands there is left as it was (a
// link's target not made); site 2 gets its DUTs all along, and site 1 gets the
// next DUT once its file is mended.
TEST_F(lot_on_hand_station, AStrangeFileAtOneSiteStopsOnlyThatSiteAndIsSaidOnce)
{
    for (const stranger_case& entry : stranger_cases) {
        SCOPED_TRACE(std::string(entry.name) + ": " + entry.why);
        said.clear();
        const fs::path at = station.file(1, entry.name);
        const fs::path outside = dir.file("outside.ini");
        fs::remove(at);
        if (entry.kind == stranger::pipe)
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        else if (entry.kind == stranger::folder)
            fs::create_directory(at);
        else
            fs::create_symlink(outside, at);
        station.wait(1);
        station.wait(2);

        ASSERT_TRUE(step_returns(true, at)) << "a step waited on " << at;
        ASSERT_TRUE(step_returns(true, at));
        EXPECT_TRUE(station.offered(2)) << all_said();
        EXPECT_EQ(said_with("SITE 1: SN-"), 1) << all_said();
        EXPECT_EQ(said_with(" cannot be placed: " + at.string() + ": " + entry.why), 1) << all_said();
        EXPECT_FALSE(fs::exists(outside)) << "written through the link";
        const auto kind = fs::symlink_status(at).type();
        EXPECT_EQ(kind, entry.kind == stranger::pipe     ? fs::file_type::fifo
                        : entry.kind == stranger::folder ? fs::file_type::directory
                                                         : fs::file_type::symlink)
            << "what stood at the name was replaced";

        // Site 2's DUT is handed over and answered while site 1's file stays.
        station.take(2);
        lot.step(true);
        EXPECT_FALSE(station.offered(2));
        station.answer(2, "site 2");
        lot.step(true);
        EXPECT_EQ(said_with("SITE 2 site 2 PASS BIN 1"), 1) << all_said();

        // Mended: site 1 gets the DUT it was refused.
        fs::remove(at);
        lot.step(true);
        ASSERT_TRUE(station.offered(1)) << all_said();
        EXPECT_NE(station.barcode(1).find("SN=SN-"), std::string::npos);
        // Both sites' offers taken and answered, so the next case starts clean.
        for (int site = 1; site <= 2; ++site) {
            ASSERT_TRUE(station.offered(site)) << site;
            station.take(site);
        }
        lot.step(true);
        for (int site = 1; site <= 2; ++site)
            station.answer(site, "done");
        lot.step(false);
        EXPECT_FALSE(lot.holding()) << all_said();
        for (int site = 1; site <= 2; ++site) {
            fs::remove(station.file(site, "EOT.ini"));
            fs::remove(station.file(site, "Status.ini"));
        }
    }
}

// A site folder replaced by a link to a folder outside (which looks like a
// waiting site): nothing is written there, site 1 is said once, site 2 goes
// on. A Status.ini that is a link is not read through.
TEST_F(lot_on_hand_station, ALinkAtASiteFolderOrStatusGetsNothingWrittenOrReadThroughIt)
{
    const fs::path outside = dir.file("outside");
    fs::create_directory(outside);
    hand_station::touch(outside / "EOT.ini");
    fs::remove(folder / "SITE1");
    fs::create_symlink(outside, folder / "SITE1");
    station.wait(2);
    lot.step(true);
    lot.step(true);
    EXPECT_EQ(zv_test::scratch_dir::names(outside), std::set<std::string>{"EOT.ini"});
    EXPECT_EQ(said_with("SITE 1: its files cannot be read: " + (folder / "SITE1").string() +
                        ": a symbolic link stands at its name"),
              1)
        << all_said();
    EXPECT_TRUE(station.offered(2));
    // A player made on the folder makes nothing through the link either.
    fs::remove(outside / "EOT.ini");
    const pkx_ats_player player(folder);
    EXPECT_FALSE(player.ready(1));
    EXPECT_TRUE(zv_test::scratch_dir::names(outside).empty());

    // Site 2's DUT is taken; its result comes as a link to a file outside.
    station.take(2);
    lot.step(true);
    hand_station::write(outside / "Status.ini", "[Status]\r\nTestResult=PASS\r\nBIN=1\r\nSN=SN-0001\r\n");
    fs::create_symlink(outside / "Status.ini", station.file(2, "Status.ini"));
    hand_station::touch(station.file(2, "EOT.ini"));
    lot.step(true);
    lot.step(true);
    EXPECT_EQ(said_with("PASS BIN"), 0) << all_said();
    EXPECT_EQ(said_with("SITE 2 SN-0001: its result cannot be read: " + station.file(2, "Status.ini").string() +
                        ": a symbolic link stands at its name"),
              1)
        << all_said();
    EXPECT_TRUE(lot.holding());
    EXPECT_FALSE(player.result(2).has_value());
}

// A station killed while it tests a DUT, and a new one started on the
// folder: the DUT is said to have had no result and the site gets the next
// DUT as soon as the new station waits; its result comes back as usual.
TEST_F(lot_on_hand_station, ADutHeldByAVanishedStationIsSaidAndTheNextStationGetsANewDut)
{
    station.wait(1);
    lot.step(true);
    ASSERT_TRUE(station.offered(1));
    station.take(1);
    lot.step(true);
    ASSERT_FALSE(station.offered(1)) << "the hand-over ends";
    ASSERT_TRUE(lot.holding());
    // Killed while testing: nothing changes on the files, nothing is said.
    lot.step(true);
    EXPECT_TRUE(said.empty()) << all_said();

    // The next station waits (no Status.ini): the DUT is said, a new one offered.
    station.wait(1);
    lot.step(true);
    EXPECT_EQ(said_with("SITE 1 SN-0001: its result never came back"), 1) << all_said();
    ASSERT_TRUE(station.offered(1));
    EXPECT_NE(station.barcode(1).find("SN=SN-0002"), std::string::npos) << station.barcode(1);
    station.take(1);
    lot.step(true);
    station.answer(1, "SN-0002");
    lot.step(true);
    EXPECT_EQ(said_with("SITE 1 SN-0002 PASS BIN 1"), 1) << all_said();
    lot.finish();
    EXPECT_EQ(said.back(), "2 DUTs placed, 1 results came back, 0 under another SN");
    EXPECT_EQ(said_with("never came back"), 1) << all_said();
}

// Ending the lot while an offer stands: it is withdrawn (SOT.ini goes), and
// an offer the station took meanwhile waits for its result.
TEST_F(lot_on_hand_station, EndingThePlacingWithdrawsAnOfferAndKeepsATakenOne)
{
    station.wait(1);
    station.wait(2);
    lot.step(true);
    ASSERT_TRUE(station.offered(1) && station.offered(2));
    station.take(2);
    lot.step(false);
    EXPECT_FALSE(station.offered(1));
    EXPECT_FALSE(station.offered(2));
    EXPECT_TRUE(lot.holding()) << "site 2's DUT was taken";
    station.answer(2, "SN-0002");
    lot.step(false);
    EXPECT_FALSE(lot.holding());
    lot.finish();
    EXPECT_EQ(said.back(), "1 DUTs placed, 1 results came back, 0 under another SN") << all_said();
}

// What someone does to a site's Barcode.ini while the handler places a DUT there.
struct barcode_meddling {
    const char* name;
    bool before_take;            // done while the offer stands, else once the DUT was taken
    const char* replaced_with;   // the new Barcode.ini; nullptr: removed
    const char* answered_sn;     // the SN the station then answers under
};

constexpr barcode_meddling barcode_meddlings[] = {
    {"rewritten after the take", false, "[Data]\r\nOP_ID=OP7\r\nSN=SN-9999\r\n", "SN-9999"},
    {"removed before the take", true, nullptr, "NO_PROVIDE"},
};

// The station answers site 2's DUT under an SN that is not the one placed
// there: that result is named with both SNs and counted apart, never as the
// placed DUT's result; site 1's own answer still counts as came back.
TEST_F(lot_on_hand_station, AResultUnderAnotherSnIsNamedAndCountedApart)
{
    for (const barcode_meddling& entry : barcode_meddlings) {
        SCOPED_TRACE(entry.name);
        said.clear();
        pkx_ats_lot fresh(folder, "OP7", [this](const std::string& line) { said.push_back(line); }, {0ms, 2s});
        station.wait(1);
        station.wait(2);
        fresh.step(true);
        ASSERT_TRUE(station.offered(1) && station.offered(2)) << all_said();
        const std::string placed = "SN-0002";
        ASSERT_EQ(station.started_sn(2), placed);
        const auto meddle = [&] {
            if (entry.replaced_with == nullptr)
                fs::remove(station.file(2, "Barcode.ini"));
            else
                hand_station::write(station.file(2, "Barcode.ini"), entry.replaced_with);
        };
        if (entry.before_take)
            meddle();
        for (int site = 1; site <= 2; ++site)
            station.take(site);
        fresh.step(true);
        ASSERT_FALSE(station.offered(2)) << all_said();
        if (!entry.before_take)
            meddle();
        const std::string started = station.started_sn(2);
        EXPECT_EQ(started, entry.answered_sn);
        station.answer(1, station.started_sn(1));
        station.answer(2, started);
        fresh.step(false);
        EXPECT_FALSE(fresh.holding()) << all_said();
        fresh.finish();

        EXPECT_EQ(said_with("SITE 1 SN-0001 PASS BIN 1"), 1) << all_said();
        EXPECT_EQ(said_with("SITE 2 " + placed + ": the result came back under " + started), 1) << all_said();
        EXPECT_EQ(said_with("never came back"), 0) << all_said();
        EXPECT_EQ(said.back(), "2 DUTs placed, 1 results came back, 1 under another SN") << all_said();
        for (int site = 1; site <= 2; ++site) {
            fs::remove(station.file(site, "EOT.ini"));
            fs::remove(station.file(site, "Status.ini"));
        }
    }
}

// The player's reads are bounded and never open a pipe; its writes replace a
// regular file only.
TEST(pkx_ats_player, ReadsAreBoundedAndNeverWaitOnAPipe)
{
    zv_test::scratch_dir dir;
    const fs::path site = dir.file("SITE1");
    fs::create_directory(site);
    const zvsim::handler::site_folder files(site);
    hand_station::write(site / "big.ini", std::string(zvsim::handler::site_file_limit + 1, 'x'));
    EXPECT_EQ(files.read("big.ini").refusal,
              (site / "big.ini").string() + ": larger than " + std::to_string(zvsim::handler::site_file_limit) +
                  " bytes");
    ASSERT_EQ(::mkfifo((site / "pipe.ini").c_str(), 0600), 0);
    EXPECT_EQ(files.read("pipe.ini").refusal, (site / "pipe.ini").string() + ": a named pipe, not a regular file");
    EXPECT_EQ(files.remove("pipe.ini"), (site / "pipe.ini").string() + ": a named pipe, not a regular file");
    EXPECT_EQ(files.read("none.ini").status, zvsim::handler::site_entry::missing);
    EXPECT_EQ(files.replace("big.ini", "small"), "");
    EXPECT_EQ(files.read("big.ini").bytes, "small");
    EXPECT_EQ(zvsim::handler::site_folder(dir.file("missing")).read("EOT.ini").status,
              zvsim::handler::site_entry::missing);
}

}  // namespace test_pkx_ats_player
