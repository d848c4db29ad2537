// The extension-data block classes: the common parse of a block's header and
// each kind's rules for its content.

#include "romsmith/ext_blocks.h"

#include <algorithm>
#include <iterator>

#include "zvbttool/base/byte_order.h"

namespace zvbttool::romsmith::kw6301 {

namespace {

// Turns the bytes of one extension-data block into a typed object and judges them by the rules of
// its kind. The factory picks a class from the caller's id; the base constructor then takes the
// four header bytes and copies the content, and the derived constructor checks the id and decodes
// the content through the bounds-checked reads. Entry lists go through one shared loop, versioned
// payloads through one shared base class, and patch code also through a table-driven head check.
// All steps share valid and error_text: the base constructor alone sets valid to true, and later
// steps can only clear it. The last functions give display texts.
constexpr const char* text_version_fail = "parser version fail, please check format";
constexpr const char* text_length_fail = "parser content length fail, please check format";
constexpr const char* text_content_fail = "parser content fail, please check format";
constexpr const char* text_start_fail = "patch code start value fail, please check format";
constexpr const char* text_short_payload = "Not Enough Content";

// Lowest code addresses of the patch-code payloads.
constexpr std::uint16_t lowest_code_address = 0x087C;
constexpr std::uint16_t lowest_kw6304_code_address = 0x08BE;

struct block_name_row {
    std::uint16_t id;
    const char* name;
};

// The display names of the block kinds; 0x7000 and 0xD001 have none.
constexpr block_name_row block_names[] = {
    {ext_id::dev_id, "DEV_ID (0x0100)"},
    {ext_id::ui_customer, "UI Customer (0x0200)"},
    {ext_id::depend, "Depend (0x0300)"},
    {ext_id::bit, "BIT (0x1000)"},
    {ext_id::multi_tone, "Multi Tone (0x6000)"},
    {ext_id::voice_prompt, "Voice Prompt (0x6100)"},
    {ext_id::iap, "iAP (0x6200)"},
    {ext_id::code_8051, "8051 (0x8000)"},
    {ext_id::ability, "Ability (0x9000)"},
    {ext_id::ender, "Ender (0x9966)"},
    {ext_id::dsp, "DSP (0xD000)"},
    {ext_id::eq, "EQ (0xD100)"},
    {ext_id::i2s, "I2S (0xD200)"},
};

// Reads the content as entries of entry_size bytes with read_entry(offset,
// map) -> false on a bad entry; any failure empties the map and the block
// is not valid.
template <class Map, class Reader>
void read_entries(ext_data_interface& block, std::size_t entry_size, Map& entries, Reader read_entry)
{
    // A block already refused, for example for a foreign id, is not decoded and its map stays
    // empty. The constructors must therefore settle the id check before they call this.
    if (!block.valid)
        return;
    // With 7-byte entries, 14 content bytes hold two entries and 15 are refused. Empty content
    // passes and gives an empty map. This path records no error text.
    if (block.content_length % entry_size != 0) {
        block.valid = false;
        return;
    }
    for (std::size_t offset = 0; offset < block.content.size(); offset += entry_size) {
        // The entries read so far are dropped as well, so a map never shows part of a bad list.
        if (!read_entry(offset, entries)) {
            entries.clear();
            block.valid = false;
            return;
        }
    }
}

// Replaces a text that a failed read has already left, so the caller sees the reason of the kind
// and not the general "Not Enough Content".
void fail(ext_data_interface& block, const char* text)
{
    block.error_text = text;
    block.valid = false;
}

// The head every patch-code payload starts with: two start bytes, a code
// offset and a code length (big-endian) at their places.
struct patch_head_rule {
    // Must cover the two bytes at offset_at, the two at length_at and the last patch count that
    // the constructor reads afterwards, because none of those accesses checks the size again.
    std::size_t least_size;          // shorter payloads: "Not Enough Content"
    std::uint8_t first, second;      // start bytes
    std::size_t offset_at;           // code offset, at least lowest
    std::uint16_t lowest;
    const char* offset_text;
    std::size_t length_at;           // code length, neither 0 nor 0xFFFF
    const char* length_text;
};

// Start bytes at 0 and 1, code offset at 2 and 3, code length at 4 and 5, patch count at 6: seven
// bytes at least.
constexpr patch_head_rule dsp_head = {7, 0xAA, 0x55, 2, lowest_code_address,
                                      "patch code dsp offset fail, please check format", 4,
                                      "patch code dsp length fail, please check format"};
// The code offset lies at 39 and 40, the code length at 41 and 42, and the patch count at 43,
// hence 44 bytes.
constexpr patch_head_rule code_8051_head = {44, 0xAA, 0x55, 39, lowest_code_address,
                                            "patch code patch offset fail, please check format", 41,
                                            "patch code patch length fail, please check format"};
// The start bytes are in the opposite order to the other two rules. The last of the three patch
// counts lies at 72, hence 73 bytes.
constexpr patch_head_rule kw6304_dsp_head = {73, 0x55, 0xAA, 2, lowest_kw6304_code_address,
                                             "patch code dsp offset fail, please check format", 4,
                                             "patch code dsp length fail, please check format"};

// False (and the block failed with the rule's text) when the payload's head breaks the rule.
bool check_patch_head(ext_data_interface& block, const byte_vector& payload, const patch_head_rule& rule)
{
    // Has to come first, since the checks below index the payload directly.
    if (payload.size() < rule.least_size) {
        fail(block, text_short_payload);
        return false;
    }
    if (payload[0] != rule.first || payload[1] != rule.second) {
        fail(block, text_start_fail);
        return false;
    }
    // The lowest address itself is allowed: under dsp_head 0x087C passes and 0x087B fails.
    if (be16(payload, rule.offset_at) < rule.lowest) {
        fail(block, rule.offset_text);
        return false;
    }
    if (const auto length = be16(payload, rule.length_at); length == 0 || length == 0xFFFF) {
        fail(block, rule.length_text);
        return false;
    }
    return true;
}

}  // namespace

// ---- Common part ---------------------------------------------------------------

ext_data_interface::ext_data_interface(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) {
        error_text = "No Data";
        return;
    }
    // Fewer than four bytes cannot hold the id and the length. Past this check the subtraction of
    // 4 below cannot wrap around.
    if (bytes.size() <= 3) {
        error_text = "Not Correct Format";
        return;
    }
    block_id = be16(bytes.data());
    content_length = be16(bytes.data() + 2);
    // A header that declares 4 content bytes with only 2 behind it fails here. block_id and
    // content_length keep what was read, while content stays empty.
    if (bytes.size() - 4 < content_length) {
        error_text = "Not Enough Data";
        return;
    }
    // Copies exactly the declared length, so the input may run on into the next block and need not
    // outlive this object.
    content.assign(bytes.begin() + 4, bytes.begin() + 4 + content_length);
    valid = true;
}

