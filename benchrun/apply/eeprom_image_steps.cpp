/*
 * Decodes the EEPROM images and the patch that a script carries as text blocks and leaves them in
 * the apply results for the run. Each step reads its item's parameters, decodes the block they
 * name, checks it against the DUT size in the data center, stores the outcome and erases the
 * block. The patch step builds on the image step: it reads the image and the written flag left in
 * the results, so with both items in a script the image step must come first. The DUT size must be
 * stored before any of the steps runs.
 */
#include "benchrun/apply/eeprom_image_steps.h"

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// The lines of a block; nullptr when the block is missing or has no lines.
const std::vector<std::string>* find_block(const msf_content& script, const std::string& block,
                                           const char* missing_trace, const char* empty_trace)
{
    const auto found = script.ext_data.find(block);
    if (found == script.ext_data.end()) {
        get_trace_printer()(missing_trace);
        return nullptr;
    }
    if (found->second.empty()) {
        get_trace_printer()(empty_trace);
        return nullptr;
    }
    // The pointer leads into script.ext_data and dies when the block is erased, so the steps call
    // remove_block only after decoding.
    return &found->second;
}

// Removes a decoded block from the page's script; false when it is gone.
[[nodiscard]] bool remove_block(msf_content& script, const std::string& block)
{
    // A block serves one item: a second item naming the same block, or a repeated step on this
    // script copy, fails in find_block.
    return script.ext_data.erase(block) != 0;
}

// The texts that tell steps 500000 and 9705000 apart.
struct eeprom_image_texts {
    // The key looked up in script.items, not the step number: 500 for step 500000.
    std::uint32_t item;
    const char* smaller_than_dut;
    const char* customer_too_big;
    // Put before the reason that fit_image_to_eeprom returns.
    const char* cut_prefix;
};
constexpr eeprom_image_texts write_image_texts = {
    500, "[ERROR] Defind Max. size or ITEM10's eeprom size is bigger then ITEM500's default bin",
    "[ERROR] Defind Max. size or ITEM10's eeprom size is bigger then ITEM500's customer setting", "ITEM500's"};
constexpr eeprom_image_texts verify_image_texts = {
    9705, "[ERROR] Defind Max. size or ITEM 10's eeprom size is bigger then ITEM 9705's default bin",
    "[ERROR] Defind Max. size or ITEM 10's eeprom size is bigger then ITEM 9705's default bin", "ITEM 9705's"};

constexpr const char* text_not_eeprom_data = "[ERROR] Get EERPOM Information Failed : NOT EEPROM data";
constexpr const char* text_no_dut_size = "Get DUT eeprom information failed";
// Shared by all three steps, not by the patch step alone.
constexpr const char* text_patch_block_gone = "[ERROR] loading patch extend data failed";
constexpr const char* text_patch_too_big =
    "[ERROR] Defind Max. size or ITEM10's eeprom size is bigger then ITEM550's customer setting";

// Decodes one image item's block to exactly the DUT's EEPROM size.
std::string decode_image_item(const msf_content& script, const std::string& block, std::uint32_t checksum,
                              const eeprom_image_texts& texts, byte_vector& image)
{
    eeprom_extdata extdata;
    if (!load_eeprom_extdata(script, block, checksum, extdata))
        return "[ERROR] Load EEPROM Data Failed";
    std::uint32_t dut_size = 0;
    if (!dc_get_size(EEPROM_DUT_MAX_SIZE, dut_size))
        return text_no_dut_size;
    // An image must cover the whole EEPROM. For a DUT of 0x10000 bytes, an image of 0x8000 is
    // refused, while one of 0x20000 goes on to the fit below.
    if (extdata.data.size() < dut_size)
        return texts.smaller_than_dut;
    // A customer size of 0 means the container names none, so the comparison is skipped.
    if (extdata.customer_size != 0 && extdata.customer_size > dut_size)
        return texts.customer_too_big;
    // An empty string is success here; any other text is the reason for the failure.
    if (std::string fit = e2pfile::fit_image_to_eeprom(extdata.data, dut_size); !fit.empty())
        return format_string("[ERROR] %s %s", texts.cut_prefix, fit.c_str());
    // Assigned last, so the caller's image is untouched on every error return.
    image = std::move(extdata.data);
    return {};
}

}  // namespace

