#include <gtest/gtest.h>

#include "burnix/flash_config.h"

namespace {

TEST(settings, setters_store_text_forms)
{
    zvbttool::settings_map map;
    zvbttool::settings_set_bool(map, 6, true);
    zvbttool::settings_set_int(map, 49, -1);
    EXPECT_EQ(map[6], "on");
    EXPECT_EQ(map[49], "-1");
}

}  // namespace
