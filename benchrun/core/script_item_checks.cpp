#include "benchrun/core/script_base.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "zvbttool/base/strings.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

using enum param_kind;
constexpr std::nullopt_t none = std::nullopt;   // no default: the parameter is mandatory

// The parameter tables, one per item group, in the order of the group's
// lowest item number. A row: name as the script writes it, default, kind.

// 5: battery leakage check
constexpr param_spec battery_leakage[] = {
    {"LIMIT_LEAKAGE", none, real},
    {"OPTION", none, text},
    {},
};

// 10: device initialization
constexpr param_spec device_initialization[] = {
    {"CODETYPE", "0", dec},
    {"PARAM_I2C_ENABLE", "0", boolean},
    {"PARAM_I2C_CLOCK", "1", dec},
    {"PARAM_PAGE_SIZE", "1", dec},
    {},
};

// 15, 40: RAM status at boot and in VODX mode
constexpr param_spec ram_status[] = {
    {"TESTMODE", "Quick", text},
    {},
};

// 20: flash write and verify (item_rule::flash_write)
constexpr param_spec flash_write[] = {
    {"PATH", none, text},
    {"CHECKSUM", none, hex},
    {"FLASHDATA", none, text},
    {"VERIFY", none, dec},
    {"VFYONLY", none, boolean},
    {"DELAY", "500", dec},
    {},
};

// 50: system verify; the defaults of BATLIMIT and CHKADIN depend on the chip
// (item_rule::system_verify): these for chip ids 0x800E to 0x80FF ...
constexpr param_spec system_verify_battery_defaults[] = {
    {"LIMIT", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"BATLIMIT", "200", dec},
    {"CHKADIN", "ON", boolean},
    {},
};

