// The station on the simulated rig as an operator starts it: vstation runs as
// a child in a scratch folder; the station's windows run in this process on
// the store and the serial roots vstation printed, APPLY and RUN both sites,
// and its log folder gets a PASS row per site. A station killed on the rig
// runs in a child process (this program again, on a child case).

#include <gtest/gtest.h>

#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/station_operator.h"

#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/views/handler_view_model.h"
#include "support/child_case.h"
#include "support/eventually.h"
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
    explicit vstation_child(const std::filesystem::path& folder, const char* option = nullptr,
                            const char* second_option = nullptr)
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
        for (const char* given : {option, second_option})
            if (given != nullptr)
                argv.push_back(const_cast<char*>(given));
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stream = ::fdopen(out[0], "r");
        // Raw reads (no stdio buffer), so later reads see every byte.
        char chunk[512];
        while (stream != nullptr && printed.find("scripts/run benchrun") == std::string::npos) {
            const ssize_t got = ::read(out[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            printed.append(chunk, static_cast<std::size_t>(got));
        }
        // The command's line whole.
        while (stream != nullptr && printed.find('\n', printed.find("scripts/run benchrun")) == std::string::npos) {
            const ssize_t got = ::read(out[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            printed.append(chunk, static_cast<std::size_t>(got));
        }
        scanned = printed.size();
    }
    ~vstation_child()
    {
        // A test that failed before stop(): the rig is ended, not waited for.
        if (pid > 0 && !waited) {
            ::kill(pid, SIGKILL);
            int raw = 0;
            ::waitpid(pid, &raw, 0);
        }
        if (stream != nullptr)
            std::fclose(stream);
    }
    vstation_child(const vstation_child&) = delete;
    vstation_child& operator=(const vstation_child&) = delete;

    // NAME=value words of the printed command.
    std::map<std::string, std::string> command_variables() const
    {
        std::map<std::string, std::string> variables;
        const std::size_t start = printed.rfind("XDG_CONFIG_HOME=", printed.find("scripts/run benchrun"));
        std::istringstream words(printed.substr(start, printed.find('\n', start) - start));
        for (std::string word; words >> word;) {
            const auto equals = word.find('=');
            if (equals != std::string::npos)
                variables[word.substr(0, equals)] = word.substr(equals + 1);
        }
        return variables;
    }

    // Reads what it prints until a line holds the text (true) or the time is up.
    bool wait_for_output(const std::string& text, int timeout_ms)
    {
        return wait_for_printed([&] { return printed.find(text, scanned) != std::string::npos; }, timeout_ms);
    }

    // Reads what it prints until the condition holds (true) or the time is up.
    template <class Condition>
    bool wait_for_printed(Condition condition, int timeout_ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!condition()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (stream == nullptr || left.count() <= 0)
                return false;
            pollfd ready{::fileno(stream), POLLIN, 0};
            // The window thread's events go on while vstation works.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (::poll(&ready, 1, 10) <= 0)
                continue;
            char chunk[512];
            const ssize_t got = ::read(::fileno(stream), chunk, sizeof chunk);
            if (got <= 0)
                return false;
            printed.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    // SIGTERM, then its exit status (-1 when it did not exit normally); what
    // it printed until then is read.
    int stop()
    {
        // Under the handler the first signal waits for the results of the DUTs
        // on the sites, which a station closed before never sends: a second one
        // ends it at once.
        ::kill(pid, SIGTERM);
        if (wait_for_output("vstation: SIGTERM:", 10000) && printed.find("no more DUTs are placed") != std::string::npos)
            ::kill(pid, SIGTERM);
        const int code = exit_code();
        char chunk[512];
        ssize_t got = 0;
        while (stream != nullptr && (got = ::read(::fileno(stream), chunk, sizeof chunk)) > 0)
            printed.append(chunk, static_cast<std::size_t>(got));
        return code;
    }

    // The exit status of a start that ended by itself (a refusal: it printed
    // no command): -1 when it did not exit normally.
    int exit_status() { return exit_code(); }

    pid_t pid = -1;
    std::string printed;
    std::size_t scanned = 0;   // wait_for_output looks from here on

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

// The result log's rows of a site's DUTs under vstation's handler (its operator ID, the site, the bin).
int site_rows(const std::filesystem::path& folder, int site)
{
    int rows = 0;
    for (const std::string& row : zv_test::result_log_lines(folder))
        rows += row.find(",VSTATION," + std::to_string(site) + ",BIN") != std::string::npos ? 1 : 0;
    return rows;
}

// The result log's rows of a site's DUTs under vstation's handler, whatever operator they carry.
int rows_of_site(const std::filesystem::path& folder, int site)
{
    int rows = 0;
    for (const std::string& row : zv_test::result_log_lines(folder))
        rows += row.find("," + std::to_string(site) + ",BIN") != std::string::npos ? 1 : 0;
    return rows;
}

// What vstation --handler said as it ended: the DUTs it placed and the results that came back.
std::pair<int, int> placed_and_answered(const std::string& printed)
{
    const std::size_t line = printed.rfind(" DUTs placed, ");
    if (line == std::string::npos)
        return {-1, -2};
    const std::size_t start = printed.rfind("vstation: ", line) + std::string("vstation: ").size();
    int placed = -1;
    int answered = -2;
    std::sscanf(printed.c_str() + start, "%d DUTs placed, %d results came back", &placed, &answered);
    return {placed, answered};
}

// The results vstation printed ("vstation: SITE 1 SN-0001 PASS BIN 1"): the SN of each, in order.
std::vector<std::string> printed_results(const std::string& printed)
{
    std::vector<std::string> serials;
    std::istringstream lines(printed);
    const std::string prefix = "vstation: SITE ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        // "<site> <SN> <result> BIN <bin>", the SN possibly empty.
        std::vector<std::string> fields;
        std::istringstream words(line.substr(prefix.size()));
        for (std::string field; std::getline(words, field, ' ');)
            fields.push_back(field);
        if (fields.size() == 5 && (fields[2] == "PASS" || fields[2] == "FAIL") && fields[3] == "BIN")
            serials.push_back(fields[1]);
    }
    return serials;
}

// Every result names a DUT of its own: an SN the handler gave, each once.
void expect_each_result_its_own_dut(const std::string& printed)
{
    const std::vector<std::string> serials = printed_results(printed);
    EXPECT_FALSE(serials.empty()) << printed;
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size()) << printed;
    for (const std::string& serial : serials)
        EXPECT_EQ(serial.rfind("SN-", 0), 0u) << printed;
}

// The boxes whose text holds the fragment.
std::vector<std::string> boxes_holding(const zv_test::recording_prompt& prompt, const std::string& fragment)
{
    std::vector<std::string> texts;
    for (const auto& call : prompt.calls)
        if (to_multibyte(call.text).find(fragment) != std::string::npos)
            texts.push_back(to_multibyte(call.text));
    return texts;
}

// How many message boxes said the text.
int boxes_saying(const zv_test::recording_prompt& prompt, const std::string& text)
{
    int count = 0;
    for (const auto& call : prompt.calls)
        count += to_multibyte(call.text) == text ? 1 : 0;
    return count;
}

// The SYSTEM page's message list, newest first.
std::vector<std::string> system_messages(QWidget* system)
{
    std::vector<std::string> said;
    auto* messages = zv_test::station_operator::control<QListWidget>(system, sys_messages);
    EXPECT_NE(messages, nullptr);
    for (int row = 0; messages != nullptr && row < messages->count(); ++row)
        said.push_back(messages->item(row)->text().toStdString());
    return said;
}

// The Bluetooth addresses of the result log's PASS rows (BTADDRESS, the first column).
std::vector<std::string> pass_addresses(const std::filesystem::path& folder)
{
    std::vector<std::string> addresses;
    for (const std::string& row : zv_test::result_log_lines(folder))
        if (row.find(",PASS") != std::string::npos)
            addresses.push_back(row.substr(0, row.find(',')));
    return addresses;
}

// The SN (the second column) of the result log's PASS rows, in order.
std::vector<std::string> pass_serials(const std::filesystem::path& folder)
{
    std::vector<std::string> serials;
    for (const std::string& row : zv_test::result_log_lines(folder)) {
        if (row.find(",PASS") == std::string::npos)
            continue;
        const std::size_t start = row.find(',') + 1;
        serials.push_back(row.substr(start, row.find(',', start) - start));
    }
    return serials;
}

// The result log's rows, one a line, for a failure's message.
std::string rows_text(const std::filesystem::path& folder)
{
    std::string text;
    for (const std::string& row : zv_test::result_log_lines(folder))
        text += row + "\n";
    return text;
}

// The log holds count PASS rows, each with an address no other row holds.
void expect_each_address_once(const std::filesystem::path& folder, std::size_t count)
{
    const std::vector<std::string> addresses = pass_addresses(folder);
    EXPECT_EQ(addresses.size(), count) << rows_text(folder);
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(), addresses.size()) << rows_text(folder);
}

// The result log's rows with the code.
int rows_with(const std::filesystem::path& folder, const std::string& code)
{
    int rows = 0;
    for (const std::string& row : zv_test::result_log_lines(folder))
        rows += row.find(code) != std::string::npos ? 1 : 0;
    return rows;
}

// The log folder moved aside (its rows kept) and a file put in its place.
void set_aside_for_a_file(const std::filesystem::path& folder)
{
    std::filesystem::rename(folder, folder.string() + ".aside");
    std::ofstream(folder) << "not a folder";
}

void bring_back(const std::filesystem::path& folder)
{
    std::filesystem::remove(folder);
    std::filesystem::rename(folder.string() + ".aside", folder);
}

// The label has room for every line of its text, each whole.
void expect_shown_whole(CTest_Handler& view, int id)
{
    QApplication::processEvents();
    const ui_static* label = view.label(id);
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), label->sizeHint().width()) << to_multibyte(label->text());
    EXPECT_GE(label->height(), label->sizeHint().height()) << to_multibyte(label->text());
}

