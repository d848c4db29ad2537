// The embedded-flash DUT against the virtual DUT's SRAM buffer and embedded
// flash: chunked transfers and their reply checks, erases, commits with
// read-back, the loads with the format and flow tests of each key, the flow
// marker by program identity, the masked register setters and the dumps.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "sim/vdut/eflash_model.h"
#include "support/dut_on_vdut.h"
#include "support/fixed_version_date.h"
#include "support/host_commands.h"
#include "support/program_identity_scope.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/chips/eflash_dut.h"

namespace test_eflash_dut {

using zvbttool::byte_vector;
using zvbttool::program_identity;
using zvbttool::zvbtdev::eflash_dut_type;
using zvbttool::zvbtdev::zvbteflash::ib_ef_type;
using zvsim::vdut::chip_state;
using zvsim::vdut::image_fault;
using zvsim::vdut::image_fault_kind;
using zvsim::vdut::image_opcode_eflash;
using zvsim::vdut::image_opcode_sram;

// Runs eflash_dut_type against a virtual DUT and checks both ends: what the call returns and which
// image commands reached the chip. A test plants chip state through with_chip or injects a fault,
// drains earlier traffic with take_sent, makes the call, then drains again to see just that call's
// commands. The DUT keeps an SRAM block and an embedded-flash block in host memory, apart from the
// chip's own areas; setters change the block, commits write it out and loads read it back. Round
// trips therefore clear the block between commit and load. The key given at construction selects
// the format and flow rules.
constexpr std::uint32_t key_clga = 0x0771A015;
constexpr std::uint32_t key_mplga = 0x0771A019;
constexpr std::uint32_t key_001 = 0x07C0A01C;
// This key and the 4305 one expect format 2.1 and are held to the flow rules; the three keys above
// skip them.
constexpr std::uint32_t key_102 = 0x07C0A01E;
constexpr std::uint32_t key_4305 = 0x08B0A01E;

using eflash_on_vdut = zv_test::dut_on_vdut<eflash_dut_type>;

using zv_test::commands;

// The area is one of the two image opcodes, so one fault kind can be aimed at SRAM or at embedded
// flash.
image_fault fault_of(image_fault_kind kind, std::uint16_t area, std::uint32_t skip = 0)
{
    image_fault f;
    f.kind = kind;
    f.area = area;
    f.skip = skip;
    return f;
}

// An embedded-flash image as the tools write it, optionally with a flow record.
byte_vector ef_image(const byte_vector& fw_format, const byte_vector& mp_format, bool with_flow, std::uint8_t mp,
                     std::uint8_t ft, std::uint32_t device_id)
{
    auto block = ib_ef_type::create(fw_format, mp_format);
    // A new block takes both records; the image the test builds shows them.
    if (with_flow)
        (void)block->set_ft_mp_flow(mp, ft);
    (void)block->set_bd_addr({1, 2, 3, 4, 5, 6});
    byte_vector image;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one.
    EXPECT_TRUE(zvbttool::zvbtdev::zvbteflash::build_ef_image(image, *block, device_id));
    return image;
}

// Copies to offset 0 and leaves the bytes after the image as they were.
void put_flash(eflash_on_vdut& d, const byte_vector& image)
{
    d.with_chip([&](chip_state& s) { std::copy(image.begin(), image.end(), s.images.eflash.begin()); });
}

class eflash_dut_test : public ::testing::Test {
protected:
    // Commits put a version and a date into the image, so both are pinned. The version needs its
    // four parts: a later test sets "1.2" and the commit fails.
    zv_test::fixed_version_date fixed{"1.2.3.4", {2024, 7, 15}};
    zv_test::trace_capture trace;
};

// ---- transfers ---------------------------------------------------------------------------------

TEST_F(eflash_dut_test, reads_go_in_pieces_of_128_on_both_areas)
{
    for (const std::uint16_t area : {image_opcode_sram, image_opcode_eflash}) {
        eflash_on_vdut d(key_102);
        // 300 bytes split into 128 + 128 + 44. Each request is 01, a 16-bit offset with the high
        // byte first, and a length, so the last one is 01 01 00 2C: offset 256, length 0x2C = 44.
        byte_vector pattern(300);
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<std::uint8_t>(i * 7);
        d.with_chip([&](chip_state& s) {
            auto& memory = area == image_opcode_sram ? s.images.sram : s.images.eflash;
            std::copy(pattern.begin(), pattern.end(), memory.begin());
        });
        // Drops the traffic sent so far, so that the list below holds the read requests alone.
        d.take_sent();
        byte_vector out;
        // This form with a size and an output vector returns raw bytes; the form with only a
        // timeout, used further down, loads the host block.
        const bool ok = area == image_opcode_sram ? d.dut().read_ib_sram_from_dut(300, out, 1000)
                                                  : d.dut().read_ib_ef_from_dut(300, out, 1000);
        ASSERT_TRUE(ok);
        EXPECT_EQ(out, pattern);
        EXPECT_EQ(commands(d.take_sent(), area),
                  (std::vector<byte_vector>{zv_test::hex("01 00 00 80"), zv_test::hex("01 00 80 80"),
                                            zv_test::hex("01 01 00 2C")}));
    }
}

TEST_F(eflash_dut_test, read_replies_that_do_not_answer_the_request_fail_the_read)
{
    struct row {
        const char* name;
        std::function<void(eflash_on_vdut&)> inject;
    };
    const row rows[] = {
        {"short read", [](eflash_on_vdut& d) {
             zvsim::vdut::inject_image_fault(d.chip(), fault_of(image_fault_kind::image_fault_kind_short_read,
                                                                image_opcode_eflash, 1));
         }},
        {"wrong length", [](eflash_on_vdut& d) {
             zvsim::vdut::inject_image_fault(d.chip(), fault_of(image_fault_kind::image_fault_kind_wrong_length,
                                                                image_opcode_eflash));
         }},
        {"wrong offset echo", [](eflash_on_vdut& d) {
             auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_wrong_echo, image_opcode_eflash);
             f.index = 2;
             d.chip().inject(f);
         }},
        {"status", [](eflash_on_vdut& d) {
             auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, image_opcode_eflash);
             f.value = 0x12;
             d.chip().inject(f);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh DUT per row keeps a fault from reaching the next row.
        eflash_on_vdut d(key_102);
        r.inject(d);
        // Filled beforehand, so that the empty check proves a failed read clears the output and
        // hands out no partial data. The 200 bytes take two requests, 128 and 72.
        byte_vector out{9};
        EXPECT_FALSE(d.dut().read_ib_ef_from_dut(200, out, 1000));
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(eflash_dut_test, a_read_reply_longer_than_asked_gives_only_the_bytes_asked_for)
{
    eflash_on_vdut d(key_102);
    // The read takes two pieces. If surplus bytes of the first reply were kept, the second piece
    // would no longer start at index 128 and the comparison would fail.
    byte_vector pattern(200);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i);
    d.with_chip([&](chip_state& s) { std::copy(pattern.begin(), pattern.end(), s.images.eflash.begin()); });
    zvsim::vdut::inject_image_fault(d.chip(),
                                    fault_of(image_fault_kind::image_fault_kind_long_read, image_opcode_eflash));
    byte_vector out;
    ASSERT_TRUE(d.dut().read_ib_ef_from_dut(200, out, 1000));
    EXPECT_EQ(out, pattern);
}

TEST_F(eflash_dut_test, sram_writes_take_509_bytes_and_refuse_510_without_traffic)
{
    eflash_on_vdut d(key_102);
    // 509 is the largest SRAM image: three pieces of 128 and one of 125.
    const byte_vector bytes(509, 0x5A);
    d.take_sent();
    ASSERT_TRUE(d.dut().write_to_dut_ib_sram(bytes, 1000));
    const auto writes = commands(d.take_sent(), image_opcode_sram);
    ASSERT_EQ(writes.size(), 4u);
    // Write commands are 02, the offset, the length, then the data. The fourth starts at 3 * 128 =
    // 384 = 0x0180 and carries 125 bytes.
    EXPECT_EQ(writes[3][3], 125);
    EXPECT_EQ(byte_vector(writes[3].begin(), writes[3].begin() + 3), zv_test::hex("02 01 80"));
    d.with_chip([&](chip_state& s) { EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), s.images.sram.begin())); });

    // One byte above the limit, and below it an empty image, are refused before anything is sent.
    EXPECT_FALSE(d.dut().write_to_dut_ib_sram(byte_vector(510, 0x5A), 1000));
    EXPECT_FALSE(d.dut().write_to_dut_ib_sram({}, 1000));
    // Beyond 16-bit offsets the embedded flash refuses too.
    EXPECT_FALSE(d.dut().write_to_dut_ib_eflash(byte_vector(0x10001, 0x00), 1000));
    // The log was last drained before the refused calls, so this covers all three of them.
    EXPECT_TRUE(d.take_sent().empty());
}

