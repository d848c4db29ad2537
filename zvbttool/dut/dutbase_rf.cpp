// The generic RF test operations: continuous receive and transmit set-ups by
// XMemory register writes, the packet counters, the RF test-mode and
// vendor test-mode commands, the output power calibration of the older chips,
// the RF record area of the EEPROM and the golden-unit steps.

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

#include "zvbttool/catalogue/eeprom_items.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// One XMemory byte write: A=V.
struct xwrite {
    std::uint16_t address;
    std::uint8_t value;
};

using xlist = std::vector<xwrite>;

// The span parameter takes the constant tables as well as temporary initializer lists. The
// elements are copied into the list before the call returns, so a temporary need not outlive the
// call.
void add(xlist& list, std::span<const xwrite> more)
{
    list.insert(list.end(), more.begin(), more.end());
}

// Folds the comparisons with ||, so it stops at the first match, and an empty id list would give
// false. For example, rom_is(0x8013, 0x800D, 0x8013) is true through its second comparison.
template <class... Ids>
bool rom_is(std::uint16_t rom, Ids... ids)
{
    return ((rom == ids) || ...);
}

constexpr std::uint64_t vendor_timeout_ms = 500;

// ---- radio set-up common part ------------------------------------------------

constexpr xwrite common_step2[] = {
    {0xB006, 0x02}, {0xB00B, 0x40}, {0xB00A, 0x0E}, {0xB009, 0x00}, {0xB008, 0x00}, {0xB00F, 0x08},
    {0xB00E, 0x00}, {0xB00D, 0x62}, {0xB00C, 0x00}, {0xBF23, 0xFF}, {0xBF22, 0xFF}, {0xBF33, 0xFF},
    {0xBF32, 0xFF}, {0xB8AF, 0x00}, {0xB8AE, 0x40}, {0xB882, 0x10}, {0xBE03, 0xFF}, {0xBE13, 0x03},
};
// The writes are an ordered sequence, not a map by address: 0xBE07 and 0xBE06 occur twice here and
// again in common_step4. With step 4 they end as 0xE2 and 0x04, with 0xBE1B=0x02. Where step 4 is
// left out they stay at 0x3B and 0x01, with 0xBE1B=0x01. Sorting the table or dropping its
// repeated addresses would change what the chip receives.
constexpr xwrite common_step3[] = {
    {0xBE07, 0x67}, {0xBE06, 0x05}, {0xBC1B, 0x80}, {0xBE07, 0x3B}, {0xBE06, 0x01}, {0xBE1B, 0x01},
};
constexpr xwrite common_step4[] = {
    {0xBE07, 0xE2}, {0xBE06, 0x04}, {0xBE1B, 0x02},
};
constexpr xwrite common_step5[] = {
    {0xBC17, 0x44}, {0xBC16, 0x03}, {0xBC1F, 0x44}, {0xBC1E, 0x03}, {0xBC27, 0x0A},
    {0xBC03, 0x80}, {0xB86E, 0x80}, {0xB403, 0x20}, {0xB006, 0x02},
};

// by_rom_id false: the set-up of the transmit variants A and B, which always
// write 0xB007=0x83 and never leave out step 4.
void add_common_part(xlist& list, std::uint16_t rom, bool by_rom_id)
{
    list.push_back({0xBF93, 0x00});
    // ROM ids matter only when by_rom_id is true. For example, 0x850B then gives 0xB007=0xE3,
    // while the same id with by_rom_id false gives 0x83.
    const bool e3 = by_rom_id && rom_is(rom, 0x850A, 0x850B, 0x850D);
    list.push_back({0xB007, static_cast<std::uint8_t>(e3 ? 0xE3 : 0x83)});
    add(list, common_step2);
    add(list, common_step3);
    // These five ids skip step 4, so for them the step 3 values of 0xBE07, 0xBE06 and 0xBE1B
    // remain in force when step 5 begins.
    if (!(by_rom_id && rom_is(rom, 0x8A1A, 0x8A1E, 0x8A20, 0x8A21, 0x8A22)))
        add(list, common_step4);
    add(list, common_step5);
}

constexpr xwrite access_code_block[] = {
    {0xB803, 0x99}, {0xB802, 0x77}, {0xB801, 0x55}, {0xB800, 0xAA}, {0xB80B, 0x99}, {0xB80A, 0x77},
    {0xB809, 0x55}, {0xB808, 0xAA}, {0xB80F, 0x99}, {0xB80E, 0x77}, {0xB80D, 0x55}, {0xB80C, 0xAA},
};