// The log folder replaced by a file.
void replace_by_a_file(const std::filesystem::path& folder)
{
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
}

void put_back_a_folder(const std::filesystem::path& folder)
{
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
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

    // The station's traces of a test that failed, also one that stopped at an ASSERT.
    void TearDown() override { scope.show_traces_if(HasFailure()); }

    // The station closed and started again on the same settings store, as a
    // new process would be (the rig keeps running); true when it closed.
    // while_closed runs in between (an edit of the settings file).
    bool restart_station(const std::function<void()>& while_closed = {})
    {
        if (!zv_test::process_events_until([&] { return window->OnClose(); }, 60000))
            return false;
        window.reset();
        environment.reset();
        if (while_closed)
            while_closed();
        environment = std::make_unique<printed_environment>(child->command_variables());
        window = std::make_unique<benchrunDlg>();
        window->show();
        return true;
    }

    // The windows closed and the store given back, then the child stopped: its exit status.
    int finish()
    {
        window.reset();
        environment.reset();
        return child->stop();
    }

    // APPLY with the operator ID up to the view's switch; its tab is left for the caller.
    bool apply_without_the_view(const std::string& operator_id, test_view view)
    {
        zv_test::station_operator op(*window, prompt);
        auto* apply_page = static_cast<ApplyPage*>(op.page(config_page::apply));
        if (!op.sheet().set_active_page(apply_page))
            return false;
        auto* edit = zv_test::station_operator::control<QLineEdit>(apply_page, 1245);
        edit->setText(QString::fromStdString(operator_id));
        Q_EMIT edit->textEdited(edit->text());
        const std::size_t before = prompt.calls.size();
        apply_page->OnApply();
        return zv_test::process_events_until(
                   [&] { return !apply_running() && prompt.calls.size() >= before + 2; }, 60000) &&
               prompt.calls.back().text == L"Go to TEST page" &&
               zv_test::process_events_until([&] { return window->model().shown() == view; }, 60000);
    }

    // APPLY with the operator ID, refused with a box whose text holds the fragment.
    bool apply_refused(zv_test::station_operator& op, const std::string& fragment)
    {
        auto* apply_page = static_cast<ApplyPage*>(op.page(config_page::apply));
        if (!op.sheet().set_active_page(apply_page))
            return false;
        auto* operator_id = zv_test::station_operator::control<QLineEdit>(apply_page, 1245);
        operator_id->setText("OP7");
        Q_EMIT operator_id->textEdited(operator_id->text());
        apply_page->OnApply();
        return zv_test::process_events_until(
            [&] { return !apply_running() && !boxes_holding(prompt, fragment).empty(); }, 60000);
    }

    // Under the handler: no next DUT is taken (as after a close signal), every
    // DUT taken is answered, vstation stops placing and reads the results
    // still due, then the windows close; every DUT it placed got its result.
    void finish_with_every_result_back()
    {
        the_station_hold().begin_closing(close_cause::signal);
        EXPECT_TRUE(zv_test::process_events_until([&] { return window->OnClose(); }, 60000));
        // One signal: vstation reads the results still due, then says what came back.
        ::kill(child->pid, SIGTERM);
        EXPECT_TRUE(child->wait_for_output("results came back", 60000)) << child->printed;
        EXPECT_EQ(finish(), 0);
        const auto [placed, answered] = placed_and_answered(child->printed);
        EXPECT_GT(placed, 0) << child->printed;
        EXPECT_EQ(placed, answered) << child->printed;
        EXPECT_EQ(child->printed.find("never came back"), std::string::npos) << child->printed;
    }

    // The handler view left for the configuration tab (as soon as no site is busy).
    bool leave_the_view()
    {
        return zv_test::process_events_until([&] {
            window->main_sheet()->setCurrentIndex(0);
            return window->main_sheet()->currentIndex() == 0;
        }, 60000);
    }

    // The log alarm's text for the rig's log folder replaced by a file.
    std::string log_alarm() const
    {
        return "The log folder " + (folder.path() / "log").string() + ": not a folder\n" + text_log_alarm_end;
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
    // The handler's operator ID replaces the one typed at APPLY, on the view and in the rows.
    EXPECT_EQ(zv_test::station_operator::label(&window->handler_view(), 1306), "VSTATION");
    int handler_operator_rows = 0;
    for (const std::string& row : zv_test::result_log_lines(folder.path() / "log"))
        handler_operator_rows += row.find(",VSTATION,") != std::string::npos ? 1 : 0;
    EXPECT_GE(handler_operator_rows, 2);
    EXPECT_TRUE(zv_test::process_events_until([&] { return window->OnClose(); }, 60000));
    // The station closed once both results went back; the handler prints each
    // as it reads it, before the rig is stopped.
    EXPECT_TRUE(child->wait_for_output(" PASS BIN 1", 60000)) << child->printed;
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(child->printed.find("SITE 1 SN-"), std::string::npos) << child->printed;
    EXPECT_NE(child->printed.find(" PASS BIN 1"), std::string::npos) << child->printed;
}

// The log folder fails during the line's run (replaced by a file): both DUTs
// keep their code "0000-70", one alarm names the folder and why, the next RUN
// is refused on every site with the alarm again, APPLY stays open, and an
// APPLY on a folder put back lets the line run and log again.
TEST_F(on_vstation, AFailingLogFolderRaisesOneAlarmAndHoldsRunsUntilApply)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    const std::filesystem::path log = folder.path() / "log";
    replace_by_a_file(log);
    ASSERT_TRUE(op.run_both()) << op.last_box();
    auto& view = window->two_site_view();
    using zv_test::station_operator;
    EXPECT_EQ(station_operator::label(&view, 1217), "0000-70");
    EXPECT_EQ(station_operator::label(&view, 1216), "0000-70");
    EXPECT_EQ(station_operator::label(&view, 1222), "00002");   // FAIL
    ASSERT_TRUE(zv_test::process_events_until([&] { return boxes_saying(prompt, log_alarm()) > 0; }, 10000))
        << op.last_box();
    zv_test::process_events_until([] { return false; }, 100);
    EXPECT_EQ(boxes_saying(prompt, log_alarm()), 1) << "one alarm for both sites";

    // RUN is refused on each site, saying why; the last result stays.
    for (const int run : {1220, 1179}) {
        station_operator::control<QPushButton>(&view, run)->click();
        EXPECT_FALSE(view.running[0] || view.running[1]);
    }
    EXPECT_EQ(boxes_saying(prompt, log_alarm()), 3);
    EXPECT_EQ(station_operator::label(&view, 1217), "0000-70");

    // APPLY stays open; on a folder that fails still it fails, naming the folder.
    window->main_sheet()->setCurrentIndex(0);
    QApplication::processEvents();
    auto* apply_page = static_cast<ApplyPage*>(op.page(config_page::apply));
    ASSERT_TRUE(op.sheet().set_active_page(apply_page));
    EXPECT_TRUE(station_operator::control<QPushButton>(apply_page, 1153)->isEnabled());
    EXPECT_FALSE(op.apply("OP7", test_view::two_site));
    EXPECT_EQ(op.last_box(), "Log path can not be created, please check!\r\n" + log.string() + ": not a folder");
    EXPECT_EQ(the_station_hold().log_alarm(), log_alarm());

    put_back_a_folder(log);
    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    EXPECT_EQ(the_station_hold().log_alarm(), "");
    ASSERT_TRUE(op.run_both()) << op.last_box();
    EXPECT_EQ(station_operator::label(&view, 1217), "PASS");
    EXPECT_EQ(station_operator::label(&view, 1216), "PASS");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(pass_rows(log), 2);
}

