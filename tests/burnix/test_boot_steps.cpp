// The flash job's BOOT-mode steps against the simulated boot loader.
#include <gtest/gtest.h>

#include "burnix/apply_worker.h"
#include "job_fixture.h"
#include "sim/bootloader/bootloader_usb.h"
#include "support/eventually.h"
#include "support/trace_capture.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/digest.h"

namespace test_boot_steps {

namespace wire = zvbttool::zvbtdev::flashport_wire;
using zvbttool::byte_vector;
using zv_test::commands_of;

// Runs the steps of a flash job one at a time against a simulated boot loader and checks both the
// returned text and the bytes that reached the device. Steps such as check_ram and write_flash
// return an empty string on success and their failure text otherwise. The usual path is to fill
// config, open a job from it, call one step, then read the simulator's command record, flash banks
// or EEPROM. The simulator is declared before config because config takes its port path.
class boot_steps : public ::testing::Test {
protected:
    zvsim::bootloader_uart sim{zv_test::sim_config()};
    zvbttool::flash_config config = zv_test::boot_config(sim.path());
};

// ---- RAM ----

TEST_F(boot_steps, ram_check_modes)
{
    // A check sends 25 clearing requests plus 176 pattern blocks per pass: Quick has no pass,
    // Normal two and FULL five, so Normal expects 25 + 352 = 377 writes and FULL 25 + 880 = 905.
    // The spellings Normal and normal must give the same count.
    const struct {
        const char* mode;
        std::size_t ram_writes;  // clearing requests plus pattern blocks
    } cases[] = {{"Normal", 25 + 2 * 176}, {"normal", 25 + 2 * 176}, {"Quick", 25}, {"FULL", 25 + 5 * 176}};
    for (const auto& c : cases) {
        zvsim::bootloader_uart fresh;
        auto cfg = zv_test::boot_config(fresh.path());
        cfg.settings[zvbttool::key_ram_check] = "on";
        cfg.settings[zvbttool::key_ram_testmode] = c.mode;
        auto job = zv_test::opened_job(cfg);
        EXPECT_EQ(job->check_ram(), "") << c.mode;
        EXPECT_EQ(commands_of(fresh.core(), wire::command_write_ram).size(), c.ram_writes + 1) << c.mode;  // +1 the handshake
    }
}

TEST_F(boot_steps, ram_check_reports_the_first_differing_byte_and_the_tail_block)
{
    config.settings[zvbttool::key_ram_check] = "on";
    config.settings[zvbttool::key_ram_testmode] = "Normal";
    // The stuck byte lies in the second block of a range that starts at 0x87A0: 192 + 5 is 0xC5,
    // and 0x87A0 + 0xC5 gives the 0x8865 of the expected text. That block itself begins at 0x87A0
    // + 0xC0 = 0x8860, the address in the last read request.
    sim.core().set_stuck_ram(0x87A0 + 192 + 5, 0x7E);
    auto job = zv_test::opened_job(config);
    EXPECT_EQ(job->check_ram(), "[0x8865]: write value: 0x00, read value: 0x7E");
    // The last range reads its 383 bytes as 192 and 191.
    const auto reads = commands_of(sim.core(), wire::command_read_ram);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back(), (byte_vector{wire::command_read_ram, 0x88, 0x60, 191}));
}

TEST_F(boot_steps, ram_check_parameters_and_off)
{
    auto job = zv_test::opened_job(config);
    const std::size_t before = sim.core().commands().size();
    EXPECT_EQ(job->check_ram(), "");
    EXPECT_EQ(sim.core().commands().size(), before);
    // The port must be let go before the next job can open it; a port that is still held makes the
    // opening fail as in use.
    job.reset();
    config.settings.erase(zvbttool::key_ram_check);
    EXPECT_EQ(zv_test::opened_job(config)->check_ram(), "ParameterError: CFG_CHK_RAM_SEL");
    config.settings[zvbttool::key_ram_check] = "on";
    EXPECT_EQ(zv_test::opened_job(config)->check_ram(), "ParameterError: CFG_RAM_TESTMODE");
}