// The access-code block, then the syncword most significant byte first at 0xB813..0xB810.
void add_access_code(xlist& list, std::uint32_t syncword)
{
    add(list, access_code_block);
    // The casts keep the low eight bits of each shifted value. A syncword of 0x12345678 gives
    // 0xB813=0x12, 0xB812=0x34, 0xB811=0x56 and 0xB810=0x78.
    list.push_back({0xB813, static_cast<std::uint8_t>(syncword >> 24)});
    list.push_back({0xB812, static_cast<std::uint8_t>(syncword >> 16)});
    list.push_back({0xB811, static_cast<std::uint8_t>(syncword >> 8)});
    list.push_back({0xB810, static_cast<std::uint8_t>(syncword)});
}

constexpr xwrite rx_step3[] = {
    {0xB81B, 0x79}, {0xB81A, 0x01}, {0xB81F, 0xAA}, {0xB817, 0x56}, {0xB883, 0x20}, {0xB881, 0x0D},
    {0xB87A, 0x02}, {0xB402, 0x01}, {0xB87E, 0x49}, {0xB8A3, 0x0E}, {0xB8A2, 0x13}, {0xB8A1, 0x06},
    {0xBF27, 0xFF}, {0xBF26, 0xFF}, {0xBF37, 0xFF}, {0xBF36, 0xFF}, {0xB897, 0x30}, {0xB896, 0xFC},
    {0xB895, 0x30}, {0xB894, 0xFC}, {0xB89B, 0x60}, {0xB89A, 0x84},
};

constexpr xwrite tx_enable[] = {
    {0xBA03, 0x02}, {0xBA0B, 0x02}, {0xBA07, 0xFC}, {0xBA0F, 0xFC},
};

constexpr xwrite tx_ab_step4[] = {
    {0xB613, 0x00}, {0xB612, 0x52}, {0xB617, 0xFF}, {0xB616, 0x52},
    {0xB61B, 0x0A}, {0xB61A, 0x52}, {0xB61F, 0xFF}, {0xB61E, 0x52},
};
constexpr xwrite tx_ab_step5[] = {
    {0x5209, 0x10}, {0x5208, 0x11}, {0x520F, 0x12}, {0x520E, 0x13}, {0x520D, 0x14},
    {0x520C, 0x15}, {0x5213, 0x16}, {0x5212, 0x17}, {0x5211, 0x18}, {0x5210, 0x19},
};
constexpr xwrite tx_ab_step6[] = {
    {0xB603, 0x00}, {0xB602, 0x41}, {0xB607, 0xFF}, {0xB606, 0x41},
    {0xB60B, 0x00}, {0xB60A, 0x41}, {0xB60F, 0x00}, {0xB60E, 0x42},
};
constexpr xwrite tx_c_step4[] = {
    {0xB613, 0x00}, {0xB612, 0x01}, {0xB617, 0xFF}, {0xB616, 0x01},
    {0xB61B, 0x0A}, {0xB61A, 0x01}, {0xB61F, 0xFF}, {0xB61E, 0x01},
};

// The packet-format block shared by every transmit variant (P and R from the flag).
void add_tx_format(xlist& list, std::uint8_t p, std::uint8_t r)
{
    // The array is built on each call because p and r depend on the caller's flag: init_tx passes
    // p=1, r=9 when it is set and p=0, r=8 when it is clear. For the ROM ids outside variants A
    // and B, init_tx later overwrites 0xB87A from this block with 0x52.
    const xwrite block[] = {
        {0xB883, 0x20}, {0xB881, 0x0D}, {0xB87B, r},    {0xB87A, 0x02}, {0xB402, 0x01}, {0xB87E, 0x49},
        {0xB8A3, 0x0E}, {0xB8A2, 0x13}, {0xB8A1, 0x06}, {0xBF27, 0xFF}, {0xBF26, 0xFF}, {0xBF37, 0xFF},
        {0xBF36, 0xFF}, {0xB873, 0x00}, {0xB807, p},    {0xB87B, r},
    };
    add(list, block);
}

// Frequency in MHz to the channel register value (2402 + 30 cut to 8 bits).
std::uint8_t channel_register(int frequency)
{
    // 2402 gives 2432, which is 0x980, and the cast leaves 0x80. 2480 gives 2510, which is 0x9CE,
    // and leaves 0xCE. Consecutive frequencies thus give consecutive register values without a
    // wrap inside the test band. The range is not checked here; start_rx and start_tx do that
    // before they call.
    return static_cast<std::uint8_t>(frequency + 30);
}

constexpr std::size_t address_byte_count = 6;

// Writes the list in order; the first non-zero status ends it and is returned.
int write_xlist(dutbase_type& dut, const xlist& list)
{
    // Each entry is a separate one-byte device write. Nothing is undone after a failure, so the
    // entries before the failing one stay written and the radio is left partly set up. An empty
    // list returns 0 without any device access.
    for (const xwrite& w : list) {
        const int status = dut.writeXMem(w.address, 1, &w.value);
        if (status != 0)
            return status;
    }
    return 0;
}

