// The GPIO page's decisions: pin names and mask texts both ways, the pins an
// item offers, its connection lines read into rows and written back.

#include <gtest/gtest.h>

#include "scribbet/gpio_model.h"
#include "scribbet/keywords.h"

namespace test_gpio_model {

using namespace zvbttool::scribbet;

// A GPIO item as the definition reader leaves it: the test pins and the
// TESTDATA parameter with its lines and defaults.
param_handle gpio_item(const std::wstring& pins, const text_list& lines, bool selected = true)
{
    param_handle item = CInfoParamBox::Create(L"250");
    param_handle pins_param = CInfoParamBox::Create(L"PARAM1");
    pins_param->AddItem(kw::MSFNAME, std::wstring(L"TestPins"));
    pins_param->AddItem(kw::UITITLE, std::wstring(L"Test Pins"));
    pins_param->AddItem(kw::P_VALUE, pins);
    param_handle data = CInfoParamBox::Create(L"PARAM2");
    data->AddItem(kw::MSFNAME, std::wstring(kw::TESTDATA));
    data->AddItem(kw::TESTDATA_EXTDATA_PVALUE, lines);
    // Each line is output mask, input mask and connection digit, so this default reads as P00 to
    // P01, open.
    data->AddItem(kw::TESTDATA_EXTDATA_PDEFAULT, text_list{L"00000001 00000002 0"});
    // Starts false, so a true value read later comes from an edit in the model.
    data->AddItem(kw::TESTDATA_EXTDATA_RELOAD, false);
    item->AddChild(pins_param);
    item->AddChild(data);
    item->AddItem(kw::P_PARAM_NAMES, text_list{L"PARAM1", L"PARAM2"});
    item->AddItem(kw::MPSELECT, selected);
    item->AddItem(kw::SHOWTYPE, std::wstring(kw::GPIO));
    return item;
}

// Looks in the item the test holds. The model works on that same box and not on a copy, so its
// edits show here at once, before TakeItem is called.
bool reload_of(const param_handle& item)
{
    param_handle data;
    bool reload = false;
    item->GetChild(L"PARAM2", data);
    data->GetChildValue(kw::TESTDATA_EXTDATA_RELOAD, reload);
    return reload;
}

// Gives the lines stored in the item, which can lag behind the model's rows until TakeItem writes
// them.
text_list lines_of(const param_handle& item)
{
    param_handle data;
    text_list lines;
    item->GetChild(L"PARAM2", data);
    data->GetChildValue(kw::TESTDATA_EXTDATA_PVALUE, lines);
    return lines;
}

TEST(GpioPortNames, NameAndMaskTextAreInverses)
{
    struct row {
        std::uint64_t mask;
        const wchar_t* name;
        unsigned bits;
        const wchar_t* text;
    };
    // Bits 0 to 31 are P pins named by port and bit, eight to a port: bit 31 is 3 * 8 + 7, so P37.
    // Bits 32 to 63 are SI pins numbered from 32: bit 41 gives SI9. The mask text is padded to one
    // hex digit per four bits, so the same pin P02 has 8 digits at 32 bits and 16 at 64.
    const row rows[] = {
        {0x1, L"P00", 32, L"00000001"},
        {0x4, L"P02", 32, L"00000004"},
        {0x80000000u, L"P37", 32, L"80000000"},
        {0x4, L"P02", 64, L"0000000000000004"},
        {std::uint64_t{1} << 32, L"SI0", 64, L"0000000100000000"},
        {std::uint64_t{1} << 41, L"SI9", 64, L"0000020000000000"},
        {std::uint64_t{1} << 44, L"SI12", 64, L"0000100000000000"},
        {std::uint64_t{1} << 63, L"SI31", 64, L"8000000000000000"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(PortName(r.mask), r.name) << r.text;
        EXPECT_EQ(PortMaskText(r.name, r.bits), r.text) << r.name;
    }
}

TEST(GpioPortNames, RefusedNamesAndMasks)
{
    // A name stands for exactly one pin: 0 has no bit set, while 3 and 0x8001 have two each.
    for (std::uint64_t mask : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{0x8001}})
        EXPECT_EQ(PortName(mask), L"") << mask;
    // Names must match exactly. P08 has a bit above 7, P40 a port above 3, SI32 is one past the
    // last pin, SI01 has a leading zero, and lower case p00 is not accepted.
    for (const wchar_t* name : {L"", L"P", L"P4", L"P08", L"P40", L"P001", L"SI", L"SI32", L"SI01", L"SIX", L"SI1a",
                                L"Q00", L"p00"})
        EXPECT_EQ(PortMaskText(name, 64), L"") << name;
    // A 32-bit mask cannot hold an SI pin.
    EXPECT_EQ(PortMaskText(L"SI0", 32), L"");
}

TEST(GpioModel, TestPinsOfferTheirSetBits)
{
    gpio_model model;
    std::vector<std::wstring> messages;
    ASSERT_TRUE(model.SetItem(gpio_item(L"0F", {}), messages));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(model.title(), L"Test Pins");
    ASSERT_EQ(model.pins().size(), 4u);
    EXPECT_EQ(model.pins().front().name, L"P00");
    EXPECT_EQ(model.pins().back().name, L"P03");
    EXPECT_TRUE(model.editable());

    // Nine characters or more: 16-digit masks.
    ASSERT_TRUE(model.SetItem(gpio_item(L"100000001", {}), messages));
    ASSERT_EQ(model.pins().size(), 2u);
    EXPECT_EQ(model.pins()[1].name, L"SI0");
    // The two numbers are positions in pins(), not bit numbers: 1 is SI0, the second pin offered.
    // The true asks for Short, written as the final 1.
    model.OnBnClickedAdd(0, 1, true);
    param_handle out;
    std::wstring message;
    ASSERT_TRUE(model.TakeItem(out, message));
    EXPECT_EQ(lines_of(out), (text_list{L"0000000000000001 0000000100000000 1"}));
}

TEST(GpioModel, StoredLineShowsAndComesBackUnchanged)
{
    const param_handle item = gpio_item(L"FF", {L"00000004 00000010 1", L"00000001 00000002 0"});
    gpio_model model;
    std::vector<std::wstring> messages;
    ASSERT_TRUE(model.SetItem(item, messages));
    ASSERT_EQ(model.rows().size(), 2u);
    EXPECT_EQ(model.rows()[0].output, L"P02");
    EXPECT_EQ(model.rows()[0].input, L"P04");
    EXPECT_EQ(model.rows()[0].connect, L"Short");
    EXPECT_EQ(model.rows()[1].connect, L"Open");
    param_handle out;
    std::wstring message;
    ASSERT_TRUE(model.TakeItem(out, message));
    // The item comes back as the same box, not a copy.
    EXPECT_EQ(out, item);
    EXPECT_EQ(lines_of(item), (text_list{L"00000004 00000010 1", L"00000001 00000002 0"}));
    EXPECT_FALSE(reload_of(item));
}

TEST(GpioModel, SiPinsRoundTrip)
{
    // 0x20000000000 is bit 41 and 0x100000000000 is bit 44, so the first line joins SI9 and SI12;
    // the top bit in the second line is SI31.
    const text_list lines = {L"0000020000000000 0000100000000000 1", L"8000000000000000 0000000000000001 0"};
    const param_handle item = gpio_item(L"FFFFFFFFFFFFFFFF", lines);
    gpio_model model;
    std::vector<std::wstring> messages;
    ASSERT_TRUE(model.SetItem(item, messages));
    ASSERT_EQ(model.pins().size(), 64u);
    EXPECT_EQ(model.rows()[0].output, L"SI9");
    EXPECT_EQ(model.rows()[0].input, L"SI12");
    EXPECT_EQ(model.rows()[1].output, L"SI31");
    param_handle out;
    std::wstring message;
    ASSERT_TRUE(model.TakeItem(out, message));
    EXPECT_EQ(lines_of(item), lines);
}

TEST(GpioModel, EditsMarkTheReloadAndAnEmptyListIsRefused)
{
    const param_handle item = gpio_item(L"0F", {L"00000001 00000002 0"});
    gpio_model model;
    std::vector<std::wstring> messages;
    ASSERT_TRUE(model.SetItem(item, messages));
    std::wstring message;
    // Without a selected row nothing is deleted, so the reload must stay unmarked.
    EXPECT_FALSE(model.OnBnClickedDel(std::nullopt, message));
    EXPECT_EQ(message, L"Please Select GPIO Test Script To Delete !");
    EXPECT_FALSE(reload_of(item));
    // The delete marks the reload at once, while the stored line stays in the item until a take
    // succeeds.
    ASSERT_TRUE(model.OnBnClickedDel(0, message));
    EXPECT_TRUE(reload_of(item));
    param_handle out;
    EXPECT_FALSE(model.TakeItem(out, message));
    EXPECT_EQ(message, L"Not Allow Zero GPIO Test");
    EXPECT_FALSE(out);
    EXPECT_EQ(lines_of(item).size(), 1u);  // the refused take wrote nothing

    // The default line brings back one row, P00 to P01, after the list was emptied.
    ASSERT_TRUE(model.OnBnClickedDefault(messages));
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.rows()[0].input, L"P01");
    model.OnBnClickedClear();
    EXPECT_TRUE(model.rows().empty());
}

