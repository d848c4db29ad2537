// The device-name items 595 (both forms) and 9800 on the virtual DUT.

#include <gtest/gtest.h>

#include "benchrun/core/device_names.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/eeprom_preload.h"
#include "support/dut_on_vdut.h"

namespace br = zvbttool::benchrun;
namespace zd = zvbttool::zvbtdev;
using zvbttool::handle;

namespace test_device_name_items {

constexpr std::uint32_t name_key = 0x0231A002;   // a 16-byte name area

// The same DUT with a second 16-byte name area at 0x3C0.
class two_name_dut : public zd::dutbase_type {
public:
    using dutbase_type::dutbase_type;
    // Id 1051 alone is redirected. Other ids, the first name's among them, keep the base class's
    // place, so the two names can be checked apart.
    zd::item_location eeprom_item_location(int id) override
    {
        if (id == 1051)
            return {0x3C0, 16};
        return dutbase_type::eeprom_item_location(id);
    }
};

// A tester wired to one virtual DUT and a board double. The constructor body builds the tester
// from the device and the board, so both are declared ahead of it. Members are destroyed in
// reverse order, so the tester handle is released while the DUT and the board still exist.
struct name_rig {
    explicit name_rig(std::uint8_t option = 0x00) : device(name_key)
    {
        // The name "OLD" is the marker for "not written": a test that still reads it afterwards
        // knows the item left the name alone. The image is laid out from the DUT's own item
        // locations, so the device must exist first.
        zv_test::preload_eeprom(device.chip(), zv_test::preload_image(device.dut(), {.name = "OLD", .option = option}));
        t = handle<br::tester>(new br::tester(1, {}, handle<zd::dutbase_type>(&device.dut()),
                                              handle<zd::test_board_type>(board.get()), {}));
        br::register_items(*t);
    }
    // Registry keys are the item number times 1000, so 595 is looked up as 595000, while the item
    // function itself gets the plain 595.
    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        return t->registry.at(item * 1000)(item, params, incoming);
    }
    // Reads the chip's memory directly, not through the DUT's commands. The text ends at the first
    // zero byte or after 16 bytes, so a name that fills the area needs no terminator, and a
    // cleared area gives "".
    std::string area(std::uint16_t at)
    {
        std::string text;
        device.with_chip([&](auto& chip) {
            for (int i = 0; i < 16 && chip.eeprom[at + i] != 0; ++i)
                text += static_cast<char>(chip.eeprom[at + i]);
        });
        return text;
    }
    // A failed read gives "(unread)", which no test expects, so it cannot pass for an empty or
    // unchanged name.
    std::string first_name()
    {
        std::string name;
        return zd::read_dut_device_name(name, device.dut()) ? name : "(unread)";
    }

    zv_test::dut_on_vdut<two_name_dut> device;
    handle<zv_test::board_double> board{new zv_test::board_double};
    handle<br::tester> t;
};

// Asks for the number with the get operation and drops the call's own result. The tests compare it
// with the number they set: 1234 still there means none was taken, 1235 means one was.
std::uint64_t next_serial()
{
    std::uint64_t value = 0;
    br::make_serial_number(br::serial_kind_device_name, br::serial_op_get, value);
    return value;
}

class DeviceNameItems : public zv_test::tester_test {
protected:
    void set_serial(std::uint64_t value)
    {
        br::make_serial_number(br::serial_kind_device_name, br::serial_op_set, value);
    }
};

