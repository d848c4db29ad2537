// Debug-access packets and the transport's settings map.

#include <gtest/gtest.h>

#include "zvbttool/zvdap/packets.h"
#include "zvbttool/zvdap/properties_info.h"

using namespace zvbttool;
using namespace zvbttool::zvbtdev::zvbt_zvdap;

namespace test_packets {

// A general packet: only the three-part rules of the base matter here.
class plain_packet : public packet_type {
public:
    explicit plain_packet(int size) : packet_type(size) {}
    // Reports the whole maximum size, with nothing taken off for a header.
    bool max_payload(int& size) const override
    {
        size = max_size();
        return true;
    }
    int format() const override { return 1; }
};

TEST(zvdap_packet, set_payload_appends_the_length_and_more_flag_sets_bit_15)
{
    const auto packet = create_zvdap_packet(256);
    // Only the opcode goes in; set_payload adds the two length bytes itself: 10 bytes give 0A 00.
    ASSERT_TRUE(packet->set_header({0x11, 0x01}));
    const byte_vector data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(set_payload(*packet, data));
    byte_vector header;
    byte_vector body;
    static_cast<void>(packet->get_header(header));
    ASSERT_TRUE(packet->get_body(body));
    EXPECT_EQ(header, (byte_vector{0x11, 0x01, 0x0A, 0x00}));
    EXPECT_EQ(body, data);

    ASSERT_TRUE(set_more_flag(*packet));
    static_cast<void>(packet->get_header(header));
    // The length word 0x000A becomes 0x800A, so on the wire only the fourth byte changes, and the
    // low 15 bits still hold the length.
    EXPECT_EQ(header, (byte_vector{0x11, 0x01, 0x0A, 0x80}));

    byte_vector wire;
    ASSERT_TRUE(packet->serialize(wire));
    EXPECT_EQ(wire, (byte_vector{0x11, 0x01, 0x0A, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(packet->format(), 2);
}

TEST(zvdap_packet, set_payload_refusals)
{
    // Longer than the maximum size: nothing changes.
    const auto small = create_zvdap_packet(4);
    static_cast<void>(small->set_header({0x11, 0x01}));
    // Five bytes exceed the maximum of 4, and the check comes before the length is appended, so
    // the header keeps its two bytes.
    EXPECT_FALSE(set_payload(*small, byte_vector(5, 0xAA)));
    byte_vector header;
    static_cast<void>(small->get_header(header));
    EXPECT_EQ(header, (byte_vector{0x11, 0x01}));
    EXPECT_FALSE(set_payload(*small, {}));

    // A header that already holds its length keeps the appended bytes.
    const auto full = create_zvdap_packet(256);
    static_cast<void>(full->set_header({0x10, 0x01, 0x0A, 0x00}));
    // The length is appended before the header's size is found wrong: 4 + 2 = 6 header bytes. The
    // call then fails with no body set, so the packet is left with a longer header and nothing to
    // send.
    EXPECT_FALSE(set_payload(*full, {1, 2}));
    static_cast<void>(full->get_header(header));
    EXPECT_EQ(header.size(), 6u);
    byte_vector body;
    EXPECT_FALSE(full->get_body(body));

    // The more flag needs exactly opcode and length.
    const auto bare = create_zvdap_packet(256);
    static_cast<void>(bare->set_header({0x11, 0x01}));
    EXPECT_FALSE(set_more_flag(*bare));
    static_cast<void>(bare->get_header(header));
    EXPECT_EQ(header, (byte_vector{0x11, 0x01}));
}

TEST(zvdap_packet, max_payload_and_serialize)
{
    int size = -1;
    EXPECT_TRUE(create_zvdap_packet(256)->max_payload(size));
    // Six bytes come off the maximum: 256 - 6 = 250. A maximum of 0 fails and leaves the output
    // alone.
    EXPECT_EQ(size, 250);
    size = -1;
    EXPECT_FALSE(create_zvdap_packet(0)->max_payload(size));
    EXPECT_EQ(size, -1);

    const auto packet = create_zvdap_packet(16);
    // A value serialize must leave alone when it refuses a packet that has a header but no body.
    byte_vector wire = {0x55};
    static_cast<void>(packet->set_header({0x00, 0x01, 0x03, 0x00}));
    EXPECT_FALSE(packet->serialize(wire));
    EXPECT_EQ(wire, byte_vector{0x55});
    EXPECT_FALSE(packet->set_body({}));
    EXPECT_FALSE(packet->set_header({}));

    plain_packet plain(16);
    // Whatever the setters answer, serialize must refuse the packet.
    (void)plain.set_header({1});
    (void)plain.set_body({2});
    // Header and body are there but the tail is not: this format needs all three parts. The
    // refused empty tail does not count as one; {3} does.
    EXPECT_FALSE(plain.serialize(wire));
    EXPECT_FALSE(plain.set_tail({}));
    ASSERT_TRUE(plain.set_tail({3}));
    ASSERT_TRUE(plain.serialize(wire));
    EXPECT_EQ(wire, (byte_vector{1, 2, 3}));
}

// A narrow text does not compile instead of being stored as the bool true.
template <class Text>
concept settable_text = requires(properties_info& p, Text text) { p.set("PORT", text); };
static_assert(!settable_text<const char*>);
static_assert(settable_text<const wchar_t*>);

TEST(properties_info, first_value_stays_and_types_are_not_converted)
{
    const auto properties = properties_info::create();
    EXPECT_TRUE(properties->set("BAUDRATE", std::uint32_t{921600}));
    // A name keeps its first value; a caller that wants another rate must build a new set.
    EXPECT_FALSE(properties->set("BAUDRATE", std::uint32_t{115200}));
    EXPECT_TRUE(properties->set("PORT", L"/dev/ttyUSB0"));
    EXPECT_TRUE(properties->set("timeout", std::int64_t{1000}));
    EXPECT_TRUE(properties->set("re_opep_port", true));

    std::uint32_t rate = 0;
    ASSERT_TRUE(properties->get("BAUDRATE", rate));
    EXPECT_EQ(rate, 921600u);
    std::wstring port;
    ASSERT_TRUE(properties->get("PORT", port));
    EXPECT_EQ(port, L"/dev/ttyUSB0");
    bool reopen = false;
    ASSERT_TRUE(properties->get("re_opep_port", reopen));
    EXPECT_TRUE(reopen);

    // Present with another type, or absent: false and the output untouched.
    std::int64_t wide_rate = 7;
    // The value would fit, but the stored type has to match exactly; the 7 shows that the output
    // is not written.
    EXPECT_FALSE(properties->get("BAUDRATE", wide_rate));
    EXPECT_EQ(wide_rate, 7);
    std::uint32_t timeout = 7;
    EXPECT_FALSE(properties->get("timeout", timeout));
    EXPECT_FALSE(properties->get("missing", timeout));
    EXPECT_EQ(timeout, 7u);

    const auto other = properties_info::create();
    (void)other->set("BAUDRATE", std::int64_t{921600});  // a new set
    // The reverse case: a 64-bit value is not narrowed to 32 bits, even though 921600 fits.
    EXPECT_FALSE(other->get("BAUDRATE", rate));
}

}  // namespace test_packets
