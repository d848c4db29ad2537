// The parameter file readers: EEPROM patch files, flash images and image
// containers, proved against the solution before their lines go into a
// script block; and the reset of an item's parameters.

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "scribbet/functions.h"
#include "scribbet/hex_file.h"
#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/formats/intel_hex.h"
#include "zvbttool/formats/intel_hex.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/util/exception.h"

namespace zvbttool::scribbet {

namespace {

// Offsets inside bank 0. The 14 name bytes run from 0x1000 to 0x100D, so the longest name ends
// directly before the major version byte at 0x100E.
constexpr std::uint32_t ic_name_address = 0x1000;
constexpr std::size_t ic_name_length = 14;
constexpr std::uint32_t ic_major_address = 0x100E;
constexpr std::uint32_t ic_minor_address = 0x1011;
constexpr std::size_t bin_line_bytes = 16;

// Stores the message and yields false, so a check can report and refuse in one return statement.
// Whatever error held before is replaced.
bool fail(std::wstring& error, std::wstring message)
{
    error = std::move(message);
    return false;
}

// Looks at the byte value alone, so the locale has no influence. Bytes outside A to Z, those above
// 0x7F included, come back unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// name is a prefix of body, ASCII letters compared without case.
bool is_name_prefix(const std::string& name, const std::string& body)
{
    // The length test must come first, because the loop indexes body by the positions of name.
    // "abc12" passes against "ABC1234", while "ABC1234" against "abc12" is refused here.
    if (name.size() > body.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (ascii_lower(name[i]) != ascii_lower(body[i]))
            return false;
    }
    return true;
}

// The body name and version an image carries at 0x1000 of bank 0 against
// the device's ROM.
bool check_image_identity(std::uint32_t device_key, const std::vector<byte_vector>& banks, std::wstring& error)
{
    // check_flash_hex leaves a bank no record selected as an empty vector and gives a selected one
    // its full flash_bank_size. The fixed offsets read below rely on that full size.
    if (banks.empty() || banks[0].empty())
        return fail(error, L"Hex File Not Have Bank 0 !");
    const byte_vector& bank = banks[0];
    const zvbtdev::rom_record rom = zvbtdev::device_rom_info(device_key);
    std::string name;
    // The name ends at the first zero byte or after 14 bytes, whichever comes first, so a
    // full-length name needs no terminator.
    for (std::size_t i = 0; i < ic_name_length && bank[ic_name_address + i] != 0; ++i)
        name.push_back(static_cast<char>(bank[ic_name_address + i]));
    if (!is_name_prefix(name, rom.rom_name))
        return fail(error, format_wstring("Hex File Body Name Not Match Current Body Name, Current = %s, Hex File = %s",
                                          rom.rom_name.c_str(), name.c_str()));
    // The major version is the top three bits of its byte, so 0 to 7: 0x6A gives 3 and the low
    // five bits are ignored. The minor version is a whole byte.
    const int major = bank[ic_major_address] >> 5;
    const int minor = bank[ic_minor_address];
    if (major != rom.version_major || minor != rom.version_minor)
        return fail(error, format_wstring("Hex File Version Not Match Current Version, Current = V%d.%d, Hex File = V%d.%d",
                                          rom.version_major, rom.version_minor, major, minor));
    return true;
}

}  // namespace

// Text longer than 1023 wide characters is cut, so a caller can count on that upper bound.
std::wstring system_message_text(int code)
{
    constexpr std::size_t limit = 1023;
    std::wstring text = to_wide(platform::system_error_text(code));
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// Outputs are cleared before anything can fail, so no result of an earlier read survives. The
// lines come from the file's text, the used size from the parsed entries of the same load.
bool CFunctions::ReadFileIpf(const std::wstring& path, std::uint32_t device_key, text_list& lines,
                             std::uint32_t& used_size, std::wstring& error)
{
    used_size = 0;
    lines.clear();
    error.clear();
    ipf_patch patch;
    std::vector<std::string> file_lines;
    if (!e2pfile::load_ipf(path, patch, &file_lines))
        return fail(error, L"The Patch File Format Is Error");
    if (patch.device != device_key)
        return fail(error, L"Patch File Not Match Current Solution");
    // Blank lines are dropped here, so the number of lines can be smaller than in the file.
    for (const std::string& line : file_lines) {
        if (!line.empty())
            lines.push_back(to_wide(line));
    }
    // The used size is the highest end address, not the sum of the entry sizes. Four data bytes at
    // 0x10 end at 0x14 and a single value at 0x20 ends at 0x21, so the result is 0x21. An unknown
    // entry kind fails with used_size still 0, although lines is already filled.
    std::uint32_t used = 0;
    for (const e2p_record& entry : patch.entries) {
        std::uint32_t end = 0;
        if (entry.kind == e2p_record::kind_data)
            end = entry.address + static_cast<std::uint32_t>(entry.data.size());
        else if (entry.kind == e2p_record::kind_value)
            end = entry.address + 1;
        else
            return fail(error, L" Program Error !");
        used = std::max(used, end);
    }
    used_size = used;
    return true;
}

// Both sums are padded to at least four digits, so 0x1A2 shows as 01A2. The path is narrowed
// because the format string takes a narrow %s.
std::wstring checksum_mismatch_line(const std::wstring& path, std::uint32_t expected, std::uint32_t computed)
{
    return format_wstring("%s: expected %04X, computed %04X", to_multibyte(path).c_str(), expected, computed);
}

// The proofs run from the outside in: first the checksum of the whole file, then its line ends,
// then the records and the device. Lines are cut only after the first two hold.
bool CFunctions::ReadFileFlashHex(const std::wstring& path, std::uint32_t device_key, std::uint32_t expected_checksum,
                                  text_list& lines, std::wstring& error)
{
    using mp_file::hex_file::file_checksum;
    std::string bytes;
    std::uint32_t sum = 0;
    if (e2pfile::read_whole_file(path, bytes) != 0 || !file_checksum(path, sum))
        return fail(error, format_wstring("Get File %s Check Sum Fail", to_multibyte(path).c_str()));
    if (sum != expected_checksum)
        return fail(error, L"The File Check Sum Is Not match\n" + checksum_mismatch_line(path, expected_checksum, sum));
    // The station proves the block by the digest of its lines each ended by
    // CR LF: the file must be exactly that, or the script fails there.
    if (!mp_file::hex_file::is_crlf_block_text(bytes))
        return fail(error, e2pfile::path_leaf_w(path) + L" Line End Must Be CR LF And No Comment Line !");
    // The line-end check above guarantees that each find succeeds and that the last line is ended
    // too. For the eight bytes AB CR LF CD CR LF, start goes 0, 4, 8 and the loop stops exactly at
    // the end. Without that check, end could be npos and start would wrap.
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        lines.push_back(to_wide(bytes.substr(start, end - start)));
        start = end + 2;
    }
    if (!check_flash_hex(device_key, lines, error))
        return fail(error, L"Flash File Not Match Current Solution");
    return true;
}

// Rebuilds the flash banks in memory from the record lines, refusing the first malformed one with
// its zero-based index, and then compares the identity in bank 0 for devices that carry one.
bool CFunctions::check_flash_hex(std::uint32_t device_key, const text_list& lines, std::wstring& error)
{
    if (lines.empty())
        return fail(error, L"Extend Data is empty");
    std::vector<byte_vector> banks;
    // One past the highest bank means that no bank is selected yet. A data record met in this
    // state is refused below, so banks is not indexed before a bank exists.
    std::size_t current = flash_bank_max + 1;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const int i = static_cast<int>(index);
        const std::string t = to_multibyte(lines[index]);
        if (t.size() < intel_hex_record::shortest_line)
            return fail(error, format_wstring("[%d] Line Small Than Minimum Length : %s", i, t.c_str()));
        if (t[0] != ':')
            return fail(error, format_wstring("[%d] Wrong Format : %s", i, t.c_str()));
        byte_vector b;
        try {
            // The colon is stripped first because the converter takes only the digit pairs. A bad
            // character arrives as an exception and is turned into an ordinary refusal.
            hex_line_to_bytes(lines[index].substr(1), b);
        } catch (const exception&) {
            return fail(error, format_wstring("[%d] Wrong Format : %s", i, t.c_str()));
        }
        if (b.size() < 4)
            return fail(error, format_wstring("[%d] Wrong Length : %s", i, t.c_str()));
        const std::size_t n = b[0];
        const std::size_t a = static_cast<std::size_t>(b[1]) * 256 + b[2];
        const std::uint8_t type = b[3];
        // Other record types, the end record among them, are passed over before the length and
        // checksum tests, and lines after an end record are still examined.
        if (type != intel_hex_record::data && type != intel_hex_record::extended_linear_address)
            continue;
        // A record is one count byte, two address bytes, one type byte, n data bytes and one
        // checksum byte, so exactly n + 5 bytes. The copy further down relies on this.
        if (n + 5 != b.size())
            return fail(error, format_wstring("[%d] Wrong Length : %s", i, t.c_str()));
        // Keeps the copy below inside its bank. A record may end exactly at the bank's end but not
        // run over it.
        if (a + n > flash_bank_size)
            return fail(error, format_wstring("[%d] Wrong Addr + Length : %s", i, t.c_str()));
        std::uint8_t sum = 0;
        // The checksum byte is part of the sum, so an intact record adds up to 0 modulo 256. For
        // :020000040001F9 the bytes 02, 04, 01 and F9 make 0x100, which leaves 0.
        for (std::uint8_t byte : b)
            sum = static_cast<std::uint8_t>(sum + byte);
        if (sum != 0)
            return fail(error, format_wstring("[%d] Wrong Checksum : %s", i, t.c_str()));
        if (type == intel_hex_record::extended_linear_address) {
            if (n < 2)
                return fail(error, format_wstring("[%d] Wrong Length : %s", i, t.c_str()));
            // The upper address half, high byte first, serves as the bank number: data bytes 00 01
            // select bank 1. The limit is tested before the resize, so a file cannot make the list
            // grow past flash_bank_max + 1 banks.
            const std::size_t bank = static_cast<std::size_t>(b[4]) * 256 + b[5];
            if (bank > flash_bank_max)
                return fail(error, format_wstring("[%d] Out of support bank size (%d) : %s", i, static_cast<int>(bank),
                                                  t.c_str()));
            if (a != 0)
                return fail(error, format_wstring("[%d]wrong format :%s", i, t.c_str()));
            if (bank >= banks.size())
                banks.resize(bank + 1);
            // Bytes no record writes read as 0xFF. Only an empty bank is filled, so selecting a
            // bank a second time keeps the data already copied into it.
            if (banks[bank].empty())
                banks[bank].assign(flash_bank_size, 0xFF);
            current = bank;
            continue;
        }
        if (current > flash_bank_max)
            return fail(error, format_wstring("[%d] first line not Extended Linear Address Record", i));
        std::copy(b.begin() + 4, b.begin() + 4 + static_cast<std::ptrdiff_t>(n),
                  banks[current].begin() + static_cast<std::ptrdiff_t>(a));
    }
    // Must follow the loop, since the name and version bytes may be spread over several records.
    // Devices without an IC version are accepted on the record checks alone.
    if (zvbtdev::device_has_ic_version(device_key))
        return check_image_identity(device_key, banks, error);
    return true;
}