// Under the handler: the DUTs on the sites end "0000-70" and go back to the
// handler with their bins, one alarm, and the handler's next DUT is not taken
// (vstation says so) until an APPLY on a folder put back.
TEST_F(on_vstation, UnderItsHandlerAFailingLogFolderHoldsTheNextDutUntilApply)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    ASSERT_TRUE(apply_without_the_view("OP7", test_view::handler)) << prompt.calls.size();
    const std::filesystem::path log = folder.path() / "log";
    replace_by_a_file(log);
    window->main_sheet()->setCurrentIndex(1);   // the handler view: the handler places its DUTs
    QApplication::processEvents();
    ASSERT_TRUE(child->wait_for_output("SITE 1 SN-", 60000)) << child->printed;
    ASSERT_TRUE(child->wait_for_output("the station did not take", 60000)) << child->printed;
    EXPECT_NE(child->printed.find(" FAIL BIN "), std::string::npos) << child->printed;
    EXPECT_EQ(child->printed.find(" PASS BIN "), std::string::npos) << child->printed;
    zv_test::process_events_until([] { return false; }, 100);
    EXPECT_EQ(boxes_saying(prompt, log_alarm()), 1);
    auto& view = window->handler_view();
    using zv_test::station_operator;
    EXPECT_EQ(station_operator::label(&view, 1267), "0000-70");
    EXPECT_EQ(station_operator::label(&view, 1331), std::string(text_waiting_signal) + "\n" + text_held_for_log);
    expect_shown_whole(view, 1331);

    put_back_a_folder(log);
    zv_test::station_operator op(*window, prompt);
    window->main_sheet()->setCurrentIndex(0);
    QApplication::processEvents();
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    // Both sites take DUTs again (the DUT offered while the view was left
    // among them), and the handler gets every result.
    EXPECT_TRUE(zv_test::process_events_until([&] { return site_rows(log, 1) >= 1 && site_rows(log, 2) >= 1; },
                                              60000))
        << op.last_box() << "\n" << child->printed;
    EXPECT_GE(pass_rows(log), 2);
    finish_with_every_result_back();
    EXPECT_NE(child->printed.find(" PASS BIN 1"), std::string::npos) << child->printed;
}