bool ext_data_interface::check_room(std::size_t offset, std::size_t count)
{
    if (!valid) {
        error_text = "Not Correct Format";
        return false;
    }
    // Compares with the room left instead of adding offset and count, a sum that could wrap. For 6
    // content bytes, offset 4 with count 4 fails as 4 > 2; offset 6 with count 0 passes.
    if (offset > content.size() || count > content.size() - offset) {
        error_text = "Not Enough Content";
        return false;
    }
    return true;
}

bool ext_data_interface::read_u8(std::size_t offset, std::uint8_t& out)
{
    // On failure out keeps its old value, as in read_u16; read_u32 overwrites it instead.
    if (!check_room(offset, 1))
        return false;
    out = content[offset];
    return true;
}

bool ext_data_interface::read_u16(std::size_t offset, std::uint16_t& out)
{
    if (!check_room(offset, 2))
        return false;
    out = be16(content, offset);
    return true;
}

bool ext_data_interface::read_u32(std::size_t offset, std::uint32_t& out)
{
    if (!check_room(offset, 4)) {
        out = 0xFFFFFFFF;
        return false;
    }
    out = be32(content, offset);
    return true;
}

bool ext_data_interface::read_range(std::size_t from, std::size_t to, byte_vector& out)
{
    // Checked before the subtraction below, which would wrap to a huge count for a reversed range.
    if (to < from)
        return false;
    if (!check_room(from, to - from))
        return false;
    out.assign(content.begin() + static_cast<std::ptrdiff_t>(from), content.begin() + static_cast<std::ptrdiff_t>(to));
    return true;
}

