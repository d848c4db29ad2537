// The flash image item (20) against the simulated boot loader on the site's
// DUT port.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/flash_image_item.h"
#include "benchrun/registry/tester_registry.h"
#include "sim/bootloader/bootloader_uart.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/transport/flashport_frame.h"

namespace br = zvbttool::benchrun;
namespace wire = zvbttool::zvbtdev::flashport_wire;
using zvbttool::byte_vector;

namespace test_flash_image_item {

// Runs item 20 against a simulated boot loader and checks the flash contents, the commands it
// received, the posted results, the progress positions and the time slept. set_images() publishes
// the banks together with the checksum that fits them, make() builds a DUT and a tester for a
// device key, and run() calls the item through the registry. The item reaches the boot loader
// through the published port, so a test that wants a fresh simulator publishes its path before the
// run. Images and port must be set before run(), while the DUT link is opened only by the tests
// that check what happens to it.
constexpr std::uint32_t eflash_key = 0x0771A015;   // embedded flash (memory kind 2), bit 16 set
constexpr std::uint32_t plain_key = 0x00010001;    // no chip class: memory kind 1, bit 16 set
constexpr std::uint32_t slow_key = 0x00018A05;     // a chip whose boot loader wants 500 ms more

// Two banks of 4 KiB keep the transfers short. Images given to set_images() must fit: at most two
// banks of at most 0x1000 bytes each.
zvsim::bootloader_config small_flash()
{
    zvsim::bootloader_config c;
    c.bank_count = 2;
    c.bank_size = 0x1000;
    return c;
}

byte_vector image_of(std::size_t size, std::uint8_t seed)
{
    byte_vector bytes(size);
    // The step of 7 is odd, so any 256 bytes in a row are all different and shifted data cannot
    // match. Seed 1 gives 1, 8, 15 and so on, and wraps at index 37, where 260 becomes 4.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

std::vector<byte_vector> commands_of(zvsim::bootloader_core& core, std::uint8_t op)
{
    std::vector<byte_vector> out;
    // The list covers everything the simulator has received since it was built, so counts add up
    // over several runs on the same one.
    for (const auto& c : core.commands())
        if (!c.empty() && c[0] == op)
            out.push_back(c);
    return out;
}

// The positions are guarded because the progress callback may be called from another thread than
// the test's.
struct progress_log {
    std::mutex lock;
    std::vector<std::int32_t> positions;
};

class FlashImageItem : public zv_test::tester_test {
protected:
    FlashImageItem()
    {
        zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, sim.path());
        set_images({image_of(0x400, 1)});
    }

    void set_images(const std::vector<byte_vector>& banks)
    {
        zvbttool::dc_set_bytes_vector(br::FLASH_IMAGES, banks);
        // A second boot loader core works out the expected checksum, so it follows the simulator's
        // own rule. It covers whole banks: an image of 0x400 bytes is followed by 0xC00 bytes of
        // 0xFF, as in erased flash.
        zvsim::bootloader_core reference(small_flash());
        for (std::size_t k = 0; k < banks.size(); ++k) {
            byte_vector bank(small_flash().bank_size, 0xFF);
            std::copy(banks[k].begin(), banks[k].end(), bank.begin());
            reference.set_bank(k, bank);
        }
        zvbttool::dc_set_size(br::FLASH_CRC, reference.checksum(banks.size()));
    }

    zvbttool::handle<br::tester> make(std::uint32_t key)
    {
        // The embedded-flash key goes through the factory, the other keys through the plain
        // create(). Both name the fixture's own simulator, even when a test has published another
        // port for the item.
        dut = key == eflash_key ? zvbttool::zvbtdev::create_dut_by_key(zvbttool::to_wide(sim.path()), key)
                                : zvbttool::zvbtdev::dutbase_type::create(zvbttool::to_wide(sim.path()), 115200, key);
        br::site_run_config config;
        config.callback = notes.callback();
        // The callback holds its own share of the log instead of the fixture, so the log lives as
        // long as the callback does.
        auto shared = progress;
        config.progress = [shared](std::int32_t position) {
            const std::lock_guard<std::mutex> guard(shared->lock);
            shared->positions.push_back(position);
        };
        zvbttool::handle<br::tester> t(new br::tester(1, config, dut, {}, {}));
        br::register_items(*t);
        t->settings.device_key = key;
        return t;
    }

    br::errline_type run(br::tester& t, const std::string& params, const br::errline_type& incoming = {})
    {
        return t.registry.at(20000)(20, params, incoming);
    }

    zv_test::thread_virtual_clock clock;
    zvsim::bootloader_uart sim{small_flash()};
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    std::shared_ptr<progress_log> progress = std::make_shared<progress_log>();
};

TEST_F(FlashImageItem, WritesAndVerifiesByChecksumWithTheRunValueAndTheTail)
{
    auto t = make(eflash_key);
    // Opened first, so that the closed link after the run is the item's doing.
    ASSERT_TRUE(dut->open());
    const auto result = run(*t, "PATH a.hex VFYONLY off VERIFY 0 DELAY 1500");
    EXPECT_FALSE(result.failed) << result.code;
    EXPECT_FALSE(dut->is_open());   // the item does not reopen the HCI link
    byte_vector expected(0x1000, 0xFF);
    const byte_vector image = image_of(0x400, 1);
    std::copy(image.begin(), image.end(), expected.begin());
    EXPECT_EQ(sim.core().bank(0), expected);
    EXPECT_EQ(t->results["XXXXXX_FLASH_DELAH_TIME"], "1500");
    EXPECT_EQ(t->results["002005:FILENAME"], "a.hex");
    // The switch is posted in normal form: "off" becomes "0" here and "true" becomes "1" in the
    // next test, while DELAY keeps its text.
    EXPECT_EQ(t->results["002006:VFYONLY"], "0");
    EXPECT_EQ(t->results.count("002010:WTIME"), 1u);
    EXPECT_EQ(t->results.count("002020:VTIME"), 1u);
    EXPECT_EQ(t->results.count("002099:TIME"), 1u);
    EXPECT_TRUE(notes.has_status("Writing flash code"));
    EXPECT_TRUE(notes.has_status("Verifying flash code"));
    EXPECT_TRUE(notes.has_status(""));

    // One bank: the erase runs 333 to 666, bank 0 666 to 1000, then back to 0.
    const std::vector<std::int32_t> seen = progress->positions;
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.back(), 0);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 333), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 666), seen.end());
    const auto erase_start = std::find(seen.begin(), seen.end(), 333);
    // The search starts at the erase, so a 1000 reported earlier would not be taken for the end of
    // the write. The assertion after it makes write_end + 1 a valid end for the range, and equal
    // neighbours still count as sorted.
    const auto write_end = std::find(erase_start, seen.end(), 1000);
    ASSERT_NE(write_end, seen.end());
    EXPECT_TRUE(std::is_sorted(erase_start, write_end + 1));
}