TEST_F(eflash_dut_test, erase_and_reboot_send_their_sub_commands)
{
    eflash_on_vdut d(key_102);
    d.take_sent();
    ASSERT_TRUE(d.dut().erase_dut_ib_sram(1000));
    ASSERT_TRUE(d.dut().erase_dut_ib_eflash(1000));
    ASSERT_TRUE(d.dut().reboot_dut_ib_sram(1000));
    // Taking the log empties it, so it is kept once and filtered for both areas.
    const auto sent = d.take_sent();
    // An SRAM erase is two commands: 03, then a write of the single byte 00 at offset 0x01FE =
    // 510, just behind the largest image. The flash erase has no such second step.
    EXPECT_EQ(commands(sent, image_opcode_sram),
              (std::vector<byte_vector>{zv_test::hex("03"), zv_test::hex("02 01 FE 01 00"), zv_test::hex("04")}));
    EXPECT_EQ(commands(sent, image_opcode_eflash), std::vector<byte_vector>{zv_test::hex("03")});
    d.with_chip([](chip_state& s) {
        EXPECT_EQ(s.images.sram_reboots, 1u);
        EXPECT_EQ(s.images.sram[0x1FE], 0x00);
    });

    // The buffer reads past the 509 image bytes: the erase's byte at 0x01FE.
    byte_vector buffer;
    // 511 bytes is the shortest read that includes offset 510. It ends with a piece of 0x7F = 127
    // bytes at 384.
    ASSERT_TRUE(d.dut().read_ib_sram_from_dut(511, buffer, 1000));
    EXPECT_EQ(buffer[0x1FE], 0x00);
    const auto reads = commands(d.take_sent(), image_opcode_sram);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[3], zv_test::hex("01 01 80 7F"));

    zvsim::vdut::inject_image_fault(d.chip(), fault_of(image_fault_kind::image_fault_kind_erase_failure, image_opcode_sram));
    EXPECT_FALSE(d.dut().erase_dut_ib_sram(1000));
    // The write after the erase is not sent.
    EXPECT_EQ(commands(d.take_sent(), image_opcode_sram).size(), 1u);
}