// A vendor command's reply (empty when none came): true when its status byte is 0.
bool status_ok(const byte_vector& reply)
{
    return !reply.empty() && reply[0] == 0;
}

}  // namespace

// ---- receive -------------------------------------------------------------------

bool dutbase_type::init_rx(std::uint32_t syncword)
{
    // The whole sequence is collected first and sent by one write_xlist call, so a single check
    // covers the failure of every write. Nothing reaches the chip while the list is being built.
    xlist list;
    add_common_part(list, rom_id(), true);
    add_access_code(list, syncword);
    add(list, rx_step3);
    // Clears twelve bytes, 0x4100 to 0x410B inclusive, after the register set-up.
    for (std::uint16_t a = 0x4100; a <= 0x410B; ++a)
        list.push_back({a, 0x00});
    if (write_xlist(*this, list) != 0)
        return false;
    get_trace_printer()("[INFO] init_rx");
    return true;
}

bool dutbase_type::start_rx(int frequency, int value, int mode)
{
    // The upper limit is 2480 here but 2481 in start_tx. A frequency outside the range returns
    // false before any register is touched.
    if (frequency < 2402 || frequency > 2480)
        return false;
    const auto v = static_cast<std::uint8_t>(value);
    // 0xBA2B comes last, so the channel and packet settings are already in place when continuous
    // receive is switched on. Bit 3 of 0xB87B is forced on whatever the mode: mode 2 is written as
    // 0x0A, and mode 10, as Rx_Sens_Gu_Init passes it, stays 0x0A.
    const xlist list = {
        {0xBA03, 0x00}, {0xBA0B, 0x00}, {0xBA07, 0xFC}, {0xBA0F, 0xFC}, {0xBC22, channel_register(frequency)},
        {0xB807, v},    {0xB805, v},    {0xB87B, static_cast<std::uint8_t>(mode | 0x08)}, {0xBA2B, 0x82},
    };
    if (write_xlist(*this, list) != 0)
        return false;
    get_trace_printer()("[INFO] start_rx");
    return true;
}

bool dutbase_type::stop_rx()
{
    // Undoes start_rx in the opposite order: the continuous receive register 0xBA2B is changed
    // first, and only then are 0xBA07 and 0xBA0F cleared, which start_rx had set to 0xFC.
    if (write_xlist(*this, {{0xBA2B, 0x0C}, {0xBA07, 0x00}, {0xBA0F, 0x00}}) != 0)
        return false;
    get_trace_printer()("[INFO] stop_rx");
    return true;
}

// ---- transmit ------------------------------------------------------------------

