// The register-script language and the eleven named scripts, run against the
// virtual DUT: the exact writes on the wire, the trace lines and the pauses.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_scripts_fixture.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/register_scripts.h"

namespace test_register_scripts {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::dutbase_type;
using zvbttool::zvbtdev::register_script;
using zv_test::hex;

// ---- the language, one table ----------------------------------------------------------

struct language_case {
    const char* name;
    // A line acts only if it begins with >cmd or >x, or is a #Wait line; the rest is skipped
    // without a trace. That covers a commented-out "#>cmd mwx" and a bare "mwx" with no prefix.
    std::vector<std::string> lines;
    std::vector<const char*> packets;      // what the host sends, in order
    // False once a line cannot be carried out; the lines after it are then not run. Comments and
    // unsupported commands leave it true.
    bool result;
    // An unsupported command gives two warnings, one with the command word and one with the whole
    // line. Missing, malformed or too large operands fail without a trace line; a length other
    // than 1 has an error message of its own.
    std::vector<const char*> traces;       // every trace line, in order
    // The wait value is decimal and loses its fraction: 2.9 pauses 2 ms, while 0.5 and -5 do not
    // pause at all and still succeed. A missing value, abc, 0x10, inf or a number beyond 32 bits
    // fails the script. A #Wait line that carries mwx or mwrr runs that command instead of
    // pausing.
    std::vector<std::uint32_t> pauses;     // ms
};

class register_script_language : public zv_test::script_fixture {};

TEST_F(register_script_language, lines_writes_and_errors)
{
    const char* write_b20b = "01 0A FC 04 B2 0B 01 10";
    // Mostly the packet of a second line placed after a doubtful one: it is expected after an
    // unsupported command and must be absent after a failing line.
    const char* write_b700 = "01 0A FC 04 B7 00 01 80";
    const char* warn_mrrr = "[WARNING] vodx_load_script unsupported cmd_type mrrr";
    // Operands are hexadecimal with or without 0x, and case does not matter. An address or an mwrr
    // operand must fit 16 bits, so 0x10000 fails. An mwx value may be wider than its byte and is
    // cut to the low one: 0x1ff sends FF. mwrr sends both operands low byte first, so 0x1e00
    // 0xa1dc becomes 00 1E DC A1.
    const language_case cases[] = {
        {"empty script", {}, {}, true, {}, {}},
        {"comments only", {"", "   ", "# comment", "// note", "####", "#>cmd mwx 0xb677 0x01 0x4D", "mwx 0xb20b 0x01 0x10"},
         {}, true, {}, {}},
        {"mwx", {">cmd mwx 0xb20b 0x01 0x10"}, {write_b20b}, true, {}, {}},
        {"mwx in capitals", {">CMD MWX 0XB20B 0X01 0X10"}, {write_b20b}, true, {}, {}},
        {"mwx with >x", {">x mwx 0xb20b 0x01 0x10"}, {write_b20b}, true, {}, {}},
        {"mwx without 0x", {">cmd mwx b20b 1 10"}, {write_b20b}, true, {}, {}},
        {"mwx trailing tokens", {">cmd mwx 0xb8ad 0x01 0x02 # with RF"}, {"01 0A FC 04 B8 AD 01 02"}, true, {}, {}},
        {"mwx low byte of a wide value", {">cmd mwx 0xb20b 0x01 0x1ff"}, {"01 0A FC 04 B2 0B 01 FF"}, true, {}, {}},
        {"mwx length 2", {">cmd mwx 0xb20b 0x02 0x10", ">cmd mwx 0xb700 0x01 0x80"}, {}, false,
         {"[ERROR] vodx_load_script writeXMem only support 1 byte"}, {}},
        {"mwx address 0x10000", {">cmd mwx 0x10000 0x01 0x10", ">cmd mwx 0xb700 0x01 0x80"}, {}, false, {}, {}},
        {"mwx value missing", {">cmd mwx 0xb20b 0x01"}, {}, false, {}, {}},
        {"mwx not hexadecimal", {">cmd mwx 0xb20g 0x01 0x10"}, {}, false, {}, {}},
        {"mwx negative", {">cmd mwx 0xb20b 0x01 -1"}, {}, false, {}, {}},
        {"mwrr bytes exchanged", {">cmd mwrr 0x1e00 0xa1dc"}, {"01 2E FC 04 00 1E DC A1"}, true, {}, {}},
        {"mwrr in capitals", {">CMD MWRR 1E00 A1DC"}, {"01 2E FC 04 00 1E DC A1"}, true, {}, {}},
        {"mwrr value missing", {">cmd mwrr 0x1e00", ">cmd mwx 0xb700 0x01 0x80"}, {}, false, {}, {}},
        {"mwrr value too large", {">cmd mwrr 0x1e00 0x10000"}, {}, false, {}, {}},
        {"wait", {"#Wait 1"}, {}, true, {}, {1}},
        {"wait small w, fraction truncated", {"#wait 2.9"}, {}, true, {}, {2}},
        {"wait in capitals", {"#WAIT 100"}, {}, true, {}, {100}},
        {"wait below 1 ms", {"#Wait 0.5"}, {}, true, {}, {}},
        {"wait negative does not wait", {"#Wait -5", ">cmd mwx 0xb20b 0x01 0x10"}, {write_b20b}, true, {}, {}},
        {"wait without value", {"#Wait", ">cmd mwx 0xb20b 0x01 0x10"}, {}, false, {}, {}},
        {"wait not a number", {"#Wait abc"}, {}, false, {}, {}},
        {"wait not decimal", {"#Wait 0x10"}, {}, false, {}, {}},
        {"wait infinite", {"#Wait inf"}, {}, false, {}, {}},
        {"wait beyond 32 bits", {"#Wait 99999999999"}, {}, false, {}, {}},
        {"wait line running mwx", {"#Wait mwx 0xb20b 0x01 0x10"}, {write_b20b}, true, {}, {}},
        {"wait line running mwrr", {"#wait MWRR 0x1e00 0xa1dc"}, {"01 2E FC 04 00 1E DC A1"}, true, {}, {}},
        {"unsupported command goes on", {">cmd mrrr 0x2800", ">cmd mwx 0xb700 0x01 0x80"}, {write_b700}, true,
         {warn_mrrr, "[WARNING] vodx_load_script unload: >cmd mrrr 0x2800"}, {}},
        {"command word missing", {">cmd"}, {}, true,
         {"[WARNING] vodx_load_script unsupported cmd_type ", "[WARNING] vodx_load_script unload: >cmd"}, {}},
        {"stops at the first failing line",
         {">cmd mwx 0xb20b 0x01 0x10", ">cmd mwx 0xb20b 0x03 0x10", ">cmd mwx 0xb700 0x01 0x80"}, {write_b20b}, false,
         {"[ERROR] vodx_load_script writeXMem only support 1 byte"}, {}},
    };
    for (const language_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all rows, so traces, pauses and packets are emptied before each
        // script. Otherwise the exact comparisons below would see the previous row's leftovers.
        traces.clear();
        sleeps.clear();
        take_sent();
        EXPECT_EQ(c.result, load_script(c.lines));
        std::vector<byte_vector> expected;
        for (const char* p : c.packets)
            expected.push_back(hex(p));
        EXPECT_EQ(expected, take_sent());
        // The row holds C strings, so they are copied into std::string to be compared by content
        // and not by pointer.
        EXPECT_EQ(std::vector<std::string>(c.traces.begin(), c.traces.end()), traces.lines());
        EXPECT_EQ(c.pauses, sleeps.pauses());
    }
}

TEST_F(register_script_language, refused_writes_stop_the_script)
{
    refuse(0xFC0A);
    EXPECT_FALSE(load_script({">cmd mwx 0xb20b 0x01 0x10", ">cmd mwx 0xb700 0x01 0x80"}));
    // The refused write itself was sent and is recorded; the write to B700 is not.
    EXPECT_EQ(std::vector<byte_vector>{hex("01 0A FC 04 B2 0B 01 10")}, take_sent());
    EXPECT_EQ(std::vector<std::string>{"[ERROR] vodx_load_script writeXMem(B20B) Val:10"}, traces.lines());

    // The trace of the first refusal must go, because the whole list is compared again below.
    traces.clear();
    refuse(0xFC2E);
    EXPECT_FALSE(load_script({">cmd mwrr 0x1e00 0xa1dc", ">cmd mwx 0xb700 0x01 0x80"}));
    EXPECT_EQ(std::vector<byte_vector>{hex("01 2E FC 04 00 1E DC A1")}, take_sent());
    // The trace shows the operands as the script writes them, while the packet above carries their
    // bytes exchanged.
    EXPECT_EQ(std::vector<std::string>{"[ERROR] vodx_load_script writeRf(1E00) Val:A1DC"}, traces.lines());
}

// ---- the named scripts ----------------------------------------------------------------

// The acting lines of a script in the compact notation: X:AAAA=VV an XMemory
// byte, R:RRRR=VVVV an RF register write with both operands as the script
// writes them (bytes exchanged), W:n a pause, and an unsupported line as its text.
std::vector<std::string> notation(const std::string& list)
{
    std::vector<std::string> items;
    std::size_t at = 0;
    // An empty list gives no items, and a separator at the very end adds no empty one, because the
    // position then equals the size.
    while (at < list.size()) {
        // The separator is a comma with a space, so an item may contain spaces, as the unsupported
        // lines do, but not this pair.
        const std::size_t comma = list.find(", ", at);
        items.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        // Steps over both separator characters: in "X:B20B=10, W:1" the comma is at 9 and the next
        // item starts at 11. Without a further comma the position moves to the end and stops the
        // loop.
        at = comma == std::string::npos ? list.size() : comma + 2;
    }
    return items;
}

// What a script does, split by kind: the writes (seen on the wire), the pauses
// (seen by the sleep recorder) and the unsupported lines (seen in the trace).
// Each kind is compared in its own order.
struct script_effects {
    std::vector<std::string> writes;
    std::vector<std::string> pauses;
    std::vector<std::string> unsupported;
};

script_effects expected_effects(const std::vector<std::string>& items)
{
    script_effects e;
    for (const std::string& item : items) {
        // rfind with position 0 can match only at the start of the item, so this is a prefix test.
        if (item.rfind("W:", 0) == 0)
            e.pauses.push_back(item);
        else if (item.rfind(">", 0) == 0)
            e.unsupported.push_back(item);
        else
            e.writes.push_back(item);
    }
    return e;
}

std::string as_notation(const byte_vector& packet)
{
    using zvbttool::format_string;
    // Byte 6 is the length, which must be 1, and the address in bytes 4 and 5 is sent high byte
    // first: 01 0A FC 04 B2 0B 01 10 becomes X:B20B=10.
    if (packet.size() == 8 && packet[1] == 0x0A && packet[2] == 0xFC && packet[6] == 1)
        return format_string("X:%02X%02X=%02X", packet[4], packet[5], packet[7]);
    // The indexes run backwards to undo the byte exchange: 01 2E FC 04 00 1E DC A1 becomes
    // R:1E00=A1DC, the order used in the script.
    if (packet.size() == 8 && packet[1] == 0x2E && packet[2] == 0xFC)
        return format_string("R:%02X%02X=%02X%02X", packet[5], packet[4], packet[7], packet[6]);
    // Matches no expected item, so a packet of another kind makes the comparison fail instead of
    // being dropped.
    return "?";
}

struct named_case {
    register_script script;
    // The DUT method that runs the script. It is called through this pointer, so a row also checks
    // that the method is tied to the right script.
    bool (dutbase_type::*operation)();
    const char* name;
    // The expected effects in script order, in the notation that notation() splits.
    std::string acting;
};

// The list is in script order and comes to 191 XMemory writes, no RF writes and one unsupported
// line. The loopback tests count on the 191 when they choose which write to refuse, and on the
// closing mrx line for their two warnings.
std::string bb_loopback_lines()
{
    std::string tx_data;
    // Builds 64 consecutive bytes with rising values, from X:3900=06 to X:393F=45. Each item ends
    // in the separator, so the text that follows joins on without one.
    for (int i = 0; i < 64; ++i)
        tx_data += zvbttool::format_string("X:%04X=%02X, ", 0x3900 + i, 0x06 + i);
    return "X:BE23=03, X:BE07=3B, X:BE06=01, X:BE1B=01, X:BC17=44, X:BC16=03, X:BC1F=44, X:BC1E=03, X:BC27=0A, "
           "X:BC2B=03, X:BC03=80, X:BC22=80, "
           "X:B407=00, X:B40B=00, X:BA03=07, X:BA0B=07, X:BA07=F8, X:BA0F=F8, "
           "X:B00C=B3, X:B00D=B3, X:B83B=07, "
           "X:BF23=FF, X:BF22=FF, X:BF27=FF, X:BF26=FF, X:BF33=FF, X:BF32=FF, X:BF37=FF, X:BF36=FF, X:BF43=00, "
           "X:BF42=00, X:BF47=00, X:BF46=00, "
           "X:B81F=47, X:B873=59, X:B87B=0A, X:B872=00, X:B807=01, X:B805=01, X:B81B=79, X:B81A=01, X:B817=96, "
           "X:B816=0F, X:B843=32, X:B842=00, X:B841=32, X:B840=00, X:B86F=FF, X:B86E=02, "
           "X:B879=00, X:B878=27, X:B8A6=04, X:B8A5=00, X:B8A4=BB, X:B8AD=02, X:B8AC=55, X:B8E3=14, X:B8E2=58, "
           "X:B8E1=00, X:B8E0=00, X:B68E=94, "
           "X:B87A=62, X:B693=63, X:B692=AF, X:B691=03, X:B690=12, X:B697=0F, X:B696=12, X:B695=30, X:B694=10, "
           "X:B69B=29, X:B69A=2F, X:B699=1A, X:B698=1F, X:B6A3=20, X:B6A2=87, X:B6A1=54, X:B6A0=1E, X:B69F=0F, "
           "X:B69E=20, X:B69D=11, X:B69C=54, "
           "X:B677=D1, X:B676=52, X:B675=00, X:B674=80, X:B67B=54, X:B67A=50, X:B679=3F, X:B678=D0, X:B6A7=25, "
           "X:B6A6=3C, X:B6A5=41, X:B6A4=0D, X:B6AB=CA, X:B6AA=49, X:B6A9=29, X:B6A8=13, "
           "X:B613=00, X:B612=39, X:B617=30, X:B616=39, X:B61B=0A, X:B61A=39, X:B61F=00, X:B61E=40, X:B603=00, "
           "X:B602=35, X:B607=FF, X:B606=35, X:B60B=00, X:B60A=35, X:B60F=00, X:B60E=36, " +
           tx_data +
           "X:B853=00, X:B403=18, X:BE03=0F, X:BE02=00, X:BE01=00, X:BE00=00, X:BE0B=0F, X:BE0A=00, X:BE09=00, "
           "X:BE08=00, X:BE13=03, X:BA23=81, X:BA2B=82, "
           ">cmd mrx 0xb890 0x04";
}

class named_register_scripts : public zv_test::script_fixture {};

TEST_F(named_register_scripts, each_script_writes_what_its_table_row_lists)
{
    using enum register_script;
    // Repeated writes to one register are intended entries, as with 6100 and 3E00 in the first
    // row: the comparison is by order and number, so they must not be merged.
    const named_case cases[] = {
        {register_script_DAAD_LoopBack_DRV_BT, &dutbase_type::DAAD_LoopBack_DRV_BT, "DAAD_LoopBack_DRV_BT",
         "X:B20B=10, X:B700=80, R:0B00=7F30, R:1E00=A1DC, R:1C00=3000, R:1D00=20B8, >cmd mrrr 0x2800, R:6100=8C02, "
         "R:6100=8C02, R:6100=8C02, R:3E00=0400, R:3E00=0420, R:3E00=0400, R:1E00=A1DC, R:1E00=A19F, R:1E00=B19F, "
         "R:0C00=34D2, R:2E00=0472, R:0C00=34D2"},
        {register_script_Analog_Loopback_Drv_BT, &dutbase_type::Analog_Loopback_Drv_BT, "Analog_Loopback_Drv_BT",
         "X:B20B=10, X:B700=80, R:0B00=7F30, R:1E00=A1DC, R:1C00=3000, R:1D00=20B8, >cmd mrrr 0x2800, R:1E00=A19C, "
         "R:1E00=E19C, R:1F00=7CDD, R:3E00=0418"},
        {register_script_RF_Loopback_PL3_BT, &dutbase_type::RF_Loopback_PL3_BT, "RF_Loopback_PL3_BT",
         "X:B20B=10, X:B700=80, R:0B00=7F30, R:1C00=3000, R:1D00=2CB8, R:1E00=A1DC, R:1E00=A1DD, R:1E00=A1DF, "
         "R:1F00=7CDD, R:6100=9402, R:3400=0402, R:3400=0202"},
        {register_script_BB_kw6301_RF_loopback_vodx_3DH5, &dutbase_type::BB_kw6301_RF_loopback_vodx_3DH5, "BB_kw6301_RF_loopback_vodx_3DH5", bb_loopback_lines()},
        {register_script_DAAD_LoopBack_BT_back, &dutbase_type::DAAD_LoopBack_BT_back, "DAAD_LoopBack_BT_back",
         "R:1E00=21DC, R:1C00=2000, R:1D00=20B8, R:6100=8402, R:3E00=0418, R:0C00=3400, R:2E00=0475"},
        {register_script_Analog_LoopBack_BT_back, &dutbase_type::Analog_LoopBack_BT_back, "Analog_LoopBack_BT_back",
         "R:1E00=21DC, R:1C00=2000, R:1D00=20B8, R:1F00=7C5D, R:3E00=0418"},
        {register_script_RF_LoopBack_BT_back, &dutbase_type::RF_LoopBack_BT_back, "RF_LoopBack_BT_back",
         "R:1C00=2000, R:1D00=20B8, R:1E00=21DC, R:1F00=7C5D, R:6100=8402, R:3400=0404"},
        {register_script_RF_SYNZ_Init_2400_BT, &dutbase_type::RF_SYNZ_Init_2400_BT, "RF_SYNZ_Init_2400_BT",
         "R:0B00=7F00, X:B83A=C0, R:1E00=21E6, R:1200=0000, R:0000=0100"},
        {register_script_RF_SYNZ_Init_2480_BT, &dutbase_type::RF_SYNZ_Init_2480_BT, "RF_SYNZ_Init_2480_BT",
         "R:0B00=7F00, X:B83A=C0, R:1E00=21E6, R:1200=0000, R:0000=A100"},
        {register_script_RF_SYNZ_Setting_BT, &dutbase_type::RF_SYNZ_Setting_BT, "RF_SYNZ_Setting_BT",
         "W:1, X:B703=80, X:B702=1A, X:B701=06, X:B700=08, X:B70C=80"},
        {register_script_RF_SYNZ_Back_BT, &dutbase_type::RF_SYNZ_Back_BT, "RF_SYNZ_Back_BT",
         "X:B83A=09, R:1E00=21DC, R:1200=0000, X:B703=00, X:B702=00, X:B701=00, X:B700=00, X:B70C=00"},
    };
    // Ties the table to the number of scripts, so a script added without a row stops the test
    // here.
    ASSERT_EQ(zvbttool::zvbtdev::register_script_count, std::size(cases));
    for (const named_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.name, zvbttool::zvbtdev::register_script_name(c.script));
        const std::vector<std::string>& lines = zvbttool::zvbtdev::register_script_lines(c.script);
        // Must come before the next check, since front() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ('#', lines.front().front()) << "the first line is a comment";

        // Each script is judged on its own packets, pauses and traces, so those of the previous
        // row are dropped first.
        traces.clear();
        sleeps.clear();
        take_sent();
        EXPECT_TRUE((dut().*c.operation)());

        // The expected side is split into writes, pauses and unsupported lines, because each of
        // these is picked up from a different recorder below.
        const script_effects expected = expected_effects(notation(c.acting));
        std::vector<std::string> writes;
        for (const byte_vector& packet : take_sent())
            writes.push_back(as_notation(packet));
        EXPECT_EQ(expected.writes, writes);
        std::vector<std::string> pauses;
        // Turns a recorded pause back into the notation, so 1 ms becomes W:1.
        for (std::uint32_t ms : sleeps.pauses())
            pauses.push_back("W:" + std::to_string(ms));
        EXPECT_EQ(expected.pauses, pauses);
        std::vector<std::string> unsupported;
        // Of the two warnings for an unsupported line, only this one holds the full text. Its
        // prefix is 35 characters long, so substr(35) leaves the script line; a changed prefix
        // needs a changed number.
        for (const std::string& line : traces.lines())
            if (line.rfind("[WARNING] vodx_load_script unload: ", 0) == 0)
                unsupported.push_back(line.substr(35));
        EXPECT_EQ(expected.unsupported, unsupported);
        // Two trace lines per unsupported line and none besides, so a script without such lines
        // must run silently.
        EXPECT_EQ(2 * expected.unsupported.size(), traces.lines().size());
    }
}

