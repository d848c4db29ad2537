// The image builder's extension-data merge: 16 input files of 64 KB each
// (plain cells below 0x800, a block stream from 0x800 padded to 64 KB) with
// DSP, 8051, Multi Tone and Voice Prompt blocks, read from their address
// runs and merged into a 64 KB default image for BIN output. Prints the
// median and the fastest of 15 runs of the read and merge, and of the merge
// alone; goal: read and merge at most 20 ms (median).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "romsmith/ext_merge.h"
#include "zvbttool/base/byte_order.h"

#include "step_timing.h"

namespace {

using namespace zvbttool;
using namespace zvbttool::romsmith::kw6301;

constexpr std::uint32_t device_key = 0x07E18A28;
constexpr std::size_t image_size = 0x10000;
constexpr std::size_t file_count = 16;
constexpr int runs = 15;

std::uint8_t pattern(std::size_t i, std::size_t salt) { return static_cast<std::uint8_t>((i * 131 + salt * 17) >> 3); }

void append_block(byte_vector& stream, std::uint16_t id, const byte_vector& content)
{
    put_be16(stream, id);
    put_be16(stream, static_cast<std::uint16_t>(content.size()));
    stream.insert(stream.end(), content.begin(), content.end());
}

void append_versioned(byte_vector& stream, std::uint16_t id, const byte_vector& payload)
{
    byte_vector content;
    put_be32(content, 0x01000000);
    put_be16(content, static_cast<std::uint16_t>(payload.size()));
    content.insert(content.end(), payload.begin(), payload.end());
    append_block(stream, id, content);
}

// A patch-code payload of the 124-byte header layout: check bytes, code
// address, code length and patch count at fields_at, then the code.
byte_vector patch_payload(std::size_t fields_at, std::size_t code_size, std::size_t salt)
{
    byte_vector payload(124, 0);
    payload[0] = 0xAA;
    payload[1] = 0x55;
    payload[fields_at] = 0x08;
    payload[fields_at + 1] = 0x7C;
    payload[fields_at + 2] = static_cast<std::uint8_t>(code_size >> 8);
    payload[fields_at + 3] = static_cast<std::uint8_t>(code_size);
    payload[fields_at + 4] = 4;
    for (std::size_t i = 0; i < code_size; ++i)
        payload.push_back(pattern(i, salt));
    return payload;
}

// File k: 128 plain bytes of its own, then DEV_ID, its blocks, Ability and Ender,
// padded to 64 KB. Files 0 and 1 carry the Multi Tone and Voice Prompt tables
// (one file per table pointer); every file carries DSP or 8051 code.
e2pfile::address_runs input_file(std::size_t k)
{
    byte_vector plain(128);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = pattern(i, k);

    byte_vector stream;
    byte_vector key;
    put_be32(key, device_key);
    append_block(stream, ext_id::dev_id, key);
    if (k == 0) {
        byte_vector tones(60 + 8000, 0);
        for (std::size_t e = 0; e < 20; ++e)
            tones[e * 3] = 200;
        append_versioned(stream, ext_id::multi_tone, tones);
    }
    if (k == 1) {
        byte_vector prompts(80 + 8000, 0);
        for (std::size_t e = 0; e < 20; ++e)
            prompts[e * 4 + 1] = 200;
        append_versioned(stream, ext_id::voice_prompt, prompts);
    }
    if (k % 2 == 0)
        append_versioned(stream, ext_id::dsp, patch_payload(2, 4096, k));
    else
        append_versioned(stream, ext_id::code_8051, patch_payload(39, 4096, k));
    byte_vector abilities;
    put_be16(abilities, static_cast<std::uint16_t>(0x0400 + k));
    put_be32(abilities, 1);
    append_block(stream, ext_id::ability, abilities);
    append_block(stream, ext_id::ender, {});
    for (std::size_t i = stream.size(); i < image_size - 0x800; ++i)
        stream.push_back(pattern(i, k + 100));
    return {{static_cast<std::uint32_t>(k * 128), plain}, {0x800, stream}};
}

}  // namespace

int main()
{
    std::vector<e2pfile::address_runs> inputs;
    for (std::size_t k = 0; k < file_count; ++k)
        inputs.push_back(input_file(k));
    byte_vector default_image(image_size);
    for (std::size_t i = 0; i < image_size; ++i)
        default_image[i] = pattern(i, 999);

    std::string error;
    std::uint32_t merged_length = 0;
    auto read_and_merge = [&](const std::vector<ext_data_file>* read) {
        ext_merge_context ctx;
        ctx.set_default_image(default_image, device_key);
        for (std::size_t k = 0; k < file_count; ++k) {
            const auto name = "custom_" + std::to_string(100 + k) + ".txt";
            const auto file = read ? (*read)[k] : read_ext_data_file(name, inputs[k]);
            if (!file.valid || !ctx.add_ext_file(name, file)) {
                error = file.valid ? ctx.error_text : file.error_text;
                return false;
            }
        }
        std::vector<std::uint16_t> output;
        if (!ctx.merge_ext_image(output)) {
            error = ctx.error_text;
            return false;
        }
        merged_length = ctx.merged_length;
        return output.size() == image_size;
    };

    zv_bench::figures whole;
    const bool whole_ok = zv_bench::measure(runs, [&] { return read_and_merge(nullptr); }, whole);
    std::vector<ext_data_file> read;
    for (std::size_t k = 0; k < file_count; ++k)
        read.push_back(read_ext_data_file("custom_" + std::to_string(100 + k) + ".txt", inputs[k]));
    zv_bench::figures merge_only;
    const bool merge_ok = whole_ok && zv_bench::measure(runs, [&] { return read_and_merge(&read); }, merge_only);
    if (!whole_ok || !merge_ok) {
        std::fprintf(stderr, "bench_ext_merge: the merge failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("extension-data merge of 16 files of 64 KB into a 64 KB image (BIN output, merged length %u): "
                "read and merge median %.2f ms, fastest %.2f ms (goal <= 20 ms); merge alone median %.2f ms, "
                "fastest %.2f ms\n",
                merged_length, whole.median_ms, whole.fastest_ms, merge_only.median_ms, merge_only.fastest_ms);
    return whole.median_ms <= 20.0 ? 0 : 1;
}
