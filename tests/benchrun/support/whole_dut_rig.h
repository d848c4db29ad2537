#pragma once
// The whole-DUT runs shared by their tests and benchmarks, on a board double,
// a box double and a chip per site that runs its firmware or its boot loader
// on one pseudo-terminal paced like a serial link (115200 baud unless a
// caller asks for a faster line). Each DUT starts as an erased part; the
// script's image carries its region set and checksum.
//
// Two scripts:
// - the whole-DUT script: items 10, 500, 580, 595 and 9705 with the result
//   log, the EEPROM dump and the calibration-flag check;
// - the whole road: of everything the station builds, what the device key
//   allows (whole_road_rows; rows join it as their items are built), from
//   power-on in the boot loader (RAM check 15, flash image 20) through the
//   firmware's RAM check, support FT, the EEPROM items, the name read back
//   onto the site's NFC tag and the hardware checks, with the same log, dump,
//   flag check, address, name, alarm and box.
//
// Every fixed step from key 10 to 9999600 runs as built.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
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
#include "sim/bootloader/bootloader_core.h"
#include "sim/nfc/type2_reader.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/switching_dut.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/platform/pcsc.h"
#include "zvbttool/platform/sleep.h"

namespace zv_test {

// A chip with a 1 KB EEPROM (region set 1, a 16-byte name) and a flash behind
// its boot loader (key bit 16). Its application class (6) is neither headset
// nor speaker, so the MFB check (60) has no status bits to look for; it has
// no embedded flash (item 70's ALGORITHM 1, items 9850 and 9870) and routes
// no virtual pins (item 250 takes real pins).
inline constexpr std::uint32_t whole_dut_key = 0x0231A002;
inline constexpr std::uint32_t whole_dut_eeprom_size = 1024;
inline constexpr std::uint32_t whole_dut_line_rate = 11520;    // bytes per second: 115200 baud
inline constexpr std::uint64_t whole_dut_first_address = 0x001122330000ull;

// The chip's identity as its key's firmware describes it (the chip models'
// identity table has no row for this key).
struct whole_dut_identity : zvsim::vdut::rom_identity {
    whole_dut_identity() : rom_identity(whole_dut_key) {}
};

// For as long as it lives, every pause (on whatever clock the caller
// installed before: recorded, virtual) also lasts up to 2 ms of real time
// and waits until the watched lines (every whole_dut_site's) have taken
// what their hosts wrote before it: the bytes the host wrote just before a
// pause reach the simulated chip as they would during a real pause, even
// when a loaded machine runs the lines' threads late. So the firmware's
// switch into its boot loader is answered before the host reopens the port
// (whose purge would discard what the line has not taken yet). The pauses of
// all threads add up to the simulated chips' clock (paused_ms), so a chip's
// settle time passes with the station's waits.
class settling_pauses {
public:
    settling_pauses() : before(zvbttool::platform::set_sleep_function(&pause)) { previous() = before; }
    ~settling_pauses() { zvbttool::platform::set_sleep_function(before); }
    settling_pauses(const settling_pauses&) = delete;
    settling_pauses& operator=(const settling_pauses&) = delete;

    static std::uint64_t paused_ms() { return total().load(); }

    // A line the pauses wait for for as long as this lives.
    class watched_line {
    public:
        explicit watched_line(zvsim::vdut::pty_link& line) : line(line)
        {
            const std::lock_guard<std::mutex> guard(watch().lock);
            watch().lines.push_back(&line);
        }
        ~watched_line()
        {
            const std::lock_guard<std::mutex> guard(watch().lock);
            auto& lines = watch().lines;
            lines.erase(std::find(lines.begin(), lines.end(), &line));
        }
        watched_line(const watched_line&) = delete;
        watched_line& operator=(const watched_line&) = delete;

    private:
        zvsim::vdut::pty_link& line;
    };

private:
    static constexpr std::uint32_t real_ms = 2;
    // Longer than any line thread stays unscheduled; a line that is not
    // done by then is left to the station's own time-outs.
    static constexpr std::chrono::milliseconds line_limit{5000};
    struct watched {
        std::mutex lock;
        std::vector<zvsim::vdut::pty_link*> lines;
    };
    static watched& watch()
    {
        static watched w;
        return w;
    }
    static zvbttool::platform::sleep_function& previous()
    {
        static zvbttool::platform::sleep_function clock = nullptr;
        return clock;
    }
    static std::atomic<std::uint64_t>& total()
    {
        static std::atomic<std::uint64_t> sum{0};
        return sum;
    }
    static void pause(std::uint32_t ms)
    {
        zvbttool::platform::system_sleep(std::min(ms, real_ms));
        {
            const std::lock_guard<std::mutex> guard(watch().lock);
            for (zvsim::vdut::pty_link* line : watch().lines)
                (void)line->wait_input_taken(line_limit);
        }
        total() += ms;
        previous()(ms);
    }
    zvbttool::platform::sleep_function before;
};

// One site: its chip (an erased EEPROM, unpowered until the board powers
// it: in its boot loader for test mode 0, else in its firmware), the DUT
// object on the chip's port (link closed), board and box.
struct whole_dut_site {
    zvsim::vdut::switching_dut chip;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> object;
    zvbttool::handle<board_double> board{new board_double};
    zvbttool::handle<box_double> box{new box_double};
    settling_pauses::watched_line watched{chip.pty()};