TEST_F(eflash_dut_test, format_versions_and_flow_rules_by_key)
{
    struct row {
        std::uint32_t key;
        byte_vector fw_format;
        byte_vector mp_format;
        bool skips_flow;
    };
    // An empty format means that the block carries no firmware format record. A key that is not
    // listed, such as 0x12345678, gets the same rules as the 102 key.
    const row rows[] = {
        {key_clga, {}, {1}, true},
        {key_mplga, {}, {1}, true},
        {key_001, {2, 0}, {2, 0}, true},
        {key_102, {2, 1}, {2, 0}, false},
        {key_4305, {2, 1}, {2, 0}, false},
        {0x12345678, {2, 1}, {2, 0}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.key));
        eflash_on_vdut d(r.key);
        EXPECT_EQ(d.dut().sram_block().fw_fmt_version, r.fw_format);
        EXPECT_EQ(d.dut().ef_block().fw_fmt_version, r.fw_format);
        EXPECT_EQ(d.dut().ef_block().mp_fmt_version, r.mp_format);
        EXPECT_EQ(eflash_dut_type::skips_flow_rules(r.key), r.skips_flow);
    }
}

// ---- SRAM block --------------------------------------------------------------------------------

TEST_F(eflash_dut_test, masked_setters_keep_the_chips_other_bits)
{
    eflash_on_vdut d(key_102);
    d.with_chip([](chip_state& s) {
        s.rf_registers[0x14] = 0xAB00;
        s.rf_registers[0x1000] = 0x1122;
        s.rf_registers[0x1002] = 0x3344;
    });
    // The setter reads the chip's register and replaces only the masked bits: 0xAB00 keeps its
    // high byte and takes 0x34 from 0x1234, giving 0xAB34.
    ASSERT_TRUE(d.dut().set_rf_to_ib_sram_buf(0x14, 0x00FF, 0x1234));
    std::uint16_t v = 0;
    ASSERT_TRUE(d.dut().get_rf_from_ib_sram_buf(0x14, 0xFFFF, v));
    EXPECT_EQ(v, 0xAB34);
    // The getter masks without shifting, so 0xAB34 with mask 0x00F0 gives 0x0030 and not 3.
    ASSERT_TRUE(d.dut().get_rf_from_ib_sram_buf(0x14, 0x00F0, v));
    EXPECT_EQ(v, 0x0030);
    // PMU registers are a separate space: address 0x14 here does not see the 0xAB00 planted for
    // RF, so only 0x12 shows up in the result.
    ASSERT_TRUE(d.dut().set_pmu_to_ib_sram_buf(0x14, 0xFF00, 0x1234));
    ASSERT_TRUE(d.dut().get_pmu_from_ib_sram_buf(0x14, 0xFFFF, v));
    EXPECT_EQ(v, 0x1200);

    // A BB value is 32 bits wide over two 16-bit registers, the lower address holding the high
    // half. The chip's value is 0x11223344; the mask replaces the high half and keeps 0x3344.
    ASSERT_TRUE(d.dut().set_bb_to_ib_sram_buf(0x1000, 0xFFFF0000, 0xAAAABBBB));
    std::uint32_t w = 0;
    ASSERT_TRUE(d.dut().get_bb_from_ib_sram_buf(0x1000, 0xFFFFFFFF, w));
    EXPECT_EQ(w, 0xAAAA3344u);

    // A failed register read stores nothing.
    auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0xFC2F);
    f.value = 0x12;
    d.chip().inject(f);
    // The register is read even under a full mask, where no chip bit would survive, so a failed
    // read fails the setter too.
    EXPECT_FALSE(d.dut().set_rf_to_ib_sram_buf(0x20, 0xFFFF, 1));
    EXPECT_FALSE(d.dut().get_rf_from_ib_sram_buf(0x20, 0xFFFF, v));
    // v held 0x1200 before, so the getter zeroes its output when the register is not in the block.
    EXPECT_EQ(v, 0);
}