TEST_F(FlashImageItem, VerifyOnlySendsNoEraseOrWrite)
{
    // The bank already holds the image and its 0xFF padding, so the checksum matches although
    // nothing is written.
    sim.core().set_bank(0, [] {
        byte_vector bank(0x1000, 0xFF);
        const byte_vector image = image_of(0x400, 1);
        std::copy(image.begin(), image.end(), bank.begin());
        return bank;
    }());
    auto t = make(eflash_key);
    const auto result = run(*t, "PATH a.hex VFYONLY true VERIFY 0 DELAY 0");
    EXPECT_FALSE(result.failed) << result.code;
    EXPECT_TRUE(commands_of(sim.core(), wire::command_erase).empty());
    EXPECT_TRUE(commands_of(sim.core(), wire::burst_command).empty());
    EXPECT_EQ(commands_of(sim.core(), wire::command_checksum).size(), 1u);
    EXPECT_EQ(t->results.count("002010:WTIME"), 0u);
    EXPECT_EQ(t->results["002006:VFYONLY"], "1");
    bool output = false;
    for (const auto& info : notes.posts())
        output = output || (info.kind == br::ui_info::kind_output && info.text.rfind("'Wtime:0 msec, Vtime:", 0) == 0);
    EXPECT_TRUE(output);
}

