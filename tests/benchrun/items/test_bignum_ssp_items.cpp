// Items 100 (big-number self-test) and 110 (Secure Simple Pairing) against
// the virtual DUT's big-number units, the board double and its golden unit.

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/bignum_self_test.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "support/dut_on_vdut.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;
using number = boost::multiprecision::cpp_int;
using strings = std::vector<std::string>;

namespace test_bignum_ssp_items {

constexpr std::uint32_t plain_key = 0x00108002;   // 4.2 V supply, bit 30 after power-on

// Reads the bytes low byte first, so the loop starts at the last byte: 34 12 gives 0x1234.
number value_of(const byte_vector& bytes)
{
    number n = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        n = (n << 8) | bytes[i];
    return n;
}

// Writes the number low byte first, zero-filled up to size. Bits beyond size bytes are dropped, so
// a caller that needs a narrower result reduces it first.
byte_vector bytes_of(number n, std::size_t size)
{
    byte_vector out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(n & 0xFF);
        n >>= 8;
    }
    return out;
}

// Expands a named operand once and keeps it. The returned reference stays valid because later
// insertions do not move the elements of a std::map. The name has to be one listed by
// bignum_operands().
const byte_vector& operand(const char* name)
{
    static std::map<std::string, byte_vector> made;
    auto found = made.find(name);
    if (found == made.end()) {
        for (const auto& op : br::bignum_operands())
            if (std::string(op.name) == name)
                found = made.emplace(name, br::bignum_bytes(op.bytes)).first;
    }
    return found->second;
}

// What the 192-bit engine must give for a step of groups A and B, from the
// operand bytes of the record, as the read's bytes.
byte_vector recomputed(const br::bignum_step& s)
{
    const number m = number(1) << 192;
    // This is the NIST P-192 prime, 2^192 - 2^64 - 1, the modulus of the reduce command 0x67.
    const number p = m - (number(1) << 64) - 1;
    // Operands are 25 bytes long, but the first one enters the arithmetic with 192 bits, so 2 *
    // 2^192 - 5 counts as 2^192 - 5. The second stays whole here and is zero for steps with a
    // single operand.
    const number x = value_of(br::bignum_bytes(s.first)) % m;
    const number y = s.second ? value_of(br::bignum_bytes(s.second)) : number(0);
    // Only the shifts 0x6B and 0x6D use this; for them the second operand is the number of bits to
    // shift.
    const auto count = static_cast<unsigned>(y);
    // Lays a 384-bit product out as the read returns it: 24 low bytes, two zero bytes, then 24
    // high bytes, so the high half starts at offset 26. The result is cut or zero-filled to the
    // step's read length.
    const auto product_image = [&](const number& product) {
        byte_vector image = bytes_of(product % m, 24);
        image.push_back(0);
        image.push_back(0);
        const byte_vector high = bytes_of(product >> 192, 24);
        image.insert(image.end(), high.begin(), high.end());
        image.resize(s.read_length);
        return image;
    };
    switch (s.command) {
    case 0x61: return bytes_of((x + y) % m, s.read_length);
    // Adding m before subtracting keeps the difference from going negative: 3 - 7 becomes 2^192 -
    // 4.
    case 0x63: return bytes_of((x + m - y % m) % m, s.read_length);
    case 0x65: return product_image(x * y);
    // The two operands form one 384-bit number, x the high half and y the low half, which is
    // reduced modulo the prime.
    case 0x67: return bytes_of((x * m + y) % p, s.read_length);
    case 0x69: return product_image(x * x);
    case 0x6B: return bytes_of((x << count) % m, s.read_length);
    case 0x6D: return bytes_of(x >> count, s.read_length);
    // The outer modulo matters for x = 0, whose negative must be 0 and not 2^192.
    case 0x6F: return bytes_of((m - x) % m, s.read_length);
    // A command without a formula here gives an empty image, which fails the comparison for any
    // step that reads at least one byte.
    default: return {};
    }
}