bool ext_data_interface::read_tail(std::size_t from, byte_vector& out)
{
    // A count of 0 only asks that the start is not past the end; from equal to the content size
    // succeeds and gives an empty tail.
    if (!check_room(from, 0))
        return false;
    out.assign(content.begin() + static_cast<std::ptrdiff_t>(from), content.end());
    return true;
}

bool ext_data_interface::serialize(byte_vector& out) const
{
    put_be16(out, block_id);
    put_be16(out, content_length);
    if (!valid)
        return false;
    out.insert(out.end(), content.begin(), content.end());
    return true;
}

// ---- Fixed-layout kinds --------------------------------------------------------

ext_dev_info::ext_dev_info(std::span<const std::uint8_t> bytes) : ext_data_interface(bytes)
{
    // The key is read whenever the content holds one, also from a block whose
    // id or length makes it not valid.
    if (content.size() >= 4)
        device_key = be32(content, 0);
    // Content of 6 bytes still yields a key from its first four, but the block is not valid.
    valid = valid && block_id == ext_id::dev_id && content_length == 4;
}

ext_ui_info::ext_ui_info(std::span<const std::uint8_t> bytes) : ext_data_interface(bytes)
{
    valid = valid && block_id == ext_id::ui_customer;
    // data is filled only for a valid block, and total_length counts data, so a refused block
    // reports just its 4 header bytes.
    if (valid)
        data = content;
}

ext_depend_info::ext_depend_info(std::span<const std::uint8_t> bytes) : ext_data_interface(bytes)
{
    valid = valid && block_id == ext_id::depend;
    // An entry is a u16 id, a u32 version at +2 and a u8 rule at +6.
    read_entries(*this, 7, dependencies, [this](std::size_t offset, dependency_map& entries) {
        std::uint16_t id = 0;
        std::uint32_t version = 0;
        std::uint8_t rule = 0;
        if (!read_u16(offset, id) || !read_u32(offset + 2, version) || !read_u8(offset + 6, rule))
            return false;
        // Only rules 1 to 3 are accepted, so version_meets never gets another one from a parsed
        // block.
        if (rule < rule_equal || rule > rule_greater_equal)
            return false;
        // try_emplace reports false for an id already present, which makes a repeated id a bad
        // entry. total_length depends on this: it multiplies the map size by 7, and a silently
        // merged entry would make the block look 7 bytes shorter than it is in the stream.
        return entries.try_emplace(id, dependency{version, rule}).second;
    });
}

ext_bit_info::ext_bit_info(std::span<const std::uint8_t> bytes) : ext_data_interface(bytes)
{
    valid = valid && block_id == ext_id::bit;
    // An entry is a u16 address, a mask byte at +2 and a value byte at +3.
    read_entries(*this, 4, bits, [this](std::size_t offset, bit_map& entries) {
        std::uint16_t address = 0;
        std::uint8_t mask = 0;
        std::uint8_t value = 0;
        if (!read_u16(offset, address) || !read_u8(offset + 2, mask) || !read_u8(offset + 3, value))
            return false;
        // The value is a single bit state, 0 or 1; the mask may be any byte.
        if (value > 1)
            return false;
        return entries.try_emplace(address, bit_setting{mask, value}).second;
    });
}

ext_file_info::ext_file_info(std::span<const std::uint8_t> bytes) : ext_data_interface(bytes)
{
    valid = valid && block_id == ext_id::ability;
    // An entry is a u16 id and a u32 version at +2. As with the other lists, a repeated id refuses
    // the whole block and keeps total_length in step with the stream.
    read_entries(*this, 6, abilities, [this](std::size_t offset, ability_map& entries) {
        std::uint16_t id = 0;
        std::uint32_t version = 0;
        if (!read_u16(offset, id) || !read_u32(offset + 2, version))
            return false;
        return entries.try_emplace(id, version).second;
    });
}

ext_ender_info::ext_ender_info(std::span<const std::uint8_t> bytes) : ext_data_interface(bytes)
{
    valid = valid && block_id == ext_id::ender && content_length == 0;
}

// ---- Versioned payloads --------------------------------------------------------

