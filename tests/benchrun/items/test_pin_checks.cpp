// The pin and interface checks (items 60, 250, 260, 150) against a virtual
// DUT whose fixture wires its pins, routes its internal signals, pulls its
// inputs and drives its USB pins; the MFB press through the board double.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/pin_checks.h"
#include "benchrun/items/power_steps.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "support/dut_on_vdut.h"
#include "support/host_commands.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;
using zvbttool::handle;
using zvbttool::zvbtdev::dutbase_type;
using zvsim::vdut::chip_state;
using zvsim::vdut::gpio_pad;
using zvsim::vdut::signal_pad;

namespace test_pin_checks {

constexpr std::uint32_t key_virtual_pins = 0x00018017;   // ROM id 0x8017 routes virtual pins
constexpr std::uint32_t key_headset_bit4 = 0x0130800B;   // headset, MFB in bits 0 and 4
constexpr std::uint32_t key_headset = 0x0150800B;        // headset, MFB in bits 0 and 3
// Speaker class: status bit 0 is enough for the MFB check, with no second bit as on the headsets.
constexpr std::uint32_t key_speaker = 0x02908A03;
// The MFB check finds no device class for this key and answers 97.
constexpr std::uint32_t key_unknown_class = 0x12345678;
// The GPIO check leaves a device with this key without the reset that normally follows.
constexpr std::uint32_t key_no_reset = 0x07C0A01E;

// HCI opcodes: 0x0C03 is the standard Reset, and those starting with 0xFC are vendor commands.
constexpr std::uint16_t op_gpio = 0xFC31;
constexpr std::uint16_t op_reset = 0x0C03;
constexpr std::uint16_t op_read_xmem = 0xFC09;

// A pin is one bit of a 64-bit mask. Real pins fill the low 32 bits in ports of eight, so P12 is
// bit 1 * 8 + 2 = 10, or 0x400.
constexpr std::uint64_t p01 = 0x2;
constexpr std::uint64_t p02 = 0x4;
constexpr std::uint64_t p03 = 0x8;
constexpr std::uint64_t p04 = 0x10;
constexpr std::uint64_t p05 = 0x20;
// Virtual pins start at bit 32, so SI2 is bit 34. They do not fit into a 32-bit mask.
constexpr std::uint64_t si2 = 0x400000000ull;
constexpr std::uint64_t si3 = 0x800000000ull;

// The command's next reply (after skip others) with this status.
zvsim::vdut::fault status_fault(std::uint16_t opcode, std::uint8_t status, std::uint32_t skip = 0)
{
    auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, opcode, 0, skip);
    f.value = status;
    return f;
}

// Packs three 32-bit words into 12 bytes with the low byte first, the layout of a GPIO command's
// parameters: 0x1006 becomes 06 10 00 00.
byte_vector le_words(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    byte_vector out;
    for (const std::uint32_t w : {a, b, c})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}

// Runs the checks of a system group against a simulated chip. A test calls make() with a device
// key, changes the chip's wiring through fixture(), stores test data under the name PINS and calls
// an item on the group directly. The outcome is read from the returned line, the owner's results
// and the commands the chip received.
class PinChecks : public zv_test::tester_test {
protected:
    void make(std::uint32_t key)
    {
        // The group points at the owner, and the owner holds a handle to a DUT that lives inside
        // the device. They are therefore released in this order before the device is replaced;
        // replacing it first would leave both with a dead DUT.
        group.reset();
        owner.reset();
        device = std::make_unique<zv_test::dut_on_vdut<>>(key);
        owner = handle<br::tester>(new br::tester(1, {}, handle<dutbase_type>(&device->dut()),
                                                  handle<zvbttool::zvbtdev::test_board_type>(board.get()), {}));
        br::register_items(*owner);
        // The key is needed in two places: the simulated device is built from it, and the tester's
        // settings must carry the same value.
        owner->settings.device_key = key;
        // This group is separate from the ones register_items set up, so a supply_check_code set
        // or read through it belongs to this object alone.
        group = br::make_system_type(owner.get(), 1, owner->instruments.dut, owner->instruments.board);
    }
    void fixture(const std::function<void(chip_state&)>& change) { device->with_chip(change); }
    void test_data(const std::vector<std::string>& lines) { owner->script.ext_data["PINS"] = lines; }
    br::errline_type gpio(const std::string& params) { return group->item_sys_gpio_chk(250, params, {}); }
    // A key that was never written reads as an empty text. Tests that care about the difference
    // use count() on the owner's results.
    std::string result(const std::string& key) { return owner->results[key]; }