TEST(GpioModel, DefaultMarksTheReload)
{
    // A stored block (as a save or a loaded script leaves it) is written again
    // unless the reload is marked: DEFAULT must mark it like ADD, DEL and CLEAR.
    const param_handle item = gpio_item(L"0F", {L"00000004 00000008 1"});
    gpio_model model;
    std::vector<std::wstring> messages;
    ASSERT_TRUE(model.SetItem(item, messages));
    EXPECT_FALSE(reload_of(item));
    ASSERT_TRUE(model.OnBnClickedDefault(messages));
    EXPECT_TRUE(reload_of(item));
    param_handle out;
    std::wstring message;
    ASSERT_TRUE(model.TakeItem(out, message));
    EXPECT_EQ(lines_of(item), (text_list{L"00000001 00000002 0"}));
}

TEST(GpioModel, MissingTitleOrBadStoredPinIsShown)
{
    // Mask 00000003 has two bits and so no pin name. SetItem still succeeds and only reports it,
    // but TakeItem then refuses, because the row has no output name that turns back into a mask.
    param_handle item = gpio_item(L"0F", {L"00000003 00000001 1"});
    gpio_model model;
    std::vector<std::wstring> messages;
    ASSERT_TRUE(model.SetItem(item, messages));
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"Can Not Get GPIO Port Name!"}));
    param_handle out;
    std::wstring message;
    EXPECT_FALSE(model.TakeItem(out, message));
    EXPECT_EQ(message, L"Can Not Get GPIO Port HEX String !");

    param_handle pins;
    item->GetChild(L"PARAM1", pins);
    // The handle refers to the child inside the item, so removing the title here changes the item
    // given to SetItem below.
    pins->RemoveChild(kw::UITITLE);
    messages.clear();
    EXPECT_FALSE(model.SetItem(item, messages));
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"Can Not Get GPIO Testpins Title !"}));
    EXPECT_FALSE(model.SetItem(param_handle(), messages));
}

TEST(GpioModel, ItemNotSelectedIsReadOnly)
{
    gpio_model model;
    std::vector<std::wstring> messages;
    // An item that is not selected still loads; only editing is off.
    ASSERT_TRUE(model.SetItem(gpio_item(L"0F", {}, false), messages));
    EXPECT_FALSE(model.editable());
}

}  // namespace
