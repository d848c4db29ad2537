// Linked into every station test program: for the whole run the station's
// program folder (where its default log, PKX ATS and audio log folders lie)
// is a scratch folder of the program's own, removed at its end, so no test
// leaves a Log folder beside the test programs. A child process the tests
// start (this program again) gets one of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "benchrun/base/conversions.h"
#include "support/scratch_dir.h"

namespace {

class scratch_program_folder final : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        folder = std::make_unique<zv_test::scratch_dir>();
        previous = zvbttool::benchrun::set_exe_directory(folder->path().string());
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        zvbttool::benchrun::set_exe_directory(previous);
        folder.reset();
    }

private:
    std::unique_ptr<zv_test::scratch_dir> folder;
    std::string previous;
};

[[maybe_unused]] const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new scratch_program_folder);
    return true;
}();

}  // namespace
