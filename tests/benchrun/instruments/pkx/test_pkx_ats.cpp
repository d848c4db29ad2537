// The PKX ATS handler on real files in a scratch folder with two sites; the
// test plays the handler's side of the file exchange.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "benchrun/instruments/pkx/pkx_ats.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/notify_queue.h"

namespace test_pkx_ats {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zvbttool::handle;
using zvbttool::benchrun::ats_result_type;
using zvbttool::benchrun::pkx_ats;
using site_ctrl = pkx_ats::site_ctrl_type;
using zv_test::eventually;

constexpr std::uint32_t start_message = 0x8123;

class PkxAts : public ::testing::Test {
protected:
    PkxAts()
    {
        fs::create_directories(folder.file("SITE1"));
        fs::create_directories(folder.file("SITE2"));
        renew();
    }

    // A new handler on the same folder, as an APPLY makes one; no message left.
    void renew()
    {
        if (handler)
            handler->close();
        handler = zvbttool::benchrun::make_pkx_ats("PKX_ATS", folder.path(), 2, true);
        handler->reg_msg(1, &window, start_message, 1, 11);
        handler->reg_msg(2, &window, start_message, 2, 22);
        while (window.take(0ms)) {
        }
    }

    fs::path site_file(int site, const char* name) const
    {
        return folder.file("SITE" + std::to_string(site)) / name;
    }
    bool exists(int site, const char* name) const { return fs::exists(site_file(site, name)); }
    void touch(int site, const char* name) const { folder.write("SITE" + std::to_string(site) + "/" + name, ""); }
    void remove(int site, const char* name) const { fs::remove(site_file(site, name)); }
    int state(int site) const { return handler->site_ctrl(site)->state(); }

    // The handler's side up to the start: SOT.ini created, seen, removed.
    void request_start(int site)
    {
        touch(site, "SOT.ini");
        handler->poll_sites();
        remove(site, "SOT.ini");
        handler->poll_sites();
    }

    static ats_result_type result_for(int site, bool passed)
    {
        ats_result_type r;
        r.site = site;
        r.bin = passed ? 1 : 7;
        r.passed = passed;
        r.yield_total = 8;
        r.yield_pass = 6;
        r.error_code = "2081";
        r.error_message = "TX power low";
        r.serial_number = "SN0042";
        r.test_time = "12.5";
        r.log_file_path = "/var/log/benchrun/site.csv";
        return r;
    }

    zv_test::scratch_dir folder;
    zvbttool::platform::notify_queue window;
    handle<pkx_ats> handler;
};

TEST_F(PkxAts, FullCycleOnTwoSites)
{
    folder.write("SITE1/Barcode.ini", "[Data]\r\nMAC=0011223344AA\r\nOP_ID=op7\r\nSN=SN0042\r\n");
    // A result the handler may not have read yet stays until its next SOT.ini.
    folder.write("SITE1/Status.ini", "[Status]\r\nTestResult=PASS\r\n");
    ASSERT_TRUE(handler->start_wait_signal());
    for (int site : {1, 2}) {
        EXPECT_TRUE(exists(site, "EOT.ini"));
        EXPECT_EQ(exists(site, "Status.ini"), site == 1);
        EXPECT_EQ(state(site), site_ctrl::waiting_sot);
    }

    touch(1, "SOT.ini");
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::sot_seen);
    EXPECT_FALSE(exists(1, "EOT.ini"));
    EXPECT_FALSE(exists(1, "Status.ini"));
    EXPECT_EQ(state(2), site_ctrl::waiting_sot);  // site 2 goes its own way
    EXPECT_TRUE(exists(2, "EOT.ini"));
    EXPECT_EQ(window.size(), 0u);

    remove(1, "SOT.ini");
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::testing);
    const auto posted = window.take(0ms);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->id, start_message);
    EXPECT_EQ(posted->wparam, 1u);
    EXPECT_EQ(posted->lparam, 11);
    const auto barcode = handler->get_barcode(1);
    EXPECT_EQ(barcode.mac, "0011223344AA");
    EXPECT_EQ(barcode.op_id, "op7");
    EXPECT_EQ(barcode.sn, "SN0042");

    ASSERT_TRUE(handler->end_test({result_for(1, false)}));
    EXPECT_EQ(state(1), site_ctrl::waiting_sot);
    EXPECT_TRUE(exists(1, "EOT.ini"));
    const auto status = zvbttool::platform::ini_load(site_file(1, "Status.ini"));
    ASSERT_TRUE(status);
    const std::vector<std::string> expected{
        "[Status]",           "TestResult=FAIL",        "BIN=7",
        "SN=SN0042",          "YieldRate=75.00",        "YieldPass=6",
        "YieldTotal=8",       "ErrorMessage=TX power low", "ErrorCode=2081",
        "TestTime=12.5",      "LogFilePath=/var/log/benchrun/site.csv",
    };
    EXPECT_EQ(status->lines(), expected);

    // Site 2 after site 1, passed: no error texts.
    request_start(2);
    EXPECT_EQ(state(2), site_ctrl::testing);
    ASSERT_TRUE(handler->end_test({result_for(2, true)}));
    EXPECT_EQ(zvbttool::platform::ini_read_string(site_file(2, "Status.ini"), "Status", "TestResult", "?"), "PASS");
    EXPECT_EQ(zvbttool::platform::ini_read_string(site_file(2, "Status.ini"), "Status", "ErrorCode", "?"), "");
    EXPECT_EQ(zvbttool::platform::ini_read_string(site_file(2, "Status.ini"), "Status", "ErrorMessage", "?"), "");

    // Stopped with their results unread: both files stay for the handler.
    ASSERT_TRUE(handler->stop_wait_signal());
    for (int site : {1, 2}) {
        EXPECT_EQ(state(site), site_ctrl::idle);
        EXPECT_TRUE(exists(site, "EOT.ini"));
        EXPECT_TRUE(exists(site, "Status.ini"));
    }
}