bool load_eeprom_extdata(const msf_content& script, const std::string& block, std::uint32_t checksum,
                         eeprom_extdata& out)
{
    get_trace_printer()("load eeprom");
    const std::vector<std::string>* lines = find_block(script, block, "not find extid", "extdata map is empty");
    if (lines == nullptr)
        return false;
    // The lines are joined before conversion, so a byte whose two digits fall on different lines
    // is still read whole.
    std::string joined;
    for (const std::string& line : *lines)
        joined += line;
    const byte_vector bytes = hex_to_bytes(joined);
    if (bytes.empty()) {
        get_trace_printer()("getHexVector size is zero");
        return false;
    }
    bin_image container;
    if (!e2pfile::parse_bin(bytes, container)) {
        get_trace_printer()("[ERROR] eeprom image container of %d bytes does not decode", static_cast<int>(bytes.size()));
        return false;
    }
    // The checksum comes from the item's parameters, not from the block, so this ties the
    // container to the item that names it. out is written only after it matches.
    if (container.header.checksum != checksum) {
        get_trace_printer()("check sum is not match");
        return false;
    }
    out.data = std::move(container.header.data);
    // The word counts as a customer size in format 4 only; the 0 given otherwise switches off the
    // size test in decode_image_item.
    out.customer_size = container.format == 4 ? container.v4_word : 0;
    return true;
}

bool load_patch_extdata(const msf_content& script, const std::string& block, std::uint32_t device_key,
                        std::vector<e2p_record>& byte_records, std::vector<e2p_record>& bit_records)
{
    const std::vector<std::string>* lines = find_block(script, block, "not find extid from ext map", "extdata is empty");
    if (lines == nullptr)
        return false;
    ipf_patch patch;
    if (!e2pfile::parse_ipf(*lines, patch)) {
        get_trace_printer()("Load EEPROM patch information failed");
        return false;
    }
    if (patch.device != device_key) {
        get_trace_printer()("The DeviceID is different from Patch File!!!");
        return false;
    }
    if (patch.entries.empty()) {
        get_trace_printer()("No EEPROM patch information");
        return false;
    }
    std::vector<e2p_record> bytes;
    std::vector<e2p_record> bits;
    // The loop takes records by non-const reference because it moves them out. Each list keeps the
    // order of the patch file, which matters where records overlap.
    for (e2p_record& record : patch.entries) {
        // Tested before the kind, so even a record that would be dropped must have data.
        if (record.data.empty()) {
            get_trace_printer()("[ERROR] patch record at 0x%04X has no data", static_cast<unsigned>(record.address));
            return false;
        }
        if (record.kind == e2p_record::kind_data) {
            bytes.push_back(std::move(record));
        } else if (record.kind == e2p_record::kind_value) {
            // merge_eeprom_patch uses data[0] with a single mask, so a bit record can change one
            // byte only.
            if (record.data.size() != 1) {
                get_trace_printer()("[ERROR] patch bit record at 0x%04X has %d data bytes",
                                    static_cast<unsigned>(record.address), static_cast<int>(record.data.size()));
                return false;
            }
            bits.push_back(std::move(record));
        }
    }
    // Both lists are handed over together at the end; a bad record leaves the caller's lists as
    // they were. They can both be empty here if the patch held other kinds only.
    byte_records = std::move(bytes);
    bit_records = std::move(bits);
    return true;
}

std::uint32_t patch_required_size(const std::vector<e2p_record>& byte_records, const std::vector<e2p_record>& bit_records)
{
    std::uint32_t byte_end = 0;
    if (!byte_records.empty())
        byte_end = byte_records.back().address + static_cast<std::uint32_t>(byte_records.back().data.size());
    // This is the bare address, without the byte it occupies. A last bit record at 0x200 asks for
    // 0x200, so it passes the size test on a 0x200-byte EEPROM and is then caught by
    // patch_record_past.
    const std::uint32_t bit_end = bit_records.empty() ? 0 : bit_records.back().address;
    return std::max(byte_end, bit_end);
}

