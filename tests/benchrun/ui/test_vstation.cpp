// The station on the simulated rig as an operator starts it: vstation runs as
// a child in a scratch folder; the station's windows run in this process on
// the store and the serial roots vstation printed, APPLY and RUN both sites,
// and its log folder gets a PASS row per site.

#include <gtest/gtest.h>

#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/station_operator.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/sites/site_binding.h"
#include "support/qt_application.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/serial_list.h"
#include "zvbttool/platform/settings_store.h"

extern char** environ;

#ifndef ZV_VSTATION_PATH
#define ZV_VSTATION_PATH ""   // no rig program in this build: the test skips
#endif

namespace test_vstation {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// vstation as a child process, its standard output read up to the command it prints.
class vstation_child {
public:
    explicit vstation_child(const std::filesystem::path& folder, const char* option = nullptr)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string path = ZV_VSTATION_PATH;
        const std::string folder_text = folder.string();
        std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>("--folder"),
                                   const_cast<char*>(folder_text.c_str())};
        if (option != nullptr)
            argv.push_back(const_cast<char*>(option));
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stream = ::fdopen(out[0], "r");
        char line[1024];
        while (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr) {
            printed += line;
            if (std::string(line).find("scripts/run benchrun") != std::string::npos)
                break;
        }
    }
    ~vstation_child()
    {
        if (pid > 0 && exit_code() < 0)
            ::kill(pid, SIGKILL);
        if (stream != nullptr)
            std::fclose(stream);
    }
    vstation_child(const vstation_child&) = delete;
    vstation_child& operator=(const vstation_child&) = delete;

    // NAME=value words of the printed command.
    std::map<std::string, std::string> command_variables() const
    {
        std::map<std::string, std::string> variables;
        std::istringstream words(printed.substr(printed.rfind("XDG_CONFIG_HOME=")));
        for (std::string word; words >> word;) {
            const auto equals = word.find('=');
            if (equals != std::string::npos)
                variables[word.substr(0, equals)] = word.substr(equals + 1);
        }
        return variables;
    }

    // SIGTERM, then its exit status (-1 when it did not exit normally); what
    // it printed until then is read.
    int stop()
    {
        ::kill(pid, SIGTERM);
        const int code = exit_code();
        char line[1024];
        while (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr)
            printed += line;
        return code;
    }

    pid_t pid = -1;
    std::string printed;

private:
    int exit_code()
    {
        if (waited)
            return status;
        int raw = 0;
        if (::waitpid(pid, &raw, 0) != pid)
            return -1;
        waited = true;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status;
    }
    std::FILE* stream = nullptr;
    bool waited = false;
    int status = -1;
};

// What benchrun's start does with the environment vstation printed: the
// settings store and the serial roots, for as long as it lives.
class printed_environment {
public:
    explicit printed_environment(const std::map<std::string, std::string>& variables)
        : previous_store(platform::set_settings_store_root(variables.at("XDG_CONFIG_HOME"))),
          previous_roots(platform::set_usb_serial_roots({}))
    {
        refusal = platform::install_serial_roots_from_environment([&variables](const char* name) -> const char* {
            const auto found = variables.find(name);
            return found == variables.end() ? nullptr : found->second.c_str();
        });
        reset_station_store_for_tests();
        init_datacenter_defaults();
    }
    ~printed_environment()
    {
        release_site_objects();
        reset_station_store_for_tests();
        platform::set_usb_serial_roots(previous_roots);
        platform::set_settings_store_root(previous_store);
    }
    printed_environment(const printed_environment&) = delete;
    printed_environment& operator=(const printed_environment&) = delete;

    std::string refusal;

private:
    std::filesystem::path previous_store;
    platform::usb_serial_roots previous_roots;
};

// The result log's rows that say PASS.
int pass_rows(const std::filesystem::path& folder)
{
    int rows = 0;
    for (const std::string& row : zv_test::result_log_lines(folder))
        rows += row.find(",PASS") != std::string::npos ? 1 : 0;
    return rows;
}

// vstation started as a child with an option, and the station's windows in
// this process on what it printed.
class on_vstation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(ZV_VSTATION_PATH).empty())
            GTEST_SKIP() << "vstation is not built";
    }

    void start(const char* option = nullptr)
    {
        child = std::make_unique<vstation_child>(folder.path(), option);
        ASSERT_GT(child->pid, 0);
        const auto variables = child->command_variables();
        for (const char* name : {"XDG_CONFIG_HOME", "ZV_SYSFS_ROOT", "ZV_DEV_ROOT"})
            ASSERT_EQ(variables.count(name), 1u) << name << "\n" << child->printed;
        environment = std::make_unique<printed_environment>(variables);
        ASSERT_EQ(environment->refusal, "");
        window = std::make_unique<benchrunDlg>();
        window->show();
    }

    // The windows closed and the store given back, then the child stopped: its exit status.
    int finish()
    {
        scope.show_traces_if(HasFailure());
        window.reset();
        environment.reset();
        return child->stop();
    }

    zv_test::scratch_dir folder;
    std::unique_ptr<vstation_child> child;
    zv_test::rig_run_scope scope;
    zv_test::recording_prompt prompt{prompt_answer_yes};
    std::unique_ptr<printed_environment> environment;
    std::unique_ptr<benchrunDlg> window;
};

TEST_F(on_vstation, TheStationAppliesAndPassesBothSitesOnThePrintedRoots)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    ASSERT_TRUE(op.run_both()) << op.last_box();
    auto& view = window->two_site_view();
    EXPECT_EQ(zv_test::station_operator::label(&view, 1217), "PASS");
    EXPECT_EQ(zv_test::station_operator::label(&view, 1216), "PASS");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(pass_rows(folder.path() / "log"), 2);
}

// With --handler vstation plays the PKX ATS: APPLY shows the handler view,
// which tests the DUT placed on each site and hands the results back.
TEST_F(on_vstation, UnderItsHandlerTheHandlerViewTestsThePlacedDuts)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    EXPECT_TRUE(zv_test::process_events_until([&] { return pass_rows(folder.path() / "log") >= 2; }, 60000))
        << op.last_box();
    EXPECT_TRUE(zv_test::process_events_until([&] { return window->OnClose(); }, 60000));
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(child->printed.find("SITE 1 SN-"), std::string::npos) << child->printed;
    EXPECT_NE(child->printed.find(" PASS BIN 1"), std::string::npos) << child->printed;
}

}  // namespace