ext_payload_block::ext_payload_block(std::span<const std::uint8_t> bytes, std::uint16_t expected_id, size_rule rule)
    : ext_data_interface(bytes)
{
    valid = valid && block_id == expected_id;
    if (!valid)
        return;
    // When fewer than four bytes are there, read_u32 leaves block_version at 0xFFFFFFFF, not at
    // its initial 0.
    if (!read_u32(0, block_version)) {
        fail(*this, text_version_fail);
        return;
    }
    if (!read_u16(4, payload_size)) {
        fail(*this, text_length_fail);
        return;
    }
    // The payload is everything behind the version and size fields, whatever size was declared.
    // Content of exactly 6 bytes gives an empty payload.
    if (!read_tail(6, payload)) {
        fail(*this, text_content_fail);
        return;
    }
    // The two size rules make the same comparison and differ only in the text they report. With
    // unchecked, payload_size just keeps the declared number. On a mismatch the payload stays
    // filled although the block is not valid.
    if (rule == size_rule::content_fail && payload.size() != payload_size) {
        fail(*this, text_content_fail);
        return;
    }
    if (rule == size_rule::length_fail && payload.size() != payload_size) {
        fail(*this, text_length_fail);
        return;
    }
}

ext_multi_tone_info::ext_multi_tone_info(std::span<const std::uint8_t> bytes)
    : ext_payload_block(bytes, ext_id::multi_tone, size_rule::unchecked)
{
}

ext_voice_prompt_info::ext_voice_prompt_info(std::span<const std::uint8_t> bytes)
    : ext_payload_block(bytes, ext_id::voice_prompt, size_rule::unchecked)
{
}

ext_iap_info::ext_iap_info(std::span<const std::uint8_t> bytes)
    : ext_payload_block(bytes, ext_id::iap, size_rule::unchecked)
{
}

ext_eq_info::ext_eq_info(std::span<const std::uint8_t> bytes)
    : ext_payload_block(bytes, ext_id::eq, size_rule::content_fail)
{
}

ext_i2s_info::ext_i2s_info(std::span<const std::uint8_t> bytes)
    : ext_payload_block(bytes, ext_id::i2s, size_rule::content_fail)
{
}

// Patch-code payloads: a payload too short for the fields its checks read is
// not valid.
ext_dsp_info::ext_dsp_info(std::span<const std::uint8_t> bytes)
    : ext_payload_block(bytes, ext_id::dsp, size_rule::length_fail)
{
    // The base constructor has no return value, so valid is the only sign that the payload may be
    // examined.
    if (!valid)
        return;
    if (!check_patch_head(*this, payload, dsp_head))
        return;
    // Index 6 is within the payload because dsp_head demands at least 7 bytes.
    patch_count = payload[6];
}

ext_8051_info::ext_8051_info(std::span<const std::uint8_t> bytes)
    : ext_payload_block(bytes, ext_id::code_8051, size_rule::content_fail)
{
    if (!valid)
        return;
    if (!check_patch_head(*this, payload, code_8051_head))
        return;
    patch_count = payload[43];
}

ext_kw6304_dsp_info::ext_kw6304_dsp_info(std::span<const std::uint8_t> bytes)
    : ext_payload_block(bytes, ext_id::kw6304_dsp, size_rule::length_fail)
{
    if (!valid)
        return;
    if (!check_patch_head(*this, payload, kw6304_dsp_head))
        return;
    patch_counts = {payload[6], payload[39], payload[72]};
    // Summed in full width: counts that wrap a byte are over the limit too.
    const unsigned total = unsigned{patch_counts[0]} + patch_counts[1] + patch_counts[2];
    if (total > kw6304_patch_limit) {
        fail(*this, "total patch number over range, please check format");
        return;
    }
}

// ---- RQLT tables ---------------------------------------------------------------