    explicit whole_dut_site(std::uint32_t line_rate = whole_dut_line_rate)
        : chip(zvsim::vdut::pty_options{line_rate, {}}),
          object(new zvbttool::zvbtdev::dutbase_type(chip.port_name(), whole_dut_key, 115200))
    {
        static const whole_dut_identity identity;
        with_chip([](zvsim::vdut::chip_state& s) {
            zvsim::vdut::apply_identity(s, identity.id);
            std::fill(s.eeprom.begin(), s.eeprom.end(), std::uint8_t{0xFF});
        });
        board->wire(&chip.hci());
        board->wire_switching(&chip);
    }
    ~whole_dut_site()
    {
        board->wire_switching(nullptr);
        board->wire(nullptr);
        object->close();
    }
    whole_dut_site(const whole_dut_site&) = delete;
    whole_dut_site& operator=(const whole_dut_site&) = delete;

    zvbttool::zvbtdev::dutbase_type& dut() { return *object; }
    zvsim::vdut::pty_link& line() { return chip.pty(); }
    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip.hci().mutex());
        f(chip.hci().chip());
    }

    zvbttool::benchrun::site_instruments instruments()
    {
        zvbttool::benchrun::site_instruments devices;
        devices.dut = object;
        devices.board = zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get());
        return devices;
    }
    std::vector<std::uint8_t> eeprom(std::size_t from, std::size_t count)
    {
        std::vector<std::uint8_t> out;
        with_chip([&](zvsim::vdut::chip_state& s) {
            out.assign(s.eeprom.begin() + static_cast<long>(from), s.eeprom.begin() + static_cast<long>(from + count));
        });
        return out;
    }
};

// The script's EEPROM image: a programmed part's contents with the region
// set and its checksum, the calibration byte erased (0xFF), option byte 0.
inline std::vector<std::uint8_t> whole_dut_image(zvbttool::zvbtdev::dutbase_type& model)
{
    return preload_image(
        model, {.size = whole_dut_eeprom_size, .calibration = 0xFF, .name = {}, .option = 0, .region_set = 1});
}

// ---- the scripts ---------------------------------------------------------

struct script_row {
    std::uint32_t item;
    const char* params;
};

inline std::vector<script_row> whole_dut_rows()
{
    return {{10, "CODETYPE 0 IOVOLTAGE 1"}, {500, "PATH image.e2p VFYONLY 0"}, {580, ""},
            {595, "SN_LENGTH 6"}, {9705, "PATH image.e2p"}};
}

// The whole road's items by the part of the station that built them; the
// run plans them by number, so their order here is free.
inline std::vector<script_row> whole_road_rows()
{
    return {
        // device initialization, the boot loader's items and support FT
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {15, "TESTMODE quick"},
        {20, "PATH app.hex VFYONLY off VERIFY 1 DELAY 100"},
        {40, "TESTMODE quick"},
        {45, "RETRY 1 ALGORITHM 0"},
        // EEPROM items and the device name
        {500, "PATH image.e2p VFYONLY 0"},
        {550, "PATH patch.txt VFYONLY 0"},
        {560, "ALGORITHM 0"},
        {580, "ALGORITHM 0"},
        {595, "SN_LENGTH 6"},
        {9705, "PATH image.e2p"},
        // the device name read back, which puts address and name on the site's NFC tag
        {9800, "PARAM_VFYONLY FALSE"},
        // hardware checks: supplies, pins and interfaces
        {50, "RETRY 1 LIMIT 3.0 ALGORITHM 0 BATLIMIT 200 CHKADIN 1"},
        {57, "SYSPWR 1.8 RETRY 2 ALGORITHM 0"},
        {70, "ADAP_SAR_EN 1 LIMIT_ADAP_SAR 500 BAT_SAR_EN 0 PMIC_OUT_EN 0 LDO31_CODEC_EN 0 "
             "LDO31_IO_EN 1 LIMIT_LDO31_IO_VOLT 3.0 CLDO1V2_EN 0 RFLDO1V2_EN 0 PALDO_EN 0 ULPC_EN 0 BUCK_PWM_EN 0 "
             "BUCK_SW_EN 0 ADAP_INDIC_EN 1 MFB_INDIC_EN 1 ALGORITHM 0 RETRY 0"},
        {120, "MIN 3.6 RETRY 1 DELAY 50"},
        {150, "RETRY 0 ALGORITHM 0"},
        {250, "TESTPINS 1E TESTDATA 0001 PROCESS_TYPE 1"},
        {260, "TESTDMPIN 80 TESTDPPIN 40 RETRY 0 ALGORITHM 0"},
        // hardware checks: big-number unit, pairing with the golden unit, suspend, LEDs
        {100, "RETRY 0 ALGORITHM 0"},
        {110, "RETRY 0 ALGORITHM 0"},
        {9600, "PARAM_DELAY_TIME 300 LIMIT_LOW_VOLTAGE 0.1 PARAM_ALGORITHM 0"},
        {1010, "PARAM_LED1_TESTED 0 LIMIT_LED1_DELTA_MIN 1000 LIMIT_LED1_DELTA_MAX 2000 "
               "PARAM_LED2_TESTED 1 LIMIT_LED2_DELTA_MIN 500 LIMIT_LED2_DELTA_MAX 900"},
    };
}