TEST_F(DeviceNameItems, SingleNameForm)
{
    // The length rule counts prefix and digits together: 26 + 6 = 32 is accepted and reaches the
    // write, 27 + 6 = 33 is refused with 98 before a number is taken.
    struct row {
        const char* name;
        std::string prefix;
        std::string params;
        int code;   // -1 passes
        std::string written;
    };
    const row rows[] = {
        {"prefix and six digits", "BT-", "SN_LENGTH 6", -1, "BT-001234"},
        {"empty prefix", "", "SN_LENGTH 8", -1, "00001234"},
        // 32 characters pass the length rule (a number is taken); this part's 16-byte area refuses them.
        {"26 + 6 characters", std::string(26, 'P'), "SN_LENGTH 6", 3, ""},
        {"27 + 6 characters", std::string(27, 'P'), "SN_LENGTH 6", 98, ""},
        {"SN_LENGTH missing", "BT-", "OTHER 1", 98, ""},
    };
    zvbttool::dc_set_bool(br::DC_BOOL_SUPPORT_TWO_DEV_NAME, false);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A row that takes a number leaves the counter at 1235, so it is put back to 1234 before
        // the next one.
        set_serial(1234);
        zvbttool::dc_set_string(br::STRI_DEV_NAME_PREFIX, r.prefix);
        name_rig rig;
        const auto result = rig.run(595, r.params);
        ASSERT_EQ(result.failed, r.code != -1) << result.code << " " << result.message;
        if (r.code != -1) {
            EXPECT_EQ(result.code, r.code);
            // Code 3 comes from the write, after the number was taken, so the counter stands at
            // 1235 even though the item failed.
            EXPECT_EQ(next_serial(), r.code == 98 ? 1234u : 1235u);   // 98: no number taken
            continue;
        }
        EXPECT_EQ(rig.t->results.at("059505:DevNameSN"), r.written);
        // The run value is padded to 32 digits whatever SN_LENGTH says: 28 zeros and "1234". The
        // name itself has 6 or 8 digits.
        EXPECT_EQ(rig.t->results.at("XXXXXX_CTRL_DEVICE_SN"), std::string(28, '0') + "1234");
        EXPECT_EQ(next_serial(), 1235u);
        if (r.written.size() <= 16) {
            EXPECT_EQ(rig.first_name(), r.written);
        }
    }
    // A refused write: code 3, the number stays taken.
    zvbttool::dc_set_string(br::STRI_DEV_NAME_PREFIX, "BT-");
    name_rig rig;
    // Injected once the rig is built, so the fault meets the item's own commands.
    rig.device.chip().inject(zv_test::status_fault(0xFC27));
    const auto refused = rig.run(595, "SN_LENGTH 6");
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.message, "Write EEPROM device name fail");
}

TEST_F(DeviceNameItems, TwoNameFormChecksTheMultiSpeakerOption)
{
    // The option's 0x40 is bit 6. The item passes when that bit agrees with ENABLE_SECOND_NAME and
    // gives code 10 when they differ, in both directions.
    struct row {
        const char* name;
        std::uint8_t option;
        bool second_on;
        int code;
        std::string second_area;
    };
    // After a mismatch the second area still holds "OLD". When both sides say one name, the area
    // ends up empty, so "off" clears an old second name.
    const row rows[] = {
        {"on, built for two", 0x40, true, -1, "SP-001234"},
        {"on, built for one", 0x00, true, 10, "OLD"},
        {"off, built for one", 0x00, false, -1, ""},
        {"off, built for two", 0x40, false, 10, "OLD"},
    };
    zvbttool::dc_set_bool(br::DC_BOOL_SUPPORT_TWO_DEV_NAME, true);
    zvbttool::dc_set_string(br::STRI_DEV_NAME_PREFIX, "BT-");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_serial(1234);
        name_rig rig(r.option);
        // Four bytes are copied: the three letters and the closing zero, where area() stops
        // reading.
        rig.device.with_chip([](auto& chip) { std::copy_n("OLD", 4, chip.eeprom.begin() + 0x3C0); });
        const std::string params =
            std::string("SN_LENGTH 6 ENABLE_SECOND_NAME ") + (r.second_on ? "on SECOND_PREFIX SP-" : "off");
        const auto result = rig.run(595, params);
        EXPECT_EQ(result.failed, r.code != -1);
        if (r.code != -1) {
            EXPECT_EQ(result.code, r.code);
            EXPECT_EQ(result.message, "Check multi speaker option 0x8B bit6 different msf file");
        }
        EXPECT_EQ(rig.first_name(), "BT-001234");   // written before the option check
        EXPECT_EQ(rig.area(0x3C0), r.second_area);
        EXPECT_EQ(rig.t->results.at("059515:EnSecondName"), r.second_on ? "1" : "0");
        // The column follows the parameter and not the outcome: the "on, built for one" row fails
        // with 10 and still has it.
        EXPECT_EQ(rig.t->columns.count("059525:SecondDevNameSN"), r.second_on ? 1u : 0u);
        if (r.code == -1 && r.second_on) {
            // Both names carry the same number, 001234, behind different prefixes.
            EXPECT_EQ(rig.t->results.at("059525:SecondDevNameSN"), "SP-001234");
        }
    }
    // The second prefix missing: 98, the column already added.
    name_rig rig;
    EXPECT_EQ(rig.run(595, "SN_LENGTH 6 ENABLE_SECOND_NAME on").code, 98);
    EXPECT_EQ(rig.t->columns.count("059525:SecondDevNameSN"), 1u);
    zvbttool::dc_set_bool(br::DC_BOOL_SUPPORT_TWO_DEV_NAME, false);
}

