// The flash job as a whole: run sequence, end sequence, opening in both modes.
#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "burnix/apply_worker.h"
#include "job_fixture.h"
#include "support/scratch_dir.h"
#include "support/sleep_recorder.h"
#include "support/vdut_link.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/platform/tone.h"
#include "zvbttool/util/exception.h"

namespace test_job {

using zvbttool::byte_vector;
using zvbttool::tester;

// Records the alarm tones instead of playing them.
struct tone_recorder {
    // Installs the recorder as the process-wide tone player and keeps the one it replaces. The
    // lambda holds this, so the recorder must stay at its address and outlive the jobs that may
    // sound a tone. The lock covers a job that calls the player from its own thread.
    tone_recorder()
    {
        previous = zvbttool::platform::set_tone_player([this](std::uint32_t hz, std::uint32_t ms) {
            std::lock_guard<std::mutex> guard(lock);
            tones.emplace_back(hz, ms);
            return 0;
        });
    }
    // Puts the former player back, so later tests do not call into a recorder that is gone.
    ~tone_recorder() { zvbttool::platform::set_tone_player(std::move(previous)); }
    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return tones.size();
    }
    std::mutex lock;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tones;
    zvbttool::platform::tone_player previous;
};

// Drives RAM check, flash, EEPROM image, patch and checksum in one background run. The steps build
// on one another: the patch goes over the image that was written before it, and the checksum
// covers the patched contents, so the expected EEPROM is built in that order.
TEST(job, a_whole_boot_job_passes_against_the_simulator)
{
    zvsim::bootloader_uart sim(zv_test::sim_config());
    auto config = zv_test::boot_config(sim.path());
    auto& s = config.settings;
    s[zvbttool::key_device_key] = std::to_string(0x0231A001u);  // 1 KB EEPROM, checksum mask 1
    s[zvbttool::key_ram_check] = "on";
    s[zvbttool::key_ram_testmode] = "Normal";
    s[zvbttool::key_flash] = "on";
    s[zvbttool::key_flash_verify] = "1";
    s[zvbttool::key_flash_vfyonly] = "0";
    s[zvbttool::key_eeprom] = "on";
    s[zvbttool::key_eeprom_vfyonly] = "0";
    s[zvbttool::key_eeprom_size] = "1024";
    s[zvbttool::key_patch] = "on";
    s[zvbttool::key_patch_vfyonly] = "0";
    config.flash_banks.resize(2);
    config.flash_banks[0].assign(0x2000, 0x3C);
    config.flash_banks[1].assign(100, 0x99);
    byte_vector image(1024);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i);
    config.eeprom_images[0] = image;
    config.patch_bytes[0x20] = {0xDE, 0xAD};
    config.patch_bits.push_back({0x30, 0x0F, 0x03});

    zv_test::notification_log log;
    // The run goes on in the background although the returned handle is dropped at once; the end
    // notification is the signal that the results may be read.
    tester::create(0, config, log.callback());
    ASSERT_TRUE(log.wait_end());
    EXPECT_EQ(log.failure(), "");
    EXPECT_EQ(log.statuses(), (std::vector<std::string>{"CHKRAM", "FWrite", "FVerify", "EWrite", "PWrite", "PVerify", "PASS"}));
    EXPECT_EQ(log.all().back().result, 1);
    EXPECT_EQ(sim.core().bank(0)[0x1FFF], 0x3C);
    EXPECT_EQ(sim.core().bank(1)[99], 0x99);
    byte_vector expected = image;
    expected[0x20] = 0xDE;
    expected[0x21] = 0xAD;
    // The image byte at 0x30 is 0x30. Mask 0x03 clears its two low bits and takes those of 0x0F,
    // so 0x33 is expected.
    expected[0x30] = static_cast<std::uint8_t>((0x30 & ~0x03) | (0x0F & 0x03));
    // The mask identifier and the checksum at their items' places (508, 510).
    expected[508] = 0x00;
    expected[509] = 0x01;
    std::uint16_t checksum = 0;
    ASSERT_TRUE(zvbttool::eeprom_checksum(expected, 1, checksum));
    // High byte first: a checksum of 0x1234 would put 0x12 at 510 and 0x34 at 511.
    expected[510] = static_cast<std::uint8_t>(checksum >> 8);
    expected[511] = static_cast<std::uint8_t>(checksum);
    EXPECT_EQ(sim.core().eeprom(), expected);
    EXPECT_EQ(sim.core().io_level(), 0x40);  // the EEPROM access closed again

    // A later job's checksum verify (item 580) accepts what this one wrote.
    auto verify = zv_test::boot_config(sim.path());
    verify.settings[zvbttool::key_device_key] = s[zvbttool::key_device_key];
    verify.settings[zvbttool::key_eeprom_size] = "1024";
    verify.settings[zvbttool::key_eeprom_chksum] = "on";
    auto job = zv_test::opened_job(verify);
    ASSERT_EQ(job->send_boot_io_commands(true), "");
    EXPECT_EQ(zvbttool::item_eeprom_chksmvfy(*job, 0), "");
    // Offset 0x10 holds 0x10 from the image and lies outside the masked regions. Changing it to
    // 0x77 without renewing the checksum must be noticed.
    const byte_vector outside = {0x77};
    ASSERT_TRUE(zvbttool::writeEEP_boot(*job->flash_port(), 0x10, 1, outside.data()));
    EXPECT_EQ(zvbttool::item_eeprom_chksmvfy(*job, 0), "eerom checksum verify failed");
}

