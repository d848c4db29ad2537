// The IC identity check against chips of the virtual DUT: the identities of
// the chip model classes, and the rules of every generation as one table of
// chip identities with the verdict and the trace lines each must give.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/vdut/chip_identities.h"
#include "sim/vdut/vdut.h"
#include "support/device_keys.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/transport/company_id.h"

namespace test_check_ic {

using zvbttool::handle;
using zvbttool::zvbtdev::dutbase_type;
using zvbttool::zvbtdev::maker_company_id;
using zvsim::vdut::chip_identity;
using zvsim::vdut::local_version_record;

// A DUT object of the key (its chip model class, else the plain DUT) opened
// on a virtual DUT that has the identity.
class ic_rig {
public:
    // Builds the DUT the way a caller would, by key, while the chip behind it gets its own
    // identity. Key and identity may therefore disagree, which is what the refusal cases need.
    ic_rig(std::uint32_t key, const chip_identity& identity) : device(zvsim::vdut::virtual_dut::on_pty())
    {
        // The identity goes in before the link opens, so whatever is read from then on comes from
        // the chip under test.
        with_chip([&](zvsim::vdut::chip_state& chip) { zvsim::vdut::apply_identity(chip, identity); });
        dut = zvbttool::zvbtdev::s_dut_factory(device->port_name(), 115200, key);
        // The factory gives an empty handle for a key without a chip model class; such keys are
        // checked through the plain DUT class.
        if (!dut)
            dut = dutbase_type::create(device->port_name(), 115200, key);
        open();
    }
    // For a DUT class that no factory creates. The caller must have built the object on the port
    // of this same virtual DUT, and no identity is applied here.
    ic_rig(handle<dutbase_type> object, std::unique_ptr<zvsim::vdut::virtual_dut> on)
        : device(std::move(on)), dut(std::move(object))
    {
        open();
    }
    // Closes the link while the virtual DUT still exists, since the members are destroyed only
    // after this body.
    ~ic_rig() { dut->close(); }

    dutbase_type& object() { return *dut; }
    zvsim::vdut::controller& chip() { return device->hci(); }

    // Runs f on the chip state with the controller's mutex held, so f must not wait for a thread
    // that needs the same mutex. The mutex is recursive, so f itself may lock it again.
    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip().mutex());
        f(chip().chip());
    }

    // The opcodes of the commands the host sent since the last call.
    std::vector<std::uint16_t> take_opcodes()
    {
        std::vector<std::uint16_t> opcodes;
        // The host packets are raw HCI packets, of which only commands are wanted.
        for (const zvbttool::byte_vector& p : chip().host_packets()) {
            // A command starts with the type byte 0x01, followed by the opcode with its low byte
            // first: 01 31 FC gives 0xFC31. The size test keeps the opcode bytes within the
            // packet.
            if (p.size() >= 3 && p[0] == 0x01)
                opcodes.push_back(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
        }
        // Emptying the list makes the next call return only later commands.
        chip().clear_host_packets();
        return opcodes;
    }

private:
    // Shared last step of both constructors; device and dut must be set by then.
    void open()
    {
        // A constructor cannot return a failure, and a closed link would make check_ic() refuse
        // for the wrong reason, so the test ends with an exception instead.
        if (!dut->open())
            throw std::runtime_error("the DUT link did not open on the virtual DUT");
        // Drops whatever opening sent, so take_opcodes() starts with the commands of the call
        // under test.
        chip().clear_host_packets();
    }

    // Declared before dut and so destroyed after it: the DUT object goes while its port is still
    // there.
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    handle<dutbase_type> dut;
};

// The arguments are in the order the cases vary them, not in the order of the record, where the
// LMP version and the manufacturer come before the subversion. The defaults describe a chip of the
// expected maker, so a row names them only when it departs from that.
local_version_record local(std::uint8_t hci_version, std::uint16_t revision, std::uint16_t subversion,
                           std::uint16_t manufacturer = maker_company_id, std::uint8_t lmp_version = 4)
{
    return {hci_version, revision, lmp_version, manufacturer, subversion};
}

