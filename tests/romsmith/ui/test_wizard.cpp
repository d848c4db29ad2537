// The wizard offscreen: the pages with fake pickers and a recording prompt,
// and three whole runs clicking Next through the real engine.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>

#include <filesystem>

#include "romsmith/device_support.h"
#include "romsmith/msgcenter.h"
#include "romsmith/msgcenter_values.h"
#include "romsmith/ui/pages.h"
#include "romsmith/ui/sheet_conf.h"
#include "support/ext_data_fixtures.h"
#include "support/fake_picker.h"
#include "support/file_fixtures.h"
#include "support/fixed_version_date.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/romsmith_fixtures.h"
#include "support/scratch_dir.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/formats/e2p_readers.h"

namespace test_wizard {

using namespace zvbttool;
using namespace zvbttool::romsmith;
using ::romsmith::CSheetConf;
namespace ui = ::romsmith;
namespace fx = zv_test::romsmith;
namespace keys = msgcenter_keys;

// Drives a real CSheetConf. Member objects exist before SetUp runs, so the picker, the prompt, the
// output seams and the fixed version are in place when the sheet is built, and they outlive it
// because TearDown destroys the sheet first.
class wizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The centre outlives a single test, so it is emptied before the sheet is built; otherwise
        // the pages could start with the choices of the previous test.
        reset_msgcenter_for_tests();
        sheet = std::make_unique<CSheetConf>();
        sheet->show();
        settle();
    }
    void TearDown() override
    {
        // The sheet goes before the centre is emptied, so no page is left that could still use the
        // entries.
        sheet.reset();
        reset_msgcenter_for_tests();
    }

    // Handles the events waiting in the queue, so that what a click or a show has posted is done
    // before the test looks at the pages.
    static void settle() { QCoreApplication::processEvents(); }

    // Gives null when the id has no page or the page is of another class. The callers use the
    // result unchecked, so id and class must match.
    template <class Page>
    Page* page(int id) const
    {
        return dynamic_cast<Page*>(sheet->page(id));
    }

    bool next_enabled() const { return sheet->button(QWizard::NextButton)->isEnabled(); }
    // Qt ignores a click on a disabled button. With Next off this leaves the wizard on the same
    // page without an error, which is why the tests check currentId after clicking.
    void click_next()
    {
        sheet->button(QWizard::NextButton)->click();
        settle();
    }
    void click_back()
    {
        sheet->button(QWizard::BackButton)->click();
        settle();
    }

    // The event goes straight to the given widget and is handled before the call returns, so
    // keyboard focus plays no part.
    static void send_key(QWidget* to, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(to, &event);
    }
    // Takes capital letters A to Z: 'K' - 'A' is 10, and Qt::Key_A + 10 is Qt::Key_K. It sets the
    // Ctrl modifier but neither presses nor releases the Ctrl key itself, so two calls in a row go
    // on filling the same buffer.
    static void type_code(QWidget* to, const std::string& letters)
    {
        for (char c : letters) {
            send_key(to, QEvent::KeyPress, Qt::Key_A + (c - 'A'), Qt::ControlModifier);
            send_key(to, QEvent::KeyRelease, Qt::Key_A + (c - 'A'), Qt::ControlModifier);
        }
    }

    // Welcome -> merge type (0 or 1) -> default image -> merge list -> output path.
    void walk_to_output_page(const std::filesystem::path& container, const std::vector<std::string>& merge_files,
                             int merge_type)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the caller
        // carries on and its own checks may fail as well. Read the first failure.
        ASSERT_EQ(sheet->currentId(), ui::page_welcome);
        click_next();
        auto* types = page<ui::CPageSelType>(ui::page_sel_type);
        (merge_type == 1 ? types->ui_patch_button() : types->default_button())->click();
        settle();
        click_next();
        ASSERT_EQ(sheet->currentId(), ui::page_sel_def_bin);
        EXPECT_FALSE(next_enabled());
        // The answer must be queued before the page asks for a file. Here Next is off until a
        // default image has been loaded.
        picker.answers.push_back(container.string());
        auto* def = page<ui::CPageSelDefBin>(ui::page_sel_def_bin);
        def->OnBrowse();
        ASSERT_TRUE(next_enabled());
        click_next();
        ASSERT_EQ(sheet->currentId(), ui::page_add_file);
        // One entry answers one dialog for several files, so the whole list goes in as a single
        // element.
        picker.many_answers.push_back(merge_files);
        page<ui::CPageAddFile>(ui::page_add_file)->OnAddFromFile();
        click_next();
        ASSERT_EQ(sheet->currentId(), ui::page_set_out_path);
    }

    // Choosing the file is the step that picks the tail of pages and can raise a refusal, so tests
    // look at tail() and the prompt after this call.
    void pick_output(const std::string& path)
    {
        picker.answers.push_back(path);
        page<ui::CPageSetOutPath>(ui::page_set_out_path)->OnOutputFile();
        settle();
    }

    zv_test::scratch_dir scratch;
    zv_test::fake_picker picker;
    // Keeps each message with its text and caption, so a test can check what the user would have
    // been told, or that nothing was said.
    zv_test::recording_prompt prompt;
    fx::fixed_output_seams seams;
    // Supplies the version that the title test expects, so the result does not depend on the
    // build.
    zv_test::fixed_version_date version{"2.0.0.1", {2024, 1, 2, 3, 4, 5, 6}};
    std::unique_ptr<CSheetConf> sheet;
};

