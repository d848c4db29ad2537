#pragma once
// The EEPROM image files the image builder writes and every program reads:
// the image container (".bin": the legacy raw 1280-byte image and the "EHV2",
// "EHV3", "EHV4" containers) and the patch text (".ipf"), with the plain value
// records they decode into.
//
// Both readers take the file's content from the caller (bytes or lines), so
// the same code serves files on disk and files carried in a script's
// extension data. They answer only true or false and never throw for bad
// content; the caller words the message.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zvbttool {

// One EEPROM image with its identity.
struct e2p_header {
    std::uint32_t device_key = 0xFFFFFFFFu;  // all bits set when unset
    std::uint32_t version = 0xFFFFFFFFu;     // EEPROM version, all bits set when unset
    std::string company;                     // at most 32 bytes in a file
    std::string project;                     // at most 32 bytes in a file
    bool flag = false;
    std::uint32_t header_word = 0;           // carried through unchanged; its meaning is the writer's
    std::uint32_t time_stamp = 0;            // seconds since 1970-01-01 UTC, carried through unchanged
    std::uint32_t checksum = 0;              // main header: sum of the 32 bytes of the seal digest
    byte_vector data;                        // the EEPROM bytes
};

// One EEPROM text file: its header lines and one cell per EEPROM address.
struct e2p_image {
    // Cell value for an address that holds no data (any cell of 256 or more means the same).
    static constexpr std::uint16_t no_data = 0xFF00;

    // Cells from runs of bytes keyed by start address: empty for an empty map;
    // otherwise at least 1024 cells of no_data, grown as far as a run needs,
    // each run stored in address order (a later run overwrites an earlier one).
    // A run without bytes, or one at a negative address, makes the result empty.
    static std::vector<std::uint16_t> flatten(const std::map<int, byte_vector>& runs);

    std::string name;
    std::vector<std::string> lines;    // header lines, without the check sum line
    std::vector<std::uint16_t> cells;  // 0..255 a byte, 256 or more no data
};

// One patch entry.
struct e2p_record {
    static constexpr std::int32_t kind_data = 0;   // a run of data bytes
    static constexpr std::int32_t kind_value = 1;  // one value byte written under a mask

    e2p_record() = default;
    e2p_record(std::int32_t kind, std::string comment, std::uint32_t address, byte_vector data,
               std::uint8_t mask)
        : kind(kind), comment(std::move(comment)), data(std::move(data)), mask(mask), address(address)
    {
    }

    std::int32_t kind = kind_data;
    std::string comment;       // the comment line before the entry in a patch text, without its ';'
    byte_vector data;          // the run, or exactly the value byte
    std::uint8_t mask = 0;     // kind_value only
    std::uint32_t address = 0; // EEPROM address of the first byte
};

// One patch file.
struct ipf_patch {
    std::uint32_t device = 0;         // device key
    std::string name;                 // filled only from a container record
    std::uint32_t version = 0;
    std::string brief;
    std::vector<std::string> lines;   // the patch text, filled only from a container record
    std::vector<e2p_record> entries;  // in file order
};

// The decoded image container.
struct bin_image {
    static constexpr std::int32_t format_empty = 0;
    static constexpr std::int32_t format_legacy = 1;

    std::int32_t format = format_empty;  // 1 legacy image, 2, 3 or 4 the container version
    std::uint32_t v4_word = 0;           // word at offset 100, version 4 only
    e2p_header header;                   // the image
    e2p_header base_header;              // the default image it was built from
    std::vector<e2p_image> txt_files;    // records 0x2000, in file order
    std::vector<ipf_patch> ipf_files;    // records 0x3000, in file order
};

namespace e2pfile {

// Largest EEPROM a patch may address: an entry ends at or below this address.
inline constexpr std::uint32_t eep_max_size = 0x10000;

// Record and sub-record tags of the container.
inline constexpr std::uint32_t tag_base_header = 0x1000;
inline constexpr std::uint32_t tag_text_file = 0x2000;
inline constexpr std::uint32_t tag_patch_file = 0x3000;
inline constexpr std::uint32_t sub_name = 256;
inline constexpr std::uint32_t sub_lines = 257;
inline constexpr std::uint32_t sub_cells = 261;
inline constexpr std::uint32_t sub_entries = 262;
inline constexpr std::uint32_t sub_version = 263;
inline constexpr std::uint32_t sub_brief = 264;
inline constexpr std::uint32_t sub_device = 265;

// Layout constants shared with the writers.
inline constexpr std::size_t legacy_size = 1280;
inline constexpr std::size_t legacy_data_size = 1024;
// The legacy image lays its identity fields out as a container header does
// from offset 0 (flag at +7 ... header word at +84), starting here.
inline constexpr std::size_t legacy_identity_offset = 1020;
inline constexpr std::size_t container_header_size = 256;
inline constexpr std::size_t seal_size = 4;

// Decodes a whole image file. true: out replaced; false: out untouched.
[[nodiscard]] bool parse_bin(const byte_vector& file, bin_image& out);

// Reads a patch text given as lines without line ends. true: out's device,
// version, brief and entries replaced and its lines emptied, its name kept;
// false: out untouched.
[[nodiscard]] bool parse_ipf(const std::vector<std::string>& lines, ipf_patch& out);

// The container seal: SHA-256 of the bytes followed by the library's seal
// text. Its first four bytes close the file; the sum of its 32 bytes is the
// image checksum.
byte_vector seal_digest(const std::uint8_t* data, std::size_t size);

// The check value of a patch text over its sealed text (the DEVICE, VERSION,
// BRIEF and ADDR lines joined without separators).
std::uint32_t ipf_check_value(const std::string& sealed_text);

// Fits an image's data bytes to an EEPROM of eeprom_size bytes: data no longer
// than the EEPROM stays as it is; longer data is cut only when every byte past
// the EEPROM is erased (0xFF), since cutting written bytes would program an
// image other than the one the script holds. Empty on success; otherwise
// "image of N bytes does not fit the EEPROM of M bytes" and data untouched.
[[nodiscard]] std::string fit_image_to_eeprom(byte_vector& data, std::size_t eeprom_size);

}  // namespace e2pfile
}  // namespace zvbttool
