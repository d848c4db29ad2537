// The chip model classes: created by key through the factory and the
// catalogue as their exact class, and their answers from their constants.

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "sim/vdut/vdut.h"
#include "support/device_keys.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/chips/chip_models.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/util/exception.h"

namespace test_chip_models {

using namespace zvbttool::zvbtdev;
using zvbttool::handle;

// Holds every row of chip_model_rows against the class listed at the same position in
// chip_model_classes, then compares the objects' answers with the row's columns or with literals.
// Objects come from the public factory and catalogue calls where creation itself is tested, and
// from model() elsewhere, which goes by key with an empty port name. Only the buck mode test opens
// a port, on a virtual DUT. Counts of rows are spelled out as numbers, so a table change has to be
// repeated here on purpose.
std::string class_name_of(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates its result with malloc, so the pointer needs std::free as its
    // deleter, not delete.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    // On failure the demangled pointer is null, so status is tested before a string is built from
    // it; the mangled name is the fallback.
    return status == 0 ? name.get() : type.name();
}

// Throws on an empty handle, so callers can dereference the result at once and a missing class
// fails that test instead of crashing the run.
handle<dutbase_type> model(std::uint32_t key)
{
    handle<dutbase_type> dut = create_dut_of_class(key, L"", 115200);
    if (!dut)
        throw std::runtime_error("no chip model class for the key");
    return dut;
}

// Every class of the list, created through the factory and the catalogue.
template <class Model>
void expect_created_as(std::size_t index)
{
    const chip_model_row& row = chip_model_rows[index];
    SCOPED_TRACE(row.class_name);
    // Model comes from the type list and row from the table, joined only by index; an entry
    // inserted in one of them alone shows up here.
    EXPECT_EQ(Model::key, row.device_key);
    // The table holds the bare class name, so the namespace is put in front to match the demangled
    // form.
    EXPECT_EQ(class_name_of(typeid(Model)), std::string("zvbttool::zvbtdev::") + row.class_name);
    const handle<dutbase_type> made[] = {s_dut_factory(L"/dev/ttyS0", 115200, row.device_key),
                                         s_dut_factory(L"USB", 9600, row.device_key),
                                         create_dut_by_key(L"", row.device_key)};
    for (const handle<dutbase_type>& dut : made) {
        ASSERT_TRUE(dut);
        // Inside the loop this name hides the array. typeid on a reference to a polymorphic object
        // gives its dynamic class, so a base or a sibling would not pass.
        const auto& made = *dut;
        EXPECT_EQ(typeid(made), typeid(Model));
        // The loop binds by reference and so adds no handle of its own to the count.
        EXPECT_EQ(dut->use_count(), 1);
        EXPECT_EQ(dut->device_key(), row.device_key);
    }
}

// The tuple pointer only carries the types for deduction and is never dereferenced. The fold runs
// the classes in order from index 0, and does not compile if the type list and the index sequence
// differ in length. An ASSERT in one step leaves that step only, so later classes are still
// checked.
template <class... Model, std::size_t... I>
void expect_all_created(std::tuple<Model...>*, std::index_sequence<I...>)
{
    (expect_created_as<Model>(I), ...);
}

TEST(chip_models, every_key_gives_its_exact_class_with_one_handle)
{
    ASSERT_EQ(chip_model_count, 43u);
    expect_all_created(static_cast<chip_model_classes*>(nullptr), std::make_index_sequence<chip_model_count>());
    // Strictly rising keys also rule out duplicates.
    for (std::size_t i = 1; i < chip_model_count; ++i)
        EXPECT_LT(chip_model_rows[i - 1].device_key, chip_model_rows[i].device_key);
}

TEST(chip_models, bases_are_the_firmware_lines)
{
    // These fail the build, not the run. is_base_of accepts indirect bases too, so a class put
    // between the two keeps them true.
    static_assert(std::is_base_of_v<fw_kw6301_001_type, zv4502_001_mhs_v1_1_type>);
    static_assert(std::is_base_of_v<fw_kw6301_203_type, zv4510_203_2spk_v3_1_type>);
    static_assert(std::is_base_of_v<fw_jx7204_012_type, zv4513gm_012_nspk01_v0_1_type>);
    static_assert(std::is_base_of_v<fw_kw6303_001_type, zv4304s_001a_type>);
    static_assert(std::is_base_of_v<fw_kw6303_102_type, zv4305sf_102a_type>);
    static_assert(std::is_base_of_v<fw_jx7203clga176, jx7203clga176_type>);
    static_assert(std::is_base_of_v<fw_jx7203mplga176, jx7203mplga176_type>);
    static_assert(std::is_base_of_v<eflash_dut_type, jx7203mplga176_type>);
    EXPECT_TRUE(model(0x0771A019)->flash_type() == 2);
}

TEST(chip_models, keys_without_a_class_and_bad_ports)
{
    // A key without a class gives an empty handle, not an exception; callers must test the handle.
    EXPECT_FALSE(s_dut_factory(L"/dev/ttyS0", 115200, 0x00008A1C));
    EXPECT_FALSE(create_dut_by_key(L"", 0x00008A1C));
    // The speed 1000 throws for either key, in contrast to the empty handle above.
    EXPECT_THROW(s_dut_factory(L"/dev/ttyS0", 1000, 0x12345678), zvbttool::exception);
    EXPECT_THROW(s_dut_factory(L"/dev/ttyS0", 1000, zv_test::kw6301_001_key), zvbttool::exception);
}

TEST(chip_models, version_names)
{
    // The names are compared whole, including the doubled underscore that some carry before the V
    // and the _BETA ending.
    const struct {
        std::uint32_t key;
        const char* name;
    } cases[] = {
        {0x07E18A2A, "ZV4512GM_002_nSPK01_V1.1_BETA"}, {0x0801A023, "ZV4511GM_012_SPK01_V1.1"},
        {0x08B0A01E, "ZV4305SF_102A__V2.0"},           {0x0771A015, "JX7203CLGA176__V2.0_BETA"},
        {0x07C0A01C, "ZV4304S_001A__V1.0_BETA"},       {0x07C0A01E, "ZV4304SF_102A__V2.0"},
        {zv_test::kw6301_001_key, "ZV4502S_001_MHS_V1.1_BETA"},     {0x06708A1D, "ZV4502S_002_MHS_V2.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model(c.key)->device_version_name(), c.name);
        // The catalogue asks the chip object for a key without a row.
        EXPECT_EQ(device_version_name(c.key), c.name);
    }
}

TEST(chip_models, rom_information_lines)
{
    using lines = std::vector<std::string>;
    EXPECT_EQ(model(0x07C0A01E)->device_rom_info_text(),
              (lines{"Project Name      : ZV4304SF_102A", "ROM Information   : k303 102", "ROM Version       : 0200"}));
    // The ROM version is a constant of its own: this model reads 0106 while its version name says
    // V1.1.
    EXPECT_EQ(model(zv_test::kw6301_001_key)->device_rom_info_text(),
              (lines{"Project Name      : ZV4502S_001_MHS", "ROM Information   : k301_SPK02",
                     "ROM Version       : 0106"}));
    // For this model the text lines and the record disagree, so neither may be derived from the
    // other.
    const handle<dutbase_type> text_and_record_differ = model(0x07E18A29);
    EXPECT_EQ(text_and_record_differ->device_rom_info_text().at(2), "ROM Version       : 0086");
    EXPECT_EQ(text_and_record_differ->device_rom_info(), (rom_record{"k304_nSPK01", 0, 1, 0, 1}));
}

TEST(chip_models, application_class_and_release)
{
    // Adding INT_MIN sets the top bit of the question, which lets a beta model answer yes: 0x10
    // alone is refused, 0x80000010 is accepted. The class bit must still match, so 0x1 fails both
    // ways.
    const handle<dutbase_type> beta_10 = model(0x06208A1C);   // mask 0x10, beta
    EXPECT_FALSE(beta_10->has_app_class(0x10));
    EXPECT_TRUE(beta_10->has_app_class(0x10 | INT_MIN));
    EXPECT_FALSE(beta_10->has_app_class(0x1));
    EXPECT_FALSE(beta_10->has_app_class(0x1 | INT_MIN));
    EXPECT_TRUE(model(0x06708A1D)->has_app_class(0x1));   // mask 0x1, released

    EXPECT_EQ(model(zv_test::kw6301_001_key)->app_class_number(), 1);
    // The number is not the bit position: mask 0x10 gives 2.
    EXPECT_EQ(model(0x06208A1C)->app_class_number(), 2);
    EXPECT_EQ(model(0x07208A1D)->app_class_number(), 6);

    for (const chip_model_row& row : chip_model_rows) {
        SCOPED_TRACE(row.class_name);
        const handle<dutbase_type> dut = model(row.device_key);
        EXPECT_TRUE(dut->device_is_known(false));
        // With true, only release level 2 counts as known; with false, every row does.
        EXPECT_EQ(dut->device_is_known(true), row.release_level == 2);
    }
}

TEST(chip_models, per_model_answers)
{
    int without_buck = 0;
    int i2c_eeprom = 0;
    int catalogue_ic_version = 0;
    for (const chip_model_row& row : chip_model_rows) {
        SCOPED_TRACE(row.class_name);
        const handle<dutbase_type> dut = model(row.device_key);
        const std::string project = row.project_name;
        // Searching with rfind from position 0 can match only at the start, which makes it a
        // prefix test.
        const bool single_speaker = project.rfind("ZV4504", 0) == 0 || project.rfind("ZV4505", 0) == 0 ||
                                    project.rfind("ZV4506", 0) == 0;
        EXPECT_EQ(row.uses_buck_mode, !single_speaker);
        without_buck += single_speaker;
        const bool line_203 = row.base == model_line::fw_kw6301_203_type;
        EXPECT_EQ(dut->eeprom_type(), line_203 ? 2 : 0);
        i2c_eeprom += line_203;
        EXPECT_TRUE(dut->device_has_ic_version());
        // The chip object says yes for every row, but the catalogue goes by bit 0x10000 of the
        // key: 0x0771A015 has it, 0x07C0A01E does not.
        EXPECT_EQ(device_has_ic_version(row.device_key), (row.device_key & 0x10000) != 0);
        catalogue_ic_version += device_has_ic_version(row.device_key);
    }
    // The totals catch a change that alters a row and the rule it is compared with together.
    EXPECT_EQ(without_buck, 6);
    EXPECT_EQ(i2c_eeprom, 9);
    EXPECT_EQ(catalogue_ic_version, 15);
    EXPECT_FALSE(device_has_ic_version(zv_test::kw6301_001_key));
    EXPECT_TRUE(device_has_ic_version(0x0771A015));
}

// The fixed answers of the three kinds of model.
TEST(chip_models, fixed_answers_by_kind)
{
    struct answers {
        std::uint32_t key;   // one model of the kind
        int flash_type, fw_line_kind, rom_generation;
        std::uint32_t family_word;
        bool audio_option, alt_txpower, auto_cal_pl3, mixer_dac;
    };
    // Rows fill the fields by position, and swapped neighbours of the same type would still
    // compile, so keep to the declaration order.
    const answers kinds[] = {
        {zv_test::kw6301_001_key, 1, 1, 3, 0x9E00, true, false, true, true},    // audio
        {0x07C0A01E, 2, 2, 2, 0xFFFF, false, true, false, false},  // zv4304/zv4305
        {0x0771A015, 2, 2, 2, 0xFFFF, false, true, true, true},    // jx7203
    };
    for (const answers& a : kinds) {
        SCOPED_TRACE(a.key);
        const handle<dutbase_type> dut = model(a.key);
        EXPECT_EQ(dut->eeprom_size(), 0x10000u);
        EXPECT_EQ(dut->eeprom_checksum_type(), 0xFFFF);
        EXPECT_EQ(dut->flash_type(), a.flash_type);
        EXPECT_EQ(dut->fw_line_kind(), a.fw_line_kind);
        EXPECT_TRUE(dut->pmu_option());
        EXPECT_EQ(dut->audio_option(), a.audio_option);
        EXPECT_FALSE(dut->device_aux_flag());
        EXPECT_EQ(dut->device_uses_alt_txpower_item(), a.alt_txpower);
        EXPECT_EQ(dut->device_rom_generation(), a.rom_generation);
        EXPECT_EQ(dut->device_family_word(), a.family_word);
        EXPECT_TRUE(dut->header_option());
        EXPECT_TRUE(dut->app_ui_option());
        EXPECT_EQ(dut->auto_cal_pl3(), a.auto_cal_pl3);
        EXPECT_FALSE(dut->manual_cal_vga());
        EXPECT_EQ(dut->manual_cal_mixer_dac(), a.mixer_dac);
        EXPECT_TRUE(dut->is_model_class());
    }
}

TEST(chip_models, buck_mode_is_left_alone_on_single_speaker_models)
{
    auto device = zvsim::vdut::virtual_dut::on_pty();
    for (const std::uint32_t key : {0x06208A1Cu, 0x07A08A1Du, 0x07308A1Du}) {
        const handle<dutbase_type> dut = s_dut_factory(device->port_name(), 115200, key);
        ASSERT_TRUE(dut->open());
        // Cleared after open(), so that only packets caused by the switch are counted.
        device->hci().clear_host_packets();
        // Success is reported although nothing goes out to the chip.
        EXPECT_TRUE(dut->switch_BUCK_mode());
        // The three models share one port, so each is closed before the next opens it.
        EXPECT_TRUE(device->hci().host_packets().empty());
        dut->close();
    }
}

}  // namespace