TEST_F(eflash_dut_test, sram_commit_writes_reads_back_and_loads)
{
    eflash_on_vdut d(key_102);
    d.with_chip([](chip_state& s) { s.rf_registers[0x14] = 0x0015; });
    ASSERT_TRUE(d.dut().set_rf_to_ib_sram_buf(0x14, 0x00FF, 0x0015));
    ASSERT_TRUE(d.dut().commit_ib_sram_to_dut(1000));

    // The block comes back from the chip.
    ASSERT_TRUE(d.dut().clear_ib_sram_buf());
    ASSERT_TRUE(d.dut().load_ib_sram_from_dut(1000));
    std::uint16_t v = 0;
    ASSERT_TRUE(d.dut().get_rf_from_ib_sram_buf(0x14, 0xFFFF, v));
    EXPECT_EQ(v, 0x0015);

    std::vector<std::string> lines;
    ASSERT_TRUE(d.dut().dump_ib_sram_from_dut(lines));
    EXPECT_FALSE(lines.empty());
}

TEST_F(eflash_dut_test, sram_commit_failures)
{
    {
        SCOPED_TRACE("read-back differs");
        eflash_on_vdut d(key_102);
        zvsim::vdut::inject_image_fault(d.chip(),
                                        fault_of(image_fault_kind::image_fault_kind_readback_mismatch, image_opcode_sram, 1));
        // The write itself goes through; the commit fails because it compares what it reads back
        // with what it sent.
        EXPECT_FALSE(d.dut().commit_ib_sram_to_dut(1000));
    }
    {
        SCOPED_TRACE("erase fails");
        eflash_on_vdut d(key_102);
        zvsim::vdut::inject_image_fault(d.chip(), fault_of(image_fault_kind::image_fault_kind_erase_failure, image_opcode_sram));
        EXPECT_FALSE(d.dut().commit_ib_sram_to_dut(1000));
    }
    {
        SCOPED_TRACE("an image above 509 bytes erases nothing");
        eflash_on_vdut d(key_102);
        auto& block = d.dut().sram_block();
        // Enough registers to push the image over the limit: 80 RF, 80 PMU and 10 BB at 0x2000 to
        // 0x2024 in steps of 4.
        for (std::uint8_t a = 0; a < 80; ++a)
            ASSERT_TRUE(block.set_rf_reg(a, a) && block.set_pmu_reg(a, a));
        for (std::uint16_t a = 0; a < 10; ++a)
            ASSERT_TRUE(block.set_bb_reg(static_cast<std::uint16_t>(0x2000 + 4 * a), a));
        d.take_sent();
        // The size has to be checked before the erase. In the other order, an image that cannot be
        // written would still cost the chip its old contents.
        EXPECT_FALSE(d.dut().commit_ib_sram_to_dut(1000));
        EXPECT_TRUE(commands(d.take_sent(), image_opcode_sram).empty());
        d.with_chip([](chip_state& s) { EXPECT_EQ(s.images.sram_erases, 0u); });
    }
}