// A 17-byte record (body name, version control, segment).
chip_identity short_record(const char* name, std::uint16_t vc, std::uint8_t segment)
{
    // The length is fixed at 17 here; the cases with a 16-byte record spell out the whole identity
    // instead.
    return {0, name, vc, segment, 0, 17};
}

// A structured record of 19 or 21 bytes.
chip_identity long_record(const char* name, std::uint16_t vc, std::uint8_t segment, std::uint16_t ext_word1,
                          std::uint8_t length)
{
    // The length decides whether a record is accepted: the generation 2 cases want 19 bytes and
    // refuse 21, the generation 3 cases the other way round. In the version cases vc 0x8010 with
    // ext_word1 0x0100 reads as 04.01: the top three bits of vc give major 4, and the high byte of
    // the extension word gives minor 1.
    return {0, name, vc, segment, ext_word1, length};
}

// An identity for the checks that go by the local version and the strap.
chip_identity with_local(local_version_record v, std::uint8_t strap = 0)
{
    // The IC version record is a filler of 17 bytes. For key 0x02D08509 a record of that length is
    // refused on its own, so a pass with this identity shows that the local version decided.
    chip_identity id{0, "ZV8710", 0x0102, 1, 0, 17};
    id.local_version = v;
    id.strap = strap;
    return id;
}

// Changes a copy, for cases where the record and the strap both matter. In r7_segment_by_strap a
// 16-byte record with segment 0 passes with strap 2, just as a 17-byte record with segment 2 does.
chip_identity with_strap(chip_identity id, std::uint8_t strap)
{
    id.strap = strap;
    return id;
}

// Takes each model identity in turn, opens the DUT class of its key on a chip with that identity
// and wants silence as well as acceptance. The last part then pairs a key with another ROM's chip.
TEST(check_ic, every_chip_model_fits_its_own_identity_and_no_other_rom)
{
    const auto identities = zvsim::vdut::model_chip_identities();
    // A fixed count, so that a model dropped from the list, or an empty list, cannot let the loop
    // pass unnoticed. A model added to the list needs a new number here.
    ASSERT_EQ(identities.size(), 43u);
    for (const chip_identity& id : identities) {
        // Adds the key in hex to a failure inside the loop, which otherwise would not say which
        // model failed.
        SCOPED_TRACE(testing::Message() << std::hex << id.device_key);
        ic_rig rig(id.device_key, id);
        zv_test::trace_capture trace;
        EXPECT_TRUE(rig.object().check_ic());
        // An accepted model traces nothing, unlike the older chips in the table below, which get
        // an [INFO] line even when they are accepted.
        EXPECT_TRUE(trace.lines().empty());
    }
    // A 1.1 ROM's chip under a key whose firmware wants ROM 2.1.
    ic_rig rig(0x06708A1D, *zvsim::vdut::find_chip_identity(zv_test::kw6301_001_key));
    zv_test::trace_capture trace;
    EXPECT_FALSE(rig.object().check_ic());
    // The DUT side of the line comes from the chip's record, 1.1, and the FW side from the ROM
    // that the key stands for, 2.1. Comparing the whole list also proves that no second line
    // follows.
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"[ERR] Ver Ctrl is not match, DUT :01.01 - FW :02.01"});
}

