// Fuzz target of the TLV image reader: the input is an image as read back
// from a chip. A chain that parses must load into a block, dump, and build
// SRAM and embedded-flash images that load again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "zvbttool/eflash/image_block.h"

namespace {

using namespace zvbttool::zvbtdev::zvbteflash;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zvbttool::byte_vector bytes(data, data + size);
    tlv_map records;
    const bool parsed = parse_tlv_chain(bytes, records);
    for (const auto& entry : records)
        entry.second->dump();

    zvbttool::handle<ib_ef_type> block = ib_ef_type::create({2, 0}, {2, 0});
    require(load_image(*block, bytes) == parsed);
    if (!parsed)
        return 0;
    text_lines lines;
    require(block->dump(lines));
    // A table that reads has a level.
    tx_power_table table;
    require(!block->get_tx_pwr_table(table) || !table.empty());
    // A version that reads is four numbers; one that does not leaves no text.
    std::string text;
    require(block->get_mp_app_version_text(text) ? std::count(text.begin(), text.end(), '.') == 3 : text.empty());

    // Another block's registers merged in, then both images rebuilt and read
    // back. A merge may fail on the records the input holds; one that succeeds
    // leaves the target with every record of the kind the source has.
    zvbttool::handle<ib_sram_type> sram = ib_sram_type::create({2, 1});
    require(load_image(*sram, bytes));
    for (const auto& [merge, tag] : {std::pair{&ib_base_type::merge_rf_into, rf_tlv_type::class_tag},
                                     std::pair{&ib_base_type::merge_pmu_into, pmu_tlv_type::class_tag},
                                     std::pair{&ib_base_type::merge_bb_into, bb_tlv_type::class_tag}}) {
        const bool merged = ((*sram).*merge)(*block);
        require(!merged || !sram->tlvs.contains(tag) || block->tlvs.contains(tag));
    }
    // A table that takes a change still reads whole; a register set never
    // leaves the entries out of step.
    if (block->set_tx_pwr(3, 0x20, 0x1234))
        require(block->get_tx_pwr_table(table));
    if (block->set_rf_reg(0x07, 0x0003))
        require(block->tlvs.at(7)->length() % 3 == 0);

    zvbttool::byte_vector image;
    require(build_sram_image(image, *sram));
    require(load_image(*sram, image));
    if (build_ef_image(image, *block, 0x0771A015))
        require(load_image(*block, image));
    return 0;
}
