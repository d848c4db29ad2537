#pragma once
// Checks that every extension-data id an item line of an MP script names
// (FLASHDATA, RAW, PATCHDATA, TESTDATA, APP_CODE_HEX followed by the id) is a
// block of the script, as the station needs it.

#include <gtest/gtest.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/util/parser.h"

namespace zv_test {

inline void expect_item_blocks_exist(const zvbttool::msf_item_map& items, const zvbttool::msf_extdata_map& blocks)
{
    for (const auto& [number, text] : items) {
        const auto tokens = zvbttool::make_parser(zvbttool::to_multibyte(text));
        const auto& list = tokens->tokens();
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            for (const char* kind : {"FLASHDATA", "RAW", "PATCHDATA", "TESTDATA", "APP_CODE_HEX"}) {
                if (list[i] == kind) {
                    EXPECT_TRUE(blocks.contains(zvbttool::to_wide(list[i + 1]))) << number << " " << kind;
                }
            }
        }
    }
}

}  // namespace zv_test
