// Fuzz target of the image builder's extension-data reader and merge. The
// input is two block streams: a big-endian u16 length n, n bytes of the
// first stream, the rest the second. Each is read as a file whose stream
// stands at 0x800; every block read is serialised and read again, and must
// come back equal; then both files are merged into a 64 KB default image,
// which must end in success or a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "romsmith/ext_merge.h"

namespace {

using namespace zvbttool;
using namespace zvbttool::romsmith::kw6301;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void check_round_trip(const ext_data_file& file)
{
    for (const auto& [id, block] : file.blocks) {
        check(block->valid);
        byte_vector bytes;
        check(block->serialize(bytes));
        const auto again = create_ext_block(id, bytes);
        check(again && again->valid);
        check(again->block_id == block->block_id && again->content_length == block->content_length);
        check(again->content == block->content);
        check(again->version() == block->version() && again->total_length() == block->total_length());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t first = std::min<std::size_t>((std::size_t{data[0]} << 8) | data[1], size - 2);
    const byte_vector one(data + 2, data + 2 + first);
    const byte_vector two(data + 2 + first, data + size);

    e2pfile::address_runs runs_one;
    if (!one.empty())
        runs_one[file_stream_address] = one;
    e2pfile::address_runs runs_two;
    if (!two.empty())
        runs_two[file_stream_address] = two;
    const auto file_one = read_ext_data_file("a.txt", runs_one);
    const auto file_two = read_ext_data_file("b.txt", runs_two);
    check_round_trip(file_one);
    check_round_trip(file_two);

    const std::uint32_t key = file_one.device_key != no_device_key ? file_one.device_key : 0x07E18A28;
    ext_merge_context ctx;
    ctx.set_default_image(byte_vector(0x10000, 0x5A), key);
    (void)ctx.add_ext_file(file_one.file_name, file_one);  // a refused file is left out, as the page would
    (void)ctx.add_ext_file(file_two.file_name, file_two);
    auto patch = ctx;
    std::vector<std::uint16_t> output;
    if (!ctx.merge_ext_image(output))
        check(!ctx.error_text.empty());
    std::vector<e2p_record> bits;
    if (!patch.merge_ext_patch(output, bits))
        check(!patch.error_text.empty());
    return 0;
}