// The port does not exist, so the RAM check that is switched on must not appear among the
// statuses, while log row, notifications and alarm still follow in a fixed order.
TEST(job, an_opening_failure_runs_no_step_but_the_whole_end_sequence_in_order)
{
    zv_test::scratch_dir dir;
    tone_recorder tones;
    zv_test::sleep_recorder pauses;
    auto config = zv_test::boot_config("/dev/zv-no-such-port");
    config.settings[zvbttool::key_log_enable] = "on";
    config.settings[zvbttool::key_log_path] = dir.path().string();
    config.settings[zvbttool::key_log_name] = "run.csv";
    config.settings[zvbttool::key_alarm] = "on";
    config.settings[zvbttool::key_ram_check] = "on";
    config.settings[zvbttool::key_ram_testmode] = "Normal";

    zv_test::notification_log log;
    std::vector<std::string> seen;  // what existed at each notification
    // Turns each notification into its kind number plus marks for what already exists at that
    // moment, so one list fixes the order of log file, tones and messages.
    log.on_record = [&](tester::ui_type& r) {
        seen.push_back(std::to_string(r.kind) + (std::filesystem::exists(dir.path() / "run.csv") ? " log" : "") +
                       (tones.tones.empty() ? "" : " tone"));
    };
    tester::create(0, config, log.callback());
    ASSERT_TRUE(log.wait_end());
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{100}));
    // The log file is there before the first notification, and the tones have sounded by the
    // third, the kind 1 record that carries the fail colour.
    EXPECT_EQ(seen, (std::vector<std::string>{"5 log", "3 log", "1 log tone", "2 log tone", "0 log tone"}));
    EXPECT_EQ(log.failure(), "Open /dev/zv-no-such-port Port Fail");
    EXPECT_EQ(log.statuses(), (std::vector<std::string>{"FAIL"}));
    EXPECT_EQ(log.all()[2].colour, tester::colour_fail);
    EXPECT_EQ(tones.tones, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1000, 200}, {1000, 200}}));
    // The row keeps the port and the baud setting as configured, 115200:32, although the port
    // could not be opened. Both lines end in CR LF.
    EXPECT_EQ(zv_test::scratch_dir::read(dir.path() / "run.csv"),
              "S/N,DeviceNo,Result,Port,Baudrate,\r\n0000,00,FAIL,/dev/zv-no-such-port,115200:32,,\r\n");
}

TEST(job, a_script_without_items_passes_and_the_alarm_stays_silent)
{
    zvsim::bootloader_uart sim(zv_test::sim_config());
    tone_recorder tones;
    auto config = zv_test::boot_config(sim.path());
    config.settings[zvbttool::key_alarm] = "on";
    zv_test::notification_log log;
    tester::create(0, config, log.callback());
    ASSERT_TRUE(log.wait_end());
    EXPECT_EQ(log.statuses(), (std::vector<std::string>{"PASS"}));
    EXPECT_EQ(tones.count(), 0u);
}

