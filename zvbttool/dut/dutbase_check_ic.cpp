// The IC identity check: is the chip on the link the chip the key names?
//
// The newer chips (ROM generations 2 and 3) carry a structured IC version
// record that is compared field by field with the ROM record of the own key;
// the older ones (generations 1 and 0) are identified from built-in rules on
// their body name, version control word, segment, local version and strap
// bits, and accepted when the identified chip has the own key. The check
// only reads from the chip.

#include "zvbttool/dut/dutbase.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

#include "zvbttool/base/strings.h"
#include "zvbttool/transport/company_id.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// Keys decided before the catalogue is asked.
constexpr std::uint32_t key_accepted_unread = 0x01D19001;
constexpr std::array<std::uint32_t, 3> keys_k105_204_bb{0x01728201, 0x01738201, 0x01E28201};
constexpr std::uint32_t key_k101_707_avd = 0x00618009;
// The key checked by its local version and strap first, whatever its generation.
constexpr std::uint32_t key_local_version_first = 0x02D08509;

// Segments accepted for a ROM id instead of the ROM record's one; the order
// is also the order of the refusal message.
struct segment_list {
    int generation;
    std::uint16_t rom_id;
    std::array<std::uint8_t, 4> segments;
    std::size_t count;
};

constexpr segment_list segment_lists[] = {
    {3, 0x8A07, {0, 2, 4, 6}, 4},
    {3, 0x8A05, {0, 2, 4, 0}, 3},
    {3, 0x8A17, {0, 2, 4, 0}, 3},
    {3, 0x8A03, {0, 4, 0, 0}, 2},
    {3, 0x8A09, {0, 2, 4, 0}, 3},
    {3, 0x8A0C, {0, 2, 4, 0}, 3},
    {2, 0x850B, {0, 2, 0, 0}, 2},
};

const segment_list* find_segment_list(int generation, std::uint16_t rom_id)
{
    for (const segment_list& list : segment_lists) {
        if (list.generation == generation && list.rom_id == rom_id)
            return &list;
    }
    return nullptr;
}

// Generation-2 ROMs whose chips pass once the version matches, by sub-version S.
bool accepted_by_sub_version(std::uint16_t rom_id, unsigned sub_version)
{
    const auto in = [rom_id](std::initializer_list<std::uint16_t> ids) {
        return std::find(ids.begin(), ids.end(), rom_id) != ids.end();
    };
    if (in({0xA004, 0xA005, 0xA006, 0xA00D, 0xA01A}) && sub_version >= 5)
        return true;
    if (in({0xA007, 0xA008, 0xA009, 0xA00D, 0xA01A}) && sub_version >= 6)
        return true;
    return in({0xA00A, 0xA00E, 0xA013, 0xA014, 0xA016});
}

// Sub-version S and major M of a version control word.
unsigned chip_sub_version(std::uint16_t vc) { return (vc >> 4) & 0xF; }

unsigned chip_major(std::uint16_t vc)
{
    const unsigned major = vc >> 13;
    if (major == 0 && chip_sub_version(vc) == 0)
        return vc >> 8;
    return major;
}

unsigned chip_minor(std::uint16_t ext_word1) { return ext_word1 >> 8; }

// Names agree when the shorter is a prefix of the longer, ignoring case.
bool names_agree(const std::string& chip_name, const std::string& rom_name)
{
    const std::size_t n = std::min(chip_name.size(), rom_name.size());
    return istarts_with(chip_name.substr(0, n), rom_name.substr(0, n));
}

bool begins_with(const std::string& name, const char* text) { return istarts_with(text, name); }
bool contains(const std::string& name, const char* text) { return name.find(text) != std::string::npos; }

// The name in the first 14 bytes of a raw IC version reply, cut at the first zero byte.
std::string raw_body_name(const byte_vector& reply)
{
    const auto end = reply.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(reply.size(), 14));
    return std::string(reply.begin(), std::find(reply.begin(), end, std::uint8_t{0}));
}

// The strap bits through the GPIO read: bit 4 of the first byte, plus twice bit 2.
bool read_strap(devbase_type& link, int& strap)
{
    byte_vector gpio;
    if (link.setGPIO(0x14, 0, 0, gpio) != 0 || gpio.empty())
        return false;
    strap = ((gpio[0] >> 4) & 1) + 2 * ((gpio[0] >> 2) & 1);
    return true;
}

bool is_maker(const local_version_info& info) { return info.manufacturer == maker_company_id; }