// Proves the device key and checksum held in the parsed header, then turns the file into lines of
// hexadecimal digits. As in ReadFileIpf, the outputs are cleared first.
bool CFunctions::ReadFileBin(const std::wstring& path, std::uint32_t device_key, std::uint32_t expected_checksum,
                             text_list& lines, std::uint32_t& used_size, std::wstring& error)
{
    used_size = 0;
    lines.clear();
    error.clear();
    bin_image image;
    if (!e2pfile::load_bin(path, image))
        return fail(error, L"The Bin File Format Is Error");
    if (image.header.device_key != device_key)
        return fail(error, L"Bin File Not Match Current Solution");
    if (image.header.checksum != expected_checksum)
        return fail(error, L"The File Checksum Is Not Match\n"
                               + checksum_mismatch_line(path, expected_checksum, image.header.checksum));
    // The file is read again as raw bytes because the lines carry every byte of it, not just the
    // parsed fields.
    byte_vector bytes;
    if (std::string why; e2pfile::read_whole_file(path, bytes, &why) != 0)
        return fail(error, to_wide(why));
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t at = 0; at < bytes.size(); at += bin_line_bytes) {
        std::wstring line;
        // The last line may be shorter: 20 bytes give one line of 32 digits and one of 8.
        const std::size_t stop = std::min(bytes.size(), at + bin_line_bytes);
        for (std::size_t i = at; i < stop; ++i) {
            line.push_back(static_cast<wchar_t>(digits[bytes[i] >> 4]));
            line.push_back(static_cast<wchar_t>(digits[bytes[i] & 0x0F]));
        }
        lines.push_back(std::move(line));
    }
    used_size = image.v4_word;
    return true;
}