bool dutbase_type::init_tx(std::uint32_t syncword, bool flag)
{
    get_trace_printer()(" Tx syncword : %08x", syncword);
    // The flag selects three values together: p goes to 0xB807, q to 0xB81B and r to 0xB87B. They
    // must be changed as a set, and every variant below uses all three.
    const std::uint8_t p = flag ? 1 : 0;
    const std::uint8_t q = flag ? 0x71 : 0x19;
    const std::uint8_t r = flag ? 9 : 8;
    const std::uint16_t rom = rom_id();
    // Two ids select variant A and two select variant B; every other ROM id falls through to the
    // third sequence below. The A and B sequences differ only in the writes to 0xB817 and 0xB816
    // and in the trace line.
    const bool variant_a = rom_is(rom, 0x8007, 0x8A04);
    const bool variant_b = rom_is(rom, 0x800D, 0x8013);

    xlist list;
    if (variant_a || variant_b) {
        if (variant_b)
            get_trace_printer()("[INFO] ###### KW6103_409 gu init_tx ######");
        add_common_part(list, rom, false);
        add(list, tx_enable);
        add_access_code(list, syncword);
        add(list, std::initializer_list<xwrite>{{0xB807, p}, {0xB805, 0x00}, {0xB81B, q}, {0xB81A, 0x01},
                                                {0xB81F, 0xAA}});
        // Variant A writes 0xB817 alone and leaves 0xB816 as it was, while variant B sets both
        // bytes.
        if (variant_a)
            list.push_back({0xB817, 0x56});
        else
            add(list, std::initializer_list<xwrite>{{0xB817, 0xEE}, {0xB816, 0x1F}});
        add(list, tx_ab_step4);
        add(list, tx_ab_step5);
        add(list, tx_ab_step6);
        add_tx_format(list, p, r);
        return write_xlist(*this, list) == 0;
    }

    // Here the common part looks at the ROM id, so 0xB007 may become 0xE3 and step 4 may be
    // missing, which cannot happen in variants A and B.
    add_common_part(list, rom, true);
    add(list, tx_enable);
    add_access_code(list, syncword);
    add(list, std::initializer_list<xwrite>{{0xB807, p}, {0xB805, 0x00}, {0xB81A, 0x01}, {0xB81F, 0xAA},
                                            {0xB817, 0x56}});
    // 0xB816 is written only with the flag set. Without it the register keeps whatever value it
    // had before, so a preceding init_tx with the flag can still show there unless the chip was
    // reset.
    if (flag)
        list.push_back({0xB816, 0x08});
    add(list, tx_c_step4);
    // Fills ten bytes with a rising pattern: i=9 writes 0x0109=0x19 and i=18 writes 0x0112=0x22.
    for (std::uint16_t i = 9; i <= 18; ++i)
        list.push_back({static_cast<std::uint16_t>(0x0100 + i), static_cast<std::uint8_t>(0x10 + i)});
    add_tx_format(list, p, r);
    // Has to follow the common part and the packet format, since it replaces some of their values:
    // 0xB882 goes from 0x10 to 0x14 and 0xB87A from 0x02 to 0x52. Inside the table 0xB8AE is
    // written as 0x00 and later as 0x20, so the order matters here too.
    const xwrite step7[] = {
        {0xB8AF, 0x00}, {0xB8AE, 0x00}, {0xB882, 0x14}, {0xB87F, 0x20}, {0xB807, p},    {0xB81B, q},
        {0xB87B, r},    {0xB805, 0x00}, {0xB87A, 0x52}, {0xB879, 0x50}, {0xB878, 0xA0}, {0xB8A7, 0x74},
        {0xB8A6, 0x74}, {0xB8A5, 0x30}, {0xB8A4, 0x00}, {0xB8AF, 0x00}, {0xB8AE, 0x20}, {0xB8AD, 0x02},
        {0xB8AC, 0x55},
    };
    add(list, step7);
    return write_xlist(*this, list) == 0;
}

bool dutbase_type::start_tx(int frequency)
{
    if (frequency < 2402 || frequency > 2481)
        return false;
    // 0xBA23 is written last, so the channel is chosen and 0xBA07 and 0xBA0F are set before
    // continuous transmit begins. The packet format and syncword are not touched; they must come
    // from an earlier init_tx.
    const xlist list = {{0xBC22, channel_register(frequency)}, {0xBA07, 0xFC}, {0xBA0F, 0xFC}, {0xBA23, 0x81}};
    if (write_xlist(*this, list) != 0)
        return false;
    get_trace_printer()("[INFO]DUT start tx");
    return true;
}

bool dutbase_type::stop_tx()
{
    // 0xBA23 goes from the 0x81 of start_tx to 0x01, which clears only bit 7. The transmitter is
    // told to stop first, then gets 2 ms before 0xBA07 and 0xBA0F are cleared. If the first write
    // fails, the other two are not attempted.
    if (write_xlist(*this, {{0xBA23, 0x01}}) != 0)
        return false;
    platform::sleep_ms(2);
    return write_xlist(*this, {{0xBA07, 0x00}, {0xBA0F, 0x00}}) == 0;
}

// ---- test-mode commands ------------------------------------------------------------

int dutbase_type::rf_test(std::uint8_t mode, int p1, int p2, int p3)
{
    // On these two ROM ids a non-zero mode needs 0xB6B1=0x07 first; if that write fails, its
    // status is returned and the test command is not sent. Mode 0 skips the write. The three
    // parameters are cut to eight bits, so 256 is sent as 0.
    if (rom_is(rom_id(), 0x8017, 0x8018) && mode != 0) {
        const int status = write_xlist(*this, {{0xB6B1, 0x07}});
        if (status != 0)
            return status;
    }
    return rfTest(mode, static_cast<std::uint8_t>(p1), static_cast<std::uint8_t>(p2), static_cast<std::uint8_t>(p3));
}

int dutbase_type::getpktcount(std::uint32_t* total, std::uint32_t* failed)
{
    byte_vector counters;
    // One four-byte read fetches both counters. The return convention is the reverse of the status
    // functions around it: 1 means success and 0 means failure, and on failure the caller's values
    // are left unchanged.
    if (readXMem(0xB890, 4, counters) != 0 || counters.size() < 4) {
        get_trace_printer()("[ERROR] readXMem");
        return 0;
    }
    // Each counter is 16 bits, high byte first. The bytes 0x01 0x2C 0x00 0x05 give a total of 300
    // and 5 failed. Either output pointer may be null when that count is not wanted.
    const std::uint32_t t = (static_cast<std::uint32_t>(counters[0]) << 8) | counters[1];
    const std::uint32_t f = (static_cast<std::uint32_t>(counters[2]) << 8) | counters[3];
    if (total)
        *total = t;
    if (failed)
        *failed = f;
    get_trace_printer()("TotalPkt: %d , FailPkt: %d", static_cast<int>(t), static_cast<int>(f));
    return 1;
}

