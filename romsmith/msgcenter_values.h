#pragma once
// The value classes the message centre stores, one per type code, and their
// makers. Values are immutable once made; readers copy the payload.

#include <cstdint>
#include <string>
#include <vector>

#include "romsmith/msgcenter.h"
#include "zvbttool/formats/e2pfile.h"

namespace zvbttool::romsmith {

// A patch under construction (merge type ".ipf").
struct patch_content {
    // One cell per EEPROM address from 0: 0..255 a byte of the patch; a high
    // byte of 0xFF marks a cell outside the patch.
    std::vector<std::uint16_t> cells;
    std::vector<e2p_record> bit_records;  // the value/mask entries
    std::vector<int> cal_items;           // calibration item ids touched, in order found
};

// One immutable payload under a type code.
template <class T, int Code>
class msgcenter_value final : public msgcenter::element_type {
public:
    static constexpr int code = Code;

    msgcenter_value(int key, T value) : element_type(key, Code), value(std::move(value)) {}

    const T value;
};

using sizeinfo_type = msgcenter_value<int, 0>;
using strinfo_type = msgcenter_value<std::string, 1>;
using slistinfo_type = msgcenter_value<std::vector<std::string>, 3>;
using bindata_type = msgcenter_value<bin_image, 4>;
using patchdata_type = msgcenter_value<patch_content, 5>;

handle<const sizeinfo_type> make_size_value(int key, int value);
handle<const strinfo_type> make_string_value(int key, const std::string& text);
// The list, image and patch values are made for their one key (5, 4, 11).
handle<const slistinfo_type> make_string_list_value(const std::vector<std::string>& list);
handle<const bindata_type> make_image_value(const bin_image& image);
handle<const patchdata_type> make_patch_value(const patch_content& patch);

// The value under key as the class T, or an empty handle when the key holds
// nothing or another class.
template <class T>
handle<const T> msgcenter_get_as(int key)
{
    auto stored = msgcenter_get(key);
    if (!stored || stored->type_code != T::code)
        return nullptr;
    return handle<const T>(static_cast<const T*>(stored.get()));
}

}  // namespace zvbttool::romsmith