// Puts each parameter named by the item back to its default and marks dependent data for
// reloading. Changes are made in place and the first failure returns at once, so parameters
// handled earlier stay reset.
bool reset_item_params(const param_handle& item)
{
    text_list names;
    if (!item || !item->GetChildValue(kw::P_PARAM_NAMES, names))
        return false;
    for (const std::wstring& name : names) {
        param_handle param;
        if (!item->GetChild(name, param) || !param->CopyChildValue(kw::DEFAULT, kw::P_VALUE))
            return false;
        // A parameter without this child has no extended data and is finished. When the child is
        // present it must read as true, otherwise the whole reset fails.
        if (!param->HasChild(kw::HASEXTDATA))
            continue;
        bool has_ext_data = false;
        if (!param->GetChildValue(kw::HASEXTDATA, has_ext_data) || !has_ext_data)
            return false;
        std::wstring msfname;
        if (!param->GetChildValue(kw::MSFNAME, msfname))
            return false;
        // For a path parameter the default is also the source of the extended data, so both values
        // have to change together.
        if (msfname == kw::PATH && !param->CopyChildValue(kw::DEFAULT, kw::EXTDATA_SRC))
            return false;
        // The extended data may live in another parameter of the same item. EXTDATA_DEST names it,
        // and the same text is the prefix of the keys set there.
        std::wstring kind;
        param_handle destination;
        if (!param->GetChildValue(kw::EXTDATA_DEST, kind) || !find_param_by_msfname(item, kind, destination))
            return false;
        // Both stored line lists are emptied and the reload and rekey marks set, so the lines
        // belonging to the previous value do not remain beside the default. For a kind X the first
        // key is X_EXTDATA_RELOAD.
        if (!destination->SetChildValue(kind + L"_EXTDATA_RELOAD", true)
            || !destination->SetChildValue(kind + L"_EXTDATA_PVALUE", text_list{})
            || !destination->SetChildValue(kind + L"_EXTDATA_TOMSF", text_list{})
            || !destination->SetChildValue(kind + L"_REKEY", true))
            return false;
    }
    return true;
}

}  // namespace zvbttool::scribbet