// A device name's S/N that is given to no DUT (here the last one a start
// reads, after which none can be kept) fails the item before anything is
// written to the DUT, in either form, naming the code and the alarm's
// reason; no run value is set, the counter stays and the line is held.
TEST_F(DeviceNameItems, ANumberNotGivenFailsTheItemBeforeTheDutIsWritten)
{
    // 18446744073709551614 is 2^64 - 2. Giving it would move the counter to 2^64 - 1, the largest
    // 64-bit value, which is past the last one the station reads.
    const std::string refusal = "The device name's S/N 18446744073709551614 cannot be given: the one after it would "
                                "be past 18446744073709551614, the last one the station reads\nType a lower one on "
                                "the SYSTEM page and press APPLY.";
    zvbttool::dc_set_string(br::STRI_DEV_NAME_PREFIX, "BT-");
    for (const bool two_names : {false, true}) {
        SCOPED_TRACE(two_names ? "two names" : "one name");
        // The first pass ends with an alarm logged and runs held. The store is reset before the
        // second pass so that its checks rest on its own refusal, and the settings are then put in
        // again.
        br::reset_station_store_for_tests();
        zv_test::publish_test_run_settings();
        zvbttool::dc_set_string(br::STRI_DEV_NAME_PREFIX, "BT-");
        zvbttool::dc_set_bool(br::DC_BOOL_SUPPORT_TWO_DEV_NAME, two_names);
        set_serial(18446744073709551614ull);
        name_rig rig(two_names ? 0x40 : 0x00);
        const auto result =
            rig.run(595, two_names ? "SN_LENGTH 6 ENABLE_SECOND_NAME on SECOND_PREFIX SP-" : "SN_LENGTH 6");
        ASSERT_TRUE(result.failed);
        EXPECT_EQ(result.item, 595u);
        EXPECT_EQ(result.code, 97);
        EXPECT_EQ(result.message, refusal);
        EXPECT_EQ(rig.first_name(), "OLD") << "nothing written to the DUT";
        EXPECT_EQ(rig.t->results.count("XXXXXX_CTRL_DEVICE_SN"), 0u);
        EXPECT_EQ(next_serial(), 18446744073709551614ull);
        EXPECT_EQ(br::the_station_hold().log_alarm(), refusal + "\n" + br::text_counter_save_alarm_end);
        EXPECT_TRUE(br::the_station_hold().holds_runs());
    }
    zvbttool::dc_set_bool(br::DC_BOOL_SUPPORT_TWO_DEV_NAME, false);
}

TEST_F(DeviceNameItems, ReadNameForTheNfcTag)
{
    name_rig rig;
    ASSERT_FALSE(rig.run(9800, "").failed);
    EXPECT_EQ(rig.t->results.at("XXXXXX_NFC_DEVICE_NAME"), "OLD");
    // A value other than "OLD" is planted, so the last check would notice both a fresh copy of the
    // name and a cleared value after the failed read.
    rig.t->set_result_value("XXXXXX_NFC_DEVICE_NAME", "earlier");
    rig.device.chip().inject(zv_test::status_fault(0xFC29));
    const auto failed = rig.run(9800, "");
    EXPECT_EQ(failed.code, 3);
    EXPECT_EQ(failed.message, "read device name from eeprom");
    EXPECT_EQ(rig.t->results.at("XXXXXX_NFC_DEVICE_NAME"), "earlier");
}

}  // namespace
