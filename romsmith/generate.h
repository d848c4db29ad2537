#pragma once
// The Generate pages' work without a window: the summary, the merges for
// both outputs and the writers of the image container with its EEPROM text
// file and of the patch file. Each generation rebuilds its working state
// from the message centre, so nothing of an earlier attempt reaches a later
// output.
//
// Output names: for the chosen path P the container goes straight to
// P[:-4] + "_%04X.bin" (the image checksum) and its text file to
// P[:-4] + "_%04X.txt"; P itself is never written. A container whose final
// name already exists is not replaced: nothing is written and the
// generation fails.

#include <cstdint>
#include <string>
#include <vector>

#include "romsmith/ext_merge.h"
#include "romsmith/merge_plain.h"

namespace zvbttool::romsmith {

// What a generation hands the page.
struct generation_outcome {
    std::wstring error;             // empty: success
    bool skip_calibration = false;  // the patch was written: Next leads to the Finish page
};

// The summary lines of the Generate pages (each shown with CR LF).
std::vector<std::wstring> build_summary();

// Image-container output for a plain device (key 1 = 0).
generation_outcome generate_bin(merge_context& ctx);
// Patch output for a plain device (key 1 = 1).
generation_outcome generate_ipf(merge_context& ctx);

// Writes the container of image with cells as its data (company and project
// from keys 6 and 7) and its text file beside it, then stores keys 8, 9 and
// 10. false, with reason, when a check fails, the final name exists or a
// write fails; keys 8 to 10 are then unchanged.
[[nodiscard]] bool write_generated_outputs(const std::vector<std::uint16_t>& cells, bin_image& image,
                                           std::string& reason);

// The final names of a chosen output path and checksum.
std::string output_bin_name(const std::string& path, std::uint32_t checksum);
std::string output_txt_name(const std::string& path, std::uint32_t checksum);

// Writes the patch of the set cells (one data entry per run) and the
// value/mask entries to path. false when both are empty or writing fails.
[[nodiscard]] bool make_patch_record(const std::vector<std::uint16_t>& cells, const std::vector<e2p_record>& bits,
                                     const std::string& path, std::uint32_t device_key);

// How the calibration check of a patch generation traces.
enum class cal_check_trace { plain, ext, replace };

// The end of every patch generation: the calibration items the cells touch;
// none: the patch is written at once (skip_calibration); some: the patch
// content goes to key 11 for the calibration page.
generation_outcome finish_patch_generation(const std::vector<std::uint16_t>& cells,
                                           const std::vector<e2p_record>& bits, std::uint32_t device_key,
                                           cal_check_trace trace);

// ---- Extension-data devices -------------------------------------------------------

struct ext_generation {
    std::vector<std::uint16_t> cells;
    bin_image image;
    kw6301::ext_merge_context context;
    std::uint32_t merged_length = 0;
};

// A text file of the merge list for an extension-data device (no header check).
std::wstring load_ext_merge_txt(const std::string& entry, e2p_image& file);
// Reads the merge list into gen.image and gen.context.
std::wstring merge_ext_inputs(ext_generation& gen);

generation_outcome generate_ext_bin(ext_generation& gen);
// Key 1 = 1: the replace mode when key 12 holds 14, else generate_ext_ipf.
generation_outcome choose_ext_generation(ext_generation& gen);
generation_outcome generate_ext_ipf(ext_generation& gen);
generation_outcome generate_replace_ipf(ext_generation& gen);
// write_generated_outputs with the image's v4_word set to the merged length.
[[nodiscard]] bool write_ext_outputs(ext_generation& gen, std::string& reason);

}  // namespace zvbttool::romsmith