bool dutbase_type::read_packet_counts(int* total, int* failed)
{
    std::uint32_t t = 0;
    std::uint32_t f = 0;
    // Uses its own variables so that the unsigned counts can be handed out as int. A 16-bit count
    // always fits, so the conversion cannot turn negative.
    if (getpktcount(&t, &f) != 1) {
        get_trace_printer()("getpktcount() error");
        return false;
    }
    if (total)
        *total = static_cast<int>(t);
    if (failed)
        *failed = static_cast<int>(f);
    return true;
}

bool dutbase_type::force_into_test(std::uint8_t channel, int packet_index, std::uint8_t mode,
                                   std::uint8_t second_channel, std::uint8_t option, const byte_vector& address)
{
    // At least six address bytes are needed because copy_n below takes exactly that many. A longer
    // address is accepted and its remaining bytes are ignored.
    if (address.size() < address_byte_count) {
        get_trace_printer()("[ERROR] force_into_test: %zu address bytes, %zu needed", address.size(),
                            address_byte_count);
        return false;
    }
    // These values are sent when packet_index is negative or beyond the packet table; such an
    // index is not an error here. A valid row with modulation 2 has 0x20 added to its type code,
    // so a code of 0x04 would go out as 0x24.
    std::uint8_t type_code = 0xFF;
    std::uint16_t payload = 0xFFFF;
    if (packet_index >= 0 && static_cast<std::size_t>(packet_index) < packets.size()) {
        const packet_type_info& row = packets[static_cast<std::size_t>(packet_index)];
        type_code = static_cast<std::uint8_t>(row.type_code + (row.modulation == 2 ? 0x20 : 0));
        payload = row.max_payload;
    }
    const std::uint8_t head[] = {0x00, 0x00, mode, 0x00, channel, second_channel, option, 0x01, type_code,
                                 static_cast<std::uint8_t>(payload >> 8), static_cast<std::uint8_t>(payload), 0x01, 0x01};
    // The head, the device address and two zero bytes.
    byte_vector parameters(sizeof head + address_byte_count + 2, 0x00);
    std::copy(std::begin(head), std::end(head), parameters.begin());
    std::copy_n(address.begin(), address_byte_count, parameters.begin() + sizeof head);
    return status_ok(command(0xFC02, parameters, vendor_timeout_ms));
}

bool dutbase_type::audio_loopback(std::uint8_t mode, std::uint8_t codec, std::uint8_t data)
{
    return status_ok(command(0xFC69, {mode, codec, data}, vendor_timeout_ms));
}

// ---- output power calibration ----------------------------------------------------------

