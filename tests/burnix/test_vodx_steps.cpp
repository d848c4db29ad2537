// The flash job's VODX steps against the virtual DUT with its debug-access agent.
#include <gtest/gtest.h>

#include "job_fixture.h"
#include "sim/vdut/dap_agent_dut.h"
#include "support/trace_capture.h"
#include "zvbttool/dut/dutbase.h"

namespace test_vodx_steps {

using zvbttool::byte_vector;
using zvbttool::tester;

constexpr std::uint32_t eflash_key = 0x07E18A29;  // opens without an IC check

// An image of n banks, bank i filled with i + 1; bank 3 carries the IC version block.
zvbttool::flash_bank_list eflash_image(std::size_t banks, const std::string& name = "KW6304", std::uint8_t segment = 2)
{
    // At least one bank is needed, as the version block always goes into bank 0 too. The name must
    // fit in the 16 bytes before the segment byte, since the copy does not check its length.
    zvbttool::flash_bank_list image(banks);
    for (std::size_t i = 0; i < banks; ++i)
        image[i].assign(0x10000, static_cast<std::uint8_t>(i + 1));
    byte_vector block(18, 0);
    std::copy(name.begin(), name.end(), block.begin());
    block[16] = segment;
    // Bank 0 carries the block at 0x1000, the address where SetUp puts the chip's own. Writing the
    // app code therefore leaves a matching block on the chip for the UI step that follows.
    std::copy(block.begin(), block.end(), image[0].begin() + 0x1000);
    if (banks > 3)
        std::copy(block.begin(), block.end(), image[3].begin() + 0x4E00);
    return image;
}

// Sets up a job configuration against a simulated chip whose memory the tests can read and change
// directly. Tests add item 9850 for the app code or 9870 for the UI before they open a job. The
// chip's memory is touched only under the agent's mutex.
class vodx_steps : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = zv_test::boot_config(zvbttool::to_multibyte(rig.port_name()), "460800:240");
        config.settings[zvbttool::key_write_mode] = "1";
        config.settings[zvbttool::key_device_key] = std::to_string(eflash_key);
        // The chip's own IC version block.
        byte_vector block(18, 0);
        const std::string name = "kw6304";
        std::copy(name.begin(), name.end(), block.begin());
        block[16] = 2;
        boost::lock_guard<boost::recursive_mutex> guard(rig.agent().mutex());
        rig.agent().core().poke(0x1000, block);
    }

    // The UI region is empty by default, so a test that needs one must set both the offset and the
    // length. The image is copied, and the caller may change its own afterwards.
    zvbttool::item_config item(const zvbttool::flash_bank_list& image, const char* mode = "Write and Verify")
    {
        zvbttool::item_config entry;
        entry.enabled = 1;
        entry.operation_mode = mode;
        entry.verify_mode = "Quick";
        entry.banks = image;
        entry.ui_start_offset = 0;
        entry.ui_total_length = 0;
        return entry;
    }

    // Returns a copy made under the lock, so callers can compare it after the mutex is released.
    byte_vector flash(std::uint32_t address, std::size_t count)
    {
        boost::lock_guard<boost::recursive_mutex> guard(rig.agent().mutex());
        return rig.agent().core().read(address, count);
    }

    // This chip's read replies carry 4 more bytes.
    zvsim::vdut::dap_agent_dut rig{0, zvsim::vdut::dap_agent_options{0x0042, 16, 4}};
    zvbttool::flash_config config;
};

TEST_F(vodx_steps, app_code_then_ui_at_a_rate_above_the_hci_links)
{
    auto code = item(eflash_image(2));
    code.ui_start_offset = 0x10000;
    code.ui_total_length = 0x8000;
    code.permission_key = {'1', '2', '3', '4', '5', '6', '7', '8'};
    config.item_configs[9850] = code;
    auto ui = item(eflash_image(4));
    ui.ui_start_offset = 0x30000;
    ui.ui_total_length = 0x8000;
    config.item_configs[9870] = ui;

    zv_test::notification_log log;
    // The steps are called one by one on an opened job and not through a whole run, so the state
    // of the link can be checked between them.
    auto job = zv_test::opened_job(config, &log);
    ASSERT_TRUE(job->dut());
    EXPECT_EQ(job->write_app_code(), "");
    EXPECT_EQ(rig.agent().baud_rate(), 115200u);  // moved to 460800 and back
    // The second step uses the same link, so the first must leave it open after its rate changes.
    EXPECT_TRUE(job->dut()->is_open());
    EXPECT_EQ(job->write_app_ui(), "");
    // 0x10000 is the start of the second bank, filled with 2. It lies inside the UI region, so the
    // app code step writes that region as well.
    EXPECT_EQ(flash(0x10000, 4), byte_vector(4, 2));
    // Offsets count from the start of the image: 0x30000 is the start of the fourth bank, filled
    // with 4.
    EXPECT_EQ(flash(0x30000, 4), byte_vector(4, 4));
    // Both steps report Permission, though the UI item has no permission key. Only the UI step
    // reports Version, and it does so before it writes.
    EXPECT_EQ(log.statuses(), (std::vector<std::string>{"Permission", "EFPrepare", "EFWrite", "EFVerify", "EFFinish",
                                                        "Permission", "EFPrepare", "Version", "EFWrite", "EFVerify",
                                                        "EFFinish"}));
}