// ... and these for every other chip id.
constexpr param_spec system_verify[] = {
    {"LIMIT", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"BATLIMIT", none, dec},
    {"CHKADIN", "OFF", boolean},
    {},
};
// 55: system verify
constexpr param_spec system_verify_boost[] = {
    {"BOOST", none, real},
    {"SYSPWR", none, real},
    {"BATLIMIT", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 57, 1450: system verify, buck 1V8 verify
constexpr param_spec system_verify_supply[] = {
    {"SYSPWR", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 60, 80, 100, 150: Big-Num calculation, MFB signal, CP check, RF register verify
constexpr param_spec retry_algorithm[] = {
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 70: system verify
constexpr param_spec system_verify_switches[] = {
    {"ADAP_SAR_EN", "false", boolean},
    {"BAT_SAR_EN", "false", boolean},
    {"PMIC_OUT_EN", "false", boolean},
    {"LDO31_CODEC_EN", "false", boolean},
    {"LDO31_IO_EN", "false", boolean},
    {"CLDO1V2_EN", "false", boolean},
    {"RFLDO1V2_EN", "false", boolean},
    {"PALDO_EN", "false", boolean},
    {"ULPC_EN", "false", boolean},
    {"BUCK_PWM_EN", "false", boolean},
    {"BUCK_SW_EN", "false", boolean},
    {"ADAP_INDIC_EN", "false", boolean},
    {"MFB_INDIC_EN", "false", boolean},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 120: BAT_IN_IC voltage check
constexpr param_spec bat_in_ic_voltage[] = {
    {"MIN", none, real},
    {"RETRY", none, dec},
    {"DELAY", none, dec},
    {},
};

// 250: GPIO check
constexpr param_spec gpio_check[] = {
    {"TESTPINS", none, hex},
    {"TESTDATA", none, hex},
    {"PROCESS_TYPE", none, dec},
    {},
};

// 500: EEPROM write
constexpr param_spec eeprom_write[] = {
    {"PATH", none, text},
    {"CHECKSUM", none, hex},
    {"RAW", none, text},
    {"VFYONLY", none, boolean},
    {},
};

// 550: EEPROM patch
constexpr param_spec eeprom_patch[] = {
    {"PATH", none, text},
    {"VFYONLY", none, boolean},
    {"PATCHDATA", none, text},
    {},
};

// 560, 580: EEPROM checksum verify, link-back information write
constexpr param_spec algorithm_only[] = {
    {"ALGORITHM", none, dec},
    {},
};

// 590: serial number write
constexpr param_spec serial_number_write[] = {
    {"PREFIX", none, text},
    {"OPTION", none, text},
    {"SNMODE", "ACC_SN", text},
    {"PARAM_DYNAMIC", "false", text},
    {},
};

// 595: local device name write
constexpr param_spec device_name_write[] = {
    {"PREFIX", none, text},
    {"SN_Length", none, text},
    {"PARAM_ENABLE_MODIFY", "DISABLE", boolean},
    {},
};

// 1025, 1030, 1050, 1100, 1200, 1300, 2100, 2101, 2110, 2111, 2120, 2121, 2125, 2130, 2131, 2140, 2141, 2150: PMU LDO and boost trims, LDO and buck power calibrations, RF TX power calibrations
constexpr param_spec min_max_calibration[] = {
    {"MIN", none, real},
    {"MAX", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1150: buck power calibration
constexpr param_spec buck_calibration_hv_lv[] = {
    {"MINHV", none, real},
    {"MAXHV", none, real},
    {"MINLV", none, real},
    {"MAXLV", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1160: buck power calibration
constexpr param_spec buck_calibration_pfm_pwm[] = {
    {"PFM_MIN", none, real},
    {"PFM_MAX", none, real},
    {"PWM_MIN", none, real},
    {"PWM_MAX", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1180: PMIC LDO1V8 calibration
constexpr param_spec pmic_ldo1v8_calibration[] = {
    {"MAX_MIN_DELTA", none, real},
    {"LDO18_MAX", none, real},
    {"LDO18_MIN", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"TEST_MODE", "close", text},
    {"TEST_CH", "1V8_BUCK", text},
    {"TRIM_UP", "false", boolean},
    {},
};

// 1185: PMIC buck output calibration
constexpr param_spec pmic_buck_calibration[] = {
    {"BUCK_PWM_EN", "true", boolean},
    {"PWM_MAX_MIN_DELTA", none, real},
    {"PWM_MAX", none, real},
    {"PWM_MIN", none, real},
    {"BUCK_PFM_EN", "true", boolean},
    {"PFM_MAX_MIN_DELTA", none, real},
    {"PFM_MAX", none, real},
    {"PFM_MIN", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"TEST_MODE", "close", text},
    {"TEST_CH", "1V8_BUCK", text},
    {"TRIM_UP", "true", boolean},
    {},
};

// 1250: buck power calibration with ALGORITHM 0 (item_rule::buck_algorithm);
// any other algorithm takes retry_algorithm.
constexpr param_spec buck_calibration_offsets[] = {
    {"MIN", none, real},
    {"MAX", none, real},
    {"POSLIM", none, dec},
    {"NEGLIM", none, dec},
    {"PWMOFFSET", none, real},
    {"PFMOFFSET", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};
// 1310: codec LDO output calibration
constexpr param_spec codec_ldo_calibration[] = {
    {"MIN3V1", none, real},
    {"MAX3V1", none, real},
    {"MIN1V8", none, real},
    {"MAX1V8", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1320: VDD_IO LDO calibration
constexpr param_spec vdd_io_calibration[] = {
    {"MIN", none, real},
    {"MAX", none, real},
    {"RETRY", none, dec},
    {},
};

// 1330: VDD_IO LDO31 calibration
constexpr param_spec vdd_io_ldo31_calibration[] = {
    {"MIN2V7", none, real},
    {"MAX2V7", none, real},
    {"MIN1V8", none, real},
    {"MAX1V8", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1350: PMIC LDO31 codec calibration
constexpr param_spec pmic_ldo31_codec_calibration[] = {
    {"3V1_MAX_MIN_DELTA", none, real},
    {"MIN3V1", none, real},
    {"MAX3V1", none, real},
    {"1V8_MAX_MIN_DELTA", none, real},
    {"MIN1V8", none, real},
    {"MAX1V8", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"TEST_MODE", "close", text},
    {"TEST_CH", "3V3_LDO", text},
    {"TRIM_UP", "true", boolean},
    {},
};

// 1355: PMIC LDO31 I/O calibration
constexpr param_spec pmic_ldo31_io_calibration[] = {
    {"3V1_MAX_MIN_DELTA", none, real},
    {"MIN3V1", none, real},
    {"MAX3V1", none, real},
    {"1V8_MAX_MIN_DELTA", none, real},
    {"MIN1V8", none, real},
    {"MAX1V8", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"TEST_MODE", "close", text},
    {"TEST_CH", "VOL3", text},
    {"TRIM_UP", "true", boolean},
    {},
};

// 1370: CLDO1V2 calibration
constexpr param_spec cldo1v2_calibration[] = {
    {"LIMIT_MAX", none, real},
    {"LIMIT_MIN", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"TEST_MODE", "all_step", text},
    {"TEST_CH", "PMU_1V8_LDO", text},
    {"TRIM_UP", "false", boolean},
    {},
};

// 1375: RFLDO1V2 calibration
constexpr param_spec rfldo1v2_calibration[] = {
    {"MAX_MIN_DELTA", none, real},
    {"LIMIT_MAX", none, real},
    {"LIMIT_MIN", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"TEST_MODE", "close", text},
    {"TEST_CH", "2V8_BOOST", text},
    {"TRIM_UP", "false", boolean},
    {},
};

// 1400: buck check
constexpr param_spec buck_check[] = {
    {"TYPE", none, dec},
    {"RAVG", none, dec},
    {"LOAD", none, real},
    {"LINE", none, real},
    {"TARGET", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1410: buck line regulation check
constexpr param_spec buck_line_regulation[] = {
    {"RAVG", none, dec},
    {"TARGETVOL", none, real},
    {"LOADDLTLIM", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1460: system loading verify
constexpr param_spec system_loading_verify[] = {
    {"PARAM_LEVEL", none, dec},
    {"LIMIT_MAX", none, real},
    {"LIMIT_MIN", none, real},
    {"LIMIT_REGULATION", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1500, 1560: battery detect calibration, adapter SAR calibration with battery
// (item_rule::battery_limits: the four limits are checked before this table)
constexpr param_spec battery_detect_calibration[] = {
    {"AVETIMES", "10", dec},
    {"RETRY", "0", dec},
    {"ALGORITHM", "0", dec},
    {"SLOPEMAX", none, dec},
    {"SLOPEMIN", none, dec},
    {"SARDELTA", "10", dec},
    {},
};

// 1550: adaptor detect calibration
constexpr param_spec adaptor_detect_calibration[] = {
    {"TARGET", "5.4", real},
    {"MIN", none, dec},
    {"MAX", none, dec},
    {"AVETIMES", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1600, 1650: charging current calibration and verify
constexpr param_spec charging_current[] = {
    {"TYPE", none, dec},
    {"VALUE", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 1800: temperature sensing calibration
constexpr param_spec temperature_sensing_calibration[] = {
    {"MINHV", none, dec},
    {"MAXHV", none, dec},
    {"MINLV", none, dec},
    {"MAXLV", none, dec},
    {"TARGETHV", none, real},
    {"TARGETLV", none, real},
    {"AVETIMES", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 2025: BPF check
constexpr param_spec bpf_check[] = {
    {"MEASURE", "10", dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 2050: system thermal calibration
constexpr param_spec system_thermal_calibration[] = {
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"PARAM_WEEP", "OFF", boolean},
    {},
};

// 2080, 2081: RF frequency calibration
constexpr param_spec rf_frequency_calibration[] = {
    {"TOLERANCE", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 2180: RF TX power calibration (all)
constexpr param_spec rf_tx_power_calibration_all[] = {
    {"PARAM_FREQ", none, dec},
    {"PARAM_BDR_L0", none, real},
    {"PARAM_BDR_L1", none, real},
    {"PARAM_BDR_L2", none, real},
    {"PARAM_BDR_MAX", none, real},
    {"PARAM_EDR_MAX", none, real},
    {"PARAM_MAX_VGA", none, real},
    {"LIMIT_LOW_THRESHOLD", none, real},
    {"ALGORITHM", none, dec},
    {},
};

// 2200, 2201: RF TX power verify
constexpr param_spec rf_tx_power_verify[] = {
    {"LIMIT", none, real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 2298: TX VGA scan
constexpr param_spec tx_vga_scan[] = {
    {"PARAM_PCHSEL", none, boolean},
    {"PARAM_PFREQ", none, dec},
    {"PARAM_SCHSEL", none, boolean},
    {"PARAM_SFREQ", none, dec},
    {"PARAM_TCHSEL", none, boolean},
    {"PARAM_TFREQ", none, dec},
    {},
};

// 2301: RF RX sensitivity verify
constexpr param_spec rf_rx_sensitivity_verify[] = {
    {"PKTTYPE", none, text},
    {"FERLIM", none, real},
    {"BERLIM", none, real},
    {"PFREQ", none, dec},
    {"SFREQ", none, dec},
    {"TFREQ", none, dec},
    {"PCHSEL", none, boolean},
    {"SCHSEL", none, boolean},
    {"TCHSEL", none, boolean},
    {},
};

// 2525: BPF check
constexpr param_spec bpf_check_loops[] = {
    {"ENABLE_SYNZ_2400MHz", "false", boolean},
    {"SYNZ_2400MHz_MEASURE_LOOP", "5", real},
    {"ENABLE_SYNZ_2480MHz", "false", boolean},
    {"SYNZ_2480MHz_MEASURE_LOOP", "5", real},
    {"ENABLE_DAAD", "true", boolean},
    {"DAAD_MEASURE_LOOP", "5", real},
    {"ENABLE_Analog", "true", boolean},
    {"ANALOG_MEASURE_LOOP", "5", real},
    {"ENABLE_RF", "true", boolean},
    {"RF_MEASURE_LOOP", "5", real},
    {"LIMIT_DAAD_THR", none, real},
    {"LIMIT_ANALOG_THR", none, real},
    {"LIMIT_RF_THR", none, real},
    {"MEASURE_LOOP", "1", real},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 7140: mono dual-microphone loopback with amplifier
constexpr param_spec dual_mic_mono_amp_loopback[] = {
    {"LIMIT_PWR1", none, real},
    {"LIMIT_HMDELTA1", none, real},
    {"LIMIT_PWR2", none, real},
    {"LIMIT_HMDELTA2", none, real},
    {"EXT_AMP", "false", boolean},
    {"EXT_DELAY", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 7145, 7155, 7185: stereo loopbacks with amplifier
constexpr param_spec stereo_amp_loopback[] = {
    {"LIMIT_PWR1", none, real},
    {"LIMIT_HMDELTA1", none, real},
    {"LIMIT_PWR2", none, real},
    {"LIMIT_HMDELTA2", none, real},
    {"EXT_AMP", "true", boolean},
    {"EXT_DELAY", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 7150, 7180: mono loopbacks with amplifier
constexpr param_spec mono_amp_loopback[] = {
    {"LIMIT_PWR", none, real},
    {"LIMIT_HMDELTA", none, real},
    {"EXT_AMP", "true", boolean},
    {"EXT_DELAY", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 7160, 7175: stereo single-microphone and mono dual-microphone loopback
constexpr param_spec single_mic_stereo_loopback[] = {
    {"LIMIT_PWR1", none, real},
    {"LIMIT_HMDELTA1", none, real},
    {"LIMIT_PWR2", none, real},
    {"LIMIT_HMDELTA2", none, real},
    {"EXT_AMP", "false", boolean},
    {"EXT_AMP_DELAY", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 7165, 7205: stereo dual-microphone and line-in loopback
constexpr param_spec stereo_loopback[] = {
    {"LIMIT_PWR1", none, real},
    {"LIMIT_HMDELTA1", none, real},
    {"LIMIT_PWR2", none, real},
    {"LIMIT_HMDELTA2", none, real},
    {"EXT_AMP", "true", boolean},
    {"EXT_AMP_DELAY", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 7170, 7200: mono loopback (single microphone, line in)
constexpr param_spec mono_loopback[] = {
    {"LIMIT_PWR", none, real},
    {"LIMIT_HMDELTA", none, real},
    {"EXT_AMP", "true", boolean},
    {"EXT_AMP_DELAY", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 7250: audio electrical test
constexpr param_spec audio_electrical[] = {
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"PWRLIMIT", none, real},
    {"HMDELTA", none, real},
    {},
};

// 7255: audio electrical test
constexpr param_spec audio_electrical_amp[] = {
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"PWRLIMIT", none, real},
    {"HMDELTA", none, real},
    {"EXT_AMP", none, boolean},
    {"EXT_AMP_DELAY", none, dec},
    {},
};

// 7260, 7262, 7264: audio electrical tests with digital microphones
constexpr param_spec audio_electrical_dmic[] = {
    {"PWRLIMIT", none, real},
    {"HMDELTA", none, real},
    {"HMDELTA2", none, real},
    {"PWRLIMIT2", none, real},
    {"EXT_AMP", none, boolean},
    {"EXT_AMP_DELAY", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {},
};

// 7270, 7300: two-channel and line-in audio electrical tests
constexpr param_spec audio_electrical_two_channel[] = {
    {"PWRLIMIT", none, real},
    {"HMDELTA", none, real},
    {"HMDELTA2", none, real},
    {"PWRLIMIT2", none, real},
    {"EXT_AMP", none, boolean},
    {"EXT_AMP_DELAY", none, dec},
    {"RETRY", none, dec},
    {"ALGORITHM", none, dec},
    {"LIMIT_LR_POWER_DELTA", "999.99", real},
    {},
};

// 8000: MT8852 environment setting (item_rule::mt8852_environment)
constexpr param_spec mt8852_environment[] = {
    {"SCRIPTNUM", none, dec},
    {"ENV", none, dec},
    {"ENEXT", none, boolean},
    {"PARAM_EN_RF_AUTO_CAL", "DISABLE", boolean},
    {"PARAM_TX_POWER", "-40.0", real},
    {},
};

// 8905: MT8852 single-slot sensitivity single test
constexpr param_spec mt8852_sensitivity_single[] = {
    {"PARAM_NUMPKTS", none, dec},
    {"PARAM_TXPWR_ST", none, dec},
    {"PARAM_TXPWR_END", none, dec},
    {"PARAM_TXPWR_STEP", none, dec},
    {"PARAM_PKTCOUNT", none, text},
    {"PARAM_HOPPING", none, text},
    {"PARAM_DIRTYTX", none, text},
    {"PARAM_FREQSEL", none, text},
    {"PARAM_BERLIM", none, real},
    {"PARAM_FERLIM", none, real},
    {},
};

// 9600: suspend verify
constexpr param_spec suspend_verify[] = {
    {"PARAM_DELAY_TIME", none, dec},
    {"LIMIT_LOW_VOLTAGE", none, real},
    {"PARAM_ALGORITHM", none, dec},
    {},
};

// What an item's check does besides its table.
enum class item_rule {
    none,
    flash_write,          // the device key's bit 16 set; after the table, VERIFY at most 2
    system_verify,        // a checked DUT line; table for chip ids 0x800E to 0x80FF, else other_table
    buck_algorithm,       // ALGORITHM given first; 0 takes table, any other value other_table
    battery_limits,       // four limits, each under one of two names, before the table
    mt8852_environment,   // SCRIPTNUM 3 to 10 and ENV at most 2 before the table
};

struct table_check {
    unsigned item = 0;
    const param_spec* table = nullptr;
    item_rule rule = item_rule::none;
    const param_spec* other_table = nullptr;   // the rule's second table, where it has one
};

// The items checked through a table, in the order of the tables above.
constexpr table_check table_checks[] = {
    {5, battery_leakage},
    {10, device_initialization},
    {15, ram_status},
    {40, ram_status},
    {20, flash_write, item_rule::flash_write},
    {50, system_verify_battery_defaults, item_rule::system_verify, system_verify},
    {55, system_verify_boost},
    {57, system_verify_supply},
    {1450, system_verify_supply},
    {60, retry_algorithm},
    {80, retry_algorithm},
    {100, retry_algorithm},
    {150, retry_algorithm},
    {70, system_verify_switches},
    {120, bat_in_ic_voltage},
    {250, gpio_check},
    {500, eeprom_write},
    {550, eeprom_patch},
    {560, algorithm_only},
    {580, algorithm_only},
    {590, serial_number_write},
    {595, device_name_write},
    {1025, min_max_calibration},
    {1030, min_max_calibration},
    {1050, min_max_calibration},
    {1100, min_max_calibration},
    {1200, min_max_calibration},
    {1300, min_max_calibration},
    {2100, min_max_calibration},
    {2101, min_max_calibration},
    {2110, min_max_calibration},
    {2111, min_max_calibration},
    {2120, min_max_calibration},
    {2121, min_max_calibration},
    {2125, min_max_calibration},
    {2130, min_max_calibration},
    {2131, min_max_calibration},
    {2140, min_max_calibration},
    {2141, min_max_calibration},
    {2150, min_max_calibration},
    {1150, buck_calibration_hv_lv},
    {1160, buck_calibration_pfm_pwm},
    {1180, pmic_ldo1v8_calibration},
    {1185, pmic_buck_calibration},
    {1250, buck_calibration_offsets, item_rule::buck_algorithm, retry_algorithm},
    {1310, codec_ldo_calibration},
    {1320, vdd_io_calibration},
    {1330, vdd_io_ldo31_calibration},
    {1350, pmic_ldo31_codec_calibration},
    {1355, pmic_ldo31_io_calibration},
    {1370, cldo1v2_calibration},
    {1375, rfldo1v2_calibration},
    {1400, buck_check},
    {1410, buck_line_regulation},
    {1460, system_loading_verify},
    {1500, battery_detect_calibration, item_rule::battery_limits},
    {1560, battery_detect_calibration, item_rule::battery_limits},
    {1550, adaptor_detect_calibration},
    {1600, charging_current},
    {1650, charging_current},
    {1800, temperature_sensing_calibration},
    {2025, bpf_check},
    {2050, system_thermal_calibration},
    {2080, rf_frequency_calibration},
    {2081, rf_frequency_calibration},
    {2180, rf_tx_power_calibration_all},
    {2200, rf_tx_power_verify},
    {2201, rf_tx_power_verify},
    {2298, tx_vga_scan},
    {2301, rf_rx_sensitivity_verify},
    {2525, bpf_check_loops},
    {7140, dual_mic_mono_amp_loopback},
    {7145, stereo_amp_loopback},
    {7155, stereo_amp_loopback},
    {7185, stereo_amp_loopback},
    {7150, mono_amp_loopback},
    {7180, mono_amp_loopback},
    {7160, single_mic_stereo_loopback},
    {7175, single_mic_stereo_loopback},
    {7165, stereo_loopback},
    {7205, stereo_loopback},
    {7170, mono_loopback},
    {7200, mono_loopback},
    {7250, audio_electrical},
    {7255, audio_electrical_amp},
    {7260, audio_electrical_dmic},
    {7262, audio_electrical_dmic},
    {7264, audio_electrical_dmic},
    {7270, audio_electrical_two_channel},
    {7300, audio_electrical_two_channel},
    {8000, mt8852_environment, item_rule::mt8852_environment},
    {8905, mt8852_sensitivity_single},
    {9600, suspend_verify},
};

// Items whose text passes unchanged (an empty text is thus rejected).
constexpr unsigned pass_through_items[] = {
    8, 9, 45, 110, 260, 1010, 1380, 1385, 1505, 1510,
    1520, 2320, 2550, 2580, 2581, 2590, 2591, 2640, 2641, 2671,
    2680, 2681, 2701, 2801, 2811, 2911, 7162, 7167, 7172, 7177,
    7202, 7207, 7400, 7450, 7455, 7460, 7462, 7464, 7466, 7467,
    7468, 9705, 9800, 9850, 9870,
};

// Items whose text must hold whole KEY VALUE pairs: the N4010A items, the
// MT8852 BDR items and the MT8852 BLE items.
constexpr unsigned pair_count_items[] = {
    7700, 7705, 7710, 7715, 7720, 7725, 7730, 7735, 7740, 7805,
    7810, 7815, 7820, 7825, 7830, 7835,
    8050, 8100, 8150, 8200, 8250, 8300, 8350, 8400,
    8805, 8810, 8815, 8820, 8825, 8830,
};

// MT8852 EDR items: whole pairs, and not both DHXPKT2M and DHXPKT3M off.
constexpr unsigned mt8852_edr_items[] = {
    8605, 8610, 8615, 8620, 8625, 8630,
};

static_assert(std::size(table_checks) + std::size(pass_through_items) + std::size(pair_count_items) +
                      std::size(mt8852_edr_items) ==
                  174,
              "the station checks 174 item numbers");

// The two names each battery limit may be given under, the first preferred.
constexpr std::pair<const char*, const char*> battery_limit_names[] = {
    {"MIN42", "MINHV"},
    {"MAX42", "MAXHV"},
    {"MIN30", "MINLV"},
    {"MAX30", "MAXLV"},
};

// The parameter as an unsigned decimal number; none when missing or malformed.
std::optional<std::uint32_t> read_dec(const zvparser& parameters, const char* name)
{
    std::uint32_t number = 0;
    if (!parameters.get_ulong(name, number, 10)) return std::nullopt;
    return number;
}

// Why a mandatory unsigned decimal parameter that a rule reads fails.
std::string dec_fault(const zvparser& parameters, const char* name)
{
    return parameter_fault(parameters, {name, none, dec});
}

// Each check leaves in why the reason it rejects a text for.
std::string run_table_check(const table_check& check, const std::string& params, std::uint32_t dut_key,
                            std::string& why)
{
    const handle<zvparser> given = zvparser::create(params);
    switch (check.rule) {
    case item_rule::none:
        return check_item_params(check.table, params, &why);
    case item_rule::flash_write: {
        if ((dut_key & 0x10000u) == 0) {
            why = format_string("DUT %08X has no flash to write: bit 16 of its device key is clear", dut_key);
            return {};
        }
        std::string completed = check_item_params(check.table, params, &why);
        if (completed.empty()) return {};
        const std::optional<std::uint32_t> verify = read_dec(*zvparser::create(completed), "VERIFY");
        if (verify && *verify <= 2) return completed;
        why = format_string("VERIFY %u is above 2", verify.value_or(0));
        return {};
    }
    case item_rule::system_verify: {
        if (dut_key == 0xFFFFFFFF) {
            why = "the script has no DUT line to choose its parameters by";
            return {};
        }
        const std::uint32_t chip_id = dut_key & 0xFFFFu;
        return check_item_params(chip_id >= 0x800E && chip_id < 0x8100 ? check.table : check.other_table, params,
                                 &why);
    }
    case item_rule::buck_algorithm: {
        const std::optional<std::uint32_t> algorithm = read_dec(*given, "ALGORITHM");
        if (!algorithm) {
            why = dec_fault(*given, "ALGORITHM") + " and has no default";
            return {};
        }
        return check_item_params(*algorithm == 0 ? check.table : check.other_table, params, &why);
    }
    case item_rule::battery_limits:
        for (const auto& [first, second] : battery_limit_names) {
            if (!read_dec(*given, first) && !read_dec(*given, second)) {
                why = format_string("neither %s nor %s is given as an unsigned decimal number", first, second);
                return {};
            }
        }
        return check_item_params(check.table, params, &why);
    case item_rule::mt8852_environment: {
        const std::optional<std::uint32_t> script = read_dec(*given, "SCRIPTNUM");
        const std::optional<std::uint32_t> environment = read_dec(*given, "ENV");
        if (!script) {
            why = dec_fault(*given, "SCRIPTNUM") + " and has no default";
            return {};
        }
        if (*script < 3 || *script > 10) {
            why = format_string("SCRIPTNUM %u is not between 3 and 10", *script);
            return {};
        }
        if (!environment) {
            why = dec_fault(*given, "ENV") + " and has no default";
            return {};
        }
        if (*environment > 2) {
            why = format_string("ENV %u is above 2", *environment);
            return {};
        }
        return check_item_params(check.table, params, &why);
    }
    }
    return {};
}

std::string pass_through(const std::string& params, std::string& why)
{
    if (params.empty()) why = "it has no parameters";
    return params;
}

std::string check_pair_count(const std::string& params, std::string& why)
{
    if (params.empty()) {
        why = "it has no parameters";
        return {};
    }
    if (const std::size_t words = make_parser(params)->tokens().size(); words % 2 != 0) {
        get_trace_printer()(" the format error :%s", params.c_str());
        why = format_string("its %zu words are not NAME VALUE pairs", words);
        return {};
    }
    return params;
}

bool value_is_off(const zvparser& parameters, const char* name)
{
    std::string value;
    return parameters.get_string(name, value) && to_upper(value) == "OFF";
}

std::string check_mt8852_edr(const std::string& params, std::string& why)
{
    std::string accepted = check_pair_count(params, why);
    if (accepted.empty()) return {};
    const handle<zvparser> given = zvparser::create(params);
    if (value_is_off(*given, "DHXPKT2M") && value_is_off(*given, "DHXPKT3M")) {
        get_trace_printer()("[ERROR] MT8852 EDR item DHXPKT2M and DHXPKT3M both OFF : %s", params.c_str());
        why = "DHXPKT2M and DHXPKT3M are both OFF";
        return {};
    }
    return accepted;
}

}  // namespace

// The parameter checks of the test items, by item number: a table with at
// most one rule, or one of the three checks without a table. A number not
// registered here is unknown to the station, and a script naming it fails.
void script_base::register_item_checks()
{
    for (const table_check& check : table_checks)
        item_checks[check.item] = [this, &check](const std::string& params) {
            return run_table_check(check, params, dut_key, item_rejection);
        };
    for (unsigned item : pass_through_items)
        item_checks[item] = [this](const std::string& params) { return pass_through(params, item_rejection); };
    for (unsigned item : pair_count_items)
        item_checks[item] = [this](const std::string& params) { return check_pair_count(params, item_rejection); };
    for (unsigned item : mt8852_edr_items)
        item_checks[item] = [this](const std::string& params) { return check_mt8852_edr(params, item_rejection); };
}

}  // namespace zvbttool::benchrun
