// The embedded-flash DUT: construction and the record access of the two
// image blocks (no traffic to the chip except the register reads of the
// masked setters).

#include "zvbttool/chips/eflash_dut.h"

namespace zvbttool::zvbtdev {

namespace {

// Keeps two image blocks in memory, one for SRAM and one for embedded flash, and turns each record
// call into an access to one of them. The device key fixes the blocks' format bytes once, at
// construction. Masked getters work on the blocks alone, while masked setters first read the
// chip's register, so that bits outside the mask keep their live value. What is set stays in the
// blocks until a commit sends it to the chip.
constexpr std::uint32_t key_clga = 0x0771A015;
constexpr std::uint32_t key_mplga = 0x0771A019;
constexpr std::uint32_t key_001 = 0x07C0A01C;

// Format-version bytes of the firmware chain (both blocks).
byte_vector fw_format_of(std::uint32_t key)
{
    // An empty vector means that these two keys have no firmware format bytes; the constructor
    // passes the same result to both blocks. The pairs below agree with the minor number that
    // ef_format_ok expects, so change the two together.
    if (key == key_clga || key == key_mplga)
        return {};
    if (key == key_001)
        return {2, 0};
    return {2, 1};
}

// Format-version bytes of the MP chain (embedded-flash block).
byte_vector mp_format_of(std::uint32_t key)
{
    if (key == key_clga || key == key_mplga)
        return {1};
    return {2, 0};
}

// The 16-bit register getters of both blocks: out = value under the mask.
template <class Getter>
bool masked_get(Getter get, std::uint16_t mask, std::uint16_t& out)
{
    // Cleared first, so a getter that fails leaves 0 and not the caller's old value. With a stored
    // 0xABCD and the mask 0x00F0, out becomes 0x00C0: the bits stay in place and are not shifted
    // down.
    out = 0;
    std::uint16_t value = 0x00FF;
    if (!get(value))
        return false;
    out = static_cast<std::uint16_t>(value & mask);
    return true;
}

}  // namespace

// The blocks are created in the order the class declares them, sram and then ef. Their format
// bytes come from the key passed here, for example {2, 0} for both chains with key 0x07C0A01C.
eflash_dut_type::eflash_dut_type(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud)
    : dutbase_type(port_name, device_key, baud),
      sram(zvbteflash::ib_sram_type::create(fw_format_of(device_key))),
      ef(zvbteflash::ib_ef_type::create(fw_format_of(device_key), mp_format_of(device_key)))
{
}

eflash_dut_type::~eflash_dut_type()
{
    // Released in the reverse order of construction, while the base class part of the object still
    // exists.
    ef.reset();
    sram.reset();
}

bool eflash_dut_type::skips_flow_rules(std::uint32_t device_key) noexcept
{
    return device_key == key_clga || device_key == key_mplga || device_key == key_001;
}

// Checks the four bytes that follow the 6-byte start record: tag 2, length 2, then the version
// bytes 2 and minor. For key 0x07C0A01C the bytes 6 to 9 must be 02 02 02 00, for other keys 02 02
// 02 01. The head must hold at least ten bytes, or index 9 would lie outside it.
bool eflash_dut_type::ef_format_ok(const byte_vector& head) const
{
    if (head.size() < 10)
        return false;
    // This key's images carry no format record; one that is there must match.
    if (device_key() == key_mplga && head[6] != 2)
        return true;
    const std::uint8_t minor = device_key() == key_001 ? 0 : 1;
    return head[6] == 2 && head[7] == 2 && head[8] == 2 && head[9] == minor;
}

// ---- SRAM block ----------------------------------------------------------------------------

bool eflash_dut_type::clear_ib_sram_buf()
{
    // Drops the records but keeps the block object, so references from sram_block() stay usable.
    // The chip's own buffer is not touched.
    sram->tlvs.clear();
    return true;
}

bool eflash_dut_type::get_rf_from_ib_sram_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t& out)
{
    return masked_get([&](std::uint16_t& v) { return sram->get_rf_reg(address, v); }, mask, out);
}

bool eflash_dut_type::get_pmu_from_ib_sram_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t& out)
{
    return masked_get([&](std::uint16_t& v) { return sram->get_pmu_reg(address, v); }, mask, out);
}

