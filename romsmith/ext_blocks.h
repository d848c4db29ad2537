#pragma once
// Extension-data blocks: the typed records that devices of the
// extension-data class keep in their EEPROM behind the plain settings area.
// A block in the stream is {u16 id, u16 content length n, n content bytes},
// every integer big-endian. One class per block kind parses a block from the
// bytes that start at its id; construction never throws and sets `valid`
// and, where a rule gives one, `error_text`.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::romsmith::kw6301 {

// Block ids.
namespace ext_id {
inline constexpr std::uint16_t dev_id = 0x0100;
inline constexpr std::uint16_t ui_customer = 0x0200;
inline constexpr std::uint16_t depend = 0x0300;
inline constexpr std::uint16_t bit = 0x1000;
inline constexpr std::uint16_t multi_tone = 0x6000;
inline constexpr std::uint16_t voice_prompt = 0x6100;
inline constexpr std::uint16_t iap = 0x6200;
inline constexpr std::uint16_t rqlt = 0x7000;
inline constexpr std::uint16_t code_8051 = 0x8000;
inline constexpr std::uint16_t ability = 0x9000;
inline constexpr std::uint16_t ender = 0x9966;
inline constexpr std::uint16_t dsp = 0xD000;
inline constexpr std::uint16_t kw6304_dsp = 0xD001;
inline constexpr std::uint16_t eq = 0xD100;
inline constexpr std::uint16_t i2s = 0xD200;
}  // namespace ext_id

// Dependency rules of a Depend entry.
inline constexpr std::uint8_t rule_equal = 1;
inline constexpr std::uint8_t rule_greater = 2;
inline constexpr std::uint8_t rule_greater_equal = 3;

inline constexpr std::uint32_t no_device_key = 0xFFFFFFFF;

struct dependency {
    std::uint32_t version;
    std::uint8_t rule;
    friend bool operator==(const dependency&, const dependency&) = default;
};

struct bit_setting {
    std::uint8_t mask;
    std::uint8_t value;
    friend bool operator==(const bit_setting&, const bit_setting&) = default;
};

struct rf_setting {
    std::uint16_t mask;
    std::uint16_t value;
    friend bool operator==(const rf_setting&, const rf_setting&) = default;
};

using dependency_map = std::map<std::uint16_t, dependency>;    // block id -> required version and rule
using bit_map = std::map<std::uint16_t, bit_setting>;          // EEPROM address -> mask and value
using ability_map = std::map<std::uint16_t, std::uint32_t>;    // block id -> version
using rf_entry_map = std::map<std::uint8_t, rf_setting>;       // RF register -> mask and value
using eeprom_entry_map = std::map<std::uint16_t, bit_setting>; // EEPROM address -> mask and value

class ext_data_interface : public refcount {
public:
    std::string error_text;
    std::uint16_t block_id = 0;
    std::uint16_t content_length = 0;
    byte_vector content;
    bool valid = false;

    // The class's block id.
    virtual std::uint16_t id() const = 0;
    // 0, or the version field of the versioned kinds.
    virtual std::uint32_t version() const { return 0; }
    virtual std::uint32_t header_length() const { return 4; }
    // The stream bytes the block occupies.
    virtual std::uint32_t total_length() const = 0;

    // Reads on the content (big-endian). A failed read sets error_text to
    // "Not Correct Format" on a block that is not valid and to "Not Enough
    // Content" when the content is too short; read_u32 then gives all ones.
    [[nodiscard]] bool read_u8(std::size_t offset, std::uint8_t& out);
    [[nodiscard]] bool read_u16(std::size_t offset, std::uint16_t& out);
    [[nodiscard]] bool read_u32(std::size_t offset, std::uint32_t& out);
    // Content bytes [from, to); to before from fails without a text.
    [[nodiscard]] bool read_range(std::size_t from, std::size_t to, byte_vector& out);
    // Content bytes from there to the end.
    [[nodiscard]] bool read_tail(std::size_t from, byte_vector& out);

    // Appends id, length and content as they stood in the stream; a block
    // that is not valid appends only its four header bytes and gives false.
    [[nodiscard]] bool serialize(byte_vector& out) const;

protected:
    // The common parse of the bytes that start at the block's id.
    explicit ext_data_interface(std::span<const std::uint8_t> bytes);
    [[nodiscard]] bool check_room(std::size_t offset, std::size_t count);
};

using ext_block_handle = handle<ext_data_interface>;

