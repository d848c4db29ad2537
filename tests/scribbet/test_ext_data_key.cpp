/*
 * Checks that renewing the key of an extended data block gives distinct keys and respects the
 * box's renewal flag. The fixture swaps the platform clock and sleep for fakes that share one
 * millisecond counter, so a wait inside the renewal is what moves time on and no test really
 * sleeps. Each test builds a parameter box with a key and an optional flag, then passes it with a
 * set of used keys that successful renewals add to.
 */
#include <gtest/gtest.h>

#include "scribbet/ext_data_key.h"
#include "scribbet/keywords.h"
#include "zvbttool/platform/seconds_clock.h"
#include "zvbttool/platform/sleep.h"

namespace test_ext_data_key {

using namespace zvbttool::scribbet;
namespace platform = zvbttool::platform;

// A clock that moves only when the renewal pauses.
std::int64_t fake_ms = 0;
std::int64_t fake_seconds() { return 0x65000000 + fake_ms / 1000; }
void fake_sleep(std::uint32_t ms) { fake_ms += ms; }

class ExtDataKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_ms = 0;
        // Both sources are process-wide, so the earlier ones are kept and put back in TearDown;
        // otherwise later tests would run on frozen time.
        previous_clock = platform::set_seconds_source(&fake_seconds);
        previous_sleep = platform::set_sleep_function(&fake_sleep);
    }
    void TearDown() override
    {
        platform::set_seconds_source(previous_clock);
        platform::set_sleep_function(previous_sleep);
    }

    static param_handle block_box(const wchar_t* key, const param_any& flag)
    {
        param_handle box = CInfoParamBox::Create(L"FILEIMAGE");
        box->AddItem(kw::P_VALUE, std::wstring(key));
        // An empty param_any means no flag item at all, which differs from a flag set to false:
        // the first makes the renewal fail, the second keeps the key.
        if (!std::holds_alternative<std::monostate>(flag))
            box->AddItem(kw::FLASHDATA_REKEY, flag);
        return box;
    }

    platform::seconds_source previous_clock = nullptr;
    platform::sleep_function previous_sleep = nullptr;
};

TEST_F(ExtDataKey, TwoRenewalsInOneSecondGiveTwoKeys)
{
    text_set used;
    const param_handle first = block_box(L"OLD1", true);
    const param_handle second = block_box(L"OLD2", true);
    bool renewed = false;
    std::wstring key;
    ASSERT_TRUE(renew_ext_data_key(kw::FLASHDATA, first, used, renewed, key));
    EXPECT_TRUE(renewed);
    EXPECT_EQ(key, L"65000000");
    // The clock still reads 0x65000000 and that key is in the set, so the call has to sleep until
    // fake_ms reaches 1000 and the seconds turn to 0x65000001.
    ASSERT_TRUE(renew_ext_data_key(kw::FLASHDATA, second, used, renewed, key));
    EXPECT_TRUE(renewed);
    EXPECT_EQ(key, L"65000001");
    EXPECT_GE(fake_ms, 1000);
    EXPECT_EQ(used, (text_set{L"65000000", L"65000001"}));

    // The box holds the new key and its flag is cleared: the next call keeps it.
    std::wstring stored;
    ASSERT_TRUE(first->GetChildValue(kw::P_VALUE, stored));
    EXPECT_EQ(stored, L"65000000");
    bool flag = true;
    ASSERT_TRUE(first->GetChildValue(kw::FLASHDATA_REKEY, flag));
    EXPECT_FALSE(flag);
    ASSERT_TRUE(renew_ext_data_key(kw::FLASHDATA, first, used, renewed, key));
    EXPECT_FALSE(renewed);
    EXPECT_EQ(key, L"65000000");
}

TEST_F(ExtDataKey, ClearedFlagKeepsAKeyAlreadyUsed)
{
    text_set used{L"ABCDEF01"};
    bool renewed = true;
    std::wstring key;
    ASSERT_TRUE(renew_ext_data_key(kw::FLASHDATA, block_box(L"ABCDEF01", false), used, renewed, key));
    EXPECT_FALSE(renewed);
    EXPECT_EQ(key, L"ABCDEF01");
    EXPECT_EQ(used.size(), 1u);
    // A flag given as text reads as a boolean too.
    ASSERT_TRUE(renew_ext_data_key(kw::FLASHDATA, block_box(L"K", std::wstring(L"false")), used, renewed, key));
    EXPECT_EQ(key, L"K");
}

TEST_F(ExtDataKey, BoxWithoutFlagFails)
{
    text_set used;
    bool renewed = true;
    std::wstring key = L"untouched";
    EXPECT_FALSE(renew_ext_data_key(kw::FLASHDATA, block_box(L"K", param_any()), used, renewed, key));
    // A failed call still sets renewed to false but leaves the key as it was.
    EXPECT_FALSE(renewed);
    EXPECT_EQ(key, L"untouched");
    // The flag of another kind is not this kind's flag.
    EXPECT_FALSE(renew_ext_data_key(kw::RAW, block_box(L"K", true), used, renewed, key));
    EXPECT_TRUE(used.empty());
}

}  // namespace
