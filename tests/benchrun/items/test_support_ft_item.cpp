// The support-FT item (45) against a virtual DUT.

#include <gtest/gtest.h>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/registry/tester_registry.h"
#include "support/dut_on_vdut.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
namespace vd = zvsim::vdut;
using zvbttool::byte_vector;

namespace test_support_ft_item {

// Low byte first, the second and third bytes form the opcode the failure cases name: 72 FC is
// 0xFC72. The other two commands share 0xFC69.
const byte_vector auto_cal = {0x01, 0x72, 0xFC, 0x05, 0xCF, 0x22, 0x19, 0xF1, 0x05};
const byte_vector icp_cal = {0x01, 0x69, 0xFC, 0x04, 0x0B, 0x02, 0x00, 0xFD};
const byte_vector info_block = {0x01, 0x69, 0xFC, 0x04, 0x0C, 0x00, 0x00, 0x00};

// Each test gets a fresh tester and a group bound to the virtual DUT. The tester itself has no DUT
// handle, so the item can reach the device only through the group.
class SupportFtItem : public zv_test::tester_test {
protected:
    SupportFtItem()
    {
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(new br::tester(1, config, {}, {}, {}));
        br::register_items(*owner);
        group = br::make_system_type(owner.get(), 1, zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(&device.dut()), {});
        // Drops whatever was sent during setup, so later comparisons see the item's own commands
        // alone.
        device.take_sent();
    }

    br::errline_type run(const std::string& params, const br::errline_type& incoming = {})
    {
        return group->item_support_ft_item(45, params, incoming);
    }

    zv_test::thread_virtual_clock clock;
    zv_test::dut_on_vdut<> device{0x12345678};
    // Declared before group, which is made from this raw pointer: members are destroyed in reverse
    // order, so the group goes first.
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::system_type> group;
};

TEST_F(SupportFtItem, SendsTheThreeCommandsAndRecordsTheResult)
{
    const auto result = run("RETRY 3 ALGORITHM 0");
    EXPECT_FALSE(result.failed) << result.code << " " << result.message;
    EXPECT_EQ(device.take_sent(), (std::vector<byte_vector>{auto_cal, icp_cal, info_block}));
    // Result keys are the item number padded to four digits plus a two-digit field number: 0045
    // and 00 here.
    EXPECT_EQ(owner->results["004500:ITEM NO"], "45");
    EXPECT_EQ(owner->results["004595:ALGORITHM"], "0");
    EXPECT_EQ(owner->results["004590:RESULT"], "1");
    // The two 500 ms pauses pass on the virtual clock.
    EXPECT_EQ(owner->results["004599:TIME"], "1000");
    // Other notes may be posted as well, so one exact match anywhere is enough.
    bool line = false;
    for (const auto& info : notes.posts())
        line = line || info.text == "'test result:1' 'time:1000 msec'";
    EXPECT_TRUE(line);
}

TEST_F(SupportFtItem, ParametersAndAlgorithm)
{
    // The algorithm is recorded before it is refused, so its result entry exists despite code 97.
    const auto undefined = run("RETRY 1 ALGORITHM 1");
    EXPECT_EQ(undefined.code, 97);
    EXPECT_EQ(undefined.message, "[ERROR] ALGORITHM didn't define");
    EXPECT_EQ(owner->results["004595:ALGORITHM"], "1");
    for (const char* params : {"ALGORITHM 0", "", "RETRY x ALGORITHM 0", "RETRY 1"}) {
        SCOPED_TRACE(params);
        const auto result = run(params);
        EXPECT_EQ(result.code, 98);
        EXPECT_EQ(result.message, "");
    }
    // An incoming failure is handed back with its own item number, 10 rather than 45.
    const br::errline_type earlier(10, 4, "earlier");
    EXPECT_EQ(run("RETRY 1 ALGORITHM 0", earlier).item, 10u);
    // Covers all the runs above: none of them sent a command.
    EXPECT_TRUE(device.take_sent().empty());
}

TEST_F(SupportFtItem, AFailingStepEndsTheSequence)
{
    const struct {
        std::uint16_t opcode;
        std::uint32_t skip;
        // The failing command is itself sent, so it ends the list.
        std::vector<byte_vector> sent;
        const char* message;
        const char* trace;
    } cases[] = {
        {0xFC72, 0, {auto_cal}, "[ERROR] RfAutoCal fail in the Support FT function", "[ERROR] DUT RF Auto cal. failed"},
        {0xFC69, 0, {auto_cal, icp_cal}, "[ERROR] ICP cal. fail in the Support FT function",
         "[ERROR] DUT RF ICP cal. failed"},
        {0xFC69, 1, {auto_cal, icp_cal, info_block},
         "[ERROR] Progoram Informat Block fail in the Support FT function",
         "[ERROR] DUT RF Progoram Informat Block failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        owner->results.clear();
        vd::fault refused;
        refused.kind = vd::fault_kind::fault_kind_status;
        refused.opcode = c.opcode;
        // With skip 1 the fault passes over the first 0xFC69 command and hits the second. Each
        // fault must be spent within its case, or the ICP one would stop the next case early.
        refused.skip = c.skip;
        refused.value = 0x0C;
        device.chip().inject(refused);
        zv_test::trace_capture traces;
        const auto result = run("RETRY 0 ALGORITHM 0");
        // The item reports its own code 1, not the injected status 0x0C.
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(traces.contains(c.trace));
        EXPECT_EQ(device.take_sent(), c.sent);
        // Uses count because operator[] would insert the missing key.
        EXPECT_EQ(owner->results.count("004590:RESULT"), 0u);
        EXPECT_EQ(owner->results.count("004599:TIME"), 0u);
    }
}

TEST_F(SupportFtItem, NoDut)
{
    // The parameters are valid, so code 97 comes from the empty DUT handle; the message tells it
    // from an undefined algorithm.
    group = br::make_system_type(owner.get(), 1, {}, {});
    const auto result = run("RETRY 0 ALGORITHM 0");
    EXPECT_EQ(result.code, 97);
    EXPECT_EQ(result.message, "[ERROR] DUT NULL Handle");
}

}  // namespace
