#pragma once
// The DUT of the embedded-flash chips: a dutbase_type that owns the two image
// blocks (SRAM and embedded flash) and moves them to and from the chip with
// the vendor commands 0xFC74 (SRAM image buffer) and 0xFC73 (embedded-flash
// image area). Both take the sub-commands read (01, offset high, offset low,
// n), write (02, offset high, offset low, n, n bytes), erase (03) and, on the
// SRAM only, reboot (04); transfers go in pieces of at most 128 bytes at
// 16-bit offsets.
//
// Changing a stored image: set records in a block, then commit it (the SRAM
// block with commit_ib_sram_to_dut, the embedded-flash block with
// commit_ib_ef_to_dut). Reading: load the block from the chip, then use the
// getters. Every operation answers false on failure and throws nothing; a
// commit builds its image before anything is erased.
//
// The device key picks the format-version bytes of the blocks and whether
// the FT/MP flow rules apply (keys 0x0771A015, 0x0771A019 and 0x07C0A01C
// skip them). The embedded-flash commit stamps the flow record's MP status
// by the running program's identity (util/program_identity.h): the test
// station 2, the RF test tool 3, the lab test tool 4; any other program may
// not commit under the flow rules.
//
// Used by one thread at a time; no lock.

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/dut/dutbase.h"
#include "zvbttool/eflash/image_block.h"

namespace zvbttool::zvbtdev {

class eflash_dut_type : public dutbase_type {
public:
    // Largest image the SRAM buffer and the embedded-flash area hold.
    static constexpr std::uint32_t sram_image_limit = 509;
    static constexpr std::uint32_t eflash_image_limit = 0x10000;
    // Bytes one read or write sub-command carries at most.
    static constexpr std::uint32_t chunk_size = 128;
    // Bytes the 16-bit offsets of the sub-commands reach.
    static constexpr std::uint32_t offset_span = 0x10000;

    eflash_dut_type(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud);
    ~eflash_dut_type() override;

    // Whether the key skips the FT/MP flow rules.
    [[nodiscard]] static bool skips_flow_rules(std::uint32_t device_key) noexcept;

    // The blocks (never empty after construction).
    zvbteflash::ib_sram_type& sram_block() noexcept { return *sram; }
    zvbteflash::ib_ef_type& ef_block() noexcept { return *ef; }

