/*
 * Builds the sample's embedded files and then a definition that refers to them by path and
 * checksum. write_sample fills in the paths, saves the image container and the patch, makes the
 * two HEX texts in memory and writes the definition last, because its text takes the checksums
 * gathered on the way. The small text helpers return finished CR LF lines, which sample_definition
 * joins into sections.
 */
#include "sim/scribbet_ds/ds_sample.h"

#include <fstream>
#include <iterator>

#include "sim/cli/options.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/bin_writer.h"
#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/formats/ipf_writer.h"
#include "zvbttool/util/digest.h"

namespace zvsim::scribbet_ds {

namespace {

constexpr std::uint16_t ic_header_address = 0x1000;

bool write_text(const std::filesystem::path& path, const std::string& text, std::string* error)
{
    // Binary mode keeps CR LF as it is, so the file holds the same bytes that checksum_of summed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write error that shows up only then is still seen by the
    // test below.
    out.close();
    if (out)
        return true;
    if (error)
        *error = "cannot write " + path.string();
    return false;
}

std::uint32_t checksum_of(const std::string& bytes)
{
    return zvbttool::digest_byte_sum(zvbttool::keyed_digest(bytes.data(), bytes.size(), std::string()));
}

// An image with the identification block at 0x1000: name, major version in
// the top bits of byte 14, minor version in byte 17.
std::string identified_image(const std::string& name, std::uint8_t major, std::uint8_t minor)
{
    // The name may take bytes 0 to 13 without meeting the version: "k303_BLEDK_APP" is 14 long and
    // just fits. The major version must stay below 8 to fit its three bits; 2 becomes 0x40.
    std::string id(18, '\0');
    id.replace(0, name.size(), name);
    id[14] = static_cast<char>(major << 5);
    id[17] = static_cast<char>(minor);
    // The length is passed because a plain literal would end at its first zero byte. The type 4
    // line sets the upper half of the address to 0, the type 0 lines hold data, and type 1 ends
    // the file.
    return intel_hex_line(4, 0, std::string("\0\0", 2)) + intel_hex_line(0, ic_header_address, id)
           + intel_hex_line(0, 0x2000, std::string(16, '\x5A')) + intel_hex_line(1, 0, "");
}

// Splits the fields at '|' and gives each its own line: n = 4 with "UITYPE=None|DEFAULT=1" makes
// PARAM4_UITYPE=None and PARAM4_DEFAULT=1. A value, a file path included, must not contain '|', or
// it is cut in two.
std::string param(int n, const std::string& fields)
{
    std::string text;
    std::size_t start = 0;
    while (start < fields.size()) {
        std::size_t end = fields.find('|', start);
        if (end == std::string::npos)
            end = fields.size();
        text += "PARAM" + std::to_string(n) + "_" + fields.substr(start, end - start) + "\r\n";
        start = end + 1;
    }
    return text;
}

// A file of one kind: the editor's open dialog offers "<description>(*.<extension>)".
std::string file_param(int n, const std::filesystem::path& path, const std::string& extension,
                       const std::string& description, const std::string& destination, const std::string& checksum)
{
    // EXTDATA_DEST and CHECKSUM carry the MSFNAME of other parameters in the same section, so the
    // names passed here must match those given to hex32_param and checksum_param.
    std::string fields = "MSFNAME=PATH|UITITLE=File|UITYPE=FilePath|VALUETYPE=FilePath|DEFAULT=" + path.string()
                         + "|HASEXTDATA=true|EXTFILENAME=" + extension + "|EXTFILTER=" + description
                         + "|EXTDATA_DEST=" + destination;
    // The patch file passes no checksum name and so gets no CHECKSUM line.
    if (!checksum.empty())
        fields += "|CHECKSUM=" + checksum;
    return param(n, fields);
}

std::string hex32_param(int n, const std::string& name, const std::string& ui_type, std::uint32_t value)
{
    return param(n, "MSFNAME=" + name + "|UITYPE=" + ui_type + "|VALUETYPE=Hex32|DEFAULT="
                        + zvbttool::format_string("%08X", value));
}

// The expected checksum of a file, shown as an edit field so another file can be saved.
std::string checksum_param(int n, const std::string& name, std::uint32_t value)
{
    return param(n, "MSFNAME=" + name + "|UITITLE=Checksum|UITYPE=EditBox|VALUETYPE=Hex32|MIN=0|MAX=FFFFFFFF|DEFAULT="
                        + zvbttool::format_string("%08X", value));
}

std::string group(const std::string& members) { return "GROUP1_NAME=Settings\r\nGROUP1_MEMBER=" + members + "\r\n"; }

}  // namespace

// The last byte makes all bytes of the line add up to 0 modulo 256. For the end line (type 1, no
// data) the sum is 1, so FF follows and the text is :00000001FF. The count is a single byte, so
// data may hold at most 255 bytes.
std::string intel_hex_line(std::uint8_t type, std::uint16_t address, const std::string& data)
{
    std::string bytes;
    bytes.push_back(static_cast<char>(data.size()));
    bytes.push_back(static_cast<char>(address >> 8));
    bytes.push_back(static_cast<char>(address & 0xFF));
    bytes.push_back(static_cast<char>(type));
    bytes += data;
    std::uint8_t sum = 0;
    for (char c : bytes)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    // A sum of 0 gives 0x100, which the cast brings back to 0.
    bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(0x100 - sum)));
    std::string line = ":";
    for (char c : bytes)
        line += zvbttool::format_string("%02X", static_cast<std::uint8_t>(c));
    return line + "\r\n";
}