TEST_F(FlashImageItem, VerifyFailuresTellIoFromCompare)
{
    {
        zv_test::trace_capture trace;
        auto t = make(eflash_key);
        // VERIFY 2 is neither the checksum (0) nor the read back (1). It shows up only after the
        // write, as an io failure with code 21, and VTIME is still posted.
        const auto result = run(*t, "PATH a.hex VFYONLY 0 VERIFY 2 DELAY 0");
        EXPECT_EQ(result.code, 21);
        EXPECT_EQ(result.message, "");
        EXPECT_FALSE(commands_of(sim.core(), wire::burst_command).empty());   // the write ran
        EXPECT_TRUE(trace.contains("Verify Flash failed: io"));
        EXPECT_EQ(t->results.count("002020:VTIME"), 1u);
    }
    {
        // Read back: the last byte of the bank differs.
        byte_vector bank(0x1000, 0xFF);
        const byte_vector image = image_of(0x400, 1);
        std::copy(image.begin(), image.end(), bank.begin());
        // Only the last of the 0x400 image bytes is wrong, so the read back has to reach the final
        // block to find it.
        bank[0x3FF] ^= 0x01;
        sim.core().set_bank(0, bank);
        zv_test::trace_capture trace;
        auto t = make(eflash_key);
        const auto result = run(*t, "PATH a.hex VFYONLY 1 VERIFY 1 DELAY 0");
        EXPECT_EQ(result.code, 24);
        EXPECT_TRUE(trace.contains("Verify Flash failed: compare"));
        // Reads go in the link's block size (128).
        const auto reads = commands_of(sim.core(), wire::command_read_flash);
        // 0x400 bytes in blocks of 128 make 8 reads. The padding is not read back, as the whole
        // bank would take 32.
        EXPECT_EQ(reads.size(), 8u);
    }
    {
        // Checksum: another expected value.
        zvbttool::dc_set_size(br::FLASH_CRC, 0x1234);
        auto t = make(eflash_key);
        EXPECT_EQ(run(*t, "PATH a.hex VFYONLY 1 VERIFY 0 DELAY 0").code, 24);
    }
}

TEST_F(FlashImageItem, ConnectFailureStopsOnlyAnEmbeddedFlashChip)
{
    // create() reads the handshake byte and answers it; the third command is the connect.
    sim.core().inject_after(zvsim::bootloader_fault::bootloader_fault_wrong_echo, 2);
    auto t = make(eflash_key);
    const auto result = run(*t, "PATH a.hex VFYONLY 0 VERIFY 0 DELAY 0");
    EXPECT_EQ(result.code, 25);
    // No flash ID request follows the failed connect, but the closing TIME value is still posted.
    EXPECT_TRUE(commands_of(sim.core(), wire::command_flash_id).empty());
    EXPECT_EQ(t->results.count("002099:TIME"), 1u);

    zvsim::bootloader_uart other(small_flash());
    zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, other.path());
    other.core().inject_after(zvsim::bootloader_fault::bootloader_fault_wrong_echo, 2);
    auto plain = make(plain_key);
    // The same fault with a key that is not embedded flash: the item carries on, asks for the
    // flash ID and passes.
    EXPECT_FALSE(run(*plain, "PATH a.hex VFYONLY 0 VERIFY 0 DELAY 0").failed);
    EXPECT_EQ(commands_of(other.core(), wire::command_flash_id).size(), 1u);
}

TEST_F(FlashImageItem, SlowBootChipsWaitHalfASecondMore)
{
    auto plain = make(plain_key);
    // The baseline is taken after make(), so sleeps while the DUT is created are not counted in
    // either run.
    const std::uint64_t before = zv_test::thread_virtual_clock::slept_ms();
    ASSERT_FALSE(run(*plain, "PATH a.hex VFYONLY 0 VERIFY 0 DELAY 0").failed);
    const std::uint64_t plain_sleep = zv_test::thread_virtual_clock::slept_ms() - before;

    // A fresh simulator gives the second run the same starting state as the first, so the key is
    // the only difference.
    zvsim::bootloader_uart other(small_flash());
    zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, other.path());
    auto slow = make(slow_key);
    const std::uint64_t middle = zv_test::thread_virtual_clock::slept_ms();
    ASSERT_FALSE(run(*slow, "PATH a.hex VFYONLY 0 VERIFY 0 DELAY 0").failed);
    // The exact comparison works because the sleeps are counted on a virtual clock and not
    // measured.
    EXPECT_EQ(zv_test::thread_virtual_clock::slept_ms() - middle, plain_sleep + 500);
}

