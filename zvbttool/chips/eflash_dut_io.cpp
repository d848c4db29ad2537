// The embedded-flash DUT's traffic: reads, writes, erases and the reboot of
// the two image areas, the loads and commits of the blocks, and the dumps.

#include <algorithm>

#include "zvbttool/base/byte_order.h"
#include "zvbttool/chips/eflash_dut.h"
#include "zvbttool/formats/e2p_text.h"
#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/program_identity.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// Moves images between the blocks and the chip through one read loop and one write loop, which
// both areas share and which differ per area only in opcode and size limit. A load reads a short
// head, takes the image length from it, checks it and only then reads the whole image into the
// block. A commit builds the image, erases, writes, reads back and compares. Library exceptions
// become false around the chip commands, so loads and commits simply chain results. Nothing
// restores an erased area when a later step fails.
constexpr std::uint16_t opcode_sram = 0xFC74;
constexpr std::uint16_t opcode_eflash = 0xFC73;

constexpr std::uint8_t sub_read = 0x01;
constexpr std::uint8_t sub_write = 0x02;
constexpr std::uint8_t sub_erase = 0x03;
constexpr std::uint8_t sub_reboot = 0x04;

// Head of an image: the FW start record (tag 1, length 4, u32 length).
constexpr std::uint32_t start_record_size = 6;
// The FT/MP flow record: tag 238, length 2, MP status, FT status.
constexpr std::uint8_t flow_tag = 0xEE;
constexpr std::uint32_t flow_record_size = 4;

// Runs f; a library exception is traced with the format (which takes its
// code) and answers false.
template <class F>
bool guarded(const char* format, F f)
{
    try {
        return f();
    } catch (const exception& e) {
        get_trace_printer()(format, static_cast<int>(e.code));
        return false;
    }
}

// Nothing in the first byte of an area: no image there.
bool is_blank(std::uint8_t first) { return first == 0x00 || first == 0xFF; }

}  // namespace

bool eflash_dut_type::image_command_ok(std::uint16_t opcode, const byte_vector& parameters, std::uint64_t timeout)
{
    // Compares the whole reply, so an empty or longer one fails as well as a non-zero status. A
    // library exception passes through here; callers therefore run this inside guarded.
    return command(opcode, parameters, timeout) == byte_vector{0x00};
}

// Reads from the start of the area in pieces: 300 bytes become 128 at 0x0000, 128 at 0x0080 and 44
// at 0x0100. out is cleared at once and filled only after the last piece, so a failure never
// leaves part of an image in it.
bool eflash_dut_type::read_area(std::uint16_t opcode, std::uint32_t count, byte_vector& out, std::uint64_t timeout)
{
    out.clear();
    // Offsets are 16 bits wide: a longer read would wrap onto the area's start.
    if (count == 0 || count > offset_span)
        return false;
    return guarded("Exception Error Code %d", [&] {
        byte_vector data;
        data.reserve(count);
        for (std::uint32_t offset = 0; offset < count;) {
            const std::uint32_t n = std::min(count - offset, chunk_size);
            const auto high = static_cast<std::uint8_t>(offset >> 8);
            const auto low = static_cast<std::uint8_t>(offset & 0xFF);
            const byte_vector reply = command(opcode, {sub_read, high, low, static_cast<std::uint8_t>(n)}, timeout);
            // A reply is a status 0, the echoed offset and count, then the data; for the 44 bytes
            // at 0x0100 it starts 00 01 00 2C. Checking the echo keeps an answer to another piece
            // from being placed at this offset.
            if (reply.size() < n + 4 || reply[0] != 0 || reply[1] != high || reply[2] != low || reply[3] != n)
                return false;
            // Exactly the bytes asked for: extra bytes would shift every later piece.
            data.insert(data.end(), reply.begin() + 4, reply.begin() + 4 + n);
            offset += n;
        }
        out = std::move(data);
        return true;
    });
}

