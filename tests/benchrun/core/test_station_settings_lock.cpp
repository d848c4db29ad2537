// One station on a settings folder: while a station holds its folder a
// second start there is refused, naming the settings file and how to run a
// second station; the holder's own writes to the store go on; the folder is
// free again once the holder is gone. (tests/benchrun/ui/test_station_main.cpp
// runs the two stations as two processes.)

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "benchrun/core/station_settings_lock.h"
#include "support/scratch_dir.h"
#include "support/scratch_settings_store.h"
#include "zvbttool/platform/settings_store.h"

namespace test_station_settings_lock {

using namespace zvbttool;
using namespace zvbttool::benchrun;

TEST(StationSettingsLock, ASecondStationOnTheFolderIsRefusedWhileTheFirstHoldsIt)
{
    zv_test::scratch_settings_store store;
    auto first = std::make_unique<station_settings_lock>(lock_station_settings());
    ASSERT_TRUE(first->lock.held());
    EXPECT_EQ(first->refusal, "");
    EXPECT_EQ(first->unguarded, "");
    EXPECT_EQ(station_lock_file(), store.root() / "ZVKM" / "Benchrun2.station.lock");

    const station_settings_lock second = lock_station_settings();
    EXPECT_FALSE(second.lock.held());
    EXPECT_EQ(second.refusal, "another station runs on the settings file " +
                                  (store.root() / "ZVKM" / "Benchrun2.ini").string() +
                                  "\nA second station needs a settings folder of its own: start it with "
                                  "XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun).");
    EXPECT_EQ(second.unguarded, "");

    // The holder's own saves are not held up by its lock.
    EXPECT_EQ(platform::settings_write_value("PasswdCheck", "x"), 0);
    EXPECT_EQ(platform::settings_read_value("PasswdCheck"), std::optional<std::string>("x"));

    first.reset();
    const station_settings_lock next = lock_station_settings();
    EXPECT_TRUE(next.lock.held());
    EXPECT_EQ(next.refusal, "");
}

TEST(StationSettingsLock, ASettingsFolderThatCannotBeMadeLetsTheStationStartUnguarded)
{
    zv_test::scratch_dir dir;
    const auto plain = dir.write("plain", "");
    const auto previous = platform::set_settings_store_root(plain);
    const station_settings_lock settings = lock_station_settings();
    platform::set_settings_store_root(previous);
    EXPECT_FALSE(settings.lock.held());
    EXPECT_EQ(settings.refusal, "");
    EXPECT_EQ(settings.unguarded, "cannot lock " + (plain / "ZVKM" / "Benchrun2.station.lock").string() +
                                      ": Not a directory; a second station on this settings folder would not be "
                                      "refused");
}

}  // namespace test_station_settings_lock