const e2p_record* patch_record_past(const std::vector<e2p_record>& byte_records,
                                    const std::vector<e2p_record>& bit_records, std::uint32_t size)
{
    for (const e2p_record& record : byte_records) {
        // The sum is made in 64 bits so that a very high address cannot wrap to a small end and
        // pass. A record ending exactly at size fits: 0x1FC plus 4 bytes in 0x200.
        if (std::uint64_t{record.address} + record.data.size() > size)
            return &record;
    }
    for (const e2p_record& record : bit_records) {
        if (std::uint64_t{record.address} + 1 > size)
            return &record;
    }
    return nullptr;
}

bool merge_eeprom_patch(const byte_vector& image, const std::vector<e2p_record>& byte_records,
                        const std::vector<e2p_record>& bit_records, byte_vector& out)
{
    if (image.empty()) {
        get_trace_printer()("eeprom buf is empty");
        return false;
    }
    if (byte_records.empty() && bit_records.empty()) {
        get_trace_printer()("patch buf is empty");
        return false;
    }
    // The work is done on a copy, so a record refused halfway leaves no partly patched image in
    // out.
    byte_vector merged = image;
    for (const e2p_record& record : byte_records) {
        // std::copy checks no bounds, so this test is what keeps the write inside the buffer.
        if (std::uint64_t{record.address} + record.data.size() > merged.size()) {
            get_trace_printer()("The patch BYTE level format error : addr 0x%04X, len : %d eeprom size :%d",
                                static_cast<unsigned>(record.address), static_cast<int>(record.data.size()),
                                static_cast<int>(merged.size()));
            return false;
        }
        std::copy(record.data.begin(), record.data.end(), merged.begin() + record.address);
    }
    // Bit records run after all byte records, whatever their order in the patch file, so they
    // modify bytes that the patch has just set.
    for (const e2p_record& record : bit_records) {
        if (record.address >= merged.size() || record.data.size() != 1) {
            get_trace_printer()("The patch BIT level format error : addr 0x%04X, len : %d, eepsize :%d",
                                static_cast<unsigned>(record.address), static_cast<int>(record.data.size()),
                                static_cast<int>(merged.size()));
            return false;
        }
        std::uint8_t& cell = merged[record.address];
        // Only the bits set in the mask change: old 0xF0, mask 0x0F and value 0x05 give 0x05 |
        // 0xF0 = 0xF5.
        cell = static_cast<std::uint8_t>((record.data[0] & record.mask) | (cell & ~record.mask));
    }
    out = std::move(merged);
    return true;
}

std::string apply_engine::step_eeprom_image(std::uint32_t)
{
    msf_content& script = context_.script;
    const auto item = script.items.find(write_image_texts.item);
    if (item == script.items.end())
        return text_not_eeprom_data;
    zvparser parser(item->second);
    std::string block;
    std::uint32_t checksum = 0;
    bool verify_only = false;
    // CHECKSUM is read as hexadecimal. A missing parameter stops the step before any result is
    // touched.
    if (!parser.parse() || !parser.get_string("RAW", block) || !parser.get_ulong("CHECKSUM", checksum, 16) ||
        !parser.get_bool("VFYONLY", verify_only))
        return "[ERROR] Get Parameter Data Failed";
    byte_vector image;
    if (std::string error = decode_image_item(script, block, checksum, write_image_texts, image); !error.empty())
        return error;
    apply_results& results = context_.results;
    results.eeprom_content = std::move(image);
    // This flag is only ever raised here, since the patch step can raise it too.
    // eeprom_image_written below is set either way, because it describes the image alone.
    if (!verify_only)
        results.eeprom_has_write = true;
    results.eeprom_image_written = !verify_only;
    if (!remove_block(script, block))
        return text_patch_block_gone;
    return {};
}

