// vdut --link PATH: the path is the operator's. Only a symbolic link there is
// replaced, a missing folder is named, and on exit the link goes only while it
// is still the one the simulator made.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "sim/pty/path_link.h"
#include "sim/vdut/vdut.h"
#include "support/scratch_dir.h"

namespace test_path_link {

namespace fs = std::filesystem;

std::string refusal(const std::string& path, const std::string& target)
{
    try {
        zvsim::make_path_link(path, target);
    } catch (const zvsim::link_refused& e) {
        return e.what();
    }
    return {};
}

TEST(path_link, refuses_what_is_not_a_symbolic_link_and_names_a_missing_folder)
{
    zv_test::scratch_dir dir;
    const fs::path file = dir.write("notes.txt", "operator's notes");
    const fs::path folder = dir.file("empty");
    fs::create_directory(folder);

    EXPECT_EQ(refusal(file, "/dev/pts/99"),
              "cannot link " + file.string() + " to the pseudo-terminal: " + file.string() +
                  " exists and is not a symbolic link (left as it is)");
    EXPECT_EQ(zv_test::scratch_dir::read(file), "operator's notes");
    EXPECT_NE(refusal(folder, "/dev/pts/99"), "");
    EXPECT_TRUE(fs::is_directory(folder));

    const fs::path missing = dir.file("missing_dir") / "x";
    EXPECT_EQ(refusal(missing, "/dev/pts/99"), "cannot link " + missing.string() +
                                                   " to the pseudo-terminal: the folder " +
                                                   missing.parent_path().string() + " does not exist");
    const fs::path under_file = file / "x";
    EXPECT_EQ(refusal(under_file, "/dev/pts/99"),
              "cannot link " + under_file.string() + " to the pseudo-terminal: " + file.string() + " is not a folder");

    // A symbolic link (one an earlier run left) is replaced.
    const fs::path link = dir.file("port");
    fs::create_symlink("/dev/pts/98", link);
    EXPECT_EQ(refusal(link, "/dev/pts/99"), "");
    EXPECT_EQ(fs::read_symlink(link), "/dev/pts/99");
}

TEST(path_link, removes_only_the_link_it_made)
{
    zv_test::scratch_dir dir;
    const fs::path link = dir.file("port");
    zvsim::make_path_link(link, "/dev/pts/99");
    EXPECT_FALSE(zvsim::remove_path_link(link, "/dev/pts/98"));  // someone pointed it elsewhere
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(zvsim::remove_path_link(link, "/dev/pts/99"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    dir.write("port", "a file in its place");
    EXPECT_FALSE(zvsim::remove_path_link(link, "/dev/pts/99"));
    EXPECT_EQ(zv_test::scratch_dir::read(link), "a file in its place");
}

// The same through the virtual DUT, as vdut --link runs it.
TEST(path_link, the_virtual_dut_keeps_the_operators_files)
{
    zv_test::scratch_dir dir;
    const fs::path file = dir.write("notes.txt", "operator's notes");
    zvsim::vdut::pty_options options;
    options.link_path = file.string();
    EXPECT_THROW(zvsim::vdut::virtual_dut::on_pty(options), zvsim::link_refused);
    EXPECT_EQ(zv_test::scratch_dir::read(file), "operator's notes");

    const fs::path folder = dir.file("empty");
    fs::create_directory(folder);
    options.link_path = folder.string();
    EXPECT_THROW(zvsim::vdut::virtual_dut::on_pty(options), zvsim::link_refused);
    EXPECT_TRUE(fs::is_directory(folder));

    // Replaced while serving: what stands there on exit stays.
    const fs::path link = dir.file("port");
    options.link_path = link.string();
    auto dut = zvsim::vdut::virtual_dut::on_pty(options);
    EXPECT_TRUE(fs::is_symlink(link));
    fs::remove(link);
    dir.write("port", "written while vdut ran");
    dut.reset();
    EXPECT_EQ(zv_test::scratch_dir::read(link), "written while vdut ran");
}

}  // namespace
