#pragma once
// Replaces the library's sleep for as long as the object lives: every pause is
// recorded and returns at once, so no test waits in real time. One recorder at
// a time; pauses may be asked for from any thread.

#include <cstdint>
#include <vector>

#include "zvbttool/platform/sleep.h"

namespace zv_test {

class sleep_recorder {
public:
    sleep_recorder();
    ~sleep_recorder();
    sleep_recorder(const sleep_recorder&) = delete;
    sleep_recorder& operator=(const sleep_recorder&) = delete;

    // The pauses asked for since the recorder started (or was last cleared), in ms.
    std::vector<std::uint32_t> pauses() const;
    void clear();

private:
    zvbttool::platform::sleep_function previous;
};

}  // namespace zv_test
