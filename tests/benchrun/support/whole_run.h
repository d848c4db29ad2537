#pragma once
// What a test of a whole run (its fixed steps real) needs besides its script
// and devices: a silent alarm, an address range of ten (fixed_steps_rig.h)
// with no address in use, and the checks of what the run posted and planned.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/support/fixed_steps_rig.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/tone.h"

namespace zv_test {

// Lives for the whole test, the testers' lifetimes inside it.
class whole_run_settings {
public:
    whole_run_settings()
        : previous_tone(zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; }))
    {
        fixed_steps::publish_address_range(10);
    }
    ~whole_run_settings() { zvbttool::platform::set_tone_player(previous_tone); }
    whole_run_settings(const whole_run_settings&) = delete;
    whole_run_settings& operator=(const whole_run_settings&) = delete;

private:
    zvbttool::platform::tone_player previous_tone;
};

// The run results posted, each expected to be a pass (a failure posts its code text).
inline int passing_results(const recording_callback& notes)
{
    int results = 0;
    for (const auto& info : notes.posts()) {
        if (info.kind == zvbttool::benchrun::ui_info::kind_result) {
            ++results;
            EXPECT_TRUE(info.text.empty()) << info.text;
        }
    }
    return results;
}

// The texts of the run results posted, sorted (a pass posts an empty text).
inline std::vector<std::string> sorted_result_texts(const recording_callback& notes)
{
    std::vector<std::string> texts;
    for (const auto& info : notes.posts())
        if (info.kind == zvbttool::benchrun::ui_info::kind_result)
            texts.push_back(info.text);
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The calls of a board's log that name the operation, in order.
inline std::vector<std::string> calls_of(const std::vector<std::string>& board_log, const std::string& operation)
{
    std::vector<std::string> calls;
    for (const std::string& call : board_log)
        if (call.rfind(operation + "(", 0) == 0)
            calls.push_back(call);
    return calls;
}

// Every trace line on the standard output when the test has failed so far.
inline void show_traces_on_failure(const trace_capture& traces)
{
    if (::testing::Test::HasFailure())
        for (const auto& line : traces.lines())
            std::cout << line << "\n";
}

// The keys of a plan that are among the wanted ones, in plan order.
inline std::vector<std::uint32_t> keys_among(const std::vector<std::uint32_t>& plan,
                                             const std::vector<std::uint32_t>& wanted)
{
    std::vector<std::uint32_t> found;
    for (const std::uint32_t key : plan)
        if (std::find(wanted.begin(), wanted.end(), key) != wanted.end())
            found.push_back(key);
    return found;
}

}  // namespace zv_test