// The chip's record against the ROM record of the own key (generations 2 and 3).
struct chip_record {
    std::string body_name;
    std::uint16_t version_control = 0;
    std::uint8_t segment = 0;
    std::uint16_t ext_word1 = 0;
};

void trace_name_mismatch(const chip_record& chip, const rom_record& rom)
{
    get_trace_printer()("[ERR] body name is not match, DUT :%s - FW :%s", chip.body_name.c_str(),
                        rom.rom_name.c_str());
}

void trace_version_mismatch(unsigned major, unsigned minor, const rom_record& rom)
{
    get_trace_printer()("[ERR] Ver Ctrl is not match, DUT :%02X.%02X - FW :%02X.%02X", major, minor,
                        static_cast<unsigned>(rom.version_major), static_cast<unsigned>(rom.version_minor));
}

void trace_segment_mismatch(const chip_record& chip, const rom_record& rom)
{
    get_trace_printer()("[ERR] segment is not match, DUT :%02X - FW :%02X", static_cast<unsigned>(chip.segment),
                        static_cast<unsigned>(rom.segment));
}

bool structured_check(const chip_record& chip, const rom_record& rom, int generation, std::uint16_t rom_id)
{
    if (!names_agree(chip.body_name, rom.rom_name)) {
        trace_name_mismatch(chip, rom);
        return false;
    }
    const unsigned major = chip_major(chip.version_control);
    const unsigned minor = chip_minor(chip.ext_word1);
    if (static_cast<unsigned>(rom.version_major) != major || static_cast<unsigned>(rom.version_minor) != minor) {
        trace_version_mismatch(major, minor, rom);
        return false;
    }
    if (generation == 2 && accepted_by_sub_version(rom_id, chip_sub_version(chip.version_control)))
        return true;
    const segment_list* list = find_segment_list(generation, rom_id);
    if (list == nullptr) {
        if (rom.segment == chip.segment)
            return true;
        trace_segment_mismatch(chip, rom);
        return false;
    }
    std::string listed;
    for (std::size_t i = 0; i < list->count; ++i) {
        listed += format_string("%02X ", static_cast<unsigned>(list->segments[i]));
        if (list->segments[i] == chip.segment)
            return true;
    }
    get_trace_printer()("[ERR] segment is not match, DUT :%02X - Segments List: %s",
                        static_cast<unsigned>(chip.segment), listed.c_str());
    return false;
}

// Reads a structured IC version record (19 or 21 bytes); a failed read is traced.
template <class Record>
bool read_record(dutbase_type& dut, int (devbase_type::*read)(Record&), chip_record& chip)
{
    Record info;
    if ((dut.*read)(info) != 0) {
        get_trace_printer()("[ERR] Get IC Version");
        return false;
    }
    chip = {info.body_name, info.version_control, info.segment, info.ext_word1};
    return true;
}

// Generation 1: the chip named by its body name, version control word and
// segment. nullopt: no rule decided.
class generation1_rules {
public:
    generation1_rules(const ic_version_info& info, std::uint32_t key)
        : name(info.body_name), vc(info.version_control), seg(info.segment), key(key)
    {
    }