std::string apply_engine::step_eeprom_verify(std::uint32_t)
{
    msf_content& script = context_.script;
    const auto item = script.items.find(verify_image_texts.item);
    if (item == script.items.end())
        return text_not_eeprom_data;
    zvparser parser(item->second);
    std::string block;
    std::uint32_t checksum = 0;
    if (!parser.parse() || !parser.get_string("RAW", block) || !parser.get_ulong("CHECKSUM", checksum, 16))
        return "[ERROR] Get Parameter Data Failed";
    byte_vector image;
    if (std::string error = decode_image_item(script, block, checksum, verify_image_texts, image); !error.empty())
        return error;
    // The verify image has its own buffer and leaves the write flags alone, so it does not disturb
    // the image that the patch step merges into.
    context_.results.eeprom_verify_content = std::move(image);
    if (!remove_block(script, block))
        return text_patch_block_gone;
    return {};
}

std::string apply_engine::step_eeprom_patch(std::uint32_t)
{
    msf_content& script = context_.script;
    const auto item = script.items.find(550);
    if (item == script.items.end())
        return "[ERROR] Get EEPROM Patch Information Failed";
    zvparser parser(item->second);
    std::string block;
    bool verify_only = false;
    if (!parser.parse() || !parser.get_string("PATCHDATA", block) || !parser.get_bool("VFYONLY", verify_only))
        return "[ERROR] Get Information Failed";
    apply_results& results = context_.results;
    if (!verify_only)
        results.eeprom_has_write = true;

    std::uint32_t device_key = 0xFFFFFFFFu;
    // The key is set again because a failed read may have changed it. Without a stored ID, only a
    // patch naming device 0xFFFFFFFF gets through.
    if (!dc_get_size(DEVICE_ID, device_key))
        device_key = 0xFFFFFFFFu;
    std::vector<e2p_record> byte_records;
    std::vector<e2p_record> bit_records;
    // A patch with neither byte nor bit records loads successfully but needs size 0, and is
    // refused here.
    if (!load_patch_extdata(script, block, device_key, byte_records, bit_records) ||
        patch_required_size(byte_records, bit_records) == 0)
        return "[ERROR] Load EEPROM Patch Failed";

    std::uint32_t dut_size = 0;
    if (!dc_get_size(EEPROM_DUT_MAX_SIZE, dut_size))
        return text_no_dut_size;
    if (dut_size < patch_required_size(byte_records, bit_records))
        return text_patch_too_big;
    // Only the last record of each list sized the patch above; every record
    // must fit, or the run-time patch item would write past the EEPROM.
    if (const e2p_record* past = patch_record_past(byte_records, bit_records, dut_size)) {
        get_trace_printer()("[ERROR] patch record at 0x%04X (%d bytes) is past the EEPROM of %d bytes",
                            static_cast<unsigned>(past->address), static_cast<int>(past->data.size()),
                            static_cast<int>(dut_size));
        return text_patch_too_big;
    }
    // Stored before the merge is decided, because the early returns below leave the records for
    // the run.
    results.patch_byte_records = std::move(byte_records);
    results.patch_bit_records = std::move(bit_records);
    if (!remove_block(script, block))
        return text_patch_block_gone;

    if (script.items.count(write_image_texts.item) == 0)
        return {};  // the run-time patch item applies the records
    // The buffer is empty if the script has an image item but no image has been decoded yet.
    if (results.eeprom_content.empty())
        return "[ERROR] EEPROM Buffer Is Empty Of Marge";
    // Merging needs both items to write or both to verify only. A writing patch (true) with a
    // verify-only image (false) differs, so it returns here; two verify-only items compare false
    // with false and merge.
    if (!verify_only != results.eeprom_image_written)
        return {};  // one is verify-only and the other not: the records stay for the run
    byte_vector merged;
    if (!merge_eeprom_patch(results.eeprom_content, results.patch_byte_records, results.patch_bit_records, merged))
        return format_string("[ERROR] Merge EEPROM (size:%d) Failed", static_cast<int>(results.eeprom_content.size()));
    results.eeprom_content = std::move(merged);
    // The image now contains the patch, so the records are cleared and the run does not apply them
    // again. A failed merge returns earlier and keeps both.
    results.patch_byte_records.clear();
    results.patch_bit_records.clear();
    return {};
}

}  // namespace zvbttool::benchrun