// The README's recovery from a log alarm (correct the folder, APPLY) goes
// on with the range: the DUTs after it get addresses no earlier PASS row holds.
TEST_F(on_vstation, TheApplyThatEndsALogAlarmGivesNoAddressTwice)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    ASSERT_TRUE(op.run_both()) << op.last_box();
    const std::filesystem::path log = folder.path() / "log";
    ASSERT_EQ(pass_rows(log), 2);

    set_aside_for_a_file(log);
    ASSERT_TRUE(op.run_both()) << op.last_box();
    ASSERT_TRUE(zv_test::process_events_until([&] { return boxes_saying(prompt, log_alarm()) > 0; }, 10000))
        << op.last_box();
    bring_back(log);
    window->main_sheet()->setCurrentIndex(0);
    QApplication::processEvents();
    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    ASSERT_TRUE(op.run_both()) << op.last_box();
    EXPECT_EQ(finish(), 0);

    expect_each_address_once(log, 4);
}

// Under the handler, a range of two addresses: the first two DUTs pass, the
// first DUT that finds no address left raises one alarm saying what to do,
// and the handler's next DUT is not taken (vstation says so); APPLY stays
// locked, as every page of a running station.
TEST_F(on_vstation, UnderItsHandlerAUsedUpRangeRaisesOneAlarmAndHoldsTheLine)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.give_address_range(2));
    ASSERT_TRUE(apply_without_the_view("OP7", test_view::handler)) << prompt.calls.size();
    window->main_sheet()->setCurrentIndex(1);   // the handler view: the handler places its DUTs
    QApplication::processEvents();
    const std::string alarm =
        std::string("No Bluetooth address is left for the DUT in the range 00:11:22:33:00:00 to 00:11:22:33:00:01\n") +
        text_range_alarm_end;
    ASSERT_TRUE(zv_test::process_events_until([&] { return boxes_saying(prompt, alarm) > 0; }, 60000))
        << op.last_box();
    ASSERT_TRUE(child->wait_for_output("the station did not take", 60000)) << child->printed;
    auto& view = window->handler_view();
    // A DUT handed over counts as well as one under test: its row comes.
    ASSERT_TRUE(zv_test::process_events_until([&] { return !view.busy(1) && !view.busy(2); }, 120000));
    ASSERT_TRUE(zv_test::station_operator::wait_idle(view));
    zv_test::process_events_until([] { return false; }, 100);
    EXPECT_EQ(boxes_saying(prompt, alarm), 1) << "one alarm for the line";
    const std::filesystem::path log = folder.path() / "log";
    EXPECT_EQ(pass_rows(log), 2) << rows_text(log) << child->printed;
    EXPECT_GE(rows_with(log, "0000-02"), 1);
    // Every site says why it waits, also the one whose DUT found an address.
    using zv_test::station_operator;
    const bool site1_failed = station_operator::label(&view, 1267) == "0000-02";
    ASSERT_TRUE(site1_failed || station_operator::label(&view, 1286) == "0000-02");
    EXPECT_EQ(station_operator::label(&view, 1331), std::string(text_waiting_signal) + "\n" + text_held_for_range);
    EXPECT_EQ(station_operator::label(&view, 1069), std::string(text_waiting_signal) + "\n" + text_held_for_range);
    EXPECT_EQ(the_station_hold().range_alarm(), alarm);

    window->main_sheet()->setCurrentIndex(0);
    QApplication::processEvents();
    auto* apply_page = static_cast<ApplyPage*>(op.page(config_page::apply));
    ASSERT_TRUE(op.sheet().set_active_page(apply_page));
    EXPECT_FALSE(station_operator::control<QPushButton>(apply_page, 1153)->isEnabled());
    EXPECT_TRUE(zv_test::process_events_until([&] { return window->OnClose(); }, 60000));
    EXPECT_EQ(finish(), 0);
}

// The record of the addresses given outlives a restart. A range of two: two
// DUTs pass, the next RUN finds none left (the alarm); the station is closed
// and started again on its settings file. Its BT ADDRESS page shows the
// first address not given as Current; the old start typed again is refused
// at APPLY, naming the addresses given; a new range from Current runs and
// no address is given twice.
TEST_F(on_vstation, ARestartedStationRefusesTheOldStartAndGoesOnWithANewRange)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.give_address_range(2, "00:11:22:33:00:00"));
    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    ASSERT_TRUE(op.run_both()) << op.last_box();
    const std::filesystem::path log = folder.path() / "log";
    ASSERT_EQ(pass_rows(log), 2) << rows_text(log);
    ASSERT_TRUE(op.run_both()) << op.last_box();
    ASSERT_NE(the_station_hold().range_alarm(), "") << rows_text(log);

    // Closed and started again (a new process): the same settings store.
    ASSERT_TRUE(restart_station());
    zv_test::station_operator again(*window, prompt);
    EXPECT_EQ(again.current_address(), "00:11:22:33:00:02");

    ASSERT_TRUE(again.give_address_range(10, "00:11:22:33:00:00"));
    const std::string refused = "The range 00:11:22:33:00:00 to 00:11:22:33:00:09 holds addresses this station "
                                "has given already: 00:11:22:33:00:00 to 00:11:22:33:00:01";
    ASSERT_TRUE(apply_refused(again, refused)) << again.last_box();
    EXPECT_EQ(again.current_address(), "00:11:22:33:00:02");

    ASSERT_TRUE(again.give_address_range(10, "00:11:22:33:00:02"));
    ASSERT_TRUE(again.apply("OP7", test_view::two_site)) << again.last_box();
    ASSERT_TRUE(again.run_both()) << again.last_box();
    EXPECT_EQ(finish(), 0);
    expect_each_address_once(log, 4);
}