// The Z operands sit at the edges of the 192-bit range. The 25th byte is needed for those at or
// above 2^192: Z1 is 24 zero bytes followed by 01.
TEST(BignumData, OperandsAreTheNamedNumbers)
{
    const number m = number(1) << 192;
    const struct {
        const char* name;
        number value;
    } z[] = {
        {"Z1", m}, {"Z2", 2 * m - 5}, {"Z3", m - 1}, {"Z4", 3}, {"Z5", 0}, {"Z6", m - (number(1) << 64) - 1},
        {"Z7", 197}, {"Z8", 7}, {"Z10", 2 * m - 1}, {"Z11", 1}, {"Z12", 2 * m - 2},
    };
    for (const auto& c : z) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(operand(c.name), bytes_of(c.value, 25));
    }
    for (const auto& op : br::bignum_operands())
        EXPECT_EQ(br::bignum_bytes(op.bytes).size(), 25u) << op.name;
    // F and G are A with bytes changed; K repeats AA 55.
    byte_vector f = operand("A");
    f[2] = 0xCC;
    EXPECT_EQ(operand("F"), f);
    byte_vector g = operand("A");
    g[1] = g[2] = g[23] = 0xFF;
    EXPECT_EQ(operand("G"), g);
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(operand("K")[i], i % 2 == 0 ? 0xAA : 0x55);
    // Repeat counts expand and the words low, gap and high add no bytes: 1 + 2 + 1, then 1, then
    // 3, make 8 bytes.
    EXPECT_EQ(br::bignum_bytes("low FE, 2 x FF, 01; gap 00; high 3 x 00"), zv_test::hex("FE FF FF 01 00 00 00 00"));
}

// The expected images in the step tables are checked against independent arithmetic, so a mistyped
// byte shows up here and not as a failing chip. Group E is checked for image length only.
TEST(BignumData, ExpectedImagesOfGroupsAAndBAreTheArithmetic)
{
    for (std::size_t i = 0; i < br::bignum_group_a().size(); ++i) {
        const br::bignum_step& s = br::bignum_group_a()[i].step;
        SCOPED_TRACE("group A step " + std::to_string(i + 1));
        byte_vector expected = br::bignum_bytes(s.expected);
        ASSERT_EQ(expected.size(), s.read_length);
        EXPECT_EQ(expected, recomputed(s));
    }
    const auto b = br::bignum_group_b();
    // The twelfth entry is an end marker recognised by its address, so there are eleven real steps
    // and the loop stops one short. Group E is built the same way, with fourteen steps and a
    // marker, while group A has no marker and is walked to its end.
    ASSERT_EQ(b.size(), 12u);
    EXPECT_EQ(b.back().first_address, br::bignum_end_address);
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        SCOPED_TRACE("group B step " + std::to_string(i + 1));
        ASSERT_EQ(br::bignum_bytes(b[i].expected).size(), b[i].read_length);
        EXPECT_EQ(br::bignum_bytes(b[i].expected), recomputed(b[i]));
    }
    const auto e = br::bignum_group_e();
    ASSERT_EQ(e.size(), 15u);
    EXPECT_EQ(e.back().first_address, br::bignum_end_address);
    for (std::size_t i = 0; i + 1 < e.size(); ++i)
        EXPECT_EQ(br::bignum_bytes(e[i].expected).size(), e[i].read_length) << "group E step " << i + 1;
}

// ---- item 100 -------------------------------------------------------------------------------

