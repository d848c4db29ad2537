/*
 * Builds and parses the memory image of a tag that carries Bluetooth out-of-band pairing data. The
 * data is nested in three layers: a TLV block holds an NDEF message, a record of that message
 * holds the payload, and the payload holds the device address and a list of typed items. Building
 * starts from the payload and wraps it outwards, while parsing starts at the TLV blocks and hands
 * each inner range to the next layer. Every parsing layer checks lengths against the range it was
 * given before it reads. Results count only when the outermost call returns true.
 */
#include "benchrun/instruments/acr122/ndef_oob.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

constexpr std::string_view oob_type = "application/vnd.bluetooth.ep.oob";
// The type length goes into a single byte of the record and counts towards the size limits below.
static_assert(oob_type.size() == 32);

constexpr std::uint8_t tlv_null = 0x00;
constexpr std::uint8_t tlv_lock_control = 0x01;
constexpr std::uint8_t tlv_memory_control = 0x02;
constexpr std::uint8_t tlv_ndef_message = 0x03;
constexpr std::uint8_t tlv_proprietary = 0xFD;
constexpr std::uint8_t tlv_terminator = 0xFE;

// The bits of a record's header byte; the low three bits hold the type name format.
constexpr std::uint8_t flag_mb = 0x80;
constexpr std::uint8_t flag_me = 0x40;
constexpr std::uint8_t flag_cf = 0x20;
constexpr std::uint8_t flag_sr = 0x10;
constexpr std::uint8_t flag_il = 0x08;
constexpr std::uint8_t tnf_mask = 0x07;
constexpr std::uint8_t tnf_empty = 0;
constexpr std::uint8_t tnf_media_type = 2;
constexpr std::uint8_t tnf_unknown = 5;
constexpr std::uint8_t tnf_unchanged = 6;
constexpr std::uint8_t tnf_reserved = 7;

// The one-byte lengths: the payload byte of a short record, and the TLV's
// length byte (0xFF announces a three-byte length, so 254 is the most).
constexpr std::size_t max_payload = 254;
constexpr std::size_t max_tlv_length = 254;
constexpr std::size_t record_header = 3;  // header, type length, payload length

constexpr std::size_t address_bytes = 6;

}  // namespace

// Lays out a two-byte total length, the six address bytes and then the items, with numbers lowest
// byte first: address 0x112233445566 is stored as 66 55 44 33 22 11. Each item is a length, a type
// and its data. The length covers the type but not itself, so an item can hold at most 254 data
// bytes.
std::vector<std::uint8_t> build_oob_payload(const oob_items& items, std::uint64_t bd_address)
{
    std::vector<std::uint8_t> payload;
    // Room for the total length, which is known only after the items are in.
    for (int i = 0; i < 2; ++i)
        payload.push_back(0);
    for (std::size_t i = 0; i < address_bytes; ++i)
        payload.push_back(static_cast<std::uint8_t>(bd_address >> (8 * i)));
    for (const auto& [type, data] : items) {
        payload.push_back(static_cast<std::uint8_t>(1 + data.size()));
        payload.push_back(type);
        payload.insert(payload.end(), data.begin(), data.end());
    }
    // The total includes its own two bytes: the address and one item of 3 data bytes give 2 + 6 +
    // 5 = 13.
    const std::size_t total = payload.size();
    payload[0] = static_cast<std::uint8_t>(total);
    payload[1] = static_cast<std::uint8_t>(total >> 8);
    return payload;
}

