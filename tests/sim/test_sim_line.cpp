// vline --folder DIR: an operator's line.ini or line.msf in the folder is kept
// unless --force.

#include <gtest/gtest.h>

#include <cerrno>

#include "sim/line/sim_line.h"
#include "support/eventually.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/transport/flashport_frame.h"
#include "support/scratch_dir.h"

namespace test_sim_line {

namespace wire = zvbttool::zvbtdev::flashport_wire;

TEST(sim_line, files_in_the_way_are_named)
{
    zv_test::scratch_dir dir;
    EXPECT_EQ(zvsim::line_files_in_the_way(dir.path()), "");
    EXPECT_EQ(zvsim::line_files_in_the_way(dir.file("not yet made")), "");
    dir.write("line.msf", "x");
    EXPECT_EQ(zvsim::line_files_in_the_way(dir.path()),
              "line.msf is already in " + dir.path().string() + "; --force overwrites it");
    dir.write("line.ini", "x");
    EXPECT_EQ(zvsim::line_files_in_the_way(dir.path()),
              "line.ini and line.msf are already in " + dir.path().string() + "; --force overwrites them");
}

TEST(sim_line, a_device_returns_to_idle_when_its_host_closes_the_port)
{
    zvsim::sim_line line(1, 0);
    const zvbttool::byte_vector frame = wire::encode_frame({0x70, 0x01});
    zvbttool::platform::serial_port host;
    ASSERT_EQ(host.open(line.port(0), 115200, {}).error, 0);
    ASSERT_EQ(host.write(frame.data(), frame.size() - 1).error, 0);
    ASSERT_TRUE(zv_test::eventually([&] { return !line.core(0).idle(); }));

    // Another program's open fails and closes: the host's session goes on.
    zvbttool::platform::serial_port other;
    EXPECT_EQ(other.open(line.port(0), 115200, {}).error, EBUSY);
    ASSERT_EQ(host.write(frame.data() + frame.size() - 1, 1).error, 0);
    ASSERT_TRUE(zv_test::eventually([&] { return line.core(0).commands().size() == 1; }));

    // The host closes mid-request: the device drops it, as if unplugged.
    ASSERT_EQ(host.write(frame.data(), frame.size() - 1).error, 0);
    ASSERT_TRUE(zv_test::eventually([&] { return !line.core(0).idle(); }));
    host.close();
    EXPECT_TRUE(zv_test::eventually([&] { return line.core(0).idle(); }));
}

}  // namespace