TEST_F(FlashImageItem, AZeroByteBankIsSelectedAndLeftErased)
{
    set_images({image_of(0x400, 1), {}});
    auto t = make(eflash_key);
    EXPECT_FALSE(run(*t, "PATH a.hex VFYONLY 0 VERIFY 1 DELAY 0").failed);
    EXPECT_EQ(commands_of(sim.core(), wire::command_select_bank).size(), 4u);   // write 0, 1; read back 0, 1
    // Only bank 0 has bytes to send, and its 0x400 bytes fit in one burst.
    EXPECT_EQ(commands_of(sim.core(), wire::burst_command).size(), 1u);
    EXPECT_EQ(sim.core().bank(1), byte_vector(0x1000, 0xFF));
}

TEST_F(FlashImageItem, InputFailures)
{
    // closes_link tells how far the item got. Bad parameters, images or checksum end it with the
    // DUT link still open, while the flash type and port failures come after the link was closed.
    struct row {
        const char* name;
        const char* params;
        std::function<void()> setup;
        std::uint32_t key;
        int code;
        const char* text;
        bool closes_link;
    };
    const row rows[] = {
        {"no DELAY", "PATH a.hex VFYONLY 0 VERIFY 0", [] {}, eflash_key, 98, "", false},
        {"bad VFYONLY", "PATH a.hex VFYONLY maybe VERIFY 0 DELAY 1", [] {}, eflash_key, 98, "", false},
        {"no images", "PATH a VFYONLY 0 VERIFY 0 DELAY 1",
         [] { zvbttool::dc_set_bytes_vector(br::FLASH_IMAGES, {}); }, eflash_key, 98, "get flash images from DCenter",
         false},
        {"no checksum", "PATH a VFYONLY 0 VERIFY 0 DELAY 1",
         [] { zvbttool::dc_set_string(br::FLASH_CRC, "x"); }, eflash_key, 98, "get flash images CRC from DCenter",
         false},
        {"no flash", "PATH a VFYONLY 0 VERIFY 0 DELAY 1", [] {}, 0x00020001, 98, "the device ID not has flash type",
         true},
        {"no port", "PATH a VFYONLY 0 VERIFY 0 DELAY 1", [] { zvbttool::dc_set_size(br::STRI_DUT1_COM_PORT, 1); },
         eflash_key, 98, "Get DUT COM port error", true},
        {"empty port", "PATH a VFYONLY 0 VERIFY 0 DELAY 1", [] { zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, ""); },
         eflash_key, 98, "DUT COM port NULL", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zvsim::bootloader_uart line(small_flash());
        zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, line.path());
        // Puts back the images and checksum that an earlier row's setup may have replaced. setup()
        // has to run after this, or its change would be lost.
        set_images({image_of(0x400, 1)});
        r.setup();
        auto t = make(r.key);
        // make() built its DUT on the fixture's simulator. This one is on the row's own line, and
        // the tester must be given it too, as it still holds the first.
        dut = zvbttool::zvbtdev::dutbase_type::create(zvbttool::to_wide(line.path()), 115200, r.key);
        t->instruments.dut = dut;
        ASSERT_TRUE(dut->open());
        const auto result = run(*t, r.params);
        EXPECT_EQ(result.item, 20u);
        EXPECT_EQ(result.code, r.code);
        EXPECT_EQ(result.message, r.text);
        EXPECT_EQ(dut->is_open(), !r.closes_link);
        // All of these failures return before the tail, so no TIME is posted, and the boot loader
        // sees no command.
        EXPECT_EQ(t->results.count("002099:TIME"), 0u);
        EXPECT_TRUE(line.core().commands().empty());
        if (std::string(r.name) == "no DELAY") {
            EXPECT_EQ(t->results.count("XXXXXX_FLASH_DELAH_TIME"), 0u);
        }
    }
    auto t = make(eflash_key);
    // A failure handed in from item 10 comes back under its own item number and not as 20. The
    // switch is still posted, although the parameter line is incomplete.
    const br::errline_type failed(10, 3, "earlier");
    const auto passed_on = run(*t, "PATH a.hex VFYONLY 1", failed);
    EXPECT_EQ(passed_on.item, 10u);
    EXPECT_EQ(t->results["002006:VFYONLY"], "1");
}

}  // namespace