// The rig written anew on its folder (--force) after a station logged two
// DUTs keeps the log's SN in the new settings, as it keeps the address
// record: the next station's rows go on with SN 2 and 3 and new addresses.
TEST_F(on_vstation, ARigWrittenAgainWithForceKeepsTheLogsSnGoingOn)
{
    ASSERT_NO_FATAL_FAILURE(start());
    {
        zv_test::station_operator op(*window, prompt);
        ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
        ASSERT_TRUE(op.run_both()) << op.last_box();
    }
    const std::filesystem::path log = folder.path() / "log";
    ASSERT_EQ(pass_rows(log), 2) << rows_text(log);
    // Closed (its settings saved), then the rig ended and made again.
    ASSERT_TRUE(zv_test::process_events_until([&] { return window->OnClose(); }, 60000));
    ASSERT_EQ(finish(), 0);
    ASSERT_NO_FATAL_FAILURE(start("--force"));
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    ASSERT_TRUE(op.run_both()) << op.last_box();
    EXPECT_EQ(finish(), 0);
    std::vector<std::string> serials = pass_serials(log);
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"0", "1", "2", "3"})) << rows_text(log);
    expect_each_address_once(log, 4);
}

// A next S/N that does not read in the rig's settings (typed by hand while
// the station was closed): the station's SYSTEM page names the file and the
// text, APPLY is refused, so no row is written, and the close's save leaves
// it. The rig written anew (--force) is refused (exit 2) and writes nothing,
// since it would keep no S/N. Corrected, --force keeps it and the next
// start's rows go on from it.
TEST_F(on_vstation, ARigWrittenAgainWithForceRefusesANextSnThatDoesNotReadUntilItIsCorrected)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::filesystem::path settings = folder.path() / "config/ZVKM/Benchrun2.ini";
    const std::string typed = "[Benchrun2]\r\nNEXT_SERIAL_NUM=1O\r\n";
    ASSERT_TRUE(restart_station([&] {
        std::string text = zv_test::scratch_dir::read(settings);
        ASSERT_EQ(text.rfind("[Benchrun2]\r\n", 0), 0u) << text;
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << text.replace(0, 13, typed);
    }));
    {
        zv_test::station_operator op(*window, prompt);
        auto* system = op.page(config_page::system);
        ASSERT_TRUE(op.sheet().set_active_page(system));
        const std::string refused = "[Benchrun2] NEXT_SERIAL_NUM=1O: not an S/N of at most 20 decimal digits below "
                                    "18446744073709551615";
        const std::vector<std::string> said = system_messages(system);
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.front(), "The log's next S/N in " + settings.string() + " cannot be read: " + refused);
        ASSERT_TRUE(apply_refused(op, refused)) << op.last_box();
    }
    ASSERT_TRUE(zv_test::process_events_until([&] { return window->OnClose(); }, 60000));
    ASSERT_EQ(finish(), 0);
    std::string text = zv_test::scratch_dir::read(settings);
    ASSERT_NE(text.find(typed), std::string::npos) << "the close's save left it";

    {
        // It ended, or it serves a rig written anew (which its end stops).
        vstation_child refused(folder.path(), "--force");
        ASSERT_EQ(refused.printed.find("scripts/run benchrun"), std::string::npos) << refused.printed;
        EXPECT_EQ(refused.exit_status(), 2) << refused.printed;
    }
    EXPECT_EQ(zv_test::scratch_dir::read(settings), text) << "a refused --force writes nothing";

    std::ofstream(settings, std::ios::binary | std::ios::trunc)
        << text.replace(text.find(typed), typed.size(), "[Benchrun2]\r\nNEXT_SERIAL_NUM=14\r\n");
    ASSERT_NO_FATAL_FAILURE(start("--force"));
    zv_test::station_operator again(*window, prompt);
    ASSERT_TRUE(again.apply("OP7", test_view::two_site)) << again.last_box();
    ASSERT_TRUE(again.run_both()) << again.last_box();
    EXPECT_EQ(finish(), 0);
    const std::filesystem::path log = folder.path() / "log";
    std::vector<std::string> serials = pass_serials(log);
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"14", "15"})) << rows_text(log);
}

// A station started again on its settings file applies the range its BT
// ADDRESS page shows (from the next address, what is left) and goes on with
// it through the APPLY that ends a log alarm: the DUTs after it get
// addresses no earlier PASS row holds.
TEST_F(on_vstation, ARestartedStationGoesOnWithItsRangeThroughTheApplyThatEndsALogAlarm)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    ASSERT_TRUE(op.run_both()) << op.last_box();
    const std::filesystem::path log = folder.path() / "log";
    ASSERT_EQ(pass_rows(log), 2) << rows_text(log);

    // Closed and started again (a new process): the same settings store.
    ASSERT_TRUE(restart_station());
    zv_test::station_operator again(*window, prompt);
    ASSERT_TRUE(again.apply("OP7", test_view::two_site)) << again.last_box();
    ASSERT_TRUE(again.run_both()) << again.last_box();
    ASSERT_EQ(pass_rows(log), 4) << rows_text(log);

    set_aside_for_a_file(log);
    ASSERT_TRUE(again.run_both()) << again.last_box();
    ASSERT_TRUE(zv_test::process_events_until([&] { return boxes_saying(prompt, log_alarm()) > 0; }, 10000))
        << again.last_box();
    bring_back(log);
    window->main_sheet()->setCurrentIndex(0);
    QApplication::processEvents();
    ASSERT_TRUE(again.apply("OP7", test_view::two_site)) << again.last_box();
    ASSERT_TRUE(again.run_both()) << again.last_box();
    EXPECT_EQ(finish(), 0);
    expect_each_address_once(log, 6);
}

