#pragma once
// The library's model of one device under test: an HCI link (devbase_type)
// plus the device key that names the chip, the table of BR/EDR packet types
// and a fixed interface of virtual operations (RF test, calibration hooks,
// chip properties, image-block operations of the embedded-flash chips).
//
// The base answers every operation with a neutral default (false, 0, an
// empty list or text) without any traffic to the DUT, or with a generic body;
// chip model classes, firmware lines and the embedded-flash DUT replace what
// their chips support. The virtual operations keep a fixed order (slot 0 is
// the destructor); add new ones only after the last slot, and mark every
// replacement `override` so that a drifted signature fails to compile.
//
// Where one slot has several overloads (txpower_cal_init, txpower_cal_set,
// txpower_cal_finish, ldo_cal_set), a derived class that replaces one of them
// brings the others into scope with a using-declaration.
//
// Result conventions: an int status (0 success, the HCI status, -1 for a
// missing reply or a failed link) for init_hci, OutputPowerCalibration and
// rf_test; a bool for every test, calibration, power-management, audio and
// image-block operation, false meaning failed (with a trace line beginning
// "[ERROR] ") or not supported. Nothing here throws except create.
//
// A DUT object is used by one thread at a time; it takes no lock.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/records.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

// One Bluetooth BR/EDR packet type.
struct packet_type_info {
    std::string name;
    int index = 0;                 // row 0..11
    std::uint8_t modulation = 0;   // 1 basic rate, 2 EDR
    std::uint8_t type_code = 0;    // TYPE code of the baseband packet header
    std::uint8_t edr_rate = 0;     // 0 basic rate, 1 2 Mbit/s, 2 3 Mbit/s
    std::uint16_t max_payload = 0; // bytes
};

// Per power level, the (address, value) pairs of the TX-power record.
using tx_power_table = std::map<std::uint8_t, std::map<std::uint8_t, std::uint16_t>>;

class dutbase_type : public devbase_type {
public:
    // A plain DUT on the port. A port other than exactly "USB" with a baud
    // rate below 1200 throws zvbttool::exception (code -1). The link stays
    // closed until the caller opens it.
    static handle<dutbase_type> create(const std::wstring& port_name, std::uint32_t baud, std::uint32_t device_key);

    dutbase_type(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud);
    dutbase_type(const dutbase_type&) = delete;
    dutbase_type& operator=(const dutbase_type&) = delete;

    // The 32-bit key the MP script gives for the device type, and its low 16
    // bits, the chip's ROM id, which every per-chip decision compares.
    std::uint32_t device_key() const noexcept { return key; }
    std::uint16_t rom_id() const noexcept { return static_cast<std::uint16_t>(key & 0xFFFF); }

    // The twelve BR/EDR packet types, "1DM1" to "3DH5".
    const std::vector<packet_type_info>& packet_types() const noexcept { return packets; }

    // ======== the virtual operations, in slot order =========================

    // 0: destructor.
    ~dutbase_type() override;

    // 1: HCI start-up; full on a chip that stores its TX power in the
    // alternative item sends only HCI_Reset.
    [[nodiscard]] int init_hci(bool full) override;

    // 2..5: writeEEPROMCheck, writeEEPROMCheckVec, writeEEPROM, writeEEPROMVec
    // (inherited from devbase_type).

    // 6: output power calibration steps of the older chips; 0 success, 1 the
    // setting is at its lower limit, 2 at its upper limit, else a status.
    [[nodiscard]] int OutputPowerCalibration(std::uint8_t type, int value) override;

    // 7, 8: the catalogue's answers for the own key.
    virtual std::string device_version_name();
    virtual item_location eeprom_item_location(int item_id);

    // 9: the RF test-mode command (vendor 0xFC24).
    [[nodiscard]] virtual int rf_test(std::uint8_t mode, int p1, int p2, int p3);

    // 10..15: continuous receive and transmit tests.
    [[nodiscard]] virtual bool init_rx(std::uint32_t syncword);
    [[nodiscard]] virtual bool start_rx(int frequency, int value, int mode);
    [[nodiscard]] virtual bool stop_rx();
    [[nodiscard]] virtual bool init_tx(std::uint32_t syncword, bool flag);
    [[nodiscard]] virtual bool start_tx(int frequency);
    [[nodiscard]] virtual bool stop_tx();