class ext_dev_info final : public ext_data_interface {
public:
    explicit ext_dev_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::dev_id; }
    std::uint32_t header_length() const override { return 8; }
    std::uint32_t total_length() const override { return 8; }

    std::uint32_t device_key = no_device_key;
};

class ext_ui_info final : public ext_data_interface {
public:
    explicit ext_ui_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::ui_customer; }
    std::uint32_t total_length() const override { return 4 + static_cast<std::uint32_t>(data.size()); }

    byte_vector data;
};

class ext_depend_info final : public ext_data_interface {
public:
    explicit ext_depend_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::depend; }
    std::uint32_t total_length() const override { return 4 + 7 * static_cast<std::uint32_t>(dependencies.size()); }

    dependency_map dependencies;
};

class ext_bit_info final : public ext_data_interface {
public:
    explicit ext_bit_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::bit; }
    std::uint32_t total_length() const override { return 4 + 4 * static_cast<std::uint32_t>(bits.size()); }

    bit_map bits;
};

class ext_file_info final : public ext_data_interface {
public:
    explicit ext_file_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::ability; }
    std::uint32_t total_length() const override { return 4 + 6 * static_cast<std::uint32_t>(abilities.size()); }

    ability_map abilities;
};

class ext_ender_info final : public ext_data_interface {
public:
    explicit ext_ender_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::ender; }
    std::uint32_t total_length() const override { return 4; }
};

// A versioned payload: u32 version, u16 size, the payload.
class ext_payload_block : public ext_data_interface {
public:
    std::uint32_t version() const override { return block_version; }
    std::uint32_t header_length() const override { return 10; }
    std::uint32_t total_length() const override { return 10 + static_cast<std::uint32_t>(payload.size()); }

    std::uint32_t block_version = 0;
    std::uint16_t payload_size = 0;
    byte_vector payload;

protected:
    enum class size_rule { unchecked, content_fail, length_fail };
    ext_payload_block(std::span<const std::uint8_t> bytes, std::uint16_t expected_id, size_rule rule);
};

class ext_multi_tone_info final : public ext_payload_block {
public:
    explicit ext_multi_tone_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::multi_tone; }
};

class ext_voice_prompt_info final : public ext_payload_block {
public:
    explicit ext_voice_prompt_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::voice_prompt; }
};

class ext_iap_info final : public ext_payload_block {
public:
    explicit ext_iap_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::iap; }
};

class ext_eq_info final : public ext_payload_block {
public:
    explicit ext_eq_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::eq; }
};

class ext_i2s_info final : public ext_payload_block {
public:
    explicit ext_i2s_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::i2s; }
};

class ext_dsp_info final : public ext_payload_block {
public:
    explicit ext_dsp_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::dsp; }

    std::uint8_t patch_count = 0;
};

class ext_8051_info final : public ext_payload_block {
public:
    explicit ext_8051_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::code_8051; }

    std::uint8_t patch_count = 0;
};

class ext_kw6304_dsp_info final : public ext_payload_block {
public:
    explicit ext_kw6304_dsp_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::kw6304_dsp; }

    std::array<std::uint8_t, 3> patch_counts{};
};

class ext_rqlt_info final : public ext_data_interface {
public:
    explicit ext_rqlt_info(std::span<const std::uint8_t> bytes);
    std::uint16_t id() const override { return ext_id::rqlt; }
    std::uint32_t version() const override { return block_version; }
    std::uint32_t header_length() const override { return 10; }
    std::uint32_t total_length() const override { return 10 + payload_size; }

    std::uint32_t block_version = 0;
    std::uint16_t payload_size = 0;  // the declared size behind the 10-byte header
    rf_entry_map rf_entries;
    eeprom_entry_map eeprom_entries;
};

// A new block of the class for the id, parsed from bytes (which begin at the
// block's id and may run on past it); an empty handle for an id without a class.
ext_block_handle create_ext_block(std::uint16_t block_id, std::span<const std::uint8_t> bytes);

// "DEV_ID (0x0100)" ...; empty for 0x7000, 0xD001 and ids without a class.
std::string ext_block_name(std::uint16_t block_id);
// "%03d.%03d.%03d.%03d" over the version's bytes, most significant first.
std::string ext_version_text(std::uint32_t version);
// 0 "  ", 1 " == ", 2 " >  ", 3 " >= ", any other rule empty.
std::string ext_rule_text(std::uint8_t rule);

// The most patches the three kw6304 DSP counts may add up to.
inline constexpr unsigned kw6304_patch_limit = 36;

}  // namespace zvbttool::romsmith::kw6301