// Writes from offset 0 and does not erase; the commits do that beforehand. A full 509-byte SRAM
// image goes out as three pieces of 128 bytes and one of 125. If a piece is refused, the earlier
// ones are already on the chip. The limit must not exceed 0x10000, since the offset is sent in two
// bytes.
bool eflash_dut_type::write_area(std::uint16_t opcode, std::uint32_t limit, const byte_vector& bytes,
                                 std::uint64_t timeout)
{
    if (bytes.empty() || bytes.size() > limit)
        return false;
    return guarded("Exception Error Code %d", [&] {
        const auto size = static_cast<std::uint32_t>(bytes.size());
        for (std::uint32_t offset = 0; offset < size;) {
            const std::uint32_t n = std::min(size - offset, chunk_size);
            byte_vector parameters{sub_write, static_cast<std::uint8_t>(offset >> 8),
                                   static_cast<std::uint8_t>(offset & 0xFF), static_cast<std::uint8_t>(n)};
            parameters.insert(parameters.end(), bytes.begin() + offset, bytes.begin() + offset + n);
            if (!image_command_ok(opcode, parameters, timeout))
                return false;
            offset += n;
        }
        return true;
    });
}

// ---- SRAM image area -----------------------------------------------------------------------

bool eflash_dut_type::read_ib_sram_from_dut(std::uint32_t count, byte_vector& out, std::uint64_t timeout)
{
    return read_area(opcode_sram, count, out, timeout);
}

bool eflash_dut_type::write_to_dut_ib_sram(const byte_vector& bytes, std::uint64_t timeout)
{
    return write_area(opcode_sram, sram_image_limit, bytes, timeout);
}

bool eflash_dut_type::erase_dut_ib_sram(std::uint64_t timeout)
{
    // Offset 0x01FE is 510, just beyond the largest image of 509 bytes, so the image written by a
    // commit does not overwrite this byte. The write is sent only if the erase was accepted.
    return guarded("[ERROR] erase_dut_ib_sram. error code:%d", [&] {
        // The erase, then a single 0x00 at offset 0x01FE.
        return image_command_ok(opcode_sram, {sub_erase}, timeout) &&
               image_command_ok(opcode_sram, {sub_write, 0x01, 0xFE, 0x01, 0x00}, timeout);
    });
}

bool eflash_dut_type::reboot_dut_ib_sram(std::uint64_t timeout)
{
    return guarded("[ERROR] reboot_dut_ib_sram. error code:%d",
                   [&] { return image_command_ok(opcode_sram, {sub_reboot}, timeout); });
}

bool eflash_dut_type::load_ib_sram_from_dut(std::uint64_t timeout)
{
    byte_vector head;
    if (!read_ib_sram_from_dut(start_record_size, head, timeout) || head.size() < start_record_size)
        return false;
    // A blank area counts as success and leaves the block as it was, so true alone does not prove
    // that records were loaded.
    if (is_blank(head[0]))
        return true;
    // The length field does not count the 6-byte start record: a length of 32 means 38 bytes to
    // read. The sum is made in 64 bits because 0xFFFFFFFF + 6 would wrap to 5 in 32 bits and pass
    // the limit check.
    const std::uint64_t total = std::uint64_t{be32(head, 2)} + start_record_size;
    if (total > sram_image_limit)
        return false;
    byte_vector image;
    if (!read_ib_sram_from_dut(static_cast<std::uint32_t>(total), image, timeout))
        return false;
    return zvbteflash::load_image(*sram, image);
}

bool eflash_dut_type::commit_ib_sram_to_dut(std::uint64_t timeout)
{
    // The image first: nothing is erased for an image that cannot be written.
    byte_vector image;
    if (!zvbteflash::build_sram_image(image, *sram) || image.empty() || image.size() > sram_image_limit)
        return false;
    // From here on the old image is gone. A false from the write or the comparison means that the
    // area's content is not confirmed, while the block still holds the records for another commit.
    if (!erase_dut_ib_sram(timeout) || !write_to_dut_ib_sram(image, timeout))
        return false;
    byte_vector back;
    return read_ib_sram_from_dut(static_cast<std::uint32_t>(image.size()), back, timeout) && back == image;
}

