/*
 * Builds the simulated devices and, separately, the script that programs them. The script is made
 * in stages: a patterned 64 KB bank, its CRC, the bank as Intel HEX lines inside an extension-data
 * block, and finally the file with its closing check value. The CRC and the HEX lines must come
 * from the same bank, or the script would contradict itself.
 */
#include "sim/line/sim_line.h"

#include <fstream>
#include <stdexcept>

#include "sim/cli/options.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/util/crc16.h"

namespace zvsim {

using zvbttool::byte_vector;

sim_line::sim_line(std::size_t count, std::uint32_t baud)
{
    // Checked before any device is made, so a bad count throws without opening anything.
    if (count == 0 || count > line_max_devices)
        throw std::invalid_argument("a line has 1 to 8 devices");
    for (std::size_t n = 0; n < count; ++n)
        devices_.push_back(std::make_unique<bootloader_uart>(bootloader_config{}, cli::uart_bytes_per_second(baud)));
}

sim_line::~sim_line() = default;

byte_vector line_flash_bank(std::size_t image_size)
{
    byte_vector bank(0x10000, 0xFF);
    // The i >> 8 term makes neighbouring 256-byte blocks differ: byte 0 is 0x00 but byte 0x100 is
    // 0x01. Without it the pattern would repeat every 256 bytes. Sizes beyond 64 KB are cut at the
    // bank's end.
    for (std::size_t i = 0; i < image_size && i < bank.size(); ++i)
        bank[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8)) & 0xFF);
    return bank;
}

std::wstring intel_hex_record(std::uint8_t type, std::uint16_t address, const byte_vector& data)
{
    byte_vector record{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                       static_cast<std::uint8_t>(address & 0xFF), type};
    record.insert(record.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (const std::uint8_t b : record)
        sum = static_cast<std::uint8_t>(sum + b);
    // The two's complement makes all bytes of the record sum to 0 modulo 256. The end record 00 00
    // 00 01 sums to 1, so its checksum is FF and its text ":00000001FF". The length takes one
    // byte, so data holds at most 255 bytes.
    record.push_back(static_cast<std::uint8_t>(-sum));
    std::string text = ":";
    for (const std::uint8_t b : record)
        text += zvbttool::format_string("%02X", b);
    return zvbttool::to_wide(text);
}

std::vector<std::wstring> intel_hex_lines(std::uint16_t bank, const byte_vector& bytes)
{
    std::vector<std::wstring> lines;
    lines.push_back(intel_hex_record(4, 0, {static_cast<std::uint8_t>(bank >> 8), static_cast<std::uint8_t>(bank & 0xFF)}));
    for (std::size_t offset = 0; offset < bytes.size() && offset < 0x10000; offset += 16) {
        const std::size_t n = std::min<std::size_t>(16, bytes.size() - offset);
        bool erased = true;
        for (std::size_t i = 0; i < n; ++i)
            erased = erased && bytes[offset + i] == 0xFF;
        // Only a row that is 0xFF throughout is dropped; one with a single other byte is written
        // whole.
        if (!erased)
            lines.push_back(intel_hex_record(0, static_cast<std::uint16_t>(offset),
                                             byte_vector(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + n))));
    }
    lines.push_back(intel_hex_record(1, 0, {}));
    return lines;
}

std::vector<std::wstring> line_script_lines(std::size_t image_size, const std::string& ram_mode)
{
    const byte_vector bank = line_flash_bank(image_size);
    // Covers all 64 KB, including the 0xFF rows the HEX lines omit, so a reader must fill those
    // gaps with 0xFF to reach the same CRC.
    const std::uint16_t crc = zvbttool::crc16_ccitt(bank.data(), bank.size());
    std::vector<std::wstring> lines = {
        L";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;",
        L"; The simulated line's script: RAM check and one flash image.",
        L";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;",
        L"",
        L"PRODUCTNAME " + zvbttool::to_wide(line_product_name),
        L"DUT " + std::wstring(line_device_key),
        L"",
        L";CHECK RAM",
        L"ITEM 15 ALGORITHM 0 TESTMODE " + zvbttool::to_wide(ram_mode),
        L"",
        L";WRITE FLASH",
        zvbttool::format_wstring("ITEM 20 PATH \"line.hex\" CHECKSUM %04X FLASHDATA FLASHDATA VERIFY 0", crc),
        L"",
        L"EXTDATA FLASHDATA",
    };
    for (const std::wstring& line : intel_hex_lines(0, bank))
        lines.push_back(line);
    lines.push_back(L"EXTDATAEND FLASHDATA");
    lines.push_back(L"");
    return lines;
}

void write_line_script(const std::filesystem::path& file, const std::vector<std::wstring>& lines)
{
    std::string bytes;
    for (const std::wstring& line : lines)
        bytes += zvbttool::to_multibyte(line) + "\r\n";
    // Computed over every byte before the ENDS line, CR LF included, so nothing may be added or
    // converted after this point.
    bytes += zvbttool::format_string("ENDS %d", zvbttool::msf_check_value(bytes.data(), bytes.size()));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test so that a failure to flush the last bytes is reported too, along with
    // a failed open or write.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string line_files_in_the_way(const std::filesystem::path& folder)
{
    return cli::files_in_the_way(folder, {line_settings_name, line_script_name});
}

}  // namespace zvsim