TEST(job, a_log_row_that_cannot_be_written_shows_on_the_error_line_and_keeps_the_verdict)
{
    zv_test::scratch_dir dir;
    zvsim::bootloader_uart sim(zv_test::sim_config());
    auto config = zv_test::boot_config(sim.path());
    config.settings[zvbttool::key_log_enable] = "on";
    // The folder went away under the run: its place is taken by a regular file.
    config.settings[zvbttool::key_log_path] = (dir.write("plain", "x") / "logs").string();
    config.settings[zvbttool::key_log_name] = "run.csv";
    zv_test::notification_log log;
    tester::create(0, config, log.callback());
    ASSERT_TRUE(log.wait_end());
    EXPECT_EQ(log.statuses(), (std::vector<std::string>{"PASS"}));
    EXPECT_EQ(log.all().back().result, 1);
    EXPECT_EQ(log.failure(), "Log row not written: The file was not created");
    // The end record carries the alarm for the line: the folder and the reason.
    const std::string folder = config.settings[zvbttool::key_log_path];
    EXPECT_EQ(log.all().back().log_failure, "Cannot create the log folder " + folder + ": Not a directory");

    // A failed device keeps its own text first, the missing row below it.
    auto failing = zv_test::boot_config("/dev/zv-no-such-port");
    failing.settings = config.settings;
    // The copied settings bring the simulator's port with them, so the missing port has to be set
    // again or this job would open the simulator.
    failing.settings[zvbttool::key_port(0)] = "/dev/zv-no-such-port";
    zv_test::notification_log failed;
    tester::create(0, failing, failed.callback());
    ASSERT_TRUE(failed.wait_end());
    EXPECT_EQ(failed.failure(), "Open /dev/zv-no-such-port Port Fail\nLog row not written: The file was not created");
    EXPECT_EQ(failed.all().back().result, 0);
    EXPECT_EQ(failed.all().back().log_failure, "Cannot create the log folder " + folder + ": Not a directory");
}

TEST(job, a_port_another_program_holds_is_in_use_not_a_lost_link)
{
    zvsim::bootloader_uart sim(zv_test::sim_config());
    zvbttool::platform::serial_port other_program;
    ASSERT_EQ(other_program.open(sim.path(), 115200, {}).error, 0);
    // Built directly and not through create, so no run starts and open_device can be called by
    // itself.
    zvbttool::handle<tester> job(new tester(0, zv_test::boot_config(sim.path()), {}));
    EXPECT_EQ(job->open_device(), sim.path() + " is in use by another program");
    EXPECT_FALSE(job->flash_port());
}

TEST(job, a_throwing_step_ends_the_run_fail_with_its_text)
{
    zvsim::bootloader_uart sim(zv_test::sim_config());
    auto config = zv_test::boot_config(sim.path());
    config.settings[zvbttool::key_ram_check] = "on";
    config.settings[zvbttool::key_ram_testmode] = "Normal";
    zv_test::notification_log log;
    // The status report inside the RAM step throws an exception without description.
    log.on_record = [](tester::ui_type& r) {
        // CHKRAM is reported before the RAM passes start, so throwing here cuts the step off
        // between its status and its pattern writes.
        if (r.kind == tester::ui_kind_status && r.text == "CHKRAM")
            throw zvbttool::exception_from_code(5, "receiver", 1);
    };
    tester::create(0, config, log.callback());
    ASSERT_TRUE(log.wait_end());
    // The text is built from the step's name and the system's wording for code 5, because the
    // exception brings no description.
    EXPECT_EQ(log.failure(), "RAM check: device link lost (Input/output error)");
    EXPECT_EQ(log.all().back().result, 0);
    EXPECT_TRUE(zv_test::commands_of(sim.core(), 0x42).size() <= 1u);  // no RAM pass ran
}

TEST(job, the_job_outlives_the_release_of_its_handle)
{
    zvsim::bootloader_uart sim(zv_test::sim_config());
    auto config = zv_test::boot_config(sim.path());
    zv_test::notification_log log;
    // Atomic because the callback can set it from the job's thread while the test runs on; -1
    // means that no end record has come.
    std::atomic<int> device{-1};
    log.on_record = [&](tester::ui_type& r) {
        if (r.kind == tester::ui_kind_ended)
            device = 0;
    };
    {
        // The inner scope gives up the test's handle while the run may still be going. The run has
        // to keep its own hold on the job, or the end record would not arrive.
        auto job = tester::create(0, config, log.callback());
        ASSERT_GE(job->use_count(), 1);
    }  // released at once
    ASSERT_TRUE(log.wait_end());
    EXPECT_EQ(device.load(), 0);
}

TEST(job, eeprom_enabled_and_a_missing_write_mode)
{
    zvbttool::flash_config config;
    auto& s = config.settings;
    s[zvbttool::key_eeprom] = "on";
    // An EEPROM item that only verifies does not count as enabled; the patch item below does,
    // because its verify-only value is 0. ON in capitals is accepted like on.
    s[zvbttool::key_eeprom_vfyonly] = "1";
    EXPECT_FALSE(zvbttool::handle<tester>(new tester(0, config, {}))->eeprom_enabled());
    s[zvbttool::key_patch] = "ON";
    s[zvbttool::key_patch_vfyonly] = "0";
    EXPECT_TRUE(zvbttool::handle<tester>(new tester(0, config, {}))->eeprom_enabled());
    EXPECT_EQ(zvbttool::handle<tester>(new tester(0, config, {}))->write_mode(), 0xFFFFFFFFu);
}