TEST_F(eflash_dut_test, sram_load_of_a_length_beyond_the_buffer_reads_no_further)
{
    eflash_on_vdut d(key_102);
    d.with_chip([](chip_state& s) {
        const byte_vector head = zv_test::hex("01 04 00 00 01 F8");   // 504 + 6 = 510 bytes
        std::copy(head.begin(), head.end(), s.images.sram.begin());
    });
    d.take_sent();
    EXPECT_FALSE(d.dut().load_ib_sram_from_dut(1000));
    // One command is the read of the head. The length in it, 0x01F8 = 504, already leads past 509
    // bytes, so no body is requested.
    EXPECT_EQ(commands(d.take_sent(), image_opcode_sram).size(), 1u);
}

// ---- embedded-flash loads ----------------------------------------------------------------------

TEST_F(eflash_dut_test, erased_flash_loads_true_and_keeps_the_block)
{
    eflash_on_vdut d(key_102);
    ASSERT_TRUE(d.dut().set_code_flow_to_ib_ef_buf(3));
    // Erased flash counts as success with nothing to load. A true result therefore does not prove
    // that the block was refreshed: the flow value 3 set beforehand is still there.
    ASSERT_TRUE(d.dut().read_ib_ef_from_dut(std::uint64_t{1000}));
    int flow = 0;
    ASSERT_TRUE(d.dut().get_code_flow_from_ib_ef_buf(flow));
    EXPECT_EQ(flow, 3);
}