// The pin pairs of item 250's test data (extension block "0001"): P01 to P02
// and P03 to P04 wired, P01 and P04 apart.
inline std::vector<std::string> whole_road_pin_pairs() { return {"2 4 1", "8 10 1", "2 10 0"}; }

// The flash image item 20 writes (bank 0 from address 0).
inline std::vector<std::uint8_t> whole_road_flash_image()
{
    std::vector<std::uint8_t> bytes(0x400);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// Item 550's patch: three data bytes and one masked value, outside the
// items the station writes and the checksum's regions.
inline zvbttool::benchrun::e2p_patch_data whole_road_patch()
{
    zvbttool::benchrun::e2p_patch_data patch;
    patch.first = {zvbttool::e2p_record(zvbttool::e2p_record::kind_data, "", 0x120, {0x5A, 0xA5, 0x3C}, 0)};
    patch.second = {zvbttool::e2p_record(zvbttool::e2p_record::kind_value, "", 0x130, {0x0F}, 0x0C)};
    return patch;
}

// Item 560's link-back address and the table it leaves in item 1006 (the
// first of four 23-byte records: kind 2, the address low byte first; the
// rest cleared).
inline constexpr std::uint64_t whole_road_linkback = 0x5566778899AAull;
inline std::vector<std::uint8_t> whole_road_linkback_table()
{
    std::vector<std::uint8_t> table(92, 0);
    table[0] = 2;
    for (int i = 0; i < 6; ++i)
        table[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(whole_road_linkback >> (8 * i));
    return table;
}

// The part as the patch and the link-back leave it, its checksum made for
// those bytes: what item 500 writes (550 and 560 then change nothing) and
// 9705 expects.
inline std::vector<std::uint8_t> whole_road_image(zvbttool::zvbtdev::dutbase_type& model)
{
    std::vector<std::uint8_t> image = whole_dut_image(model);
    const zvbttool::benchrun::e2p_patch_data patch = whole_road_patch();
    for (const auto& r : patch.first)
        std::copy(r.data.begin(), r.data.end(), image.begin() + r.address);
    for (const auto& r : patch.second)
        image[r.address] = static_cast<std::uint8_t>((image[r.address] & ~r.mask) | (r.data.front() & r.mask));
    const std::vector<std::uint8_t> table = whole_road_linkback_table();
    std::copy(table.begin(), table.end(), image.begin() + model.eeprom_item_location(1006).address);
    std::uint16_t sum = 0;
    int code = 0;
    if (zvbttool::benchrun::eeprom_image_checksum(image, 1, sum, code)) {
        const auto at = model.eeprom_item_location(30009);
        image[at.address] = static_cast<std::uint8_t>(sum >> 8);
        image[at.address + 1] = static_cast<std::uint8_t>(sum);
    }
    return image;
}

// What a site's chip needs for the whole road: the pins the test data pairs
// wired, the USB pins, the SAR channels, the ADIN status bit, the suspend's
// clock (settling_pauses must be in place); the board's readings for the
// supply checks, the sleeping chip and LED 2 (LED 1 shares voltage mode 6
// with the battery input on the board double, so item 1010 tests LED 2
// only), and its golden unit.
inline void prepare_whole_road_site(whole_dut_site& site)
{
    site.board->set_voltage(1, 3.3);
    site.board->set_voltage_series(2, {1.75, 1.82});
    site.board->set_voltage(7, 3.1);
    site.board->set_battery_input({4.2}, {3.8});
    site.board->set_suspended_voltage(0.0512);
    site.board->set_led_voltages(2, 2.0, 2.8);
    (void)site.board->add_golden_unit();
    site.with_chip([](zvsim::vdut::chip_state& s) {
        s.suspend.clock = &settling_pauses::paused_ms;
        s.sar.program(10, {800});
        s.sar.program(12, {600});
        s.xmem[0xA4F5] = 0x02;   // the ADIN status bit
        s.pins.wires = {{zvsim::vdut::gpio_pad(1), zvsim::vdut::gpio_pad(2)},
                        {zvsim::vdut::gpio_pad(3), zvsim::vdut::gpio_pad(4)}};
        s.pins.usb_dp = 0x40;
        s.pins.usb_dm = 0x80;
    });
}

// The sites' NFC tag readers behind the PC/SC seam for as long as it lives,
// each holding an empty 64-byte tag, named in the station's settings.
class whole_road_tag_readers {
public:
    whole_road_tag_readers() : previous(zvbttool::platform::set_pcsc_backend(sim))
    {
        namespace br = zvbttool::benchrun;
        for (const char* name : names) {
            zvsim::nfc::type2_tag tag;
            tag.data.assign(tag_size, 0);
            sim->add_reader(name, tag);
        }
        zvbttool::dc_set_size(br::SIZE_NFC_TAG_DET_TIMEO, 2);
        zvbttool::dc_set_size(br::SIZE_NFC_USER_DEF_SIZE, tag_size);
        zvbttool::dc_set_string(br::STRI_NFC_READER1_NAME, names[0]);
        zvbttool::dc_set_string(br::STRI_NFC_READER2_NAME, names[1]);
    }
    ~whole_road_tag_readers() { zvbttool::platform::set_pcsc_backend(previous); }
    whole_road_tag_readers(const whole_road_tag_readers&) = delete;
    whole_road_tag_readers& operator=(const whole_road_tag_readers&) = delete;

    // The tag of site 1 or 2 as it stands.
    zvsim::nfc::type2_tag tag(int site) const { return sim->tag(names[site - 1]); }

private:
    static constexpr std::size_t tag_size = 64;
    static constexpr const char* names[2] = {"ACS ACR122 0", "ACS ACR122 1"};
    std::shared_ptr<zvsim::nfc::type2_reader> sim = std::make_shared<zvsim::nfc::type2_reader>();
    std::shared_ptr<zvbttool::platform::pcsc_backend> previous;
};

// ---- the station ---------------------------------------------------------

// Stores the station's settings and the script of the rows: the log and the
// dumps go into folder, the address range starts at whole_dut_first_address,
// the box doubles of sites 1 and 2 are the datacenter's.
inline void store_whole_dut_station(const std::filesystem::path& folder, const std::vector<std::uint8_t>& image,
                                    whole_dut_site& site1, whole_dut_site& site2,
                                    const std::vector<script_row>& rows = whole_dut_rows())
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
    // As APPLY sets it; a refused range would fail every run.
    if (const std::string refusal = br::apply_bd_address_range(whole_dut_first_address, 1000); !refusal.empty())
        throw std::runtime_error(refusal);

    br::msf_content script;
    script.header["RFINDEVICE"] = "2003";
    script.header["DUT"] = zvbttool::format_string("%08X", whole_dut_key);
    for (const script_row& row : rows) {
        script.items[row.item] = row.params;
        if (row.item == 250)
            script.ext_data["0001"] = whole_road_pin_pairs();
    }
    br::publish_msf_to_dc(script);
}

// The whole road's station: the settings of store_whole_dut_station with the
// whole road's script, the sites' DUT ports (the boot loader's items open
// them), the flash image with its checksum, the EEPROM patch and the
// link-back address.
inline void store_whole_road_station(const std::filesystem::path& folder, const std::vector<std::uint8_t>& image,
                                     whole_dut_site& site1, whole_dut_site& site2)
{
    namespace br = zvbttool::benchrun;
    store_whole_dut_station(folder, image, site1, site2, whole_road_rows());
    zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, zvbttool::to_multibyte(site1.chip.port_name()));
    zvbttool::dc_set_string(br::STRI_DUT2_COM_PORT, zvbttool::to_multibyte(site2.chip.port_name()));
    const std::vector<std::uint8_t> flash = whole_road_flash_image();
    zvbttool::dc_set_bytes_vector(br::FLASH_IMAGES, {flash});
    zvsim::bootloader_core reference;
    std::vector<std::uint8_t> bank(reference.config().bank_size, 0xFF);
    std::copy(flash.begin(), flash.end(), bank.begin());
    reference.set_bank(0, bank);
    zvbttool::dc_set_size(br::FLASH_CRC, reference.checksum(1));
    br::store_e2p_patch(whole_road_patch());
    zvbttool::dc_set_string(br::LINKBACK_ADDR,
                            zvbttool::format_string("%012llX", static_cast<unsigned long long>(whole_road_linkback)));
}

}  // namespace zv_test
