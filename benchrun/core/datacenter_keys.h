#pragma once
// The datacenter's vocabulary: every key as a process-wide constant (the
// table in datacenter_keys.def: name, value kind, persisted or not, default),
// the other names the station's modules share, the start-up defaults and the
// accessors of a few keys.
//
// Modules use these constants and never spell a key themselves. A persisted
// key is its name followed by ":ENVSETTING#"; the settings store saves it
// under the name (env_settings.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "benchrun/instruments/shielding_box_base.h"

namespace zvbttool::benchrun {

inline constexpr std::string_view env_setting_suffix = ":ENVSETTING#";

enum class dc_value_kind { boolean, size, size64, real, text, bytes, bytes_list, handle, record };
enum class dc_persistence { runtime, persisted };
enum class dc_default_kind { none, given, program_folder, bd_address };

// One row of the key table.
struct dc_key_row {
    std::string_view name;            // the key without the persisted suffix
    dc_value_kind kind;
    dc_persistence persistence;
    dc_default_kind default_kind;
    std::string_view default_text;    // read by kind; a folder below the program's folder
};

inline constexpr dc_key_row dc_key_rows[] = {
#define DC_KEY(name, kind, persistence, default_kind, text) \
    {#name, dc_value_kind::kind, dc_persistence::persistence, dc_default_kind::default_kind, text},
#define DC_RECORD(constant, text) {text, dc_value_kind::record, dc_persistence::runtime, dc_default_kind::none, ""},
#include "benchrun/core/datacenter_keys.def"
#undef DC_KEY
#undef DC_RECORD
};

// The key text of a row's name: name + ":ENVSETTING#" when persisted.
std::string dc_key_text(std::string_view name, dc_persistence persistence);

// The key constants, named as the keys.
#define DC_KEY(name, kind, persistence, default_kind, text) \
    inline const std::string name = dc_key_text(#name, dc_persistence::persistence);
#define DC_RECORD(constant, text) inline const std::string constant = text;
#include "benchrun/core/datacenter_keys.def"
#undef DC_KEY
#undef DC_RECORD

// The one Bluetooth address the start, fixed and current address keys hold
// until settings or the operator give another (00:5A:0D:00:00:01).
inline constexpr std::uint64_t default_bd_address = 0x005A0D000001ull;

// Handler kinds (values of STRI_ATUO_HANDLER_TYPE).
inline constexpr std::string_view handler_kind_manual = "MANUAL";
inline constexpr std::string_view handler_kind_ht3000 = "HT3000";
inline constexpr std::string_view handler_kind_pkx_ats = "PKX_ATS";
// Site labels of the test views.
inline constexpr std::string_view site1_label = "SITE1";
inline constexpr std::string_view site2_label = "SITE2";
// Script header names of the instruments and the device.
inline constexpr std::string_view msf_header_gu = "GU";
inline constexpr std::string_view msf_header_rf_in_device = "RFINDEVICE";
inline constexpr std::string_view msf_header_meter_device = "METERDEVICE";
inline constexpr std::string_view msf_header_i_meter_device = "I-METERDEVICE";
inline constexpr std::string_view msf_header_l_meter_device = "L-METERDEVICE";
inline constexpr std::string_view msf_header_dut = "DUT";
// The tester's code text when a run cannot be prepared.
inline constexpr std::string_view run_not_prepared_code = "0000-97";
// Names of a tester's own run values (not datacenter keys).
inline constexpr std::string_view XXXXXX_CTRL_BTADDR = "XXXXXX_CTRL_BTADDR";
inline constexpr std::string_view XXXXXX_CTRL_SPP_ACCSN = "XXXXXX_CTRL_SPP_ACCSN";
inline constexpr std::string_view XXXXXX_CTRL_DEVICE_SN = "XXXXXX_CTRL_DEVICE_SN";
inline constexpr std::string_view XXXXXX_NFC_DEVICE_NAME = "XXXXXX_NFC_DEVICE_NAME";
inline constexpr std::string_view XXXXXX_SYS_NEED_RELOAD_EEP = "XXXXXX_SYS_NEED_RELOAD_EEP";
inline constexpr std::string_view XXXXXX_FLASH_DELAH_TIME = "XXXXXX_FLASH_DELAH_TIME";
// Registry names: the application's key, the settings seal, the access
// password's check value, and, outside the seal, the next S/N of each
// counter a DUT takes (the log's row, the device name's, the accessory's),
// saved before each one is handed out, the settings folder the file's
// values were handed out in and the values' generation (own_values.h).
inline constexpr std::string_view registry_app_key = "Benchrun2";
inline constexpr std::string_view registry_crc_sum = "CRC_SUM";
inline constexpr std::string_view registry_passwd_check = "PasswdCheck";
inline constexpr std::string_view registry_next_serial_num = "NEXT_SERIAL_NUM";
inline constexpr std::string_view registry_next_device_name_sn = "NEXT_DEVICE_NAME_SN";
inline constexpr std::string_view registry_next_accessory_sn = "NEXT_ACC_SN";
inline constexpr std::string_view registry_written_in_folder = "WRITTEN_IN_FOLDER";
inline constexpr std::string_view registry_values_generation = "VALUES_GENERATION";

// Puts every default of the key table, once per process; later calls do nothing.
void init_datacenter_defaults();

// OPERATOR_NAME, or empty when absent.
std::string get_operator_name();
// STRI_LOGGER_PATH, or empty when absent.
std::string get_logger_path();
// SIZE_SITE_COUNT when it is 0, 1 or 2; -1 when absent or any other value.
int get_site_count();
// DEVICE_ID, or 0xFFFFFFFF when absent.
std::uint32_t get_device_id();
// Kind 0 the start, 1 the current, 2 the fixed address; all 64 bits set when
// the key is absent or for another kind.
std::uint64_t get_btaddr_setting(int kind);

}  // namespace zvbttool::benchrun