TEST_F(eflash_dut_test, format_and_flow_tests_of_each_key)
{
    struct row {
        const char* name;
        std::uint32_t key;
        byte_vector fw_format;
        byte_vector mp_format;
        bool with_flow;
        std::uint8_t ft;
        bool loads;
        const char* trace_line;
    };
    // The clga key loads whatever format it finds. The mplga key accepts a missing format record,
    // but one that is present must be 2.1. The 001 key wants exactly 2.0, and the 102 and 4305
    // keys want 2.1 plus a flow record whose FT is not 0xFF.
    const row rows[] = {
        {"clga: format and flow skipped", key_clga, {2, 0}, {1}, false, 0, true, nullptr},
        {"mplga: no format record", key_mplga, {}, {1}, false, 0, true, nullptr},
        {"mplga: format present must be 2.1", key_mplga, {2, 0}, {1}, true, 7, false, nullptr},
        {"mplga: flow not tested", key_mplga, {2, 1}, {1}, true, 0xFF, true, nullptr},
        {"001: 02 02 02 00", key_001, {2, 0}, {2, 0}, false, 0, true, nullptr},
        {"001: 02 02 02 01 fails", key_001, {2, 1}, {2, 0}, true, 7, false, nullptr},
        {"102: 2.1 with flow", key_102, {2, 1}, {2, 0}, true, 7, true, nullptr},
        {"102: 2.0 fails", key_102, {2, 0}, {2, 0}, true, 7, false, nullptr},
        {"102: FT 0xFF", key_102, {2, 1}, {2, 0}, true, 0xFF, false,
         "FT_MP_Flow value Error , MP status is 1 , FT status is 255"},
        {"102: no flow record", key_102, {2, 1}, {2, 0}, false, 0, false, "FT_MP_Flow Error , tag is 3 , len is 4"},
        {"4305: 2.1 with flow", key_4305, {2, 1}, {2, 0}, true, 7, true, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        eflash_on_vdut d(r.key);
        // MP is fixed at 1 for every row, which is where "MP status is 1" in the expected trace
        // line comes from.
        put_flash(d, ef_image(r.fw_format, r.mp_format, r.with_flow, 1, r.ft, r.key));
        // The capture is shared by all rows, so older lines must go before this row's text is
        // searched for.
        trace.clear();
        EXPECT_EQ(d.dut().read_ib_ef_from_dut(std::uint64_t{1000}), r.loads);
        if (r.trace_line) {
            EXPECT_TRUE(trace.contains(r.trace_line)) << ::testing::PrintToString(trace.lines());
        }
        if (r.loads) {
            byte_vector address;
            // Reading the address back shows that the records reached the block, beyond the load
            // merely returning true.
            EXPECT_TRUE(d.dut().get_bd_addr_from_ib_ef_buf(address));
            EXPECT_EQ(address, (byte_vector{1, 2, 3, 4, 5, 6}));
        }
    }
}

TEST_F(eflash_dut_test, stop_offsets_below_the_flow_record_or_beyond_the_area)
{
    {
        eflash_on_vdut d(key_102);
        // Bytes 2 to 5 give a stop offset of 2. The format record 02 02 02 01 is valid for this
        // key, so the load gets as far as the flow test and fails there on the size.
        put_flash(d, zv_test::hex("01 04 00 00 00 02 02 02 02 01 EF 04"));
        EXPECT_FALSE(d.dut().read_ib_ef_from_dut(std::uint64_t{1000}));
        EXPECT_TRUE(trace.contains("FT_MP_Flow size Error "));
    }
    {
        eflash_on_vdut d(key_001);
        // The stop offset is 0xFFFFFFF0 and the format suits the key, which skips the flow test.
        // The offset itself must stop the load, or it would go on to read almost 4 GiB.
        put_flash(d, zv_test::hex("01 04 FF FF FF F0 02 02 02 00"));
        d.take_sent();
        EXPECT_FALSE(d.dut().read_ib_ef_from_dut(std::uint64_t{1000}));
        // The head and the format bytes only.
        EXPECT_EQ(commands(d.take_sent(), image_opcode_eflash).size(), 2u);
    }
}

// ---- embedded-flash commits --------------------------------------------------------------------

struct flow_case {
    const char* name;
    program_identity identity;
    std::uint32_t key;
    // When set, the block starts with MP 1 and FT 7 before the commit.
    bool with_record;
    bool commits;
    // Values expected after the round trip; rows that do not commit leave them at 0 and never
    // compare them.
    std::uint8_t mp;
    std::uint8_t ft;
};

TEST_F(eflash_dut_test, commit_stamps_the_flow_marker_by_program_identity)
{
    // The identity decides the MP value: benchrun stamps 2, rf_test_tool 3 and lab_test_tool 4,
    // while FT is kept. The first two need an existing record; lab_test_tool creates one with FT
    // 0. The other two identities shown cannot commit for a key under the flow rules. A key that
    // skips them commits under no identity and keeps its 1 and 7 unchanged.
    const flow_case rows[] = {
        {"station on [1, 7]", program_identity::benchrun, key_102, true, true, 2, 7},
        {"station without a record", program_identity::benchrun, key_102, false, false, 0, 0},
        {"rf test tool", program_identity::rf_test_tool, key_4305, true, true, 3, 7},
        {"rf test tool without a record", program_identity::rf_test_tool, key_102, false, false, 0, 0},
        {"lab test tool without a record", program_identity::lab_test_tool, key_102, false, true, 4, 0},
        {"lab test tool keeps FT", program_identity::lab_test_tool, key_102, true, true, 4, 7},
        {"the flash programmer", program_identity::burnix, key_102, true, false, 0, 0},
        {"no identity", program_identity::none, key_102, true, false, 0, 0},
        {"skipped key under any identity", program_identity::none, key_001, true, true, 1, 7},
    };
    for (const flow_case& r : rows) {
        SCOPED_TRACE(r.name);
        zv_test::program_identity_scope as(r.identity);
        eflash_on_vdut d(r.key);
        if (r.with_record) {
            ASSERT_TRUE(d.dut().ef_block().set_ft_mp_flow(1, 7));
        }
        d.take_sent();
        ASSERT_EQ(d.dut().commit_ib_ef_to_dut(1000), r.commits);
        if (!r.commits) {
            // A refusal comes before the erase, so the image already on the chip survives.
            EXPECT_TRUE(commands(d.take_sent(), image_opcode_eflash).empty());
            d.with_chip([](chip_state& s) { EXPECT_EQ(s.images.eflash_erases, 0u); });
            continue;
        }
        // The block comes back from the chip.
        ASSERT_TRUE(d.dut().clear_ib_ef_buf());
        // The load applies the flow test again, and it accepts the FT 0 of the lab test tool row.
        ASSERT_TRUE(d.dut().read_ib_ef_from_dut(std::uint64_t{1000}));
        std::uint8_t mp = 0;
        std::uint8_t ft = 0;
        ASSERT_TRUE(d.dut().get_ft_mp_flow_from_ib_ef_buf(mp, ft));
        EXPECT_EQ(mp, r.mp);
        EXPECT_EQ(ft, r.ft);
        std::uint32_t id = 0;
        EXPECT_TRUE(d.dut().get_device_id_from_ib_ef_buf(id));
        // The test never sets an id, so the commit itself must have put the key into the block.
        EXPECT_EQ(id, r.key);
    }
}

TEST_F(eflash_dut_test, a_commit_whose_mp_chain_cannot_be_built_erases_nothing)
{
    zv_test::program_identity_scope as(program_identity::benchrun);
    eflash_on_vdut d(key_102);
    ASSERT_TRUE(d.dut().ef_block().set_ft_mp_flow(1, 7));
    // Changed after the DUT was made and its record set, so the version must be taken at commit
    // time and not at construction.
    fixed.set_version("1.2");
    d.take_sent();
    EXPECT_FALSE(d.dut().commit_ib_ef_to_dut(1000));
    EXPECT_TRUE(commands(d.take_sent(), image_opcode_eflash).empty());
    std::vector<std::uint16_t> cells{1};
    // The cells are made from the same image, so they fail with it.
    EXPECT_FALSE(d.dut().get_ib_ef_e2p_cells(key_102, cells));
}

TEST_F(eflash_dut_test, commit_read_back_mismatch_fails)
{
    // The identity and the flow record are needed to get past the marker rules; without them the
    // commit would fail early and the read-back would never run.
    zv_test::program_identity_scope as(program_identity::benchrun);
    eflash_on_vdut d(key_102);
    ASSERT_TRUE(d.dut().ef_block().set_ft_mp_flow(1, 7));
    zvsim::vdut::inject_image_fault(d.chip(),
                                    fault_of(image_fault_kind::image_fault_kind_readback_mismatch, image_opcode_eflash));
    EXPECT_FALSE(d.dut().commit_ib_ef_to_dut(1000));
}

TEST_F(eflash_dut_test, mplga_commit_loads_back_without_a_format_record)
{
    eflash_on_vdut d(key_mplga);
    ASSERT_TRUE(d.dut().set_bd_addr_to_ib_ef_buf({6, 5, 4, 3, 2, 1}));
    ASSERT_TRUE(d.dut().set_bat_sar_to_ib_ef_buf(0x0123, 0x0456));
    // Neither an identity nor a flow record is set, as this key skips the flow rules.
    ASSERT_TRUE(d.dut().commit_ib_ef_to_dut(1000));
    ASSERT_TRUE(d.dut().clear_ib_ef_buf());
    ASSERT_TRUE(d.dut().read_ib_ef_from_dut(std::uint64_t{1000}));
    int high = 0;
    int low = 0;
    ASSERT_TRUE(d.dut().get_bat_sar_from_ib_ef_buf(high, low));
    EXPECT_EQ(high, 0x0123);
    EXPECT_EQ(low, 0x0456);
    std::string version;
    // The test sets neither version nor date; the commit adds both records, and here only their
    // presence is checked.
    ASSERT_TRUE(d.dut().get_mp_app_version_from_ib_ef_buf(version));
    std::string year, month, day;
    ASSERT_TRUE(d.dut().get_production_date_from_ib_ef_buf(year, month, day));

    std::vector<std::string> lines;
    ASSERT_TRUE(d.dut().dump_ib_ef_from_dut(lines));
    EXPECT_FALSE(lines.empty());
}

// ---- block records, cells and the text file ----------------------------------------------------

TEST_F(eflash_dut_test, flow_record_rules_of_the_block)
{
    eflash_on_vdut d(key_102);
    // This setter changes MP in an existing record and does not create one.
    EXPECT_FALSE(d.dut().set_ft_mp_flow_to_ib_ef_buf(1));
    EXPECT_FALSE(d.dut().check_ft_mp_flow_fmt_sram_buf());
    ASSERT_TRUE(d.dut().ef_block().set_ft_mp_flow(3, 9));
    // Only MP is replaced: 3, 9 becomes 1, 9.
    ASSERT_TRUE(d.dut().set_ft_mp_flow_to_ib_ef_buf(1));
    std::uint8_t mp = 0;
    std::uint8_t ft = 0;
    ASSERT_TRUE(d.dut().get_ft_mp_flow_from_ib_ef_buf(mp, ft));
    EXPECT_EQ(mp, 1);
    EXPECT_EQ(ft, 9);
    EXPECT_TRUE(d.dut().check_ft_mp_flow_fmt_sram_buf());
    // 4 is the highest MP accepted here, and FT may be neither 0 nor 0xFF. This is stricter than
    // the flash load, which takes FT 0.
    for (const auto& [m, f, ok] : {std::tuple{4, 9, true}, {5, 9, false}, {1, 0, false}, {1, 0xFF, false}}) {
        ASSERT_TRUE(d.dut().ef_block().set_ft_mp_flow(static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(f)));
        EXPECT_EQ(d.dut().check_ft_mp_flow_fmt_sram_buf(), ok) << m << " " << f;
    }
    eflash_on_vdut skipped(key_001);
    // A key that skips the flow rules passes even with no record in the block.
    EXPECT_TRUE(skipped.dut().check_ft_mp_flow_fmt_sram_buf());

    // Starts at 7, so the 0 below shows that a failed getter overwrites its output.
    std::uint32_t w = 7;
    EXPECT_FALSE(d.dut().get_bb_from_ib_ef_buf(0x1000, 0xFFFFFFFF, w));
    EXPECT_EQ(w, 0u);
}

TEST_F(eflash_dut_test, cells_and_text_file_of_the_embedded_flash_image)
{
    eflash_on_vdut d(key_102);
    ASSERT_TRUE(d.dut().set_bd_addr_to_ib_ef_buf({1, 2, 3, 4, 5, 6}));
    std::vector<std::uint16_t> cells;
    ASSERT_TRUE(d.dut().get_ib_ef_e2p_cells(key_102, cells));
    ASSERT_GE(cells.size(), 1024u);
    // Each 16-bit cell holds one image byte, not two: the head bytes 01 and 04 land in separate
    // cells.
    EXPECT_EQ(cells[0], 0x01);
    EXPECT_EQ(cells[1], 0x04);

    zv_test::scratch_dir dir;
    const auto path = dir.file("ef.txt");
    ASSERT_TRUE(d.dut().save_ib_ef_e2p_text("EF", path.wstring()));
    EXPECT_FALSE(zv_test::scratch_dir::read(path).empty());

    // The key 0xFFFFFFFF counts as no device id, and both the MP information and the text file
    // refuse to be made without one.
    eflash_on_vdut no_id(0xFFFFFFFF);
    EXPECT_FALSE(no_id.dut().set_mp_info_to_ib_ef_buf());
    EXPECT_FALSE(no_id.dut().save_ib_ef_e2p_text("EF", dir.file("none.txt").wstring()));
}

}  // namespace
