#pragma once
// The wizard's decisions as plain code, so the pages only render and forward:
// the page tail, the device classification of the output-path page, the
// default-image load, the access code of the merge-type page, the merge-list
// model, the output-name checks, the calibration mask, the Finish texts, the
// sheet title and the local time text.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "romsmith/msgcenter_values.h"
#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/util/key_code_watcher.h"

namespace zvbttool::romsmith {

// ---- Sheet ---------------------------------------------------------------------

// The five page tails the output-path page appends after itself.
enum class page_tail {
    bin,               // Generate, Finish
    ipf,               // Generate, calibration, Finish
    ext_patch_merge,   // patch-merge mode, extension-data Generate, calibration, Finish
    ext_ipf,           // extension-data Generate, calibration, Finish
    ext_bin,           // extension-data Generate, Finish
};

// The tail of a merge type (only 1 is a patch), a device class and the
// presence of the device-identity block (looked at only for extension data).
page_tail choose_tail(int merge_type, bool ext_data, bool identity_block);

// "Romsmith", or "Romsmith Ver:%s" when the version text is not empty.
std::string sheet_title(const std::string& module_version);

// The date text of the output reports: local time as "%y/%m/%d %H:%M:%S";
// empty when the time cannot be converted.
std::wstring format_local_time(std::int64_t seconds);

// ---- Output-path page ----------------------------------------------------------

struct device_class {
    bool ext_data = false;
    bool identity_block = false;
};

// Classifies the device of key (-1 when unset) with the default image: empty
// on success, else the text of the plain message box ("Create Device Fail",
// "Read Bin Address : 0x0600, Len : 0x08 Fail", "Merge Bin Content Not Correct").
std::wstring classify_device(int device_key, const bin_image& image, device_class& out);

// Next on the output-path page: the names' check, in the page's order; empty
// when both fit their 31 bytes.
std::wstring check_output_names(const std::string& company, const std::string& project);
inline constexpr std::size_t max_output_name_bytes = 31;

// The outcome of classifying at Next (or at the pick of an output file): the
// tail, or the message that stops the page. With at_next, key 12 = 13 is
// stored for an extension-data patch without identity block.
struct tail_choice {
    std::optional<page_tail> tail;
    std::wstring error;
};
tail_choice choose_tail_from_centre(bool at_next);

// ---- Merge-type page: the access code -------------------------------------------

// The key procedure run before the page handles a key: the library's code
// watcher (Ctrl held, the code's letters, '-'; Ctrl up clears), which enables
// "UI Patch Only" when the code is complete; F4 disables it.
class access_code_keys {
public:
    enum class key { ctrl, letter, minus, f4, other };
    enum class action { none, enable_ui_patch, disable_ui_patch };

    // The code is the fixed setting romsmith_ui_patch_code, read here only.
    access_code_keys();
    explicit access_code_keys(std::string code) : watcher_(std::move(code)) {}

    action key_down(key pressed, char letter = 0);
    action key_up(key released);

    bool ctrl_held() const { return watcher_.ctrl_held(); }

private:
    zvbttool::key_code_watcher watcher_;
};

// ---- Default-image page ------------------------------------------------------------

struct default_image_load {
    std::wstring error;                        // empty: accepted
    bool show_path = false;                    // the path box shows the chosen file
    std::vector<std::wstring> description;     // the description box's lines
    bin_image image;                           // the accepted image, padded with 0xFF
};

// Decodes and checks the chosen file, pads it and words its description;
// nothing is stored.
default_image_load load_default_image(const std::string& path);
// The same for an image already decoded.
default_image_load check_default_image(bin_image image);
// Stores keys 2, 0, 4, 6 and 7 of an accepted image, in that order.
void store_default_image(const std::string& path, const bin_image& image);

// ---- Merge-list page -------------------------------------------------------------

class merge_list_model {
public:
    struct stored_file {
        std::string name;  // the stored name
        std::string version;
        std::string brief;
    };
    struct row {
        std::string text;
        bool from_image = false;  // shown with the image-file icon
    };

    // Keeps the rows that are not stored names, then refills the stored files
    // (the upper list, in byte order of their names) from the image.
    void reload(const bin_image& image);
    // Moves the upper row at index to the end of the merge list.
    void move_to_merge_list(std::size_t upper_index);
    // Appends every path that no row holds yet (case-sensitive).
    void add_from_files(const std::vector<std::string>& paths);
    // Removes the merge-list row at index; a stored file goes back to the end
    // of the upper list.
    void remove(std::size_t merge_index);

    const std::vector<stored_file>& upper() const { return upper_; }
    const std::vector<row>& rows() const { return rows_; }
    std::vector<std::string> merge_list() const;

private:
    std::map<std::string, stored_file> stored_;
    std::vector<stored_file> upper_;
    std::vector<row> rows_;
};

// ---- Calibration page ---------------------------------------------------------------

// A copy of the patch content under key 11, or an empty one.
patch_content get_patch_content();

// True when the listed ids differ in count from items or one is not among them.
bool cal_items_changed(const std::vector<int>& listed, const std::vector<int>& items);

// Takes the bytes of every unticked item (ticked[i] for patch.cal_items[i])
// out of the patch's cells.
void apply_calibration_mask(patch_content& patch, const std::vector<bool>& ticked, std::uint32_t device_key);

// ---- Finish page ---------------------------------------------------------------------

struct finish_texts {
    bool filled = false;
    std::string folder;     // static 1035
    std::string files;      // static 1034, each name followed by CR LF
    std::string checksum;   // static 1033 ("%04X")
    bool show_checksum = false;
};
finish_texts build_finish_texts();

}  // namespace zvbttool::romsmith