class BignumItem : public zv_test::tester_test {
protected:
    // Builds a tester with a DUT but no board, registers the items and makes the system group on
    // which the tests call the self-test directly.
    BignumItem()
    {
        owner = zvbttool::handle<br::tester>(new br::tester(1, {}, dut_handle(), {}, {}));
        br::register_items(*owner);
        group = br::make_system_type(owner.get(), 1, dut_handle(), {});
    }
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut_handle()
    {
        return zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(&vdut.dut());
    }
    br::errline_type run(const std::string& params, const br::errline_type& incoming = {})
    {
        // Empties the log of sent packets, so that passes() counts this run alone.
        vdut.take_sent();
        return group->item_check_bignum(100, params, incoming);
    }
    // Passes run: the block unit's data written once per pass.
    std::size_t passes()
    {
        std::size_t n = 0;
        // Bytes 1 and 2 hold the HCI opcode low byte first, here 0xFC0A. The size test comes first
        // because p[7] is read last. Taking the log also empties it, so a second call without a
        // run in between counts nothing.
        for (const auto& p : vdut.take_sent())
            if (p.size() > 7 && p[1] == 0x0A && p[2] == 0xFC && p[4] == 0xB2 && p[5] == 0x20 && p[7] == 0xFF)
                ++n;
        return n;
    }
    // Queues a wrong answer for an operation: skip lets that many matching operations answer
    // correctly first, and persistent keeps the fault active after it has struck once.
    void wrong_answer(std::uint32_t operation, bool persistent = false, std::uint32_t skip = 0)
    {
        vdut.with_chip([&](zvsim::vdut::chip_state& s) { s.bignum.faults.push_back({operation, skip, persistent}); });
    }

    zv_test::sleep_recorder pauses;
    // Declared before owner and group, which hold handles to its DUT; members are destroyed in
    // reverse order, so it outlives both.
    zv_test::dut_on_vdut<> vdut{0x12345678};
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::system_type> group;
};

// The four single passes and the fourfold one make five, with a 50 ms pause between neighbours and
// none after the last, hence four pauses.
TEST_F(BignumItem, CleanChipRunsFourSinglePassesAndOneFourfold)
{
    const auto result = run("RETRY 0 ALGORITHM 0");
    EXPECT_FALSE(result.failed) << result.code;
    EXPECT_EQ(owner->results["010005:RESULT"], "0x0000000000000000");
    EXPECT_EQ(owner->results["010000:ITEM NO"], "100");
    EXPECT_EQ(owner->results.count("010099:TIME"), 1u);
    EXPECT_EQ(passes(), 5u);
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{50, 50, 50, 50}));
}

// The add is group A's first step, so its failure sets bit 0 and the remaining four passes are
// skipped. The item's code for a wrong answer is 0, so a caller has to look at failed and not at
// the code.
TEST_F(BignumItem, WrongAddInTheFirstPassEndsTheSelfTest)
{
    wrong_answer(0x61);
    const auto result = run("RETRY 0 ALGORITHM 5");
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(owner->results["010005:RESULT"], "0x0000000000000001");
    EXPECT_EQ(passes(), 1u);
}

TEST_F(BignumItem, RetryMakesThatManyMoreRuns)
{
    for (const auto& [retry, runs] : {std::pair{0, 1u}, std::pair{2, 3u}}) {
        // The fault has to persist so that every run fails. Each failing run stops after its first
        // pass, which makes the number of passes equal to the number of runs: RETRY 2 gives 3.
        wrong_answer(0x61, true);
        EXPECT_EQ(run("RETRY " + std::to_string(retry) + " ALGORITHM 0").code, 0);
        EXPECT_EQ(passes(), runs);
        // A persistent fault would otherwise carry over into the next case.
        vdut.with_chip([](zvsim::vdut::chip_state& s) { s.bignum.faults.clear(); });
    }
    // The last run decides: a chip wrong only in the first run passes with RETRY 1.
    wrong_answer(0x61);
    EXPECT_FALSE(run("RETRY 1 ALGORITHM 0").failed);
    // One pass from the failed first run plus five from the clean second run.
    EXPECT_EQ(passes(), 6u);
}

// The stop flag is looked at before a retry and not before the first run, so one pass is made
// where RETRY 2 would have given three.
TEST_F(BignumItem, AStoppedTesterStartsNoFurtherRun)
{
    wrong_answer(0x61, true);
    owner->stop_flag = true;
    EXPECT_EQ(run("RETRY 2 ALGORITHM 0").code, 0);
    EXPECT_EQ(passes(), 1u);
}