bool eflash_dut_type::get_bb_from_ib_sram_buf(std::uint16_t address, std::uint32_t mask, std::uint32_t& out)
{
    // The 32-bit counterpart of masked_get, with the same rule: out is 0 when the block has no
    // value to give.
    out = 0;
    std::uint32_t value = 0;
    if (!sram->get_bb_reg(address, value))
        return false;
    out = value & mask;
    return true;
}

// The untouched bits come from the chip, not from a record already in the block, so two calls for
// one address do not add up unless the chip's register changed in between. With current 0xABCD,
// mask 0x00F0 and value 0x1234 the block gets 0xAB3D. A failed register read stores nothing.
bool eflash_dut_type::store_masked16(zvbteflash::ib_base_type& block, masked16_setter set, std::uint8_t address,
                                     std::uint16_t mask, std::uint16_t value)
{
    std::uint16_t current = 0;
    if (readRf(address, current) != 0)
        return false;
    return (block.*set)(address, static_cast<std::uint16_t>((value & mask) | (current & ~mask)));
}

bool eflash_dut_type::store_masked_bb(zvbteflash::ib_base_type& block, std::uint16_t address, std::uint32_t mask,
                                      std::uint32_t value)
{
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    if (readRf(address, first) != 0 || readRf(static_cast<std::uint16_t>(address + 2), second) != 0)
        return false;
    // The register at the lower address is the high half: 0x1234 and 0x5678 give 0x12345678. With
    // mask 0x0000FFFF and value 0xAAAABBBB the stored word is then 0x1234BBBB.
    const std::uint32_t current = (static_cast<std::uint32_t>(first) << 16) | second;
    return block.set_bb_reg(address, (value & mask) | (current & ~mask));
}

bool eflash_dut_type::set_rf_to_ib_sram_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t value)
{
    return store_masked16(*sram, &zvbteflash::ib_base_type::set_rf_reg, address, mask, value);
}

bool eflash_dut_type::set_pmu_to_ib_sram_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t value)
{
    return store_masked16(*sram, &zvbteflash::ib_base_type::set_pmu_reg, address, mask, value);
}

bool eflash_dut_type::set_bb_to_ib_sram_buf(std::uint16_t address, std::uint32_t mask, std::uint32_t value)
{
    return store_masked_bb(*sram, address, mask, value);
}

bool eflash_dut_type::merge_ib_sram_to_ib_ef_buf()
{
    // Stops at the first merge that fails; nothing here takes back the merges done before it.
    return sram->merge_rf_into(*ef) && sram->merge_pmu_into(*ef) && sram->merge_bb_into(*ef);
}

// ---- embedded-flash block ------------------------------------------------------------------

bool eflash_dut_type::clear_ib_ef_buf()
{
    ef->tlvs.clear();
    return true;
}

// The record tested is the one in the embedded-flash block. It passes with an MP status from 0 to
// 4 and an FT status other than 0x00 and 0xFF; a missing record fails, unless the key skips the
// flow rules.
bool eflash_dut_type::check_ft_mp_flow_fmt_sram_buf()
{
    if (skips_flow_rules(device_key()))
        return true;
    std::uint8_t mp = 0;
    std::uint8_t ft = 0;
    return ef->get_ft_mp_flow(mp, ft) && mp <= 4 && ft != 0x00 && ft != 0xFF;
}

bool eflash_dut_type::get_ft_mp_flow_from_ib_ef_buf(std::uint8_t& mp, std::uint8_t& ft)
{
    // Both start at 255, a value the flow checks refuse, so a caller that overlooks the result
    // does not take leftovers for a valid status.
    mp = ft = 255;
    return ef->get_ft_mp_flow(mp, ft);
}

bool eflash_dut_type::set_ft_mp_flow_to_ib_ef_buf(std::uint8_t mp)
{
    std::uint8_t present_mp = 0;
    std::uint8_t ft = 0;
    // Changes the MP status only: the FT status is read first and written back unchanged. Without
    // a flow record the call fails, so it cannot be used to create one.
    return ef->get_ft_mp_flow(present_mp, ft) && ef->set_ft_mp_flow(mp, ft);
}