// One row of the rule table. The key selects the DUT object and with it the rules, while the
// identity is what the chip reports, so a row can pair a key with a foreign chip.
struct ic_case {
    // Also becomes the name of the generated test, so it must be unique and may hold only letters,
    // digits and underscores.
    const char* name;
    std::uint32_t key;
    chip_identity identity;
    // Independent of the trace: r1_other_key is refused although its chip is recognised with an
    // [INFO] line, and r14 is refused without a line.
    bool fits;
    // The complete list in order. An empty list demands that nothing is traced, and two entries,
    // as in r8_goes_on, show that the check went on to later rules after the first match.
    std::vector<std::string> trace;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the row.
void PrintTo(const ic_case& c, std::ostream* os) { *os << c.name; }

class check_ic_rules : public testing::TestWithParam<ic_case> {};

// Each row gets a fresh virtual DUT, so no row depends on the one before. The segment rule has an
// exception to know of: key 0x0231A004 wants segment 2, yet takes segment 3 when the second-lowest
// hex digit of vc is 5, as in 0x2050. With 0x2040 the same segment is refused.
TEST_P(check_ic_rules, gives_the_verdict_and_the_trace_lines)
{
    const ic_case& c = GetParam();
    ic_rig rig(c.key, c.identity);
    // Made after the rig, so it is check_ic() and not the opening of the link that is judged.
    zv_test::trace_capture trace;
    EXPECT_EQ(rig.object().check_ic(), c.fits);
    EXPECT_EQ(trace.lines(), c.trace);
}

// Each listed segment is followed by a space, the last one too, and the comparison is exact. This
// string must stay above the table: both are set up at run time in the order of their definitions,
// and a row copies it.
const std::string segment_8a07 = "[ERR] segment is not match, DUT :01 - Segments List: 00 02 04 06 ";

// clang-format off
const ic_case ic_cases[] = {
    // Keys decided before the catalogue.
    {"k105_204_bb", 0x01738201, {0, "k105_204 BBxyz", 0x0100, 0, 0, 16}, true, {"[INFO] chip : ZV4116SM_204 or ZV4116S_204 or ZV4117S_204"}},
    {"k105_204_bb_any_case", 0x01E28201, {0, "K105_204 bb", 0x0100, 0, 0, 16}, true, {"[INFO] chip : ZV4116SM_204 or ZV4116S_204 or ZV4117S_204"}},
    {"k105_204_bb_17_bytes", 0x01728201, short_record("k105_204 BB", 0x0100, 0), false, {}},
    {"k105_204_other_name", 0x01728201, {0, "k105_204 BC", 0x0100, 0, 0, 16}, false, {}},
    {"k101_707_avd", 0x00618009, {0, "x k101_707 AVD", 0x0100, 0, 0, 16}, true, {"[INFO] chip : ZV4105NM_707_AVD"}},
    {"k101_707_other_name_goes_on", 0x00618009, {0, "k108_001", 0x0100, 0, 0, 16}, false, {"[INFO] chip : ZV4112N_071"}},
    // Generation 3: ROM k8a07_SHS 4.1, segments 0, 2, 4, 6.
    {"g3_listed_segment", 0x03C08A07, long_record("k8a07_SHS", 0x8010, 6, 0x0100, 21), true, {}},
    {"g3_unlisted_segment", 0x03C08A07, long_record("k8a07_SHS", 0x8010, 1, 0x0100, 21), false, {segment_8a07}},
    {"g3_shorter_name", 0x03C08A07, long_record("k8a07_S", 0x8010, 4, 0x0100, 21), true, {}},
    {"g3_name_case", 0x03C08A07, long_record("K8A07_shs", 0x8010, 4, 0x0100, 21), true, {}},
    {"g3_other_name", 0x03C08A07, long_record("k8a07_SHX", 0x8010, 4, 0x0100, 21), false, {"[ERR] body name is not match, DUT :k8a07_SHX - FW :k8a07_SHS"}},
    {"g3_other_minor", 0x03C08A07, long_record("k8a07_SHS", 0x8010, 4, 0x0200, 21), false, {"[ERR] Ver Ctrl is not match, DUT :04.02 - FW :04.01"}},
    {"g3_19_byte_record", 0x03C08A07, long_record("k8a07_SHS", 0x8010, 4, 0x0100, 19), false, {"[ERR] Get IC Version"}},
    // ROM k8a05_SHS 2.1: vc 0x0203 is major 2 (vc >> 8), vc 0x2031 major 1.
    {"g3_vc_0203_major_2", 0x02E08A05, long_record("k8a05_SHS", 0x0203, 4, 0x0100, 21), true, {}},
    {"g3_vc_2031_major_1", 0x02E08A05, long_record("k8a05_SHS", 0x2031, 4, 0x0100, 21), false, {"[ERR] Ver Ctrl is not match, DUT :01.01 - FW :02.01"}},
    // A model: ROM k301_SPK02 1.1 segment 7, no list.
    {"g3_model_vc_2031", zv_test::kw6301_001_key, long_record("k301_SPK02", 0x2031, 7, 0x0100, 21), true, {}},
    {"g3_model_other_segment", zv_test::kw6301_001_key, long_record("k301_SPK02", 0x2031, 6, 0x0100, 21), false, {"[ERR] segment is not match, DUT :06 - FW :07"}},
    // Generation 2: ROM ka00a_SPP 0.1 segment 5; ka004_SPP02 1.2 segment 2; k850b_MHS 3.3 segments 0, 2.
    {"g2_a00a_any_segment", 0x0371A00A, long_record("ka00a_SPP", 0x0010, 3, 0x0100, 19), true, {}},
    {"g2_a004_sub_version_5", 0x0231A004, long_record("ka004_SPP02", 0x2050, 3, 0x0200, 19), true, {}},
    {"g2_a004_sub_version_4", 0x0231A004, long_record("ka004_SPP02", 0x2040, 3, 0x0200, 19), false, {"[ERR] segment is not match, DUT :03 - FW :02"}},
    {"g2_850b_list", 0x0360850B, long_record("k850b_MHS", 0x6010, 2, 0x0300, 19), true, {}},
    {"g2_850b_unlisted", 0x0360850B, long_record("k850b_MHS", 0x6010, 4, 0x0300, 19), false, {"[ERR] segment is not match, DUT :04 - Segments List: 00 02 "}},
    {"g2_21_byte_record", 0x0231A004, long_record("ka004_SPP02", 0x2050, 3, 0x0200, 21), false, {"[ERR] Get IC Version"}},
    // Key 0x02D08509: local version and strap 1, else a ROM 3.x chip reporting major 4.
    {"d08509_local_version", 0x02D08509, with_local(local(4, 0x0301, 0x0301), 1), true, {}},
    {"d08509_segment_1", 0x02D08509, long_record("k8509", 0x8010, 1, 0x0000, 19), true, {}},
    {"d08509_segment_0", 0x02D08509, long_record("k8509", 0x8010, 0, 0x0000, 19), false, {"[ERR] segment is not match, DUT :00 - FW :00"}},
    {"d08509_major_3", 0x02D08509, long_record("k8509", 0x6010, 1, 0x0000, 19), false, {"[ERR] Ver Ctrl is not match, DUT :03.00 - FW :03.00"}},
    {"d08509_no_record", 0x02D08509, short_record("k8509", 0x8010, 1), false, {"[ERR] Get IC Version"}},
    // Generation 1, rule by rule.
    {"r1", 0x01A18503, short_record("k104_203_AnTSL", 0x0100, 3), true, {"[INFO] chip : ZV4110NM_203_ANS"}},
    {"r1_case", 0x01A18503, short_record("K104_203_antsl", 0x0100, 3), true, {"[INFO] chip : ZV4110NM_203_ANS"}},
    {"r1_other_key", 0x01A18502, short_record("k104_203_AnTSL", 0x0100, 3), false, {"[INFO] chip : ZV4110NM_203_ANS"}},
    {"r2", 0x01A18502, short_record("k104_203_CaID", 0x0100, 3), true, {"[INFO] chip : ZV4110NM_203_CID"}},
    {"r3", 0x01A18501, short_record("k104_102_AG_MP", 0x0100, 3), true, {"[INFO] chip : KW6104_AG"}},
    {"r4", 0x01A18505, short_record("k104_203_WTVAD", 0x0100, 3), true, {"[INFO] chip : ZV4110NM_203_WTVAD"}},
    {"r5", 0x01A18506, short_record("k104_203_AGMP", 0x0100, 3), true, {"[INFO] chip : ZV4110NM_203_AGMP"}},
    {"r6", 0x00408001, short_record("x k104_203", 0x0100, 3), true, {"[INFO] chip : ZV4111N_213"}},
    {"r7", 0x01008001, short_record("k104_203", 0x0100, 2), true, {"[INFO] chip : ZV4109N_213"}},
    {"r7_segment_by_strap", 0x01008001, with_strap({0, "k104_203", 0x0100, 0, 0, 16}, 2), true, {"[INFO] chip : ZV4109N_213"}},
    {"r8", 0x02208507, short_record("k108_103 MHS", 0x0310, 2), true, {"[INFO] chip : ZV4109N_173"}},
    {"r8_goes_on", 0x02208507, short_record("k108_103 MHS", 0x0310, 1), false, {"[INFO] chip : ZV4109N_173", "[ERROR] Not find divice ID!"}},
    {"r9", 0x00608003, short_record("k110_152", 0x5209, 0), true, {"[INFO] chip : ZV4105N_152"}},
    {"r10", 0x01408A01, short_record("k110_203 SHS", 0x030B, 1), true, {"[INFO] chip : ZV4106N_253"}},
    {"r10_other_segment", 0x01408A01, short_record("k110_203 SHS", 0x030B, 0), false, {"[ERROR] Not find divice ID!"}},
    {"r11_2408a02", 0x02408A02, short_record("k110_204 SHS", 0x0422, 1), true, {"[INFO] chip : ZV41AxN_254 series, bonding type :01"}},
    {"r11_2408a02_segment_4", 0x02408A02, short_record("k110_204 SHS", 0x0422, 4), false, {"[INFO] chip : ZV41AxN_254 series, bonding type :04"}},
    {"r11_segment_1", 0x02008A02, short_record("k110_204 SHS", 0x0422, 1), true, {"[INFO] chip : ZV41AxN_254 series, bonding type :01"}},
    {"r11_segment_4", 0x02808A02, short_record("k110_204 SHS", 0x0422, 4), true, {"[INFO] chip : ZV41AxN_254 series, bonding type :04"}},
    {"r11_goes_on", 0x02808A02, short_record("k110_204 SHS", 0x0422, 2), false, {"[INFO] chip : ZV41AxN_254 series, bonding type :02", "[ERROR] Not find divice ID!"}},
    {"r12", 0x02E08A03, short_record("k102_001 SHS", 0x0115, 0), true, {"[INFO] chip : ZV41BxN_Y01 series, bonding type :00"}},
    {"r12_goes_on", 0x02E08A03, short_record("k102_001 SHS", 0x0115, 2), false, {"[INFO] chip : ZV41BxN_Y01 series, bonding type :02", "[ERROR] Not find divice ID!"}},
    {"r13", 0x01818012, short_record("k105_406 HID_B", 0x0100, 0), true, {}},
    {"r14", 0x01818012, short_record("k105_HIDBr", 0x0100, 0), false, {}},
    {"r15_equal", 0x01F08011, short_record("k105", 0x0611, 0), true, {"[INFO] chip : ZV4114Nx"}},
    {"r15_not_equal", 0x01F08011, short_record("k105", 0x0612, 0), false, {"[INFO] chip : ZV4114Nx"}},
    {"r15_at_least", 0x01F18011, short_record("k105", 0x0700, 0), true, {"[INFO] chip : ZV4114Nx"}},
    {"r15_0506", 0x01808010, short_record("k105", 0x0506, 0), true, {"[INFO] chip : ZV4114Nx"}},
    {"r15_0210", 0x00B1800E, short_record("k105", 0x0210, 0), true, {"[INFO] chip : ZV4114Nx"}},
    {"r15_below_0210_goes_on", 0x00B1800E, short_record("k105_001", 0x0200, 0), false, {"[INFO] chip : ZV4114Nx", "[INFO] chip : ZV4114NM_001"}},
    {"r16", 0x00B18008, short_record("k105_001", 0x0200, 0), true, {"[INFO] chip : ZV4114Nx", "[INFO] chip : ZV4114NM_001"}},
    {"r17", 0x0030800A, short_record("k108_001", 0x0100, 0), true, {"[INFO] chip : ZV4112N_071"}},
    {"r18", 0x01B08504, short_record("k108_102", 0x0100, 0), true, {"[INFO] chip : ZV4112N_172"}},
    {"r19", 0x01B08504, short_record("k107", 0x0100, 0), false, {"[INFO] chip : JX7201NM_001"}},
    {"r20", 0x01B08504, short_record("zz", 0x0100, 0), false, {"[ERROR] Not find divice ID!"}},
    {"g1_19_byte_record", 0x01B08504, long_record("k108_102", 0x0100, 0, 0, 19), false, {"[ERROR] ReadIcVerInfo Failed!"}},
    // Generation 0, on the local version.
    {"g0_5207_strap_1", 0x0260800B, with_local(local(4, 0x5207, 0x5207), 1), true, {"[INFO] chip : ZV4109N_182 or ZV4109S_182"}},
    {"g0_5207_strap_2", 0x0120800B, with_local(local(4, 0x5207, 0x5207), 2), true, {"[INFO] chip : ZV4109N_162"}},
    {"g0_5207_strap_3", 0x0120800B, with_local(local(4, 0x5207, 0x5207), 3), false, {"[INFO] chip : ZV4111N_162"}},
    {"g0_0706", 0x00608009, with_local(local(4, 0x0706, 0x0706)), true, {"[INFO] chip : ZV4105N_707_WL"}},
    {"g0_0205_strap_0", 0x00208002, with_local(local(4, 0x0205, 0x0205), 0), true, {"[INFO] chip : ZV4111N_102"}},
    {"g0_0205_strap_2", 0x00108002, with_local(local(4, 0x0205, 0x0205), 2), true, {"[INFO] chip : ZV4109N_102"}},
    {"g0_0205_strap_1", 0x00108002, with_local(local(4, 0x0205, 0x0205), 1), false, {"[ERROR] Not find divice ID!"}},
    {"g0_060f", 0x00608006, with_local(local(4, 0x060F, 0x060F)), true, {"[INFO] chip : ZV4105N_506"}},
    {"g0_0301_strap_1_other_key", 0x00608006, with_local(local(4, 0x0301, 0x0301), 1), false, {}},
    {"g0_090e", 0x00F2800D, with_local(local(6, 0x090E, 0x0316, maker_company_id, 6)), true, {"[INFO] chip : ZV4102N_409"}},
    {"g0_other_revision", 0x02538013, with_local(local(4, 0x1234, 0x1234)), true, {"[INFO] chip : ZV4101NM_204"}},
    {"g0_subversion_differs", 0x00608009, with_local(local(4, 0x0706, 0x0001)), false, {"[INFO] chip : ZV4101NM_204"}},
    {"g0_other_maker", 0x00608009, with_local(local(4, 0x0706, 0x0706, 0x0001)), false, {}},
    {"g0_other_maker_other_revision", 0x02538013, with_local(local(4, 0x1234, 0x1234, 0x0001)), false, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(cases, check_ic_rules, testing::ValuesIn(ic_cases),
                         [](const testing::TestParamInfo<ic_case>& info) { return std::string(info.param.name); });

TEST(check_ic, key_01d19001_is_accepted_without_any_command)
{
    // No rule could match this identity: its name is "nothing" and its version is 0. Acceptance
    // can come from the key alone.
    ic_rig rig(0x01D19001, short_record("nothing", 0, 0));
    EXPECT_TRUE(rig.object().check_ic());
    // The link is open and its list of packets was emptied, so an empty result means that the
    // check itself sent nothing.
    EXPECT_TRUE(rig.take_opcodes().empty());
}

// Pins the short way through the check for this key; the rows starting with d08509 cover the
// verdicts of both ways.
TEST(check_ic, d08509_by_local_version_reads_only_the_local_version_and_the_strap)
{
    ic_rig rig(0x02D08509, with_local(local(4, 0x0301, 0x0301), 1));
    EXPECT_TRUE(rig.object().check_ic());
    // 0x1001 is the HCI command Read Local Version Information, and 0xFC31 reads the strap. The
    // order is part of the check, and the absence of 0xFC20 shows that the IC version record is
    // not asked for once the local version fits.
    EXPECT_EQ(rig.take_opcodes(), (std::vector<std::uint16_t>{0x1001, 0xFC31}));
}

// A DUT whose catalogue answer is a generation no check knows.
class unknown_generation_dut : public dutbase_type {
public:
    using dutbase_type::dutbase_type;
    // Overrides the catalogue's answer, so the generation no longer follows from the key.
    int device_rom_generation() override { return 7; }
};

// Uses the second constructor, since the factories cannot supply this class.
TEST(check_ic, a_generation_outside_0_to_3_is_refused_without_traffic)
{
    auto device = zvsim::vdut::virtual_dut::on_pty();
    // Taken before the device is moved into the rig: the arguments of a call have no fixed order,
    // so reading the name there could find an empty pointer.
    const std::wstring port = device->port_name();
    ic_rig rig(handle<dutbase_type>(new unknown_generation_dut(port, 0x00A08004, 115200)), std::move(device));
    zv_test::trace_capture trace;
    EXPECT_FALSE(rig.object().check_ic());
    EXPECT_TRUE(rig.take_opcodes().empty());
    // This refusal is silent, so a caller has only the return value to go by.
    EXPECT_TRUE(trace.lines().empty());
}

// Each case uses a chip that would be accepted or at least read without trouble, and then breaks a
// single command, so the refusal can only come from that read.
TEST(check_ic, failed_reads_are_traced_and_refused)
{
    struct read_failure {
        std::uint32_t key;
        chip_identity identity;
        // The command to break; it also chooses the kind of fault below.
        std::uint16_t opcode;
        // The one line expected. The same opcode 0xFC20 gives different lines in generations 1 and
        // 3, so the key matters as well.
        const char* line;
    };
    // A status byte for the commands that have one; the IC version record
    // (which has none) cut to a length no record has.
    const read_failure failures[] = {
        {0x0260800B, with_local(local(4, 0x5207, 0x5207), 1), 0xFC31, "[ERROR] setGPIO Failed!"},
        {0x0260800B, with_local(local(4, 0x5207, 0x5207), 1), 0x1001, "[ERROR] ReadLocVerInfo Failed!"},
        {0x01B08504, short_record("k108_102", 0x0100, 0), 0xFC20, "[ERROR] ReadIcVerInfo Failed!"},
        {0x03C08A07, long_record("k8a07_SHS", 0x8010, 6, 0x0100, 21), 0xFC20, "[ERR] Get IC Version"},
    };
    for (const read_failure& f : failures) {
        SCOPED_TRACE(f.line);
        ic_rig rig(f.key, f.identity);
        // The fault has to suit the reply. The reply to 0xFC20 has no status byte to spoil, so it
        // is cut to 5 bytes, which is none of the accepted lengths of 16, 17, 19 or 21.
        zvsim::vdut::fault fault = f.opcode == 0xFC20
                                       ? zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_short_reply, f.opcode, 5)
                                       : zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, f.opcode);
        // In HCI a status of 0 means success, so a status fault needs a nonzero value to count as
        // a failure.
        fault.value = 0x12;
        // Injected only after the rig has opened, so the fault cannot hit the opening of the link.
        rig.chip().inject(fault);
        zv_test::trace_capture trace;
        EXPECT_FALSE(rig.object().check_ic());
        // A single line means that the check stops at the failed read and does not go on to
        // compare data it never got.
        EXPECT_EQ(trace.lines(), std::vector<std::string>{f.line});
    }
}

}  // namespace