namespace {

// Reads one XMemory byte; the status of the read (-1 for a short reply).
int read_xbyte(dutbase_type& dut, std::uint16_t address, std::uint8_t& value)
{
    // The caller's value is assigned only on success, so it has to check the status before using
    // it.
    byte_vector out;
    const int status = dut.readXMem(address, 1, out);
    if (status != 0)
        return status;
    if (out.empty())
        return -1;
    value = out[0];
    return 0;
}

int write_xbyte(dutbase_type& dut, std::uint16_t address, std::uint8_t value)
{
    return dut.writeXMem(address, 1, &value);
}

// Stores the XMemory byte 0xA4E3 in the output power item (one byte at its address).
int save_output_power(dutbase_type& dut)
{
    const item_location location = dut.eeprom_item_location(eeprom_item::output_power);
    // The location is checked before the chip is read, so a missing or empty item returns -1
    // without any device access. Only one byte is written, even when the item is longer.
    if (!location.has_address() || location.length == 0) {
        get_trace_printer()("[ERROR] OutputPowerCalibration: item %d has no EEPROM location", eeprom_item::output_power);
        return -1;
    }
    std::uint8_t value = 0;
    const int status = read_xbyte(dut, 0xA4E3, value);
    if (status != 0)
        return status;
    return dut.writeEEPROM(location.address, 1, &value, eeprom_timeout_ms);
}

// The 5-bit output power setting at 0xA4E3 of the ROM ids 0x8005 and 0x800C.
int adjust_output_power(dutbase_type& dut, std::uint8_t type, int value)
{
    // Type 0 stores the present setting and ignores value. The other types work on the live
    // register only, so an adjustment is not kept in the EEPROM until a type 0 call follows.
    if (type == 0)
        return save_output_power(dut);
    std::uint8_t current = 0;
    const int status = read_xbyte(dut, 0xA4E3, current);
    if (status != 0)
        return status;
    // Type 17 steps down by one, 18 steps up by one and 19 subtracts value. A result of 1 means
    // the lower limit was hit and 2 the upper one; in both cases nothing is written. Other types
    // return 0 after the read.
    switch (type) {
    case 17:
        if (current == 0)
            return 1;
        return write_xbyte(dut, 0xA4E3, static_cast<std::uint8_t>(current - 1));
    case 18:
        if (current == 0x1F)
            return 2;
        return write_xbyte(dut, 0xA4E3, static_cast<std::uint8_t>(current + 1));
    case 19: {
        // The difference is cut to eight bits and read as signed, so that going below zero shows
        // as a negative number. With current 16, value 5 writes 11, value 20 gives -4 and returns
        // 1, and value -20 gives 36 and returns 2.
        const auto result = static_cast<std::int8_t>(static_cast<std::uint8_t>(current - value));
        if (result < 0)
            return 1;
        if (result > 31)
            return 2;
        return write_xbyte(dut, 0xA4E3, static_cast<std::uint8_t>(result));
    }
    default:
        return 0;
    }
}

// The 3-bit field (bits 0..2) at 0xA503 of the ROM id 0x8A06.
int adjust_field_8a06(dutbase_type& dut, std::uint8_t type)
{
    // These two writes happen before the limit check, so 0xA4E5 and 0xA502 are changed even when
    // the function goes on to return 1 or 2. Types 1 and 2 select 0x64, types 9 and 10 select
    // 0x66.
    int status = write_xbyte(dut, 0xA4E5, 0x00);
    if (status != 0)
        return status;
    status = write_xbyte(dut, 0xA502, (type == 1 || type == 2) ? 0x64 : 0x66);
    if (status != 0)
        return status;
    std::uint8_t current = 0;
    status = read_xbyte(dut, 0xA503, current);
    if (status != 0)
        return status;
    // Types 1 and 9 lower the field, 2 and 10 raise it. Because the limits 0 and 7 are refused
    // first, adding or subtracting 1 on the whole byte never carries into bits 3 to 7: 0x8D
    // becomes 0x8C or 0x8E.
    const bool lower = type == 1 || type == 9;
    if (lower) {
        if ((current & 0x07) == 0)
            return 1;
        return write_xbyte(dut, 0xA503, static_cast<std::uint8_t>(current - 1));
    }
    if ((current & 0x07) == 7)
        return 2;
    return write_xbyte(dut, 0xA503, static_cast<std::uint8_t>(current + 1));
}

// Copies the field at 0xA503 into bits 4..6 of the first byte of item 6019.
int store_field_8a06(dutbase_type& dut)
{
    std::uint8_t current = 0;
    int status = read_xbyte(dut, 0xA503, current);
    if (status != 0)
        return status;
    const item_location location = dut.eeprom_item_location(eeprom_item::output_power_field);
    if (!location.has_address() || location.length == 0) {
        get_trace_printer()("[ERROR] OutputPowerCalibration: item %d has no EEPROM location",
                            eeprom_item::output_power_field);
        return -1;
    }
    // The whole item is read and written back because the field shares its first byte with other
    // bits. An empty reply with status 0 is turned into -1, which keeps item[0] valid below.
    byte_vector item;
    status = dut.readEEPROM(location.address, location.length, item, eeprom_timeout_ms);
    if (status == 0 && item.empty())
        status = -1;
    if (status != 0) {
        get_trace_printer()("readEEPROM Failed! %d", status);
        return status;
    }
    // The mask 0x8F keeps bit 7 and bits 0 to 3 of the stored byte. With 0x8D in the register the
    // field is 5, so a stored 0xFF becomes 0x8F | 0x50, which is 0xDF.
    item[0] = static_cast<std::uint8_t>((item[0] & 0x8F) | ((current & 0x07) << 4));
    return dut.writeEEPROMVec(location.address, item, eeprom_timeout_ms);
}

int calibrate_8a06(dutbase_type& dut, std::uint8_t type)
{
    switch (type) {
    // Saves the complete byte from 0xA503 at the fixed EEPROM address 694, whereas type 64 stores
    // only its three field bits, in a different layout, at the address of an item.
    case 0: {
        std::uint8_t current = 0;
        const int status = read_xbyte(dut, 0xA503, current);
        if (status != 0)
            return status;
        return dut.writeEEPROMVec(694, byte_vector{current}, eeprom_timeout_ms);
    }
    case 1:
    case 2:
    case 9:
    case 10:
        return adjust_field_8a06(dut, type);
    case 64:
        return store_field_8a06(dut);
    // Sends a fixed four-byte block starting at 0xA500, the area that also holds the 0xA502 and
    // 0xA503 values used by the adjustment types. The present field value is not read first.
    case 136: {
        const std::uint8_t bytes[] = {0x00, 0x25, 0x64, 0x8D};
        return dut.writeXMem(0xA500, 4, bytes);
    }
    default:
        return 0;
    }
}

}  // namespace

