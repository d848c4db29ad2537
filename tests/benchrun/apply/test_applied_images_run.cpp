// The images as the apply leaves them, run by both sites' testers on the
// station's two-site rig:
// - the apply decodes item 500's image, merges item 550's patch into it and
//   decodes item 9705's verify image; each site's tester then writes the
//   image (500), finds no patch left to apply (550) and compares its DUT with
//   the verify image (9705), all from the store;
// - the apply decodes item 20's flash image into banks and their CRC; each
//   site's chip, powered into its boot loader, takes the banks (20) and
//   checks them by that CRC, then the run goes on in its firmware.

#include <gtest/gtest.h>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/recording_host.h"
#include "benchrun/core/eeprom_param_lists.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_rig.h"
#include "support/file_fixtures.h"
#include "support/intel_hex_records.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;

namespace test_applied_images_run {

// The fixed steps the run keeps as built (power, also in the firmware after
// the boot-loader items, connection, power off); every other fixed step is a stub.
const std::set<std::uint32_t> real_steps = {10,      30,      10100,   39030,  39050,
                                            39200,   1499200, 1499300, 9999200, 9999500};

using apply_step = std::string (br::apply_engine::*)(std::uint32_t);

class applied_images : public zv_test::tester_test {
protected:
    // The script's header for the product's device key.
    static br::msf_content script_for(std::uint32_t key)
    {
        br::msf_content script;
        script.header = {{"GU", "1"}, {"RFINDEVICE", "2003"}, {"DUT", zvbttool::format_string("%08X", key)}};
        return script;
    }

    // The script published, then the apply steps as the apply runs them on
    // the page's copy of it, and their results published.
    static void apply(const br::msf_content& script, std::uint32_t key,
                      const std::vector<std::pair<std::uint32_t, apply_step>>& steps)
    {
        br::publish_msf_to_dc(script);
        zvbttool::dc_set_size(br::DEVICE_ID, key);
        zv_test::recording_host host;
        br::apply_engine engine(host);
        engine.reset_applied_state();
        for (const auto& [step_key, step] : steps)
            ASSERT_EQ((engine.*step)(step_key), "") << step_key;
        engine.publish_results();
    }

    // Both sites' testers on the rig, with the items' steps as built: both pass.
    void run_both_sites(zv_test::station_rig& rig, const std::vector<std::uint32_t>& item_steps)
    {
        ASSERT_TRUE(rig.attach_sites());
        ASSERT_TRUE(rig.create_devices());
        ASSERT_TRUE(rig.publish_instruments());
        zvbttool::handle<br::tester> sites[2];
        for (int site = 1; site <= 2; ++site)
            sites[site - 1] = start(hook(item_steps), zv_test::station_rig::instruments(site), site);
        for (auto& t : sites)
            t->join();
        const std::vector<br::ui_info> results = notes.results();
        ASSERT_EQ(results.size(), 2u);
        for (const auto& info : results)
            EXPECT_TRUE(info.pass_flag) << info.text;
    }

private:
    br::registry_hook hook(const std::vector<std::uint32_t>& item_steps)
    {
        const auto stubs = stub_hook();
        return [stubs, item_steps](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real_steps)
                registry[key] = built.at(key);
            for (const std::uint32_t key : item_steps)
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

    br::msf_content script = script_for(key);
    script.items = {{10, "CODETYPE 0 IOVOLTAGE 1"},
                    {500, zvbttool::format_string("PATH image.bin RAW IMG CHECKSUM %X VFYONLY OFF", image_sum)},
                    {550, "PATH patch.ipf PATCHDATA PATCH VFYONLY OFF"},
                    {9705, zvbttool::format_string("PATH verify.bin RAW VFY CHECKSUM %X", verify_sum)}};
    script.ext_data = {{"IMG", zv_test::hex_block_lines(image_file)},
                       {"VFY", zv_test::hex_block_lines(verify_file)},
                       {"PATCH", zv_test::without_empty(zv_test::ipf_lines(patch))}};
    zvbttool::dc_set_size(br::EEPROM_DUT_MAX_SIZE, static_cast<std::uint32_t>(eeprom_size));
    apply(script, key,
          {{500000u, &br::apply_engine::step_eeprom_image},
           {550000u, &br::apply_engine::step_eeprom_patch},
           {9705000u, &br::apply_engine::step_eeprom_verify}});
    if (HasFatalFailure())
        return;

    run_both_sites(rig, {500000u, 550000u, 9705000u});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        zvsim::vdut::controller& chip = rig.duts[i]->hci();
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        const std::vector<std::uint8_t>& eeprom = chip.chip().eeprom;
        ASSERT_GE(eeprom.size(), eeprom_size);
        EXPECT_TRUE(std::equal(patched.header.data.begin(), patched.header.data.end(), eeprom.begin()));
    }
    scope.show_traces_if(HasFailure());
}

// Intel HEX lines of the banks: each bank's address record, then its bytes 16 to a record.
std::vector<std::string> hex_lines(const std::vector<byte_vector>& banks)
{
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < banks.size(); ++k) {
        lines.push_back(zvbttool::to_multibyte(zv_test::intel_hex_bank(static_cast<std::uint16_t>(k))));
        for (std::size_t at = 0; at < banks[k].size(); at += 16) {
            const auto from = banks[k].begin() + static_cast<std::ptrdiff_t>(at);
            const byte_vector record(from, from + static_cast<std::ptrdiff_t>(std::min<std::size_t>(16, banks[k].size() - at)));
            lines.push_back(zvbttool::to_multibyte(zv_test::intel_hex_record(0, static_cast<std::uint16_t>(at), record)));
        }
    }
    return lines;
}

