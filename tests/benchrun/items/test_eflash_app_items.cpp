// The embedded-flash application items (9850, 9870) against the virtual DUT
// with its debug-access agent on the site's DUT port.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/short_pauses.h"
#include "benchrun/support/whole_run.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/dap_agent_dut.h"
#include "support/trace_capture.h"
#include "zvbttool/chips/dut_factory.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;

namespace test_eflash_app_items {

// Drives the items 9850 and 9870 directly through the registry on a simulated chip, then checks
// the result code, the message, the posted values, the flash bytes and whether the DUT link is
// left open. The fixture publishes a valid set of inputs with the dc_set calls, and a test
// overrides what it is about. make() then builds an open DUT with a tester around it and run()
// calls one item. Inputs must be published before run(), because images, offsets, port and
// permission code reach the item that way. Blocks inside one test share the chip's flash, its
// recorded packets and the published inputs. The last test runs a whole script from power-on
// instead.
constexpr std::uint32_t eflash_key = 0x07C0A01C;   // served by make_dut_device
// A DUT made with this key still opens, but item 9850 ends with code 97 before it sends a
// debug-access request.
constexpr std::uint32_t no_client_key = 0x0771A015;

// n banks, bank i filled with i + 1; bank 3 carries the IC version block.
std::vector<byte_vector> image(std::size_t banks, const std::string& name = "KW6303", std::uint8_t segment = 2)
{
    std::vector<byte_vector> out(banks);
    // Each bank gets its own value, so a byte read from flash tells which bank it came from:
    // 0x10000 holds 2 and 0x30000 holds 4. With up to four banks no fill equals 0x00, used to
    // corrupt a byte, or 0xFF, which unwritten flash reads.
    for (std::size_t i = 0; i < banks; ++i)
        out[i].assign(0x10000, static_cast<std::uint8_t>(i + 1));
    if (banks > 3) {
        // The name starts at byte 0 and the segment sits at byte 16, with zeros between them. A
        // name must therefore fit in 16 characters, or the segment overwrites part of it.
        byte_vector block(18, 0);
        std::copy(name.begin(), name.end(), block.begin());
        block[16] = segment;
        // Counted from the start of the image this is 0x34E00, beyond the 0x800 bytes the UI tests
        // write from 0x30000, so the block does not disturb the comparison of those bytes with 4.
        std::copy(block.begin(), block.end(), out[3].begin() + 0x4E00);
    }
    return out;
}

bool has_command(zvsim::vdut::controller& hci, std::uint16_t opcode)
{
    // An HCI command starts with 0x01 and then the opcode, low byte first, so 0xFC78 is matched as
    // 01 78 FC. The size test keeps shorter packets from being indexed past their end. The search
    // covers the packets of earlier blocks too, so a check that a command is absent must come
    // before a block that sends it.
    for (const auto& p : hci.host_packets())
        if (p.size() >= 3 && p[0] == 0x01 && p[1] == (opcode & 0xFF) && p[2] == (opcode >> 8))
            return true;
    return false;
}

// googletest builds a new fixture for each test, so each starts with a fresh rig and the inputs
// set in the constructor. Every call of make() replaces dut, and checks on dut after run() concern
// the latest one.
class EflashAppItems : public zv_test::tester_test {
protected:
    EflashAppItems()
    {
        zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, zvbttool::to_multibyte(rig.port_name()));
        zvbttool::dc_set_bytes_vector(br::APP_CODE_IMAGES, image(2));
        zvbttool::dc_set_size(br::APP_CODE_UI_START_OFFSET, 0);
        // A length of 0 means that no region is left out of the code verify, whatever the start
        // offset is.
        zvbttool::dc_set_size(br::APP_CODE_UI_TOTAL_LENGTH, 0);
        zvbttool::dc_set_bytes_vector(br::APP_UI_IMAGES, image(4));
        // With banks of 0x10000 bytes this is the first byte of bank 3, so the UI region is filled
        // with 4 and covers 0x30000 to 0x307FF.
        zvbttool::dc_set_size(br::APP_UI_START_OFFSET, 0x30000);
        zvbttool::dc_set_size(br::APP_UI_TOTAL_LENGTH, 0x800);
        // The code that the simulated chip accepts. PermissionCode swaps it for one that is too
        // short and for one of the right length that is refused.
        zvbttool::dc_set_string(br::APP_PERMISSION_KEY, "12345678");
        set_chip_ic_version();
    }