// Picks the procedure by ROM id; id 0x8006 handles only type 0 here and leaves the rest to the
// base class, as do all ids not named. In the handlers above, 0 is success, 1 and 2 are the lower
// and upper limits, and other values come from device access or are the -1 of a missing location
// or short reply.
int dutbase_type::OutputPowerCalibration(std::uint8_t type, int value)
{
    const std::uint16_t rom = rom_id();
    if (rom_is(rom, 0x8005, 0x800C))
        return adjust_output_power(*this, type, value);
    if (rom == 0x8006) {
        if (type == 0)
            return save_output_power(*this);
        return devbase_type::OutputPowerCalibration(type, value);
    }
    if (rom == 0x8A06)
        return calibrate_8a06(*this, type);
    return devbase_type::OutputPowerCalibration(type, value);
}

// ---- golden-unit steps ---------------------------------------------------------------

bool dutbase_type::tx_devm_chk_gu_init(std::uint32_t syncword, unsigned channel)
{
    const auto fail = [](const char* message) {
        get_trace_printer()("%s", message);
        return false;
    };
    // Checked before the reset, so a bad channel leaves the device alone. Channels 0 to 78 map to
    // 2402 to 2480 MHz, which start_tx accepts.
    if (channel > 78)
        return fail("[ERROR] channel over 78");
    // The reset comes first because it would discard a set-up made before it. The transmitter is
    // then stopped, set up with the flag on and started, and it keeps sending until
    // tx_devm_chk_gu_finish stops it.
    if (sendReset(long_reset_timeout_ms) != 0)
        return fail("[ERROR] DUT sendReset() Failed!");
    if (!stop_tx())
        return fail("[ERROR] DUT stop_tx() Failed!");
    if (!init_tx(syncword, true))
        return fail("[ERROR] DUT init_tx() Failed!");
    if (!start_tx(static_cast<int>(channel) + 2402))
        return fail("[ERROR] DUT start_tx() Failed!");
    return true;
}

bool dutbase_type::tx_devm_chk_gu_finish()
{
    if (!stop_tx()) {
        get_trace_printer()("[ERROR] DUT stop_tx Failed!");
        return false;
    }
    return true;
}

bool dutbase_type::Rx_Sens_Gu_Init(std::uint32_t syncword, int frequency, int* total, int* failed)
{
    const auto fail = [](const char* message) {
        get_trace_printer()("%s", message);
        return false;
    };
    // Stops any running reception before the registers are rewritten. The frequency is checked
    // only inside start_rx, so a bad one is reported after the stop and the set-up have been done.
    if (!stop_rx())
        return fail("[ERROR] stop_rx Failed!");
    if (!init_rx(syncword))
        return fail("[ERROR] DUT init_rx Failed!");
    if (!start_rx(frequency, 1, 10))
        return fail("[ERROR] DUT start_rx Failed!");
    // Reads the counters once reception is on. These are starting values, not results:
    // Rx_Sens_Gu_Calculate subtracts the previous counts passed to it from a later reading.
    return read_packet_counts(total, failed);
}

// ---- RF record area of the EEPROM ---------------------------------------------------------

