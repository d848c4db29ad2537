/*
 * Decides whether a firmware image fits the connected chip: it reads the version block from the
 * device, cuts an equally sized block out of the image and runs both through the same parser. The
 * image is examined only once the device read has succeeded. A failed read is traced, while a
 * short image or a mismatch just returns false.
 */
#include "zvbttool/zvdap/fw_ic_version.h"

#include "zvbttool/base/strings.h"
#include "zvbttool/transport/ic_version.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

namespace {

constexpr std::int64_t read_timeout_ms = 10000;
constexpr std::uint32_t ic_version_address = 0x1000;
constexpr std::size_t ic_version_bank = 3;
constexpr std::size_t ic_version_offset = 0x4E00;

// A name as zero-terminated text.
std::string c_text(const std::string& name) { return std::string(name.c_str()); }

}  // namespace

bool read_fw_ic_version(zvdap_type& zvdap, const bank_list& image)
{
    byte_vector device;
    if (!zvdap.read_block(ic_version_address, ic_version_block_size, device, read_timeout_ms) ||
        device.size() != ic_version_block_size) {
        get_trace_printer()("[ERROR] read FW code IC version");
        return false;
    }
    // The bank count is tested first, so bank 3 is indexed only when at least four exist; the size
    // test keeps the copied range inside it.
    if (image.size() <= ic_version_bank || image[ic_version_bank].size() < ic_version_offset + ic_version_block_size)
        return false;
    const byte_vector& bank = image[ic_version_bank];
    const byte_vector block(bank.begin() + ic_version_offset, bank.begin() + ic_version_offset + ic_version_block_size);
    const ic_version_record chip = parse_ic_version(device);
    const ic_version_record file = parse_ic_version(block);
    // Cutting at the first zero keeps bytes after the terminator out of the case-insensitive
    // comparison.
    return iequals(c_text(chip.body_name), c_text(file.body_name)) && chip.segment == file.segment;
}

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