TEST_F(boot_steps, ram_pattern_of_unknown_type_fails_after_a_clean_pass)
{
    auto job = zv_test::opened_job(config);
    // Calls the pattern test directly, because check_ram derives its passes from the mode text.
    // The error has to carry the unknown type's number, here 7.
    EXPECT_EQ(zvbttool::tester::ram_pattern_test(*job->flash_port(), {{0x0220, 0x0230}}, true, 7),
              "[ERR] unknow pattern type :7");
}

// ---- flash ----

zvbttool::flash_bank_list two_bank_image()
{
    zvbttool::flash_bank_list banks(2);
    // 0x1004 bytes are 128 blocks of 32 plus 4, and 300 bytes are 9 blocks plus 12, so both banks
    // end in a partial block and exercise the short last request.
    banks[0].assign(0x1004, 0x5A);
    banks[1].assign(300, 0xC3);
    return banks;
}

TEST_F(boot_steps, flash_write_and_full_verify)
{
    config.flash_banks = two_bank_image();
    config.settings[zvbttool::key_flash] = "on";
    config.settings[zvbttool::key_flash_vfyonly] = "0";
    config.settings[zvbttool::key_flash_verify] = "1";
    zv_test::notification_log log;
    auto job = zv_test::opened_job(config, &log);
    EXPECT_EQ(job->write_flash(), "");
    EXPECT_EQ(log.statuses(), (std::vector<std::string>{"FWrite", "FVerify"}));
    EXPECT_EQ(sim.core().bank(0)[0x1003], 0x5A);
    EXPECT_EQ(sim.core().bank(1)[299], 0xC3);
    EXPECT_EQ(sim.core().bank(1)[300], 0xFF);
    // Bank 1 (300 bytes) reads back as 32 * 9 + 12.
    const auto reads = commands_of(sim.core(), wire::command_read_flash);
    ASSERT_FALSE(reads.empty());
    // Nine full blocks end at 9 * 32 = 288 = 0x120, so the request carries the offset bytes 0x01
    // and 0x20 and asks for the 12 bytes left. The 0x01 is the high byte of the offset, not the
    // bank number.
    EXPECT_EQ(reads.back(), (byte_vector{wire::command_read_flash, 0x01, 0x20, 12}));
    job.reset();

    // A device whose flash differs fails the full verify.
    config.settings[zvbttool::key_flash_vfyonly] = "1";
    auto bank = sim.core().bank(1);
    bank[7] = 0;
    sim.core().set_bank(1, bank);
    EXPECT_EQ(zv_test::opened_job(config)->write_flash(), "verify flash failed!");
}

TEST_F(boot_steps, a_full_verify_that_finds_a_difference_leaves_the_boot_loader_in_step)
{
    // The opening's replies, each acknowledged.
    constexpr std::size_t opening_acks = 4;
    // The block after the differing one was already asked for with the last
    // acknowledgement: its reply is read and acknowledged before the verify
    // reports, so the port's next command is answered as usual.
    config.flash_banks = two_bank_image();
    config.settings[zvbttool::key_flash_verify] = "1";
    auto bank = config.flash_banks[0];
    sim.core().set_bank(0, bank);
    sim.core().set_bank(1, config.flash_banks[1]);
    bank[40] ^= 0xFF;   // in the second 32-byte block of bank 0
    config.flash_banks[0] = bank;
    auto job = zv_test::opened_job(config);
    auto& port = *job->flash_port();
    // The boot loader counts an acknowledgement when it reads it, which can
    // be after the host has gone on: the counts are awaited.
    ASSERT_TRUE(zv_test::eventually([&] { return sim.core().host_acks() == opening_acks; }))
        << sim.core().host_acks();
    EXPECT_EQ(zvbttool::tester::verify_flash(config.flash_banks, *job, port), "verify flash failed!");
    const auto reads = commands_of(sim.core(), wire::command_read_flash);
    // The difference sits at offset 40, in the block 0x20 to 0x3F. The reads are therefore 0x00,
    // 0x20 and the block at 0x40 that was requested ahead; nothing after it may be asked for.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads.back(), (byte_vector{wire::command_read_flash, 0x00, 0x40, 32}));
    // The select and three reads, each reply acknowledged.
    EXPECT_TRUE(zv_test::eventually([&] { return sim.core().host_acks() == opening_acks + 4; }))
        << sim.core().host_acks();
    // A reply left unread would be taken as the answer to this command, so a correct flash id
    // shows that host and boot loader are still in step.
    EXPECT_EQ(port.getFlashId(), 0xBF49);
}