// ---- embedded-flash image area ---------------------------------------------------------------

bool eflash_dut_type::read_ib_ef_from_dut(std::uint32_t count, byte_vector& out, std::uint64_t timeout)
{
    return read_area(opcode_eflash, count, out, timeout);
}

bool eflash_dut_type::write_to_dut_ib_eflash(const byte_vector& bytes, std::uint64_t timeout)
{
    return write_area(opcode_eflash, eflash_image_limit, bytes, timeout);
}

bool eflash_dut_type::erase_dut_ib_eflash(std::uint64_t timeout)
{
    return guarded("[ERROR] erase_dut_ib_eflash. error code:%d",
                   [&] { return image_command_ok(opcode_eflash, {sub_erase}, timeout); });
}

// Checks the image in stages, each read starting again at offset 0: start record, format bytes,
// flow record, MP head, then everything. The block is changed only by the last step, so an image
// refused earlier leaves its records alone.
bool eflash_dut_type::read_ib_ef_from_dut(std::uint64_t timeout)
{
    const auto trace = get_trace_printer();
    byte_vector head;
    if (!read_ib_ef_from_dut(start_record_size, head, timeout) || head.size() < start_record_size)
        return false;
    if (is_blank(head[0]))
        return true;
    // Ten bytes cover the 6-byte start record and the 4-byte format record behind it, which is
    // what ef_format_ok needs.
    if (device_key() != 0x0771A015) {
        byte_vector format;
        if (!read_ib_ef_from_dut(10, format, timeout) || !ef_format_ok(format))
            return false;
    }
    // The FW stop offset: the firmware chain without its stop record.
    const std::uint32_t stop = be32(head, 2);
    if (!skips_flow_rules(device_key())) {
        // The flow record is found by stepping back 4 bytes from the stop offset; a smaller offset
        // would point before the buffer.
        if (stop < flow_record_size) {
            trace("FT_MP_Flow size Error ");
            return false;
        }
        byte_vector chain;
        if (!read_ib_ef_from_dut(stop, chain, timeout)) {
            trace("Read IB ef from dut Error ");
            return false;
        }
        if (chain.size() < stop) {
            trace("FT_MP_Flow size Error ");
            return false;
        }
        // The flow record must be the last one before the stop record. With a stop offset of 0x100
        // it occupies bytes 252 to 255: tag, length, MP status, FT status. A record appended
        // behind it would make the load fail.
        const std::uint8_t* flow = chain.data() + stop - flow_record_size;
        if (flow[0] != flow_tag || flow[1] != 2) {
            trace("FT_MP_Flow Error , tag is %d , len is %d", flow[0], flow[1]);
            return false;
        }
        if (flow[2] == 0xFF || flow[3] == 0xFF) {
            trace("FT_MP_Flow value Error , MP status is %d , FT status is %d", flow[2], flow[3]);
            return false;
        }
    }
    // With a stop offset of 256 the firmware chain ends at 262, and reading up to 268 takes in the
    // head of a following MP chain.
    const std::uint64_t fw_length = std::uint64_t{stop} + start_record_size;
    const std::uint64_t with_mp_head = fw_length + start_record_size;
    if (with_mp_head > eflash_image_limit)
        return false;
    byte_vector prefix;
    if (!read_ib_ef_from_dut(static_cast<std::uint32_t>(with_mp_head), prefix, timeout) ||
        prefix.size() < with_mp_head)
        return false;
    const std::uint8_t mp_tag = prefix[fw_length];
    if (mp_tag == 0x00)
        return false;
    // The MP length counts from the start of the area, not from the MP head, so it already covers
    // the firmware chain: a length of 336 gives 342 bytes in all. A tag of 0xFF means no MP chain
    // follows, and just the firmware chain is loaded.
    const std::uint64_t total =
        mp_tag == 0xFF ? fw_length : std::uint64_t{be32(prefix, fw_length + 2)} + start_record_size;
    if (total > eflash_image_limit)
        return false;
    byte_vector image;
    return read_ib_ef_from_dut(static_cast<std::uint32_t>(total), image, timeout) &&
           zvbteflash::load_image(*ef, image);
}

