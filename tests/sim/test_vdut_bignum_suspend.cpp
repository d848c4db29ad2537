// The virtual DUT's big-number units and its suspend, driven by a host link:
// the units beyond the operands the station's self-test uses, and the writes
// a suspend needs.

#include <gtest/gtest.h>

#include "support/vdut_link.h"

namespace test_vdut_bignum_suspend {

using zvbttool::byte_vector;
using zv_test::hex;
using zv_test::vdut_link;
using zv_test::vdut_transport;

byte_vector operator+(byte_vector a, const byte_vector& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int write(zvbttool::zvbtdev::devbase_type& host, std::uint16_t address, const byte_vector& bytes)
{
    return host.writeXMem(address, static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

TEST(vdut_bignum, engine_units_and_the_wrong_answer_fault)
{
    vdut_link link(vdut_transport::pty);
    auto& host = link.host();
    byte_vector out;
    // 192-bit add with a carry into the top byte.
    byte_vector x(25, 0xFF);
    x[24] = 0x00;
    ASSERT_EQ(write(host, 0xA444, x), 0);
    ASSERT_EQ(write(host, 0xA45E, hex("02") + byte_vector(24, 0x00)), 0);
    ASSERT_EQ(write(host, 0xA4AF, {0x61}), 0);
    ASSERT_EQ(host.readXMem(0xA478, 25, out), 0);
    EXPECT_EQ(out, hex("01") + byte_vector(23, 0x00) + hex("01"));

    // The block unit permutes any block; the 32-bit unit knows only its recorded operands.
    ASSERT_EQ(write(host, 0xB220, hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F")), 0);
    ASSERT_EQ(host.readXMem(0xB230, 16, out), 0);
    EXPECT_EQ(out, hex("08 0B 0C 0F 02 01 06 05 0A 09 0E 0D 00 07 04 03"));
    ASSERT_EQ(write(host, 0xA4D0, hex("01 00 00 00")), 0);
    ASSERT_EQ(write(host, 0xA4AF, {0x55}), 0);
    ASSERT_EQ(host.readXMem(0xA4DC, 4, out), 0);
    EXPECT_EQ(out, hex("00 00 00 00"));

    // A wrong answer for the second square, once.
    link.with_chip([](zvsim::vdut::chip_state& s) { s.bignum.faults.push_back({0x69, 1, false}); });
    ASSERT_EQ(write(host, 0xA444, hex("03") + byte_vector(24, 0x00)), 0);
    for (const std::uint8_t low : {0x09, 0x08, 0x09}) {
        ASSERT_EQ(write(host, 0xA4AF, {0x69}), 0);
        ASSERT_EQ(host.readXMem(0xA478, 1, out), 0);
        EXPECT_EQ(out, byte_vector{low});
    }
}

TEST(vdut_suspend, the_suspend_write_needs_its_preparation)
{
    vdut_link link(vdut_transport::pty);
    auto& host = link.host();
    // Without the PMU writes the chip stays awake.
    ASSERT_EQ(write(host, 0xBFA2, {0x01}), 0);
    ASSERT_EQ(write(host, 0xBFA3, {0x11}), 0);
    EXPECT_EQ(host.sendReset(1000), 0);
    ASSERT_EQ(host.pmu_spiWrite(0x11, 0x0100), 0);
    ASSERT_EQ(host.pmu_spiWrite(0x05, 0x0006), 0);
    ASSERT_EQ(write(host, 0xBFA3, {0x11}), 0);   // still answered
    std::uint64_t now = 0;
    link.with_chip([&](zvsim::vdut::chip_state& s) {
        EXPECT_TRUE(s.suspend.asleep);
        s.suspend.clock = [&now] { return now; };
        zvsim::vdut::wake_by_mfb(s);
        EXPECT_TRUE(zvsim::vdut::suspended(s));   // settling
        now = 100;
        EXPECT_FALSE(zvsim::vdut::suspended(s));
        s.suspend.clock = nullptr;
    });
    EXPECT_EQ(host.sendReset(1000), 0);
}

}  // namespace
