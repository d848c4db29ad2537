// The Generate pages' generations and output writers.

#include "romsmith/generate.h"

#include <filesystem>

#include <sys/stat.h>

#include "romsmith/device_support.h"
#include "romsmith/msgcenter.h"
#include "romsmith/msgcenter_values.h"
#include "romsmith/wizard_rules.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/catalogue/rom_info.h"
#include "zvbttool/formats/bin_writer.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/formats/e2p_text.h"
#include "zvbttool/formats/ipf_writer.h"
#include "zvbttool/platform/seconds_clock.h"
#include "zvbttool/util/system.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::romsmith {

namespace {

constexpr int device_name_item = 1002;  // the local device name is no calibration item of a patch

std::uint32_t centre_device_key() { return static_cast<std::uint32_t>(msgcenter_get_size(msgcenter_keys::device_key)); }

// Gives an empty list when the message centre holds no merge list, so the loops over it then
// simply do nothing.
std::vector<std::string> centre_merge_list()
{
    const auto list = msgcenter_get_as<slistinfo_type>(msgcenter_keys::merge_list);
    return list ? list->value : std::vector<std::string>();
}

// The default image without the files it carried: the output's start.
bin_image output_image_start()
{
    // This is a local copy whose file lists start empty: merge_ext_inputs appends each file it
    // loads, and files left over from the default image would otherwise be written into the new
    // container beside them.
    bin_image image = msgcenter_get_image();
    image.txt_files.clear();
    image.ipf_files.clear();
    return image;
}

// A size of zero or less becomes 0, which keeps a negative value from turning into a huge cell
// count. Callers that compare it with a cell count must also reject an empty image, because 0
// cells would equal a size of 0.
std::size_t eeprom_size_of(std::uint32_t device_key)
{
    const int size = get_eeprom_size(device_key);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// The path without its last four characters (the ".bin" the save dialog gives it).
std::string output_stem(const std::string& path) { return path.size() >= 4 ? path.substr(0, path.size() - 4) : path; }

// lstat looks at the name itself and does not follow it, so a symbolic link whose target is gone
// still counts as taken.
bool path_exists(const std::string& path)
{
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0;
}

// Why the container writer refuses an image, in words.
std::string container_refusal(const bin_image& image)
{
    // Runs only after the assembly has failed and looks for the cause afterwards: text files
    // first, then patches, and the first match names the culprit. The general sentence at the end
    // covers the remaining causes.
    for (const auto& file : image.txt_files) {
        if (file.lines.empty() || file.cells.empty())
            return format_string("The text file '%s' has no header lines or cells", file.name.c_str());
    }
    for (const auto& patch : image.ipf_files) {
        if (patch.entries.empty())
            return format_string("The patch file '%s' has no entries", patch.name.c_str());
    }
    return "The image cannot be written as a container";
}

// Sends the reason to the trace and returns the same reason as the page's error text, so callers
// need not trace it themselves.
std::wstring save_failure(const std::string& reason)
{
    get_trace_printer()("To save the BIN file fail: %s", reason.c_str());
    return L"To save the BIN file fail\n" + to_wide(reason);
}

}  // namespace

// With the path "out.bin" and the checksum 0x1A2B the stem is "out" and the result "out_1A2B.bin".
// The width of four is a minimum: 0xAB is padded to "00AB", while a larger value such as 0x12345
// keeps its five digits.
std::string output_bin_name(const std::string& path, std::uint32_t checksum)
{
    return output_stem(path) + format_string("_%04X.bin", checksum);
}

std::string output_txt_name(const std::string& path, std::uint32_t checksum)
{
    return output_stem(path) + format_string("_%04X.txt", checksum);
}

// The merge type decides which head lines are shown. For another type the head stays empty and the
// summary consists of the merge files alone.
std::vector<std::wstring> build_summary()
{
    std::vector<std::wstring> lines;
    const auto value = [](const std::string& text) { return format_wstring("      %s", text.c_str()); };
    const auto model = zvbtdev::device_version_name(centre_device_key());
    switch (msgcenter_get_merge_type()) {
    case merge_type_bin:
        lines = {L"Merge Type:",
                 L"      Default ( Full EEPROM, *.bin )",
                 L"Solution (IC):",
                 value(model),
                 L"Source File:",
                 value(msgcenter_get_string(msgcenter_keys::default_image_path)),
                 L"Output File:",
                 value(msgcenter_get_string(msgcenter_keys::output_path)),
                 // The name is not known before the image: it carries the image checksum.
                 value("written as " + output_stem(msgcenter_get_string(msgcenter_keys::output_path))
                       + "_<checksum>.bin and " + output_stem(msgcenter_get_string(msgcenter_keys::output_path))
                       + "_<checksum>.txt"),
                 L"Company Name:",
                 value(msgcenter_get_string(msgcenter_keys::company_name)),
                 L"Product Name:",
                 value(msgcenter_get_string(msgcenter_keys::project_name))};
        break;
    case merge_type_ipf:
        lines = {L"Merge Type:",
                 L"      UI Patch Only ( Customized UI Update, *.ipf )",
                 L"Solution (IC):",
                 value(model),
                 L"Output File:",
                 value(msgcenter_get_string(msgcenter_keys::output_path))};
        break;
    default:
        break;
    }
    lines.push_back(L"Merge Files:");
    for (const auto& entry : centre_merge_list())
        lines.push_back(value(entry));
    return lines;
}

// ---- Plain devices ------------------------------------------------------------------

generation_outcome generate_bin(merge_context& ctx)
{
    ctx = merge_context{};
    ctx.image = output_image_start();
    ctx.cells = e2pfile::cells_from_bytes(ctx.image.base_header.data);
    // The base bytes must fill the device's EEPROM exactly. The test for empty cells is needed as
    // well, since an unknown size is reported as 0 and would match an image without data.
    if (ctx.cells.size() != eeprom_size_of(centre_device_key()) || ctx.cells.empty())
        return {L"Unknow the BIN file's content"};
    std::vector<e2p_record> bits;
    // The flag is true here, where the cells start as the full default image, and false in
    // generate_ipf, where they start unset. The value/mask entries in bits go no further in this
    // output; only a patch carries them.
    if (auto error = merge_customized_files(ctx, true, bits); !error.empty())
        return {std::move(error)};
    std::string reason;
    if (!write_generated_outputs(ctx.cells, ctx.image, reason))
        return {save_failure(reason)};
    return {};
}

generation_outcome generate_ipf(merge_context& ctx)
{
    const auto device_key = centre_device_key();
    ctx = merge_context{};
    ctx.image = output_image_start();
    // Every cell starts unset, unlike in generate_bin, so that what the merge writes can be told
    // from the rest. Starting from the default image would turn the whole EEPROM into patch data.
    ctx.cells.assign(eeprom_size_of(device_key), e2p_image::no_data);
    std::vector<e2p_record> bits;
    if (auto error = merge_customized_files(ctx, false, bits); !error.empty())
        return {std::move(error)};
    return finish_patch_generation(ctx.cells, bits, device_key, cal_check_trace::plain);
}

// The order matters: all checks on the data come first, then the container is assembled in memory,
// because its checksum is part of both file names, then the final name is tested, and only then is
// anything written to disk.
bool write_generated_outputs(const std::vector<std::uint16_t>& cells, bin_image& image, std::string& reason)
{
    const auto path = msgcenter_get_string(msgcenter_keys::output_path);
    const auto device_key = centre_device_key();
    // Both headers have to carry the key of the chosen device, since the image supplies the base
    // data as well as the header that is written.
    if (image.header.device_key != device_key || image.base_header.device_key != device_key) {
        reason = format_string("The image is not for the device %08X", device_key);
        return false;
    }
    image.header.company = msgcenter_get_string(msgcenter_keys::company_name);
    image.header.project = msgcenter_get_string(msgcenter_keys::project_name);

    byte_vector bytes;
    bytes.reserve(cells.size());
    for (const auto cell : cells) {
        // A value above 0xFF is no byte but the mark of an unset cell, and a full image may have
        // no gaps. One byte is pushed for each cell, so bytes.size() is the address of the cell in
        // hand: if the third cell is unset, two bytes are stored and the message names 0x0002.
        if (cell > 0xFF) {
            reason = format_string("The merged image leaves the address 0x%04X unset", static_cast<unsigned>(bytes.size()));
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(cell));
    }
    if (bytes.size() != image.base_header.data.size()) {
        reason = format_string("The merged image holds %zu bytes, the default image %zu", bytes.size(),
                               image.base_header.data.size());
        return false;
    }
    // Only header.data receives the merged bytes; base_header.data keeps the default image. The
    // move empties bytes, so the length comparison has to come before it.
    image.header.data = std::move(bytes);
    image.header.flag = false;

    e2pfile::assembled_bin container;
    if (!e2pfile::assemble_bin_now(image, container)) {
        reason = container_refusal(image);
        return false;
    }
    // Both names use the checksum of the same container, which keeps the pair recognisable as
    // belonging together.
    const auto bin_path = output_bin_name(path, container.checksum);
    const auto txt_path = output_txt_name(path, container.checksum);
    if (path_exists(bin_path)) {
        reason = format_string("The file '%s' already exists", bin_path.c_str());
        return false;
    }
    if (!e2pfile::save_file(to_wide(bin_path), container.bytes.data(), container.bytes.size(), false)) {
        reason = format_string("Can't write the file '%s'", bin_path.c_str());
        return false;
    }

    // The text file is made from the same cells as the container. Its header is the device's ROM
    // information followed by the UI version and the date.
    e2p_image text;
    text.name = to_multibyte(e2pfile::path_leaf_w(to_wide(txt_path)));
    text.lines = zvbtdev::device_rom_info_text(device_key);
    text.lines.push_back(format_string("UI Version        : Romsmith %s", get_module_version().c_str()));
    text.lines.push_back(
        format_string("Date              : %s", to_multibyte(format_local_time(platform::unix_seconds())).c_str()));
    text.cells = cells;
    if (!e2pfile::dump_e2p_text(text, to_wide(txt_path))) {
        // The container and its text file are one outcome: a container left
        // alone would refuse every later generation of this image.
        std::error_code ignored;
        std::filesystem::remove(bin_path, ignored);
        reason = format_string("Can't write the file '%s'", txt_path.c_str());
        return false;
    }

    // The keys are set only once both files are on disk, so a failed attempt never makes them
    // point to files that were not written.
    msgcenter_set_string(msgcenter_keys::written_image_path, bin_path);
    msgcenter_set_string(msgcenter_keys::written_text_path, txt_path);
    msgcenter_set_size(msgcenter_keys::written_checksum, static_cast<int>(container.checksum));
    return true;
}

bool make_patch_record(const std::vector<std::uint16_t>& cells, const std::vector<e2p_record>& bits,
                       const std::string& path, std::uint32_t device_key)
{
    if (cells.empty() && bits.empty())
        return false;
    ipf_patch patch;
    patch.device = device_key;
    patch.name = to_multibyte(e2pfile::path_leaf_w(to_wide(path)));
    patch.version = 0;
    patch.brief = "User generated from the Romsmith";
    // Each run of neighbouring set cells becomes one data entry. If only the cells 1, 2 and 4 are
    // set, there are two entries: address 1 with two bytes and address 4 with one.
    for (auto& [address, run] : e2pfile::image_diff_map(cells))
        patch.entries.emplace_back(e2p_record::kind_data, std::string(), address, std::move(run), 0);
    // The value/mask entries follow all data entries in the patch, in the order in which they were
    // collected.
    patch.entries.insert(patch.entries.end(), bits.begin(), bits.end());
    return e2pfile::save_ipf(patch, to_wide(path));
}

// Either writes the patch at once or leaves its content for the calibration page, depending on
// whether a set cell lies inside a calibration item. The trace argument changes only what is
// printed, not the result.
generation_outcome finish_patch_generation(const std::vector<std::uint16_t>& cells,
                                           const std::vector<e2p_record>& bits, std::uint32_t device_key,
                                           cal_check_trace trace)
{
    const auto print = get_trace_printer();
    std::vector<int> touched;
    for (const int id : get_cal_info(device_key)) {
        if (id == device_name_item)
            continue;
        const auto location = zvbtdev::eeprom_item_location(id, device_key);
        // The end is exclusive and computed as size_t, so the sum cannot wrap in a narrower type.
        // An item at 0x100 with length 4 covers 0x100 to 0x103 and needs at least 0x104 cells.
        const std::size_t end = std::size_t{location.address} + location.length;
        if (trace != cal_check_trace::plain)
            print("[INFO] check calibration addr : %d, len : %d", location.address, static_cast<int>(location.length));
        // Must stay ahead of the loop below, which indexes the cells without a check of its own.
        // It also refuses a device whose cell vector is empty as soon as an item has a length.
        if (end > cells.size())
            return {L"Unknow : device's eeprom address"};
        bool set = false;
        for (std::size_t at = location.address; at < end; ++at) {
            if (trace == cal_check_trace::replace)
                print("[INFO] addr:%04X data:%04X", static_cast<unsigned>(at), static_cast<unsigned>(cells[at]));
            // Values below 0x100 are real bytes, so a single one is enough to mark the item as
            // touched. The loop does not stop there, because the replace trace prints every cell
            // of the item.
            set = set || cells[at] < 0x100;
        }
        if (set) {
            print("[INFO] calinfo push :%d", id);
            touched.push_back(id);
        }
    }
    // Nothing needs calibrating, so no later page asks for anything and the output path must
    // already be chosen.
    if (touched.empty()) {
        const auto path = msgcenter_get_string(msgcenter_keys::output_path);
        if (path.empty())
            return {L"not select output file name"};
        if (!make_patch_record(cells, bits, path, device_key))
            return {L"generate patch file failed!"};
        generation_outcome written;
        written.skip_calibration = true;
        return written;
    }
    // No file is written on this path. The cells, the value/mask entries and the touched items
    // travel together, and skip_calibration stays false so that the calibration page comes next.
    msgcenter_set(msgcenter_keys::patch, make_patch_value(patch_content{cells, bits, touched}));
    return {};
}

// ---- Extension-data devices ----------------------------------------------------------

std::wstring load_ext_merge_txt(const std::string& entry, e2p_image& file)
{
    const auto stored = msgcenter_get_as<bindata_type>(msgcenter_keys::default_image);
    return load_txt_entry(entry, stored ? stored->value.txt_files : std::vector<e2p_image>(), file);
}

// Works through the list in order and stops at the first error, which leaves gen partly filled;
// start_ext_generation must run before another attempt. Entries that are neither txt nor ipf are
// passed over.
std::wstring merge_ext_inputs(ext_generation& gen)
{
    const auto device_key = centre_device_key();
    // Files carried by the default image are taken from the message centre, because gen.image had
    // its own file lists emptied at the start.
    const auto stored = msgcenter_get_as<bindata_type>(msgcenter_keys::default_image);
    for (const auto& entry : centre_merge_list()) {
        const auto extension = entry_extension(entry);
        if (iequals(extension, "txt")) {
            e2p_image file;
            if (auto error = load_ext_merge_txt(entry, file); !error.empty())
                return error;
            gen.image.txt_files.push_back(file);
            const auto ext_file = kw6301::read_ext_data_file(entry, e2pfile::image_diff_map(file.cells));
            if (!ext_file.valid)
                return format_wstring("%s not correct format", entry.c_str());
            if (!gen.context.add_ext_file(entry, ext_file))
                return to_wide(gen.context.error_text);
        } else if (iequals(extension, "ipf")) {
            ipf_patch patch;
            if (!load_merge_ipf(entry, stored ? stored->value.ipf_files : std::vector<ipf_patch>(), device_key, patch)
                     .empty())
                return format_wstring("load eeprom file failed : %s", entry_file_name(entry).c_str());
            gen.image.ipf_files.push_back(patch);
            if (!gen.context.add_patch_file(entry, patch.device, patch.entries))
                return to_wide(gen.context.error_text);
        }
    }
    return {};
}

namespace {

// A fresh working state: the default image without its files, its base
// bytes as the merge's default image.
void start_ext_generation(ext_generation& gen, std::uint32_t device_key)
{
    // The reset comes first, and the context can take the base bytes only after gen.image has been
    // filled. Callers must set gen.cells after this call, since it clears them too.
    gen = ext_generation{};
    gen.image = output_image_start();
    gen.context.set_default_image(gen.image.base_header.data, device_key);
}

}  // namespace

generation_outcome generate_ext_bin(ext_generation& gen)
{
    const auto device_key = centre_device_key();
    start_ext_generation(gen, device_key);
    gen.cells = e2pfile::cells_from_bytes(gen.image.base_header.data);
    if (gen.cells.size() != eeprom_size_of(device_key) || gen.cells.empty())
        return {L"Unknow the BIN file's content"};
    if (auto error = merge_ext_inputs(gen); !error.empty())
        return {std::move(error)};
    if (!gen.context.merge_ext_image(gen.cells))
        return {to_wide(gen.context.error_text)};
    // write_ext_outputs reads the length from gen, not from the context, so it has to be copied
    // before the outputs are written.
    gen.merged_length = gen.context.merged_length;
    std::string reason;
    if (!write_ext_outputs(gen, reason))
        return {save_failure(reason)};
    return {};
}

generation_outcome choose_ext_generation(ext_generation& gen)
{
    if (msgcenter_get_size(msgcenter_keys::patch_merge_mode) == patch_merge_low_bytes)
        return generate_replace_ipf(gen);
    return generate_ext_ipf(gen);
}

generation_outcome generate_ext_ipf(ext_generation& gen)
{
    const auto device_key = centre_device_key();
    start_ext_generation(gen, device_key);
    if (auto error = merge_ext_inputs(gen); !error.empty())
        return {std::move(error)};
    std::vector<e2p_record> bits;
    // gen.cells is still an empty vector here, unlike in generate_replace_ipf, which sizes it
    // beforehand.
    if (!gen.context.merge_ext_patch(gen.cells, bits))
        return {to_wide(gen.context.error_text)};
    return finish_patch_generation(gen.cells, bits, device_key, cal_check_trace::ext);
}

// Copies the set bytes below replace_end straight from the text files into unset cells, without
// the extension merge. The files must not overlap outside the shared addresses.
generation_outcome generate_replace_ipf(ext_generation& gen)
{
    constexpr std::uint32_t replace_end = 0x600;
    const auto device_key = centre_device_key();
    start_ext_generation(gen, device_key);
    gen.cells.assign(eeprom_size_of(device_key), kw6301::unset_cell);
    const bool kw6301 = kw6301::is_kw6301_family(device_key);
    for (const auto& entry : centre_merge_list()) {
        const auto extension = e2pfile::path_extension(entry);
        if (extension.find(':') != std::string::npos)
            return {L"Not Correct Replace File List"};
        if (iequals(extension, "ipf"))
            return {L"Not Support Patch File"};
        if (!iequals(extension, "txt"))
            continue;
        e2p_image file;
        if (auto error = load_ext_merge_txt(entry, file); !error.empty())
            return {std::move(error)};
        const auto runs = e2pfile::image_diff_map(file.cells);
        const auto ext_file = kw6301::read_ext_data_file(entry, runs);
        if (!ext_file.valid)
            return {format_wstring("%s not correct format", entry.c_str())};
        if (ext_file.device_key != device_key)
            return {to_wide(entry + " device id not same as default bin")};
        for (const auto& [start, bytes] : runs) {
            if (start == replace_end)
                break;
            // Cuts a run at the limit: one of 0x20 bytes at 0x5F0 would end at 0x610, so it ends
            // at 0x600 and 16 bytes are copied. For a run starting at 0x700 the end lies below the
            // start and the loop copies nothing.
            const std::uint32_t end = std::min<std::uint32_t>(start + static_cast<std::uint32_t>(bytes.size()), replace_end);
            for (std::uint32_t at = start; at < end && at < gen.cells.size(); ++at) {
                // Shared addresses are skipped before the overlap test, so several files may hold
                // them without being refused. Their cells stay unset and do not enter the patch.
                if (kw6301::is_shared_plain_address(at, kw6301))
                    continue;
                // A second write to an address is refused even when both bytes are equal, so the
                // result never depends on the order of the list.
                if (gen.cells[at] != kw6301::unset_cell)
                    return {L"Repeat Address"};
                gen.cells[at] = bytes[at - start];
            }
        }
    }
    return finish_patch_generation(gen.cells, {}, device_key, cal_check_trace::replace);
}

bool write_ext_outputs(ext_generation& gen, std::string& reason)
{
    // Has to be set before the call, because the container is assembled from the image inside it.
    gen.image.v4_word = gen.merged_length;
    return write_generated_outputs(gen.cells, gen.image, reason);
}

}  // namespace zvbttool::romsmith