ext_rqlt_info::ext_rqlt_info(std::span<const std::uint8_t> bytes) : ext_data_interface(bytes)
{
    valid = valid && block_id == ext_id::rqlt;
    if (!valid)
        return;
    if (!read_u32(0, block_version)) {
        fail(*this, text_version_fail);
        return;
    }
    if (!read_u16(4, payload_size)) {
        fail(*this, text_length_fail);
        return;
    }

    // Clears both tables, so an error in the EEPROM part also drops RF entries that were read
    // without trouble.
    auto content_fail = [this] {
        rf_entries.clear();
        eeprom_entries.clear();
        fail(*this, text_content_fail);
    };
    std::uint16_t rf_count = 0;
    if (!read_u16(6, rf_count)) {
        content_fail();
        return;
    }
    // RF entries are 5 bytes: register, mask at +1, value at +3. They start right behind the
    // count.
    std::size_t offset = 8;
    for (std::uint16_t i = 0; i < rf_count; ++i, offset += 5) {
        std::uint8_t reg = 0;
        rf_setting entry{};
        // The reads must succeed before the insert is tried; a repeated register fails the block
        // like a short read does.
        if (!read_u8(offset, reg) || !read_u16(offset + 1, entry.mask) || !read_u16(offset + 3, entry.value) ||
            !rf_entries.try_emplace(reg, entry).second) {
            content_fail();
            return;
        }
    }
    std::uint16_t eeprom_count = 0;
    // The position of this count depends on the RF table: two RF entries put it at 8 + 2 * 5 = 18,
    // and the first EEPROM entry at 20.
    if (!read_u16(offset, eeprom_count)) {
        content_fail();
        return;
    }
    offset += 2;
    for (std::uint16_t i = 0; i < eeprom_count; ++i, offset += 4) {
        std::uint16_t address = 0;
        bit_setting entry{};
        // Unlike in a BIT block, the value may be any byte here.
        if (!read_u16(offset, address) || !read_u8(offset + 2, entry.mask) || !read_u8(offset + 3, entry.value) ||
            !eeprom_entries.try_emplace(address, entry).second) {
            content_fail();
            return;
        }
    }
}

// ---- Factory and texts ---------------------------------------------------------

ext_block_handle create_ext_block(std::uint16_t block_id, std::span<const std::uint8_t> bytes)
{
    // The id chooses only the class; the constructor still compares the id found in the bytes. A
    // mismatch gives a block that is not valid, not an empty handle, so callers have to check
    // both.
    switch (block_id) {
    case ext_id::dev_id: return ext_block_handle(new ext_dev_info(bytes));
    case ext_id::ui_customer: return ext_block_handle(new ext_ui_info(bytes));
    case ext_id::depend: return ext_block_handle(new ext_depend_info(bytes));
    case ext_id::bit: return ext_block_handle(new ext_bit_info(bytes));
    case ext_id::multi_tone: return ext_block_handle(new ext_multi_tone_info(bytes));
    case ext_id::voice_prompt: return ext_block_handle(new ext_voice_prompt_info(bytes));
    case ext_id::iap: return ext_block_handle(new ext_iap_info(bytes));
    case ext_id::rqlt: return ext_block_handle(new ext_rqlt_info(bytes));
    case ext_id::code_8051: return ext_block_handle(new ext_8051_info(bytes));
    case ext_id::ability: return ext_block_handle(new ext_file_info(bytes));
    case ext_id::ender: return ext_block_handle(new ext_ender_info(bytes));
    case ext_id::dsp: return ext_block_handle(new ext_dsp_info(bytes));
    case ext_id::kw6304_dsp: return ext_block_handle(new ext_kw6304_dsp_info(bytes));
    case ext_id::eq: return ext_block_handle(new ext_eq_info(bytes));
    case ext_id::i2s: return ext_block_handle(new ext_i2s_info(bytes));
    default: return nullptr;
    }
}

std::string ext_block_name(std::uint16_t block_id)
{
    const auto row = std::find_if(std::begin(block_names), std::end(block_names),
                                  [&](const block_name_row& r) { return r.id == block_id; });
    return row == std::end(block_names) ? std::string() : std::string(row->name);
}

std::string ext_version_text(std::uint32_t version)
{
    return format_string("%03u.%03u.%03u.%03u", version >> 24, (version >> 16) & 0xFF, (version >> 8) & 0xFF,
                         version & 0xFF);
}

std::string ext_rule_text(std::uint8_t rule)
{
    // The rule number is the index, so the order must follow the rule_ constants.
    static constexpr const char* texts[] = {"  ", " == ", " >  ", " >= "};
    return rule < std::size(texts) ? std::string(texts[rule]) : std::string();
}

}  // namespace zvbttool::romsmith::kw6301
