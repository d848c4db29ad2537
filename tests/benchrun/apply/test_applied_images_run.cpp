// The EEPROM images as the apply leaves them, run by both sites' testers on
// the station's two-site rig: the apply decodes item 500's image, merges item
// 550's patch into it and decodes item 9705's verify image; each site's
// tester then writes the image (500), finds no patch left to apply (550) and
// compares its DUT with the verify image (9705), all from the store.

#include <gtest/gtest.h>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/recording_host.h"
#include "benchrun/core/eeprom_param_lists.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_rig.h"
#include "support/file_fixtures.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;

namespace {

// The fixed steps the run keeps as built (power, connection, power off); every other fixed step is a stub.
const std::set<std::uint32_t> real_steps = {10, 30, 10100, 39050, 39200, 1499200, 1499300, 9999200, 9999500};

class applied_images : public zv_test::tester_test {
protected:
    br::tester::registry_hook hook()
    {
        const auto stubs = stub_hook();
        return [stubs](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real_steps)
                registry[key] = built.at(key);
            for (const std::uint32_t key : {500000u, 550000u, 9705000u})
                registry[key] = built.at(key);
        };
    }
};

TEST_F(applied_images, BothSitesWriteAndVerifyTheImagesTheApplyDecoded)
{
    zv_test::rig_run_scope scope;
    zv_test::station_rig rig;
    const std::uint32_t key = zv_test::station_rig::default_device_key;
    // The first KiB of the DUT's EEPROM, as item 10's PARAM_EEPSIZE may set it: the lines stay short.
    const std::size_t eeprom_size = 1024;
    ASSERT_GE(static_cast<std::size_t>(br::chip_eeprom_size(key)), eeprom_size);

    zvbttool::bin_image image = zv_test::sample_image(eeprom_size);
    image.header.device_key = key;
    image.v4_word = 0;
    zvbttool::bin_image patched = image;
    patched.header.data[0x10] = 0xAA;
    patched.header.data[0x11] = 0xBB;
    const byte_vector image_file = zv_test::container_bytes(image, 4);
    const byte_vector verify_file = zv_test::container_bytes(patched, 4);
    zvbttool::bin_image decoded;
    ASSERT_TRUE(zvbttool::e2pfile::parse_bin(image_file, decoded));
    const std::uint32_t image_sum = decoded.header.checksum;
    ASSERT_TRUE(zvbttool::e2pfile::parse_bin(verify_file, decoded));
    const std::uint32_t verify_sum = decoded.header.checksum;
    zvbttool::ipf_patch patch = zv_test::sample_patch();
    patch.device = key;
    patch.entries = {zvbttool::e2p_record(zvbttool::e2p_record::kind_data, "", 0x10, {0xAA, 0xBB}, 0)};

    br::msf_content script;
    script.header = {{"GU", "1"}, {"RFINDEVICE", "2003"}, {"DUT", zvbttool::format_string("%08X", key)}};
    script.items = {{10, "CODETYPE 0 IOVOLTAGE 1"},
                    {500, zvbttool::format_string("PATH image.bin RAW IMG CHECKSUM %X VFYONLY OFF", image_sum)},
                    {550, "PATH patch.ipf PATCHDATA PATCH VFYONLY OFF"},
                    {9705, zvbttool::format_string("PATH verify.bin RAW VFY CHECKSUM %X", verify_sum)}};
    script.ext_data = {{"IMG", zv_test::hex_block_lines(image_file)},
                       {"VFY", zv_test::hex_block_lines(verify_file)},
                       {"PATCH", zv_test::without_empty(zv_test::ipf_lines(patch))}};
    br::publish_msf_to_dc(script);
    zvbttool::dc_set_size(br::DEVICE_ID, key);

    // The image steps as the apply runs them, on the page's copy of the script.
    zv_test::recording_host host;
    br::apply_engine engine(host);
    engine.reset_applied_state();
    zvbttool::dc_set_size(br::EEPROM_DUT_MAX_SIZE, static_cast<std::uint32_t>(eeprom_size));
    for (const auto& [step_key, step] : {std::pair{500000u, &br::apply_engine::step_eeprom_image},
                                         std::pair{550000u, &br::apply_engine::step_eeprom_patch},
                                         std::pair{9705000u, &br::apply_engine::step_eeprom_verify}})
        ASSERT_EQ((engine.*step)(step_key), "") << step_key;
    engine.publish_results();

    ASSERT_TRUE(rig.attach_sites());
    ASSERT_TRUE(rig.create_devices());
    ASSERT_TRUE(rig.publish_instruments());
    zvbttool::handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(hook(), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    const std::vector<br::ui_info> results = notes.results();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& info : results)
        EXPECT_TRUE(info.pass_flag) << info.text;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        zvsim::vdut::controller& chip = rig.duts[i]->hci();
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        const std::vector<std::uint8_t>& eeprom = chip.chip().eeprom;
        ASSERT_GE(eeprom.size(), eeprom_size);
        EXPECT_TRUE(std::equal(patched.header.data.begin(), patched.header.data.end(), eeprom.begin()));
    }
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();
}

}  // namespace