TEST_F(vodx_steps, a_whole_vodx_job_writes_app_code_and_ui)
{
    auto code = item(eflash_image(2));
    code.ui_start_offset = 0x10000;
    code.ui_total_length = 0x10000;  // the UI region is the second bank: nothing left of it to verify
    config.item_configs[9850] = code;
    auto ui = item(eflash_image(4));
    ui.ui_start_offset = 0x30000;
    ui.ui_total_length = 0x800;
    ui.verify_mode = "Full";
    config.item_configs[9870] = ui;
    zv_test::notification_log log;
    tester::create(0, config, log.callback());
    // The job runs on its own after create, so the test has to wait for its end before it reads
    // the log or the flash.
    ASSERT_TRUE(log.wait_end());
    EXPECT_EQ(log.failure(), "");
    EXPECT_EQ(log.statuses().back(), "PASS");
    EXPECT_EQ(flash(0x30000, 0x800), byte_vector(0x800, 4));
}

TEST_F(vodx_steps, ui_refusals)
{
    auto ui = item(eflash_image(4));
    // 3000 is not a multiple of 0x800, as the UI lengths that succeed in the other tests are. The
    // step must fail before anything is erased.
    ui.ui_total_length = 3000;
    ui.ui_start_offset = 0x30000;
    config.item_configs[9870] = ui;
    {
        // Each job has its own scope, so it is released before the next one is opened on the same
        // port.
        auto job = zv_test::opened_job(config);
        EXPECT_EQ(job->write_app_ui(), "write eflash fail");
    }
    {
        boost::lock_guard<boost::recursive_mutex> guard(rig.agent().mutex());
        EXPECT_EQ(rig.agent().core().request_count(0x0112), 0u);  // no erase
    }

    // Three banks leave no fourth one to hold the version block, which counts as a mismatch.
    config.item_configs[9870] = item(eflash_image(3));
    {
        auto job = zv_test::opened_job(config);
        EXPECT_EQ(job->write_app_ui(), "Flash's IC Version not match");
    }
    auto short_bank = eflash_image(4);
    // The block starts at 0x4E00 and is 18 bytes long, so it ends at 0x4E12. A bank of 0x4E11
    // bytes is one byte too short for it.
    short_bank[3].resize(0x4E11);
    config.item_configs[9870] = item(short_bank);
    {
        auto job = zv_test::opened_job(config);
        EXPECT_EQ(job->write_app_ui(), "Flash's IC Version not match");
    }
    // This block is whole, but its segment byte is 3 where SetUp gave the chip 2.
    config.item_configs[9870] = item(eflash_image(4, "KW6304", 3));
    auto job = zv_test::opened_job(config);
    EXPECT_EQ(job->write_app_ui(), "Flash's IC Version not match");
}

TEST_F(vodx_steps, verify_only_and_equal_rates)
{
    // The configured rate equals the one the link already runs at, so there is nothing to switch.
    config.settings[zvbttool::key_baudrate(0)] = "115200:32";
    auto code = item(eflash_image(2), "Verify Only");
    config.item_configs[9850] = code;
    auto job = zv_test::opened_job(config);
    EXPECT_EQ(job->write_app_code(), "verify eflash fail");  // nothing was written
    EXPECT_EQ(rig.agent().baud_rate(), 0u);                  // no rate change sent
    // An empty permission key sends nothing (HCI command 0xFC78: 01 78 FC).
    for (const auto& packet : rig.hci().host_packets())
        EXPECT_FALSE(packet.size() >= 3 && packet[0] == 0x01 && packet[1] == 0x78 && packet[2] == 0xFC);
    EXPECT_EQ(job->write_app_ui(), "");                       // no 9870 item
}

TEST_F(vodx_steps, app_code_ranges_outside_the_image_fail)
{
    auto code = item(eflash_image(2));
    // The region would end at 0x28000 while the image ends at 0x20000.
    code.ui_start_offset = 0x18000;
    code.ui_total_length = 0x10000;  // past the 128 KB image
    config.item_configs[9850] = code;
    auto job = zv_test::opened_job(config);
    EXPECT_EQ(job->write_app_code(), "verify eflash fail");
}