TEST_F(named_register_scripts, the_setup_scripts_keep_their_first_lines)
{
    using enum register_script;
    // Comment lines have no effect that the table test could see, beyond their leading #, so their
    // text is pinned here.
    EXPECT_EQ("#>cmd r", zvbttool::zvbtdev::register_script_lines(register_script_RF_SYNZ_Init_2400_BT).front());
    EXPECT_EQ("#>cmd r", zvbttool::zvbtdev::register_script_lines(register_script_RF_SYNZ_Init_2480_BT).front());
    // The comment asks for at least 100us; the script meets it with its 1 ms wait line.
    EXPECT_EQ("## after synz turn on, need to wait at least 100us for settle.",
              zvbttool::zvbtdev::register_script_lines(register_script_RF_SYNZ_Setting_BT).front());
}

TEST_F(named_register_scripts, a_failing_script_is_named_in_the_trace)
{
    // Skip 1 lets the RF write to 1E00 through and refuses the one to 1200. The XMemory write at
    // the start of the script has another opcode and is not counted.
    refuse(0xFC2E, 1);
    EXPECT_FALSE(dut().RF_SYNZ_Back_BT());
    EXPECT_EQ((std::vector<std::string>{"[ERROR] vodx_load_script writeRf(1200) Val:0000",
                                        "[ERROR] RF_SYNZ_Back_BT script"}),
              traces.lines());
    // The write to B83A, the RF write to 1E00 and the refused one to 1200; the five XMemory writes
    // that would follow are not sent.
    EXPECT_EQ(3u, take_sent().size()) << "nothing is sent after the failing line";
}

}  // namespace
