// Fuzz target of the TLV image reader: the input is an image as read back
// from a chip. A chain that parses must load into a block, dump, and build
// SRAM and embedded-flash images that load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    block->dump(lines);
    tx_power_table table;
    block->get_tx_pwr_table(table);
    std::string text;
    block->get_mp_app_version_text(text);

    // Another block's registers merged in, then both images rebuilt and read back.
    zvbttool::handle<ib_sram_type> sram = ib_sram_type::create({2, 1});
    require(load_image(*sram, bytes));
    sram->merge_rf_into(*block);
    sram->merge_pmu_into(*block);
    sram->merge_bb_into(*block);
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