    // Declared first and so destroyed last, after group, owner and device, which matches the order
    // make() uses.
    handle<zv_test::board_double> board{new zv_test::board_double};
    std::unique_ptr<zv_test::dut_on_vdut<>> device;
    handle<br::tester> owner;
    handle<br::system_type> group;
};

// ---- names and test data --------------------------------------------------------------------

TEST(PinNames, RealAndVirtualPinsAndTheErrorText)
{
    EXPECT_EQ(br::gpio_pin_name(0x400), "P12");
    EXPECT_EQ(br::gpio_pin_name(0x1), "P00");
    // Bit 31 is the last real pin: 31 / 8 = 3 and 31 % 8 = 7 give P37.
    EXPECT_EQ(br::gpio_pin_name(0x80000000u), "P37");
    EXPECT_EQ(br::gpio_pin_name(si3), "SI3");
    // When a mask has both virtual and real bits, the virtual pin gives the name.
    EXPECT_EQ(br::gpio_pin_name(0x100000000ull | 0x6), "SI0");
    EXPECT_EQ(br::gpio_pin_name(0), "");
    // The record holds contact, output, input, but the text puts the input pin first: input,
    // output, expected contact.
    EXPECT_EQ(br::format_gpio_error({true, si3, 0x400}), "P12-SI3-1");
    EXPECT_EQ(br::format_gpio_error({false, p01, p02}), "P02-P01-0");
}

TEST(PinNames, TestDataOfThreeTokensALine)
{
    // The tokens are the output mask, the input mask and the contact flag. Masks are hexadecimal
    // without a prefix, so 400000000 is bit 34, SI2.
    const auto records = br::parse_gpio_test_data({"2 4 1", "2 400000000 0"});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].contact);
    EXPECT_EQ(records[0].output_pin, p01);
    EXPECT_EQ(records[0].input_pin, p02);
    EXPECT_FALSE(records[1].contact);
    EXPECT_EQ(records[1].input_pin, si2);
    // Contact is only the value 1.
    EXPECT_FALSE(br::parse_gpio_test_data({"2 4 2"})[0].contact);
    // One bad line empties the whole list, even after a good first line: a fourth token, a digit
    // that is not hexadecimal, or a missing token.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"2 4 1", "2 4 1 0"},
                                                std::vector<std::string>{"2 4 1", "12G 4 1"},
                                                std::vector<std::string>{"2 4"}}) {
        SCOPED_TRACE(bad.back());
        EXPECT_TRUE(br::parse_gpio_test_data(bad).empty());
    }
}

// ---- the GPIO contact check ---------------------------------------------------------------

TEST_F(PinChecks, TwoLineTestDataRoutesSi2ThroughItsFiveWrites)
{
    make(key_virtual_pins);
    fixture([](chip_state& s) { s.pins.wires = {{gpio_pad(1), gpio_pad(2)}}; });
    test_data({"2 4 1", "2 400000000 0"});
    // Throws away the commands sent so far, so that the ones counted below belong to the check.
    device->take_sent();
    const auto r = gpio("TESTPINS 1006 TESTDATA PINS PROCESS_TYPE 0");
    EXPECT_FALSE(r.failed) << br::errline_code_text(r);
    EXPECT_EQ(result("025005:RESULT"), "1");
    EXPECT_EQ(result("025010:ERR_PIN"), "");
    fixture([](chip_state& s) {
        // Only the second record names a virtual pin, so the routing is written once. The final
        // 0x00 is what selects SI2.
        const std::vector<std::pair<std::uint16_t, std::uint8_t>> routed{
            {0xA4B1, 0x11}, {0xA4B3, 0x00}, {0xA4B2, 0x01}, {0xA4B0, 0x80}, {0xA4E3, 0x00}};
        EXPECT_EQ(zvsim::vdut::xmem_writes(s), routed);
    });
    // The second record drives P01 and reads the real pin SI2 was routed to.
    const auto words = zv_test::commands(device->take_sent(), op_gpio);
    // One command makes every pin an input, and each of the two records then adds two, one driving
    // its output high and one driving it low: 1 + 2 * 2 = 5. The second record's pair is therefore
    // at 3 and 4. The mask 0x1006 covers P01, P02 and P14, the real pin behind SI2.
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[3], le_words(0x2, 0x2, 0x1006));
    EXPECT_EQ(words[4], le_words(0x2, 0x0, 0x1006));

    // A fixture that shorts P01 to SI2 fails the no-contact record.
    fixture([](chip_state& s) { s.pins.wires.push_back({gpio_pad(1), signal_pad(2)}); });
    EXPECT_EQ(br::errline_code_text(gpio("TESTPINS 1006 TESTDATA PINS PROCESS_TYPE 0")), "250-00");
    EXPECT_EQ(result("025010:ERR_PIN"), "SI2-P01-0");
    EXPECT_EQ(result("025005:RESULT"), "0");
}