    // The chip's own IC version block.
    void set_chip_ic_version()
    {
        byte_vector block(18, 0);
        // Lower case on the chip against upper case in the image: the UI item has to match them
        // without regard to case.
        const std::string name = "kw6303";
        std::copy(name.begin(), name.end(), block.begin());
        block[16] = 2;
        // This address lies in the first code bank, so presetting or writing a full code image
        // replaces the block. A UI run after that needs the block put back first.
        poke(0x1000, block);
    }

    void poke(std::uint32_t address, const byte_vector& bytes)
    {
        // The agent's own mutex is held while its core is touched, so the access cannot overlap
        // with other work done under that lock.
        boost::lock_guard<boost::recursive_mutex> guard(rig.agent().mutex());
        rig.agent().core().poke(address, bytes);
    }
    byte_vector flash(std::uint32_t address, std::size_t count)
    {
        boost::lock_guard<boost::recursive_mutex> guard(rig.agent().mutex());
        return rig.agent().core().read(address, count);
    }
    // The flash holding the application image.
    void preset_app_code()
    {
        // The same two banks that the constructor publishes, so a verify-only run passes without a
        // write before it.
        const auto banks = image(2);
        poke(0, banks[0]);
        poke(0x10000, banks[1]);
    }

    zvbttool::handle<br::tester> make(std::uint32_t key = eflash_key)
    {
        dut = zvbttool::zvbtdev::create_dut_by_key(rig.port_name(), key);
        br::site_run_config config;
        config.callback = notes.callback();
        // Site 1 matches the port published under STRI_DUT1_COM_PORT and the "site1" in the traced
        // error.
        zvbttool::handle<br::tester> t(new br::tester(1, config, dut, {}, {}));
        br::register_items(*t);
        t->settings.device_key = key;
        // The link is open before the item starts, so a closed link after run() shows that the
        // item closed it and did not reopen it.
        EXPECT_TRUE(dut->open());
        return t;
    }

    br::errline_type run(br::tester& t, std::uint32_t item, const std::string& params)
    {
        // Registry keys are the item number times 1000, so 9850 is found under 9850000. The empty
        // last argument means that no earlier item has failed.
        return t.registry.at(item * 1000)(item, params, {});
    }

    zvsim::vdut::dap_agent_dut rig;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
};

const char* const write_code = "PATH app.bin OPERATION_MODE 'write and verify' VERIFY_MODE Quick PERMISSION_STATUS None";
const char* const verify_code = "PATH app.bin OPERATION_MODE 'Verify Only' VERIFY_MODE Full PERMISSION_STATUS None";

TEST_F(EflashAppItems, AppCodeWriteAndVerifyInLowerCase)
{
    auto t = make();
    const auto result = run(*t, 9850, write_code);
    EXPECT_FALSE(result.failed) << result.code << " " << result.message;
    // Address 0x10000 is the start of the second bank, so four bytes of 2 show that the write went
    // past the first bank.
    EXPECT_EQ(flash(0x10000, 4), byte_vector(4, 2));
    EXPECT_TRUE(dut->is_open());
    EXPECT_EQ(t->results["985006:VFYONLY"], "write and verify");
    EXPECT_EQ(t->results["985030:PERMISSION"], "None");
    EXPECT_EQ(t->results.count("985010:WTIME"), 1u);
    EXPECT_EQ(t->results.count("985020:VTIME"), 1u);
    EXPECT_EQ(t->results.count("985099:TIME"), 1u);
    EXPECT_TRUE(notes.has_status("Writing APP flash code"));
    EXPECT_FALSE(has_command(rig.hci(), 0xFC78));
}

