#pragma once
// Image blocks: the in-memory form of one TLV image of an embedded-flash chip,
// a record per tag plus the format-version bytes the block writes into its
// chain headers.
//
//   SRAM image:            firmware chain
//   embedded-flash image:  firmware chain, then the MP chain
//
//   firmware chain: 01 04 <u32 s>  [02 n fw_fmt_version]  records 3..238  EF 04 "#END"
//                   s = bytes of the firmware chain after the FW start record
//   MP chain:       F0 04 <u32 m>  F1 n mp_fmt_version  F2 0D <MP information>  FE 04 "#END"
//                   m = length of the whole image - 6
//
// The blocks are pure byte objects: the DUT that owns them moves the images to
// and from the chip. No operation throws; each reports false.

#include <cstdint>
#include <string>

#include "zvbttool/eflash/tlv.h"
#include "zvbttool/eflash/tx_power.h"

namespace zvbttool::zvbtdev::zvbteflash {

class ib_base_type : public refcount {
public:
    ~ib_base_type() override = default;

    // The dump of every record in ascending tag order; out is replaced.
    [[nodiscard]] virtual bool dump(text_lines& out) const;

    // The records, one per tag.
    tlv_map tlvs;
    // Value of the firmware-chain format record (tag 2); may be empty.
    byte_vector fw_fmt_version;
    // Value of the MP-chain format record (tag 241); empty in an SRAM block.
    byte_vector mp_fmt_version;

    // TX power table (tag 4); out cleared, false without the record.
    [[nodiscard]] bool get_tx_pwr_table(tx_power_table& out) const;
    [[nodiscard]] bool set_tx_pwr(std::uint8_t level, std::uint8_t address, std::uint16_t value);

    // RF (7) and PMU (8) entries [u8 address, u16 value]; baseband (9)
    // entries [u16 address, u32 value]. A setter creates the record when absent.
    [[nodiscard]] bool get_rf_reg(std::uint8_t address, std::uint16_t& value) const;
    [[nodiscard]] bool set_rf_reg(std::uint8_t address, std::uint16_t value);
    [[nodiscard]] bool get_pmu_reg(std::uint8_t address, std::uint16_t& value) const;
    [[nodiscard]] bool set_pmu_reg(std::uint8_t address, std::uint16_t value);
    [[nodiscard]] bool get_bb_reg(std::uint16_t address, std::uint32_t& value) const;
    [[nodiscard]] bool set_bb_reg(std::uint16_t address, std::uint32_t value);

    // FT/MP flow (238): exactly two bytes, the MP status first.
    [[nodiscard]] bool get_ft_mp_flow(std::uint8_t& mp, std::uint8_t& ft) const;
    [[nodiscard]] bool set_ft_mp_flow(std::uint8_t mp, std::uint8_t ft);

    // Code flow (3): flow = 255 when absent or empty.
    [[nodiscard]] bool get_code_flow(std::uint8_t& flow) const;
    [[nodiscard]] bool set_code_flow(std::uint8_t flow);

    // Bluetooth device address (6): exactly six bytes, least significant first.
    [[nodiscard]] bool get_bd_addr(byte_vector& out) const;
    [[nodiscard]] bool set_bd_addr(const byte_vector& address);

    // Battery SAR readings (10) at 3.6 V and 1.8 V; 255 each when absent.
    [[nodiscard]] bool get_bat_sar(std::uint16_t& sar_3v6, std::uint16_t& sar_1v8) const;
    [[nodiscard]] bool set_bat_sar(std::uint16_t sar_3v6, std::uint16_t sar_1v8);

    // Decoders of the MP information record (242).
    [[nodiscard]] bool get_mp_app_version(int& a, int& b, int& c, int& d) const;
    [[nodiscard]] bool get_mp_app_version_text(std::string& out) const;
    [[nodiscard]] bool get_production_date(int& year, int& month, int& day) const;
    [[nodiscard]] bool get_production_date_text(std::string& year, std::string& month, std::string& day) const;
    [[nodiscard]] bool get_device_id(std::uint32_t& id) const;

    // Copies this block's RF, PMU or baseband entries into target. Without the
    // record here: true, nothing done. Without it in target: target shares
    // this block's record object. Else entry by entry; the first failure ends
    // the copy with false (entries copied until then stay).
    [[nodiscard]] bool merge_rf_into(ib_base_type& target) const;
    [[nodiscard]] bool merge_pmu_into(ib_base_type& target) const;
    [[nodiscard]] bool merge_bb_into(ib_base_type& target) const;

protected:
    ib_base_type() = default;

private:
    // Sets a 3-byte register entry, creating the record when absent.
    [[nodiscard]] bool set_reg16(std::uint8_t tag, std::uint8_t address, std::uint16_t value);
    [[nodiscard]] bool merge_into(std::uint8_t tag, ib_base_type& target) const;
};

// The image of the chip's SRAM buffer: the firmware chain alone.
class ib_sram_type final : public ib_base_type {
public:
    ~ib_sram_type() override = default;
    static handle<ib_sram_type> create(const byte_vector& fw_fmt_version);

private:
    ib_sram_type() = default;
};

// The image kept in embedded flash: the firmware chain and the MP chain.
class ib_ef_type final : public ib_base_type {
public:
    ~ib_ef_type() override = default;
    static handle<ib_ef_type> create(const byte_vector& fw_fmt_version, const byte_vector& mp_fmt_version);

private:
    ib_ef_type() = default;
};

// The firmware chain; stores fresh FW start, format and stop records in the
// block (the format record removed when fw_fmt_version is empty).
[[nodiscard]] bool build_fw_chain(ib_base_type& block, byte_vector& out);

// The MP chain that follows a firmware chain of base bytes; stores fresh MP
// start, format, information and stop records. An empty mp_fmt_version or a
// device id of 0xFFFFFFFF: false.
[[nodiscard]] bool build_mp_chain(ib_base_type& block, std::uint32_t device_id, std::uint32_t base, byte_vector& out);

[[nodiscard]] bool build_sram_image(byte_vector& out, ib_base_type& block);

// Firmware chain and MP chain; when the MP chain fails: false, out holds the
// firmware chain alone.
[[nodiscard]] bool build_ef_image(byte_vector& out, ib_base_type& block, std::uint32_t device_id);

// Replaces the block's records by the chain read from bytes; on failure the
// block keeps its records.
[[nodiscard]] bool load_image(ib_base_type& block, const byte_vector& bytes);

// Stores the MP information record: the running program's version
// (get_module_version, its four dot-separated parts, a part that is not
// wholly decimal counting as 0), today's local date in BCD and the device id.
// A version text with fewer than three dots: false.
[[nodiscard]] bool set_mp_info(ib_base_type& block, std::uint32_t device_id);

}  // namespace zvbttool::zvbtdev::zvbteflash