TEST_F(PinChecks, GpioWordsOnTheWireForOneContactCheck)
{
    make(key_virtual_pins);
    fixture([](chip_state& s) { s.pins.wires = {{gpio_pad(1), gpio_pad(2)}}; });
    test_data({"2 4 1"});
    device->take_sent();
    EXPECT_FALSE(gpio("TESTPINS 6 TESTDATA PINS PROCESS_TYPE 0").failed);
    const auto sent = device->take_sent();
    // The device is reset once, after the last GPIO command, so nothing the check drove is left in
    // place.
    EXPECT_EQ(zv_test::opcodes(sent), (std::vector<std::uint16_t>{op_gpio, op_gpio, op_gpio, op_reset}));
    // Output enable, output high, pins under test.
    EXPECT_EQ(zv_test::commands(sent, op_gpio),
              (std::vector<byte_vector>{le_words(0, 0, 6), le_words(2, 2, 6), le_words(2, 0, 6)}));
}

TEST_F(PinChecks, UnreadableTestDataFailsWithTheCodeLeftBefore)
{
    make(key_virtual_pins);
    for (const char* line : {"2 4 1 0", "12G 4 1"}) {
        SCOPED_TRACE(line);
        test_data({"2 4 1", line});
        device->take_sent();
        // Nothing was sent, so there is no new code, and the line shows the group's
        // supply_check_code, still 0 from its construction. The flag alone tells this from a pass.
        EXPECT_EQ(br::errline_code_text(gpio("TESTPINS 6 TESTDATA PINS PROCESS_TYPE 0")), "250-00");
        EXPECT_TRUE(device->take_sent().empty());
    }
    // A different earlier code shows up in the answer: -1 is printed as 01. The list name NONE has
    // no data in the script and is treated like unreadable data.
    group->supply_check_code = -1;
    EXPECT_EQ(br::errline_code_text(gpio("TESTPINS 6 TESTDATA NONE PROCESS_TYPE 0")), "250-01");
    // A faulty or missing parameter is a different failure from faulty test data and gives 98,
    // whatever the earlier code was.
    EXPECT_EQ(br::errline_code_text(gpio("TESTPINS 6G TESTDATA PINS PROCESS_TYPE 0")), "250-98");
    EXPECT_EQ(br::errline_code_text(gpio("")), "250-98");
}

TEST_F(PinChecks, FailingRecordsJoinedByColons)
{
    // Nothing is wired, so the two contact records fail and the no-contact record between P01 and
    // P05 passes. A failing record does not stop the ones after it.
    make(key_virtual_pins);
    test_data({"2 4 1", "8 10 1", "2 20 0"});
    const auto r = gpio("TESTPINS 3E TESTDATA PINS PROCESS_TYPE 0");
    EXPECT_EQ(br::errline_code_text(r), "250-00");
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(result("025010:ERR_PIN"), "P02-P01-1:P04-P03-1");
    test_data({"2 4 1"});
    EXPECT_TRUE(gpio("TESTPINS 6 TESTDATA PINS PROCESS_TYPE 0").failed);
    // The second run replaces the list of the first and does not add to it.
    EXPECT_EQ(result("025010:ERR_PIN"), "P02-P01-1");
}

TEST_F(PinChecks, AnOpenWireEndFailsTheContactRecord)
{
    make(key_virtual_pins);
    fixture([](chip_state& s) {
        s.pins.wires = {{gpio_pad(1), gpio_pad(2)}, {gpio_pad(3), gpio_pad(4)}};
        // The wire from P03 to P04 stays in the list, but its P04 end is disconnected. The first
        // record still passes, so the error names just the second pair.
        s.pins.open = gpio_pad(4);
    });
    test_data({"2 4 1", "8 10 1"});
    EXPECT_EQ(br::errline_code_text(gpio("TESTPINS 1E TESTDATA PINS PROCESS_TYPE 1")), "250-00");
    EXPECT_EQ(result("025010:ERR_PIN"), "P04-P03-1");
}

