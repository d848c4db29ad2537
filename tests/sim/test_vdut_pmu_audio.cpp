// The virtual DUT's PMU serial interface (with its three-byte read form) and
// its log of audio-loopback commands, driven by a host link.

#include <gtest/gtest.h>

#include "support/vdut_link.h"

namespace test_vdut_pmu_audio {

using zvbttool::byte_vector;
using zv_test::hex;
using zv_test::vdut_link;
using zv_test::vdut_transport;

TEST(vdut_pmu, registers_read_back_and_wide_reads_answer_three_bytes)
{
    vdut_link link(vdut_transport::pty);
    auto& host = link.host();
    ASSERT_EQ(host.pmu_spiWrite(0x03, 0xA5C7), 0);
    std::uint16_t value = 0;
    ASSERT_EQ(host.pmu_spiRead(0x03, value), 0);
    EXPECT_EQ(value, 0xA5C7);
    // value still holds 0xA5C7 from the read before, so the 0 shows that this read stored a
    // result.
    ASSERT_EQ(host.pmu_spiRead(0x7F, value), 0);
    EXPECT_EQ(value, 0);   // never written

    // Only register 0x03 is made wide: its read gains 5A behind the two value bytes, while 0x05
    // below still answers two.
    link.with_chip([](zvsim::vdut::chip_state& s) {
        s.pmu.wide_reads.insert(0x03);
        s.pmu.wide_read_extra = 0x5A;
    });
    byte_vector bytes;
    ASSERT_EQ(host.pmu_spiReadBytes(0x03, bytes), 0);
    EXPECT_EQ(bytes, hex("A5 C7 5A"));
    ASSERT_EQ(host.pmu_spiReadBytes(0x05, bytes), 0);
    EXPECT_EQ(bytes, hex("00 00"));
    link.with_chip([](zvsim::vdut::chip_state& s) {
        // The reads above are not logged, only the one write.
        ASSERT_EQ(s.rf.writes.size(), 1u);
        EXPECT_EQ(s.rf.writes[0].space, zvsim::vdut::write_space::pmu);
    });
}

TEST(vdut_audio, accepted_commands_are_logged_in_order)
{
    vdut_link link(vdut_transport::pty);
    const std::uint8_t first[] = {0x69, 0xFC, 0x03, 0x08, 0x20, 0xF1};
    const std::uint8_t second[] = {0x69, 0xFC, 0x03, 0x09, 0x00, 0x00};
    // Two parameters instead of three: answered with status 12 and absent from the log checked
    // below.
    const std::uint8_t refused[] = {0x69, 0xFC, 0x02, 0x08, 0x20};
    EXPECT_EQ(link.host().sendCmd(first, sizeof first, 500), hex("00"));
    EXPECT_EQ(link.host().sendCmd(refused, sizeof refused, 500), hex("12"));
    EXPECT_EQ(link.host().sendCmd(second, sizeof second, 500), hex("00"));
    link.with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.audio.commands,
                  (std::vector<zvsim::vdut::audio_command>{{0x08, 0x20, 0xF1}, {0x09, 0x00, 0x00}}));
    });
}

}  // namespace

namespace test_vdut_pmu_audio {

TEST(vdut_receiver, a_receive_session_moves_the_packet_and_24_bit_bit_counters_when_it_ends)
{
    vdut_link link(vdut_transport::pty);
    auto& host = link.host();
    link.with_chip([](zvsim::vdut::chip_state& s) {
        // The start values sit just below the wrap. The session adds 3 packets, 0xFFFE + 3 =
        // 0x0001 in 16 bits, and 0x20 bits, 0xFFFFF0 + 0x20 = 0x000010 in 24 bits; the error
        // counters go from 1 to 2 and from 5 to 7.
        zvsim::vdut::set_packet_counters(s, 0xFFFE, 1);
        zvsim::vdut::set_bit_counters(s, 0xFFFFF0, 5);
        s.xmem[0xB888] = 0x77;   // byte 0 is not the counter's
        s.rf.per_session = {3, 1, 0x20, 2};
    });
    const std::uint8_t start = 0x82;
    const std::uint8_t stop = 0x0C;
    ASSERT_EQ(host.writeXMem(0xBA2B, 1, &stop), 0);   // no session ran: nothing moves
    ASSERT_EQ(host.writeXMem(0xBA2B, 1, &start), 0);
    byte_vector bytes;
    ASSERT_EQ(host.readXMem(0xB888, 8, bytes), 0);
    // Still the old counts while the session runs. Each bit counter is three bytes, high byte
    // first, behind a byte that is not part of it.
    EXPECT_EQ(bytes, hex("77 FF FF F0 00 00 00 05"));
    ASSERT_EQ(host.writeXMem(0xBA2B, 1, &stop), 0);
    ASSERT_EQ(host.readXMem(0xB888, 8, bytes), 0);
    EXPECT_EQ(bytes, hex("77 00 00 10 00 00 00 07"));
    ASSERT_EQ(host.readXMem(0xB890, 4, bytes), 0);
    EXPECT_EQ(bytes, hex("00 01 00 02"));
    // The stop written before any start does not count as a session.
    link.with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.rf.sessions, 1u); });
}

}  // namespace