TEST_F(PkxAts, SotWithinOnePeriodIsNotSeen)
{
    ASSERT_TRUE(handler->start_wait_signal());
    handler->poll_sites();
    touch(1, "SOT.ini");
    remove(1, "SOT.ini");
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::waiting_sot);
    EXPECT_TRUE(exists(1, "EOT.ini"));
}

TEST_F(PkxAts, TestingSiteIgnoresSot)
{
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    ASSERT_EQ(state(1), site_ctrl::testing);
    window.take(0ms);
    touch(1, "SOT.ini");
    handler->poll_sites();
    remove(1, "SOT.ini");
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::testing);
    EXPECT_EQ(window.size(), 0u);
}

TEST_F(PkxAts, EndTestRefusals)
{
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    request_start(2);
    // Both results in one list, no result, an unknown site, a site not testing.
    EXPECT_FALSE(handler->end_test({result_for(1, true), result_for(2, true)}));
    EXPECT_FALSE(handler->end_test({}));
    EXPECT_FALSE(handler->end_test({result_for(3, true)}));
    ASSERT_TRUE(handler->end_test({result_for(1, true)}));
    EXPECT_FALSE(handler->end_test({result_for(1, true)}));  // site 1 waits for SOT again
    EXPECT_FALSE(exists(2, "Status.ini"));
    EXPECT_EQ(state(2), site_ctrl::testing);
}

TEST_F(PkxAts, BarcodeFields)
{
    // Without the address flag MAC stays empty; no [Data] gives NO_PROVIDE.
    const handle<pkx_ats> no_address = zvbttool::benchrun::make_pkx_ats("PKX_ATS", folder.path(), 1, false);
    EXPECT_FALSE(no_address->need_bt_address());
    EXPECT_TRUE(no_address->support_bt_address());
    EXPECT_TRUE(no_address->need_operator_id());
    EXPECT_TRUE(no_address->need_serial_number());
    EXPECT_FALSE(no_address->site_ctrl(2));
    folder.write("SITE1/Barcode.ini", "[Other]\r\nMAC=0011223344AA\r\nSN=1\r\n");
    auto barcode = no_address->get_barcode(1);
    EXPECT_EQ(barcode.mac, "");
    EXPECT_EQ(barcode.op_id, "NO_PROVIDE");
    EXPECT_EQ(barcode.sn, "NO_PROVIDE");

    barcode = handler->get_barcode(1);
    EXPECT_EQ(barcode.mac, "NO_PROVIDE");
    barcode = handler->get_barcode(5);
    EXPECT_EQ(barcode.mac + barcode.op_id + barcode.sn, "");
}

// A site whose EOT.ini cannot be made is refused alone, saying why; the
// other site waits, whichever comes first; once mended it waits too.
TEST_F(PkxAts, EotThatCannotBeCreatedRefusesThatSiteAlone)
{
    for (const int bad : {1, 2}) {
        SCOPED_TRACE(bad);
        renew();
        const int good = 3 - bad;
        fs::rename(folder.file("SITE" + std::to_string(bad)), folder.file("aside"));
        zv_test::trace_capture trace;
        EXPECT_FALSE(handler->start_wait_signal());
        EXPECT_EQ(state(good), site_ctrl::waiting_sot);
        EXPECT_TRUE(exists(good, "EOT.ini"));
        EXPECT_EQ(handler->wait_refusal(good), "");
        EXPECT_EQ(state(bad), site_ctrl::idle);
        const std::string why = handler->wait_refusal(bad);
        EXPECT_EQ(why.rfind(folder.file("SITE" + std::to_string(bad)).string() + ": ", 0), 0u) << why;
        EXPECT_TRUE(trace.contains("Create file " + site_file(bad, "EOT.ini").string() + " fail"));
        fs::rename(folder.file("aside"), folder.file("SITE" + std::to_string(bad)));
        EXPECT_TRUE(handler->start_wait_signal());
        EXPECT_EQ(state(bad), site_ctrl::waiting_sot);
        EXPECT_EQ(handler->wait_refusal(bad), "");
        ASSERT_TRUE(handler->stop_wait_signal());
    }
}

// What the handler's side may leave in a site folder where the station
// expects a file of its own, pointing at a file outside the folder.
enum class planted { symbolic_link, dangling_link, hard_link };

class PkxAtsLinks : public PkxAts {
protected:
    static constexpr const char* outside_content = "someone else's 23 bytes";

    PkxAtsLinks() { folder.write("outside.txt", outside_content); }

    void plant(int site, const char* name, planted kind) const
    {
        const fs::path at = site_file(site, name);
        fs::remove(at);
        if (kind == planted::symbolic_link)
            fs::create_symlink(folder.file("outside.txt"), at);
        else if (kind == planted::dangling_link)
            fs::create_symlink(folder.file("missing.txt"), at);
        else
            fs::create_hard_link(folder.file("outside.txt"), at);
    }
    // The files outside the site folders are as they were.
    void expect_outside_untouched() const
    {
        EXPECT_EQ(zv_test::scratch_dir::read(folder.file("outside.txt")), outside_content);
        EXPECT_FALSE(fs::exists(folder.file("missing.txt")));
    }
};