    [[nodiscard]] bool clear_ib_sram_buf() override;
    [[nodiscard]] bool check_ft_mp_flow_fmt_sram_buf() override;
    [[nodiscard]] bool read_ib_sram_from_dut(std::uint32_t count, byte_vector& out, std::uint64_t timeout) override;
    [[nodiscard]] bool load_ib_sram_from_dut(std::uint64_t timeout) override;
    [[nodiscard]] bool write_to_dut_ib_sram(const byte_vector& bytes, std::uint64_t timeout) override;
    [[nodiscard]] bool commit_ib_sram_to_dut(std::uint64_t timeout) override;
    [[nodiscard]] bool reboot_dut_ib_sram(std::uint64_t timeout) override;
    [[nodiscard]] bool erase_dut_ib_sram(std::uint64_t timeout) override;
    [[nodiscard]] bool get_rf_from_ib_sram_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t& out) override;
    [[nodiscard]] bool get_pmu_from_ib_sram_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t& out) override;
    [[nodiscard]] bool get_bb_from_ib_sram_buf(std::uint16_t address, std::uint32_t mask, std::uint32_t& out) override;
    [[nodiscard]] bool get_ft_mp_flow_from_ib_ef_buf(std::uint8_t& mp, std::uint8_t& ft) override;
    [[nodiscard]] bool set_ft_mp_flow_to_ib_ef_buf(std::uint8_t mp) override;
    [[nodiscard]] bool set_rf_to_ib_sram_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t value) override;
    [[nodiscard]] bool set_pmu_to_ib_sram_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t value) override;
    [[nodiscard]] bool set_bb_to_ib_sram_buf(std::uint16_t address, std::uint32_t mask, std::uint32_t value) override;
    [[nodiscard]] bool merge_ib_sram_to_ib_ef_buf() override;
    [[nodiscard]] bool clear_ib_ef_buf() override;
    [[nodiscard]] bool read_ib_ef_from_dut(std::uint32_t count, byte_vector& out, std::uint64_t timeout) override;
    [[nodiscard]] bool read_ib_ef_from_dut(std::uint64_t timeout) override;
    [[nodiscard]] bool write_to_dut_ib_eflash(const byte_vector& bytes, std::uint64_t timeout) override;
    [[nodiscard]] bool commit_ib_ef_to_dut(std::uint64_t timeout) override;
    [[nodiscard]] bool erase_dut_ib_eflash(std::uint64_t timeout) override;
    [[nodiscard]] bool get_tx_pwr_from_ib_ef_buf(tx_power_table& out) override;
    [[nodiscard]] bool get_rf_from_ib_ef_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t& out) override;
    [[nodiscard]] bool get_pmu_from_ib_ef_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t& out) override;
    [[nodiscard]] bool get_bb_from_ib_ef_buf(std::uint16_t address, std::uint32_t mask, std::uint32_t& out) override;
    [[nodiscard]] bool set_tx_pwr_to_ib_ef_buf(std::uint8_t level, std::uint8_t address, std::uint16_t value) override;
    [[nodiscard]] bool set_rf_to_ib_ef_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t value) override;
    [[nodiscard]] bool set_pmu_to_ib_ef_buf(std::uint8_t address, std::uint16_t mask, std::uint16_t value) override;
    [[nodiscard]] bool set_bb_to_ib_ef_buf(std::uint16_t address, std::uint32_t mask, std::uint32_t value) override;
    [[nodiscard]] bool get_code_flow_from_ib_ef_buf(int& flow) override;
    [[nodiscard]] bool get_bd_addr_from_ib_ef_buf(byte_vector& out) override;
    [[nodiscard]] bool get_bat_sar_from_ib_ef_buf(int& sar_3v6, int& sar_1v8) override;
    [[nodiscard]] bool get_mp_app_version_from_ib_ef_buf(std::string& out) override;
    [[nodiscard]] bool get_production_date_from_ib_ef_buf(std::string& year, std::string& month, std::string& day) override;
    [[nodiscard]] bool get_device_id_from_ib_ef_buf(std::uint32_t& id) override;
    [[nodiscard]] bool set_code_flow_to_ib_ef_buf(std::uint8_t flow) override;
    [[nodiscard]] bool set_bd_addr_to_ib_ef_buf(const byte_vector& address) override;
    [[nodiscard]] bool set_bat_sar_to_ib_ef_buf(std::uint16_t sar_3v6, std::uint16_t sar_1v8) override;
    [[nodiscard]] bool set_mp_info_to_ib_ef_buf() override;
    [[nodiscard]] bool dump_ib_sram_from_dut(std::vector<std::string>& out) override;
    [[nodiscard]] bool dump_ib_ef_from_dut(std::vector<std::string>& out) override;
    [[nodiscard]] bool save_ib_ef_e2p_text(const std::string& name, const std::wstring& path) override;
    [[nodiscard]] bool get_ib_ef_e2p_cells(std::uint32_t device_id, std::vector<std::uint16_t>& out) override;

private:
    // A reply of exactly one byte 0 to a sub-command without data.
    [[nodiscard]] bool image_command_ok(std::uint16_t opcode, const byte_vector& parameters, std::uint64_t timeout);
    [[nodiscard]] bool read_area(std::uint16_t opcode, std::uint32_t count, byte_vector& out, std::uint64_t timeout);
    [[nodiscard]] bool write_area(std::uint16_t opcode, std::uint32_t limit, const byte_vector& bytes, std::uint64_t timeout);
    // Stores the value under the mask over the chip register's present bits
    // (the baseband word from the two 16-bit registers at address and address + 2).
    using masked16_setter = bool (zvbteflash::ib_base_type::*)(std::uint8_t, std::uint16_t);
    [[nodiscard]] bool store_masked16(zvbteflash::ib_base_type& block, masked16_setter set, std::uint8_t address,
                        std::uint16_t mask, std::uint16_t value);
    [[nodiscard]] bool store_masked_bb(zvbteflash::ib_base_type& block, std::uint16_t address, std::uint32_t mask,
                         std::uint32_t value);
    // The embedded-flash image's format bytes against the key's rules (the
    // CLGA key 0x0771A015 has none: its images are not read for them).
    [[nodiscard]] bool ef_format_ok(const byte_vector& head) const;
    // The MP status this program stamps on a commit; false when it may not commit.
    [[nodiscard]] bool stamp_flow_marker();

    handle<zvbteflash::ib_sram_type> sram;
    handle<zvbteflash::ib_ef_type> ef;
};

}  // namespace zvbttool::zvbtdev
