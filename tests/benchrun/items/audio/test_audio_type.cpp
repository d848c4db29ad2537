// The audio group's binding order, its answers without devices or for an item
// not built yet, and the text forms of the application-mode record.

#include <gtest/gtest.h>

#include <vector>

#include "benchrun/items/audio/app_audio_params.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/core/step_result.h"

namespace br = zvbttool::benchrun;

namespace test_audio_type {

TEST(AudioType, BindsThe34ItemsInOrder)
{
    const std::vector<std::uint32_t> order = {7300, 7255, 7270, 7260, 7262, 7264, 7250, 7400, 7450, 7455, 7460, 7462,
                                              7464, 7466, 7468, 7170, 7150, 7175, 7155, 7165, 7145, 7160, 7140, 7200,
                                              7180, 7205, 7185, 7172, 7177, 7162, 7167, 7202, 7207, 7467};
    std::vector<std::uint32_t> bound;
    for (const auto& row : br::audio_type::bindings()) {
        bound.push_back(row.item);
        // Titles carrying a name name the item function.
        const std::string title = row.title;
        if (title.rfind("item_", 0) == 0) {
            EXPECT_EQ(title.substr(0, title.find('(')), row.function);
        }
    }
    EXPECT_EQ(bound, order);
    EXPECT_STREQ(br::audio_type::bindings()[1].title, "Audio Test with AMP (KW6102_201)");
}

TEST(AudioType, AnswersWithoutDevicesOrForAnItemNotBuilt)
{
    const auto group = br::make_audio_type(nullptr, 1, {}, {});
    EXPECT_EQ(group->group, br::group_audio);
    EXPECT_EQ(group->last_dut_status, 0);
    const auto without = group->run_item(7140, "", {});
    EXPECT_EQ(br::errline_code_text(without), br::errline_code_text(br::instrument_point_failure(7140)));
    EXPECT_EQ(without.message, "instrument point");

    // Every item of the table not built yet stays out of the map.
    for (const auto& row : br::audio_type::bindings())
        EXPECT_EQ(group->items.count(row.item), row.built ? 1u : 0u) << row.item;
    const auto unbuilt = group->element_type::run_item(7140, "", {});
    EXPECT_EQ(unbuilt.message, "NOT register test item");
    EXPECT_EQ(br::errline_code_text(unbuilt), "0000-97");
}

TEST(AppAudioParams, ColumnsAndSummary)
{
    br::app_audio_params params;
    params.TOTAL_RECORD_TIME = 5;
    params.PWR_FFT_LEFT = 71.23456;
    params.PWR_FFT_RIGHT = -3.5;
    params.NOISE_UP_VAL = 120.0;
    params.NOISE_DOWN_VAL = -118.00004;
    EXPECT_EQ(br::format_audio_column(params.TOTAL_RECORD_TIME), "5");
    EXPECT_EQ(br::format_audio_column(params.PWR_FFT_RIGHT), "-3.5000");
    EXPECT_EQ(br::format_audio_summary(params),
              "left pwr=71.2346, right pwr=-3.5000, noise up=120.0000, noise down=-118.0000");
}

}  // namespace