bool dutbase_type::update_RF_eeprom(const std::vector<rf_entry>& updates)
{
    const item_location location = eeprom_item_location(eeprom_item::rf_records);
    if (!location.has_address() || location.length == 0) {
        get_trace_printer()("[ERROR] update_RF_eeprom: item %d has no EEPROM location", eeprom_item::rf_records);
        return false;
    }
    byte_vector area;
    if (readEEPROM(location.address, location.length, area, eeprom_timeout_ms) != 0) {
        get_trace_printer()("[ERROR] Read EEPROM fail in update_RF_eeprom()");
        return false;
    }
    // A reply longer than the item is cut, so bytes that follow the item cannot be taken for
    // records.
    if (area.size() > location.length)
        area.resize(location.length);
    // The first 0xFF ends the records, so an area that starts with it holds none. An area without
    // 0xFF is refused even if the updates would only change registers already present.
    const auto end = std::ranges::find(area, std::uint8_t{0xFF});
    if (end == area.end()) {
        get_trace_printer()("[ERROR] RF's EEPROM no space to add data");
        return false;
    }
    area.erase(end, area.end());
    // Each record takes three bytes: register, value high byte, value low byte. Six bytes before
    // the end mark are two records; seven are refused and the EEPROM stays as it was.
    if (area.size() % 3 != 0) {
        get_trace_printer()("[ERROR] RF's EEPROM format is error");
        return false;
    }
    dynamic_rf_type list(area);
    for (const rf_entry& u : updates) {
        get_trace_printer()("[INFO] rf EEP addr:%02X, value: HB:%02X LB:%02X ", u.reg & 0xFF, u.value >> 8,
                            u.value & 0xFF);
        // A register already in the list gets the new value in place and an unknown one is
        // appended. If updates names a new register twice, the first entry appends it and the
        // second changes it. All of this happens in memory, so a false return here leaves the
        // EEPROM unwritten.
        if (list.update(u.reg, u.value))
            continue;
        if (!list.append(u.reg, u.value))
            return false;
    }
    byte_vector bytes;
    if (!list.to_bytes(bytes))
        return false;
    // to_bytes has its own size limit; this one is the room of the item on this device. A shorter
    // result is written as it is, and bytes behind its end mark are not cleared.
    if (bytes.size() > location.length) {
        get_trace_printer()("[ERROR] The new RF's EEPROM is too big");
        return false;
    }
    if (writeEEPROMVec(location.address, bytes, eeprom_timeout_ms) != 0) {
        get_trace_printer()("[ERROR] Write EEPROM Fail in update_RF_eeprom()");
        return false;
    }
    return true;
}

dutbase_type::dynamic_rf_type::dynamic_rf_type(const byte_vector& records)
{
    byte_vector registers;
    // Takes three bytes at a time, so one or two left over would be dropped; update_RF_eeprom has
    // already refused such input. The bytes 0x10 0x12 0x34 become register 0x10 with value 0x1234.
    for (std::size_t i = 0; i + 3 <= records.size(); i += 3) {
        const rf_entry e{records[i], static_cast<std::uint16_t>((records[i + 1] << 8) | records[i + 2])};
        get_trace_printer()("PushBack - dynamic RF : 0x%02X, 0x%04X", e.reg, e.value);
        list.push_back(e);
        registers.push_back(records[i]);
    }
    // A repeated register is reported and otherwise accepted; update changes its first entry.
    (void)has_repeated_in_bytes(registers);
}

bool dutbase_type::dynamic_rf_type::update(std::uint16_t reg, std::uint16_t value)
{
    // Changes only the first entry with this register and returns false when there is none, which
    // the caller takes as the sign to append.
    const auto it = std::ranges::find(list, reg, &rf_entry::reg);
    if (it == list.end())
        return false;
    it->value = value;
    get_trace_printer()("Update - dynamic RF : 0x%02X, 0x%04X", reg, value);
    return true;
}

bool dutbase_type::dynamic_rf_type::append(std::uint16_t reg, std::uint16_t value)
{
    // Refuses a register that is already listed, so appending cannot create a duplicate.
    if (std::ranges::find(list, reg, &rf_entry::reg) != list.end())
        return false;
    get_trace_printer()("Append - dynamic RF : 0x%02X, 0x%04X", reg, value);
    list.push_back({reg, value});
    // The limit is checked after the entry was added, so on false the list already holds it. The
    // caller should give up the list then, as update_RF_eeprom does by returning before the write.
    return list.size() <= max_entries;
}

bool dutbase_type::dynamic_rf_type::to_bytes(byte_vector& out) const
{
    byte_vector bytes;
    // Three bytes for each record and one for the end mark: two records make 7 bytes, and an empty
    // list makes just 0xFF.
    bytes.reserve(list.size() * 3 + 1);
    for (const rf_entry& e : list) {
        bytes.push_back(static_cast<std::uint8_t>(e.reg));
        bytes.push_back(static_cast<std::uint8_t>(e.value >> 8));
        bytes.push_back(static_cast<std::uint8_t>(e.value));
    }
    bytes.push_back(0xFF);
    // The end mark counts towards max_bytes. On false, out keeps its former content, since the
    // bytes are handed over only after this check.
    if (bytes.size() > max_bytes)
        return false;
    out = std::move(bytes);
    return true;
}

bool dutbase_type::dynamic_rf_type::has_repeated_in_bytes(const byte_vector& bytes)
{
    // Compares each byte with those after it and stops at the first equal pair, so only one
    // repetition is traced. Lists of zero or one byte return false.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (std::size_t j = i + 1; j < bytes.size(); ++j) {
            if (bytes[i] == bytes[j]) {
                get_trace_printer()("ERROR : bytes has a repeatd element: 0x%02X, 0x%02X", bytes[i], bytes[j]);
                return true;
            }
        }
    }
    return false;
}

}  // namespace zvbttool::zvbtdev