// Group A takes bits 0 to 7 and group B starts at bit 8, so B step 2 is bit 9, or 0x200. Group E
// starts at bit 32, so step 14 is bit 45. Group D sets bit 31 and, as in a sign extension, all the
// bits above it, which hides group E's own bits. The faults strike once, so no case disturbs the
// next.
TEST_F(BignumItem, MaskBitsByGroup)
{
    const struct {
        const char* name;
        std::uint32_t operation;
        std::uint32_t skip;
        const char* mask;
    } cases[] = {
        {"group D alone (the zero block is the unit's first operation)", zvsim::vdut::block_unit_operation, 1,
         "0xFFFFFFFF80000000"},
        {"group B step 2 (the second reduce)", 0x67, 1, "0x0000000000000200"},
        {"group C 0x59", 0x59, 0, "0x0000000004000000"},
        {"group E step 14 (the fifth subtract)", 0x63, 4, "0x0000200000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wrong_answer(c.operation, false, c.skip);
        EXPECT_EQ(run("RETRY 0 ALGORITHM 0").code, 0);
        EXPECT_EQ(owner->results["010005:RESULT"], c.mask);
    }
}

// Eight reads of group A and eleven of group B pass before the fault. The code is 1 for the failed
// command, yet RESULT is still written and keeps bit 0 from the wrong add in group A.
TEST_F(BignumItem, FailingXMemoryCommandKeepsTheGroupsDone)
{
    zv_test::trace_capture traces;
    wrong_answer(0x61);
    // Groups A and B read 19 times; the 20th read is group C's first.
    auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0xFC09, 0, 19);
    f.value = 0x12;
    vdut.chip().inject(f);
    const auto result = run("RETRY 0 ALGORITHM 0");
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(owner->results["010005:RESULT"], "0x0000000000000001");
    EXPECT_TRUE(traces.contains("[ERROR] read xMem fail at big-num script_misc"));
}

TEST_F(BignumItem, ParametersAndIncomingResult)
{
    // In turn both parameters missing, ALGORITHM missing, RETRY missing, and a RETRY that is not a
    // number.
    for (const char* params : {"", "RETRY 0", "ALGORITHM 0", "RETRY x ALGORITHM 0"}) {
        const auto result = run(params);
        EXPECT_EQ(result.code, 98) << params;
        EXPECT_EQ(result.message, "");
    }
    EXPECT_EQ(passes(), 0u);
    // ALGORITHM is required, and its value changes nothing.
    wrong_answer(0x6D, true);
    for (const char* params : {"RETRY 0 ALGORITHM 0", "RETRY 0 ALGORITHM 5"}) {
        const auto result = run(params);
        EXPECT_EQ(result.code, 0) << params;
        // A7 and A8 are bits 6 and 7 (0xC0), B8 is bit 15 (0x8000) and E10 is bit 41 (0x200 in the
        // upper half).
        EXPECT_EQ(owner->results["010005:RESULT"], "0x00000200000080C0") << params;   // every shift right: A7, A8, B8, E10
        EXPECT_EQ(passes(), 1u) << params;
    }
    // An earlier failure is handed back with its own item and code, even though the chip still
    // carries the persistent shift fault.
    const br::errline_type earlier(7, 33, "earlier");
    const auto result = run("RETRY 0 ALGORITHM 0", earlier);
    EXPECT_EQ(result.item, 7u);
    EXPECT_EQ(result.code, 33);
    EXPECT_EQ(owner->results["010000:ITEM NO"], "100");
}

// ---- item 110 -------------------------------------------------------------------------------