// The loader trims the app code's banks: the bank before the UI region holds
// less than 64 KB, and its verify range ends at its data.
TEST_F(vodx_steps, app_code_with_a_short_bank_before_the_ui_region_verifies)
{
    // The UI region covers 0x10000 to 0x107FF. What is left to verify is 0 to 0x7FF in the short
    // bank and 0x10800 to 0x10FFF in the second.
    const zvbttool::flash_bank_list image{byte_vector(0x800, 1), byte_vector(0x1000, 2)};
    auto code = item(image);
    code.ui_start_offset = 0x10000;
    code.ui_total_length = 0x800;
    for (const char* mode : {"Quick", "Full"}) {
        SCOPED_TRACE(mode);
        // Set again on each pass, because the end of the loop body leaves the item at Verify Only.
        code.operation_mode = "Write and Verify";
        code.verify_mode = mode;
        config.item_configs[9850] = code;
        {
            auto job = zv_test::opened_job(config);
            EXPECT_EQ(job->write_app_code(), "");
        }
        // These are the last four bytes of each bank's data, which shows that both banks were
        // written to their ends.
        EXPECT_EQ(flash(0x7FC, 4), byte_vector(4, 1));
        EXPECT_EQ(flash(0x10FFC, 4), byte_vector(4, 2));

        // One byte wrong on the chip, in the short bank or after the UI region.
        code.operation_mode = "Verify Only";
        config.item_configs[9850] = code;
        // Both addresses are the last byte of a verify range, so a range that stops one byte early
        // would miss the change.
        for (const std::uint32_t address : {0x7FFu, 0x10FFFu}) {
            const byte_vector good = flash(address, 1);
            {
                boost::lock_guard<boost::recursive_mutex> guard(rig.agent().mutex());
                // Flipping one bit always gives a different value: 1 becomes 0x41 and 2 becomes
                // 0x42.
                rig.agent().core().poke(address, {static_cast<std::uint8_t>(good[0] ^ 0x40)});
            }
            {
                auto job = zv_test::opened_job(config);
                EXPECT_EQ(job->write_app_code(), "verify eflash fail") << std::hex << address;
            }
            boost::lock_guard<boost::recursive_mutex> guard(rig.agent().mutex());
            // The right byte goes back so that the next address fails by its own error and not by
            // this one.
            rig.agent().core().poke(address, good);
        }
    }
}

TEST(embedded_flash, boot_mode_fails_cleanly)
{
    zvsim::bootloader_uart sim;
    auto config = zv_test::boot_config(sim.path());
    zvbttool::item_config entry;
    entry.enabled = 1;
    config.item_configs[9870] = entry;
    auto job = zv_test::opened_job(config);
    EXPECT_EQ(job->write_app_ui(), "item 9870 needs VODX mode (no DUT link in BOOT mode)");
    // A disabled item succeeds without a link, since the step then has nothing to do.
    config.item_configs[9870].enabled = 0;
    // The first job is released before another is opened on the same simulated port.
    job.reset();
    EXPECT_EQ(zv_test::opened_job(config)->write_app_ui(), "");
}

}  // namespace

namespace test_vodx_steps {

// Writes byte and bit items through the link, compares them, then spoils one expected byte to see
// the comparison fail. The chip's EEPROM is read directly at the end.
TEST(vodx_eeprom, engines_write_verify_and_compare_over_the_dut_link)
{
    auto chip = zvsim::vdut::virtual_dut::on_pty();
    auto config = zv_test::boot_config(zvbttool::to_multibyte(chip->port_name()));
    config.settings[zvbttool::key_write_mode] = "1";
    config.settings[zvbttool::key_device_key] = std::to_string(eflash_key);
    config.settings[zvbttool::key_eeprom_size] = "4096";
    auto job = zv_test::opened_job(config);
    ASSERT_TRUE(job->dut());
    zvbttool::eeprom_byte_map bytes = {{0x100, byte_vector(70, 0x5A)}};
    // Address, value and mask: only the low four bits at 0x200 are set, to 1, which is why the
    // check below masks the byte.
    zvbttool::eeprom_bit_list bits = {{0x200, 0x01, 0x0F}};
    EXPECT_EQ(job->writeEEP_byte(1, bytes, bits), "");
    EXPECT_EQ(job->updateEEP(1, bytes, bits), "");
    // The last of the 70 bytes, at 0x100 + 69 = 0x145, is changed only in the expected data, so
    // the comparison has to reach the end of the block.
    bytes[0x100][69] = 0;
    EXPECT_EQ(job->updateEEP(1, bytes, bits), "eeprom is not match!");
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip->hci().mutex());
        const auto& eeprom = chip->hci().chip().eeprom;
        // Still the old value: updateEEP compares and reports, and did not write the changed byte.
        EXPECT_EQ(eeprom[0x100 + 69], 0x5A);
        EXPECT_EQ(eeprom[0x200] & 0x0F, 0x01);
    }
    // BOOT-mode preparation touches nothing; VODX without EEPROM items neither.
    EXPECT_EQ(job->eeprom_pre(0), "");
    EXPECT_EQ(job->eeprom_pre(1), "");
}

}  // namespace