TEST_F(boot_steps, flash_verify_modes)
{
    auto banks = two_bank_image();
    // The 300-byte bank moves from index 1 to index 2, which is why the expected image below fills
    // full[2] and leaves full[1] empty.
    banks.insert(banks.begin() + 1, zvbttool::byte_vector{});  // a skipped bank 1
    config.flash_banks = banks;
    config.settings[zvbttool::key_flash] = "on";
    config.settings[zvbttool::key_flash_vfyonly] = "0";
    config.settings[zvbttool::key_flash_verify] = "0";
    // Key 14 as Apply computes it over the untrimmed image: the skipped bank counts as erased flash.
    zvbttool::flash_bank_list full(3);
    full[0].assign(0x10000, 0xFF);
    full[2].assign(0x10000, 0xFF);
    std::fill(full[0].begin(), full[0].begin() + 0x1004, 0x5A);
    std::fill(full[2].begin(), full[2].begin() + 300, 0xC3);
    config.settings[zvbttool::key_flash_crc] = std::to_string(zvbttool::flash_image_crc(full));
    // Writes the image and compares by checksum. The later cases on sim rely on the flash contents
    // this call leaves behind.
    EXPECT_EQ(zv_test::opened_job(config)->write_flash(), "");

    // Verify only (2): no erase, no write.
    zvsim::bootloader_uart other;
    auto cfg = zv_test::boot_config(other.path());
    cfg.flash_banks = banks;
    cfg.settings = config.settings;
    // Copying the settings also copied the first simulator's port, so the port has to be pointed
    // at the second one again.
    cfg.settings[zvbttool::key_port(0)] = other.path();
    cfg.settings[zvbttool::key_flash_vfyonly] = "2";
    EXPECT_EQ(zv_test::opened_job(cfg)->write_flash(), "verify flash failed!");
    EXPECT_TRUE(commands_of(other.core(), wire::command_erase).empty());
    EXPECT_TRUE(commands_of(other.core(), wire::burst_command).empty());

    // Key 14 past 0xFFFF never matches.
    config.settings[zvbttool::key_flash_vfyonly] = "1";
    // Adding 0x10000 leaves the low 16 bits equal to the real checksum, so a comparison cut to 16
    // bits would wrongly accept it.
    config.settings[zvbttool::key_flash_crc] = std::to_string(0x10000 + zvbttool::flash_image_crc(full));
    EXPECT_EQ(zv_test::opened_job(config)->write_flash(), "verify flash failed!");
    config.settings.erase(zvbttool::key_flash_crc);
    EXPECT_EQ(zv_test::opened_job(config)->write_flash(), "get vfy config failed");

    // Verify 5: no verification at all.
    config.settings[zvbttool::key_flash_verify] = "5";
    const std::size_t checksums = commands_of(sim.core(), wire::command_checksum).size();
    // The expected checksum is still absent from config, yet the step passes, because this mode
    // does not ask for it.
    EXPECT_EQ(zv_test::opened_job(config)->write_flash(), "");
    EXPECT_EQ(commands_of(sim.core(), wire::command_checksum).size(), checksums);
}

