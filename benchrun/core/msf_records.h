#pragma once
// The loaded MP script and the EEPROM patch as datacenter records, so every
// module sees the same script: the pages and views read its header and items,
// the apply step its extension data, each tester copies the whole script when
// its run starts, and the EEPROM patch item reads the patch.
//
// Each record is an immutable datacenter value holding a copy of the
// caller's map; getters hand out copies.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/formats/msf_script.h"

namespace zvbttool::benchrun {

// The station's narrow-text copy of a loaded script.
struct msf_content {
    std::map<std::string, std::string> header;                 // key as written -> value
    std::map<std::uint32_t, std::string> items;                 // item number -> parameter text
    std::map<std::string, std::vector<std::string>> ext_data;   // block name -> its lines
};

// The wide maps of the library's script reader, in narrow text.
msf_content narrow_script(const zvbttool::msf_content& script);

// The script's items that hand a DUT an S/N of the station's counters.
inline constexpr std::uint32_t device_name_sn_item = 595;   // the device name's S/N
inline constexpr std::uint32_t accessory_sn_item = 590;     // the accessory's S/N (its AUTOSN option)

// The EEPROM patch the apply step builds from the script's patch block.
struct e2p_patch_data {
    std::vector<e2p_record> first;    // the address/data entries
    std::vector<e2p_record> second;   // the address/value/mask entries
};

inline constexpr char dc_msf_ext_data_type_name[] = "dc_msf_ext_data_type";
inline constexpr char dc_msf_header_data_type_name[] = "dc_msf_header_data_type";
inline constexpr char dc_msf_item_data_type_name[] = "dc_msf_item_data_type";
inline constexpr char dc_e2p_patch_type_name[] = "dc_e2p_patch_type";

using dc_msf_ext_data = dc_value_type<std::map<std::string, std::vector<std::string>>, dc_msf_ext_data_type_name>;
using dc_msf_header_data = dc_value_type<std::map<std::string, std::string>, dc_msf_header_data_type_name>;
using dc_msf_item_data = dc_value_type<std::map<std::uint32_t, std::string>, dc_msf_item_data_type_name>;
using dc_e2p_patch = dc_value_type<e2p_patch_data, dc_e2p_patch_type_name>;

// Stores the ext data, the header and the items, in this order, each
// notifying its key's subscribers.
void publish_msf_to_dc(const msf_content& script);
// Replaces only the items.
void store_msf_items(const std::map<std::uint32_t, std::string>& items);

// Copies of the stored maps; empty when absent, and empty with one
// "[ERROR] NOT msf ... data type, type:%s" trace line when the key holds
// another type.
std::map<std::string, std::string> get_msf_header();
std::map<std::uint32_t, std::string> get_msf_items();
std::map<std::string, std::vector<std::string>> get_msf_ext_data();

// Replaces the caller's maps by the stored ext data, header and items.
void load_msf_content(msf_content& script);

void store_e2p_patch(const e2p_patch_data& patch);
// A copy of the stored patch; empty when absent, and empty with the trace
// line "[ERROR] NOT msf data type, type:%s" on another type.
e2p_patch_data get_e2p_patch();

}  // namespace zvbttool::benchrun