TEST_F(EflashAppItems, PermissionCode)
{
    {
        // Verify only without "Has Permission": the code is neither read nor sent.
        preset_app_code();
        // Seven characters would fail the size check if the code were read, so the pass below
        // proves that it is not looked at.
        zvbttool::dc_set_string(br::APP_PERMISSION_KEY, "1234567");
        auto t = make();
        EXPECT_FALSE(run(*t, 9850, verify_code).failed);
        EXPECT_FALSE(has_command(rig.hci(), 0xFC78));
    }
    const std::string with_permission =
        "PATH app.bin OPERATION_MODE 'verify only' VERIFY_MODE Full PERMISSION_STATUS 'has permission'";
    {
        auto t = make();
        const auto result = run(*t, 9850, with_permission);
        // The seven-character code from the block above is still published. Asking for permission
        // now makes the item read it and stop on its size, before the closing TIME value is
        // posted.
        EXPECT_EQ(result.code, 98);
        EXPECT_EQ(result.message, "get permission key from DCenter check size fail");
        EXPECT_TRUE(dut->is_open());
        EXPECT_EQ(t->results.count("985099:TIME"), 0u);
    }
    {
        // Eight characters get past the size check, so this failure comes from the code being
        // refused, with code 1 instead of 98.
        zvbttool::dc_set_string(br::APP_PERMISSION_KEY, "87654321");
        auto t = make();
        const auto result = run(*t, 9850, with_permission);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.message, "input permission key fail");
        EXPECT_TRUE(dut->is_open());
    }
    {
        zvbttool::dc_set_string(br::APP_PERMISSION_KEY, "12345678");
        auto t = make();
        EXPECT_FALSE(run(*t, 9850, with_permission).failed);
        EXPECT_TRUE(has_command(rig.hci(), 0xFC78));
    }
}