// A tab click while the sites test (refused, so the view is shown again; the
// operator goes back to the view before the tests end) and a window restored
// (the view shown again) leave the DUTs under test alone: each is answered,
// and both sites take the next DUTs.
TEST_F(on_vstation, UnderItsHandlerShowingTheViewAgainKeepsTheDutsUnderTest)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    auto& view = window->handler_view();
    ASSERT_TRUE(zv_test::process_events_until([&] { return view.running[0] && view.running[1]; }, 60000));
    window->main_sheet()->setCurrentIndex(0);
    EXPECT_EQ(window->main_sheet()->currentIndex(), 1) << "refused while the sites test";
    const std::wstring refused = std::wstring(text_wait_for_test_end) + L"\n" + text_configure_when_test_ends;
    EXPECT_EQ(boxes_saying(prompt, to_multibyte(refused)), 1) << "saying why";
    Q_EMIT window->main_sheet()->tabBarClicked(1);
    QApplication::processEvents();
    EXPECT_FALSE(window->model().configure_pending()) << "back on the view";
    view.OnShowWindow();   // what restoring a minimised window does
    EXPECT_TRUE(view.running[0] && view.running[1]);
    EXPECT_EQ(zv_test::station_operator::label(&view, 1331), text_testing);
    const std::filesystem::path log = folder.path() / "log";
    EXPECT_TRUE(zv_test::process_events_until([&] { return site_rows(log, 1) >= 2 && site_rows(log, 2) >= 2; },
                                              120000))
        << child->printed;
    finish_with_every_result_back();
    EXPECT_EQ(pass_rows(log), site_rows(log, 1) + site_rows(log, 2));
}

// A result the handler cannot take (a link put at site 1's Status.ini while
// its DUT tests): one alarm naming the site, the DUT's SN and why; the row
// stays; site 1 takes no next DUT while site 2 goes on; APPLY stays enabled.
TEST_F(on_vstation, UnderItsHandlerARefusedResultRaisesOneAlarmAndHoldsItsSite)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    auto& view = window->handler_view();
    ASSERT_TRUE(zv_test::process_events_until([&] { return view.running[0]; }, 60000));
    const std::filesystem::path status = folder.path() / "ats" / "SITE1" / "Status.ini";
    std::filesystem::create_symlink(folder.path() / "elsewhere.ini", status);
    const std::string refused = "The handler refused the result of Site1, DUT SN SN-";
    ASSERT_TRUE(zv_test::process_events_until([&] { return !boxes_holding(prompt, refused).empty(); }, 60000))
        << op.last_box();
    const std::string alarm = boxes_holding(prompt, refused).front();
    EXPECT_NE(alarm.find("Status.ini"), std::string::npos) << alarm;
    EXPECT_NE(alarm.find(text_refusal_alarm_end), std::string::npos) << alarm;
    using zv_test::station_operator;
    EXPECT_EQ(station_operator::label(&view, 1331), std::string(text_handler_refused) + "\n" + text_held_for_refusal);
    expect_shown_whole(view, 1331);
    const std::filesystem::path log = folder.path() / "log";
    EXPECT_EQ(site_rows(log, 1), 1) << "the refused DUT's row is written";
    ASSERT_TRUE(zv_test::process_events_until([&] { return site_rows(log, 2) >= 3; }, 120000)) << child->printed;
    EXPECT_EQ(site_rows(log, 1), 1) << "site 1 took no next DUT";
    EXPECT_EQ(boxes_holding(prompt, refused).size(), 1u);
    // The view can be left for APPLY, which stays enabled.
    ASSERT_TRUE(zv_test::process_events_until([&] {
        window->main_sheet()->setCurrentIndex(0);
        return window->main_sheet()->currentIndex() == 0;
    }, 60000));
    auto* apply_page = static_cast<ApplyPage*>(op.page(config_page::apply));
    ASSERT_TRUE(op.sheet().set_active_page(apply_page));
    EXPECT_TRUE(station_operator::control<QPushButton>(apply_page, 1153)->isEnabled());
    std::filesystem::remove(status);
    EXPECT_EQ(finish(), 0);
}

// A link put at site 1's Barcode.ini, and a start asked for there (the rig's
// handler writes through no link, so the test asks with SOT.ini itself, as a
// handler whose Barcode.ini was swapped under it would): the offer is left
// untaken, one alarm names the site, the file and why, and site 1 takes no
// DUT while site 2 goes on; no DUT is failed for it. The README's remedy
// (correct the file, APPLY) lets site 1 test the handler's next DUT, and
// every result names its own DUT.
TEST_F(on_vstation, UnderItsHandlerARefusedBarcodeLeavesTheDutUntakenUntilApply)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    ASSERT_TRUE(apply_without_the_view("OP7", test_view::handler)) << prompt.calls.size();
    const std::filesystem::path barcode = folder.path() / "ats" / "SITE1" / "Barcode.ini";
    const std::filesystem::path elsewhere = folder.path() / "elsewhere.ini";
    std::filesystem::remove(barcode);
    std::filesystem::create_symlink(elsewhere, barcode);
    window->main_sheet()->setCurrentIndex(1);   // the handler view: the handler places its DUTs
    QApplication::processEvents();
    ASSERT_TRUE(child->wait_for_output("SITE 1: SN-0001 cannot be placed", 60000)) << child->printed;
    const std::filesystem::path sot = folder.path() / "ats" / "SITE1" / "SOT.ini";
    std::ofstream(sot).put('\n');
    const std::string alarm = "The DUT the handler placed on Site1 was not taken: " + barcode.string() +
                              ": a symbolic link stands at its name\n" + text_offer_refusal_alarm_end;
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(zv_test::process_events_until([&] { return boxes_saying(prompt, alarm) > 0; }, 60000))
        << op.last_box() << "\n" << child->printed;
    const std::filesystem::path log = folder.path() / "log";
    ASSERT_TRUE(zv_test::process_events_until([&] { return rows_of_site(log, 2) >= 2; }, 120000)) << child->printed;
    EXPECT_EQ(rows_of_site(log, 1), 0);
    EXPECT_EQ(child->printed.find("vstation: SITE 1 "), std::string::npos) << "no DUT answered on site 1";
    EXPECT_EQ(boxes_saying(prompt, alarm), 1);
    auto& view = window->handler_view();
    using zv_test::station_operator;
    EXPECT_EQ(station_operator::label(&view, 1331), std::string(text_handler_refused_start) + "\n" +
                                                        text_held_for_refusal);
    expect_shown_whole(view, 1331);

    // The start asked for withdrawn and the file made a plain one again, then APPLY.
    ASSERT_TRUE(leave_the_view());
    std::filesystem::remove(sot);
    const std::filesystem::path mended = folder.path() / "mended.ini";
    std::ofstream(mended) << "[Data]\r\n";
    std::filesystem::rename(mended, barcode);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    EXPECT_TRUE(zv_test::process_events_until([&] { return rows_of_site(log, 1) >= 1; }, 60000)) << child->printed;
    finish_with_every_result_back();
    expect_each_result_its_own_dut(child->printed);
    EXPECT_EQ(boxes_saying(prompt, alarm), 1);
}

