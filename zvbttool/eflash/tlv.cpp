/*
 * Parses, edits, prints and serialises single records of the form tag, length byte, value, and
 * walks whole chains of them. A record keeps its raw bytes, value and length in step, and parse
 * also notes the tag that follows, which parse_tlv_chain uses to choose the type of the next
 * record. Register tables share one template that differs only in the widths of address and value.
 * It edits a copy of the value and parses the result back into the record, so a change that is
 * refused for its size leaves the record as it was.
 */
#include "zvbttool/eflash/tlv.h"

#include <algorithm>

#include "zvbttool/base/byte_order.h"
#include "zvbttool/eflash/tx_power.h"

namespace zvbttool::zvbtdev::zvbteflash {

namespace {

// A register table record never reaches 254 value bytes, so a chain rebuilt
// from it always leaves room in the length byte.
constexpr std::size_t reg_value_limit = 254;

// The caller guarantees size readable bytes. More than four would push the first ones out of the
// result.
std::uint32_t read_be(const std::uint8_t* p, std::size_t size)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

void put_be(byte_vector& out, std::uint32_t v, std::size_t size)
{
    // The test looks at i before lowering it, so the body runs from size - 1 down to 0: 0x1234 in
    // two bytes gives 12 34.
    for (std::size_t i = size; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Register entries [address][value], both big-endian: 1 + 2 bytes in the RF,
// PMU and TX power levels, 2 + 4 bytes in the baseband record.
template <std::size_t AddressBytes, std::size_t ValueBytes>
struct reg_entries {
    static constexpr std::size_t entry_size = AddressBytes + ValueBytes;

    // Whole entries only: 8 bytes of three-byte entries count as 2, and the last two bytes are
    // ignored.
    static std::size_t count(const byte_vector& value) { return value.size() / entry_size; }
    static std::uint32_t address(const byte_vector& value, std::size_t i)
    {
        return read_be(value.data() + i * entry_size, AddressBytes);
    }
    static std::uint32_t reg(const byte_vector& value, std::size_t i)
    {
        return read_be(value.data() + i * entry_size + AddressBytes, ValueBytes);
    }

    // The first entry with the address wins, and out is left alone when there is none.
    static bool get(const tlv_base& record, std::uint32_t address_wanted, std::uint32_t& out)
    {
        const byte_vector& value = record.value();
        for (std::size_t i = 0; i < count(value); ++i) {
            if (address(value, i) == address_wanted) {
                out = reg(value, i);
                return true;
            }
        }
        return false;
    }

    template <class Address>
    static bool list(std::vector<Address>& out, const tlv_base& record)
    {
        out.clear();
        const byte_vector& value = record.value();
        // An empty table is reported as false, so for_each and copy fail on it too.
        if (value.size() < entry_size)
            return false;
        // A repeated address is listed as often as it occurs. Address must be wide enough for
        // AddressBytes, or the cast would drop high bits.
        for (std::size_t i = 0; i < count(value); ++i)
            out.push_back(static_cast<Address>(address(value, i)));
        return true;
    }

    // Calls fn(address, value) for each listed address with the value found
    // for it (the first entry's for a repeated address) until fn says false.
    // False when the record has no whole entry or fn stopped the walk.
    template <class Fn>
    static bool for_each(const tlv_base& record, Fn fn)
    {
        // The addresses are collected before fn runs, so fn may change the record without
        // upsetting the walk.
        std::vector<std::uint32_t> addresses;
        if (!list(addresses, record))
            return false;
        for (std::uint32_t a : addresses) {
            std::uint32_t v = 0;
            if (!get(record, a, v) || !fn(a, v))
                return false;
        }
        return true;
    }

    // Both arguments can be the same object, since a merge between blocks may share a record. Each
    // step then writes back the value it has just read.
    static bool copy(const tlv_base& from, tlv_base& into)
    {
        return for_each(from, [&](std::uint32_t address, std::uint32_t v) { return set(into, address, v); });
    }

    static bool set(tlv_base& record, std::uint32_t address_wanted, std::uint32_t v)
    {
        // A copy: the record itself changes only in the parse call at the end.
        byte_vector value = record.value();
        // A partial last entry (a record read from a chip) would put a new
        // entry out of step with the whole ones: such a record is not changed.
        if (value.size() % entry_size != 0)
            return false;
        bool found = false;
        // Stops at the first match, the same entry that get reads. Later entries with the same
        // address keep their old values.
        for (std::size_t i = 0; i < count(value) && !found; ++i) {
            if (address(value, i) != address_wanted)
                continue;
            byte_vector bytes;
            put_be(bytes, v, ValueBytes);
            // The offset skips the entry's address bytes, so only the value is overwritten.
            std::copy(bytes.begin(), bytes.end(), value.begin() + static_cast<std::ptrdiff_t>(i * entry_size + AddressBytes));
            found = true;
        }
        if (!found) {
            put_be(value, address_wanted, AddressBytes);
            put_be(value, v, ValueBytes);
        }
        // Three-byte entries fit up to 84 (252 bytes) and six-byte entries up to 42 (also 252);
        // one more of either is refused.
        if (value.size() >= reg_value_limit)
            return false;
        // The tag for the rebuilt record comes from raw()[0], so a record without a header cannot
        // be changed.
        if (record.raw().size() < 2)
            return false;
        // Parsing the rebuilt bytes renews raw, value and length together and runs check again.
        // Nothing follows these bytes, so next() becomes tlv_end_tag.
        return record.parse(tlv_bytes(record.raw()[0], value));
    }
};

using reg16_entries = reg_entries<1, 2>;
using reg32_entries = reg_entries<2, 4>;

// One line per listed address with the value found for it.
template <class Entries>
void dump_reg_lines(const tlv_base& record, const char* format, text_lines& out)
{
    // The callback never stops the walk. A record without a whole entry adds no lines, which is
    // why the result is not used.
    Entries::for_each(record, [&](std::uint32_t address, std::uint32_t v) {
        out.push_back(format_string(format, address, v));
        return true;
    });
}

// Title line, then two value bytes under their names.
void two_byte_lines(const byte_vector& v, const char* title, const char* first, const char* second, text_lines& out)
{
    if (v.size() < 2)
        return;
    out.push_back(title);
    out.push_back(format_string(first, v[0]));
    out.push_back(format_string(second, v[1]));
}

// "# E N D" of the stop records, each byte as a character.
std::string four_chars(const char* title, const byte_vector& v)
{
    // Reads four bytes without a test; the caller checks the size first.
    return format_string("%s : %c %c %c %c", title, v[0], v[1], v[2], v[3]);
}

}  // namespace

bool tlv_base::check() { return true; }

bool tlv_base::parse(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2)
        return false;
    tag_ = bytes[0];
    length_ = bytes[1];
    // Computed as size_t because a full length byte gives 255 + 2 = 257, which a byte cannot hold.
    const std::size_t size = std::size_t{length_} + 2;
    if (bytes.size() < size)
        return false;
    raw_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    value_.assign(raw_.begin() + 2, raw_.end());
    // A following record needs at least its tag and length. A single byte left over counts as the
    // end: a six-byte record in a seven-byte span has no next one.
    next_ = bytes.size() >= size + 2 ? bytes[size] : tlv_end_tag;
    // Comes last so that the check sees the fields already filled.
    return check();
}

bool tlv_base::set_value(const byte_vector& value)
{
    if (value.size() > tlv_max_value)
        return false;
    value_ = value;
    length_ = static_cast<std::uint8_t>(value.size());
    if (raw_.size() < 2)
        raw_.resize(3, 0);
    raw_[1] = length_;
    // Cut back to tag and length before the new value is appended, so no byte of a longer old
    // value remains. The tag byte and next() are not touched.
    raw_.resize(2);
    raw_.insert(raw_.end(), value.begin(), value.end());
    return true;
}

void tlv_base::dump_header(text_lines& out) const
{
    out.push_back(std::string(54, '~'));
    out.push_back(format_string("    ID : %02X", tag_));
    out.push_back(format_string("Length : %02X", length_));
    out.push_back("Values : ");
    // Sixteen bytes to a row, the last one shorter: 20 bytes give rows of 16 and 4. An empty value
    // gives no row.
    for (std::size_t at = 0; at < value_.size(); at += 16) {
        std::string line;
        for (std::size_t i = at; i < std::min(at + 16, value_.size()); ++i)
            line += format_string("%02X ", value_[i]);
        out.push_back(line);
    }
}

// The layout is picked by class_tag, not by the tag byte in the record. A tag without a case adds
// no lines, and values too short for their layout lose the lines that would read past the end.
void dump_record_lines(std::uint8_t class_tag, const tlv_base& record, text_lines& out)
{
    const byte_vector& v = record.value();
    switch (class_tag) {
    case fw_start_tlv_type::class_tag:
    case mp_start_tlv_type::class_tag:
        out.push_back("Contents : ");
        // The offset is a big-endian 32-bit number and the line shows its low half: 00 00 00 25
        // prints as 0x0025.
        if (v.size() >= 4)
            out.push_back(format_string(class_tag == fw_start_tlv_type::class_tag ? "FW Stop Offset Value : 0x%04X"
                                                                                  : "MP Stop Offset Value : 0x%04X",
                                        be16(v, 2)));
        return;
    case fw_fmt_tlv_type::class_tag:
        two_byte_lines(v, "FW Format Version", "Main Version is 0x%02X", "Sub Version is 0x%02X", out);
        return;
    case code_flow_tlv_type::class_tag:
        // Only 1 selects the EFLASH text; every other value prints as ROM code.
        if (!v.empty())
            out.push_back(format_string("Rom Code Flow Control is %s", v[0] == 1 ? "Run EFLASH Code" : "Run Rom Code"));
        return;
    case bd_addr_tlv_type::class_tag:
        // The address is stored with its lowest byte first and printed from the other end: 66 55
        // 44 33 22 11 reads 11:22:33:44:55:66.
        if (v.size() >= 6)
            out.push_back(format_string("BD ADDR is %02X:%02X:%02X:%02X:%02X:%02X", v[5], v[4], v[3], v[2], v[1], v[0]));
        return;
    case rf_tlv_type::class_tag:
        out.push_back("RF Contents : ");
        dump_reg_lines<reg16_entries>(record, "REG ADDR : 0x%02X, Value : 0x%04X", out);
        return;
    case pmu_tlv_type::class_tag:
        out.push_back("PMU Contents : ");
        dump_reg_lines<reg16_entries>(record, "REG ADDR : 0x%02X, Value : 0x%04X", out);
        return;
    case bb_tlv_type::class_tag:
        out.push_back("BB Contents : ");
        // The address width is a minimum, so a 16-bit address prints in full: 0x0123 appears as
        // 0x123.
        dump_reg_lines<reg32_entries>(record, "REG ADDR : 0x%02X, Value : 0x%08X", out);
        return;
    case bat_sar_tlv_type::class_tag:
        out.push_back("BAT SAR Contents : ");
        if (v.size() < 4)
            return;
        out.push_back(format_string("SAR_3V6 Value : 0x%04X", be16(v, 0)));
        out.push_back(format_string("SAR_1V8 Value : 0x%04X", be16(v, 2)));
        return;
    case ft_mp_flow_tlv_type::class_tag:
        two_byte_lines(v, "FT MP Flow Version", "MP Flow Value is 0x%02X", "FT Flow Value is 0x%02X", out);
        return;
    case fw_stop_tlv_type::class_tag:
    case mp_stop_tlv_type::class_tag:
        out.push_back("Contents : ");
        if (v.size() >= 4)
            out.push_back(four_chars(class_tag == fw_stop_tlv_type::class_tag ? "FW Stop Value" : "MP Stop Value", v));
        return;
    case mp_fmt_tlv_type::class_tag:
        out.push_back("Contents : ");
        if (v.size() < 2)
            return;
        out.push_back(format_string("MP Format Main Version : 0x%02X", v[0]));
        out.push_back(format_string("MP Format Sub  Version : 0x%02X", v[1]));
        return;
    default:
        return;
    }
}

// The three getters apply the same length test, so a value that is too short ends the text after
// the format line.
text_lines mp_info_tlv_type::dump() const
{
    text_lines out;
    dump_header(out);
    out.push_back("Contents : ");
    out.push_back(format_string("Format Version : 0x%02X", class_tag));
    int a = 0, b = 0, c = 0, d = 0;
    if (!get_app_version(a, b, c, d))
        return out;
    out.push_back(format_string("MP Application Version : %d.%d.%d.%d", a, b, c, d));
    int year = 0, month = 0, day = 0;
    if (!get_production_date(year, month, day))
        return out;
    out.push_back(format_string("Production Date : %04d//%02d//%02d", year, month, day));
    std::uint32_t id = 0;
    if (!get_device_id(id))
        return out;
    out.push_back(format_string("Device ID : 0x%08X", id));
    return out;
}

bool mp_info_tlv_type::get_app_version(int& a, int& b, int& c, int& d) const
{
    a = b = c = d = 255;
    // One test covers the whole layout: three version bytes, a two-byte fourth part, four date
    // bytes and the device id at offset 9.
    if (value().size() < value_size)
        return false;
    a = value()[0];
    b = value()[1];
    c = value()[2];
    // The bytes 01 02 03 00 04 give version 1.2.3.4.
    d = be16(value(), 3);
    return true;
}

bool mp_info_tlv_type::get_production_date(int& year, int& month, int& day) const
{
    year = 0xFFFF;
    month = day = 255;
    if (value().size() < value_size)
        return false;
    // Undoes the BCD coding, 0x25 giving 2 * 10 + 5 = 25. Half bytes above 9 are not rejected:
    // 0x1A gives 20.
    const auto bcd = [](std::uint8_t x) { return (x >> 4) * 10 + (x & 0x0F); };
    // The century and the year within it are separate bytes: 20 24 gives 20 * 100 + 24 = 2024.
    year = bcd(value()[5]) * 100 + bcd(value()[6]);
    month = bcd(value()[7]);
    day = bcd(value()[8]);
    return true;
}

bool mp_info_tlv_type::get_device_id(std::uint32_t& id) const
{
    id = 0xFFFFFFFF;
    if (value().size() < value_size)
        return false;
    id = be32(value(), 9);
    return true;
}

byte_vector tlv_bytes(std::uint8_t tag, std::span<const std::uint8_t> value)
{
    byte_vector bytes(value.size() + 2);
    bytes[0] = tag;
    // The length is cut to one byte, so callers must limit the value first: 256 bytes would be
    // given the length 0.
    bytes[1] = static_cast<std::uint8_t>(value.size());
    std::copy(value.begin(), value.end(), bytes.begin() + 2);
    return bytes;
}

// Loading a chain and adding a record to a block both create records here, so a record type needs
// a case in this switch to work in either. An unlisted tag gives an empty handle, which callers
// must test.
handle<tlv_base> create_tlv(std::uint8_t tag)
{
    switch (tag) {
    case fw_start_tlv_type::class_tag: return fw_start_tlv_type::create();
    case fw_fmt_tlv_type::class_tag: return fw_fmt_tlv_type::create();
    case code_flow_tlv_type::class_tag: return code_flow_tlv_type::create();
    case tx_pwr_level_type::class_tag: return tx_pwr_level_type::create();
    case bd_addr_tlv_type::class_tag: return bd_addr_tlv_type::create();
    case rf_tlv_type::class_tag: return rf_tlv_type::create();
    case pmu_tlv_type::class_tag: return pmu_tlv_type::create();
    case bb_tlv_type::class_tag: return bb_tlv_type::create();
    case bat_sar_tlv_type::class_tag: return bat_sar_tlv_type::create();
    case ft_mp_flow_tlv_type::class_tag: return ft_mp_flow_tlv_type::create();
    case fw_stop_tlv_type::class_tag: return fw_stop_tlv_type::create();
    case mp_start_tlv_type::class_tag: return mp_start_tlv_type::create();
    case mp_fmt_tlv_type::class_tag: return mp_fmt_tlv_type::create();
    case mp_info_tlv_type::class_tag: return mp_info_tlv_type::create();
    case mp_stop_tlv_type::class_tag: return mp_stop_tlv_type::create();
    default: return {};
    }
}

bool tlv_get_reg16(std::uint8_t address, const tlv_base& record, std::uint16_t& value)
{
    std::uint32_t v = 0;
    if (!reg16_entries::get(record, address, v))
        return false;
    // Nothing is lost in the cast, as these entries hold two value bytes.
    value = static_cast<std::uint16_t>(v);
    return true;
}

bool tlv_list_regs(byte_vector& out, const tlv_base& record) { return reg16_entries::list(out, record); }

bool tlv_set_reg16(tlv_base& record, std::uint8_t address, std::uint16_t value)
{
    return reg16_entries::set(record, address, value);
}

// Takes the record first and the address second, the reverse of tlv_get_reg16.
bool tlv_get_reg32(const tlv_base& record, std::uint16_t address, std::uint32_t& value)
{
    return reg32_entries::get(record, address, value);
}

bool tlv_list_bb_regs(std::vector<std::uint16_t>& out, const tlv_base& record)
{
    return reg32_entries::list(out, record);
}

bool tlv_set_reg32(tlv_base& record, std::uint16_t address, std::uint32_t value)
{
    return reg32_entries::set(record, address, value);
}

// The tags are not looked at, so the caller must pass records with three-byte entries; the
// baseband copier below expects six-byte ones.
bool tlv_copy_regs(const tlv_base& from, tlv_base& into) { return reg16_entries::copy(from, into); }

bool tlv_copy_bb_regs(const tlv_base& from, tlv_base& into) { return reg32_entries::copy(from, into); }

bool parse_tlv_chain(const byte_vector& bytes, tlv_map& out)
{
    tlv_map records;
    std::span<const std::uint8_t> rest(bytes);
    std::uint8_t expected = fw_start_tlv_type::class_tag;
    do {
        handle<tlv_base> record = create_tlv(expected);
        if (!record)
            return false;
        if (!record->parse(rest))
            return false;
        // A tag that appears twice makes the whole chain invalid. As each round must add a new
        // known tag, this also limits the number of rounds.
        if (records.count(expected) != 0)
            return false;
        records[expected] = record;
        // A successful parse proves that length + 2 bytes were there, so the subspan stays within
        // range.
        rest = rest.subspan(std::size_t{record->length()} + 2);
        // The walk does not stop at the firmware stop record: if an MP start record follows it,
        // the MP chain goes into the same map. Bytes after the end tag are not read.
        expected = record->next();
    } while (expected != tlv_end_tag);
    // out is assigned only once the whole chain has been read, so a failure leaves it unchanged.
    out = std::move(records);
    return true;
}

}  // namespace zvbttool::zvbtdev::zvbteflash
