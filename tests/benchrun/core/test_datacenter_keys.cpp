/*
 * Checks the station's key table and the defaults it puts into the shared store at start-up. The
 * expected defaults are written out by hand and compared with a snapshot in both directions, so a
 * missing key and an extra one both fail. A persisted key carries a suffix in its stored name,
 * which the tests build themselves instead of taking it from the constants. Other tests cover
 * repeated initialisation and the small accessors, which turn absent or unusable settings into
 * fixed error values. The fixture empties the store first, so a test that needs the defaults has
 * to load them itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/base/conversions.h"
#include "store_fixture.h"
#include "zvbttool/platform/notify_queue.h"

namespace test_datacenter_keys {

using namespace zvbttool;
using namespace zvbttool::benchrun;

using keys_test = zv_test::station_store_test;

// The start-up defaults, row by row as the station's defaults table lists them.
struct expected_default {
    const char* name;
    // Decides the stored key: when true, ":ENVSETTING#" is appended to the name.
    bool persisted;
    const char* type_name;
    std::string text;   // dc_value_to_text form; bytes: empty
};

// Built at run time because some defaults depend on the program's folder and on the default
// address constant. Literal paths would hold on one machine only.
std::vector<expected_default> expected_defaults()
{
    const std::filesystem::path folder = exe_directory();
    const std::string log = (folder / "Log").string();
    const std::string address = std::to_string(default_bd_address);
    // These must equal the type_name of the stored elements letter for letter, since the
    // comparison is made on text.
    const auto b = "dc_boolean_type";
    const auto u = "dc_size_type";
    const auto l = "dc_size64_type";
    const auto d = "dc_double_type";
    const auto s = "dc_string_type";
    const auto v = "dc_byte_vector_type";
    // Numbers are in decimal, so DEVICE_ID's 4294967295 is the 0xFFFFFFFF that get_device_id
    // returns in the accessor test. A default that changes in the key table has to be changed here
    // by hand too.
    return {
        {"DEVICE_ID", false, u, "4294967295"},
        {"STRI_MSF_PATH", true, s, ""},
        {"BOOL_ENABLE_LOGGER", true, b, "1"},
        {"STRI_LOGGER_PATH", true, s, log},
        {"LOG_LOCK_WAIT_MS", false, u, "30000"},
        {"APPLIED", false, b, "0"},
        {"BOOL_ENABLE_PASS_ALARM", true, b, "0"},
        {"BOOL_ENABLE_FAIL_ALARM", true, b, "0"},
        {"BOOL_ENABLE_CHK_DEV_CAL_FLAG", true, b, "0"},
        {"BOOL_EEPROM_ENABLE_DUMP", true, b, "0"},
        {"HIGH_BAUDRATE", false, b, "0"},
        {"APP_OPERATION_MODE", false, b, "0"},
        {"APP_PERMISSION_KEY", false, s, ""},
        {"SI64_SERIAL_NUM", true, l, "0"},
        {"SI64_DEVICE_NAME_SN", true, l, "0"},
        {"SI64_SPP_ACC_SN", true, l, "0"},
        {"STRI_DEV_NAME_PREFIX", true, s, ""},
        {"DC_BOOL_SUPPORT_TWO_DEV_NAME", true, b, "0"},
        {"DEBUG_ENABLE_AUDIO_LOG", false, b, "0"},
        {"DEBUG_AUDIO_LOG_PATH", false, s, (folder / "Log" / "audio").string()},
        {"EEPROM_DUMP_PATH", false, s, (folder / "Log" / "e2p_dump").string()},
        {"STRI_SBOX_TYPE", true, s, "NONE_SBOX"},
        {"STRI_PKX_ATS_FOLDER", true, s, (folder / "PKX_ATS").string()},
        {"BOOL_ENABLE_AUTO_HANDLER", true, b, "0"},
        {"STRI_ATUO_HANDLER_TYPE", true, s, "MANUAL"},
        {"SIZE_BTADDR_TYPE", true, u, "0"},
        {"SIZE_BTADDR_COUNT", true, u, "1000"},
        {"SI64_BTADDR_START_ADDR", true, l, address},
        {"SI64_BTADDR_FIXED_ADDR", true, l, address},
        {"SI64_BTADDR_CURRENT_ADDR", false, l, address},
        {"STRI_BTADDR_FILE_PATH", true, s, ""},
        {"STRI_BTADDR_SEARCH_TYPE", true, s, "INDEX"},
        {"STRI_BTADDR_SEARCH_DATA", true, s, ""},
        {"STRI_BTADDR_ADD_PREFIX", true, s, ""},
        {"SIZE_BTADDR_SEARCH_INDEX", true, u, "0"},
        {"BOOL_BTADDR_HAS_DELIMITER", true, b, "0"},
        {"BOOL_BTADDR_ENABLE_CHECK_ADDR", true, b, "0"},
        {"BOOL_ENABLE_SITE_READY", true, b, "0"},
        {"DUAL_ON_ONE_BTN", true, b, "0"},
        {"STRI_DUT_INTERFACE_TYPE", true, s, "UART"},
        {"SIZE_SITE_COUNT", true, u, "1"},
        {"STRI_SITE1_INFO", true, s, "1"},
        {"STRI_SITE2_INFO", true, s, "2"},
        {"DOUB_SITE1_CABLE_LOSS", true, d, "1.0000"},
        {"DOUB_SITE2_CABLE_LOSS", true, d, "1.0000"},
        {"STRI_DUT1_COM_PORT", true, s, "COM1"},
        {"STRI_BOX1_COM_PORT", true, s, "COM1"},
        {"STRI_DUT2_COM_PORT", true, s, "COM2"},
        {"STRI_BOX2_COM_PORT", true, s, "COM2"},
        {"STRI_RF_VST_EXT_COM_PORT", true, s, "COM2"},
        {"SIZE_DUT1_COM_BAUDRATE", true, u, "115200"},
        {"SIZE_DUT2_COM_BAUDRATE", true, u, "115200"},
        {"SIZE_RF_VST_EXT_COM_BAUDRATE", true, u, "115200"},
        {"SIZE_VMETER_COM_BAUDRATE", true, u, "115200"},
        {"SIZE_IMETER_COM_BAUDRATE", true, u, "115200"},
        {"SIZE_BOX1_COM_BAUDRATE", true, u, "9600"},
        {"SIZE_BOX2_COM_BAUDRATE", true, u, "9600"},
        {"LINKBACK_ADDR", false, s, "333333333333"},
        {"STRI_RF_VST_INTERFACE_TYPE", true, s, "GPIB"},
        {"SIZE_RF_VST_GPIB_BOARD_ID", true, u, "0"},
        {"SIZE_RF_VST_GPIB_SECOND_ADDR", true, u, "0"},
        {"SIZE_RF_VST_GPIB_PRIMARY_ADDR", true, u, "27"},
        {"SIZE_RF_ETHERNET_IP_ADDR", true, u, "2130706433"},
        {"STRI_RF_IQTESTER_CABLE_PORT", true, s, "LEFT(RF1)"},
        {"STRI_RF_VST_EXT_INTERFACE_TYPE", true, s, "UART"},
        {"STRI_VMETER_INTERFACE_TYPE", true, s, "USB"},
        {"STRI_IMETER_INTERFACE_TYPE", true, s, "USB"},
        {"STRI_LMETER_INTERFACE_TYPE", true, s, "USB"},
        {"SIZE_VMETER_GPIB_BOARD_ID", true, u, "0"},
        {"SIZE_VMETER_GPIB_PRIMARY_ADDR", true, u, "0"},
        {"SIZE_VMETER_GPIB_SECOND_ADDR", true, u, "0"},
        {"SIZE_IMETER_GPIB_BOARD_ID", true, u, "0"},
        {"SIZE_IMETER_GPIB_PRIMARY_ADDR", true, u, "0"},
        {"SIZE_IMETER_GPIB_SECOND_ADDR", true, u, "0"},
        {"SIZE_LMETER_GPIB_BOARD_ID", true, u, "0"},
        {"SIZE_LMETER_GPIB_PRIMARY_ADDR", true, u, "0"},
        {"SIZE_LMETER_GPIB_SECOND_ADDR", true, u, "0"},
        {"STRI_VMETER_COM_PORT", true, s, ""},
        {"STRI_IMETER_COM_PORT", true, s, ""},
        {"STRI_LMETER_COM_PORT", true, s, ""},
        {"SIZE_RF_TX_CH_PRIMARY", true, u, "2441"},
        {"SIZE_RF_RX_CH_PRIMARY", true, u, "2441"},
        {"SIZE_RF_FREQ_CH_PRIMARY", true, u, "2441"},
        {"SIZE_RF_TX_CH_SECOND", true, u, "2402"},
        {"SIZE_RF_RX_CH_SECOND", true, u, "2402"},
        {"SIZE_RF_FREQ_CH_SECOND", true, u, "2402"},
        {"SIZE_RF_TX_CH_THIRD", true, u, "2480"},
        {"SIZE_RF_RX_CH_THIRD", true, u, "2480"},
        {"SIZE_RF_FREQ_CH_THIRD", true, u, "2480"},
        {"SOUNDCARD_NAME", false, s, ""},
        {"AUDIO_RAW_DATA_1K_TONE", false, v, ""},
        {"AUDIO_RAW_DATA_1K_TONE_STEREO_L", false, v, ""},
        {"AUDIO_RAW_DATA_1K_TONE_STEREO_R", false, v, ""},
        {"EEPROM_CONTENT", false, v, ""},
        {"EEPROM_VERIFY_CONTENT", false, v, ""},
        {"EEPROM_HAS_WRITE", false, b, "0"},
        {"SIZE_NFC_TAG_DET_TIMEO", true, u, "10"},
        {"STRI_NFC_READER1_NAME", true, s, "ACS ACR122 0"},
        {"STRI_NFC_READER2_NAME", true, s, "ACS ACR122 1"},
        {"SIZE_NFC_USER_DEF_SIZE", false, u, "0"},
        {"STRI_HANDLER_NUM", true, s, ""},
        {"STRI_SLT_COM_PORT", true, s, ""},
        {"SIZE_SLT_COM_BAUDRATE", true, u, "38400"},
        {"MANUFACTURE_INFO", false, s, ""},
    };
}

// dc_value_to_text without the settings code: the expected texts above.
std::string text_of(const datacenter::element_type& value)
{
    // Tries the stored types one after the other. What none of the casts recognises ends as "?", a
    // text no expected row contains, so it fails the comparison instead of passing unnoticed.
    if (const auto* v = dynamic_cast<const dc_boolean_type*>(&value))
        return v->value ? "1" : "0";
    if (const auto* v = dynamic_cast<const dc_size_type*>(&value))
        return std::to_string(v->value);
    if (const auto* v = dynamic_cast<const dc_size64_type*>(&value))
        return std::to_string(v->value);
    // The double defaults in the table are all 1.0, so no general formatting is needed. A new
    // default with another value would give "?" until this is extended.
    if (const auto* v = dynamic_cast<const dc_double_type*>(&value))
        return v->value == 1.0 ? "1.0000" : "?";
    if (const auto* v = dynamic_cast<const dc_string_type*>(&value))
        return v->value;
    // Byte defaults are expected to be empty; any content gives "?" and fails.
    if (const auto* v = dynamic_cast<const dc_byte_vector_type*>(&value))
        return v->value.empty() ? "" : "?";
    return "?";
}

TEST_F(keys_test, the_defaults_are_the_stations_table)
{
    init_datacenter_defaults();
    const auto snapshot = dc_snapshot();
    std::set<std::string> expected_keys;
    for (const auto& row : expected_defaults()) {
        // STRI_MSF_PATH is persisted and is looked up as "STRI_MSF_PATH:ENVSETTING#", while
        // DEVICE_ID is looked up as it stands.
        const std::string key = std::string(row.name) + (row.persisted ? ":ENVSETTING#" : "");
        expected_keys.insert(key);
        const auto found = snapshot.find(key);
        // Ends the test on a missing key, because the iterator is dereferenced right after.
        ASSERT_NE(found, snapshot.end()) << key;
        // The type needs its own check, as text alone is ambiguous: the string STRI_SITE1_INFO and
        // the size SIZE_SITE_COUNT both read "1".
        EXPECT_EQ(std::string(found->second->type_name), row.type_name) << key;
        // An element carries its key as well, and it must agree with the one it is filed under.
        EXPECT_EQ(found->second->key, key);
        EXPECT_EQ(text_of(*found->second), row.text) << key;
    }
    // The loop above finds keys that are missing. Comparing the whole sets also finds keys that
    // were stored but are not in the expected table.
    std::set<std::string> put;
    for (const auto& [key, value] : snapshot)
        put.insert(key);
    EXPECT_EQ(put, expected_keys);
}

TEST_F(keys_test, every_persisted_key_has_a_default_and_a_typed_name)
{
    for (const auto& row : dc_key_rows) {
        const std::string name(row.name);
        if (row.persistence == dc_persistence::persisted) {
            // Without a default, a persisted key would be absent from a freshly initialised store.
            EXPECT_NE(row.default_kind, dc_default_kind::none) << name;
            // rfind with position 0 matches at the start of the name only, so this is a test for
            // the prefix.
            const bool prefixed = name.rfind("BOOL_", 0) == 0 || name.rfind("SIZE_", 0) == 0 ||
                                  name.rfind("SI64_", 0) == 0 || name.rfind("DOUB_", 0) == 0 ||
                                  name.rfind("STRI_", 0) == 0;
            // Two persisted names break the prefix rule and are let through by name. A further one
            // without a prefix fails here.
            const bool unprefixed_bool = name == "DC_BOOL_SUPPORT_TWO_DEV_NAME" || name == "DUAL_ON_ONE_BTN";
            EXPECT_TRUE(prefixed || unprefixed_bool) << name;
        }
        if (row.kind == dc_value_kind::handle) {
            // Names must have at least four characters, otherwise the subtraction wraps and substr
            // throws.
            EXPECT_EQ(name.substr(name.size() - 4), "_PTR");
        }
    }
    // The constants hold the complete key, suffix included, so callers pass them to the store
    // unchanged.
    EXPECT_EQ(STRI_MSF_PATH, "STRI_MSF_PATH:ENVSETTING#");
    EXPECT_EQ(DEVICE_ID, "DEVICE_ID");
    EXPECT_EQ(STRI_ATUO_HANDLER_TYPE, "STRI_ATUO_HANDLER_TYPE:ENVSETTING#");
    EXPECT_EQ(dc_msf_ext_data_key, "dc_msf_ext_data");
    EXPECT_EQ(e2p_patch_content_key, "e2p_patch_content");
}

TEST_F(keys_test, a_second_init_changes_nothing)
{
    // A queue stands in for a window; its size tells how many posts arrived.
    const auto page = std::make_shared<zvbttool::platform::notify_queue>();
    init_datacenter_defaults();
    dc_set_size(SIZE_SITE_COUNT, 2);
    dc_set_string(STRI_LOGGER_PATH, "/var/log/station");
    // A removed key is a change as well, and the second call must not bring it back.
    dc_remove_element(APPLIED);
    // Subscribed after the set above, so the queue stays empty unless the second call sets the key
    // again.
    dc_subscribe(SIZE_SITE_COUNT, page, 0xBD1);
    const auto before = dc_snapshot();
    init_datacenter_defaults();
    // Covers the whole store: the two edited values, the removed key and the untouched defaults.
    EXPECT_EQ(dc_snapshot(), before);
    EXPECT_EQ(page->size(), 0u);
    EXPECT_EQ(get_site_count(), 2);
    EXPECT_EQ(get_logger_path(), "/var/log/station");
}

TEST_F(keys_test, accessors)
{
    // Runs before the defaults are loaded, to show what callers get from an empty store: -1 for
    // the count and no text for the path.
    EXPECT_EQ(get_site_count(), -1);   // no defaults yet
    EXPECT_EQ(get_logger_path(), "");
    init_datacenter_defaults();
    EXPECT_EQ(get_site_count(), 1);
    EXPECT_EQ(get_device_id(), 0xFFFFFFFFu);
    EXPECT_EQ(get_operator_name(), "");
    EXPECT_EQ(get_logger_path(), (std::filesystem::path(exe_directory()) / "Log").string());
    // Together with the default 1 checked above, this covers the accepted counts 0 to 2. The next
    // value, 3, is refused with -1 although the store itself takes it.
    for (const std::uint32_t count : {0u, 2u}) {
        dc_set_size(SIZE_SITE_COUNT, count);
        EXPECT_EQ(get_site_count(), static_cast<int>(count));
    }
    dc_set_size(SIZE_SITE_COUNT, 3);
    EXPECT_EQ(get_site_count(), -1);
    dc_set_string(OPERATOR_NAME, "Ana");
    EXPECT_EQ(get_operator_name(), "Ana");
    dc_set_size(DEVICE_ID, 0x4512);
    EXPECT_EQ(get_device_id(), 0x4512u);

    // Three different values, so an index that reads the wrong key shows at once.
    dc_set_size64(SI64_BTADDR_START_ADDR, 10);
    dc_set_size64(SI64_BTADDR_CURRENT_ADDR, 11);
    dc_set_size64(SI64_BTADDR_FIXED_ADDR, 12);
    EXPECT_EQ(get_btaddr_setting(0), 10u);
    EXPECT_EQ(get_btaddr_setting(1), 11u);
    EXPECT_EQ(get_btaddr_setting(2), 12u);
    // An index outside 0 to 2 gives all ones, which lies beyond the 48 bits of an address and so
    // cannot be mistaken for one.
    EXPECT_EQ(get_btaddr_setting(3), ~std::uint64_t{0});
    EXPECT_EQ(get_btaddr_setting(-1), ~std::uint64_t{0});
    // A missing key gives the same all ones as a bad index.
    dc_remove_element(SI64_BTADDR_CURRENT_ADDR);
    EXPECT_EQ(get_btaddr_setting(1), ~std::uint64_t{0});
}

TEST_F(keys_test, the_laser_meter_baud_rate_is_the_voltage_meters_key)
{
    init_datacenter_defaults();
    dc_set_size(SIZE_VMETER_COM_BAUDRATE, 9600);   // as the instrument page stores the laser meter's rate
    std::uint32_t rate = 0;
    EXPECT_TRUE(dc_get_size(SIZE_VMETER_COM_BAUDRATE, rate));
    EXPECT_EQ(rate, 9600u);
    // Counts by part of the name, so a separate key for the laser meter would raise the total to
    // 3. The comparison adds 1 for a match and 0 otherwise.
    std::size_t baud_keys = 0;
    for (const auto& [key, value] : dc_snapshot())
        baud_keys += key.find("METER_COM_BAUDRATE") != std::string::npos;
    EXPECT_EQ(baud_keys, 2u);   // voltage and current meter only
}

}  // namespace