// A pipe at site 1's Status.ini while its DUT tests: the result is refused
// (the alarm), kept, and after the README's remedy (remove the pipe, APPLY)
// handed to the handler before site 1 waits for a new DUT; site 1 goes on.
TEST_F(on_vstation, UnderItsHandlerARefusedResultReachesTheHandlerAfterTheApply)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    auto& view = window->handler_view();
    ASSERT_TRUE(zv_test::process_events_until([&] { return view.running[0]; }, 60000));
    const std::filesystem::path status = folder.path() / "ats" / "SITE1" / "Status.ini";
    ASSERT_EQ(::mkfifo(status.c_str(), 0600), 0);
    const std::string refused = "The handler refused the result of Site1, DUT SN SN-";
    ASSERT_TRUE(zv_test::process_events_until([&] { return !boxes_holding(prompt, refused).empty(); }, 60000))
        << op.last_box();
    const std::string alarm = boxes_holding(prompt, refused).front();
    EXPECT_NE(alarm.find(status.string() + ": a named pipe, not a regular file"), std::string::npos) << alarm;
    const std::string serial = alarm.substr(alarm.find("SN-"), 7);

    ASSERT_TRUE(leave_the_view());
    std::filesystem::remove(status);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    EXPECT_TRUE(child->wait_for_output("SITE 1 " + serial + " ", 60000)) << child->printed;
    const std::filesystem::path log = folder.path() / "log";
    EXPECT_TRUE(zv_test::process_events_until([&] { return rows_of_site(log, 1) >= 2; }, 120000)) << child->printed;
    EXPECT_EQ(boxes_holding(prompt, refused).size(), 1u);
    finish_with_every_result_back();
    expect_each_result_its_own_dut(child->printed);
}

// Leaving the view (the configuration tab) right after a site handed its
// result over: the result stays for the handler, which reads it, and both
// sites go on once the view is shown again.
TEST_F(on_vstation, UnderItsHandlerLeavingTheViewRightAfterAResultKeepsItForTheHandler)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    auto& view = window->handler_view();
    int handed = 0;       // results the view handed over
    int left_after = 0;   // ... when it was left
    view.seams.drained = [&](const std::vector<site_notification>& entries) {
        int results = 0;
        for (const auto& entry : entries)
            results += entry.info.kind == ui_info::kind_result ? 1 : 0;
        handed += results;
        if (left_after != 0 || results == 0 || view.busy(1) || view.busy(2))
            return;
        window->main_sheet()->setCurrentIndex(0);
        if (window->main_sheet()->currentIndex() == 0)
            left_after = handed;
    };
    ASSERT_TRUE(zv_test::process_events_until([&] { return left_after != 0; }, 120000)) << child->printed;
    view.seams.drained = nullptr;
    const std::filesystem::path log = folder.path() / "log";
    const int rows[2] = {rows_of_site(log, 1), rows_of_site(log, 2)};
    EXPECT_TRUE(child->wait_for_printed(
        [&] { return static_cast<int>(printed_results(child->printed).size()) >= left_after; }, 30000))
        << left_after << "\n" << child->printed;

    window->main_sheet()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(zv_test::process_events_until(
        [&] { return rows_of_site(log, 1) > rows[0] && rows_of_site(log, 2) > rows[1]; }, 120000))
        << child->printed;
    finish_with_every_result_back();
}

// Site 1's EOT.ini a link when the handler view opens: site 1 alone is
// refused, with one alarm naming the file and why, and site 2 runs; the
// README's remedy (correct the folder, APPLY) lets site 1 run as well.
TEST_F(on_vstation, UnderItsHandlerASiteThatCannotWaitIsRefusedAlone)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    ASSERT_TRUE(apply_without_the_view("OP7", test_view::handler)) << prompt.calls.size();
    const std::filesystem::path eot = folder.path() / "ats" / "SITE1" / "EOT.ini";
    std::filesystem::remove(eot);
    std::filesystem::create_symlink(folder.path() / "missing.ini", eot);
    window->main_sheet()->setCurrentIndex(1);
    QApplication::processEvents();
    const std::string alarm = "Site1 cannot wait for the handler's DUTs: " + eot.string() +
                              ": a symbolic link stands at its name\n" + text_wait_refusal_alarm_end;
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(zv_test::process_events_until([&] { return boxes_saying(prompt, alarm) > 0; }, 60000))
        << op.last_box();
    auto& view = window->handler_view();
    using zv_test::station_operator;
    EXPECT_EQ(station_operator::label(&view, 1331), std::string(text_handler_refused_start) + "\n" +
                                                        text_held_for_refusal);
    const std::filesystem::path log = folder.path() / "log";
    ASSERT_TRUE(zv_test::process_events_until([&] { return rows_of_site(log, 2) >= 1; }, 60000)) << child->printed;
    EXPECT_EQ(rows_of_site(log, 1), 0);
    EXPECT_EQ(boxes_saying(prompt, alarm), 1);

    ASSERT_TRUE(leave_the_view());
    std::filesystem::remove(eot);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    EXPECT_TRUE(zv_test::process_events_until([&] { return rows_of_site(log, 1) >= 1; }, 60000)) << child->printed;
    finish_with_every_result_back();
}

// Each row carries the operator ID its own DUT came with: while site 1 takes
// no DUT (a folder stands where the handler writes its Barcode.ini), site 2's
// rows carry the handler's "VSTATION", not the operator typed at APPLY.
TEST_F(on_vstation, UnderItsHandlerEachRowCarriesTheOperatorItsDutCameWith)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    std::filesystem::create_directories(folder.path() / "ats" / "SITE1" / "Barcode.ini");
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    const std::filesystem::path log = folder.path() / "log";
    ASSERT_TRUE(zv_test::process_events_until([&] { return rows_with(log, ",2,BIN") >= 2; }, 120000))
        << rows_text(log) << child->printed;
    EXPECT_EQ(site_rows(log, 2), rows_with(log, ",2,BIN")) << rows_text(log);
    EXPECT_EQ(rows_with(log, ",1,BIN"), 0) << rows_text(log);
    EXPECT_TRUE(zv_test::process_events_until([&] { return window->OnClose(); }, 60000));
    EXPECT_EQ(finish(), 0);
}