// Returns exactly data_size bytes, ready to be written from the first data page, or nothing if the
// content does not fit.
std::vector<std::uint8_t> build_ndef_oob(const oob_items& items, std::size_t data_size, std::uint64_t bd_address)
{
    // Tags are written in 4-byte pages, and write_verify refuses any other count.
    if (data_size % 4 != 0)
        return {};
    const std::vector<std::uint8_t> payload = build_oob_payload(items, bd_address);
    if (payload.size() > max_payload) {
        get_trace_printer()("[ERROR] oob size fail, size is 0x%x", static_cast<unsigned>(payload.size()));
        return {};
    }
    // This is the tighter limit: 3 + 32 leaves 219 payload bytes within the 254 of the TLV,
    // although a short record alone could carry more.
    const std::size_t record_length = record_header + oob_type.size() + payload.size();
    // The TLV's length is one byte: a longer message would be cut and no
    // reader could parse the tag.
    if (record_length > max_tlv_length) {
        get_trace_printer()("[ERROR] ndef message too long for the tag TLV, length is 0x%x",
                            static_cast<unsigned>(record_length));
        return {};
    }
    std::vector<std::uint8_t> image;
    image.reserve(std::max(data_size, record_length + 3));
    // One record is the whole message, so it carries both the begin and the end flag; with the
    // short-record flag and the media type the header byte becomes 0xD2.
    image.assign({tlv_ndef_message, static_cast<std::uint8_t>(record_length),
                  flag_mb | flag_me | flag_sr | tnf_media_type, static_cast<std::uint8_t>(oob_type.size()),
                  static_cast<std::uint8_t>(payload.size())});
    image.insert(image.end(), oob_type.begin(), oob_type.end());
    image.insert(image.end(), payload.begin(), payload.end());
    image.push_back(tlv_terminator);
    // The message needs three more bytes for the TLV type, its length and the terminator. Without
    // items the record is 3 + 32 + 8 = 43 bytes and the image 46, so the smallest data_size is 48.
    if (image.size() > data_size)
        return {};
    // The zero padding follows the terminator, where parse_tag_tlv has already stopped.
    image.resize(data_size, 0);
    return image;
}

// Reads the layout written by build_oob_payload. The address is stored before the items are
// checked, so a false result can leave the outputs partly filled.
bool parse_payload(const std::uint8_t* payload, std::size_t length, std::uint64_t& bd_address, oob_items& items)
{
    // At least the length field and the address, 8 bytes, must be there; a payload without items
    // is valid.
    if (payload == nullptr || length <= 2 + address_bytes - 1) {
        get_trace_printer()("[ERROR] parse_payload data fail, length is 0x%x", static_cast<unsigned>(length));
        get_trace_printer()("[ERROR] parse_payload data fail, buf is 0x%x",
                            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(payload)));
        return false;
    }
    // The length field (bytes 0 and 1) is not relied on.
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < address_bytes; ++i)
        address |= static_cast<std::uint64_t>(payload[2 + i]) << (8 * i);
    bd_address = address;
    std::size_t at = 2 + address_bytes;
    while (at < length) {
        const std::size_t item_length = payload[at];
        // A zero length would leave no room for the type byte. For an item at offset 8 of a
        // 14-byte payload at most 14 - 8 - 1 = 5 is accepted, which is the type and 4 data bytes.
        if (item_length == 0 || item_length > length - at - 1)
            return false;
        const std::uint8_t type = payload[at + 1];
        // An item of a type seen before replaces the earlier one.
        items[type] = std::vector<std::uint8_t>(payload + at + 2, payload + at + 1 + item_length);
        at += 1 + item_length;
    }
    return true;
}

