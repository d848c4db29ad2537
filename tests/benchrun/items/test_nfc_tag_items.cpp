// The NFC tag step against the simulated PC/SC reader.

#include <gtest/gtest.h>

#include <memory>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/instruments/acr122/ndef_oob.h"
#include "benchrun/registry/tester_registry.h"
#include "sim/nfc/type2_reader.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
namespace pl = zvbttool::platform;
namespace zd = zvbttool::zvbtdev;
using bytes = std::vector<std::uint8_t>;

namespace test_nfc_tag_items {

// A 48-bit device address kept in a 64-bit integer. The write test reads it back from the tag, and
// the mismatch case uses this value plus one.
constexpr std::uint64_t run_address = 0x0011223344AAull;
// The same text has to be used in the reader setting and in add_reader, since the step finds its
// reader by name.
const std::string reader1 = "ACS ACR122 0";

// Replaces the PC/SC backend with a simulated reader for the length of a test and puts the old one
// back afterwards. A test adds a reader with a tag, makes a tester, runs the step, and then
// inspects the result, the tag's bytes and the notices that were posted.
class NfcTag : public zv_test::tester_test {
protected:
    NfcTag()
    {
        // The call returns the backend it replaces, and the destructor needs that value to undo
        // the change. The simulator already exists at this point because default member
        // initialisers run before the constructor's body.
        previous = pl::set_pcsc_backend(sim);
        // The time-out is in seconds: the no-tag case further down expects a TIME of at least 2000
        // ms from this 2.
        zvbttool::dc_set_size(br::SIZE_NFC_TAG_DET_TIMEO, 2);
        zvbttool::dc_set_string(br::STRI_NFC_READER1_NAME, reader1);
        zvbttool::dc_set_string(br::STRI_NFC_READER2_NAME, "ACS ACR122 1");
    }
    ~NfcTag() override { pl::set_pcsc_backend(previous); }

    // Builds a site 1 tester ready for the tag step. The tag size goes into the shared settings
    // before the tester exists, so it is in place whenever the step reads it, and the next call
    // overwrites it. No DUT, board or RF instrument is given, as the step works without them.
    zvbttool::handle<br::tester> make_tester(bool verify_only, std::uint32_t tag_size,
                                             const std::string& name = "BT-001234")
    {
        zvbttool::dc_set_size(br::SIZE_NFC_USER_DEF_SIZE, tag_size);
        br::site_run_config config;
        config.callback = callback.callback();
        zvbttool::handle<br::tester> t(new br::tester(1, config, {}, {}, {}));
        br::register_items(*t);
        // The parameters are taken from script item 9800, although the step is registered under
        // the key 9999250. A test may overwrite this entry after the call.
        t->script.items[9800] = verify_only ? "PARAM_VFYONLY TRUE" : "PARAM_VFYONLY FALSE";
        t->run_address = run_address;
        // The step takes the device name from this result value and reports it again as DevName.
        t->set_result_value("XXXXXX_NFC_DEVICE_NAME", name);
        return t;
    }

    // Builds a tag whose data area is exactly the given size: shorter content is filled up with
    // zeros and longer content would be cut. The capability bytes keep their defaults, so a test
    // that needs a formatted tag sets them itself.
    static zvsim::nfc::type2_tag tag_of(std::size_t size, const bytes& content = {})
    {
        zvsim::nfc::type2_tag tag;
        tag.data = content;
        tag.data.resize(size, 0);
        return tag;
    }

    // Gives the state values in the order they were posted, over every run made with this
    // fixture's callback.
    std::vector<int> nfc_states() const
    {
        std::vector<int> states;
        for (const auto& info : callback.posts())
            if (info.kind == br::ui_info::kind_nfc_state)
                states.push_back(info.value);
        return states;
    }

    // The step is called with its full registry key as the item, without the factor of 1000 that
    // ordinary items use. Its results and failures still carry 9800.
    br::errline_type run(br::tester& t, const br::errline_type& incoming = {})
    {
        return t.registry.at(9999250)(9999250, "", incoming);
    }

