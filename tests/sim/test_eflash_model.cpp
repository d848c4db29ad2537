// The simulated image areas on their own: what the chip refuses, flash
// writes that only clear bits, and the sub-command faults.

#include <gtest/gtest.h>

#include "sim/vdut/eflash_model.h"
#include "support/vdut_link.h"

namespace test_eflash_model {

using zv_test::hex;
using zvbttool::byte_vector;

byte_vector send(zv_test::vdut_link& link, const std::string& packet)
{
    const byte_vector p = hex(packet);
    return link.host().sendCmd(p.data(), p.size(), 1000);
}

TEST(eflash_model, refuses_malformed_sub_commands)
{
    zv_test::vdut_link link(zv_test::vdut_transport::pty);
    const char* refused[] = {
        "74 FC 00",                       // no sub-command
        "74 FC 04 01 00 00 81",           // more than 128 bytes
        "74 FC 04 01 00 00 00",           // nothing to read
        "74 FC 04 01 01 FF 02",           // beyond the SRAM buffer
        "74 FC 05 02 00 00 02 AA",        // fewer data bytes than announced
        "73 FC 01 04",                    // the embedded flash has no reboot
        "73 FC 01 09",                    // unknown sub-command
    };
    for (const char* packet : refused) {
        const byte_vector reply = send(link, packet);
        ASSERT_FALSE(reply.empty()) << packet;
        EXPECT_EQ(reply[0], 0x12) << packet;
    }
}

TEST(eflash_model, flash_writes_only_clear_bits_until_erased)
{
    zv_test::vdut_link link(zv_test::vdut_transport::pty);
    EXPECT_EQ(send(link, "73 FC 05 02 00 10 01 F0"), hex("00"));
    EXPECT_EQ(send(link, "73 FC 05 02 00 10 01 3C"), hex("00"));
    EXPECT_EQ(send(link, "73 FC 04 01 00 10 01"), hex("00 00 10 01 30"));
    EXPECT_EQ(send(link, "73 FC 01 03"), hex("00"));
    EXPECT_EQ(send(link, "73 FC 04 01 00 10 01"), hex("00 00 10 01 FF"));
    // The SRAM takes every write as it is.
    EXPECT_EQ(send(link, "74 FC 05 02 00 10 01 F0"), hex("00"));
    EXPECT_EQ(send(link, "74 FC 05 02 00 10 01 3C"), hex("00"));
    EXPECT_EQ(send(link, "74 FC 04 01 00 10 01"), hex("00 00 10 01 3C"));
}

TEST(eflash_model, faults_hit_their_area_and_sub_command_only)
{
    zv_test::vdut_link link(zv_test::vdut_transport::pty);
    zvsim::vdut::image_fault f;
    f.kind = zvsim::vdut::image_fault_kind::image_fault_kind_erase_failure;
    f.area = zvsim::vdut::image_opcode_eflash;
    zvsim::vdut::inject_image_fault(link.chip(), f);
    EXPECT_EQ(send(link, "74 FC 01 03"), hex("00"));   // the other area
    EXPECT_EQ(send(link, "73 FC 04 01 00 00 01"), hex("00 00 00 01 FF"));
    EXPECT_EQ(send(link, "73 FC 01 03"), hex("03"));
    EXPECT_EQ(send(link, "73 FC 01 03"), hex("00"));   // one-shot

    f.kind = zvsim::vdut::image_fault_kind::image_fault_kind_wrong_length;
    f.persistent = true;
    zvsim::vdut::inject_image_fault(link.chip(), f);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(send(link, "73 FC 04 01 00 00 01"), hex("00 00 00 02 FF"));
}

}  // namespace