// The rig (its handler and boards) restarted mid-lot: the first DUT of each
// site fails its board check and goes back as a failure with the SN the
// handler gave it.
TEST_F(on_vstation, UnderItsHandlerARestartedRigGetsItsFirstDutsBackWithTheirSn)
{
    ASSERT_NO_FATAL_FAILURE(start("--handler"));
    zv_test::station_operator op(*window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::handler)) << op.last_box();
    ASSERT_TRUE(zv_test::process_events_until([&] { return pass_rows(folder.path() / "log") >= 2; }, 60000));
    // The rig ends once the DUTs on the sites are answered, and starts again.
    ::kill(child->pid, SIGTERM);
    ASSERT_TRUE(child->wait_for_output("results came back", 60000)) << child->printed;
    EXPECT_EQ(child->stop(), 0);
    child = std::make_unique<vstation_child>(folder.path(), "--handler", "--force");
    ASSERT_GT(child->pid, 0);
    ASSERT_TRUE(child->wait_for_output("SITE 1 ", 60000)) << child->printed;
    ASSERT_TRUE(child->wait_for_output("SITE 2 ", 60000)) << child->printed;
    EXPECT_NE(child->printed.find("SITE 1 SN-0001 FAIL BIN 4"), std::string::npos) << child->printed;
    EXPECT_NE(child->printed.find("SITE 2 SN-0002 FAIL BIN 4"), std::string::npos) << child->printed;
    EXPECT_EQ(finish(), 0);
}

// ---- a station killed on the rig ----

constexpr const char* killed_station_variable = "ZV_KILLED_STATION_FOLDER";
constexpr const char* rig_variables[] = {"XDG_CONFIG_HOME", "ZV_SYSFS_ROOT", "ZV_DEV_ROOT"};

// The SN column of every PASS row, in number order.
std::vector<std::uint64_t> sorted_serials(const std::filesystem::path& folder)
{
    std::vector<std::uint64_t> serials;
    for (const std::string& serial : pass_serials(folder))
        serials.push_back(std::stoull(serial));
    std::sort(serials.begin(), serials.end());
    return serials;
}

// A station on the rig in a child process (this program again, on the
// child case below) APPLYs and runs both sites twice, then is SIGKILLed as
// it waits. Started again on the same settings file, its SYSTEM page shows
// the SN after the last row written and the other settings as saved before
// the kill (the seal matches: the script loads); APPLY as the page shows,
// and the next rows' SN go on, none twice.
TEST_F(on_vstation, AStationKilledAfterItsRowsIsFollowedByRowsWhoseSnGoesOn)
{
    using namespace std::chrono_literals;
    child = std::make_unique<vstation_child>(folder.path());
    ASSERT_GT(child->pid, 0);
    const auto variables = child->command_variables();
    std::vector<std::string> rig_environment;
    for (const char* name : rig_variables) {
        ASSERT_EQ(variables.count(name), 1u) << name << "\n" << child->printed;
        rig_environment.push_back(std::string(name) + "=" + variables.at(name));
    }
    const zv_test::scratch_dir meeting;
    const pid_t station = zv_test::start_child_case("DISABLED_KilledStation.LogsRowsUntilKilled",
                                                    killed_station_variable, meeting.path(), rig_environment);
    ASSERT_GT(station, 0);
    const zv_test::child_reaper left_running{station};
    int status = 0;
    ASSERT_TRUE(zv_test::eventually(
        [&] { return std::filesystem::exists(meeting.file("logged")) || ::waitpid(station, &status, WNOHANG) == station; },
        180000ms));
    ASSERT_TRUE(std::filesystem::exists(meeting.file("logged"))) << "the station ended first: status " << status;
    ASSERT_EQ(::kill(station, SIGKILL), 0);
    ASSERT_EQ(::waitpid(station, &status, 0), station);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::filesystem::path log = folder.path() / "log";
    ASSERT_EQ(sorted_serials(log), (std::vector<std::uint64_t>{0, 1, 2, 3})) << rows_text(log);

    // Started again (a new process) on the same settings file.
    environment = std::make_unique<printed_environment>(variables);
    ASSERT_EQ(environment->refusal, "");
    window = std::make_unique<benchrunDlg>();
    window->show();
    zv_test::station_operator op(*window, prompt);
    auto* system = op.page(config_page::system);
    ASSERT_TRUE(op.sheet().set_active_page(system));
    const std::vector<std::string> said = system_messages(system);
    EXPECT_NE(std::find(said.begin(), said.end(), text_script_loaded), said.end()) << "the settings load";
    for (const std::string& message : said)
        EXPECT_EQ(message.find(text_settings_refused), std::string::npos) << "their seal matches";
    EXPECT_EQ(zv_test::station_operator::control<QLineEdit>(system, sys_log_folder)->text().toStdString(),
              log.string());
    EXPECT_EQ(zv_test::station_operator::control<QLineEdit>(system, sys_serial_number)->text().toStdString(), "4");

    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    ASSERT_TRUE(op.run_both()) << op.last_box();
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(sorted_serials(log), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5})) << rows_text(log);
    expect_each_address_once(log, 6);
}

// The killed station: on the rig the parent named in the environment,
// APPLY and two runs of both sites, then "logged"; it waits to be killed.
TEST(DISABLED_KilledStation, LogsRowsUntilKilled)
{
    const std::filesystem::path meeting = zv_test::child_case_folder(killed_station_variable);
    ASSERT_FALSE(meeting.empty());
    std::map<std::string, std::string> variables;
    for (const char* name : rig_variables) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        variables[name] = value;
    }
    const printed_environment environment(variables);
    ASSERT_EQ(environment.refusal, "");
    zv_test::rig_run_scope scope;
    zv_test::recording_prompt prompt{prompt_answer_yes};
    benchrunDlg window;
    window.show();
    zv_test::station_operator op(window, prompt);
    ASSERT_TRUE(op.apply("OP7", test_view::two_site)) << op.last_box();
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(op.run_both()) << op.last_box();
    std::ofstream(meeting / "logged") << "";
    EXPECT_FALSE(zv_test::process_events_until([] { return false; }, 300000)) << "not killed";
    scope.show_traces_if(true);
}

}  // namespace