std::string sample_definition(const sample_files& files)
{
    std::string text =
        "[SETTING]\r\nVERSION=1\r\nSOLUTION_ID=0771A015\r\nRFINDEVICE=ZVKM WENDMARK\r\nMETERDEVICE=MULTIMETER\r\n\r\n";
    // HELP holds a backslash and an n, not a real line break, so the value stays on one line.
    text += "[10]\r\nTESTNAME=Init\r\nMUSTSELECT=true\r\nMPSELECT=true\r\nHELP=first\\nsecond\r\n"
            + param(1, "MSFNAME=PARAM_EEPSIZE|UITITLE=EEPROM Size|UITYPE=EditBox|VALUETYPE=UInt|DEFAULT=6|MIN=0|MAX=6")
            + param(2, "MSFNAME=BAUD|UITITLE=Baud|UITYPE=ListBox|VALUETYPE=String|DEFAULT=115200|LISTVALUE=9600,115200")
            + param(3, "MSFNAME=NOTE|UITYPE=EditBox|VALUETYPE=String|DEFAULT=a b|MAX=20|MODIFY=false")
            + group("PARAM1,PARAM2,PARAM3") + "\r\n";
    text += "[20]\r\nMPSELECT=true\r\n" + file_param(1, files.flash, "hex", "Intel HEX File", "FLASHDATA", "CHECKSUM")
            + hex32_param(2, "FLASHDATA", "None", 0) + checksum_param(3, "CHECKSUM", files.flash_checksum)
            + group("PARAM1,PARAM2,PARAM3") + "\r\n";
    text += "[250]\r\nMPSELECT=true\r\nSHOWTYPE=GPIO\r\n"
            + param(1, "MSFNAME=TestPins|UITITLE=Test Pins|UITYPE=GPIO|VALUETYPE=Hex64|DEFAULT=00000000000000FF|HASEXTDATA=true|"
                       "EXTDATA_DEST=TESTDATA")
            + hex32_param(2, "TESTDATA", "None", 0)
            + param(3, "MSFNAME=TESTDATA_EXTDATA|UITYPE=None|VALUETYPE=ExtData|"
                       "TESTPINS_D01=0000000000000001 0000000000000002 1|"
                       "TESTPINS_D02=0000000000000004 0000000000000010 0")
            + param(4, "MSFNAME=PROCESS_TYPE|UITYPE=None|VALUETYPE=UInt|DEFAULT=1") + "\r\n";
    text += "[500]\r\nMPSELECT=true\r\n" + file_param(1, files.image, "bin", "EEPROM Image File", "RAW", "BINCHECKSUM")
            + hex32_param(2, "RAW", "None", 0) + checksum_param(3, "BINCHECKSUM", files.image_checksum)
            + group("PARAM1,PARAM2,PARAM3") + "\r\n";
    text += "[550]\r\nMPSELECT=true\r\n" + file_param(1, files.patch, "ipf", "EEPROM Patch File", "PATCHDATA", "")
            + hex32_param(2, "PATCHDATA", "None", 0) + group("PARAM1,PARAM2") + "\r\n";
    text += "[9850]\r\nMPSELECT=true\r\n" + file_param(1, files.app_code, "hex", "Intel HEX File", "APP_CODE_HEX", "CHECKSUM")
            + hex32_param(2, "APP_CODE_HEX", "None", 0) + checksum_param(3, "CHECKSUM", files.app_code_checksum)
            + hex32_param(4, "UI_START_OFFSET", "None", 0) + hex32_param(5, "UI_TOTAL_LENGTH", "None", 0)
            + group("PARAM1,PARAM2,PARAM3,PARAM4,PARAM5") + "\r\n";
    return text;
}

