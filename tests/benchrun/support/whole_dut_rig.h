#pragma once
// The whole-DUT run shared by its test and its benchmark: a system-only
// script (items 10, 500, 580, 595, 9705) with the result log, the EEPROM
// dump and the calibration-flag check, every fixed step of keys 10 to
// 9999600 real, on a board double, a box double and a virtual DUT per site
// whose line is paced like a 115200 baud link. Each DUT starts as an erased
// part; the script's image carries its region set and checksum.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/tester.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/box_double.h"
#include "benchrun/support/eeprom_preload.h"
#include "sim/vdut/chip_identities.h"
#include "support/dut_on_vdut.h"
#include "zvbttool/catalogue/catalogue.h"

namespace zv_test {

inline constexpr std::uint32_t whole_dut_key = 0x0231A002;   // 1 KB EEPROM, region set 1, 16-byte name
inline constexpr std::uint32_t whole_dut_eeprom_size = 1024;
inline constexpr std::uint32_t whole_dut_line_rate = 11520;    // bytes per second: 115200 baud
inline constexpr std::uint64_t whole_dut_first_address = 0x001122330000ull;

// The chip's identity as its key's firmware describes it (the chip models'
// identity table has no row for this key).
struct whole_dut_identity {
    zvbttool::zvbtdev::rom_record rom = zvbttool::zvbtdev::device_rom_info(whole_dut_key);
    zvsim::vdut::chip_identity id{};

    whole_dut_identity()
    {
        id.device_key = whole_dut_key;
        id.body_name = rom.rom_name.c_str();
        id.version_control = static_cast<std::uint16_t>(rom.version_major << 13 | 0x10);
        id.segment = static_cast<std::uint8_t>(rom.segment);
        id.ext_word1 = static_cast<std::uint16_t>(rom.version_minor << 8);
        id.record_length = 19;
        id.strap = 1;
    }
};

// One site: its DUT (an erased EEPROM), board and box.
struct whole_dut_site {
    dut_on_vdut<> device{whole_dut_key};
    zvbttool::handle<board_double> board{new board_double};
    zvbttool::handle<box_double> box{new box_double};

    whole_dut_site()
    {
        static const whole_dut_identity identity;
        device.chip().set_line_rate(whole_dut_line_rate);
        device.with_chip([](zvsim::vdut::chip_state& s) {
            zvsim::vdut::apply_identity(s, identity.id);
            std::fill(s.eeprom.begin(), s.eeprom.end(), std::uint8_t{0xFF});
        });
        board->wire(&device.chip());
        device.dut().close();
    }
    ~whole_dut_site() { board->wire(nullptr); }
    whole_dut_site(const whole_dut_site&) = delete;
    whole_dut_site& operator=(const whole_dut_site&) = delete;

    zvbttool::benchrun::site_instruments instruments()
    {
        zvbttool::benchrun::site_instruments devices;
        devices.dut = zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(&device.dut());
        devices.board = zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get());
        return devices;
    }
    std::vector<std::uint8_t> eeprom(std::size_t from, std::size_t count)
    {
        std::vector<std::uint8_t> out;
        device.with_chip([&](zvsim::vdut::chip_state& s) {
            out.assign(s.eeprom.begin() + static_cast<long>(from), s.eeprom.begin() + static_cast<long>(from + count));
        });
        return out;
    }
};

// The script's EEPROM image: a programmed part's contents with the region
// set and its checksum, the calibration byte erased (0xFF), option byte 0.
inline std::vector<std::uint8_t> whole_dut_image(zvbttool::zvbtdev::dutbase_type& model)
{
    return preload_image(model, {.size = whole_dut_eeprom_size, .calibration = 0xFF, .region_set = 1});
}

// Stores the station's settings and the script: the log and the dumps go
// into folder, the address range starts at whole_dut_first_address, the
// box doubles of sites 1 and 2 are the datacenter's.
inline void store_whole_dut_station(const std::filesystem::path& folder, const std::vector<std::uint8_t>& image,
                                    whole_dut_site& site1, whole_dut_site& site2)
{
    namespace br = zvbttool::benchrun;
    zvbttool::dc_set_size(br::DEVICE_ID, whole_dut_key);
    zvbttool::dc_set_size(br::SIZE_RF_FREQ_CH_PRIMARY, 2441);
    zvbttool::dc_set_bool(br::BOOL_ENABLE_AUTO_HANDLER, false);
    zvbttool::dc_set_string(br::STRI_ATUO_HANDLER_TYPE, "MANUAL");
    zvbttool::dc_set_size(br::EEPROM_DUT_MAX_SIZE, whole_dut_eeprom_size);
    zvbttool::dc_set_bool(br::EEPROM_HAS_WRITE, false);
    zvbttool::dc_set_bytes(br::EEPROM_CONTENT, image);
    zvbttool::dc_set_bytes(br::EEPROM_VERIFY_CONTENT, image);
    zvbttool::dc_set_bool(br::BOOL_ENABLE_CHK_DEV_CAL_FLAG, true);
    zvbttool::dc_set_bool(br::BOOL_EEPROM_ENABLE_DUMP, true);
    zvbttool::dc_set_string(br::EEPROM_DUMP_PATH, (folder / "dump").string());
    std::filesystem::create_directories(folder / "dump");
    zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, true);
    zvbttool::dc_set_string(br::STRI_LOGGER_PATH, folder.string());
    zvbttool::dc_set_string(br::LOGGER_FNAME, "whole_dut.csv");
    zvbttool::dc_set_string(br::OPERATOR_NAME, "op");
    zvbttool::dc_set_size64(br::SI64_SERIAL_NUM, 1);
    zvbttool::dc_set_string(br::STRI_DEV_NAME_PREFIX, "BT-");
    zvbttool::dc_set_bool(br::DC_BOOL_SUPPORT_TWO_DEV_NAME, false);
    std::uint64_t first_name = 1000;
    br::make_serial_number(br::serial_kind_device_name, br::serial_op_set, first_name);
    zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
    zvbttool::dc_set_refptr(br::DC_RPTR_SBOX1_PTR, zvbttool::handle<zvbttool::refcount>(site1.box.get()));
    zvbttool::dc_set_refptr(br::DC_RPTR_SBOX2_PTR, zvbttool::handle<zvbttool::refcount>(site2.box.get()));
    zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 0);
    zvbttool::dc_set_size(br::SIZE_BTADDR_COUNT, 1000);
    zvbttool::dc_set_size64(br::SI64_BTADDR_START_ADDR, whole_dut_first_address);
    std::uint64_t current = whole_dut_first_address;
    br::make_serial_number(br::serial_kind_bd_address, br::serial_op_set, current);

    br::msf_content script;
    script.header["RFINDEVICE"] = "2003";
    script.header["DUT"] = zvbttool::format_string("%08X", whole_dut_key);
    script.items = {{10, "CODETYPE 0 IOVOLTAGE 1"}, {500, "PATH image.e2p VFYONLY 0"}, {580, ""},
                    {595, "SN_LENGTH 6"}, {9705, "PATH image.e2p"}};
    br::publish_msf_to_dc(script);
}

}  // namespace zv_test