TEST_F(applied_images, BothSitesWriteTheFlashImageTheApplyDecodedThroughTheBootLoader)
{
    zv_test::rig_run_scope scope;
    // A chip with a flash behind its boot loader (key bit 16), each site's
    // chip switching between its firmware and its boot loader.
    const std::uint32_t key = 0x0791A017;
    zv_test::station_rig rig(key, std::nullopt, zv_test::rig_chips::switching);

    std::vector<byte_vector> banks = {byte_vector(0x200), byte_vector(0x100)};
    for (std::size_t k = 0; k < banks.size(); ++k)
        for (std::size_t i = 0; i < banks[k].size(); ++i)
            banks[k][i] = static_cast<std::uint8_t>(i * (k + 3) + 1 + k);
    const std::vector<std::string> lines = hex_lines(banks);

    br::msf_content script = script_for(key);
    script.items = {{10, "CODETYPE 0 IOVOLTAGE 1"},
                    {20, zvbttool::format_string("PATH app.hex FLASHDATA FLASH CHECKSUM %X VFYONLY OFF VERIFY 0 DELAY 100",
                                                 zv_test::lines_digest_sum(lines))}};
    script.ext_data = {{"FLASH", lines}};
    apply(script, key, {{20000u, &br::apply_engine::step_flash_image}});
    if (HasFatalFailure())
        return;
    std::vector<byte_vector> published;
    ASSERT_TRUE(zvbttool::dc_get_bytes_vector(br::FLASH_IMAGES, published));
    EXPECT_EQ(published, banks);
    zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, rig.dut_port(1));
    zvbttool::dc_set_string(br::STRI_DUT2_COM_PORT, rig.dut_port(2));

    run_both_sites(rig, {20000u});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        zvsim::vdut::switching_dut& chip = *rig.switching_duts[i];
        for (std::size_t k = 0; k < banks.size(); ++k) {
            const byte_vector bank = chip.loader().bank(k);
            ASSERT_GE(bank.size(), banks[k].size());
            EXPECT_TRUE(std::equal(banks[k].begin(), banks[k].end(), bank.begin())) << "bank " << k;
        }
        // The board's power started the boot loader (not the firmware's 0xFC37); the run ends powered off.
        EXPECT_EQ(chip.boot_switches(), 0u);
        EXPECT_EQ(chip.mode(), zvsim::vdut::chip_mode::chip_mode_off);
    }
    scope.show_traces_if(HasFailure());
}

}  // namespace