// A link at EOT.ini when waiting starts: refused before anything is written
// through it; the site with the link stays idle, saying why, the other waits.
TEST_F(PkxAtsLinks, StartWaitSignalRefusesALinkAtEot)
{
    for (const planted kind : {planted::symbolic_link, planted::dangling_link}) {
        SCOPED_TRACE(static_cast<int>(kind));
        plant(1, "EOT.ini", kind);
        zv_test::trace_capture trace;
        EXPECT_FALSE(handler->start_wait_signal());
        EXPECT_EQ(state(1), site_ctrl::idle);
        EXPECT_EQ(state(2), site_ctrl::waiting_sot);
        EXPECT_TRUE(fs::is_symlink(site_file(1, "EOT.ini")));
        const std::string why = site_file(1, "EOT.ini").string() + ": a symbolic link stands at its name";
        EXPECT_EQ(handler->wait_refusal(1), why);
        EXPECT_TRUE(trace.contains("[ERROR] pkx_ats create " + why));
        expect_outside_untouched();
        ASSERT_TRUE(handler->stop_wait_signal());
    }
    // A link at Status.ini is left as it stands, never followed.
    fs::remove(site_file(1, "EOT.ini"));
    plant(1, "Status.ini", planted::symbolic_link);
    EXPECT_TRUE(handler->start_wait_signal());
    EXPECT_TRUE(fs::is_symlink(site_file(1, "Status.ini")));
    expect_outside_untouched();
}

// Links planted while the site tests: a symbolic link at Status.ini or EOT.ini
// makes end_test answer false with nothing written through it; a hard link
// only loses its name to the station's own file.
TEST_F(PkxAtsLinks, EndTestWritesNothingThroughALink)
{
    struct link_case {
        const char* name;
        planted kind;
        bool accepted;
        int state_after;
    };
    const link_case cases[] = {
        {"Status.ini", planted::symbolic_link, false, site_ctrl::testing},
        {"Status.ini", planted::dangling_link, false, site_ctrl::testing},
        {"Status.ini", planted::hard_link, true, site_ctrl::waiting_sot},
        {"EOT.ini", planted::symbolic_link, false, site_ctrl::testing},
        {"EOT.ini", planted::dangling_link, false, site_ctrl::testing},
        {"EOT.ini", planted::hard_link, true, site_ctrl::waiting_sot},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.kind)));
        renew();
        fs::remove(site_file(1, "Status.ini"));
        ASSERT_TRUE(handler->start_wait_signal());
        request_start(1);
        ASSERT_EQ(state(1), site_ctrl::testing);
        plant(1, c.name, c.kind);
        EXPECT_EQ(handler->end_test({result_for(1, false)}), c.accepted);
        EXPECT_EQ(state(1), c.state_after);
        expect_outside_untouched();
        if (c.accepted) {
            EXPECT_EQ(zvbttool::platform::ini_read_string(site_file(1, "Status.ini"), "Status", "BIN", "?"), "7");
            EXPECT_EQ(zv_test::scratch_dir::read(site_file(1, "EOT.ini")), "");
        } else {
            EXPECT_TRUE(fs::is_symlink(site_file(1, c.name)));
            EXPECT_EQ(handler->refusal(1), site_file(1, c.name).string() + ": a symbolic link stands at its name");
            fs::remove(site_file(1, c.name));
        }
        ASSERT_TRUE(handler->stop_wait_signal());
    }
}

// A CR or LF in any text value becomes a space: no value adds lines, keys or
// a second [Status] section to the file.
TEST_F(PkxAts, StatusValuesAreOneLineEach)
{
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    ats_result_type result = result_for(1, false);
    result.error_message = "TX power low\r\n[Status]\r\nTestResult=PASS";
    result.serial_number = "SN\n0042";
    result.error_code = "2081\r";
    result.test_time = "12.5\nBIN=1";
    result.log_file_path = "/var/log/a\r\nb.csv";
    ASSERT_TRUE(handler->end_test({result}));
    const auto status = zvbttool::platform::ini_load(site_file(1, "Status.ini"));
    ASSERT_TRUE(status);
    const std::vector<std::string> expected{
        "[Status]",
        "TestResult=FAIL",
        "BIN=7",
        "SN=SN 0042",
        "YieldRate=75.00",
        "YieldPass=6",
        "YieldTotal=8",
        "ErrorMessage=TX power low  [Status]  TestResult=PASS",
        "ErrorCode=2081 ",
        "TestTime=12.5 BIN=1",
        "LogFilePath=/var/log/a  b.csv",
    };
    EXPECT_EQ(status->lines(), expected);
}

// What the handler's side may put at a name where the station expects a
// small INI file: none of it blocks the station, is read whole or followed.
enum class hostile { pipe, link_to_dev_zero, one_megabyte, folder };

struct hostile_case {
    hostile kind;
    const char* why;  // the refusal after "<file>: "
};

const hostile_case hostile_cases[] = {
    {hostile::pipe, "a named pipe, not a regular file"},
    {hostile::link_to_dev_zero, "a symbolic link stands at its name"},
    {hostile::one_megabyte, "larger than 65536 bytes"},
    {hostile::folder, "a folder, not a regular file"},
};

