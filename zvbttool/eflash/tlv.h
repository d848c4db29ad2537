#pragma once
// TLV records of the images that embedded-flash chips keep in SRAM and in
// embedded flash: [tag][length L][L value bytes], records back to back with no
// gap and no checksum. Numbers inside a value are big-endian, except the
// Bluetooth device address (least significant byte first).
//
// Every record is a tlv_base held through a counted handle; the class of a
// record is chosen by its tag (create_tlv). Records are plain byte objects: no
// operation here throws or touches a device, failures are reported as false.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::zvbtdev::zvbteflash {

using text_lines = std::vector<std::string>;

// The tag that, read as the next tag, ends a chain (the state of erased flash).
inline constexpr std::uint8_t tlv_end_tag = 0xFF;

// The largest value a record can hold: its length is one byte.
inline constexpr std::size_t tlv_max_value = 255;

class tlv_base : public refcount {
public:
    ~tlv_base() override = default;

    // The record as text: dump_header followed by the class's own lines.
    virtual text_lines dump() const = 0;

    // Run as the last step of every parse; its result is the parse's result.
    [[nodiscard]] virtual bool check();

    // Reads one record from the front of bytes. Fewer than 2 bytes: false,
    // nothing changed. A length beyond the bytes: false, tag and length taken,
    // value, raw and next kept. Else value, raw and next are taken (next: the
    // byte after the record when at least two bytes follow it, else 255) and
    // check decides.
    [[nodiscard]] bool parse(std::span<const std::uint8_t> bytes);
    [[nodiscard]] bool parse(const byte_vector& bytes) { return parse(std::span<const std::uint8_t>(bytes)); }

    // out becomes a copy of raw.
    void to_bytes(byte_vector& out) const { out = raw_; }

    // Replaces the value without a parse (check is not run); the tag byte of
    // raw stays (0 when the record was never parsed). A value of more than 255
    // bytes cannot be written in the length byte: false, nothing changed.
    [[nodiscard]] bool set_value(const byte_vector& value);

    // The common dump header: 54 tildes, "    ID : %02X", "Length : %02X",
    // "Values : " and the value as "%02X " bytes, 16 to a line.
    void dump_header(text_lines& out) const;

    std::uint8_t tag() const noexcept { return tag_; }
    std::uint8_t length() const noexcept { return length_; }
    const byte_vector& value() const noexcept { return value_; }
    const byte_vector& raw() const noexcept { return raw_; }
    std::uint8_t next() const noexcept { return next_; }

protected:
    tlv_base() = default;

private:
    std::uint8_t tag_ = 0;
    std::uint8_t length_ = 0;
    byte_vector value_;
    byte_vector raw_;
    std::uint8_t next_ = tlv_end_tag;
};

// Dump lines of the simple tag classes, after the common header.
void dump_record_lines(std::uint8_t class_tag, const tlv_base& record, text_lines& out);

// One class per tag whose record needs nothing beyond the base; the tag
// chooses the dump lines.
template <std::uint8_t Tag>
class tlv_record final : public tlv_base {
public:
    static constexpr std::uint8_t class_tag = Tag;

    static handle<tlv_record> create() { return handle<tlv_record>(new tlv_record); }

    text_lines dump() const override
    {
        text_lines out;
        dump_header(out);
        dump_record_lines(Tag, *this, out);
        return out;
    }

private:
    tlv_record() = default;
};

using fw_start_tlv_type = tlv_record<0x01>;
using fw_fmt_tlv_type = tlv_record<0x02>;
using code_flow_tlv_type = tlv_record<0x03>;
using bd_addr_tlv_type = tlv_record<0x06>;
using rf_tlv_type = tlv_record<0x07>;
using pmu_tlv_type = tlv_record<0x08>;
using bb_tlv_type = tlv_record<0x09>;
using bat_sar_tlv_type = tlv_record<0x0A>;
using ft_mp_flow_tlv_type = tlv_record<0xEE>;
using fw_stop_tlv_type = tlv_record<0xEF>;
using mp_start_tlv_type = tlv_record<0xF0>;
using mp_fmt_tlv_type = tlv_record<0xF1>;
using mp_stop_tlv_type = tlv_record<0xFE>;

// MP information (tag 242), 13 bytes: application version a, b, c (one byte
// each) and d (u16); production date as BCD century, year, month, day; the
// device id (u32). Each decoder needs at least 13 value bytes, else it returns
// false with its outputs at their defaults.
class mp_info_tlv_type final : public tlv_base {
public:
    static constexpr std::uint8_t class_tag = 0xF2;
    static constexpr std::size_t value_size = 13;

    static handle<mp_info_tlv_type> create() { return handle<mp_info_tlv_type>(new mp_info_tlv_type); }

    text_lines dump() const override;

    // Defaults 255.
    [[nodiscard]] bool get_app_version(int& a, int& b, int& c, int& d) const;
    // Defaults 0xFFFF, 255, 255.
    [[nodiscard]] bool get_production_date(int& year, int& month, int& day) const;
    // Default 0xFFFFFFFF.
    [[nodiscard]] bool get_device_id(std::uint32_t& id) const;

private:
    mp_info_tlv_type() = default;
};

// The bytes of one record: [tag][length][value] (a value of at most 255 bytes).
byte_vector tlv_bytes(std::uint8_t tag, std::span<const std::uint8_t> value);

// A new, empty record of the tag's class; an empty handle for a tag that has
// no class (5, 11 to 237, 243 to 253, 255).
handle<tlv_base> create_tlv(std::uint8_t tag);

// Register entries of 3 bytes [u8 address, u16 value] (RF, PMU and each level
// of the TX power table). Whole entries from offset 0; a partial last entry is
// ignored. A record holds at most 84 entries (252 bytes).
[[nodiscard]] bool tlv_get_reg16(std::uint8_t address, const tlv_base& record, std::uint16_t& value);
[[nodiscard]] bool tlv_list_regs(byte_vector& out, const tlv_base& record);
[[nodiscard]] bool tlv_set_reg16(tlv_base& record, std::uint8_t address, std::uint16_t value);

// Register entries of 6 bytes [u16 address, u32 value] (baseband); at most 42.
[[nodiscard]] bool tlv_get_reg32(const tlv_base& record, std::uint16_t address, std::uint32_t& value);
[[nodiscard]] bool tlv_list_bb_regs(std::vector<std::uint16_t>& out, const tlv_base& record);
[[nodiscard]] bool tlv_set_reg32(tlv_base& record, std::uint16_t address, std::uint32_t value);

// Sets each entry that from lists, with the value found for it, in into; the
// first failure ends the copy with false (entries copied until then stay).
// A from without a whole entry: false.
[[nodiscard]] bool tlv_copy_regs(const tlv_base& from, tlv_base& into);
[[nodiscard]] bool tlv_copy_bb_regs(const tlv_base& from, tlv_base& into);

// A record per tag, in ascending tag order.
using tlv_map = std::map<std::uint32_t, handle<tlv_base>>;

// Reads a whole chain: the first record is taken as tag 1 whatever its byte,
// every later one by the tag byte that follows; the chain ends when fewer than
// two bytes follow a record or the next tag is 255. A tag without a class, a
// repeated tag or a record that fails to parse: false, out unchanged.
[[nodiscard]] bool parse_tlv_chain(const byte_vector& bytes, tlv_map& out);

}  // namespace zvbttool::zvbtdev::zvbteflash