    // 16: application class 1..6, 0 when unknown.
    [[nodiscard]] virtual int app_class_number();

    // 17, 18: loopback DEVM and synthesizer lock tests.
    [[nodiscard]] virtual bool bandpass_filter_test(bool* daad_enable, bool* analog_enable, bool* rf_enable, double* daad_devm,
                                      double* analog_devm, double* rf_devm, double daad_limit, double analog_limit,
                                      double rf_limit, double daad_reads, double analog_reads, double rf_reads,
                                      void* unused);
    [[nodiscard]] virtual bool synthesizer_test(bool* enable_2400, bool* enable_2480, std::uint8_t* pass_2400,
                                  std::uint8_t* pass_2480, double reads_2400, double reads_2480, void* unused);

    // 19..44: RF calibration hooks. Init hooks report the trim range as
    // maximum, minimum and current code.
    [[nodiscard]] virtual bool thermal_value(std::uint16_t* /*out*/) { return false; }
    [[nodiscard]] virtual bool freq_cal_init(int /*channel*/, int* /*max*/, int* /*min*/, int* /*current*/) { return false; }
    [[nodiscard]] virtual bool freq_cal_set(int /*code*/) { return false; }
    [[nodiscard]] virtual bool freq_cal_finish() { return false; }
    [[nodiscard]] virtual bool freq_cal_gu_init(std::uint32_t /*syncword*/, int /*channel*/, int* /*max*/, int* /*min*/,
                                  int* /*current*/) { return false; }
    [[nodiscard]] virtual bool freq_cal_gu_set(int /*code*/) { return false; }
    [[nodiscard]] virtual bool freq_cal_gu_finish() { return false; }
    [[nodiscard]] virtual bool gain_peaking_cal_init(int /*frequency*/) { return false; }
    [[nodiscard]] virtual bool gain_peaking_cal_set(unsigned /*value*/) { return false; }
    [[nodiscard]] virtual bool gain_peaking_cal_finish(int /*value*/) { return false; }
    [[nodiscard]] virtual bool txpower_cal_init(int /*level*/, int /*channel*/, int* /*max*/, int* /*min*/, int* /*current*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool txpower_cal_init(int /*channel*/, int* /*max*/, int* /*min*/, int* /*current*/) { return false; }
    [[nodiscard]] virtual bool txpower_cal_set(int /*level*/, int /*unused*/, int /*channel*/, int /*code*/) { return false; }
    [[nodiscard]] virtual bool txpower_cal_set(int /*channel*/, int /*value*/) { return false; }
    [[nodiscard]] virtual bool txpower_cal_finish(int /*level*/, int /*code*/) { return false; }
    [[nodiscard]] virtual bool txpower_cal_finish() { return false; }
    [[nodiscard]] virtual bool rf_auto_cal_set(int /*unused*/) { return false; }
    [[nodiscard]] virtual bool txpower_open_loop_cal_init(int /*channel*/, int* /*max*/, int* /*min*/, int* /*current*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool txpower_open_loop_cal_set(int /*channel*/, const int& /*index*/) { return false; }
    [[nodiscard]] virtual bool txpower_open_loop_cal_finish() { return false; }
    [[nodiscard]] virtual bool txpower_cal_gu_init(int /*level*/, std::uint32_t /*syncword*/, int /*channel*/, int* /*max*/,
                                     int* /*min*/, int* /*current*/) { return false; }
    [[nodiscard]] virtual bool txpower_cal_gu_set(int /*level*/, std::uint32_t /*syncword*/, int /*channel*/, int /*value*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool txpower_cal_gu_finish(int /*level*/) { return false; }
    [[nodiscard]] virtual bool open_loop_txpower_cal_gu_init(int /*level*/, std::uint32_t /*syncword*/, int /*channel*/,
                                               int* /*max*/, int* /*min*/, int* /*current*/) { return false; }
    [[nodiscard]] virtual bool open_loop_txpower_cal_gu_set(int /*level*/, int /*unused*/, int /*channel*/, unsigned /*index*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool open_loop_txpower_cal_gu_finish(int /*level*/) { return false; }