std::string sample_files_in_the_way(const std::filesystem::path& folder)
{
    // A file added to write_sample must also go into sample_file_names, or this check does not
    // look for it.
    return cli::files_in_the_way(folder, {std::begin(sample_file_names), std::end(sample_file_names)});
}

bool write_sample(const std::filesystem::path& folder, sample_files& out, std::string* error)
{
    std::error_code ec;
    // The error_code form reports a file system error without throwing, and a folder that exists
    // already is no error.
    std::filesystem::create_directories(folder / "DS", ec);
    std::filesystem::create_directories(folder / "files", ec);
    out.definition = folder / "DS" / "DEMO.ini";
    out.image = folder / "files" / "demo.bin";
    out.patch = folder / "files" / "demo.ipf";
    out.flash = folder / "files" / "flash.hex";
    out.app_code = folder / "files" / "app_code.hex";

    zvbttool::bin_image image;
    image.header.device_key = sample_device_key;
    image.header.version = 1;
    image.header.company = "ZVKM";
    image.header.project = "DEMO";
    image.header.data.assign(zvbttool::e2pfile::min_image_size, 0x11);
    image.v4_word = 0x200;
    // Copied once the header is complete, since later changes to header would not reach the copy.
    image.base_header = image.header;
    if (!zvbttool::e2pfile::save_bin(image, out.image.wstring(), out.image_checksum)) {
        if (error)
            *error = "cannot write " + out.image.string();
        return false;
    }

    zvbttool::ipf_patch patch;
    patch.device = sample_device_key;
    patch.version = 1;
    patch.brief = "demo";
    patch.entries.emplace_back(zvbttool::e2p_record::kind_data, "", 0x100, zvbttool::byte_vector(16, 0x22), 0);
    patch.entries.emplace_back(zvbttool::e2p_record::kind_value, "", 0x1FF, zvbttool::byte_vector{0x01}, 0x0F);
    if (!zvbttool::e2pfile::save_ipf(patch, out.patch.wstring())) {
        if (error)
            *error = "cannot write " + out.patch.string();
        return false;
    }

    const std::string flash = identified_image("k303_BLEDK", 2, 0);
    const std::string app_code = identified_image("k303_BLEDK_APP", 2, 0);
    // Summed over the HEX text itself, line ends included, not over the bytes it decodes to.
    out.flash_checksum = checksum_of(flash);
    out.app_code_checksum = checksum_of(app_code);
    // The chain stops at the first failure, so the definition is written only after both HEX files
    // are.
    return write_text(out.flash, flash, error) && write_text(out.app_code, app_code, error)
           && write_text(out.definition, sample_definition(out), error);
}

}  // namespace zvsim::scribbet_ds
