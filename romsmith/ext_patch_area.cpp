// The patch area: patch-code blocks split and laid out behind one header.

#include "romsmith/ext_patch_area.h"

#include <optional>

#include "zvbttool/base/byte_order.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::romsmith::kw6301 {

namespace {

// Gathers patch code from the input files and lays it out as one area: a header, the DSP code,
// then the 8051 code. collect_patch_code is the way in: it picks payloads through
// take_patch_block, refuses a mix of DSP kinds and calls combine_patch_code, which splits each
// payload into header and code for build_patch_area to join. The header holds absolute addresses,
// so the area fits only the address passed in. Success with an empty area means there was no patch
// code.
void store_be16(byte_vector& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// Cuts payload into its header of the layout's size and the code whose length
// stands at length_at.
bool split_patch(const byte_vector& payload, const patch_layout& layout, std::size_t length_at, byte_vector& header,
                 byte_vector& code, std::uint16_t& length)
{
    const auto header_size = layout.header_size();
    // The second test keeps the length field inside the header, so reading it cannot run past the
    // payload.
    if (payload.size() < header_size || length_at + 2 > header_size)
        return false;
    length = be16(payload, length_at);
    // With a header of 100 bytes and a length of 0x20, the payload needs at least 132 bytes and
    // the code is bytes 100 to 131. Anything behind that is dropped.
    if (payload.size() < header_size + length)
        return false;
    header.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(header_size));
    code.assign(payload.begin() + static_cast<std::ptrdiff_t>(header_size),
                payload.begin() + static_cast<std::ptrdiff_t>(header_size + length));
    return true;
}

}  // namespace

bool take_patch_block(const ext_data_interface& block, byte_vector& payload, unsigned& patch_count,
                      patch_layout& layout)
{
    // The block's class, not its id, selects payload, count and layout. If no class fits, the out
    // parameters stay as they were.
    if (const auto* dsp = dynamic_cast<const ext_dsp_info*>(&block)) {
        payload = dsp->payload;
        patch_count = dsp->patch_count;
        layout = layout_124;
        return true;
    }
    if (const auto* code = dynamic_cast<const ext_8051_info*>(&block)) {
        payload = code->payload;
        patch_count = code->patch_count;
        layout = layout_124;
        return true;
    }
    if (const auto* kw6304 = dynamic_cast<const ext_kw6304_dsp_info*>(&block)) {
        payload = kw6304->payload;
        // Summed, so the total is 0 only when all three counts are.
        patch_count = unsigned{kw6304->patch_counts[0]} + kw6304->patch_counts[1] + kw6304->patch_counts[2];
        layout = layout_190;
        return true;
    }
    return false;
}

bool split_dsp_patch(const byte_vector& payload, const patch_layout& layout, patch_code_set& set)
{
    return split_patch(payload, layout, layout.dsp_length_at, set.dsp_header, set.dsp_code, set.dsp_length);
}

bool split_8051_patch(const byte_vector& payload, const patch_layout& layout, patch_code_set& set)
{
    return split_patch(payload, layout, layout.length_8051_at, set.header_8051, set.code_8051, set.length_8051);
}

byte_vector build_patch_area(const patch_code_set& set, const patch_layout& layout, std::uint32_t address)
{
    const auto header_size = layout.header_size();
    // A successful split never leaves a header empty, so an empty one means that kind is absent.
    // With both absent the area comes out empty.
    const bool has_dsp = !set.dsp_header.empty();
    const bool has_8051 = !set.header_8051.empty();
    byte_vector header;
    if (has_dsp) {
        header = set.dsp_header;
        // The code starts right behind the header. With address 0x0C00, a 0x64-byte header and
        // 0x200 bytes of DSP code, this stores 0x0C64 and the 8051 address below becomes 0x0E64.
        store_be16(header, layout.dsp_address_at, address + header_size);
    }
    if (has_8051) {
        // Both kinds share one header. The DSP header is the base, and its part from
        // address_8051_at to the end is replaced by that of the 8051 header.
        if (!has_dsp)
            header = set.header_8051;
        else
            std::copy(set.header_8051.begin() + layout.address_8051_at, set.header_8051.begin() + header_size,
                      header.begin() + layout.address_8051_at);
        store_be16(header, layout.address_8051_at, address + header_size + set.dsp_length);
    }
    byte_vector area = std::move(header);
    area.insert(area.end(), set.dsp_code.begin(), set.dsp_code.end());
    area.insert(area.end(), set.code_8051.begin(), set.code_8051.end());
    return area;
}

bool combine_patch_code(const byte_vector* dsp_payload, const byte_vector* payload_8051, const patch_layout& layout,
                        std::uint32_t address, byte_vector& area)
{
    const auto trace = get_trace_printer();
    patch_code_set set;
    // A null payload leaves its half of the set unfilled. area is assigned only after both splits,
    // so a short payload leaves it untouched.
    if (dsp_payload && !split_dsp_patch(*dsp_payload, layout, set)) {
        trace("combine_patch_code: the DSP payload (%zu bytes) is too short", dsp_payload->size());
        return false;
    }
    if (payload_8051 && !split_8051_patch(*payload_8051, layout, set)) {
        trace("combine_patch_code: the 8051 payload (%zu bytes) is too short", payload_8051->size());
        return false;
    }
    area = build_patch_area(set, layout, address);
    return true;
}

bool collect_patch_code(const std::map<std::string, ext_data_file>& files, std::uint32_t address, byte_vector& area)
{
    const auto trace = get_trace_printer();
    std::optional<byte_vector> dsp_payload;
    std::optional<byte_vector> payload_8051;
    unsigned dsp_count = 0;
    unsigned count_8051 = 0;
    bool dsp_from_d000 = false;
    bool dsp_from_d001 = false;
    patch_layout layout;

    for (const auto& [name, file] : files) {
        if (file.has_block(ext_id::dsp) && file.has_block(ext_id::kw6304_dsp)) {
            trace("collect_patch_code: %s holds both DSP kinds", name.c_str());
            return false;
        }
        for (const std::uint16_t id : {ext_id::dsp, ext_id::code_8051, ext_id::kw6304_dsp}) {
            const auto found = file.blocks.find(id);
            if (found == file.blocks.end())
                continue;
            byte_vector payload;
            unsigned count = 0;
            // Fails when a block stored under one of these ids has none of the expected classes.
            if (!take_patch_block(*found->second, payload, count, layout))
                return false;
            if (id == ext_id::code_8051) {
                payload_8051 = std::move(payload);
                count_8051 = count;
            } else {
                dsp_payload = std::move(payload);
                dsp_count = count;
                (id == ext_id::dsp ? dsp_from_d000 : dsp_from_d001) = true;
            }
            break;
        }
    }
    // Cleared ahead of the early return, so that merge_patch_area sees an empty area and adds
    // nothing.
    area.clear();
    if (!dsp_payload && !payload_8051)
        return true;
    // One nonzero count is enough, whichever kind it belongs to.
    if (dsp_count == 0 && count_8051 == 0) {
        trace("collect_patch_code: no patch counted");
        return false;
    }
    // The test inside the loop sees one file at a time; these flags catch the two DSP kinds spread
    // over different files.
    if (dsp_from_d000 && dsp_from_d001) {
        trace("collect_patch_code: DSP code of both kinds");
        return false;
    }
    // A null pointer tells combine_patch_code that no file supplied that kind.
    return combine_patch_code(dsp_payload ? &*dsp_payload : nullptr, payload_8051 ? &*payload_8051 : nullptr, layout,
                              address, area);
}

}  // namespace zvbttool::romsmith::kw6301
