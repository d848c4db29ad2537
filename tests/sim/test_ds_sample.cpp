// vds FOLDER: a sample already there (an edited DEMO.ini) is kept unless --force.

#include <gtest/gtest.h>

#include <string>

#include "sim/scribbet_ds/ds_sample.h"
#include "support/scratch_dir.h"

namespace test_ds_sample {

// Checks the message that names the sample files already in a folder: empty when none is there,
// then with one file and with the full sample.
TEST(ds_sample, files_of_a_sample_already_there_are_named)
{
    zv_test::scratch_dir dir;
    EXPECT_EQ(zvsim::scribbet_ds::sample_files_in_the_way(dir.path()), "");
    std::filesystem::create_directories(dir.file("DS"));
    dir.write("DS/DEMO.ini", "edited");
    EXPECT_EQ(zvsim::scribbet_ds::sample_files_in_the_way(dir.path()),
              "DS/DEMO.ini is already in " + dir.path().string() + "; --force overwrites it");

    zvsim::scribbet_ds::sample_files files;
    // Writing succeeds although DS/DEMO.ini exists, so a caller that wants to keep an edited file
    // has to ask sample_files_in_the_way first.
    ASSERT_TRUE(zvsim::scribbet_ds::write_sample(dir.path(), files));
    EXPECT_EQ(zvsim::scribbet_ds::sample_files_in_the_way(dir.path()),
              "files/demo.bin, files/demo.ipf, files/flash.hex, files/app_code.hex and DS/DEMO.ini are already in " +
                  dir.path().string() + "; --force overwrites them");
}

}  // namespace