    // Counts the time spent in waits, which the tests compare with the step's own TIME result.
    zv_test::thread_virtual_clock clock;
    zv_test::recording_callback callback;
    std::shared_ptr<zvsim::nfc::type2_reader> sim = std::make_shared<zvsim::nfc::type2_reader>();
    std::shared_ptr<pl::pcsc_backend> previous;
};

// Reads a tag back with the product's parser and returns the complete name, type 0x09. A tag that
// cannot be parsed gives "<unparsed>", so it is not mistaken for a good record without a name,
// which gives an empty text.
std::string tag_name(const zvsim::nfc::type2_tag& tag, std::uint64_t& address)
{
    zd::oob_items items;
    if (!zd::parse_tag_tlv(tag.data.data(), tag.data.size(), address, items))
        return "<unparsed>";
    return items.count(0x09) ? zd::bytes_to_string(items.at(0x09)) : "";
}

TEST_F(NfcTag, WritesAddressOnlyOnA48ByteTagAndTheNameOnA52ByteTag)
{
    for (const std::uint32_t size : {48u, 52u}) {
        SCOPED_TRACE(size);
        sim->add_reader(reader1, tag_of(size));
        auto t = make_tester(false, size, "Dev");
        const auto result = run(*t);
        EXPECT_FALSE(result.failed) << result.code;
        const auto tag = sim->tag(reader1);
        std::uint64_t address = 0;
        // The name is left out on the 48-byte tag without failing the step, and the DevName result
        // below still says "Dev". The tag itself has to be read to learn whether the name was
        // stored.
        EXPECT_EQ(tag_name(tag, address), size == 48 ? "" : "Dev");
        EXPECT_EQ(address, run_address);
        EXPECT_EQ(tag.cc[0], 0xE1);
        // The capability container gives the size in units of 8 bytes, rounded down: 48 and 52
        // both give 6.
        EXPECT_EQ(tag.cc[2], size / 8);
        EXPECT_EQ(t->results.at("980050:UID"), "04A1B2C3D4E580");
        EXPECT_EQ(t->results.at("980010:TagSize"), std::to_string(size));
        EXPECT_EQ(t->results.at("980020:DevName"), "Dev");
        EXPECT_EQ(t->results.at("980000:ITEM NO"), "9800");
    }
    // Both runs post to the same callback, so the sequence 0, 1, 2 appears twice.
    EXPECT_EQ(nfc_states(), (std::vector<int>{0, 1, 2, 0, 1, 2}));
}

TEST_F(NfcTag, SettingsFailuresStopBeforeAnyReaderWork)
{
    sim->add_reader(reader1, tag_of(48));
    auto t = make_tester(false, 30);
    const auto result = run(*t);
    EXPECT_EQ(result.item, 9800u);
    EXPECT_EQ(result.code, 98);
    // The item number, the verify flag and the time-out are recorded before the size of 30 is
    // refused, while TagSize is not. These counts fix that order.
    EXPECT_EQ(t->results.at("980000:ITEM NO"), "9800");
    EXPECT_EQ(t->results.at("980070:VerifyOnly"), "0");
    EXPECT_EQ(t->results.at("980080:DetTimeO"), "2");
    EXPECT_EQ(t->results.count("980010:TagSize"), 0u);
    EXPECT_EQ(sim->connects(reader1), 0);
    EXPECT_TRUE(nfc_states().empty());

    // 33 characters is one more than the step accepts, and it ends with the settings code 98. The
    // 32-character name at the end of the test passes.
    auto long_name = make_tester(false, 52, std::string(33, 'n'));
    EXPECT_EQ(run(*long_name).code, 98);
    auto no_param = make_tester(false, 48);
    // A missing PARAM_VFYONLY is a settings failure and does not fall back to writing.
    no_param->script.items[9800] = "";
    EXPECT_EQ(run(*no_param).code, 98);
    EXPECT_EQ(sim->connects(reader1), 0);
    sim->add_reader(reader1, tag_of(84));
    auto exact = make_tester(false, 84, std::string(32, 'n'));
    EXPECT_FALSE(run(*exact).failed);
}

TEST_F(NfcTag, FailedIncomingResultComesBackUnchanged)
{
    sim->add_reader(reader1, tag_of(48));
    auto t = make_tester(false, 48);
    const br::errline_type failed(20, 7, "earlier");
    const auto result = run(*t, failed);
    EXPECT_EQ(result.item, 20u);
    EXPECT_EQ(result.code, 7);
    // The settings are still read and recorded and the start notice is posted, even though the
    // incoming failure keeps the step away from the reader. No end notice follows in that case.
    EXPECT_EQ(t->results.at("980010:TagSize"), "48");
    int starts = 0;
    for (const auto& info : callback.posts()) {
        EXPECT_NE(info.kind, br::ui_info::kind_item_end);
        starts += info.kind == br::ui_info::kind_item_start && info.value == 9800;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(sim->connects(reader1), 0);
}

TEST_F(NfcTag, ReaderFaultsAndPasses)
{
    struct fault_case {
        const char* name;
        zvsim::nfc::reader_faults faults;
        std::uint32_t size;
        bool failed;
        int code;
    };
    zvsim::nfc::reader_faults no_tag;
    no_tag.no_tag = true;
    zvsim::nfc::reader_faults uid_first_pass;
    uid_first_pass.uid_fails_at = {2};   // the identifier the step asks for after connect
    zvsim::nfc::reader_faults uid_both;
    // A pass asks for the identifier twice, so 2 and 4 are the requests after connect in the first
    // and second pass. Losing number 2 is made good by the second pass; losing both ends in code
    // 50.
    uid_both.uid_fails_at = {2, 4};
    zvsim::nfc::reader_faults write_fails;
    // A failed page write and a differing read-back both give code 0, so a code of 0 does not mean
    // success and the failed flag must be checked too.
    write_fails.page_write_fails = {5};
    zvsim::nfc::reader_faults read_back;
    read_back.page_keeps_other = {4};
    const fault_case cases[] = {
        {"no tag", no_tag, 48, true, 10},
        {"no UID then a UID", uid_first_pass, 48, false, 0},
        {"no UID twice", uid_both, 48, true, 50},
        {"page write fails", write_fails, 48, true, 0},
        {"read-back differs", read_back, 48, true, 0},
        {"message larger than the tag", {}, 44, true, 30},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adding the reader again under the same name gives the case a blank tag and its own set
        // of faults.
        sim->add_reader(reader1, tag_of(c.size), c.faults);
        auto t = make_tester(false, c.size);
        // The clock's total keeps growing from case to case, so TIME is compared with the
        // difference from here.
        const auto before = zv_test::thread_virtual_clock::slept_ms();
        const auto result = run(*t);
        EXPECT_EQ(result.failed, c.failed);
        if (c.failed) {
            EXPECT_EQ(result.item, 9800u);
            EXPECT_EQ(result.code, c.code);
        }
        // TIME counts every pass and wait.
        EXPECT_EQ(std::stoull(t->results.at("980099:TIME")), zv_test::thread_virtual_clock::slept_ms() - before);
    }
    // No tag: one pass only, through the whole detect time-out.
    sim->add_reader(reader1, tag_of(48), no_tag);
    auto t = make_tester(false, 48);
    EXPECT_EQ(run(*t).code, 10);
    // One pass waits out the 2 s time-out and so takes at least 2000 ms; a second one would bring
    // the total to 4000 ms or more. The two bounds together show that a missing tag is not
    // retried.
    EXPECT_GE(std::stoull(t->results.at("980099:TIME")), 2000u);
    EXPECT_LT(std::stoull(t->results.at("980099:TIME")), 4000u);
}

TEST_F(NfcTag, VerifiesAddressAndNames)
{
    using namespace zv_test;
    // Turns a list of length, type and payload entries into a tag image. The length counts the
    // type byte: for {4, 0x09, 'D', 'e', 'v', 2, 0x08, 'D'} the first entry stores three letters
    // under 0x09 and moves i to 5, and the second stores one letter under 0x08 and moves i to 8,
    // the end. The lengths must fit the list, as they are used unchecked.
    auto image = [](std::uint64_t address, const bytes& eir) {
        zd::oob_items items;
        for (std::size_t i = 0; i + 1 < eir.size();) {
            const std::size_t n = eir[i];
            items[eir[i + 1]] =
                bytes(eir.begin() + static_cast<long>(i) + 2, eir.begin() + static_cast<long>(i + 1 + n));
            i += 1 + n;
        }
        // The image is built for 64 bytes, the size tag_of uses below, so that the tag's data can
        // later be compared with it byte for byte.
        return zd::build_ndef_oob(items, 64, address);
    };
    const std::string name = "Dev";
    struct verify_case {
        const char* name;
        bytes content;
        bool failed;
        int code;
    };
    // One matching name is enough, and a tag with no names passes on its address alone. Two
    // differing names give 25, a wrong address 21, and a tag without a record 98.
    const verify_case cases[] = {
        {"right address, no names", image(run_address, {}), false, 0},
        {"complete name matches, short differs", image(run_address, {4, 0x09, 'D', 'e', 'v', 2, 0x08, 'D'}), false, 0},
        {"both names differ", image(run_address, {4, 0x09, 'd', 'e', 'v', 2, 0x08, 'D'}), true, 25},
        {"other address", image(run_address + 1, {}), true, 21},
        {"no record", bytes(64, 0), true, 98},
    };
    for (const verify_case& c : cases) {
        SCOPED_TRACE(c.name);
        zvsim::nfc::type2_tag tag = tag_of(64, c.content);
        // Verifying does not format the tag, so the capability container is filled in by hand: the
        // E1 marker, version 1.0, and 8 units of 8 bytes for the 64 data bytes.
        tag.cc[0] = 0xE1;
        tag.cc[1] = 0x10;
        tag.cc[2] = 8;
        sim->add_reader(reader1, tag);
        auto t = make_tester(true, 64, name);
        const auto result = run(*t);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(sim->tag(reader1).data, c.content);   // verify writes nothing
    }
    // Fewer than 48 data bytes.
    sim->add_reader(reader1, tag_of(44));
    auto small = make_tester(true, 44);
    // The same 44-byte size gives code 8 here but 30 when writing.
    EXPECT_EQ(run(*small).code, 8);
}

TEST_F(NfcTag, SiteTwoUsesTheSecondReader)
{
    sim->add_reader("ACS ACR122 1", tag_of(48));
    zvbttool::dc_set_size(br::SIZE_NFC_USER_DEF_SIZE, 48);
    // Built by hand because make_tester is fixed to site 1. Only the second reader is present, so
    // the step can pass only by choosing its reader from the site number.
    zvbttool::handle<br::tester> t(new br::tester(2, {}, {}, {}, {}));
    br::register_items(*t);
    // "0" is accepted in place of FALSE. The tag is blank, so a verify-only run would have failed
    // with 98.
    t->script.items[9800] = "PARAM_VFYONLY 0";
    t->run_address = run_address;
    EXPECT_FALSE(run(*t).failed);
    EXPECT_EQ(sim->connects("ACS ACR122 1"), 1);
}

}  // namespace