TEST(job, boot_opening_waits_for_8a05_and_checks_the_block_size)
{
    zvsim::bootloader_uart sim(zv_test::sim_config());
    auto config = zv_test::boot_config(sim.path(), "460800:240");
    zv_test::sleep_recorder pauses;
    // The low half of this key is 8A05, for which the opening pauses once for 500; 8A06 further
    // down differs by one and gets no pause.
    config.settings[zvbttool::key_device_key] = std::to_string(0x01418A05u);
    {
        auto job = zv_test::opened_job(config);
        EXPECT_EQ(job->flash_port()->block_size(), 240u);
    }
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{500}));
    config.settings[zvbttool::key_device_key] = std::to_string(0x01418A06u);
    pauses.clear();
    zv_test::opened_job(config);
    EXPECT_TRUE(pauses.pauses().empty());

    // The setting is baud rate, colon, block size. With nothing after the colon the opening is
    // refused for a size below 32, whereas 115200:32 further down is just enough.
    config.settings[zvbttool::key_baudrate(0)] = "115200:";
    zvbttool::handle<tester> job(new tester(0, config, {}));
    EXPECT_EQ(job->open_device(), "Blocksize must be not less than 32 bytes");
    EXPECT_FALSE(job->flash_port());
    // A write mode that is absent opens as BOOT and is not closed by close_device.
    config.settings.erase(zvbttool::key_write_mode);
    config.settings[zvbttool::key_baudrate(0)] = "115200:32";
    zvbttool::handle<tester> unset(new tester(0, config, {}));
    EXPECT_EQ(unset->open_device(), "");
    unset->close_device();
    EXPECT_TRUE(unset->flash_port() && unset->flash_port()->is_open());
}

// ---- VODX ----

class vodx_open : public ::testing::Test {
protected:
    std::unique_ptr<zvsim::vdut::virtual_dut> chip = zvsim::vdut::virtual_dut::on_pty();
    zvbttool::flash_config config = zv_test::boot_config(zvbttool::to_multibyte(chip->port_name()), "460800:240");
    // Mode 1 leads open_device to a dut object instead of the flash port that the BOOT tests above
    // use.
    void SetUp() override { config.settings[zvbttool::key_write_mode] = "1"; }
};

TEST_F(vodx_open, the_ic_check_exception_and_the_baud_clamp)
{
    config.settings[zvbttool::key_device_key] = std::to_string(0x07E18A29u);
    zvbttool::handle<tester> job(new tester(0, config, {}));
    // With this key and no EEPROM item configured the opening skips the IC check, which this
    // virtual chip would fail, as the next test shows.
    EXPECT_EQ(job->open_device(), "");
    ASSERT_TRUE(job->dut());
    // 460800 was configured, and the opening lowers it to 115200.
    EXPECT_EQ(job->dut()->baud, 115200u);
    EXPECT_TRUE(job->dut()->is_open());
    job->close_device();
    EXPECT_FALSE(job->dut()->is_open());
    EXPECT_TRUE(job->dut());  // the object stays in the job
}

TEST_F(vodx_open, the_ic_check_runs_with_eeprom_items_and_for_other_keys)
{
    config.settings[zvbttool::key_device_key] = std::to_string(0x07E18A29u);
    // One EEPROM item is enough to bring the check back for the same key.
    config.settings[zvbttool::key_eeprom_chksum] = "on";
    zvbttool::handle<tester> job(new tester(0, config, {}));
    zv_test::trace_capture trace;
    EXPECT_EQ(job->open_device(), "check IC failed");
    EXPECT_FALSE(job->dut());
}

TEST_F(vodx_open, a_refused_reset_is_a_command_failure)
{
    config.settings[zvbttool::key_device_key] = std::to_string(0x07E18A29u);
    // The fault is set before the opening, so the reset command 0x0C03 is answered with status
    // 0x0C. This refusal has its own text, apart from a failed IC check or a missing port.
    auto fault = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0x0C03);
    fault.value = 0x0C;
    chip->hci().inject(fault);
    zvbttool::handle<tester> job(new tester(0, config, {}));
    EXPECT_EQ(job->open_device(), "command failed");
}

TEST_F(vodx_open, a_missing_port_fails_the_opening)
{
    config.settings[zvbttool::key_port(0)] = "/dev/zv-no-such-port";
    zvbttool::handle<tester> job(new tester(0, config, {}));
    // The text differs from BOOT mode, where the same missing port is named in the message.
    EXPECT_EQ(job->open_device(), "open port failed");
}

}  // namespace