TEST_F(PinChecks, NoContactRulesOfBothProcessTypes)
{
    // A no-contact record under both process types. With type 0 it fails when the input follows
    // the output; a stuck input reads the same for high and low, does not follow, and passes. With
    // type 1 the pulls show up stuck inputs too, so stuck high and stuck low both fail.
    struct rule_case {
        const char* name;
        std::uint32_t process_type;
        std::function<void(zvsim::vdut::pin_fixture&)> wiring;
        bool record_fails;
    } cases[] = {
        {"open, no pull", 0, [](auto&) {}, false},
        {"shorted, no pull", 0, [](auto& f) { f.wires = {{gpio_pad(1), gpio_pad(2)}}; }, true},
        {"stuck high, no pull: readings differ", 0, [](auto& f) { f.stuck_high = gpio_pad(2); }, false},
        {"open, pulled", 1, [](auto&) {}, false},
        {"shorted, pulled", 1, [](auto& f) { f.wires = {{gpio_pad(1), gpio_pad(2)}}; }, true},
        {"stuck high, pulled", 1, [](auto& f) { f.stuck_high = gpio_pad(2); }, true},
        {"stuck low, pulled", 1, [](auto& f) { f.stuck_low = gpio_pad(2); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh chip for each row, so that shorts and stuck pins of the row before are gone.
        make(key_virtual_pins);
        fixture([&](chip_state& s) {
            c.wiring(s.pins);
            s.gpio_external = 0;
            // Two different non-zero values, so that a check which merely cleared the pull control
            // at its end would be noticed.
            s.xmem[0xB824] = 0xAA;
            s.xmem[0xB825] = 0xBB;
        });
        test_data({"2 4 0"});
        const auto r = gpio("TESTPINS 6 TESTDATA PINS PROCESS_TYPE " + std::to_string(c.process_type));
        EXPECT_EQ(r.failed, c.record_fails);
        EXPECT_EQ(result("025010:ERR_PIN"), c.record_fails ? "P02-P01-0" : "");
        // The pull control is given back as it was.
        fixture([](chip_state& s) {
            EXPECT_EQ(s.xmem[0xB824], 0xAA);
            EXPECT_EQ(s.xmem[0xB825], 0xBB);
        });
    }
}

TEST_F(PinChecks, PulledChecksWriteThePullControlAroundEachDrive)
{
    make(key_virtual_pins);
    fixture([](chip_state& s) { s.pins.wires = {{gpio_pad(1), gpio_pad(2)}}; });
    test_data({"2 4 1"});
    EXPECT_FALSE(gpio("TESTPINS 010206 TESTDATA PINS PROCESS_TYPE 1").failed);
    fixture([](chip_state& s) {
        const auto writes = zvsim::vdut::xmem_writes(s);
        // The pin mask 0x010206 is written from its high byte down as 01, 02, 06 into 0xB825 to
        // 0xB827. The second group carries the complements FE, FD, F9, and the last one restores
        // the zeros found at the start.
        const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected{
            {0xB824, 0x01}, {0xB825, 0x01}, {0xB826, 0x02}, {0xB827, 0x06},
            {0xB824, 0x01}, {0xB825, 0xFE}, {0xB826, 0xFD}, {0xB827, 0xF9},
            {0xB824, 0x00}, {0xB825, 0x00}, {0xB826, 0x00}, {0xB827, 0x00}};
        EXPECT_EQ(writes, expected);
    });
}

TEST_F(PinChecks, VirtualPinsOnAChipWithoutThem)
{
    make(key_headset_bit4);
    fixture([](chip_state& s) { s.pins.wires = {{signal_pad(3), gpio_pad(5)}}; });
    // SI3 drives P05: the real input pin passes the check, so the record runs.
    test_data({"800000000 20 1"});
    const auto r = gpio("TESTPINS 1020 TESTDATA PINS PROCESS_TYPE 0");
    EXPECT_FALSE(r.failed) << br::errline_code_text(r);
    // The routing was really written: SI3 is selected by 3 - 2 = 1.
    fixture([](chip_state& s) { EXPECT_EQ(s.xmem[0xA4E3], 0x01); });
    // Both pins virtual: 95, and the check stops before driving anything.
    test_data({"800000000 400000000 1"});
    device->take_sent();
    zv_test::trace_capture trace;
    EXPECT_EQ(br::errline_code_text(gpio("TESTPINS 1020 TESTDATA PINS PROCESS_TYPE 0")), "250-95");
    // The one GPIO command is the opening one that makes the pins inputs; no record was driven.
    EXPECT_EQ(zv_test::commands(device->take_sent(), op_gpio).size(), 1u);
    EXPECT_TRUE(trace.contains("[ERROR] chk_virtual_pin failed"));
    // SI0 alone passes the check on any chip.
    EXPECT_TRUE(br::chk_virtual_pin(*group, 0x100000000ull));
    // SI1 does not get the exception made for SI0 on this chip.
    EXPECT_FALSE(br::chk_virtual_pin(*group, 0x200000000ull));
}

TEST_F(PinChecks, EachVirtualPinRoutesWithItsFiveWrites)
{
    using writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
    const writes si2_head{{0xA4B1, 0x11}, {0xA4B3, 0x00}, {0xA4B2, 0x01}, {0xA4B0, 0x80}};
    // SI0 and SI1 share these writes and differ in the real pin that is returned.
    const writes si0{{0xA4B1, 0x0C}, {0xA4B3, 0xE1}, {0xA4B2, 0x01}, {0xA4B0, 0x80}, {0xBF96, 0x00}};
    make(key_virtual_pins);
    for (int k = 0; k <= 8; ++k) {
        SCOPED_TRACE(k);
        // The chip records writes cumulatively, so the list is cleared to compare one pin's five
        // writes at a time.
        fixture([](chip_state& s) { s.rf.writes.clear(); });
        // The 1 is widened to 64 bits before the shift; shifting a 32-bit value by 32 or more is
        // undefined.
        const std::uint32_t real = br::set_virtual_pin(*group, std::uint64_t{1} << (32 + k));
        writes expected = si0;
        if (k >= 2) {
            expected = si2_head;
            // The selector counts from SI2: SI2 gives 0 and SI8 gives 6.
            expected.push_back({0xA4E3, static_cast<std::uint8_t>(k - 2)});
        }
        // The real pins behind them are P10 for SI0, P11 for SI1, and P14 for SI2 to SI8, so two
        // of the last group cannot be routed to different pins at once.
        EXPECT_EQ(real, k == 0 ? 0x100u : k == 1 ? 0x200u : 0x1000u);
        fixture([&](chip_state& s) { EXPECT_EQ(zvsim::vdut::xmem_writes(s), expected); });
    }
    // A real pin comes back unchanged without any routing. Bit 41 lies beyond SI8 and gives 0, no
    // pin.
    EXPECT_EQ(br::set_virtual_pin(*group, 0x20), 0x20u);
    EXPECT_EQ(br::set_virtual_pin(*group, std::uint64_t{1} << 41), 0u);
}

TEST_F(PinChecks, ResetAfterTheCheckUnlessTheKeyKeepsItsState)
{
    for (const auto& [key, resets] : {std::pair{key_no_reset, 0u}, std::pair{key_virtual_pins, 1u}}) {
        SCOPED_TRACE(key);
        make(key);
        fixture([](chip_state& s) { s.pins.wires = {{gpio_pad(1), gpio_pad(2)}}; });
        test_data({"2 4 1"});
        EXPECT_FALSE(gpio("TESTPINS 6 TESTDATA PINS PROCESS_TYPE 0").failed);
        // The value is copied into the lambda by name because C++17 does not let a structured
        // binding be captured directly.
        fixture([resets = resets](chip_state& s) { EXPECT_EQ(s.reset_count, resets); });
    }
}

TEST_F(PinChecks, AFailedDeviceCommandIsTheCode)
{
    make(key_virtual_pins);
    test_data({"2 4 1"});
    // Skipping one reply lets the opening command succeed, and the fault hits the one that drives
    // P01 high. Status 0x0C is shown in decimal, hence 250-12, and it also stays in
    // supply_check_code.
    device->chip().inject(status_fault(op_gpio, 0x0C, 1));
    EXPECT_EQ(br::errline_code_text(gpio("TESTPINS 6 TESTDATA PINS PROCESS_TYPE 0")), "250-12");
    EXPECT_EQ(group->supply_check_code, 0x0C);
    // A failed routing write: 50.
    test_data({"2 400000000 0"});
    // The status 0x12 would read as 18, but a failed routing write is reported as a fixed 50.
    device->chip().inject(status_fault(0xFC0A, 0x12));
    EXPECT_EQ(br::errline_code_text(gpio("TESTPINS 6 TESTDATA PINS PROCESS_TYPE 0")), "250-50");
}

// ---- USB pins -------------------------------------------------------------------------------

TEST_F(PinChecks, UsbPinsInBothStates)
{
    make(key_virtual_pins);
    fixture([](chip_state& s) {
        // The simulated D+ and D- lines sit on the same masks that TESTDPPIN and TESTDMPIN name
        // below.
        s.pins.usb_dp = 0x40;
        s.pins.usb_dm = 0x80;
        // Recognisable starting values, to show that a passing check restores both control bytes
        // before its reset.
        s.xmem[0xA446] = 0x12;
        s.xmem[0xA447] = 0x34;
    });
    const std::string params = "TESTDMPIN 80 TESTDPPIN 40 RETRY 0 ALGORITHM 0";
    EXPECT_FALSE(group->item_sys_usb_chk(260, params, {}).failed);
    EXPECT_EQ(result("026005:DP_RESULT"), "Pass");
    EXPECT_EQ(result("026010:DM_RESULT"), "Pass");
    fixture([](chip_state& s) {
        EXPECT_EQ(s.xmem[0xA446], 0x12);
        EXPECT_EQ(s.xmem[0xA447], 0x34);
        EXPECT_EQ(s.reset_count, 1u);
    });

    // D- stuck low: D+ high and D- low in the high state. The control stays
    // as the check left it and no reset follows.
    fixture([](chip_state& s) { s.pins.stuck_low = 0x80; });
    const auto r = group->item_sys_usb_chk(260, params, {});
    // Code 30 is given for a mismatch in either state, so the two result rows are needed to see
    // which line was wrong.
    EXPECT_EQ(br::errline_code_text(r), "260-30");
    EXPECT_EQ(result("026005:DP_RESULT"), "Pass");
    EXPECT_EQ(result("026010:DM_RESULT"), "Fail");
    fixture([](chip_state& s) {
        EXPECT_EQ(s.xmem[0xA446], 0x98);
        // Still the one reset from the passing run above.
        EXPECT_EQ(s.reset_count, 1u);
    });

    // D+ stuck high fails the low state.
    fixture([](chip_state& s) { s.pins.stuck_low = 0; s.pins.stuck_high = 0x40; });
    EXPECT_EQ(br::errline_code_text(group->item_sys_usb_chk(260, params, {})), "260-30");
    EXPECT_EQ(result("026005:DP_RESULT"), "Fail");
    EXPECT_EQ(result("026010:DM_RESULT"), "Pass");

    // A failed GPIO read: 1.
    device->chip().inject(status_fault(op_gpio, 0x0C));
    EXPECT_EQ(br::errline_code_text(group->item_sys_usb_chk(260, params, {})), "260-01");
    // ALGORITHM is missing, which is a parameter failure even though the pins are named correctly.
    EXPECT_EQ(br::errline_code_text(group->item_sys_usb_chk(260, "TESTDMPIN 80 TESTDPPIN 40 RETRY 0", {})), "260-98");
}

// ---- MFB and CP -----------------------------------------------------------------------------

TEST_F(PinChecks, MfbBitsByClassAndKey)
{
    // The status byte must show every bit the key asks for: 0x11 has bits 0 and 4, 0x09 has bits 0
    // and 3. Each headset key passes with its own pair and fails with the other's, and a speaker
    // fails with 0x10 because bit 0 is clear.
    struct mfb_case {
        std::uint32_t key;
        std::uint8_t status;
        const char* code;   // "" passes
    } cases[] = {
        {key_headset_bit4, 0x11, ""}, {key_headset_bit4, 0x09, "60-00"}, {key_headset, 0x09, ""},
        {key_headset, 0x11, "60-00"}, {key_speaker, 0x01, ""},          {key_speaker, 0x10, "60-00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << " " << int{c.status});
        make(c.key);
        // The status is written straight into the chip's memory, so no board and no button press
        // are involved here.
        fixture([&](chip_state& s) { s.xmem[0xA4F5] = c.status; });
        const auto r = group->item_sys_mfb_chk(60, "RETRY 0 ALGORITHM 0", {});
        EXPECT_EQ(br::errline_code_text(r), c.code);
        EXPECT_EQ(result("006005:MFB_CHECKED"), c.code[0] == '\0' ? "1" : "0");
        EXPECT_EQ(owner->results.count("006099:TIME"), 1u);
    }
    make(key_unknown_class);
    const auto unknown = group->item_sys_mfb_chk(60, "RETRY 0 ALGORITHM 0", {});
    EXPECT_EQ(br::errline_code_text(unknown), "60-97");
    EXPECT_EQ(unknown.message, "Device Type Unknown");
    // An unknown class ends the item before its time is recorded, whereas a button that was not
    // seen still gets a TIME row.
    EXPECT_EQ(owner->results.count("006099:TIME"), 0u);

    make(key_speaker);
    device->chip().inject(status_fault(op_read_xmem, 0x12));
    // The read's status 0x12 becomes the code, 18 in decimal.
    EXPECT_EQ(br::errline_code_text(group->item_sys_mfb_chk(60, "RETRY 0 ALGORITHM 0", {})), "60-18");
    EXPECT_EQ(br::errline_code_text(group->item_sys_mfb_chk(60, "RETRY 0", {})), "60-98");
    const br::errline_type earlier(10, 4, "earlier");
    // The earlier failure is returned before the parameters are looked at; otherwise the empty
    // text would give 98.
    EXPECT_EQ(group->item_sys_mfb_chk(60, "", earlier).message, "earlier");
}

TEST_F(PinChecks, MfbPressedByControlBit30AfterANormalPowerOn)
{
    zv_test::sleep_recorder pauses;
    make(key_headset_bit4);
    // Connects the board double to the chip, so that its control lines act on the simulated device
    // and the button press arrives there.
    board->wire(&device->chip());
    owner->settings.io_voltage = 1;
    // The power-on must succeed for the check to mean anything, so it is asserted. Every mode
    // change in this test is followed by a new open() before the item runs.
    ASSERT_TRUE(br::set_board_adapter_mode(0, *owner, 0));
    ASSERT_TRUE(device->dut().open());
    EXPECT_FALSE(group->item_sys_mfb_chk(60, "RETRY 0 ALGORITHM 0", {}).failed);
    fixture([](chip_state& s) { EXPECT_EQ(s.pmu_registers[8] & 0xA000, 0xA000); });

    // Type 2 leaves bit 30 low: the button is never pressed.
    ASSERT_TRUE(br::set_board_adapter_mode(2, *owner, 0));
    ASSERT_TRUE(device->dut().open());
    EXPECT_EQ(br::errline_code_text(group->item_sys_mfb_chk(60, "RETRY 0 ALGORITHM 0", {})), "60-00");

    // A button that does not reach the chip.
    fixture([](chip_state& s) { s.pins.mfb_bits = 0; });
    // The board is back in the mode that passed at the start, so the missing button bits are the
    // one thing that can fail the check.
    ASSERT_TRUE(br::set_board_adapter_mode(0, *owner, 0));
    ASSERT_TRUE(device->dut().open());
    EXPECT_EQ(br::errline_code_text(group->item_sys_mfb_chk(60, "RETRY 0 ALGORITHM 0", {})), "60-00");
}

TEST_F(PinChecks, CpCheckAnswer)
{
    make(key_speaker);
    EXPECT_FALSE(group->item_sys_cp_chk(150, "RETRY 1 ALGORITHM 0", {}).failed);
    EXPECT_EQ(result("015005:CP_CHECKED"), "1");
    // The chip's default answer passes, and this changed one does not. The failure has code 0, so
    // the flag and the CP_CHECKED row carry the verdict.
    fixture([](chip_state& s) { s.pins.cp_status = 0x1F; });
    const auto r = group->item_sys_cp_chk(150, "RETRY 1 ALGORITHM 0", {});
    EXPECT_EQ(br::errline_code_text(r), "150-00");
    EXPECT_EQ(result("015005:CP_CHECKED"), "0");
    // The time is recorded for a failed check as well.
    EXPECT_EQ(owner->results.count("015099:TIME"), 1u);
    EXPECT_EQ(br::errline_code_text(group->item_sys_cp_chk(150, "ALGORITHM 0", {})), "150-98");
}

}  // namespace