// Walks the records one after another and skips those of other types. True therefore means a
// well-formed message, not that an address was found; bd_address stays untouched without a
// matching record.
bool parse_record_hdr(const std::uint8_t* message, std::size_t length, std::uint64_t& bd_address, oob_items& items)
{
    if (message == nullptr || length == 0) {
        get_trace_printer()("[ERROR] parse_record_hdr data fail, length is 0x%x", static_cast<unsigned>(length));
        get_trace_printer()("[ERROR] parse_record_hdr data fail, buf is 0x%x",
                            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(message)));
        return false;
    }
    std::size_t at = 0;
    while (at < length) {
        const std::size_t start = at;
        if (length - at < 2)
            return false;
        const std::uint8_t header = message[at];
        const std::size_t type_length = message[at + 1];
        at += 2;
        const std::uint8_t tnf = header & tnf_mask;
        if ((header & flag_cf) != 0 &&
            (type_length != 0 || (header & flag_il) != 0 || tnf != tnf_unchanged || (header & flag_me) != 0))
            return false;
        std::size_t payload_length = 0;
        // A short record has a one-byte payload length, others have four bytes with the highest
        // first: 00 00 01 2C is 300.
        if ((header & flag_sr) != 0) {
            if (length - at < 1)
                return false;
            payload_length = message[at];
            at += 1;
        } else {
            if (length - at < 4)
                return false;
            payload_length = (static_cast<std::size_t>(message[at]) << 24) |
                             (static_cast<std::size_t>(message[at + 1]) << 16) |
                             (static_cast<std::size_t>(message[at + 2]) << 8) | message[at + 3];
            at += 4;
        }
        std::size_t id_length = 0;
        if ((header & flag_il) != 0) {
            if (length - at < 1)
                return false;
            id_length = message[at];
            at += 1;
        }
        if (tnf == tnf_empty && (type_length != 0 || id_length != 0 || payload_length != 0))
            return false;
        if (tnf == tnf_unknown && type_length != 0) {
            get_trace_printer()("[ERROR] TNF_UNKNOWN condition limit fail, type length is 0x%x",
                                static_cast<unsigned>(type_length));
            return false;
        }
        if (tnf == tnf_unchanged && type_length != 0) {
            get_trace_printer()("[ERROR] TNF_UNCHANGED condition limit fail, type length is 0x%x",
                                static_cast<unsigned>(type_length));
            return false;
        }
        if (tnf == tnf_reserved) {
            get_trace_printer()("[ERROR] TNF value error, value is 0x%x", tnf);
            return false;
        }
        // The lengths are taken off the rest one by one instead of being added up. Each
        // subtraction is reached only when the test before it has passed, so none can wrap, and a
        // huge payload length cannot overflow a sum.
        const std::size_t rest = length - at;
        if (type_length > rest || id_length > rest - type_length || payload_length > rest - type_length - id_length)
            return false;
        const std::uint8_t* type = message + at;
        const std::uint8_t* payload = type + type_length + id_length;
        // A matching record with a broken payload fails the whole message instead of being
        // skipped.
        if (std::string_view(reinterpret_cast<const char*>(type), type_length) == oob_type &&
            !parse_payload(payload, payload_length, bd_address, items)) {
            get_trace_printer()("[ERROR] length is 0x%x", static_cast<unsigned>(payload_length));
            return false;
        }
        at += type_length + id_length + payload_length;
        (void)start;
    }
    if (at == length)
        return true;
    get_trace_printer()("[ERROR] pointer start address is at 0x%x", 0u);
    get_trace_printer()("[ERROR] pointer end address is at 0x%x", static_cast<unsigned>(length));
    get_trace_printer()("[ERROR] header length is 0x%x", static_cast<unsigned>(at));
    return false;
}

// Clears both outputs, then walks the blocks up to the terminator. Data that ends without one is
// refused, even if a message was already parsed.
bool parse_tag_tlv(const std::uint8_t* data, std::size_t length, std::uint64_t& bd_address, oob_items& items)
{
    items.clear();
    bd_address = 0;
    if (data == nullptr)
        return false;
    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t type = data[at];
        if (type == tlv_lock_control || type == tlv_memory_control || type == tlv_proprietary) {
            if (length - at < 2)
                return false;
            // Steps over type, length and value: 01 03 and three value bytes move on by 5. A value
            // reaching past the end stops the loop, and the result is false.
            at += 2 + data[at + 1];
            continue;
        }
        if (type == tlv_ndef_message) {
            if (length - at < 2)
                return false;
            std::size_t value_length = data[at + 1];
            std::size_t value_at = at + 2;
            // The long form: FF 01 2C gives a length of 300, with the value starting 4 bytes after
            // the block's type.
            if (value_length == 0xFF) {
                if (length - at < 4)
                    return false;
                value_length = (static_cast<std::size_t>(data[at + 2]) << 8) | data[at + 3];
                value_at = at + 4;
            }
            // An empty message right before the terminator, as in 03 00 FE, is no format error.
            // The terminator branch then decides by what earlier blocks supplied.
            if (value_length == 0 && value_at < length && data[value_at] == tlv_terminator) {
                at = value_at;
                continue;
            }
            if (value_length == 0 || value_length == 0xFFFF) {
                get_trace_printer()("[ERROR] tlv data wrong, length is 0x%x", static_cast<unsigned>(value_length));
                return false;
            }
            // The size checks above keep value_at within length, so this subtraction cannot wrap.
            if (value_length > length - value_at)
                return false;
            if (!parse_record_hdr(data + value_at, value_length, bd_address, items))
                return false;
            at = value_at + value_length;
            continue;
        }
        // Address 0 still stands for nothing found, so a tag without a matching record, or with an
        // all-zero address, gives false.
        if (type == tlv_terminator)
            return bd_address != 0;
        ++at;  // the NULL TLV and unknown bytes stand alone
        (void)tlv_null;
    }
    return false;
}

// Both conversions copy byte for byte and add no terminator, so embedded zeros survive in either
// direction.
std::vector<std::uint8_t> string_to_bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string bytes_to_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace zvbttool::zvbtdev