    bool decide() const
    {
        if (const std::optional<bool> r = by_name())
            return *r;
        get_trace_printer()("[ERROR] Not find divice ID!");
        return false;
    }

private:
    bool key_is(std::initializer_list<std::uint32_t> keys) const
    {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    // Traces the chip a rule identified; true, so that it stands in the rule's
    // condition after the tests that must hold before the line is written.
    static bool chip(const char* text)
    {
        get_trace_printer()("[INFO] chip : %s", text);
        return true;
    }

    std::optional<bool> by_name() const
    {
        if (begins_with(name, "k104_203_AnTSL") && seg == 3 && chip("ZV4110NM_203_ANS"))
            return key == 0x01A18503;
        if (begins_with(name, "k104_203_CaID") && seg == 3 && chip("ZV4110NM_203_CID"))
            return key == 0x01A18502;
        if (begins_with(name, "k104_102_AG_MP") && seg == 3 && chip("KW6104_AG"))
            return key == 0x01A18501;
        if (begins_with(name, "k104_203_WTVAD") && seg == 3 && chip("ZV4110NM_203_WTVAD"))
            return key == 0x01A18505;
        if (begins_with(name, "k104_203_AGMP") && seg == 3 && chip("ZV4110NM_203_AGMP"))
            return key == 0x01A18506;
        if (contains(name, "k104_203") && seg == 3 && chip("ZV4111N_213"))
            return key_is({0x01108001, 0x00408001});
        if (contains(name, "k104_203") && seg == 2 && chip("ZV4109N_213"))
            return key == 0x01008001;
        // The chip is named before its segment decides; another segment goes on.
        if (contains(name, "k108_103 MHS") && vc == 0x0310 && chip("ZV4109N_173") && seg == 2)
            return key == 0x02208507;
        if (contains(name, "k110_152") && vc == 0x5209 && chip("ZV4105N_152"))
            return key == 0x00608003;
        if (contains(name, "k110_203 SHS") && vc == 0x030B && seg == 1 && chip("ZV4106N_253"))
            return key_is({0x01408A01, 0x01508A01});
        if (contains(name, "k110_204 SHS") && vc == 0x0422) {
            bonding("ZV41AxN_254 series");
            if (key == 0x02408A02)
                return seg == 0 || seg == 1;
            if (seg == 1)
                return key_is({0x02008A02, 0x01418A02});
            if (seg == 4)
                return key_is({0x02808A02, 0x03208A02});
        }
        if (contains(name, "k102_001 SHS") && vc == 0x0115) {
            bonding("ZV41BxN_Y01 series");
            if ((seg == 4 || seg == 0) && key_is({0x02E08A03, 0x02908A03, 0x02B08A03, 0x02F08A03}))
                return true;
        }
        if (contains(name, "k105_406 HID_B"))
            return key == 0x01818012;
        if (begins_with(name, "k105_HIDBr"))
            return key == 0x01818014;
        if (contains(name, "k105") && chip("ZV4114Nx")) {
            if (key_is({0x01F08011, 0x02108011, 0x02C08011}))
                return vc == 0x0611;
            if (key == 0x01F18011)
                return vc >= 0x0611;
            if (key_is({0x01808010, 0x01908010}))
                return vc == 0x0506;
            if (key_is({0x00B18010, 0x01618010}))
                return vc >= 0x0506;
            if (key_is({0x00B1800E, 0x00B1800F, 0x01C18010}) && vc >= 0x0210)
                return true;
        }
        if (contains(name, "k105_001") && chip("ZV4114NM_001"))
            return key == 0x00B18008;
        if (contains(name, "k108_001") && chip("ZV4112N_071"))
            return key == 0x0030800A;
        if (contains(name, "k108_102") && chip("ZV4112N_172"))
            return key == 0x01B08504;
        if (contains(name, "k107") && chip("JX7201NM_001"))
            return key == 0x01D19001;
        return std::nullopt;
    }

    void bonding(const char* series) const
    {
        get_trace_printer()("[INFO] chip : %s, bonding type :%02X", series, static_cast<unsigned>(seg));
    }

    const std::string& name;
    const std::uint16_t vc;
    const std::uint8_t seg;
    const std::uint32_t key;
};

// The chip of key 0x02D08509: its local version and strap, else its
// 19-byte record against a ROM one major version behind.
bool check_by_local_version_first(dutbase_type& dut)
{
    local_version_info local;
    int strap = -1;
    if (dut.ReadLocVerInfo(local) == 0 && local.hci_version == 4 && local.hci_revision == 0x0301 &&
        local.lmp_version == 4 && is_maker(local) && local.lmp_subversion == 0x0301 && read_strap(dut, strap) &&
        strap == 1)
        return true;

    chip_record chip;
    if (!read_record(dut, &devbase_type::ReadIcVerInfoEx, chip))
        return false;
    const rom_record rom = dut.device_rom_info();
    if (!names_agree(chip.body_name, rom.rom_name)) {
        trace_name_mismatch(chip, rom);
        return false;
    }
    const unsigned major = chip_major(chip.version_control);
    const unsigned minor = chip_minor(chip.ext_word1);
    if (rom.version_major == 3 && major == 4 && static_cast<unsigned>(rom.version_minor) == minor) {
        if (rom.segment == 0 && chip.segment == 1)
            return true;
        trace_segment_mismatch(chip, rom);
        return false;
    }
    trace_version_mismatch(major, minor, rom);
    return false;
}

// Generation 0: the chip named by its local version and, for some
// revisions, its strap bits.
bool check_by_local_version(dutbase_type& dut)
{
    local_version_info local;
    if (dut.ReadLocVerInfo(local) != 0) {
        get_trace_printer()("[ERROR] ReadLocVerInfo Failed!");
        return false;
    }
    const std::uint32_t own = dut.device_key();
    const auto chip = [](const char* text) { get_trace_printer()("[INFO] chip : %s", text); };
    const bool core = local.lmp_version == 4 && is_maker(local);
    const auto plain_chip = [&] {
        chip("ZV4101NM_204");
        return own == 0x02538013;
    };
    const auto strap_or_fail = [&dut](int& strap) {
        if (read_strap(dut, strap))
            return true;
        get_trace_printer()("[ERROR] setGPIO Failed!");
        return false;
    };

    constexpr std::array<std::uint16_t, 6> revisions{0x0301, 0x5207, 0x0706, 0x0502, 0x0205, 0x060F};
    if (local.hci_version == 4 &&
        std::find(revisions.begin(), revisions.end(), local.hci_revision) != revisions.end()) {
        if (!core)
            return false;
        if (local.lmp_subversion != local.hci_revision)
            return plain_chip();
        int strap = -1;
        switch (local.hci_revision) {
        case 0x0301:
            if (!strap_or_fail(strap))
                return false;
            return strap == 1 && own == 0x02D08509;
        case 0x5207:
            if (!strap_or_fail(strap))
                return false;
            switch (strap) {
            case 0:
                chip("ZV4111N_152 or ZV4111N_162");
                return own == 0x00E0800B || own == 0x0130800B;
            case 1:
                chip("ZV4109N_182 or ZV4109S_182");
                return own == 0x0260800B || own == 0x0270800B;
            case 2:
                chip("ZV4109N_162");
                return own == 0x0120800B;
            default:
                chip("ZV4111N_162");
                return own == 0x0130800B;
            }
        case 0x0706:
            chip("ZV4105N_707_WL");
            return own == 0x00608009;
        case 0x0502:
            chip("ZV4105N_505");
            return own == 0x0060800C;
        case 0x0205:
            if (!strap_or_fail(strap))
                return false;
            if (strap == 0) {
                chip("ZV4111N_102");
                return own == 0x00208002;
            }
            if (strap == 2) {
                chip("ZV4109N_102");
                return own == 0x00108002;
            }
            get_trace_printer()("[ERROR] Not find divice ID!");
            return false;
        default:  // 0x060F
            chip("ZV4105N_506");
            return own == 0x00608006;
        }
    }
    if (local.hci_revision == 0x090E && is_maker(local) && local.lmp_subversion == 0x0316) {
        chip("ZV4102N_409");
        return own == 0x00F2800D;
    }
    if (local.hci_version == 4 && core)
        return plain_chip();
    return false;
}

}  // namespace