    // 45..48: golden-unit transmit and receive-sensitivity steps.
    [[nodiscard]] virtual bool tx_devm_chk_gu_init(std::uint32_t syncword, unsigned channel);
    [[nodiscard]] virtual bool tx_devm_chk_gu_finish();
    // The second argument is a frequency in MHz here and on the audio lines; the
    // embedded-flash line takes a channel there.
    [[nodiscard]] virtual bool Rx_Sens_Gu_Init(std::uint32_t syncword, int frequency_mhz, int* total, int* failed);
    [[nodiscard]] virtual bool Rx_Sens_Gu_Calculate(int ideal_total, unsigned previous_total, unsigned previous_failed,
                                      double* per);

    // 49..78: power-management hooks.
    [[nodiscard]] virtual bool switch_PALDO_LDO_mode() { return false; }
    [[nodiscard]] virtual bool switch_PALDO_SW_mode() { return false; }
    [[nodiscard]] virtual bool switch_BUCK_mode() { return false; }
    [[nodiscard]] virtual bool buck_cal_init(bool /*pwm*/, int* /*max*/, int* /*min*/, int* /*current*/) { return false; }
    [[nodiscard]] virtual bool buck_cal_set(bool /*pwm*/, int /*code*/) { return false; }
    [[nodiscard]] virtual bool buck_cal_trim(bool /*pwm*/, int /*code*/) { return false; }
    [[nodiscard]] virtual bool buck_cal_finish() { return false; }
    [[nodiscard]] virtual bool switch_LDO18_mode() { return false; }
    [[nodiscard]] virtual bool ldo18_cal_init(int* /*max*/, int* /*min*/, int* /*current*/) { return false; }
    [[nodiscard]] virtual bool ldo18_cal_set(int /*unused*/, int /*code*/) { return false; }
    [[nodiscard]] virtual bool ldo18_cal_trim(int /*unused*/, int /*code*/) { return false; }
    [[nodiscard]] virtual bool ldo18_cal_finish() { return false; }
    [[nodiscard]] virtual bool check_ldo_mode(bool /*codec*/, std::uint8_t* /*out*/) { return false; }
    [[nodiscard]] virtual bool ldo_cal_init(bool /*codec*/, int* /*max*/, int* /*min*/, int* /*current*/) { return false; }
    [[nodiscard]] virtual bool ldo_cal_set(int /*code*/) { return false; }
    [[nodiscard]] virtual bool ldo_cal_set(bool /*codec*/, int /*code*/) { return false; }
    [[nodiscard]] virtual bool ldo_cal_trim(bool /*codec*/, int /*code*/) { return false; }
    [[nodiscard]] virtual bool ldo_cal_finish() { return false; }
    [[nodiscard]] virtual bool cldo1v2_cal_init(std::vector<int>& /*codes*/) { return false; }
    [[nodiscard]] virtual bool cldo1v2_cal_set(int /*code*/) { return false; }
    [[nodiscard]] virtual bool cldo1v2_cal_finish() { return false; }
    [[nodiscard]] virtual bool rfldo1v2_cal_init(int* /*max*/, int* /*min*/, int* /*current*/) { return false; }
    [[nodiscard]] virtual bool rfldo1v2_cal_trim(int /*code*/) { return false; }
    [[nodiscard]] virtual bool rfldo1v2_cal_finish() { return false; }
    [[nodiscard]] virtual bool paldo1v5_cal_init(int* /*max*/, int* /*min*/, int* /*current*/) { return false; }
    [[nodiscard]] virtual bool paldo1v5_cal_set(int /*code*/) { return false; }
    [[nodiscard]] virtual bool paldo1v5_cal_finish() { return false; }
    [[nodiscard]] virtual bool ulpco1v2_cal_init(std::vector<int>& /*codes*/) { return false; }
    [[nodiscard]] virtual bool ulpco1v2_cal_set(int /*code*/) { return false; }
    [[nodiscard]] virtual bool ulpco1v2_cal_finish() { return false; }