// Changes the block itself, so the new MP status stays there even if the commit fails later. The
// FT status is carried over: a record with MP 0 and FT 5 becomes 3 and 5 under the RF test tool.
// Only the lab test tool goes on without a record, passing 0 as FT status.
bool eflash_dut_type::stamp_flow_marker()
{
    std::uint8_t mp = 0;
    std::uint8_t ft = 0;
    const bool has_record = ef->get_ft_mp_flow(mp, ft);
    switch (current_program_identity()) {
    case program_identity::benchrun:
        return has_record && ef->set_ft_mp_flow(2, ft);
    case program_identity::rf_test_tool:
        return has_record && ef->set_ft_mp_flow(3, ft);
    case program_identity::lab_test_tool:
        return ef->set_ft_mp_flow(4, has_record ? ft : 0);
    default:
        return false;
    }
}

bool eflash_dut_type::commit_ib_ef_to_dut(std::uint64_t timeout)
{
    // Stamped before the image is built, so that the image carries the new status. For keys that
    // skip the flow rules the program's identity is not asked for.
    if (!skips_flow_rules(device_key()) && !stamp_flow_marker())
        return false;
    // The whole image first: a missing MP chain must not reach the chip.
    byte_vector image;
    if (!zvbteflash::build_ef_image(image, *ef, device_key()) || image.size() > eflash_image_limit)
        return false;
    if (!erase_dut_ib_eflash(timeout) || !write_to_dut_ib_eflash(image, timeout))
        return false;
    byte_vector back;
    // Reads back as many bytes as were written and compares them all, so a piece the chip accepted
    // but stored differently still fails the commit.
    return read_ib_ef_from_dut(static_cast<std::uint32_t>(image.size()), back, timeout) && back == image;
}

// ---- dumps -----------------------------------------------------------------------------------

bool eflash_dut_type::dump_ib_sram_from_dut(std::vector<std::string>& out)
{
    out.clear();
    // The load fills the same block the setters write to, so a dump is not neutral for records
    // waiting there to be committed.
    return load_ib_sram_from_dut(1000) && sram->dump(out);
}

bool eflash_dut_type::dump_ib_ef_from_dut(std::vector<std::string>& out)
{
    out.clear();
    return read_ib_ef_from_dut(std::uint64_t{1000}) && ef->dump(out);
}

bool eflash_dut_type::save_ib_ef_e2p_text(const std::string& name, const std::wstring& path)
{
    byte_vector image;
    // Built from the block without chip traffic or stamping, so the flow record appears as it
    // stands. The image is placed at address 0 of the text's cells.
    if (!zvbteflash::build_ef_image(image, *ef, device_key()))
        return false;
    e2p_image text;
    text.name = name;
    text.cells = e2p_image::flatten({{0, image}});
    return e2pfile::dump_e2p_text(text, path);
}

bool eflash_dut_type::get_ib_ef_e2p_cells(std::uint32_t device_id, std::vector<std::uint16_t>& out)
{
    byte_vector image;
    // Uses the caller's id for the build instead of this object's key. out keeps its old content
    // when the build fails.
    if (!zvbteflash::build_ef_image(image, *ef, device_id))
        return false;
    out = e2p_image::flatten({{0, image}});
    return true;
}

}  // namespace zvbttool::zvbtdev
