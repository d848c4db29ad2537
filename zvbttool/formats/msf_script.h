#pragma once
// Reader of the MP script (".msf"), the file through which the script editor
// hands a product's test plan to the test station and the flash programmer.
//
// The script is text (a byte-order mark selects UTF-16 or UTF-8; without one
// it is UTF-8) whose last line is "ENDS <n>": n is the sum of the first six
// bytes of the SHA-256 of every byte before that line followed by 30 zero
// bytes. One master check number, a fixed setting, is accepted for any content.
// The reader checks the number, then returns the header lines, the test items
// and the extension-data blocks as text, interpreting none of them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvbttool {

// Header key -> trimmed value.
using msf_header_map = std::map<std::wstring, std::wstring>;
// Item number -> the item's parameter text, trimmed.
using msf_item_map = std::map<int, std::wstring>;
// Block id -> the block's lines in file order, exactly as read.
using msf_extdata_map = std::map<std::wstring, std::vector<std::wstring>>;

// The three maps of one script, owned by the caller.
struct msf_content {
    msf_header_map header;
    msf_item_map items;
    msf_extdata_map extdata;
};

// The check number that the reader accepts for any content: the fixed setting
// fixed_setting_msf_master_check (decimal text, default "123456"); an empty or
// non-numeric value accepts none.
std::optional<int> msf_master_check();

// The script's check number over the bytes that precede its ENDS line.
[[nodiscard]] int msf_check_value(const void* data, std::size_t size);

// The check line of a text file (a script, or a definition file, which is
// sealed the same way): the last line holding "ENDS" gives the span, its
// number must be the check value of the bytes before it, or the master check.
// A file that stands at path but cannot be read (a folder, a named pipe, a
// device, no access, ...) sets refusal, when given, to "<path>: <why>"; a
// missing one leaves it empty.
enum class msf_check_result { passed, open_failed, ends_not_found, read_failed, check_failed };
[[nodiscard]] msf_check_result check_msf_file(const std::wstring& path, std::string* refusal = nullptr);

// Reads and checks the script at path. true: the maps are filled and message
// is "success !!". false: message names the failure and the maps are not to
// be used; an ITEM line whose number is not wholly a decimal number is such a
// failure, and so is a line an operator would read as an item line that is
// not one (ITEM in another letter case, blanks or tabs before ITEM): the
// message names the line and why. A blank or a tab separates the words of an
// item line. extdata is cleared first; header and items are added to.
// A file that stands at path but cannot be read adds to the message, on a
// line of its own, the path and why ("a folder, not a regular file", ...).
[[nodiscard]] bool load_msf_script(const std::wstring& path, msf_item_map& items, std::wstring& message,
                     msf_header_map& header, msf_extdata_map& extdata);

}  // namespace zvbttool
