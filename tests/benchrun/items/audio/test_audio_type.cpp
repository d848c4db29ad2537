// The audio group's binding order, its answers without devices or for an
// unbound number, and the text forms of the application-mode record.

#include <gtest/gtest.h>

#include <vector>

#include "benchrun/items/audio/app_audio_params.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/core/step_result.h"
#include "benchrun/core/tester.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "zvbttool/dut/dutbase.h"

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

    // Every row of the table that binds a function is in the map, no other.
    for (const auto& row : br::audio_type::bindings())
        EXPECT_EQ(group->items.count(row.item), row.built ? 1u : 0u) << row.item;
}

// With its devices the group runs what it binds and refuses any other number.
TEST(AudioType, WithItsDevicesAnUnboundNumberIsNotRegistered)
{
    const auto dut = zvbttool::zvbtdev::dutbase_type::create(L"/dev/ttyZV_AUDIO", 115200, 0x02908A03);
    const zvbttool::handle<zvbttool::zvbtdev::test_board_type> board(new zv_test::board_double);
    const zvbttool::handle<br::tester> owner(new br::tester(1, {}, dut, board, {}));
    br::register_items(*owner);
    const auto group = br::make_audio_type(owner.get(), 1, dut, board);
    ASSERT_TRUE(group->has_handles());
    for (const std::uint32_t item : {7141u, 7000u, 1025u}) {
        const auto unbound = group->run_item(item, "RETRY 0", {});
        EXPECT_EQ(br::errline_code_text(unbound) + " " + unbound.message, "0000-97 NOT register test item") << item;
    }
    // A bound number reaches its item: 7140 reads its parameters (none: 98).
    EXPECT_EQ(br::errline_code_text(group->run_item(7140, "", {})), "7140-98");
}

// The tester's registry forwards the audio keys to its audio group.
TEST(AudioType, TheTestersRegistryForwardsItem7140ToTheGroup)
{
    const auto dut = zvbttool::zvbtdev::dutbase_type::create(L"/dev/ttyZV_AUDIO", 115200, 0x02908A03);
    const zvbttool::handle<zvbttool::zvbtdev::test_board_type> board(new zv_test::board_double);
    const zvbttool::handle<br::tester> owner(new br::tester(1, {}, dut, board, {}));
    br::register_items(*owner);
    ASSERT_EQ(owner->registry.count(7140000), 1u);
    const auto result = owner->registry.at(7140000)(7140, "", {});
    EXPECT_EQ(br::errline_code_text(result), "7140-98");
    EXPECT_EQ(owner->get_result_value("714000:ITEM NO", br::kind_integer), "7140");

    // Without its devices the same key answers for the group: "instrument point".
    const zvbttool::handle<br::tester> bare(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*bare);
    const auto refused = bare->registry.at(7140000)(7140, "", {});
    EXPECT_EQ(br::errline_code_text(refused) + " " + refused.message, "7140-97 instrument point");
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
