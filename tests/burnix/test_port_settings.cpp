/*
 * Turns a slot's port name and "baudrate:blocksize" text into connection values and pins the error
 * text for the ways this can fail. The checks build a new job from a small settings map and call
 * the lookup directly.
 */
#include <gtest/gtest.h>

#include "burnix/tester.h"

namespace test_port_settings {

TEST(port_settings, parsing_table)
{
    // An empty half converts to 0, but text without a colon is a format error. 4294967295 would
    // fit in 32 bits and is still refused as a conversion error.
    const struct {
        const char* baud;
        const char* result;
        std::uint32_t rate;
        std::uint32_t block;
    } cases[] = {
        {"115200:32", "", 115200, 32},
        {"460800:240", "", 460800, 240},
        {"115200:", "", 115200, 0},
        {":32", "", 0, 32},
        {"115200", "[DEV 3] baudrate:blocksize format error", 0, 0},
        {"11a200:32", "[DEV 3] Convert baudrate value error 11a200", 0, 0},
        {"115200:3x", "[DEV 3] Convert blocksize value error 3x", 0, 0},
        {"4294967295:32", "[DEV 3] Convert baudrate value error 4294967295", 0, 0},
    };
    for (const auto& c : cases) {
        zvbttool::flash_config config;
        config.settings[zvbttool::key_port(3)] = "COM4";
        config.settings[zvbttool::key_baudrate(3)] = c.baud;
        zvbttool::handle<zvbttool::tester> job(new zvbttool::tester(3, config, {}));
        std::wstring port;
        std::uint32_t rate = 0;
        std::uint32_t block = 0;
        EXPECT_EQ(job->load_port_settings(port, rate, block), c.result) << c.baud;
        // The zeros in failing rows are fillers: the outputs are compared only when no error is
        // expected.
        if (*c.result == '\0') {
            EXPECT_EQ(port, L"COM4");
            EXPECT_EQ(rate, c.rate);
            EXPECT_EQ(block, c.block);
        }
    }
}

TEST(port_settings, missing_keys_and_slot)
{
    zvbttool::flash_config config;
    std::wstring port;
    std::uint32_t rate = 0;
    std::uint32_t block = 0;
    // With the same empty settings slot 8 and slot 1 give different errors, so the slot number is
    // judged before the settings are.
    EXPECT_EQ(zvbttool::handle<zvbttool::tester>(new zvbttool::tester(8, config, {}))->load_port_settings(port, rate, block),
              "[DEV 8] Get COM ID ERROR");
    EXPECT_EQ(zvbttool::handle<zvbttool::tester>(new zvbttool::tester(1, config, {}))->load_port_settings(port, rate, block),
              "[DEV 1] Get baudrate:blocksize ERROR");
    // With the rate present the error moves on to the port, so the rate is looked up first.
    config.settings[zvbttool::key_baudrate(1)] = "115200:32";
    EXPECT_EQ(zvbttool::handle<zvbttool::tester>(new zvbttool::tester(1, config, {}))->load_port_settings(port, rate, block),
              "[DEV 1] Get port number ERROR");
}

}  // namespace
