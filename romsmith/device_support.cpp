/*
 * Answers the image builder's questions about a device from its key. Three of the functions
 * forward to the library and adapt the result to plain types; the fourth looks up names in a table
 * kept here. The ids that get_cal_info returns are the kind get_cal_param_names accepts, so a
 * caller can list a device's items and then name each one. The only state is the name map, which
 * is filled once and not changed afterwards.
 */
#include "romsmith/device_support.h"

#include <map>

#include "zvbttool/catalogue/eeprom_tables.h"
#include "zvbttool/chips/dut_factory.h"

namespace zvbttool::romsmith {

namespace {

// One table row. A plain int and a pointer to a literal let the whole table be constexpr; the
// std::wstring copies are made when the map is built. Rows need not be sorted by id (3007 stands
// before 3006), and a name can occur twice: 1026 and 1028 share one, so a name does not lead back
// to a single id.
struct cal_param_name {
    int item_id;
    const wchar_t* name;
};

// The shown names of the calibration items, in table order (the first row of
// an id wins).
constexpr cal_param_name cal_param_name_table[] = {
    {3001, L"[RF] Tx Power Level_0"},
    {3002, L"[RF] Tx Power Level_1"},
    {3003, L"[RF] Tx Power Level_2"},
    {3004, L"[RF] Tx Power EDR_Max"},
    {3005, L"[RF] Tx Power BDR_Max"},
    {3007, L"[RF] Tx Power EDR_Max(RF init)"},
    {3006, L"[RF] RF Frequency"},
    {3030, L"[RF] RF Tx power Threshold"},
    {3031, L"[RF] RF Tx Power PL3 offset"},
    {3032, L"[RF] RF Dynamic block"},
    {3033, L"[RF] RF IQ imbalance"},
    {6021, L"[PMU] SAR Battery Offset"},
    {6001, L"[PMU] Battery Max"},
    {6002, L"[PMU] Battery Min"},
    {3008, L"[RF] Thermal_0C"},
    {3009, L"[RF] Thermal_11"},
    {1001, L"[SYS] Calibration Flag"},
    {1002, L"[SYS] Local Device Name"},
    {1003, L"[SYS] Bluetooth Address"},
    {1046, L"[SYS] calibrate Action flag"},
    {30003, L"[SYS] HOST save security key"},
    {6006, L"[PMU] PMU LDO"},
    {6007, L"[PMU] LDO 1V8"},
    {6008, L"[PMU] BUCK PWM"},
    {6012, L"[PMU] BOOST"},
    {6009, L"[PMU] BUCK PFM high byte"},
    {6010, L"[PMU] BUCK PFM low byte"},
    {6011, L"[PMU] LDO3V3 high byte"},
    {6005, L"[PMU] System Buck"},
    {6019, L"[PMU] System Buck PFM"},
    {6020, L"[PMU] System Buck PWM"},
    {6018, L"[PMU] LDO3V1 Output Voltage"},
    {6022, L"[PMU] REG03 BUCK1V8/LDO1V8 Voltage"},
    {6023, L"[PMU] REG05 LDO3V1 CODEC/IO Voltage"},
    {6024, L"[PMU] CLDO1V2 RFLDO1V2 Voltage"},
    {6013, L"[PMU] Adapter In Voltage"},
    {1006, L"[SYS:RUN-TIME] Device List 1"},
    {1007, L"[SYS:RUN-TIME] Device List 2"},
    {1008, L"[SYS:RUN-TIME] Device List 3"},
    {1009, L"[SYS:RUN-TIME] Device List 4"},
    {1039, L"[SYS:RUN-TIME] SMP Key List 1"},
    {1040, L"[SYS:RUN-TIME] SMP Key List 2"},
    {1041, L"[SYS:RUN-TIME] SMP Key List 3"},
    {1042, L"[SYS:RUN-TIME] SMP Key List 4"},
    {1010, L"[SYS:RUN-TIME] Device Next Index"},
    {1025, L"[SYS:RUN-TIME] Device pre-Index"},
    {1026, L"[SYS:RUN-TIME] Device Link priority"},
    {1028, L"[SYS:RUN-TIME] Device Link priority"},
    {1031, L"[SYS:RUN-TIME] Device A2DP Index"},
    {1047, L"[SYS:RUN-TIME] Device List 5"},
    {1048, L"[SYS:RUN-TIME] Device List 6"},
    {1049, L"[SYS:RUN-TIME] Device List 7"},
    {1050, L"[SYS:RUN-TIME] Device List 8"},
    {30008, L"[SYS] EEPROM Check Byte"},
    {30007, L"[PMU] PMU SK2"},
    {1024, L"[SYS:RUN-TIME] Host record index"},
    {1012, L"[SYS:RUN-TIME] Record list table1"},
    {1013, L"[SYS:RUN-TIME] Record list table2"},
    {1014, L"[SYS:RUN-TIME] Record list table3"},
    {1015, L"[SYS:RUN-TIME] Record list table4"},
    {1016, L"[SYS:RUN-TIME] Record list table5"},
    {1017, L"[SYS:RUN-TIME] Record list table6"},
    {1018, L"[SYS:RUN-TIME] Record list table7"},
    {1019, L"[SYS:RUN-TIME] Record list table8"},
    {1020, L"[SYS:RUN-TIME] Record list table9"},
    {1021, L"[SYS:RUN-TIME] Record list table10"},
    {1022, L"[SYS:RUN-TIME] Record list table11"},
    {1023, L"[SYS:RUN-TIME] Record list table12"},
    {30001, L"[SYS:RUN-TIME] RC1024K configure hbyte"},
    {30002, L"[SYS:RUN-TIME] RC1024K configure hbyte"},
    {30009, L"[SYS] EEPROM table checksum"},
    {30010, L"[SYS] EEPROM table mask ID"},
    {30011, L"[SYS] ACC SN"},
    {30014, L"[SYS] Second ACC SN"},
    {1044, L"[SYS] SIMPLE PARING"},
    {1043, L"[SYS] Full Battery Level"},
    {1004, L"[SYS] End1 of EEPROM"},
    {30015, L"Start_of_acc_serial_num"},
    {30016, L"Start_of_acc_sdk_protocol_token"},
    {30017, L"Start_of_acc_app_boundle_id"},
    {30018, L"Start_of_provider_name"},
    {30019, L"Start_of_service_name"},
    {30020, L"Start_of_BondleSeedIdPrefToken"},
    {30021, L"End_of_Product_Description"},
    {30022, L"Product_Description"},
};

}  // namespace

handle<zvbtdev::dutbase_type> create_device_by_id(const std::wstring& port_name, std::uint32_t device_key)
{
    return zvbtdev::create_dut_by_key(port_name, device_key);
}

int get_eeprom_size(std::uint32_t device_key)
{
    // The cast gives callers a signed int. An unknown key's 0 passes through as 0, so test for it
    // before using the size as a range or a divisor.
    return static_cast<int>(zvbtdev::get_eeprom_size(device_key));
}

std::vector<int> get_cal_info(std::uint32_t device_key)
{
    // Held in a local so that begin() and end() below come from the same container, even if the
    // library returns it by value.
    const auto items = zvbtdev::eeprom_items_by_chip(device_key);
    // The range copy keeps the library's order and any repeated ids; an empty list gives an empty
    // vector.
    return std::vector<int>(items.begin(), items.end());
}

// For example, 3006 gives "[RF] RF Frequency", while 3010 has no row and gives an empty string.
std::wstring get_cal_param_names(int item_id)
{
    // Built on the first call, kept for the life of the process.
    static const std::map<int, std::wstring> names = [] {
        // Initialisation of a function-local static runs once even when threads make the first
        // call together. The finished map is const, so later lookups need no lock.
        std::map<int, std::wstring> built;
        // emplace leaves an id that is already present untouched, which is what makes the first
        // row win; assigning through operator[] would let the last one win.
        for (const auto& row : cal_param_name_table)
            built.emplace(row.item_id, row.name);
        return built;
    }();
    // find does not insert, so asking for an unknown id leaves the shared map as it was.
    const auto found = names.find(item_id);
    return found == names.end() ? std::wstring() : found->second;
}

}  // namespace zvbttool::romsmith