    // 79..105: audio-path hooks.
    [[nodiscard]] virtual bool single_mic_init() { return false; }
    [[nodiscard]] virtual bool single_mic_set_left_ch_stereo(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool single_mic_finish() { return false; }
    [[nodiscard]] virtual bool single_mic_amp_init() { return false; }
    [[nodiscard]] virtual bool single_mic_amp_set_left_ch_stereo(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool single_mic_amp_finish(int /*wait_ms*/) { return false; }
    [[nodiscard]] virtual bool dual_mic_init() { return false; }
    [[nodiscard]] virtual bool dual_mic_set_left_ch_mono(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool dual_mic_set_left_ch_stereo(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool dual_mic_finish() { return false; }
    [[nodiscard]] virtual bool dual_mic_amp_set_left_ch_mono(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool dual_mic_amp_set_left_ch_stereo(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool dual_mic_amp_finish(int /*wait_ms*/) { return false; }
    [[nodiscard]] virtual bool line_in_init() { return false; }
    [[nodiscard]] virtual bool line_in_set_left_ch(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool line_in_finish() { return false; }
    [[nodiscard]] virtual bool line_in_amp_init() { return false; }
    [[nodiscard]] virtual bool line_in_amp_set_left_ch(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool line_in_amp_finish(int /*wait_ms*/) { return false; }
    [[nodiscard]] virtual bool i2s_single_mic_init() { return false; }
    [[nodiscard]] virtual bool i2s_single_mic_set_left_ch_stereo(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool i2s_single_mic_set_a(int /*value*/) { return false; }
    [[nodiscard]] virtual bool i2s_single_mic_set_b(int /*value*/) { return false; }
    [[nodiscard]] virtual bool i2s_single_mic_finish(int /*wait_ms*/) { return false; }
    [[nodiscard]] virtual bool i2s_line_in_init() { return false; }
    [[nodiscard]] virtual bool i2s_line_in_set_left_ch(bool /*left*/) { return false; }
    [[nodiscard]] virtual bool i2s_line_in_finish() { return false; }

    // 106..115: chip properties.
    virtual std::uint32_t eeprom_size() { return 0; }
    virtual std::uint16_t eeprom_checksum_type() { return 0; }
    virtual std::vector<int> eeprom_item_list() { return {}; }
    [[nodiscard]] virtual int flash_type() { return 1; }              // 1 external EEPROM, 2 embedded flash
    [[nodiscard]] virtual int fw_line_kind() { return 0; }            // 0 generic, 1 audio line, 2 embedded-flash line
    [[nodiscard]] virtual int power_mode_type() { return 0; }
    [[nodiscard]] virtual bool pmu_option() { return false; }
    [[nodiscard]] virtual int pre_write_e2p_type() { return 0; }
    [[nodiscard]] virtual bool audio_option() { return false; }
    // 1 and 2: the EEPROM is reached over I2C; 0 otherwise.
    [[nodiscard]] virtual int eeprom_type();

    // 116..123: the catalogue's properties of the own key.
    [[nodiscard]] virtual bool device_aux_flag();
    [[nodiscard]] virtual bool device_is_known(bool released_only);
    [[nodiscard]] virtual bool device_has_ic_version();
    [[nodiscard]] virtual bool device_uses_alt_txpower_item();
    virtual rom_record device_rom_info();
    [[nodiscard]] virtual int device_rom_generation();
    virtual std::uint32_t device_family_word();
    virtual std::vector<std::string> device_rom_info_text();

    // 124..131: model properties.
    [[nodiscard]] virtual bool has_app_class(int /*mask*/) { return false; }
    [[nodiscard]] virtual bool header_option() { return false; }
    [[nodiscard]] virtual bool header_check_option() { return false; }
    [[nodiscard]] virtual bool app_ui_option() { return false; }
    [[nodiscard]] virtual bool auto_cal_pl3() { return false; }
    [[nodiscard]] virtual bool manual_cal_vga() { return true; }
    [[nodiscard]] virtual bool manual_cal_mixer_dac() { return false; }
    [[nodiscard]] virtual bool is_model_class() { return false; }

    // 132..176: image-block operations of the embedded-flash DUT.
    [[nodiscard]] virtual bool clear_ib_sram_buf() { return false; }
    [[nodiscard]] virtual bool check_ft_mp_flow_fmt_sram_buf() { return false; }
    [[nodiscard]] virtual bool read_ib_sram_from_dut(std::uint32_t /*count*/, byte_vector& /*out*/, std::uint64_t /*timeout*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool load_ib_sram_from_dut(std::uint64_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool write_to_dut_ib_sram(const byte_vector& /*bytes*/, std::uint64_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool commit_ib_sram_to_dut(std::uint64_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool reboot_dut_ib_sram(std::uint64_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool erase_dut_ib_sram(std::uint64_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool get_rf_from_ib_sram_buf(std::uint8_t /*address*/, std::uint16_t /*mask*/, std::uint16_t& /*out*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool get_pmu_from_ib_sram_buf(std::uint8_t /*address*/, std::uint16_t /*mask*/, std::uint16_t& /*out*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool get_bb_from_ib_sram_buf(std::uint16_t /*address*/, std::uint32_t /*mask*/, std::uint32_t& /*out*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool get_ft_mp_flow_from_ib_ef_buf(std::uint8_t& /*mp*/, std::uint8_t& /*ft*/) { return false; }
    [[nodiscard]] virtual bool set_ft_mp_flow_to_ib_ef_buf(std::uint8_t /*mp*/) { return false; }
    [[nodiscard]] virtual bool set_rf_to_ib_sram_buf(std::uint8_t /*address*/, std::uint16_t /*mask*/, std::uint16_t /*value*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool set_pmu_to_ib_sram_buf(std::uint8_t /*address*/, std::uint16_t /*mask*/, std::uint16_t /*value*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool set_bb_to_ib_sram_buf(std::uint16_t /*address*/, std::uint32_t /*mask*/, std::uint32_t /*value*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool merge_ib_sram_to_ib_ef_buf() { return false; }
    [[nodiscard]] virtual bool clear_ib_ef_buf() { return false; }
    [[nodiscard]] virtual bool read_ib_ef_from_dut(std::uint32_t /*count*/, byte_vector& /*out*/, std::uint64_t /*timeout*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool read_ib_ef_from_dut(std::uint64_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool write_to_dut_ib_eflash(const byte_vector& /*bytes*/, std::uint64_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool commit_ib_ef_to_dut(std::uint64_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool erase_dut_ib_eflash(std::uint64_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool get_tx_pwr_from_ib_ef_buf(tx_power_table& /*out*/) { return false; }
    [[nodiscard]] virtual bool get_rf_from_ib_ef_buf(std::uint8_t /*address*/, std::uint16_t /*mask*/, std::uint16_t& /*out*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool get_pmu_from_ib_ef_buf(std::uint8_t /*address*/, std::uint16_t /*mask*/, std::uint16_t& /*out*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool get_bb_from_ib_ef_buf(std::uint16_t /*address*/, std::uint32_t /*mask*/, std::uint32_t& /*out*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool set_tx_pwr_to_ib_ef_buf(std::uint8_t /*level*/, std::uint8_t /*address*/, std::uint16_t /*value*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool set_rf_to_ib_ef_buf(std::uint8_t /*address*/, std::uint16_t /*mask*/, std::uint16_t /*value*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool set_pmu_to_ib_ef_buf(std::uint8_t /*address*/, std::uint16_t /*mask*/, std::uint16_t /*value*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool set_bb_to_ib_ef_buf(std::uint16_t /*address*/, std::uint32_t /*mask*/, std::uint32_t /*value*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool get_code_flow_from_ib_ef_buf(int& /*flow*/) { return false; }
    [[nodiscard]] virtual bool get_bd_addr_from_ib_ef_buf(byte_vector& /*out*/) { return false; }
    [[nodiscard]] virtual bool get_bat_sar_from_ib_ef_buf(int& /*sar_3v6*/, int& /*sar_1v8*/) { return false; }
    [[nodiscard]] virtual bool get_mp_app_version_from_ib_ef_buf(std::string& /*out*/) { return false; }
    [[nodiscard]] virtual bool get_production_date_from_ib_ef_buf(std::string& /*year*/, std::string& /*month*/,
                                                    std::string& /*day*/) { return false; }
    [[nodiscard]] virtual bool get_device_id_from_ib_ef_buf(std::uint32_t& /*id*/) { return false; }
    [[nodiscard]] virtual bool set_code_flow_to_ib_ef_buf(std::uint8_t /*flow*/) { return false; }
    [[nodiscard]] virtual bool set_bd_addr_to_ib_ef_buf(const byte_vector& /*address*/) { return false; }
    [[nodiscard]] virtual bool set_bat_sar_to_ib_ef_buf(std::uint16_t /*sar_3v6*/, std::uint16_t /*sar_1v8*/) { return false; }
    [[nodiscard]] virtual bool set_mp_info_to_ib_ef_buf() { return false; }
    [[nodiscard]] virtual bool dump_ib_sram_from_dut(std::vector<std::string>& /*out*/) { return false; }
    [[nodiscard]] virtual bool dump_ib_ef_from_dut(std::vector<std::string>& /*out*/) { return false; }
    [[nodiscard]] virtual bool save_ib_ef_e2p_text(const std::string& /*name*/, const std::wstring& /*path*/) { return false; }
    [[nodiscard]] virtual bool get_ib_ef_e2p_cells(std::uint32_t /*device_id*/, std::vector<std::uint16_t>& /*out*/)
    {
        return false;
    }
    // Whether the device keeps extension-data blocks in its EEPROM; every
    // chip model answers true, a plain device false.
    [[nodiscard]] virtual bool has_ext_data() { return false; }
    // Whether the object cannot stand for its device (the image builder then
    // refuses it); false for a plain device.
    [[nodiscard]] virtual bool is_unusable() { return false; }

    // ======== member operations (not virtual) ================================

    // Reads the received-packet counters at XMemory 0xB890: 1 when read, 0 when not.
    [[nodiscard]] int getpktcount(std::uint32_t* total, std::uint32_t* failed);
    // The counters above as the start of a receive-sensitivity run reports
    // them: false, tracing "getpktcount() error", when they could not be
    // read (the outputs then stay as they were).
    [[nodiscard]] bool read_packet_counts(int* total, int* failed);

    // One RF register record of the EEPROM's RF area.
    struct rf_entry {
        std::uint16_t reg = 0;
        std::uint16_t value = 0;
    };

    // Writes register values into the RF record area (EEPROM item 3032):
    // existing registers are updated, new ones appended. Writes nothing
    // unless every check passed.
    [[nodiscard]] bool update_RF_eeprom(const std::vector<rf_entry>& updates);

    // Vendor test-mode command 0xFC02 with the packet type of the index (an
    // index outside 0..11 sends type 0xFF and payload 0xFFFF). Needs six
    // address bytes; fewer fail without traffic.
    [[nodiscard]] bool force_into_test(std::uint8_t channel, int packet_index, std::uint8_t mode, std::uint8_t second_channel,
                         std::uint8_t option, const byte_vector& address);

    // Vendor audio-loopback command 0xFC69.
    [[nodiscard]] bool audio_loopback(std::uint8_t mode, std::uint8_t codec, std::uint8_t data);

    // The RF record list built from the RF area and edited before write-back.
    class dynamic_rf_type {
    public:
        static constexpr std::size_t max_entries = 28;
        static constexpr std::size_t max_bytes = 84;

        // One entry per 3-byte record {register, value high, value low}; a
        // trailing partial record is ignored.
        explicit dynamic_rf_type(const byte_vector& records);

        [[nodiscard]] bool update(std::uint16_t reg, std::uint16_t value);
        [[nodiscard]] bool append(std::uint16_t reg, std::uint16_t value);
        // The records followed by 0xFF; false (out unchanged) above 84 bytes.
        [[nodiscard]] bool to_bytes(byte_vector& out) const;
        [[nodiscard]] static bool has_repeated_in_bytes(const byte_vector& bytes);

        const std::vector<rf_entry>& entries() const noexcept { return list; }

    private:
        std::vector<rf_entry> list;
    };

    // The chip's identity against the own key; the link must be open.
    [[nodiscard]] bool check_ic();

    // Runs register-script lines in order against the DUT; false at the
    // first failing line.
    [[nodiscard]] static bool vodx_load_script(const std::vector<std::string>& lines, dutbase_type& dut);

    // The named register scripts, run on this DUT; false (after "[ERROR] <name>
    // script") when a line failed.
    [[nodiscard]] bool DAAD_LoopBack_DRV_BT();
    [[nodiscard]] bool Analog_Loopback_Drv_BT();
    [[nodiscard]] bool RF_Loopback_PL3_BT();
    [[nodiscard]] bool BB_kw6301_RF_loopback_vodx_3DH5();
    [[nodiscard]] bool DAAD_LoopBack_BT_back();
    [[nodiscard]] bool Analog_LoopBack_BT_back();
    [[nodiscard]] bool RF_LoopBack_BT_back();
    [[nodiscard]] bool RF_SYNZ_Init_2400_BT();
    [[nodiscard]] bool RF_SYNZ_Init_2480_BT();
    [[nodiscard]] bool RF_SYNZ_Setting_BT();
    [[nodiscard]] bool RF_SYNZ_Back_BT();

private:
    const std::uint32_t key;
    std::vector<packet_type_info> packets;
};

}  // namespace zvbttool::zvbtdev