TEST_F(boot_steps, flash_write_failure_ends_the_step_without_verify_and_empty_image_passes)
{
    config.flash_banks = two_bank_image();
    config.settings[zvbttool::key_flash] = "on";
    config.settings[zvbttool::key_flash_vfyonly] = "0";
    config.settings[zvbttool::key_flash_verify] = "1";
    // The verify setting is 1, so the absence of read commands below comes from the refused burst
    // write ending the step, not from the configuration.
    sim.core().inject(zvsim::bootloader_fault::bootloader_fault_burst_refuse);
    zv_test::trace_capture trace;
    EXPECT_EQ(zv_test::opened_job(config)->write_flash(), "Burst mode write failure with CSEQ_DEL CSEQ_NAK");
    EXPECT_TRUE(trace.contains("[ERROR] write flash failed(Burst mode write failure with CSEQ_DEL CSEQ_NAK)"));
    EXPECT_TRUE(commands_of(sim.core(), wire::command_read_flash).empty());

    config.flash_banks.clear();
    EXPECT_EQ(zv_test::opened_job(config)->write_flash(), "");
    config.settings[zvbttool::key_flash] = "off";
    EXPECT_EQ(zv_test::opened_job(config)->write_flash(), "");
    config.settings.erase(zvbttool::key_flash);
    EXPECT_EQ(zv_test::opened_job(config)->write_flash(), "ParameterError: CFG_FLASH_SEL");
}

// ---- EEPROM ----

TEST_F(boot_steps, boot_eeprom_write_goes_in_32_byte_requests_on_both_transports)
{
    byte_vector data(70);
    // The 70 values are all different, since 7 is odd: index 37 gives 259, stored as 3. Swapped or
    // misplaced blocks would therefore show in the read-back.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    auto job = zv_test::opened_job(config);
    ASSERT_EQ(job->send_boot_io_commands(true), "");
    EXPECT_TRUE(zvbttool::writeEEP_boot(*job->flash_port(), 0x100, 70, data.data()));
    const auto writes = commands_of(sim.core(), wire::command_write_eeprom);
    ASSERT_EQ(writes.size(), 3u);
    // The first 3 bytes are the command and a two-byte address, the rest is data: 70 = 32 + 32 +
    // 6. The third request starts at 0x100 + 64 = 0x140, whose low byte 0x40 is checked below.
    EXPECT_EQ(writes[0].size() - 3, 32u);
    EXPECT_EQ(writes[1].size() - 3, 32u);
    EXPECT_EQ(writes[2].size() - 3, 6u);
    EXPECT_EQ(writes[2][2], 0x40);
    EXPECT_EQ(zvbttool::tester::readEEP_boot(*job->flash_port(), 0x100, 70), data);

    zvsim::bootloader_usb usb(zv_test::sim_config(), 3);
    auto cfg = zv_test::boot_config("USB");
    auto usb_job = zv_test::opened_job(cfg);
    EXPECT_EQ(usb_job->send_boot_io_commands(true), "");  // nothing to send over USB
    EXPECT_TRUE(zvbttool::writeEEP_boot(*usb_job->flash_port(), 0x100, 70, data.data()));
    // Over USB the recorded command holds the data length in bytes 4 and 5, high byte first, so it
    // is read from there.
    std::vector<std::size_t> lengths;
    for (const auto& c : commands_of(usb.core(), wire::command_write_eeprom))
        lengths.push_back((c[4] << 8) | c[5]);
    EXPECT_EQ(lengths, (std::vector<std::size_t>{32, 32, 6}));
}

TEST_F(boot_steps, eeprom_is_reached_only_while_the_boot_io_commands_hold_it_open)
{
    config.settings[zvbttool::key_eeprom] = "on";
    config.settings[zvbttool::key_eeprom_vfyonly] = "0";
    config.settings[zvbttool::key_eeprom_size] = "1024";
    config.eeprom_images[0] = byte_vector(1024, 0x11);
    auto job = zv_test::opened_job(config);
    // The access is not open yet. The failure shows up at the step's verify, so the text names the
    // verify and not the closed access.
    EXPECT_EQ(zvbttool::item_eeprom_write(*job, 0), "verify eeprom failed!");
    EXPECT_EQ(job->send_boot_io_commands(true), "");
    EXPECT_EQ(zvbttool::item_eeprom_write(*job, 0), "");
    EXPECT_EQ(sim.core().eeprom(), byte_vector(1024, 0x11));
    EXPECT_EQ(job->send_boot_io_commands(false), "");
    EXPECT_EQ(sim.core().io_level(), 0x40);

    // A refused boot I/O command is the step's failure text.
    sim.core().inject(zvsim::bootloader_fault::bootloader_fault_wrong_echo);
    EXPECT_EQ(job->send_boot_io_commands(true), "boot EEPROM access on failed: UART response is wrong");
}