TEST_F(wizard, title_and_welcome_buttons)
{
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Romsmith Ver:2.0.0.1"));
    EXPECT_EQ(sheet->buttonText(QWizard::NextButton), QStringLiteral("Next (&N)"));
    // Merge type 0 is in the centre before any click, so a user who just presses Next has made a
    // valid choice.
    EXPECT_EQ(msgcenter_get_size(keys::merge_type), 0);
}

// QDialog closes on Escape by default, which would throw away the user's choices. The sheet has to
// hold that back while the Cancel button keeps working.
TEST_F(wizard, escape_on_the_first_page_leaves_the_wizard_open)
{
    sheet->show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sheet.get(), &escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    sheet->button(QWizard::CancelButton)->click();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(wizard, access_code_and_f4_with_a_wrong_letter)
{
    click_next();
    auto* types = page<ui::CPageSelType>(ui::page_sel_type);
    QWidget* radio = types->default_button();
    EXPECT_TRUE(types->ui_patch_button()->isEnabled());
    send_key(radio, QEvent::KeyPress, Qt::Key_F4);
    EXPECT_FALSE(types->ui_patch_button()->isEnabled());

    send_key(radio, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    type_code(radio, "KVJ");  // a wrong letter: the buffer differs until Ctrl is released
    type_code(radio, "QJ");
    EXPECT_FALSE(types->ui_patch_button()->isEnabled());
    // Ctrl has been held all along, so the buffer now reads KVJQJKVQJ. It ends in the right code
    // but is compared as a whole, so nothing unlocks until Ctrl has been released.
    type_code(radio, "KVQJ");
    EXPECT_FALSE(types->ui_patch_button()->isEnabled());
    send_key(radio, QEvent::KeyRelease, Qt::Key_Control);
    // The same keys now go to the page instead of a radio button on it: the code has to work
    // wherever the key event arrives.
    send_key(types, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    type_code(types, "KVQJ");
    EXPECT_TRUE(types->ui_patch_button()->isEnabled());
    send_key(types, QEvent::KeyRelease, Qt::Key_Control);
}

TEST_F(wizard, tail_stays_until_a_new_output_file_is_chosen)
{
    const auto container = scratch.file("default.bin");
    ASSERT_TRUE(fx::write_default_container(container, fx::default_image(fx::plain_key, 0x10000)));
    const auto text = scratch.file("a.txt");
    ASSERT_TRUE(fx::write_text_file(text, fx::plain_key, {{0x300, {1}}}));
    walk_to_output_page(container, {text.string()}, 1);
    EXPECT_FALSE(next_enabled());
    // A patch output does not ask for the company, so the field is hidden; it comes back further
    // down when the type is a container.
    EXPECT_FALSE(page<ui::CPageSetOutPath>(ui::page_set_out_path)->company_edit()->isVisible());
    pick_output(scratch.file("p.ipf").string());
    EXPECT_EQ(sheet->tail(), page_tail::ipf);
    EXPECT_TRUE(next_enabled());

    // Three steps back: merge list, default image, merge type.
    for (int i = 0; i < 3; ++i)
        click_back();
    ASSERT_EQ(sheet->currentId(), ui::page_sel_type);
    page<ui::CPageSelType>(ui::page_sel_type)->default_button()->click();
    settle();
    // The default image and the merge list are still valid, so Next is enabled on the way without
    // choosing anything again.
    for (int i = 0; i < 3; ++i)
        click_next();
    ASSERT_EQ(sheet->currentId(), ui::page_set_out_path);
    auto* out = page<ui::CPageSetOutPath>(ui::page_set_out_path);
    EXPECT_EQ(sheet->tail(), page_tail::ipf);  // still the patch pages
    EXPECT_FALSE(next_enabled());
    // The old path named a patch file, so after the change of type it is cleared and Next stays
    // off until a new file is chosen.
    EXPECT_TRUE(out->path_edit()->text().isEmpty());
    EXPECT_EQ(out->company_edit()->text(), QStringLiteral("Company"));
    EXPECT_TRUE(out->company_edit()->isVisible());
    // Choosing the file works the tail out again, this time for merge type 0.
    pick_output(scratch.file("img.bin").string());
    EXPECT_EQ(sheet->tail(), page_tail::bin);
    EXPECT_TRUE(next_enabled());
}

// Both containers carry the same device key, so a page that compared just the key would miss the
// change and keep showing files of the first image.
TEST_F(wizard, merge_list_page_reloads_after_another_default_image_of_the_same_device)
{
    auto image = fx::default_image(fx::plain_key, 0x10000);
    image.txt_files = {fx::text_image("old.txt", fx::plain_key, {{0x300, {1}}})};
    const auto first = scratch.file("first.bin");
    ASSERT_TRUE(fx::write_default_container(first, image));
    image.txt_files = {fx::text_image("new.txt", fx::plain_key, {{0x300, {1}}})};
    const auto second = scratch.file("second.bin");
    ASSERT_TRUE(fx::write_default_container(second, image));

    click_next();
    click_next();
    picker.answers.push_back(first.string());
    page<ui::CPageSelDefBin>(ui::page_sel_def_bin)->OnBrowse();
    click_next();
    // The page object stays the same when the wizard moves back and forward, so this pointer is
    // used again after the second image is loaded.
    auto* files = page<ui::CPageAddFile>(ui::page_add_file);
    ASSERT_EQ(files->upper_list()->topLevelItemCount(), 1);
    EXPECT_EQ(files->upper_list()->topLevelItem(0)->text(0), QStringLiteral("bin://old.txt:00"));
    // Files offered in the upper list do not count: Next needs at least one row in the merge list.
    EXPECT_FALSE(next_enabled());
    files->upper_list()->setCurrentItem(files->upper_list()->topLevelItem(0));
    files->OnMoveToMergeList();
    EXPECT_TRUE(next_enabled());
    // The same path twice in one pick adds one row, which makes two together with old.txt.
    picker.many_answers.push_back({"/x/a.txt", "/x/a.txt"});
    files->OnAddFromFile();
    ASSERT_EQ(files->merge_list()->topLevelItemCount(), 2);

    click_back();
    picker.answers.push_back(second.string());
    page<ui::CPageSelDefBin>(ui::page_sel_def_bin)->OnBrowse();
    click_next();
    ASSERT_EQ(files->merge_list()->topLevelItemCount(), 1);  // the old image's stored file left
    EXPECT_EQ(files->merge_list()->topLevelItem(0)->text(0), QStringLiteral("/x/a.txt"));
    ASSERT_EQ(files->upper_list()->topLevelItemCount(), 1);
    EXPECT_EQ(files->upper_list()->topLevelItem(0)->text(0), QStringLiteral("bin://new.txt:00"));
    // Removing the last row empties the merge list and turns Next off again, although new.txt is
    // still on offer.
    files->merge_list()->setCurrentItem(files->merge_list()->topLevelItem(0));
    files->OnRemove();
    EXPECT_FALSE(next_enabled());
}

TEST_F(wizard, output_page_refusals)
{
    auto image = fx::default_image(fx::ext_key, 0x10000);
    // A block head followed by identity 0: the block is found, but its identity is refused.
    const byte_vector block = {0x01, 0x00, 0x00, 0x04, 0, 0, 0, 0};
    std::copy(block.begin(), block.end(), image.header.data.begin() + 0xA00);
    const auto container = scratch.file("default.bin");
    ASSERT_TRUE(fx::write_default_container(container, image));
    // The text file named here is not created. The list takes a path without needing the file, and
    // the refusal comes from the default image.
    walk_to_output_page(container, {scratch.file("none.txt").string()}, 1);
    pick_output(scratch.file("p.ipf").string());
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Merge Bin Content Not Correct");
    EXPECT_EQ(prompt.calls[0].caption, L"Romsmith");
    // After a refusal there is no tail to go on with and Next is off, yet the chosen path stays
    // visible in the field.
    EXPECT_FALSE(sheet->tail());
    EXPECT_FALSE(next_enabled());
    EXPECT_EQ(page<ui::CPageSetOutPath>(ui::page_set_out_path)->path_edit()->text().toStdString(),
              scratch.file("p.ipf").string());
}

TEST_F(wizard, failed_generation_returns_to_the_default_image_page)
{
    const auto container = scratch.file("default.bin");
    ASSERT_TRUE(fx::write_default_container(container, fx::default_image(fx::plain_key, 0x10000)));
    const auto text = scratch.file("a.txt");
    ASSERT_TRUE(fx::write_text_file(text, fx::plain_key, {{0x300, {1}}}));
    const auto other = scratch.file("b.txt");
    ASSERT_TRUE(fx::write_text_file(other, fx::plain_key, {{0x300, {2}}}));  // the same address twice
    // Both files write to 0x300, once 1 and once 2. The list accepts them, and the clash comes up
    // when the merge runs.
    walk_to_output_page(container, {text.string(), other.string()}, 0);
    pick_output(scratch.file("img.bin").string());
    click_next();
    ASSERT_EQ(sheet->currentId(), ui::page_generate);
    EXPECT_EQ(sheet->buttonText(QWizard::NextButton), QStringLiteral("Generate (&G)"));
    // On this page Next starts the generation instead of just turning the page.
    click_next();
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    // Searches for the part that matters, since the message may hold more text around it.
    EXPECT_NE(prompt.calls[0].text.find(L"Merge fail:The 0300 address is replicated"), std::wstring::npos);
    // The failure leads back to the default image page, not to the page before, and the button
    // gets its usual label again.
    EXPECT_EQ(sheet->currentId(), ui::page_sel_def_bin);
    EXPECT_EQ(sheet->buttonText(QWizard::NextButton), QStringLiteral("Next (&N)"));
}

TEST_F(wizard, a_patch_without_calibration_items_skips_the_calibration_page)
{
    const auto container = scratch.file("default.bin");
    ASSERT_TRUE(fx::write_default_container(container, fx::default_image(fx::plain_key, 0x10000)));
    // The one changed byte, at 0x300, lies in no calibration item, so there is nothing to tick and
    // the page would be empty.
    const auto text = scratch.file("a.txt");
    ASSERT_TRUE(fx::write_text_file(text, fx::plain_key, {{0x300, {1}}}));
    walk_to_output_page(container, {text.string()}, 1);
    pick_output(scratch.file("p.ipf").string());
    click_next();
    click_next();
    ASSERT_TRUE(prompt.calls.empty());
    EXPECT_EQ(sheet->currentId(), ui::page_finish);
    EXPECT_TRUE(std::filesystem::exists(scratch.file("p.ipf")));
    // Going back and choosing the output again puts the calibration page back on the road.
    EXPECT_EQ(sheet->next_after(ui::page_generate), ui::page_finish);
    // Sets up the patch tail afresh. The skip belongs to one generation and must not survive it,
    // because the next merge may contain calibration items.
    sheet->SetTailPagesIpf();
    EXPECT_EQ(sheet->next_after(ui::page_generate), ui::page_sel_out_ipf_info);
}

// ---- Whole runs -----------------------------------------------------------------------------

TEST_F(wizard, plain_device_container_with_a_text_file_and_a_patch)
{
    const auto container = scratch.file("default.bin");
    ASSERT_TRUE(fx::write_default_container(container, fx::default_image(fx::plain_key, 0x10000)));
    const auto text = scratch.file("a.txt");
    ASSERT_TRUE(fx::write_text_file(text, fx::plain_key, {{0x300, {1, 2, 3}}}));
    const auto patch = scratch.file("b.ipf");
    ASSERT_TRUE(fx::write_patch_file(patch, fx::plain_key, {fx::data_entry(0x400, {9, 9})}));
    walk_to_output_page(container, {text.string(), patch.string()}, 0);
    const auto out = scratch.file("img.bin").string();
    pick_output(out);
    // Replaces the company taken from the default image; the header of the written file must carry
    // the edited text.
    page<ui::CPageSetOutPath>(ui::page_set_out_path)->company_edit()->setText(QStringLiteral("Line Co"));
    click_next();
    ASSERT_EQ(sheet->currentId(), ui::page_generate);
    click_next();
    // Googletest evaluates the streamed text just when the assertion fails, so calls[0] is not
    // touched while the list is empty.
    ASSERT_TRUE(prompt.calls.empty()) << to_multibyte(prompt.calls[0].text);
    ASSERT_EQ(sheet->currentId(), ui::page_finish);
    auto* finish = page<ui::CPageFinish>(ui::page_finish);
    // The checksum is read from the centre rather than fixed in the test. It also forms the file
    // names: img.bin is written as img_ plus four hex digits, with a text file of the same name
    // beside it.
    const auto checksum = static_cast<std::uint32_t>(msgcenter_get_size(keys::written_checksum));
    const auto name = format_string("img_%04X", checksum);
    EXPECT_EQ(finish->files_label()->text().toStdString(), name + ".bin\r\n" + name + ".txt\r\n");
    EXPECT_EQ(finish->checksum_label()->text().toStdString(), format_string("%04X", checksum));

    bin_image written;
    ASSERT_TRUE(e2pfile::parse_bin(zv_test::to_bytes(zv_test::scratch_dir::read(scratch.file(name + ".bin"))), written));
    EXPECT_EQ(written.header.company, "Line Co");
    // The last byte of each input is checked: 0x302 is the third byte of the text file's run,
    // 0x401 the second of the patch's. A run cut short would show here.
    EXPECT_EQ(written.header.data[0x302], 3);
    EXPECT_EQ(written.header.data[0x401], 9);
    // Besides merging their bytes, the container keeps the two input files themselves.
    ASSERT_EQ(written.txt_files.size(), 1u);
    ASSERT_EQ(written.ipf_files.size(), 1u);
    EXPECT_FALSE(written.ipf_files[0].lines.empty());
    e2p_image report;
    // The text written beside the container must itself load as a text image.
    EXPECT_TRUE(e2pfile::load_txt(zv_test::wide_path(scratch.file(name + ".txt")), report));
}

TEST_F(wizard, patch_output_without_an_unticked_calibration_item)
{
    const auto dropped = zvbtdev::eeprom_item_location(3001, fx::plain_key);
    const auto kept = zvbtdev::eeprom_item_location(6001, fx::plain_key);
    const auto container = scratch.file("default.bin");
    ASSERT_TRUE(fx::write_default_container(container, fx::default_image(fx::plain_key, 0x10000)));
    const auto text = scratch.file("a.txt");
    // Three runs: one item to drop, one to keep, and 0x300, which belongs to neither and must stay
    // whatever is ticked.
    ASSERT_TRUE(fx::write_text_file(
        text, fx::plain_key, {{dropped.address, {0x11}}, {kept.address, {0x22, 0x23}}, {0x300, {0x33}}}));
    walk_to_output_page(container, {text.string()}, 1);
    const auto out = scratch.file("p.ipf").string();
    pick_output(out);
    click_next();
    ASSERT_EQ(sheet->currentId(), ui::page_generate);
    click_next();
    ASSERT_TRUE(prompt.calls.empty());
    ASSERT_EQ(sheet->currentId(), ui::page_sel_out_ipf_info);
    auto* list = page<ui::CPageSelOutIpfInfo>(ui::page_sel_out_ipf_info)->check_list();
    // The run at 0x300 adds no row, so the list has just the two items found in the merge.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdWString(), get_cal_param_names(3001));  // in the device's item order
    EXPECT_EQ(list->item(1)->text().toStdWString(), get_cal_param_names(6001));
    // The first item is left as the page shows it, unticked, so its byte must be missing from the
    // patch.
    list->item(1)->setCheckState(Qt::Checked);
    click_next();
    ASSERT_EQ(sheet->currentId(), ui::page_finish);
    EXPECT_EQ(page<ui::CPageFinish>(ui::page_finish)->files_label()->text(), QStringLiteral("p.ipf\r\n"));
    EXPECT_FALSE(page<ui::CPageFinish>(ui::page_finish)->checksum_label()->isVisible());

    ipf_patch written;
    ASSERT_TRUE(e2pfile::load_ipf(zv_test::wide_path(out), written));
    // Spreads the entries out to single bytes, so the checks hold however the writer splits the
    // data into entries.
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (const auto& entry : written.entries)
        for (std::size_t i = 0; i < entry.data.size(); ++i)
            bytes[entry.address + static_cast<std::uint32_t>(i)] = entry.data[i];
    // Uses count because indexing the map would insert a 0 and could not tell a missing byte from
    // a stored zero.
    EXPECT_EQ(bytes.count(dropped.address), 0u);
    EXPECT_EQ(bytes[kept.address], 0x22);
    EXPECT_EQ(bytes[kept.address + 1], 0x23);
    EXPECT_EQ(bytes[0x300], 0x33);
}

TEST_F(wizard, extension_data_device_container)
{
    namespace ext = zv_test::ext;
    const auto container = scratch.file("default.bin");
    const auto image = fx::default_image(fx::ext_key, 0x10000);
    ASSERT_TRUE(fx::write_default_container(container, image));
    const auto text = scratch.file("a.txt");
    ASSERT_TRUE(ext::write_ext_text_file(text, fx::device_header_lines(fx::ext_key), {{0x300, {5, 6}}},
                                         {ext::dev_id(fx::ext_key), ext::ability({{0x0001, 1}}), ext::ender()}));
    // The merged length the merge engine gives for these inputs.
    e2p_image loaded;
    ASSERT_TRUE(e2pfile::load_txt(zv_test::wide_path(text), loaded));
    kw6301::ext_merge_context context;
    // Feeds the engine the same image and text file that the wizard gets below, so the two lengths
    // can be compared without a fixed number.
    context.set_default_image(image.base_header.data, fx::ext_key);
    ASSERT_TRUE(context.add_ext_file(text.string(),
                                     kw6301::read_ext_data_file(text.string(), e2pfile::image_diff_map(loaded.cells))));
    std::vector<std::uint16_t> cells;
    // This call must come before merged_length is read further down; the cells themselves are not
    // used.
    ASSERT_TRUE(context.merge_ext_image(cells));

    walk_to_output_page(container, {text.string()}, 0);
    pick_output(scratch.file("ext.bin").string());
    // The default image has extension data and merge type is 0, so the run goes through the
    // page_ext_generate page instead of page_generate.
    EXPECT_EQ(sheet->tail(), page_tail::ext_bin);
    click_next();
    ASSERT_EQ(sheet->currentId(), ui::page_ext_generate);
    click_next();
    ASSERT_TRUE(prompt.calls.empty()) << to_multibyte(prompt.calls[0].text);
    ASSERT_EQ(sheet->currentId(), ui::page_finish);
    bin_image written;
    // The path comes from the centre because the name on disk need not be the one picked.
    ASSERT_TRUE(e2pfile::parse_bin(
        zv_test::to_bytes(zv_test::scratch_dir::read(msgcenter_get_string(keys::written_image_path))), written));
    // The container records the length of the merged extension data in this word, so it must equal
    // what the engine gave above.
    EXPECT_EQ(written.v4_word, context.merged_length);
    // The second byte of the {5, 6} run at 0x300, which shows that ordinary data is merged along
    // with the extension data.
    EXPECT_EQ(written.header.data[0x301], 6);
}

}  // namespace