bool dutbase_type::check_ic()
{
    const std::uint32_t own = device_key();
    if (own == key_accepted_unread)
        return true;

    if (std::find(keys_k105_204_bb.begin(), keys_k105_204_bb.end(), own) != keys_k105_204_bb.end()) {
        byte_vector reply;
        if (readIcVersion(reply) != 0 || reply.size() != 16)
            return false;
        if (!begins_with(raw_body_name(reply), "k105_204 BB"))
            return false;
        get_trace_printer()("[INFO] chip : ZV4116SM_204 or ZV4116S_204 or ZV4117S_204");
        return true;
    }

    if (own == key_k101_707_avd) {
        byte_vector reply;
        if (readIcVersion(reply) != 0 || reply.size() != 16)
            return false;
        if (contains(raw_body_name(reply), "k101_707 AVD")) {
            get_trace_printer()("[INFO] chip : ZV4105NM_707_AVD");
            return true;
        }
    }

    const int generation = device_rom_generation();

    if (own == key_local_version_first)
        return check_by_local_version_first(*this);

    chip_record chip;
    switch (generation) {
    case 3:
        return read_record(*this, &devbase_type::ReadIcVerInfoEx2, chip) &&
               structured_check(chip, device_rom_info(), 3, rom_id());
    case 2:
        return read_record(*this, &devbase_type::ReadIcVerInfoEx, chip) &&
               structured_check(chip, device_rom_info(), 2, rom_id());
    case 1: {
        ic_version_info info;
        if (ReadIcVerInfo(info) != 0) {
            get_trace_printer()("[ERROR] ReadIcVerInfo Failed!");
            return false;
        }
        return generation1_rules(info, own).decide();
    }
    case 0:
        return check_by_local_version(*this);
    default:
        return false;
    }
}

}  // namespace zvbttool::zvbtdev