TEST_F(boot_steps, bit_records_beyond_255_and_masks)
{
    config.settings[zvbttool::key_eeprom_size] = "1024";
    auto job = zv_test::opened_job(config);
    ASSERT_EQ(job->send_boot_io_commands(true), "");
    zvbttool::eeprom_bit_list bits;
    // A one-byte counter could not hold 300 records; it would wrap to 44. Record i addresses byte
    // i, carries the low 8 bits of i, and uses mask 0x00 when i is divisible by 3, otherwise 0x0F.
    for (std::uint16_t i = 0; i < 300; ++i)
        bits.push_back({i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i % 3 == 0 ? 0x00 : 0x0F)});
    EXPECT_EQ(job->writeEEP_byte(0, {}, bits), "");
    const byte_vector eeprom = sim.core().eeprom();
    // 299 is 0x12B, so the record's data is 0x2B. Under mask 0x0F the low nibble B is taken and
    // the erased high nibble stays, which gives 0xFB.
    EXPECT_EQ(eeprom[299], 0xF0 | (299 & 0x0F));  // erased 0xFF with the low nibble set
    EXPECT_EQ(eeprom[3], 0xFF);                   // mask 0: unchanged
    EXPECT_EQ(job->updateEEP(0, {}, bits), "");
    // The flipped bit lies inside the record's mask, so the comparison expects 0xA where the
    // EEPROM holds 0xB.
    bits[299].data ^= 0x01;
    EXPECT_EQ(job->updateEEP(0, {}, bits), "eeprom is not match!");
}

TEST_F(boot_steps, fixed_correction_only_for_its_key)
{
    config.settings[zvbttool::key_eeprom_size] = "1024";
    auto job = zv_test::opened_job(config);
    ASSERT_EQ(job->send_boot_io_commands(true), "");
    EXPECT_EQ(zvbttool::subitem_fix_eeprom(*job, 0), "");
    EXPECT_EQ(sim.core().eeprom(), byte_vector(1024, 0xFF));
    job.reset();

    config.settings[zvbttool::key_device_key] = std::to_string(0x02D08509u);
    // This job does not open the EEPROM access itself: the first job did not close it, and it
    // stays open in the simulator across the two jobs.
    auto fixed = zv_test::opened_job(config);
    EXPECT_EQ(zvbttool::subitem_fix_eeprom(*fixed, 0), "");
    const byte_vector eeprom = sim.core().eeprom();
    EXPECT_EQ(eeprom[0xAC], 0x01);
    EXPECT_EQ(byte_vector(eeprom.begin() + 0x1D1, eeprom.begin() + 0x1D4), (byte_vector{0x09, 0xAA, 0x55}));
}

TEST_F(boot_steps, patch_verify_only_compares_without_writing)
{
    config.settings[zvbttool::key_patch] = "on";
    config.settings[zvbttool::key_patch_vfyonly] = "1";
    config.settings[zvbttool::key_eeprom_size] = "1024";
    config.patch_bytes[0x10] = {1, 2, 3};
    auto job = zv_test::opened_job(config);
    ASSERT_EQ(job->send_boot_io_commands(true), "");
    EXPECT_EQ(zvbttool::item_eeprom_patch(*job, 0), "eeprom is not match!");
    EXPECT_TRUE(commands_of(sim.core(), wire::command_write_eeprom).empty());
    job.reset();
    config.settings[zvbttool::key_patch_vfyonly] = "0";
    auto writer = zv_test::opened_job(config);
    EXPECT_EQ(zvbttool::item_eeprom_patch(*writer, 0), "");
    writer.reset();
    config.settings[zvbttool::key_patch_vfyonly] = "1";
    // The same verify-only setting that failed above passes now, because the writer job has put
    // the bytes in place.
    EXPECT_EQ(zvbttool::item_eeprom_patch(*zv_test::opened_job(config), 0), "");
}

// ---- checksum ----

