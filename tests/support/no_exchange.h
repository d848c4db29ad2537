#pragma once
// Writes through a folder held, as on a file system that takes no exchange
// (some network and FUSE file systems): the platform's seam
// (set_rename_flags_refused) makes every rename with RENAME_EXCHANGE or
// RENAME_NOREPLACE fail with EINVAL. CTest runs the programs of those tests
// a second time, filtered to them, with ZV_TEST_NO_EXCHANGE set; the global
// environment below turns it into the seam for the whole run (a test's
// child process inherits it). A test that needs the exchange by nature
// skips there (without_exchange_run), naming why; a test of the rename path
// in any run sets the seam itself (no_exchange_scope).

#include <cstdlib>

#include <gtest/gtest.h>

#include "zvbttool/platform/atomic_file.h"

namespace zv_test {

// This run is the one without the exchange.
inline bool without_exchange_run()
{
    const char* set = std::getenv("ZV_TEST_NO_EXCHANGE");
    return set != nullptr && *set != '\0';
}

class no_exchange_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (without_exchange_run())
            (void)zvbttool::platform::set_rename_flags_refused(true);
    }
};

// Registered once per test program that includes this file.
inline ::testing::Environment* const no_exchange_registered =
    ::testing::AddGlobalTestEnvironment(new no_exchange_environment);

// While it lives, the writes take no exchange; the setting before comes back after.
class no_exchange_scope {
public:
    no_exchange_scope() : previous(zvbttool::platform::set_rename_flags_refused(true)) {}
    ~no_exchange_scope() { (void)zvbttool::platform::set_rename_flags_refused(previous); }
    no_exchange_scope(const no_exchange_scope&) = delete;
    no_exchange_scope& operator=(const no_exchange_scope&) = delete;

private:
    bool previous;
};

}  // namespace zv_test
