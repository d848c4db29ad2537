/*
 * Runs single steps of the APPLY engine against a scratch store, scratch folders and a recording
 * host, and compares the text that a step returns: empty for success, a message for the operator
 * otherwise. Script items and stored settings go in, while stored results, created handlers,
 * folders and address counters come out. Steps share that state, so the tables put the settings
 * back or set them anew for a row. The handler tests also look at the disk and at kernel file
 * events, and the final-step tests fix the clock so that log names can be predicted.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/recording_host.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/instruments/handler_base.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/sites/site_binding.h"
#include "sim/nfc/type2_reader.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/pcsc.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/error_text.h"

namespace test_handler_address_steps {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zvbttool::benchrun::msf_content;

// Member order matters: the engine is given the host by reference, so the host is declared first
// and outlives it.
class step_test : public zv_test::station_store_test {
protected:
    step_test() { init_datacenter_defaults(); }
    // Runs before the members and the base fixture go, so objects that a step left for the sites
    // are let go while the engine and the store still exist.
    ~step_test() override { release_site_objects(); }

    // Writes the parameters straight into the engine's script, with no script text to parse. Steps
    // 590000, 595000 and 9800000 read items 590, 595 and 9800, the step number divided by a
    // thousand.
    void item(std::uint32_t number, const std::string& params) { engine.context().script.items[number] = params; }

    zv_test::recording_host host;
    apply_engine engine{host};
    zv_test::scratch_dir folder;
};

// ---- step 860 ----

class handler_step : public step_test {
protected:
    // Both site folders are made even for one-site tests, so a test that wants one to be absent
    // has to remove it.
    handler_step()
    {
        dc_set_string(STRI_ATUO_HANDLER_TYPE, "PKX_ATS");
        dc_set_string(STRI_PKX_ATS_FOLDER, folder.path().string());
        std::filesystem::create_directories(folder.file("SITE1"));
        std::filesystem::create_directories(folder.file("SITE2"));
    }
};

TEST_F(handler_step, SettingsThatRefuseAHandler)
{
    // The setters are lambdas without captures, so they convert to plain function pointers. A row
    // changes just what its refusal needs, on top of the good settings that the loop restores.
    const struct {
        const char* name;
        void (*set)();
        const char* result;
    } rows[] = {
        {"no type", [] { dc_remove_element(STRI_ATUO_HANDLER_TYPE); }, "[ERROR] Get Handler Type Failed"},
        {"a box type set", [] { dc_set_string(STRI_SBOX_TYPE, "PKX_SBOX"); },
         "[ERROR] The auto-handler don't need set shielding box type"},
        {"no box type", [] { dc_remove_element(STRI_SBOX_TYPE); }, "[ERROR] Get Shidleing Box Type Failed"},
        {"BAR-CODE mode", [] { dc_set_size(SIZE_BTADDR_TYPE, 2); },
         "[ERROR] Auto-Handler Mode does not Support Barcode Input Of BT Address"},
        {"no address mode", [] { dc_remove_element(SIZE_BTADDR_TYPE); }, "[ERROR] Unknow BT Address mode"},
        {"HT3000 with two sites",
         [] {
             // Lower case here and upper case in the rows below: the type is matched without
             // regard to case.
             dc_set_string(STRI_ATUO_HANDLER_TYPE, "ht3000");
             dc_set_size(SIZE_SITE_COUNT, 2);
         },
         "[ERROR] The auto-handler HT3000 is not support dual site"},
        {"HT3000 without a port",
         [] {
             dc_set_string(STRI_ATUO_HANDLER_TYPE, "HT3000");
             dc_remove_element(STRI_SLT_COM_PORT);
         },
         "[ERROR] Get Handler COM Port config Failed"},
        {"HT3000 whose port does not open",
         [] {
             dc_set_string(STRI_ATUO_HANDLER_TYPE, "HT3000");
             dc_set_string(STRI_SLT_COM_PORT, "/dev/no-such-handler-port");
         },
         "[ERROR] Open auto-handler interface failed"},
        {"an undefined type", [] { dc_set_string(STRI_ATUO_HANDLER_TYPE, "ROBOT"); },
         "[ERROR] Undefined Handler type"},
    };
    // Restoring the type, box type, address mode and site count before set() keeps one row's
    // removed or changed key from deciding the next row's message.
    for (const auto& row : rows) {
        const std::string type_before = "PKX_ATS";
        dc_set_string(STRI_ATUO_HANDLER_TYPE, type_before);
        dc_set_string(STRI_SBOX_TYPE, "NONE_SBOX");
        dc_set_size(SIZE_BTADDR_TYPE, 0);
        dc_set_size(SIZE_SITE_COUNT, 1);
        row.set();
        EXPECT_EQ(engine.step_handler(860), row.result) << row.name;
        // A refused step must leave no handler behind in the store for later code to pick up.
        EXPECT_FALSE(dc_get_element(SLT_HANDLER_PTR)) << row.name;
    }
}

TEST_F(handler_step, ManualCreatesNothing)
{
    // Manual handling is a success with nothing to create, so an empty result alone does not
    // promise that SLT_HANDLER_PTR is set.
    dc_set_string(STRI_ATUO_HANDLER_TYPE, "manual");
    EXPECT_EQ(engine.step_handler(860), "");
    EXPECT_FALSE(dc_get_element(SLT_HANDLER_PTR));
}

TEST_F(handler_step, PkxAtsNeedsEachSiteFolderAndATempFile)
{
    dc_set_size(SIZE_SITE_COUNT, 2);
    // With two sites configured, a site folder that does not exist fails the whole step. That
    // differs from a folder that exists but cannot take its temp file, which refuses its own site
    // and lets the step succeed.
    std::filesystem::remove(folder.file("SITE2"));
    EXPECT_EQ(engine.step_handler(860), "[ERROR] " + folder.file("SITE2").string() + " not exist");
    EXPECT_FALSE(dc_get_element(SLT_HANDLER_PTR));

    std::filesystem::create_directories(folder.file("SITE2"));
    dc_set_size(SIZE_BTADDR_TYPE, 7);  // FROM HANDLER: the PKX ATS supplies addresses
    // Set to true beforehand so that the check at the end shows the step clearing it; a new
    // handler must not begin with the parallel test marked as done.
    dc_set_bool(IS_PARALLEL_TEST_DONE, true);
    EXPECT_EQ(engine.step_handler(860), "");
    handle<refcount> stored;
    EXPECT_TRUE(dc_get_refptr(SLT_HANDLER_PTR, stored));
    EXPECT_TRUE(stored);
    // The trial file is taken away again once the folder has proved that it accepts one.
    EXPECT_FALSE(std::filesystem::exists(folder.file("SITE1") / "temp.ini"));
    bool done = true;
    EXPECT_TRUE(dc_get_bool(IS_PARALLEL_TEST_DONE, done));
    EXPECT_FALSE(done);
}

// A site whose folder refuses temp.ini (a folder stands at its name) is
// refused alone: the APPLY ends well, the handler's start refuses that site
// with the file and why, and the other site waits for its DUT.
TEST_F(handler_step, ASiteWhoseTempFileIsRefusedIsRefusedAloneAndTheOtherWaits)
{
    dc_set_size(SIZE_SITE_COUNT, 2);
    const std::filesystem::path temp = folder.file("SITE2") / "temp.ini";
    // Makes a folder of that name, which no file can replace by being opened for writing; this
    // fails with EISDIR for root too.
    std::filesystem::create_directories(temp);
    ASSERT_EQ(engine.step_handler(860), "");
    handle<refcount> stored;
    ASSERT_TRUE(dc_get_refptr(SLT_HANDLER_PTR, stored));
    // The store hands out the base type, so the cast recovers the handler interface; it gives null
    // for an object of another type, which the next line catches.
    const handle<handler_base> handler(dynamic_cast<handler_base*>(stored.get()));
    ASSERT_TRUE(handler);

    // False means that at least one site was refused, not that nothing started: site 1 has its
    // EOT.ini below and is waiting.
    EXPECT_FALSE(handler->start_wait_signal());
    EXPECT_EQ(handler->wait_refusal(2), "Create file " + temp.string() + " fail\n" + temp.string() + ": " +
                                            platform::system_error_text(EISDIR));
    EXPECT_EQ(handler->wait_refusal(1), "");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("SITE1") / "EOT.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("SITE2") / "EOT.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(temp));
    // Ends site 1's wait before the scratch folder and the fixture are torn down.
    handler->close();
}

namespace fs = std::filesystem;

// The opens, writes and new names done to one file or folder since the watch
// began: the kernel queues each as the call that does it returns.
class touch_watch {
public:
    // Non-blocking, so that draining an empty queue returns at once instead of hanging the test.
    // On a folder the watch also reports opens and new names of the entries in it.
    explicit touch_watch(const fs::path& at) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            watch = ::inotify_add_watch(fd, at.c_str(), IN_OPEN | IN_MODIFY | IN_CREATE);
    }
    ~touch_watch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    touch_watch(const touch_watch&) = delete;
    touch_watch& operator=(const touch_watch&) = delete;

    bool armed() const { return fd >= 0 && watch >= 0; }
    // Counts by draining the queue, so a second call sees just what came after the first. The read
    // fails once the queue is empty, and that ends the loop.
    int touches() const
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return count;
            for (ssize_t at = 0; at < got;) {
                // Copied out of the byte buffer rather than read through a cast pointer, which
                // avoids relying on the alignment of a record in the middle of the buffer.
                inotify_event event{};
                std::memcpy(&event, buffer + at, sizeof event);
                // The kernel can add events nobody asked for, such as the end of a watch, and
                // those do not count as touches.
                if ((event.mask & (IN_OPEN | IN_MODIFY | IN_CREATE)) != 0)
                    ++count;
                // Records vary in length, because a padded name follows the fixed part when the
                // event concerns an entry of a watched folder. Leaving out event.len would read
                // the next header from inside a name.
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
    }

private:
    int fd;
    // Stays at -1 when inotify could not be set up, so armed() is false and a test cannot mistake
    // a dead watch for an untouched file.
    int watch = -1;
};

struct temp_ini_spot {
    fs::path ats;      // the handler's folder, SITE1 and SITE2 in it
    fs::path outside;  // a folder beside it, outside the handler's
    int reader = -1;   // a pipe's read end the test holds, so a wrong open returns
};

// What may stand at SITE1/temp.ini (or at SITE1) when APPLY tries the site
// folders. Nothing outside the folder is opened, written or made, a pipe is
// never opened, and what cannot be taken refuses site 1 alone with the file
// and why; site 2 is tried all the same.
TEST(prepare_site_folders_table, WhatStandsAtTempIniIsNeverWrittenThroughOrWaitedOn)
{
    const std::string kept = "the station's own data";
    const std::string is_a_folder = platform::system_error_text(EISDIR);
    const struct {
        const char* name;
        // Plants the case; returns what the watch looks at ("" for none).
        fs::path (*plant)(temp_ini_spot& spot, const std::string& kept);
        // Site 1's refusal after "Create file <temp.ini> fail\n<refused>: "; none when site 1 is taken.
        std::optional<std::string> why;
        bool folder_refused;  // the refusal names SITE1, not its temp.ini
    } rows[] = {
        {"a symbolic link to a file outside",
         [](temp_ini_spot& spot, const std::string& data) {
             std::ofstream(spot.outside / "settings.ini") << data;
             fs::create_symlink(spot.outside / "settings.ini", spot.ats / "SITE1" / "temp.ini");
             return spot.outside / "settings.ini";
         },
         "a symbolic link stands at its name", false},
        {"a hard link to a file outside",
         [](temp_ini_spot& spot, const std::string& data) {
             std::ofstream(spot.outside / "settings.ini") << data;
             // Both names lead to one file, so truncating or writing temp.ini would destroy the
             // outside data. Removing the name is harmless: it drops one link and raises none of
             // the watched events, which is why this case is taken.
             fs::create_hard_link(spot.outside / "settings.ini", spot.ats / "SITE1" / "temp.ini");
             return spot.outside / "settings.ini";
         },
         std::nullopt, false},
        {"a named pipe",
         [](temp_ini_spot& spot, const std::string&) {
             const fs::path pipe = spot.ats / "SITE1" / "temp.ini";
             EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
             // Opening the read end without blocking succeeds with no writer present. While it is
             // held, a mistaken open for writing would return and show up as a touch instead of
             // blocking the test for good.
             spot.reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             EXPECT_GE(spot.reader, 0);
             return pipe;
         },
         std::nullopt, false},
        {"a folder",
         [](temp_ini_spot& spot, const std::string&) {
             fs::create_directory(spot.ats / "SITE1" / "temp.ini");
             return fs::path();
         },
         is_a_folder, false},
        {"a plain file an earlier run left",
         [](temp_ini_spot& spot, const std::string&) {
             std::ofstream(spot.ats / "SITE1" / "temp.ini") << "left";
             return fs::path();
         },
         std::nullopt, false},
        {"the site folder a symbolic link to a folder outside",
         [](temp_ini_spot& spot, const std::string&) {
             // SITE1 is still empty, so a plain remove is enough to free its name for the link.
             fs::remove(spot.ats / "SITE1");
             fs::create_directory_symlink(spot.outside, spot.ats / "SITE1");
             // Watching the outside folder also catches a temp.ini that was made through the link
             // and deleted again, which a look at the folder afterwards would miss.
             return spot.outside;
         },
         "a symbolic link stands at its name", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder for a row, so that nothing planted by one case stands in the way of
        // another.
        zv_test::scratch_dir scratch;
        temp_ini_spot spot{scratch.file("ats"), scratch.file("outside")};
        fs::create_directories(spot.ats / "SITE1");
        fs::create_directories(spot.ats / "SITE2");
        fs::create_directories(spot.outside);
        // Planting comes before the watch, otherwise the test's own opens and writes would be
        // counted.
        const fs::path watched = row.plant(spot, kept);
        std::optional<touch_watch> watch;
        if (!watched.empty()) {
            watch.emplace(watched);
            ASSERT_TRUE(watch->armed());
        }

        const site_folders_check check = prepare_site_folders(spot.ats.string(), 2);

        // Closing raises none of the watched events, so this does not disturb the count taken
        // below.
        if (spot.reader >= 0)
            ::close(spot.reader);
        // A site absent from the map was taken, and it reads here as an empty refusal.
        const auto refusal = [&check](int site) {
            const auto found = check.refused.find(site);
            return found == check.refused.end() ? std::string() : found->second;
        };
        // This field would fail the step as a whole; a refusal of one site belongs in the map and
        // must leave it empty.
        EXPECT_EQ(check.error, "");
        const fs::path temp = spot.ats / "SITE1" / "temp.ini";
        if (!row.why) {
            EXPECT_EQ(refusal(1), "");
            // Looks at the name itself without following a link, so a link whose target is gone
            // would still be noticed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
        } else {
            // The first line of the refusal names temp.ini in both cases. The second names the
            // thing that stood in the way, which is the site folder when that is the link.
            const fs::path refused = row.folder_refused ? spot.ats / "SITE1" : temp;
            EXPECT_EQ(refusal(1), "Create file " + temp.string() + " fail\n" + refused.string() + ": " + *row.why);
        }
        EXPECT_EQ(refusal(2), "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(spot.ats / "SITE2" / "temp.ini")));
        if (watch) {
            EXPECT_EQ(watch->touches(), 0);
        }
        if (fs::exists(spot.outside / "settings.ini")) {
            EXPECT_EQ(zv_test::scratch_dir::read(spot.outside / "settings.ini"), kept);
        }
        EXPECT_EQ(zv_test::scratch_dir::names(spot.outside).count("temp.ini"), 0U);
    }
}

// The handler a station with a standing log alarm (or a close under way)
// makes takes no DUT until the hold ends: the APPLY's end frees it.
TEST_F(handler_step, ANewHandlerFollowsTheStationsHold)
{
    dc_set_size(SIZE_SITE_COUNT, 1);
    // Fetches the handler anew at every use, because running step 860 again puts a new one in the
    // store.
    const auto stored_handler = [] {
        handle<refcount> stored;
        EXPECT_TRUE(dc_get_refptr(SLT_HANDLER_PTR, stored));
        return handle<handler_base>(dynamic_cast<handler_base*>(stored.get()));
    };
    ASSERT_EQ(engine.step_handler(860), "");
    EXPECT_FALSE(stored_handler()->next_dut_held());

    // Raised before the step, so the new handler has to pick up a hold that already stands; one
    // that started free would accept a DUT during the alarm.
    the_station_hold().raise_log_alarm("The log folder /l: not a folder");
    ASSERT_EQ(engine.step_handler(860), "");
    EXPECT_TRUE(stored_handler()->next_dut_held());
    // The finish timer is run by hand with the engine marked as applied, which stands for the end
    // of an APPLY. It lifts the hold from the handler made before it and clears the alarm text.
    engine.context().applied = true;
    (void)engine.on_finish_timer();
    EXPECT_FALSE(stored_handler()->next_dut_held());
    EXPECT_EQ(the_station_hold().log_alarm(), "");
}

// ---- steps 590000, 595000, 560000, 9800000 ----

TEST_F(step_test, AccessorySerialNumber)
{
    // No item 590 is in the script yet, which is a different error from an item whose parameters
    // cannot be used.
    EXPECT_EQ(engine.step_accessory_sn(590000), "[ERROR] To get accessory serial number information failed");
    const struct {
        const char* params;
        std::uint32_t mode;
        const char* result;
    } rows[] = {
        {"OPTION btaddr", 0, "Please Check Write BT Address Type, Accessory S/N Only Use BAR-CODE or HANDLER"},
        {"OPTION BTADDR", 2, ""},
        {"OPTION BTADDR", 7, ""},
        {"OPTION BTADDR", 5, "Please Check Write BT Address Type, Accessory S/N Only Use BAR-CODE or HANDLER"},
        {"OPTION INPUT", 0, ""},
        {"OPTION INPUT", 6, ""},
        {"LENGTH 10", 2, "get accessory serial number failed"},
    };
    for (const auto& row : rows) {
        item(590, row.params);
        dc_set_size(SIZE_BTADDR_TYPE, row.mode);
        EXPECT_EQ(engine.step_accessory_sn(590000), row.result) << row.params << " " << row.mode;
    }
}

TEST_F(step_test, DeviceNameLength)
{
    EXPECT_EQ(engine.step_device_name(595000), "[ERROR] ITEM 595 Find Item Failed");
    const struct {
        const char* params;
        std::uint64_t counter;
        std::uint32_t mode;
        const char* result;
    } rows[] = {
        {"PREFIX ABCDEFGH SN_LENGTH 24", 0, 0, ""},
        {"PREFIX ABCDEFGH SN_LENGTH 25", 0, 0, "[ERROR] ITEM 595 The Device Name greater then 32 bytes"},
        {"PREFIX AB SN_LENGTH 3", 1000, 0, "[ERROR] ITEM 595 The start SN greater then 3 bytes"},
        {"PREFIX AB SN_LENGTH 4", 1000, 0, ""},
        {"PREFIX AB SN_LENGTH 0", 1000, 0, ""},
        {"PREFIX AB SN_LENGTH x", 0, 0, "[ERROR] ITEM 595 Get Device Name Info Failed"},
        {"SN_LENGTH 3", 0, 0, "[ERROR] ITEM 595 Get Device Name Info Failed"},
        {"PREFIX AB SN_LENGTH 3", 0, 6,
         "[BT ADDRESS page] Cannot select \"FROM TAG\" mode when .msf had ITEM 595(will overwrite)"},
    };
    for (const auto& row : rows) {
        item(595, row.params);
        // The counter functions take the value by reference, so the constant row needs a local
        // copy.
        std::uint64_t counter = row.counter;
        make_serial_number(serial_kind_device_name, serial_op_set, counter);
        dc_set_size(SIZE_BTADDR_TYPE, row.mode);
        EXPECT_EQ(engine.step_device_name(595000), row.result) << row.params;
    }
    dc_remove_element(SIZE_BTADDR_TYPE);
    EXPECT_EQ(engine.step_device_name(595000), "[BT ADDRESS page] Get \"BT ADDRESS\" Failed in ITEM 595");
}

TEST_F(step_test, LinkBackAsksTheOperator)
{
    // The host has no input yet, so the prompt yields nothing and the step fails. The prompts are
    // compared later, which shows that this failed attempt asked the operator as well.
    EXPECT_EQ(engine.step_linkback(560000), "[ERROR] Input LinkBack Information Failed");
    host.input = "0011223344AA";
    EXPECT_EQ(engine.step_linkback(560000), "");
    EXPECT_EQ(host.prompts, (std::vector<int>{560, 560}));
    std::string stored;
    EXPECT_TRUE(dc_get_string(LINKBACK_ADDR, stored));
    EXPECT_EQ(stored, "0011223344AA");
}

TEST_F(step_test, NfcTagSettings)
{
    EXPECT_EQ(engine.step_nfc_tag(9800000), "[ERROR] Find Item Failed in ITEM 9800");
    auto readers = std::make_shared<zvsim::nfc::type2_reader>();
    // The backend is shared by the whole process. The previous one is kept and put back at the
    // end, so that later tests do not see the simulated readers.
    const auto previous = platform::set_pcsc_backend(readers);
    // The readers are checked before the parameters.
    item(9800, "PARAM_NFC_TAG_SIZE 48 PARAM_VFYONLY 0");
    EXPECT_EQ(engine.step_nfc_tag(9800000), "[BT ADDRESS page] The \"SITE1 Model\" is not assigned");
    readers->add_reader("ACS ACR122 0", zvsim::nfc::type2_tag{});

    const struct {
        const char* params;
        std::uint32_t mode;
        std::uint32_t area;  // SIZE_NFC_USER_DEF_SIZE before
        const char* result;
        std::uint32_t area_after;
    } rows[] = {
        {"PARAM_NFC_TAG_SIZE 48 PARAM_VFYONLY 0", 0, 0, "", 48},
        {"PARAM_NFC_TAG_SIZE 128 PARAM_VFYONLY off", 0, 0, "", 128},
        {"PARAM_NFC_TAG_SIZE 144 PARAM_VFYONLY 0", 0, 0, "", 144},
        {"PARAM_NFC_TAG_SIZE 0 PARAM_VFYONLY 0", 0, 48, "", 48},
        {"PARAM_NFC_TAG_SIZE 0 PARAM_VFYONLY 0", 0, 50,
         "[BT ADDRESS page] \"Data Area Size(DAS)\" must be multiples of four", 50},
        {"PARAM_NFC_TAG_SIZE 0 PARAM_VFYONLY 0", 0, 44,
         "[BT ADDRESS page] The \"Data Area Size(DAS)\" must be greater than 48 bytes", 44},
        {"PARAM_NFC_TAG_SIZE 60 PARAM_VFYONLY 0", 0, 0, "[BT ADDRESS page] Do not support Tag Size 60", 0},
        {"PARAM_NFC_TAG_SIZE 48 PARAM_VFYONLY 1", 0, 0,
         "[BT ADDRESS page] The NFC Tag \"Verify \" mode only supported \"NO WRITE\" type", 0},
        {"PARAM_NFC_TAG_SIZE 48 PARAM_VFYONLY 1", 3, 0, "", 48},
        {"PARAM_NFC_TAG_SIZE 48", 0, 0, "[ERROR] Get msf parameter", 0},
        {"PARAM_NFC_TAG_SIZE 48 PARAM_VFYONLY 0", 6, 0,
         "[BT ADDRESS page] Cannot select \"FROM TAG\" mode when .msf had ITEM 9800", 0},
    };
    for (const auto& row : rows) {
        item(9800, row.params);
        dc_set_size(SIZE_BTADDR_TYPE, row.mode);
        dc_set_size(SIZE_NFC_USER_DEF_SIZE, row.area);
        EXPECT_EQ(engine.step_nfc_tag(9800000), row.result) << row.params << " mode " << row.mode;
        std::uint32_t area = 0;
        EXPECT_TRUE(dc_get_size(SIZE_NFC_USER_DEF_SIZE, area));
        EXPECT_EQ(area, row.area_after) << row.params;
    }
    platform::set_pcsc_backend(previous);
}

// ---- step 999 ----

zvbttool::platform::local_date_type fixed_date()
{
    return {2026, 3, 4, 5, 6, 7, 0};
}

// Replaces the date source for the whole process while a test runs, and keeps the old one so that
// the destructor can restore it.
class finish_step : public step_test {
protected:
    finish_step() : previous_date(platform::set_date_source(fixed_date))
    {
        dc_set_string(PRODUCT_NAME, "Speaker");
        dc_set_string(STRI_LOGGER_PATH, folder.path().string());
        item(250, "");
    }
    ~finish_step() override { platform::set_date_source(previous_date); }

    std::string logger_name()
    {
        std::string name;
        EXPECT_TRUE(dc_get_string(LOGGER_FNAME, name));
        return name;
    }

    platform::date_source previous_date;
};

TEST_F(finish_step, AddressRangeNeedsACount)
{
    // Mode 0 hands out addresses from a range and so needs a count, whereas mode 5 passes without
    // one. The accepted mode 0 row stands last because the checks after the loop read the range
    // that it set up.
    const struct {
        std::uint32_t mode;
        std::uint32_t count;
        const char* result;
    } rows[] = {
        {0, 0, "Get BT Address Information Failed\r\nPlease to check \"BT ADDRESS\" setting"},
        {5, 0, ""},
        {0, 20, ""},
    };
    for (const auto& row : rows) {
        dc_set_size(SIZE_BTADDR_TYPE, row.mode);
        dc_set_size(SIZE_BTADDR_COUNT, row.count);
        dc_set_size64(SI64_BTADDR_START_ADDR, 0x001122330000ull);
        EXPECT_EQ(engine.step_finish(999), row.result) << row.mode << " " << row.count;
    }
    // RANGE: the range's next address is the start address, all of the count left.
    std::uint64_t current = 0;
    make_serial_number(serial_kind_bd_address, serial_op_get, current);
    EXPECT_EQ(current, 0x001122330000ull);
    EXPECT_EQ(bd_address_range().range.left, 20u);
}

// The APPLY that ends a log alarm keeps the range: it goes on from the next
// address not given (as after a restart) with what is left of it. A range
// typed anew starts at its start, and is refused while it
// holds an address the station has given, naming the addresses it holds.
TEST_F(finish_step, AnUnchangedRangeContinuesAndANewOneGivesNoAddressTwice)
{
    constexpr std::uint64_t start = 0x001122330000ull;
    // Takes an address as a DUT would, moving the counter on and lowering what is left of the
    // range.
    const auto take = [] {
        std::uint64_t address = 0;
        make_serial_number(serial_kind_bd_address, serial_op_take, address);
        return address;
    };
    const auto remain = [] { return bd_address_range().range.left; };
    // Changes the settings alone. The counter follows when step 999 next accepts them, which is
    // why a step call comes after each use.
    const auto range = [](std::uint64_t first, std::uint32_t count) {
        dc_set_size64(SI64_BTADDR_START_ADDR, first);
        dc_set_size(SIZE_BTADDR_COUNT, count);
    };
    dc_set_size(SIZE_BTADDR_TYPE, 0);
    range(start, 20);
    ASSERT_EQ(engine.step_finish(999), "");
    // Two DUTs pass with their addresses, a third fails and gives its back.
    for (std::uint64_t address = start; address < start + 3; ++address)
        ASSERT_EQ(take(), address);
    for (std::uint64_t address : {start, start + 1}) {
        std::uint64_t passed = address;
        make_serial_number(serial_kind_bd_address, serial_op_commit, passed);
    }
    // Giving an address back does not put it up for use again: three were taken from twenty and 17
    // stay left, though just two were committed.
    std::uint64_t failed = start + 2;
    make_serial_number(serial_kind_bd_address, serial_op_release, failed);
    EXPECT_EQ(remain(), 17u);

    // Start and count are the same as before, so the step treats the range as continued and
    // neither rewinds the counter nor refills the count.
    ASSERT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(remain(), 17u);
    EXPECT_EQ(take(), start + 3) << "no address of the range is given again";
    EXPECT_EQ(remain(), 16u);

    const std::string refused = "Get BT Address Information Failed\r\nPlease to check \"BT ADDRESS\" setting\r\n"
                                "The range 00:11:22:33:00:02 to 00:11:22:33:00:06 holds addresses this station "
                                "has given already: 00:11:22:33:00:02 to 00:11:22:33:00:03";
    // Runs from start + 2 to start + 6. The addresses held are start + 2, which was released, and
    // start + 3, which was taken but not committed, so taking one is enough to count it as given.
    range(start + 2, 5);
    EXPECT_EQ(engine.step_finish(999), refused);
    range(start - 2, 3);   // its last address is the first given
    EXPECT_NE(engine.step_finish(999).find("The range 00:11:22:32:FF:FE to 00:11:22:33:00:00 holds addresses this "
                                           "station has given already: 00:11:22:33:00:00 to 00:11:22:33:00:00"),
              std::string::npos);
    // Had a refused range been installed, this would return an address of that range rather than
    // the next one of the first.
    EXPECT_EQ(take(), start + 4) << "a refused range leaves the counter";

    // Begins right after the last address taken, start + 4, so it overlaps nothing and is accepted
    // with its full count.
    range(start + 5, 10);
    ASSERT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(remain(), 10u);
    EXPECT_EQ(take(), start + 5);
    // The span's end is exclusive: start to start + 5 were given, and neighbouring addresses from
    // both ranges merge into one span.
    EXPECT_EQ(bd_addresses_given(), (std::vector<address_span>{{start, start + 6}}));
}

TEST_F(finish_step, LogNameFromTheLocalTimeAndTheHandlerNumber)
{
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(logger_name(), "Speaker-260304050607.csv");

    dc_set_string(STRI_ATUO_HANDLER_TYPE, "PKX_ATS");
    dc_set_string(STRI_HANDLER_NUM, "3");
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(logger_name(), "Speaker-260304050607__3.csv");

    // A product name that would take the log out of its folder is refused.
    dc_set_string(PRODUCT_NAME, "../up");
    // Tests for a prefix: rfind with position 0 can match at the start of the text and nowhere
    // else.
    EXPECT_EQ(engine.step_finish(999).rfind("[ERROR] The log name", 0), 0u);
}

TEST_F(finish_step, ItemFlagsMarkAnEepromWrite)
{
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_FALSE(engine.context().results.eeprom_has_write);
    // Item 560 sets the write flag, while the script without it left the flag clear.
    item(560, "");
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_TRUE(engine.context().results.eeprom_has_write);
}

TEST_F(finish_step, DumpFolderBesideTheLog)
{
    dc_set_bool(BOOL_EEPROM_ENABLE_DUMP, true);
    EXPECT_EQ(engine.step_finish(999), "");
    // The dump folder's name is the complete log file name, extension included, with a suffix
    // added.
    const auto expected = folder.path() / "Speaker-260304050607.csv_e2p_dump";
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    std::string path;
    EXPECT_TRUE(dc_get_string(EEPROM_DUMP_PATH, path));
    EXPECT_EQ(path, expected.string());

    // A log folder that is a file: the dump folder cannot be made.
    std::ofstream(folder.file("plain")) << "x";
    dc_set_string(STRI_LOGGER_PATH, folder.file("plain").string());
    const std::string result = engine.step_finish(999);
    EXPECT_EQ(result.rfind("Create EEPROM dump folder failed\r\n" + (folder.file("plain") / "Speaker-260304050607.csv_e2p_dump").string(), 0), 0u) << result;
    EXPECT_TRUE(dc_get_string(EEPROM_DUMP_PATH, path));
    EXPECT_EQ(path, expected.string());  // unchanged
}

// With logging on, the log folder must take files: a missing one is made, a
// file or an empty name in its place fails the step (and so the APPLY),
// naming the folder and why.
TEST_F(finish_step, TheLogFolderMustTakeFilesWhenLogging)
{
    const auto file = folder.write("plain", "x");
    const std::string missing = (folder.path() / "new" / "log").string();
    const struct {
        bool logging;
        std::string path;
        std::string result;
    } rows[] = {
        {true, file.string(), "Log path can not be created, please check!\r\n" + file.string() + ": not a folder"},
        {true, (file / "log").string(),
         "Log path can not be created, please check!\r\n" + (file / "log").string() + ": Not a directory"},
        {true, "", "Log path is empty, please check!"},
        {false, file.string(), ""},
        {true, missing, ""},
    };
    for (const auto& row : rows) {
        dc_set_bool(BOOL_ENABLE_LOGGER, row.logging);
        dc_set_string(STRI_LOGGER_PATH, row.path);
        EXPECT_EQ(engine.step_finish(999), row.result) << row.path;
    }
    EXPECT_TRUE(std::filesystem::is_directory(missing));
    EXPECT_TRUE(zv_test::scratch_dir::names(missing).empty()) << "the check leaves no file";

    // A folder on a full disk makes a file but takes no row (a file-size
    // limit stands in for the full disk): APPLY is refused, saying that the
    // folder, which stands, takes no row, and why.
    dc_set_bool(BOOL_ENABLE_LOGGER, true);
    std::string result;
    {
        // The limit lives in this inner block, so it is lifted before the checks and clean-up that
        // follow. Writing past it fails with EFBIG, the "File too large" in the expected text.
        zv_test::file_size_limit limit(1000);
        result = engine.step_finish(999);
    }
    EXPECT_EQ(result, "The log folder cannot take a row, please check!\r\n" + missing +
                          ": no log row can be written in it: File too large");
    EXPECT_TRUE(zv_test::scratch_dir::names(missing).empty()) << "the probe is removed";

    // A folder that stands but takes no new file says the same first line.
    if (geteuid() == 0)
        return;   // root writes into any folder
    // Read and search rights without write let the folder be listed but refuse a new file.
    std::filesystem::permissions(missing, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    result = engine.step_finish(999);
    // Restored before the result is checked, so that the scratch folder can be cleared away
    // whatever the outcome.
    std::filesystem::permissions(missing, std::filesystem::perms::owner_all);
    EXPECT_EQ(result.rfind("The log folder cannot take a row, please check!\r\n" + missing +
                               ": no new file can be made in it: ",
                           0),
              0u)
        << result;
}

// An APPLY with logging on cuts the row a power loss cut short in a log of
// an earlier APPLY (each APPLY starts a new log, which no later row's write
// would cut); with logging off it leaves the folder alone.
TEST_F(finish_step, ARowCutInAnEarlierLogIsCutWhenLogging)
{
    const std::string header = "BTADDRESS,SN,TESTRESULT,ERRORCODE,Version:1.0.0.0,\r\n";
    const std::string row = "00:11:22:33:44:55,7,PASS,'\r\n";
    // The last row has no line end, which marks it as cut; the two complete lines before it must
    // survive byte for byte.
    const std::string cut = header + row + "00:11:22:33:44:56,8,PA";
    const auto earlier = folder.write("Speaker-260303101010.csv", cut);
    dc_set_bool(BOOL_ENABLE_LOGGER, false);
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(zv_test::scratch_dir::read(earlier), cut);
    dc_set_bool(BOOL_ENABLE_LOGGER, true);
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(zv_test::scratch_dir::read(earlier), header + row);
}

TEST_F(finish_step, DeviceNameNeedsItem500AndAnImage)
{
    dc_set_string(DUT_DEVICE_NAME, "old");
    engine.context().results.eeprom_content = {1, 2, 3};
    EXPECT_EQ(engine.step_finish(999), "");  // no item 500: nothing read
    // Starts as something other than empty, so the comparison shows that the store really
    // delivered an empty name. The step clears the old name even when it has no item 500 to read a
    // new one for.
    std::string name = "x";
    EXPECT_TRUE(dc_get_string(DUT_DEVICE_NAME, name));
    EXPECT_EQ(name, "");
    item(500, "");  // no site-1 DUT: the name cannot be read
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_TRUE(dc_get_string(DUT_DEVICE_NAME, name));
    EXPECT_EQ(name, "");
}

TEST(confirm_config, ChannelSettings)
{
    const struct {
        const char* params;
        bool valid;
    } rows[] = {
        {"PCHSEL 1 PFREQ 2402 SCHSEL 1 SFREQ 2480 TCHSEL 0 TFREQ 0", true},
        {"PCHSEL 1 PFREQ 2481 SCHSEL 0 SFREQ 0 TCHSEL 0 TFREQ 0", false},
        {"PCHSEL 1 PFREQ 2401 SCHSEL 0 SFREQ 0 TCHSEL 0 TFREQ 0", false},
        {"PCHSEL 0 PFREQ 0 SCHSEL 0 SFREQ 0 TCHSEL 0 TFREQ 0", true},
        {"PCHSEL 1 PFREQ 2441 SCHSEL 0 SFREQ 0", false},
        {"PCHSEL yes PFREQ 2441 SCHSEL 0 SFREQ 0 TCHSEL 0 TFREQ 0", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(chk_input_freq(row.params), row.valid) << row.params;

    zvbttool::benchrun::msf_content script;
    const char* bad = "PCHSEL 1 PFREQ 2481 SCHSEL 0 SFREQ 0 TCHSEL 0 TFREQ 0";
    // Both items are bad, and item 2201 is reported first. Once it is erased the message moves to
    // 2301, so an item that the script does not have is not an error.
    script.items = {{2201, bad}, {2301, bad}};
    EXPECT_EQ(confirm_config(script), "get tx power verify information failed");
    script.items.erase(2201);
    EXPECT_EQ(confirm_config(script), "get rx sensitivity information failed");
    script.items[2301] = "PCHSEL 0 PFREQ 0 SCHSEL 0 SFREQ 0 TCHSEL 0 TFREQ 0";
    EXPECT_EQ(confirm_config(script), "");
}

}  // namespace