TEST_F(boot_steps, a_device_without_checksum_reads_and_writes_nothing)
{
    config.settings[zvbttool::key_eeprom_size] = "1024";
    auto job = zv_test::opened_job(config);
    const std::size_t before = sim.core().commands().size();
    EXPECT_EQ(job->setEEP_checksum(0), "");
    EXPECT_EQ(sim.core().commands().size(), before);
}

TEST_F(boot_steps, checksum_goes_out_as_two_two_byte_writes)
{
    config.settings[zvbttool::key_device_key] = std::to_string(0x0231A001u);
    config.settings[zvbttool::key_eeprom_size] = "1024";
    auto job = zv_test::opened_job(config);
    ASSERT_EQ(job->send_boot_io_commands(true), "");
    EXPECT_EQ(job->setEEP_checksum(0), "");
    const auto writes = commands_of(sim.core(), wire::command_write_eeprom);
    ASSERT_EQ(writes.size(), 2u);
    // 0x01FC is 508, and the data 0x00 0x01 is mask id 1, high byte first.
    EXPECT_EQ(writes[0], (byte_vector{wire::command_write_eeprom, 0x01, 0xFC, 0x00, 0x01}));  // mask id at 508
    EXPECT_EQ(writes[1].size(), 5u);
    EXPECT_EQ(writes[1][2], 0xFE);  // checksum at 510

    // A whole read that fails ends the step before any write.
    sim.core().inject(zvsim::bootloader_fault::bootloader_fault_wrong_echo);
    EXPECT_EQ(job->setEEP_checksum(0), "verify eeprom:read eeprom failed!");
    EXPECT_EQ(commands_of(sim.core(), wire::command_write_eeprom).size(), 2u);

    // A failure in either write names the write that failed.
    const std::size_t before = sim.core().commands().size();
    ASSERT_EQ(job->setEEP_checksum(0), "");
    // Measures how many commands a good step sends. The mask id write is second to last and the
    // checksum write last, so the delay picks the write that fails: in a step of 10 commands, 9
    // would hit the checksum and 8 the mask id.
    const std::size_t step_commands = sim.core().commands().size() - before;
    ASSERT_GE(step_commands, 3u);
    sim.core().inject_after(zvsim::bootloader_fault::bootloader_fault_wrong_echo, step_commands - 1);
    EXPECT_EQ(job->setEEP_checksum(0), "write eeprom checksum failed");
    sim.core().inject_after(zvsim::bootloader_fault::bootloader_fault_wrong_echo, step_commands - 2);
    EXPECT_EQ(job->setEEP_checksum(0), "write eeprom mask_id failed");
}

TEST(eeprom_checksum, mask_regions_and_rule)
{
    EXPECT_EQ(zvbttool::get_eeprom_mask_regions(4).size(), 10u);
    EXPECT_TRUE(zvbttool::get_eeprom_mask_regions(5).empty());
    byte_vector image(1024, 0x00);
    std::uint16_t plain = 0;
    std::uint16_t masked = 0;
    ASSERT_TRUE(zvbttool::eeprom_checksum(image, 0, plain));
    ASSERT_TRUE(zvbttool::eeprom_checksum(image, 1, masked));
    EXPECT_NE(plain, masked);
    // Bytes inside a region do not change the checksum; bytes outside do.
    image[80] = 0x42;
    std::uint16_t again = 0;
    ASSERT_TRUE(zvbttool::eeprom_checksum(image, 1, again));
    EXPECT_EQ(again, masked);
    byte_vector masked_image(1024, 0x00);
    for (const auto& [offset, length] : zvbttool::get_eeprom_mask_regions(1))
        std::fill(masked_image.begin() + offset, masked_image.begin() + offset + length, 0xFF);
    // States the rule in full: fill the mask's regions with 0xFF, run the signature over the whole
    // image and keep the low 16 bits.
    EXPECT_EQ(masked, static_cast<std::uint16_t>(zvbttool::make_e2p_signature(masked_image.data(), masked_image.size())));
    // An image of 300 bytes is too short and is refused, not summed as far as it goes.
    EXPECT_FALSE(zvbttool::eeprom_checksum(byte_vector(300), 1, again));
}

}  // namespace