TEST_F(EflashAppItems, VerifyOnlyLeavesTheUiRegionOut)
{
    struct row {
        const char* name;
        std::uint32_t start, length, corrupt;
        bool passes;
    };
    // The region runs from start up to, but not including, start + length. For 0x8000 and 0x1000
    // that leaves out 0x8000 to 0x8FFF, so a wrong byte at 0x8800 is ignored while 0x7FFF and
    // 0x9000 are caught. A region starting at 0 counts as long as its length is not 0.
    const row rows[] = {
        {"inside the region", 0x8000, 0x1000, 0x8800, true},
        {"just after it", 0x8000, 0x1000, 0x9000, false},
        {"just before it", 0x8000, 0x1000, 0x7FFF, false},
        {"whole image", 0, 0, 0x8800, false},
        {"region at 0, inside", 0, 0x1000, 0x0100, true},
        {"region at 0, after", 0, 0x1000, 0x2000, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Restores the byte that the previous row corrupted, which would otherwise fail later
        // rows.
        preset_app_code();
        poke(r.corrupt, {0x00});
        zvbttool::dc_set_size(br::APP_CODE_UI_START_OFFSET, r.start);
        zvbttool::dc_set_size(br::APP_CODE_UI_TOTAL_LENGTH, r.length);
        auto t = make();
        const auto result = run(*t, 9850, verify_code);
        EXPECT_EQ(result.failed, !r.passes);
        if (!r.passes) {
            EXPECT_EQ(result.code, 24);
            EXPECT_EQ(t->results.count("985020:VTIME"), 0u);   // a failed verify-only run writes no VTIME
        } else {
            EXPECT_EQ(t->results.count("985020:VTIME"), 1u);
        }
        EXPECT_EQ(t->results.count("985099:TIME"), 1u);
        EXPECT_TRUE(dut->is_open());
    }
}

TEST_F(EflashAppItems, FailedWriteAndVerifyStillRunTheTail)
{
    {
        zvsim::vdut::dap_fault refuse;
        refuse.kind = zvsim::vdut::dap_fault_kind::dap_fault_kind_status;
        refuse.opcode = 0x0111;
        // The refused request makes the write fail with code 20. The tail still runs: TIME is
        // posted, the link is open again and the output line reports a write time of 0, while
        // WTIME is left out.
        rig.agent().inject(refuse);
        auto t = make();
        const auto result = run(*t, 9850, write_code);
        EXPECT_EQ(result.code, 20);
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(t->results.count("985010:WTIME"), 0u);
        EXPECT_EQ(t->results.count("985099:TIME"), 1u);
        EXPECT_TRUE(dut->is_open());
        bool output = false;
        for (const auto& info : notes.posts())
            output = output || (info.kind == br::ui_info::kind_output && info.text.rfind("'Wtime:0 msec", 0) == 0);
        EXPECT_TRUE(output);
    }
    {
        // The UI item writes VTIME also when its verify fails.
        set_chip_ic_version();
        zvsim::vdut::dap_fault mismatch;
        mismatch.kind = zvsim::vdut::dap_fault_kind::dap_fault_kind_crc_mismatch;
        mismatch.opcode = 0x0114;
        // The fault hits the verify after a good write, so WTIME is posted and the code is 24, the
        // same as for a real difference in flash.
        rig.agent().inject(mismatch);
        auto t = make();
        const auto result =
            run(*t, 9870, "PATH ui.bin OPERATION_MODE 'Write and Verify' VERIFY_MODE Quick PERMISSION_STATUS x");
        EXPECT_EQ(result.code, 24);
        EXPECT_EQ(t->results.count("987010:WTIME"), 1u);
        EXPECT_EQ(t->results.count("987020:VTIME"), 1u);
    }
}

TEST_F(EflashAppItems, UiWriteAndItsIcVersionCheck)
{
    const std::string params = "PATH ui.bin OPERATION_MODE 'Write and Verify' VERIFY_MODE Full PERMISSION_STATUS x";
    {
        auto t = make();
        const auto result = run(*t, 9870, params);
        EXPECT_FALSE(result.failed) << result.code << " " << result.message;
        EXPECT_EQ(flash(0x30000, 0x800), byte_vector(0x800, 4));
        // The first byte after the region. The image holds 4 there, so 0xFF shows that the write
        // stopped at the given length.
        EXPECT_EQ(flash(0x30800, 1), byte_vector(1, 0xFF));
        EXPECT_TRUE(notes.has_status("Writing UI"));
        EXPECT_TRUE(dut->is_open());
    }
    struct row {
        const char* name;
        std::vector<byte_vector> images;
    };
    const row rows[] = {
        {"other chip", image(4, "KW6304")},
        {"other segment", image(4, "KW6303", 3)},
        {"three banks", image(3)},
        {"short fourth bank", [] {
             auto four = image(4);
             // 0x4E11 is 0x4E00 + 17, one byte less than the 18-byte block. Name and segment are
             // still complete, yet the image must be refused because the block is cut short.
             four[3].resize(0x4E11);
             return four;
         }()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zvbttool::dc_set_bytes_vector(br::APP_UI_IMAGES, r.images);
        auto t = make();
        const auto result = run(*t, 9870, params);
        EXPECT_EQ(result.code, 28);
        EXPECT_EQ(result.message, "Flash's IC Version not match");
        // Unlike a failed write, a version mismatch skips the tail: the link stays closed and no
        // TIME is posted.
        EXPECT_FALSE(dut->is_open());
        EXPECT_EQ(t->results.count("987099:TIME"), 0u);
    }
}

TEST_F(EflashAppItems, InputsAndClientFailures)
{
    {
        zv_test::trace_capture trace;
        // Storing a number under a key that is read as a string makes the port lookup fail. The
        // real name is put back at the end of the block because the later blocks need it.
        zvbttool::dc_set_size(br::STRI_DUT1_COM_PORT, 1);
        auto t = make();
        const auto result = run(*t, 9870, "PATH a OPERATION_MODE x VERIFY_MODE y PERMISSION_STATUS z");
        EXPECT_EQ(result.code, 98);
        EXPECT_EQ(result.message, "Get DUT COM port error");
        EXPECT_FALSE(dut->is_open());
        EXPECT_TRUE(trace.contains("[ERROR site1] Get DUT COM port error in ITEM 9870 write eflash"));
        zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, zvbttool::to_multibyte(rig.port_name()));
    }
    {
        // Drops requests recorded so far, so that the empty list below speaks for this run alone.
        rig.agent().clear_requests();
        auto t = make(no_client_key);
        const auto result = run(*t, 9850, write_code);
        EXPECT_EQ(result.code, 97);
        EXPECT_EQ(result.message, "no debug-access client for device key 0x0771A015");
        EXPECT_FALSE(dut->is_open());
        EXPECT_TRUE(rig.agent().requests().empty());
    }
    {
        auto t = make();
        const auto result = run(*t, 9850, "PATH a OPERATION_MODE x VERIFY_MODE y");
        EXPECT_EQ(result.code, 98);
        EXPECT_EQ(result.message, "");
        // The mode is posted before the missing PERMISSION_STATUS ends the item, and the link has
        // not been touched by then.
        EXPECT_EQ(t->results["985006:VFYONLY"], "x");
        EXPECT_EQ(t->results.count("985030:PERMISSION"), 0u);
        EXPECT_TRUE(dut->is_open());
    }
    {
        zvbttool::dc_set_bytes_vector(br::APP_UI_IMAGES, {});
        auto t = make();
        const auto result = run(*t, 9870, "PATH a OPERATION_MODE x VERIFY_MODE y PERMISSION_STATUS z");
        EXPECT_EQ(result.message, "get UI image from DCenter");
        EXPECT_TRUE(dut->is_open());
    }
    {
        zvsim::vdut::dap_fault refuse;
        refuse.kind = zvsim::vdut::dap_fault_kind::dap_fault_kind_status;
        refuse.opcode = 0x0100;
        rig.agent().inject(refuse);
        auto t = make();
        const auto result = run(*t, 9850, write_code);
        EXPECT_EQ(result.code, 27);
        EXPECT_EQ(result.message, "Lock Memory error");
        // A failure at this early request leaves the link closed, whereas the refused write above
        // ends with it open.
        EXPECT_FALSE(dut->is_open());
    }
}

// A script of the two items runs from power-on through the connect step,
// with the board powering the chip and the items on its debug-access agent.
TEST_F(EflashAppItems, ScriptRunsBothItemsFromPowerOn)
{
    zv_test::short_pauses pauses;
    zv_test::trace_capture traces;
    const zv_test::whole_run_settings run_settings;
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {9850, write_code},
                 {9870, "PATH ui.bin OPERATION_MODE 'Write and Verify' VERIFY_MODE Full PERMISSION_STATUS x"}});
    zvbttool::dc_set_size(br::DEVICE_ID, eflash_key);
    {
        boost::lock_guard<boost::recursive_mutex> guard(rig.hci().mutex());
        // Gives the simulated chip the identity that belongs to the published device key, so that
        // the two agree during the run.
        zvsim::vdut::apply_identity(rig.hci().chip(), *zvsim::vdut::find_chip_identity(eflash_key));
    }
    // A short code image (the line runs at 115200 baud after the connect
    // step) whose first bank carries the chip's IC version block at 0x1000.
    std::vector<byte_vector> code = {byte_vector(0x1100, 1), byte_vector(0x400, 2)};
    const byte_vector chip_block = flash(0x1000, 18);
    // The code item writes this bank before the UI item checks the IC version. Without the copied
    // block the check would find the fill value 1 at 0x1000 and fail. The bank of 0x1100 bytes has
    // room for it, as the block ends at 0x1012.
    std::copy(chip_block.begin(), chip_block.end(), code[0].begin() + 0x1000);
    zvbttool::dc_set_bytes_vector(br::APP_CODE_IMAGES, code);
    zvbttool::handle<zv_test::board_double> board(new zv_test::board_double);
    board->wire(&rig.hci());
    dut = zvbttool::zvbtdev::create_dut_by_key(rig.port_name(), eflash_key);

    br::site_instruments devices;
    devices.dut = dut;
    devices.board = zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get());
    auto t = start(br::registry_hook(), devices, 1);
    // Results, flash and board state are read only after the run has ended.
    t->join();

    const std::vector<std::uint32_t> expected = {10100, 39050, 9850000, 9870000};
    EXPECT_EQ(zv_test::keys_among(plan_keys(*t), expected), expected);
    EXPECT_EQ(flash(0x10000, 4), byte_vector(4, 2));                // the code image's second bank
    EXPECT_EQ(flash(0x30000 + 0x10, 4), byte_vector(4, 4));         // the UI image from its offset (bank 3)
    EXPECT_EQ(zv_test::passing_results(notes), 1);
    EXPECT_FALSE(board->dut_powered());
    EXPECT_EQ(t->results.count("985099:TIME"), 1u);
    EXPECT_EQ(t->results.count("987099:TIME"), 1u);
    zv_test::show_traces_on_failure(traces);
    board->wire(nullptr);
    t.reset();
}

}  // namespace