class PkxAtsHostile : public PkxAts {
protected:
    ~PkxAtsHostile() override { handler->close(); }

    void plant(int site, const char* name, hostile kind)
    {
        const fs::path at = site_file(site, name);
        fs::remove_all(at);
        switch (kind) {
        case hostile::pipe:
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            pipes.push_back(at);
            break;
        case hostile::link_to_dev_zero:
            fs::create_symlink("/dev/zero", at);
            break;
        case hostile::one_megabyte:
            folder.write(at.lexically_relative(folder.path()).string(),
                         "[Data]\r\nSN=big\r\n" + std::string(1 << 20, ';'));
            break;
        case hostile::folder:
            fs::create_directory(at);
            break;
        }
    }

    // Runs call on a thread and waits for it, boundedly: a call that blocks on
    // a planted pipe is failed, and then released by opening the pipe's other
    // end, so the test ends either way.
    template <class Call>
    bool returns_at_once(Call call)
    {
        std::packaged_task<void()> task(call);
        std::future<void> done = task.get_future();
        std::thread runner(std::move(task));
        const bool returned = done.wait_for(10s) == std::future_status::ready;
        while (done.wait_for(10ms) != std::future_status::ready) {
            for (const fs::path& pipe : pipes) {
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        }
        runner.join();
        return returned;
    }

    std::vector<fs::path> pipes;
};

// At Barcode.ini when the handler offers a DUT: the offer is left untaken
// (EOT.ini stays, the site goes on waiting), the site's message tells the
// view why, naming the file, and the site takes no next offer of this
// handler; nothing blocks. Refused only after the DUT was taken, the DUT
// fails with the reason under the SN read as it was taken.
TEST_F(PkxAtsHostile, BarcodeThatIsNotASmallFileIsRefusedBeforeOrAfterTheTake)
{
    for (const hostile_case& c : hostile_cases) {
        SCOPED_TRACE(c.why);
        const std::string why = site_file(1, "Barcode.ini").string() + ": " + c.why;
        renew();
        ASSERT_TRUE(handler->start_wait_signal());
        plant(1, "Barcode.ini", c.kind);
        touch(1, "SOT.ini");
        EXPECT_TRUE(returns_at_once([this] { handler->poll_sites(); }));
        EXPECT_EQ(state(1), site_ctrl::waiting_sot);
        EXPECT_TRUE(exists(1, "EOT.ini"));
        EXPECT_TRUE(window.take(0ms));
        EXPECT_EQ(handler->offer_refusal(1), why);
        EXPECT_EQ(handler->take_offer_refusal(1), why);
        EXPECT_EQ(handler->take_offer_refusal(1), "") << "given once";
        // Mended, the offer stays untaken by this handler: no second message.
        fs::remove_all(site_file(1, "Barcode.ini"));
        folder.write("SITE1/Barcode.ini", "[Data]\r\nSN=SN8\r\n");
        handler->poll_sites();
        EXPECT_EQ(state(1), site_ctrl::waiting_sot);
        EXPECT_EQ(window.size(), 0u);
        // The next handler (after the APPLY) takes it.
        renew();
        ASSERT_TRUE(handler->start_wait_signal());
        handler->poll_sites();
        EXPECT_EQ(state(1), site_ctrl::sot_seen);

        // Refused after the take: the DUT fails with the reason and its own SN.
        plant(1, "Barcode.ini", c.kind);
        remove(1, "SOT.ini");
        EXPECT_TRUE(returns_at_once([this] { handler->poll_sites(); }));
        EXPECT_EQ(state(1), site_ctrl::testing);
        EXPECT_TRUE(window.take(0ms));
        zvbttool::benchrun::handler_barcode_type barcode;
        EXPECT_TRUE(returns_at_once([&] { barcode = handler->get_barcode(1); }));
        EXPECT_EQ(barcode.refusal, why);
        EXPECT_EQ(barcode.sn, "SN8");
        ats_result_type failed = result_for(1, false);
        failed.error_message = barcode.refusal;
        ASSERT_TRUE(handler->end_test({failed}));
        EXPECT_EQ(zvbttool::platform::ini_read_string(site_file(1, "Status.ini"), "Status", "ErrorMessage", "?"),
                  barcode.refusal);
        fs::remove_all(site_file(1, "Barcode.ini"));
        fs::remove(site_file(1, "Status.ini"));
    }
}

// At Status.ini while the site tests: the result is refused with the reason
// (the view raises the alarm from it), the site keeps testing, and what
// stands there is left as it was.
TEST_F(PkxAtsHostile, StatusThatIsNotASmallFileRefusesTheResult)
{
    for (const hostile_case& c : hostile_cases) {
        SCOPED_TRACE(c.why);
        renew();
        ASSERT_TRUE(handler->start_wait_signal());
        request_start(1);
        ASSERT_EQ(state(1), site_ctrl::testing);
        plant(1, "Status.ini", c.kind);
        const auto before = fs::symlink_status(site_file(1, "Status.ini")).type();
        bool accepted = true;
        EXPECT_TRUE(returns_at_once([&] { accepted = handler->end_test({result_for(1, false)}); }));
        EXPECT_FALSE(accepted);
        EXPECT_EQ(handler->refusal(1), site_file(1, "Status.ini").string() + ": " + c.why);
        EXPECT_EQ(state(1), site_ctrl::testing);
        EXPECT_EQ(fs::symlink_status(site_file(1, "Status.ini")).type(), before);
        ASSERT_TRUE(handler->stop_wait_signal());
        fs::remove_all(site_file(1, "Status.ini"));
    }
}

// A Status.ini the result would take past 64 KiB is refused, not cut.
TEST_F(PkxAtsHostile, StatusThatWouldGrowPastTheLimitRefusesTheResult)
{
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    const std::string filler = "[Other]\r\n" + std::string(65536 - 9 - 2, ';') + "\r\n";
    folder.write("SITE1/Status.ini", filler);
    EXPECT_FALSE(handler->end_test({result_for(1, true)}));
    EXPECT_EQ(handler->refusal(1), site_file(1, "Status.ini").string() + ": larger than 65536 bytes");
    EXPECT_EQ(zv_test::scratch_dir::read(site_file(1, "Status.ini")), filler);
}

// A pipe or a link at SOT.ini: the offer is left untaken with the reason,
// and the other site takes its own.
TEST_F(PkxAtsHostile, SotThatIsNotAFileIsLeftUntaken)
{
    for (const hostile_case& c : {hostile_cases[0], hostile_cases[1]}) {
        SCOPED_TRACE(c.why);
        renew();
        ASSERT_TRUE(handler->start_wait_signal());
        folder.write("SITE1/Barcode.ini", "[Data]\r\nSN=SN7\r\n");
        plant(1, "SOT.ini", c.kind);
        touch(2, "SOT.ini");
        EXPECT_TRUE(returns_at_once([this] { handler->poll_sites(); }));
        EXPECT_EQ(state(1), site_ctrl::waiting_sot);
        EXPECT_TRUE(exists(1, "EOT.ini"));
        EXPECT_EQ(handler->offer_refusal(1), site_file(1, "SOT.ini").string() + ": " + c.why);
        EXPECT_EQ(state(2), site_ctrl::sot_seen);
        EXPECT_EQ(handler->offer_refusal(2), "");
        fs::remove(site_file(1, "SOT.ini"));
        remove(2, "SOT.ini");
    }
}

// With a pipe at Barcode.ini the polling thread tells the refused offer and
// close() joins it.
TEST_F(PkxAtsHostile, APipeAtBarcodeLeavesThePollingThreadFreeToClose)
{
    ASSERT_TRUE(handler->open());
    ASSERT_TRUE(handler->start_wait_signal());
    plant(1, "Barcode.ini", hostile::pipe);
    touch(1, "SOT.ini");
    EXPECT_TRUE(window.take(10000ms));
    EXPECT_NE(handler->offer_refusal(1), "");
    EXPECT_TRUE(returns_at_once([this] { handler->close(); }));
}

// A site folder replaced by a symbolic link: nothing is removed, created or
// written in the folder it names; the site fails with the folder's name.
TEST_F(PkxAtsHostile, ASiteFolderThatIsALinkIsRefused)
{
    fs::create_directory(folder.file("elsewhere"));
    folder.write("elsewhere/Status.ini", "[Status]\r\nTestResult=PASS\r\n");
    const auto swap_site1_for_a_link = [this] {
        fs::rename(folder.file("SITE1"), folder.file("SITE1.old"));
        fs::create_directory_symlink(folder.file("elsewhere"), folder.file("SITE1"));
    };
    const auto elsewhere_untouched = [this] {
        EXPECT_EQ(zv_test::scratch_dir::names(folder.file("elsewhere")), std::set<std::string>{"Status.ini"});
        EXPECT_EQ(zv_test::scratch_dir::read(folder.file("elsewhere/Status.ini")), "[Status]\r\nTestResult=PASS\r\n");
    };
    const std::string why = folder.file("SITE1").string() + ": a symbolic link stands at its name";

    // Waiting starts.
    swap_site1_for_a_link();
    {
        zv_test::trace_capture trace;
        EXPECT_FALSE(handler->start_wait_signal());
        EXPECT_TRUE(trace.contains("[ERROR] pkx_ats create " + why));
        EXPECT_EQ(handler->wait_refusal(1), why);
        EXPECT_EQ(state(2), site_ctrl::waiting_sot);
    }
    elsewhere_untouched();

    // The site tests, then its folder is swapped: the result is refused and
    // stopping the site removes nothing there.
    fs::remove(folder.file("SITE1"));
    fs::rename(folder.file("SITE1.old"), folder.file("SITE1"));
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    ASSERT_EQ(state(1), site_ctrl::testing);
    swap_site1_for_a_link();
    EXPECT_FALSE(handler->end_test({result_for(1, false)}));
    EXPECT_EQ(handler->refusal(1), why);
    EXPECT_TRUE(handler->stop_wait_signal());
    elsewhere_untouched();
}

// Status.ini is written keeping other keys and sections, but as a new file
// of mode 0644 less the mask: a hard link at the name to a set-id file
// lends it neither its bits nor its content.
TEST_F(PkxAtsLinks, StatusIsANewFileOfAFixedModeKeepingOtherKeys)
{
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    const fs::path outside = folder.write("outside.bin", "[Status]\r\nOperator=op7\r\n[Lot]\r\nId=L42\r\n");
    ASSERT_EQ(::chmod(outside.c_str(), 06777), 0);
    fs::create_hard_link(outside, site_file(1, "Status.ini"));
    const mode_t mask = ::umask(022);
    const bool accepted = handler->end_test({result_for(1, true)});
    ::umask(mask);
    ASSERT_TRUE(accepted);
    struct stat status {};
    ASSERT_EQ(::lstat(site_file(1, "Status.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(status.st_nlink, 1u);
    const auto written = zvbttool::platform::ini_load(site_file(1, "Status.ini"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->get("Status", "Operator"), "op7");
    EXPECT_EQ(written->get("Lot", "Id"), "L42");
    EXPECT_EQ(written->get("Status", "TestResult"), "PASS");
    ASSERT_EQ(::stat(outside.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 06777u);
    EXPECT_EQ(zv_test::scratch_dir::read(outside), "[Status]\r\nOperator=op7\r\n[Lot]\r\nId=L42\r\n");
}

// Waiting again (the view shown again) leaves a site that holds a DUT as it
// is, and a waiting site keeps the result its Status.ini holds for the handler.
TEST_F(PkxAts, StartWaitSignalLeavesBusyAndWaitingSitesAsTheyAre)
{
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    touch(2, "SOT.ini");
    handler->poll_sites();
    ASSERT_EQ(state(1), site_ctrl::testing);
    ASSERT_EQ(state(2), site_ctrl::sot_seen);
    EXPECT_TRUE(handler->holds_dut(1));
    EXPECT_TRUE(handler->holds_dut(2));

    ASSERT_TRUE(handler->start_wait_signal());
    EXPECT_EQ(state(1), site_ctrl::testing);
    EXPECT_EQ(state(2), site_ctrl::sot_seen);
    EXPECT_FALSE(exists(1, "EOT.ini")) << "the handler would read the site as ready";
    ASSERT_TRUE(handler->end_test({result_for(1, true)}));

    // Site 1 waits with its result unread: a further start keeps both files.
    ASSERT_TRUE(handler->start_wait_signal());
    EXPECT_TRUE(exists(1, "Status.ini"));
    EXPECT_TRUE(exists(1, "EOT.ini"));
    EXPECT_EQ(state(1), site_ctrl::waiting_sot);
    EXPECT_FALSE(handler->holds_dut(1));
}

// The handler reads EOT.ini's removal after its SOT.ini as its DUT taken: a
// site that stops waiting while an offer stands untaken keeps EOT.ini (never
// made anew, so it never goes), and waiting again takes the offer.
TEST_F(PkxAts, AnUntakenOfferOutlastsStopAndStart)
{
    ASSERT_TRUE(handler->start_wait_signal());
    handler->hold_next_dut(true);
    touch(1, "SOT.ini");
    handler->poll_sites();
    ASSERT_EQ(state(1), site_ctrl::waiting_sot) << "held: the offer stays untaken";
    const auto eot_made = fs::last_write_time(site_file(1, "EOT.ini"));
    const auto eot_inode = [this] {
        struct stat status {};
        return ::stat(site_file(1, "EOT.ini").c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const auto inode = eot_inode();

    ASSERT_TRUE(handler->stop_wait_signal());
    EXPECT_EQ(state(1), site_ctrl::idle);
    EXPECT_TRUE(exists(1, "EOT.ini"));
    EXPECT_FALSE(exists(2, "EOT.ini")) << "a site without an offer stops as before";
    handler->hold_next_dut(false);
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::idle) << "a stopped site takes nothing";

    ASSERT_TRUE(handler->start_wait_signal());
    EXPECT_EQ(state(1), site_ctrl::waiting_sot);
    EXPECT_EQ(eot_inode(), inode);
    EXPECT_EQ(fs::last_write_time(site_file(1, "EOT.ini")), eot_made);
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::sot_seen);
    EXPECT_FALSE(exists(1, "EOT.ini"));
}

// A site the station holds leaves the handler's offer untaken; the other site takes its own.
TEST_F(PkxAts, AHeldSiteTakesNoOffer)
{
    ASSERT_TRUE(handler->start_wait_signal());
    handler->hold_site_next_dut(1, true);
    touch(1, "SOT.ini");
    touch(2, "SOT.ini");
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::waiting_sot);
    EXPECT_TRUE(exists(1, "EOT.ini"));
    EXPECT_EQ(state(2), site_ctrl::sot_seen);
    handler->hold_site_next_dut(1, false);
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::sot_seen);
}

// The last look at the holds and the take are one step against their
// store: a hold stored while the offer's files are read leaves the offer the
// handler's (EOT.ini stays, the site holds no DUT, nothing is refused), and
// the hold let go, the poll takes it. The other site takes its own.
TEST_F(PkxAts, AHoldStoredAsTheOfferIsReadLeavesItUntaken)
{
    const struct {
        const char* name;
        std::function<void(pkx_ats&, bool)> hold;
        bool site2_held;
    } holds[] = {
        {"the station's hold", [](pkx_ats& h, bool held) { h.hold_next_dut(held); }, true},
        {"site 1's hold", [](pkx_ats& h, bool held) { h.hold_site_next_dut(1, held); }, false},
    };
    for (const auto& held : holds) {
        SCOPED_TRACE(held.name);
        renew();
        folder.write("SITE1/Barcode.ini", "[Data]\r\nMAC=0011223344AA\r\nOP_ID=op7\r\nSN=SN0042\r\n");
        handler->before_take = [&](int site) {
            if (site == 1)
                held.hold(*handler, true);
        };
        ASSERT_TRUE(handler->start_wait_signal());
        touch(1, "SOT.ini");
        touch(2, "SOT.ini");
        handler->poll_sites();
        EXPECT_EQ(state(1), site_ctrl::waiting_sot);
        EXPECT_TRUE(exists(1, "EOT.ini")) << "the handler keeps its DUT";
        EXPECT_FALSE(handler->holds_dut(1));
        EXPECT_EQ(handler->offer_refusal(1), "");
        EXPECT_EQ(state(2), held.site2_held ? site_ctrl::waiting_sot : site_ctrl::sot_seen);

        handler->before_take = nullptr;
        held.hold(*handler, false);
        handler->poll_sites();
        EXPECT_EQ(state(1), site_ctrl::sot_seen);
        EXPECT_FALSE(exists(1, "EOT.ini"));
        EXPECT_TRUE(handler->holds_dut(1));
        remove(1, "SOT.ini");
        handler->poll_sites();
        EXPECT_EQ(handler->get_barcode(1).sn, "SN0042");
        remove(2, "SOT.ini");
    }
}

// A hand-over whose SOT.ini the handler never removes stops counting after
// the hand-over time-out; a DUT under test counts until its result.
TEST_F(PkxAts, AHandOverCountsUntilItsTimeOut)
{
    ASSERT_TRUE(handler->start_wait_signal());
    EXPECT_FALSE(handler->holds_dut(1));
    touch(1, "SOT.ini");
    handler->poll_sites();
    EXPECT_TRUE(handler->holds_dut(1));
    handler->set_handover_timeout(0ms);
    EXPECT_FALSE(handler->holds_dut(1));
    remove(1, "SOT.ini");
    handler->poll_sites();
    EXPECT_TRUE(handler->holds_dut(1)) << "announced: under test";
    EXPECT_FALSE(handler->holds_dut(3));
}

// Every refusal says why, for the view's alarm; a result taken clears it.
TEST_F(PkxAts, EndTestSaysWhyItRefuses)
{
    ASSERT_TRUE(handler->start_wait_signal());
    EXPECT_FALSE(handler->end_test({result_for(1, true), result_for(2, true)}));
    EXPECT_EQ(handler->refusal(1), "the handler takes one result at a time, not 2");
    EXPECT_EQ(handler->refusal(2), "the handler takes one result at a time, not 2");
    EXPECT_FALSE(handler->end_test({result_for(3, true)}));
    EXPECT_EQ(handler->refusal(3), "the handler has no site 3");
    EXPECT_FALSE(handler->end_test({result_for(1, true)}));
    EXPECT_EQ(handler->refusal(1), "SITE1 is not testing a DUT of the handler (state 2)");
    request_start(1);
    fs::create_symlink(folder.file("missing.txt"), site_file(1, "Status.ini"));
    EXPECT_FALSE(handler->end_test({result_for(1, true)}));
    EXPECT_NE(handler->refusal(1).find("Status.ini"), std::string::npos) << handler->refusal(1);
    fs::remove(site_file(1, "Status.ini"));
    ASSERT_TRUE(handler->end_test({result_for(1, true)}));
    EXPECT_EQ(handler->refusal(1), "");
}

// A result the folder refused (a pipe at Status.ini) is kept: the poll hands
// it over as soon as the folder takes it, and the site then waits.
TEST_F(PkxAtsHostile, ARefusedResultGoesOverOnceTheFolderTakesIt)
{
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    plant(1, "Status.ini", hostile::pipe);
    EXPECT_FALSE(handler->end_test({result_for(1, false)}));
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::testing) << "the folder takes nothing yet";
    EXPECT_FALSE(exists(1, "EOT.ini"));
    fs::remove(site_file(1, "Status.ini"));
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::waiting_sot);
    EXPECT_TRUE(exists(1, "EOT.ini"));
    EXPECT_EQ(zvbttool::platform::ini_read_string(site_file(1, "Status.ini"), "Status", "SN", "?"), "SN0042");
    EXPECT_EQ(handler->refusal(1), "");
    EXPECT_FALSE(handler->take_kept_result(1)) << "handed over: nothing kept";
}

// The view takes a kept result back as it is left; the next handler (after
// the APPLY) gets it before the site waits; refused again, it is kept again.
TEST_F(PkxAtsHostile, AKeptResultTakenBackGoesToTheNextHandler)
{
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    plant(1, "Status.ini", hostile::pipe);
    EXPECT_FALSE(handler->end_test({result_for(1, true)}));
    const std::optional<ats_result_type> kept = handler->take_kept_result(1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->serial_number, "SN0042");
    EXPECT_FALSE(handler->take_kept_result(1));
    fs::remove(site_file(1, "Status.ini"));
    handler->poll_sites();
    EXPECT_FALSE(exists(1, "Status.ini")) << "taken back: the old handler tries no more";

    renew();
    plant(1, "Status.ini", hostile::folder);
    EXPECT_FALSE(handler->hand_over(*kept));
    EXPECT_EQ(handler->refusal(1), site_file(1, "Status.ini").string() + ": a folder, not a regular file");
    EXPECT_EQ(state(1), site_ctrl::testing);
    EXPECT_TRUE(handler->start_wait_signal()) << "site 2 waits";
    EXPECT_EQ(state(1), site_ctrl::testing) << "site 1 waits for no new DUT before its result went";
    const std::optional<ats_result_type> again = handler->take_kept_result(1);
    ASSERT_TRUE(again);

    renew();
    fs::remove_all(site_file(1, "Status.ini"));
    EXPECT_TRUE(handler->hand_over(*again));
    EXPECT_EQ(state(1), site_ctrl::waiting_sot);
    EXPECT_TRUE(exists(1, "EOT.ini"));
    EXPECT_EQ(zvbttool::platform::ini_read_string(site_file(1, "Status.ini"), "Status", "TestResult", "?"), "PASS");
    EXPECT_TRUE(handler->start_wait_signal());
    EXPECT_TRUE(exists(1, "Status.ini")) << "the handler has not read it yet";
}

// Stopping moves a site to idle only from waiting: the poll that took the
// offer just before the stop keeps its DUT, which is announced and answered.
TEST_F(PkxAts, StopLeavesADutTakenJustBeforeIt)
{
    ASSERT_TRUE(handler->start_wait_signal());
    EXPECT_FALSE(handler->holds_dut(1));   // what the view looked at
    touch(1, "SOT.ini");
    handler->poll_sites();                 // the poll takes the offer
    ASSERT_TRUE(handler->stop_wait_signal());
    EXPECT_EQ(state(1), site_ctrl::sot_seen);
    EXPECT_EQ(state(2), site_ctrl::idle);
    remove(1, "SOT.ini");
    handler->poll_sites();
    EXPECT_EQ(state(1), site_ctrl::testing);
    EXPECT_TRUE(window.take(0ms));
    ASSERT_TRUE(handler->end_test({result_for(1, true)}));
    EXPECT_TRUE(exists(1, "Status.ini"));
}

// A hand-over older than its time-out no longer holds the view, which may go;
// the handler completing it later gets its DUT tested: the view registering
// again is told once more, until it read the bar code.
TEST_F(PkxAts, ADutAnnouncedWhileTheViewWasAwayIsAnnouncedAgain)
{
    ASSERT_TRUE(handler->start_wait_signal());
    touch(1, "SOT.ini");
    handler->poll_sites();
    handler->set_handover_timeout(0ms);
    ASSERT_FALSE(handler->holds_dut(1));
    ASSERT_TRUE(handler->stop_wait_signal());
    handler->unreg_msg(1, &window);
    remove(1, "SOT.ini");
    handler->poll_sites();
    ASSERT_EQ(state(1), site_ctrl::testing);
    EXPECT_EQ(window.size(), 0u);
    handler->reg_msg(1, &window, start_message, 1, 11);
    EXPECT_TRUE(window.take(0ms));
    handler->get_barcode(1);
    handler->reg_msg(1, &window, start_message, 1, 11);
    EXPECT_EQ(window.size(), 0u);
}

// A result written is never removed before the handler's next SOT.ini: not
// by a stop right after it, nor by the start after that.
TEST_F(PkxAts, AResultWrittenStaysUntilTheNextOffer)
{
    ASSERT_TRUE(handler->start_wait_signal());
    request_start(1);
    ASSERT_TRUE(handler->end_test({result_for(1, true)}));
    ASSERT_TRUE(handler->stop_wait_signal());
    EXPECT_EQ(state(1), site_ctrl::idle);
    EXPECT_TRUE(exists(1, "EOT.ini"));
    EXPECT_EQ(zvbttool::platform::ini_read_string(site_file(1, "Status.ini"), "Status", "BIN", "?"), "1");
    renew();
    ASSERT_TRUE(handler->start_wait_signal());
    EXPECT_TRUE(exists(1, "Status.ini"));
    EXPECT_TRUE(exists(1, "EOT.ini"));
    touch(1, "SOT.ini");
    handler->poll_sites();
    EXPECT_FALSE(exists(1, "Status.ini"));
    EXPECT_FALSE(exists(1, "EOT.ini"));
}

TEST(YieldRate, Texts)
{
    EXPECT_EQ(zvbttool::benchrun::yield_rate_text(0, 0), "0.00");
    EXPECT_EQ(zvbttool::benchrun::yield_rate_text(1, 3), "33.33");
    EXPECT_EQ(zvbttool::benchrun::yield_rate_text(5, 5), "100.00");
}

TEST_F(PkxAts, RegistrationsAndPolling)
{
    zv_test::trace_capture trace;
    zvbttool::platform::notify_queue other;
    handler->unreg_msg(2, &other);
    EXPECT_TRUE(trace.contains_text("[ERR] unreg_msg site:2, hwnd :"));
    handler->unreg_msg(2, &other);  // gone already: nothing
    EXPECT_EQ(trace.lines().size(), 1u);

    // The polling thread announces site 1; site 2 has no registration left.
    ASSERT_TRUE(handler->open());
    ASSERT_TRUE(handler->start_wait_signal());
    touch(1, "SOT.ini");
    touch(2, "SOT.ini");
    ASSERT_TRUE(eventually([&] { return state(1) == site_ctrl::sot_seen && state(2) == site_ctrl::sot_seen; }));
    remove(1, "SOT.ini");
    remove(2, "SOT.ini");
    ASSERT_TRUE(window.take(5000ms));
    ASSERT_TRUE(eventually([&] { return state(2) == site_ctrl::testing; }));
    EXPECT_EQ(window.size(), 0u);

    // The next pause lasts a minute: the close wakes the polling thread from
    // it instead of waiting it out.
    const std::uint64_t pauses = handler->set_poll_period(1min);
    ASSERT_TRUE(eventually([&] { return handler->pauses_begun() > pauses; }));
    const auto start = std::chrono::steady_clock::now();
    handler->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    handler->clear_msg();
}

}  // namespace