bool eflash_dut_type::get_tx_pwr_from_ib_ef_buf(tx_power_table& out)
{
    out.clear();
    return ef->get_tx_pwr_table(out);
}

bool eflash_dut_type::get_rf_from_ib_ef_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t& out)
{
    return masked_get([&](std::uint16_t& v) { return ef->get_rf_reg(address, v); }, mask, out);
}

bool eflash_dut_type::get_pmu_from_ib_ef_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t& out)
{
    return masked_get([&](std::uint16_t& v) { return ef->get_pmu_reg(address, v); }, mask, out);
}

bool eflash_dut_type::get_bb_from_ib_ef_buf(std::uint16_t /*address*/, std::uint32_t /*mask*/, std::uint32_t& out)
{
    // The embedded-flash block's baseband record is not read back.
    out = 0;
    // Callers get false for each address, even right after set_bb_to_ib_ef_buf has stored a word
    // there.
    return false;
}

bool eflash_dut_type::set_tx_pwr_to_ib_ef_buf(std::uint8_t level, std::uint8_t address, std::uint16_t value)
{
    // Unlike the masked setters, this stores the whole value and reads no chip register, so it
    // needs no open link.
    return ef->set_tx_pwr(level, address, value);
}

bool eflash_dut_type::set_rf_to_ib_ef_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t value)
{
    return store_masked16(*ef, &zvbteflash::ib_base_type::set_rf_reg, address, mask, value);
}

bool eflash_dut_type::set_pmu_to_ib_ef_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t value)
{
    return store_masked16(*ef, &zvbteflash::ib_base_type::set_pmu_reg, address, mask, value);
}

bool eflash_dut_type::set_bb_to_ib_ef_buf(std::uint16_t address, std::uint32_t mask, std::uint32_t value)
{
    return store_masked_bb(*ef, address, mask, value);
}

bool eflash_dut_type::get_code_flow_from_ib_ef_buf(int& flow)
{
    flow = 0;
    std::uint8_t byte = 0;
    if (!ef->get_code_flow(byte))
        return false;
    // Read into a byte and then widened, so flow is between 0 and 255.
    flow = byte;
    return true;
}

bool eflash_dut_type::get_bd_addr_from_ib_ef_buf(byte_vector& out)
{
    out.clear();
    return ef->get_bd_addr(out);
}

bool eflash_dut_type::get_bat_sar_from_ib_ef_buf(int& sar_3v6, int& sar_1v8)
{
    sar_3v6 = sar_1v8 = 0;
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    if (!ef->get_bat_sar(high, low))
        return false;
    // The block's first value is the 3v6 reading and its second the 1v8 one, the same order
    // set_bat_sar_to_ib_ef_buf passes them in. Both stay 0 on failure.
    sar_3v6 = high;
    sar_1v8 = low;
    return true;
}

bool eflash_dut_type::get_mp_app_version_from_ib_ef_buf(std::string& out)
{
    out.clear();
    return ef->get_mp_app_version_text(out);
}

bool eflash_dut_type::get_production_date_from_ib_ef_buf(std::string& year, std::string& month, std::string& day)
{
    year.clear();
    month.clear();
    day.clear();
    return ef->get_production_date_text(year, month, day);
}

bool eflash_dut_type::get_device_id_from_ib_ef_buf(std::uint32_t& id)
{
    id = 0;
    return ef->get_device_id(id);
}

bool eflash_dut_type::set_code_flow_to_ib_ef_buf(std::uint8_t flow) { return ef->set_code_flow(flow); }

bool eflash_dut_type::set_bd_addr_to_ib_ef_buf(const byte_vector& address) { return ef->set_bd_addr(address); }

bool eflash_dut_type::set_bat_sar_to_ib_ef_buf(std::uint16_t sar_3v6, std::uint16_t sar_1v8)
{
    return ef->set_bat_sar(sar_3v6, sar_1v8);
}

bool eflash_dut_type::set_mp_info_to_ib_ef_buf()
{
    // This key value is refused before the block is touched, so no MP info is derived from it.
    if (device_key() == 0xFFFFFFFF)
        return false;
    return zvbteflash::set_mp_info(*ef, device_key());
}

}  // namespace zvbttool::zvbtdev
