#pragma once
// The state of one simulated chip: what its HCI and vendor commands read and
// change. Plain data; the controller guards it with its lock.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sim/vdut/audio_log.h"
#include "sim/vdut/bignum_unit.h"
#include "sim/vdut/eflash_model.h"
#include "sim/vdut/p31_pattern.h"
#include "sim/vdut/pairing_model.h"
#include "sim/vdut/pin_fixture.h"
#include "sim/vdut/pmu_model.h"
#include "sim/vdut/rf_model.h"
#include "sim/vdut/rf_readings.h"
#include "sim/vdut/sar_channels.h"
#include "sim/vdut/suspend_model.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/transport/company_id.h"

namespace zvsim::vdut {

using zvbttool::byte_vector;

// Values Read_Buffer_Size answers.
struct buffer_sizes {
    std::uint16_t acl_length = 1021;   // longest ACL data packet
    std::uint8_t sco_length = 64;
    std::uint16_t acl_count = 8;       // ACL packets the controller can buffer
    std::uint16_t sco_count = 4;
};

// The record Read_Local_Version_Information answers.
struct local_version_record {
    std::uint8_t hci_version = 4;
    std::uint16_t hci_revision = 0x0301;
    std::uint8_t lmp_version = 4;
    std::uint16_t manufacturer = zvbttool::zvbtdev::maker_company_id;   // company identifier
    std::uint16_t lmp_subversion = 0x0301;
};

struct chip_state {
    chip_state();

    // Memories: 64 KB each. EEPROM starts erased (0xFF), XMemory zeroed.
    std::vector<std::uint8_t> eeprom;
    std::vector<std::uint8_t> xmem;
    // Measurements that XMemory reads take in turn (DEVM, frequency detector).
    rf_readings readings;
    // The SAR converter's codes by channel (0xFC35).
    sar_channels sar;

    // Registers: RF (16-bit address, 16-bit value) and PMU SPI (8-bit address,
    // 16-bit value). Registers never written read 0.
    std::map<std::uint16_t, std::uint16_t> rf_registers;
    std::map<std::uint8_t, std::uint16_t> pmu_registers;
    pmu_model pmu;   // PMU read form (pmu_model.h)

    // GPIO: pins driven by the chip (output enable, output high) and the levels
    // the board applies to the other pins. A GPIO command answers the level
    // word of every pin; the callers pick the pins under test out of it.
    std::uint32_t gpio_output_enable = 0;
    std::uint32_t gpio_output_high = 0;
    std::uint32_t gpio_external = 0;
    std::uint32_t gpio_levels() const;
    // The fixture's wires, routed signals, pulls, USB and MFB (pin_fixture.h);
    // folded into gpio_levels.
    pin_fixture pins;

    // Identity: the IC version record (16, 17, 19 or 21 bytes: body name,
    // version control, segment, extension words) and the local version record.
    byte_vector ic_version;
    local_version_record local_version;
    std::array<std::uint8_t, 6> bd_addr{{0x56, 0x34, 0x12, 0x00, 0x5A, 0x00}};

    // The write-permission key, in the host's byte order (the wire carries it reversed).
    std::array<std::uint8_t, 8> permission_key{{'1', '2', '3', '4', '5', '6', '7', '8'}};
    bool permission_granted = false;

    // Controller settings written by the start-up sequence.
    buffer_sizes buffers;
    std::uint8_t scan_enable = 0;
    std::uint8_t authentication_enable = 0;
    std::uint16_t voice_setting = 0;
    std::uint16_t connection_accept_timeout = 0x1F40;
    std::uint16_t page_timeout = 0x2000;
    std::uint8_t simple_pairing_mode = 0;
    // The golden unit's connection and pairing with a peer (pairing_model.h).
    pairing_state pairing;
    std::vector<byte_vector> event_filters;    // parameters of every Set_Event_Filter since reset
    bool dut_mode = false;
    std::uint32_t reset_count = 0;

    // Vendor test state: the last parameters of each command.
    std::uint8_t e2p_prepare_value = 0;
    byte_vector e2p_i2c;            // enable, clock, page size, size
    byte_vector rf_test;            // mode and its bytes
    byte_vector rf_auto_cal;        // parameters of the last 0xFC72
    byte_vector output_power_cal;   // type and, for 3 and 19, value
    // The station's short commands (0xFC39 tone, 0xFC5A PLL off, 0xFC3F audio
    // path, 0xFC57 shutdown sensor, 0xFC61 CP check, 0xFC69 support-FT step):
    // the parameters of the last of each, by opcode.
    std::map<std::uint16_t, byte_vector> station_commands;

    // Radio: packet counters, the write log, test mode and audio loopback.
    rf_model rf;
    // Audio loopback commands accepted, in order.
    audio_log audio;
    // The I2S test pattern and its answer pin P31 (p31_pattern.h).
    p31_pattern pattern;

    // LE test mode: the running test (0 none, 1 transmitter, 2 receiver), its
    // channel, and the packet count the receiver test reports at its end.
    std::uint8_t le_test = 0;
    std::uint8_t le_channel = 0;
    std::uint16_t le_received_packets = 0;
    // A firmware that ends an idle LE test with success (count 0) rather than
    // Command Disallowed: the kw6303 line's hooks end one before starting theirs.
    bool le_end_when_idle = false;

    // Image areas of the embedded-flash chips (eflash_model.h).
    image_areas images;

    // Big-number units behind XMemory (bignum_unit.h) and suspend (suspend_model.h).
    bignum_state bignum;
    suspend_state suspend;

    // EEPROM bytes a write acknowledges but does not keep: {address, length}
    // ranges (a worn or write-protected part); empty: every write is kept.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> eeprom_unkept;
    // XMemory bytes a write acknowledges but does not keep.
    std::set<std::uint16_t> xmem_unkept;
};

// An IC version record: body name (up to 14 characters, zero-padded),
// version control (high byte first), then the extra bytes as given
// (segment, extension words).
byte_vector make_ic_version(const char* body_name, std::uint16_t version_control, const byte_vector& extra = {});

}  // namespace zvsim::vdut