class SspItem : public zv_test::tester_test {
protected:
    // Wires the board double to the virtual DUT, adds a golden unit and builds the tester around
    // both.
    SspItem()
    {
        board->wire(&vdut.chip());
        golden = &board->add_golden_unit();
        owner = zvbttool::handle<br::tester>(new br::tester(1, {}, dut_handle(), board_handle(), {}));
        br::register_items(*owner);
        owner->settings.device_key = plain_key;
        owner->settings.io_voltage = 1;
        group = br::make_system_type(owner.get(), 1, dut_handle(), board_handle());
        // Powered as the fixed steps leave it.
        EXPECT_TRUE(board->PowerControl(1, true));
        EXPECT_TRUE(board->PowerOnCB(true, false));
        // Drops the two power calls made above, so that a test's log holds only what the item
        // itself asks of the board.
        board->clear_log();
    }
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut_handle()
    {
        return zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(&vdut.dut());
    }
    zvbttool::handle<zvbttool::zvbtdev::test_board_type> board_handle()
    {
        return zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get());
    }
    br::errline_type run(const std::string& params = "RETRY 0 ALGORITHM 0", const br::errline_type& incoming = {})
    {
        return group->item_check_ssp(110, params, incoming);
    }

    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
    zv_test::dut_on_vdut<> vdut{0x12345678};
    zvbttool::handle<zv_test::board_double> board{new zv_test::board_double};
    // Borrowed from the board double, which created it; it is valid only while that board exists.
    zvsim::vdut::controller* golden = nullptr;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::system_type> group;
};

// An attempt puts the board into its pairing mode, presses and releases the button through control
// bit 30, runs the pairing and then repeats the mode switch to return to test mode 2.
TEST_F(SspItem, PairingPassesWithTheBoardSequenceOfOneAttempt)
{
    const auto result = run();
    EXPECT_FALSE(result.failed) << result.code;
    EXPECT_EQ(owner->results["011005:RESULT"], "1");
    EXPECT_EQ(owner->results["011000:ITEM NO"], "110");
    EXPECT_TRUE(traces.contains("[PASS] rf_ssp_ucrr PASS"));
    EXPECT_TRUE(vdut.dut().is_open());
    const strings pairing_mode = {"SetControlBit30(0)", "SetDUTAdpater(0)", "PowerOnCB(0,1)", "PowerControl(1,0)",
                                  "SetTestMode(3)", "SetInterface(0)", "PowerControl(1,1)", "PowerOnCB(1,0)",
                                  "SetInterface(0)", "SetDUTAdpater(1)"};
    strings expected = pairing_mode;
    expected.insert(expected.end(), {"SetControlBit30(1)", "SetControlBit30(0)", "rf_ssp_test()"});
    expected.insert(expected.end(), pairing_mode.begin(), pairing_mode.end());
    expected.back() = "SetDUTAdpater(1)";
    // Entry 6 from the end is the SetTestMode of the second switch: 10 + 3 + 10 = 23 entries, and
    // index 17 is the fifth of the last ten. This has to happen before the push_back below, which
    // changes the size.
    expected[expected.size() - 6] = "SetTestMode(2)";
    expected.push_back("SetControlBit30(1)");
    EXPECT_EQ(board->log(), expected);
    // The 3 s press sits between the two board-mode switches.
    const auto p = pauses.pauses();
    // This checks that such a pause was made, not where it fell among the board's calls.
    EXPECT_NE(std::find(p.begin(), p.end(), 3000u), p.end());
}

TEST_F(SspItem, FailuresGiveTheAttemptsStatus)
{
    // The DUT does not answer the golden unit's page: the board's pairing code 20.
    {
        // The golden unit's state is shared with its controller, so it is changed under the lock,
        // and the scope releases the lock before the item runs.
        boost::lock_guard<boost::recursive_mutex> guard(golden->mutex());
        golden->chip().pairing.connection_status = 0x04;
    }
    const auto result = run();
    EXPECT_EQ(result.code, 20);
    EXPECT_EQ(owner->results["011005:RESULT"], "0");
    EXPECT_TRUE(traces.contains("[ERROR] rf_ssp_wspm HCI return error"));
}

// The DUT's address is read before anything else, so when that read fails the board has not been
// touched and its log is empty.
TEST_F(SspItem, ReadBdAddrFailureIsStatusOne)
{
    auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0x1009);
    f.value = 0x01;
    vdut.chip().inject(f);
    EXPECT_EQ(run().code, 1);
    EXPECT_TRUE(board->log().empty());
}

