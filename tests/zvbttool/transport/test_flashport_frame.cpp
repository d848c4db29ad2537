// Wire form of the boot loader's serial frames.

#include <gtest/gtest.h>

#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/crc16.h"

namespace test_flashport_frame {

using zvbttool::byte_vector;
namespace wire = zvbttool::zvbtdev::flashport_wire;

struct frame_case {
    byte_vector payload;
    byte_vector frame;
};

TEST(flashport_frame, encodes_with_stuffing_and_crc)
{
    const frame_case cases[] = {
        // The CRC of one or two bytes is the payload read as a number; '<' is doubled
        // in the payload and the CRC, never in the "<f" and "<Z" markers.
        {{0x3C, 0x01}, {0x3C, 0x66, 0x3C, 0x3C, 0x01, 0x3C, 0x3C, 0x01, 0x3C, 0x5A}},
        {{0x70, 0x01}, {0x3C, 0x66, 0x70, 0x01, 0x70, 0x01, 0x3C, 0x5A}},
        {{0x50}, {0x3C, 0x66, 0x50, 0x00, 0x50, 0x3C, 0x5A}},
        {{0x3C}, {0x3C, 0x66, 0x3C, 0x3C, 0x00, 0x3C, 0x3C, 0x3C, 0x5A}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wire::encode_frame(c.payload), c.frame);
}

TEST(flashport_frame, decodes_what_it_encodes)
{
    const byte_vector payload{0x42, 0x3C, 0x3C, 0x00, 0xFF, 0x5A, 0x3C};
    const byte_vector frame = wire::encode_frame(payload);
    byte_vector out;
    const auto r = wire::decode_frame(frame.data(), frame.size(), out);
    EXPECT_EQ(r.status, wire::decode_status::decode_status_ok);
    EXPECT_EQ(r.unstuffed, payload.size() + 2);
    EXPECT_EQ(out, payload);
}

TEST(flashport_frame, decode_reports_each_fault)
{
    struct row {
        byte_vector frame;
        wire::decode_status status;
    };
    const row rows[] = {
        {{0x3C, 0x67, 0x70, 0x01, 0x70, 0x01, 0x3C, 0x5A}, wire::decode_status::decode_status_no_start},
        {{0x00, 0x3C, 0x66, 0x70, 0x01, 0x70, 0x01, 0x3C, 0x5A}, wire::decode_status::decode_status_no_start},
        {{0x3C, 0x66, 0x3C, 0x5A}, wire::decode_status::decode_status_empty},
        {{0x3C, 0x66, 0x3C, 0x01, 0x70, 0x01, 0x3C, 0x5A}, wire::decode_status::decode_status_bad_stuffing},
        {{0x3C, 0x66, 0x70, 0x01, 0x70, 0x02, 0x3C, 0x5A}, wire::decode_status::decode_status_crc},
        {{0x3C, 0x66, 0x70, 0x3C, 0x5A}, wire::decode_status::decode_status_crc},
    };
    for (const auto& r : rows) {
        byte_vector out;
        EXPECT_EQ(wire::decode_frame(r.frame.data(), r.frame.size(), out).status, r.status);
        EXPECT_TRUE(out.empty());
    }
}

TEST(flashport_frame, scan_steps_over_stuffed_delimiters)
{
    // "<<Z" is a stuffed '<' followed by 'Z', not an end marker; the real one follows.
    const byte_vector data{0x3C, 0x66, 0x3C, 0x3C, 0x5A, 0x01, 0x3C, 0x5A};
    auto s = wire::scan_marker(data.data(), data.size(), 0, wire::frame_end);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.at, 6u);
    // A trailing lone '<' is where a later scan resumes.
    const byte_vector partial{0x01, 0x02, 0x3C};
    s = wire::scan_marker(partial.data(), partial.size(), 0, wire::acknowledge);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.stop, 2u);
}

TEST(flashport_frame, progress_never_divides_by_zero)
{
    using zvbttool::zvbtdev::flashport_progress;
    EXPECT_EQ(flashport_progress(10, 110, 0, 0), 110);
    EXPECT_EQ(flashport_progress(10, 110, 1, 4), 35);
    EXPECT_EQ(flashport_progress(0, 1000, 3, 3), 1000);
    EXPECT_EQ(flashport_progress(100, 0, 1, 2), 50);
}

}  // namespace
