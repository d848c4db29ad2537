// The script the editor saves from its sample product (sim/scribbet_ds, the
// README's walkthrough), loaded by the station: the sample's items carry the
// editor's parameters, not all of those the station's checks require, and
// the refusal names them.

#include <gtest/gtest.h>

#include <string>

#include "benchrun/core/script_base.h"
#include "scribbet/ini_file.h"
#include "sim/scribbet_ds/ds_sample.h"
#include "support/fake_seconds_clock.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"

namespace test_editor_sample_script {

using namespace zvbttool;

TEST(editor_sample_script, the_station_refuses_its_item_20_naming_the_parameters_it_lacks)
{
    zv_test::fake_seconds_clock clock;   // the editor's block keys without waiting for the next second
    zv_test::scratch_dir dir;
    zvsim::scribbet_ds::sample_files files;
    ASSERT_TRUE(zvsim::scribbet_ds::write_sample(dir.path(), files));

    // The editor: read the definition, assemble the selected items, save.
    std::wstring error;
    scribbet::param_handle root;
    scribbet::item_name_map names;
    scribbet::item_name_map optional_items;
    scribbet::item_name_map selected_items;
    ASSERT_TRUE(scribbet::CIniFile::ReadIni(files.definition.wstring(), root, names, optional_items, selected_items,
                                            error))
        << to_multibyte(error);
    scribbet::script_line_map item_lines;
    scribbet::script_line_map kind_blocks;
    scribbet::text_list patch_lines;
    scribbet::text_list raw_lines;
    scribbet::text_list test_data_lines;
    const auto script = dir.file("DEMO.msf");
    ASSERT_TRUE(scribbet::CIniFile::CheckMPItem(root, item_lines, kind_blocks, patch_lines, raw_lines,
                                                test_data_lines, error, false)
                && scribbet::CIniFile::SaveMsf(L"DEMO", script.wstring(), root, item_lines, kind_blocks, patch_lines,
                                               raw_lines, test_data_lines, error))
        << to_multibyte(error);

    benchrun::script_base station;
    EXPECT_EQ(station.load(script.string()),
              "load test item 20 failed\n"
              "VERIFY is missing; VFYONLY is missing; none of these has a default");
    EXPECT_EQ(station.items().size(), 1u) << "item 10 passed before item 20";
}

}  // namespace