TEST_F(SspItem, BoardWithoutGoldenUnitAnswersMinusOne)
{
    zvbttool::handle<zv_test::board_double> bare(new zv_test::board_double);
    bare->wire(&vdut.chip());
    EXPECT_TRUE(bare->PowerControl(1, true));
    EXPECT_TRUE(bare->PowerOnCB(true, false));
    // Both the group and the tester's instrument list must name the bare board, because the
    // fixture's constructor gave them the one with a golden unit.
    group = br::make_system_type(owner.get(), 1, dut_handle(),
                                 zvbttool::handle<zvbttool::zvbtdev::test_board_type>(bare.get()));
    owner->instruments.board = zvbttool::handle<zvbttool::zvbtdev::test_board_type>(bare.get());
    const auto result = run();
    EXPECT_EQ(result.code, -1);
    // Left as the failed attempt leaves them: board in its pairing mode, DUT link closed.
    EXPECT_EQ(bare->state().test_mode, 3);
    EXPECT_FALSE(vdut.dut().is_open());
}

// The fault strikes once, so the retry goes through. The trace proves that the first attempt
// failed, and the single pairing counted by the golden unit belongs to the second.
TEST_F(SspItem, SecondAttemptPassesAfterAFailedFirst)
{
    // The golden unit refuses its first Write_Simple_Pairing_Mode: code 10 in the first attempt.
    auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0x0C56);
    f.value = 0x0C;
    golden->inject(f);
    const auto result = run("RETRY 1 ALGORITHM 0");
    EXPECT_FALSE(result.failed) << result.code;
    EXPECT_EQ(owner->results["011005:RESULT"], "1");
    EXPECT_TRUE(traces.contains("[ERROR] rf_ssp_wspm HCI return error"));
    boost::lock_guard<boost::recursive_mutex> guard(golden->mutex());
    EXPECT_EQ(golden->chip().pairing.pairings, 1u);
}

TEST_F(SspItem, GoldenUnitPagesOnlyThePressedDutInTestModeThree)
{
    // Copies the address under the controller's lock, which is released when the lambda returns,
    // before the board calls below use the same DUT.
    const auto address = [&] {
        boost::lock_guard<boost::recursive_mutex> guard(vdut.chip().mutex());
        const auto a = vdut.chip().chip().bd_addr;
        return byte_vector(a.begin(), a.end());
    }();
    // Switches the DUT off, selects the mode and switches it on again, so that the DUT starts up
    // in the chosen mode.
    const auto power_in = [&](int mode) {
        board->PowerOnCB(false, true);
        board->SetTestMode(mode);
        board->PowerOnCB(true, false);
    };
    power_in(2);
    board->SetControlBit30(true);
    EXPECT_EQ(board->rf_ssp_test(address), 20);   // not in its pairing mode
    board->SetControlBit30(false);
    power_in(3);
    EXPECT_EQ(board->rf_ssp_test(address), 20);   // MFB not pressed
    // Raising and lowering the bit is one press. The DUT stays in pairing mode after the release,
    // and the failed try with a foreign address does not end it, so the next call with the right
    // address succeeds.
    board->SetControlBit30(true);
    board->SetControlBit30(false);
    EXPECT_EQ(board->rf_ssp_test(zv_test::hex("01 02 03 04 05 06")), 20);   // another address
    EXPECT_EQ(board->rf_ssp_test(address), 0);
    power_in(3);
    EXPECT_EQ(board->rf_ssp_test(address), 20);   // a power cycle ends the pairing mode
}

}  // namespace

namespace test_bignum_ssp_items {

// The registry key is the item number times 1000, so item 110 is found at 110000. Empty parameters
// make each handler stop with 98 under its own item number, which shows that each key leads to a
// handler for that item without running its test.
TEST_F(SspItem, TheFourItemsAreBoundInTheSystemGroup)
{
    EXPECT_FALSE(owner->registry.at(110000)(110, "RETRY 0 ALGORITHM 0", {}).failed);
    for (const std::uint32_t item : {100u, 110u, 1010u, 9600u}) {
        const auto result = owner->registry.at(item * 1000)(item, "", {});
        EXPECT_EQ(result.code, 98) << item;
        EXPECT_EQ(result.item, item);
    }
}

}  // namespace
