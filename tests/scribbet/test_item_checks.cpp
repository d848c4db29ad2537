/*
 * Feeds the per-item parameter checks with small hand-built boxes and compares their exact
 * messages, where an empty message means the item passed. A check sees its own box plus the tree
 * of the other items, which matters for the memory size check because it reads item 10. The
 * closing group works on a shared fixture instead, since its function both compares two items and
 * rewrites the stored script line of one. Expected texts quote parameter values as they were
 * typed, so a change in number formatting breaks the cases.
 */
#include <gtest/gtest.h>

#include "scribbet/ini_file.h"
#include "scribbet/item_checks.h"
#include "scribbet/param_lookup.h"
#include "tree_builder.h"

namespace test_item_checks {

using namespace scribbet_test;

const param_handle no_items;

// Presets a stale message so that a passing check has to clear it, and ties the two results
// together: true must come with an empty text and false with a filled one.
std::wstring run(bool (*check)(const param_handle&, const param_handle&, std::wstring&), const param_handle& box,
                 const param_handle& items = no_items)
{
    std::wstring error = L"old";
    const bool ok = check(items, box, error);
    EXPECT_EQ(ok, error.empty()) << error;
    return error;
}

TEST(ItemChecks, MaxMinDelta)
{
    struct row {
        const wchar_t *max, *min, *gap;
        const wchar_t* message;
    };
    // The difference must be strictly greater than the gap: 2 - 1.5 = 0.5 fails against 0.5 and
    // passes against 0.499. The minimum also has a floor of its own, inclusive at 1.1, so 1.05
    // fails although 1.8 - 1.05 = 0.75 clears the gap of 0.2.
    const row rows[] = {
        {L"2", L"1.5", L"0.5", L"LIMIT_MAX: 2 - LIMIT_MIN: 1.5<=0.5!"},
        {L"2", L"1.5", L"0.499", L""},
        {L"1.6", L"1.9", L"0.1", L"LIMIT_MAX: 1.6 - LIMIT_MIN: 1.9<=0.1!"},
        {L"1.8", L"1.05", L"0.2", L"LIMIT_MIN: 1.05 < 1.1V !"},
        {L"1.8", L"1.1", L"0.2", L""},
    };
    for (const row& r : rows) {
        const param_handle box = make_item(
            L"1375", {{L"LIMIT_MAX", text(r.max)}, {L"LIMIT_MIN", text(r.min)}, {L"MAX_MIN_DELTA", text(r.gap)}});
        EXPECT_EQ(run(check_limit_delta, box), r.message) << r.max << L" " << r.min;
    }
    EXPECT_EQ(run(check_limit_delta, make_item(L"1375", {{L"LIMIT_MAX", text(L"2")}})), L"Get LIMIT MIN value fail !");
    EXPECT_EQ(run(check_limit_delta, make_item(L"1375", {})), L"Get LIMIT MAX value fail !");
    EXPECT_EQ(run(check_limit_delta, make_item(L"1375", {{L"LIMIT_MAX", text(L"2")}, {L"LIMIT_MIN", text(L"1")}})),
              L"Get LIMIT_DELTA value fail  !");

    // The second triple of a pair check runs after the first passed.
    const param_handle pfm = make_item(L"1185", {{L"PFM_MAX", text(L"2")},
                                                 {L"PFM_MIN", text(L"1.2")},
                                                 {L"PFM_MAX_MIN_DELTA", text(L"0.1")},
                                                 {L"PWM_MAX", text(L"2")},
                                                 {L"PWM_MIN", text(L"1.0")},
                                                 {L"PWM_MAX_MIN_DELTA", text(L"0.1")}});
    // The first triple gives 2 - 1.2 = 0.8 and passes. The message uses the same generic label for
    // both triples, so the quoted 1.0 is what shows that the second one failed.
    EXPECT_EQ(run(check_pfm_pwm_limits, pfm), L"LIMIT_MIN: 1.0 < 1.1V !");
}

TEST(ItemChecks, MaxMinGapAndPowerLevels)
{
    // Varies level 3 alone; the other five pairs stay at 10 and 5 and so cannot cause the failure.
    auto pl = [](const wchar_t* max, const wchar_t* min) {
        std::vector<param_spec> params;
        for (int i = 0; i < 6; ++i) {
            params.push_back({L"PL" + std::to_wstring(i) + L"_MAX", text(i == 3 ? max : L"10")});
            params.push_back({L"PL" + std::to_wstring(i) + L"_MIN", text(i == 3 ? min : L"5")});
        }
        return make_item(L"2680", params);
    };
    // Here a difference equal to the limit is enough: 3 - 2 = 1 passes, unlike the strict gap test
    // above.
    EXPECT_EQ(run(check_pl_limits, pl(L"3", L"2")), L"");
    EXPECT_EQ(run(check_pl_limits, pl(L"2", L"3")), L"LIMIT_MAX: 2 - LIMIT_MIN: 3< 1 !");

    struct row {
        const wchar_t *higher, *lower;
        bool ok;
    };
    // The accepted span is wider than the message says: 2.501 and 7.25 pass, while exactly 2.5 and
    // 7.5 fail. The order of the two values counts, since 0 against 3 gives -3 and is refused.
    const row rows[] = {
        {L"2.5", L"0", false}, {L"2.75", L"0", true}, {L"7.25", L"0", true},
        {L"7.5", L"0", false}, {L"0", L"3", false},   {L"2.501", L"0", true},
    };
    for (const row& r : rows) {
        const param_handle box = make_item(L"2180", {{L"HIGH", text(r.higher)}, {L"LOW", text(r.lower)}});
        std::wstring error;
        EXPECT_EQ(check_power_level_step(box, L"HIGH", L"LOW", error), r.ok) << r.higher;
        if (!r.ok) {
            EXPECT_EQ(error, L"high power : " + std::wstring(r.higher) + L"- low power : " + r.lower
                                 + L"need range : 3 ~ 7 !");
        }
    }
    // Levels 0, 4 and 8 are 4 apart and pass, so the reported pair is the maximum of 16 against
    // level 2, a step of 8.
    const param_handle levels = make_item(L"2180", {{L"PARAM_BDR_L0", text(L"0")},
                                                    {L"PARAM_BDR_L1", text(L"4")},
                                                    {L"PARAM_BDR_L2", text(L"8")},
                                                    {L"PARAM_EDR_MAX", text(L"12")},
                                                    {L"PARAM_BDR_MAX", text(L"16")}});
    EXPECT_EQ(run(check_bdr_edr_levels, levels),
              L"high power : 16- low power : 8need range : 3 ~ 7 !");
    EXPECT_EQ(run(check_bdr_edr_levels, make_item(L"2180", {{L"PARAM_BDR_L1", text(L"4")}})),
              L"Get Power Level 0/1/2 fail !");
}

TEST(ItemChecks, AlgorithmLimits)
{
    auto item = [](const wchar_t* number, const wchar_t* algorithm, const wchar_t* max, const wchar_t* min) {
        return make_item(number, {{L"ALGORITHM", text(algorithm)}, {L"MAX", text(max)}, {L"MIN", text(min)}});
    };
    const auto check_2640 = item_check_for(2640);
    const auto check_2641 = item_check_for(2641);
    std::wstring error;
    // With equal values the item number decides the limit: 5 - 4 = 1 is enough for 2640 but not
    // for 2641, which wants 2.
    EXPECT_TRUE(check_2640(no_items, item(L"2640", L"1", L"5", L"4"), error));
    EXPECT_FALSE(check_2641(no_items, item(L"2641", L"1", L"5", L"4"), error));
    EXPECT_EQ(error, L"LIMIT_MAX: 5 - LIMIT_MIN: 4< 2dBm !");
    EXPECT_FALSE(check_2640(no_items, item(L"2640", L"1", L"5", L"4.5"), error));
    EXPECT_EQ(error, L"LIMIT_MAX: 5 - LIMIT_MIN: 4.5< 1dBm !");
    EXPECT_FALSE(check_2641(no_items, item(L"2641", L"0", L"5", L"1"), error));
    EXPECT_EQ(error, L"Algorithm is 0. Defautl is 1. Please remove item 2641 then add item 2641 again !");
    EXPECT_FALSE(check_2640(no_items, make_item(L"2640", {}), error));
    EXPECT_EQ(error, L"Get ALGORITHM value fail !");
}

TEST(ItemChecks, SerialPrefix)
{
    auto item = [](const wchar_t* prefix, std::uint32_t max, const wchar_t* length) {
        param_handle box = make_item(L"595", {{L"PREFIX", text(prefix)}, {L"SN_LENGTH", text(length)}});
        param_handle prefix_param;
        find_param_by_msfname(box, L"PREFIX", prefix_param);
        prefix_param->AddItem(kw::MAX, max);
        return box;
    };
    // Exactly full is allowed: 4 + 10 = 14 passes at 14 and fails at 13.
    EXPECT_EQ(run(check_serial_prefix, item(L"ABCD", 14, L"10")), L"");
    EXPECT_EQ(run(check_serial_prefix, item(L"ABCD", 13, L"10")),
              L"Prefix Length 4 + Serial Number Length 10 > Max Length 13");
    // Length counts encoded bytes, not characters: these two characters take three bytes each in
    // UTF-8, so 6 + 10 = 16 exceeds 15.
    EXPECT_EQ(run(check_serial_prefix, item(L"\u4e2d\u6587", 15, L"10")),
              L"Prefix Length 6 + Serial Number Length 10 > Max Length 15");
    EXPECT_EQ(run(check_serial_prefix, item(L"A", 8, L"9")), L"Serial Number Length More Than prefix_max");
    EXPECT_EQ(run(check_serial_prefix, make_item(L"595", {{L"PREFIX", text(L"A")}})), L"Setting File Not Correct");

    // The second name, when enabled, must have the same maximum and fit it.
    auto second = [&](const wchar_t* enable, const wchar_t* second_prefix, std::uint32_t second_max) {
        param_handle box = item(L"AB", 14, L"10");
        text_list list;
        box->GetChildValue(kw::P_PARAM_NAMES, list);
        for (auto [name, value] : {std::pair{L"ENABLE_SECOND_NAME", enable}, std::pair{L"SECOND_PREFIX", second_prefix}}) {
            // The name list holds the two entries from item() at first, so the new nodes become P2
            // and P3. The list is a local copy and has to be written back for the box to name
            // them.
            const std::wstring node = L"P" + std::to_wstring(list.size());
            box->AddChild(make_param(node, name, text(value)));
            list.push_back(node);
        }
        box->SetChildValue(kw::P_PARAM_NAMES, list);
        param_handle second_param;
        find_param_by_msfname(box, L"SECOND_PREFIX", second_param);
        second_param->AddItem(kw::MAX, second_max);
        return box;
    };
    // Disabled means the second prefix is not measured: its 15 characters plus 10 would not fit in
    // 14.
    EXPECT_EQ(run(check_serial_prefix, second(L"Disable", L"TOO LONG PREFIX", 14)), L"");
    EXPECT_EQ(run(check_serial_prefix, second(L"Enable", L"CDEF", 14)), L"");
    EXPECT_EQ(run(check_serial_prefix, second(L"Enable", L"CDEFG", 14)),
              L"Prefix Length 5 + Serial Number Length 10 > Max Length 14");
    // C would fit easily with 1 + 10 = 11; the refusal comes from the two maximums, 14 and 15,
    // being different.
    EXPECT_EQ(run(check_serial_prefix, second(L"Enable", L"C", 15)), L"Serial Number Length More Than prefix_max");
}

TEST(ItemChecks, EepromSize)
{
    auto items_with = [](const wchar_t* setting) {
        param_handle items = CInfoParamBox::Create(L"root");
        items->AddChild(make_item(L"10", {{L"PARAM_EEPSIZE", text(setting)}}));
        return items;
    };
    auto patch_item = [](std::uint32_t used) {
        param_handle box = make_item(L"550", {});
        box->AddItem(L"USED_EEP_SIZE", used);
        return box;
    };
    // Setting 3 gives 1024 << 3 = 8192 bytes, and a patch of just that size still fits.
    EXPECT_EQ(run(check_eeprom_size, patch_item(8192), items_with(L"3")), L"");
    EXPECT_EQ(run(check_eeprom_size, patch_item(8193), items_with(L"3")),
              L"Item 10 EEPROM Size Setting Small Than Item 550 Ipf Size !");
    // An unsupported setting fails even with 1 byte used, whereas a root without item 10 passes
    // even with 1 << 20 bytes.
    EXPECT_EQ(run(check_eeprom_size, patch_item(1), items_with(L"7")), L"Not correct Item 10 EEPROM Size setting !");
    EXPECT_EQ(run(check_eeprom_size, patch_item(1024), items_with(L"junk")), L"");  // reads as 0: 1024 bytes
    EXPECT_EQ(run(check_eeprom_size, patch_item(1 << 20), CInfoParamBox::Create(L"root")), L"");
}

TEST(ItemChecks, FlagsAndChoices)
{
    auto flags = [](const wchar_t* last) {
        return make_item(L"2525", {{L"ENABLE_DAAD", text(L"false")},
                                   {L"ENABLE_Analog", text(L"false")},
                                   {L"ENABLE_RF", text(L"false")},
                                   {L"ENABLE_SYNZ_2400MHz", text(L"false")},
                                   {L"ENABLE_SYNZ_2480MHz", text(last)}});
    };
    EXPECT_EQ(run(check_enable_flags, flags(L"false")),
              L"Setting fail. All parameter disable. Please select anyone parameter enable");
    // The exact lower-case word is what counts as disabled, so False is taken as enabled and lets
    // the item pass.
    EXPECT_EQ(run(check_enable_flags, flags(L"False")), L"");
    EXPECT_EQ(run(check_enable_flags, flags(L"true")), L"");
    EXPECT_EQ(run(check_enable_flags, make_item(L"2525", {{L"ENABLE_DAAD", text(L"false")}})),
              L"Get ENABLE_Analog fail !");

    struct row {
        const wchar_t* value;
        const wchar_t* message;
    };
    // ON and OFF pass; the near words get a hint naming the right one, and an empty value gets the
    // general hint. A missing parameter is not an error here, unlike a missing flag above.
    const row rf[] = {
        {L"ON", L""},
        {L"OFF", L""},
        {L"ENABLE", L"Please Setting RF Power Auto Calibration ON."},
        {L"DISABLE", L"Please Setting RF Power Auto Calibration OFF."},
        {L"", L"Please Setting RF Power Auto Calibration ON/OFF."},
    };
    for (const row& r : rf)
        EXPECT_EQ(run(check_rf_auto_cal, make_item(L"8000", {{L"PARAM_EN_RF_AUTO_CAL", text(r.value)}})), r.message);
    EXPECT_EQ(run(check_rf_auto_cal, make_item(L"8000", {})), L"");

    auto packets = [](const wchar_t* two, const wchar_t* three) {
        return make_item(L"8605", {{L"DHXPKT2M", text(two)}, {L"DHXPKT3M", text(three)}});
    };
    EXPECT_EQ(run(check_packet_types, packets(L"OFF", L"OFF")), L"Setting fail DHXPKT2M and DHXPKT3M both off.");
    EXPECT_EQ(run(check_packet_types, packets(L"ON", L"OFF")), L"");
    EXPECT_EQ(run(check_packet_types, packets(L"off", L"OFF")), L"");
    EXPECT_EQ(run(check_packet_types, make_item(L"8605", {{L"DHXPKT2M", text(L"OFF")}})),
              L"Get LIMIT MIN value fail !");
}

TEST(ItemChecks, InstalledChecksByItemNumber)
{
    for (int item : {595, 550, 1180, 1185, 1350, 1355, 1375, 1385, 2180, 2525, 2640, 2641, 2680, 8000, 8605, 8610,
                     8615, 8620, 8625, 8630})
        EXPECT_TRUE(item_check_for(item)) << item;
    // Item 10 supplies the size setting to the check of 550 but has no check itself. Numbers
    // without one give a result that tests as false, so a caller must test it before calling.
    for (int item : {0, 10, 8635, 9850})
        EXPECT_FALSE(item_check_for(item)) << item;
}

// The definition root with the device key and the two firmware items.
struct app_ui_fixture {
    param_handle items = CInfoParamBox::Create(L"root");
    script_line_map lines;

    app_ui_fixture()
    {
        param_handle setting = CInfoParamBox::Create(std::wstring(kw::SETTING));
        setting->AddItem(L"DUT__P_VALUE", std::wstring(L"0771A015"));
        items->AddChild(setting);
        // The map key is the item number padded to five digits, while the item node is plain 9850.
        // Entry 0 is the heading and entry 1 the ITEM line, the one that gets rewritten.
        lines[L"09850"] = {L";Write App Mode Code",
                           L"ITEM 9850 APP_CODE_HEX \"1A2B3C4D\" UI_START_OFFSET \"00000000\" "
                           L"UI_TOTAL_LENGTH \"00000000\" "};
    }

    param_handle add_item(const wchar_t* number, bool selected, const wchar_t* image_param,
                          std::vector<param_spec> params, const wchar_t* body, std::uint32_t version)
    {
        // The image parameter goes in front of the caller's own ones; the vector is taken by
        // value, so the caller's stays unchanged. The body name and version below are children of
        // that parameter and carry its name as prefix, which lets one helper build both the code
        // and the interface item.
        params.insert(params.begin(), {image_param, text(L"1A2B3C4D")});
        param_handle item = make_item(number, params);
        item->AddItem(kw::MPSELECT, selected);
        param_handle image;
        find_param_by_msfname(item, image_param, image);
        image->AddItem(std::wstring(image_param) + L"_BODY_NAME", std::wstring(body));
        image->AddItem(std::wstring(image_param) + L"_UI_MAIN_VER", version);
        items->AddChild(item);
        return item;
    }

    std::wstring run(bool expected)
    {
        std::wstring error = L"old";
        EXPECT_EQ(CIniFile::chk_app_ui_device_relation(items, lines, error), expected) << error;
        return error;
    }
};

TEST(AppUiRelation, InterfaceNotSelectedWritesZeros)
{
    app_ui_fixture f;
    f.lines[L"09850"][1] = L"ITEM 9850 APP_CODE_HEX \"1A2B3C4D\" UI_START_OFFSET \"12345678\" "
                           L"UI_TOTAL_LENGTH \"87654321\" ";
    // The interface item is present but not selected, so its differing body name and version cause
    // no failure and both old values in the line are overwritten with zeros.
    f.add_item(L"9850", true, L"APP_CODE_HEX", {}, L"BODY", 3);
    f.add_item(L"9870", false, L"APP_UI_HEX", {}, L"OTHER", 4);
    EXPECT_EQ(f.run(true), L"");
    EXPECT_EQ(f.lines[L"09850"][1], L"ITEM 9850 APP_CODE_HEX \"1A2B3C4D\" UI_START_OFFSET \"00000000\" "
                                    L"UI_TOTAL_LENGTH \"00000000\" ");
}

TEST(AppUiRelation, InterfaceValuesReplaceTheWholeValues)
{
    app_ui_fixture f;
    f.add_item(L"9850", true, L"APP_CODE_HEX", {}, L"BODY", 3);
    // A replacement may be shorter than the eight digits it displaces: 100 takes the place of
    // 00000000 between the quotes, without padding or leftover digits.
    f.add_item(L"9870", true, L"APP_UI_HEX",
               {{L"UI_START_OFFSET", text(L"100")}, {L"UI_TOTAL_LENGTH", text(L"00010000")}}, L"BODY", 3);
    EXPECT_EQ(f.run(true), L"");
    EXPECT_EQ(f.lines[L"09850"][1],
              L"ITEM 9850 APP_CODE_HEX \"1A2B3C4D\" UI_START_OFFSET \"100\" UI_TOTAL_LENGTH \"00010000\" ");
}

TEST(AppUiRelation, Failures)
{
    {
        app_ui_fixture f;
        f.add_item(L"9850", true, L"APP_CODE_HEX", {}, L"BODY", 3);
        f.add_item(L"9870", true, L"APP_UI_HEX",
                   {{L"UI_START_OFFSET", text(L"1")}, {L"UI_TOTAL_LENGTH", text(L"2")}}, L"BODY", 4);
        EXPECT_EQ(f.run(false), L"UI not match current FW - UI Version not same!");
    }
    {
        app_ui_fixture f;
        f.add_item(L"9850", true, L"APP_CODE_HEX", {}, L"BODY", 3);
        f.add_item(L"9870", true, L"APP_UI_HEX",
                   {{L"UI_START_OFFSET", text(L"1")}, {L"UI_TOTAL_LENGTH", text(L"2")}}, L"OTHER", 3);
        EXPECT_EQ(f.run(false), L"UI not match current FW - BODY_NAME not same!");
    }
    {
        app_ui_fixture f;
        f.add_item(L"9850", true, L"APP_CODE_HEX", {}, L"BODY", 3);
        f.add_item(L"9870", true, L"APP_UI_HEX", {{L"UI_START_OFFSET", text(L"1")}}, L"BODY", 3);
        EXPECT_EQ(f.run(false), L" Get MSF information fail !");
    }
    {
        app_ui_fixture f;
        const std::wstring before = L"ITEM 9850 APP_CODE_HEX \"1A2B3C4D\" UI_START_OFFSET \"00000000\" ";
        f.lines[L"09850"][1] = before;
        f.add_item(L"9850", true, L"APP_CODE_HEX", {}, L"BODY", 3);
        // One of the two names is absent from the line. The line must come out unchanged, without
        // a half-done update of the offset.
        EXPECT_EQ(f.run(false), L" Set MSF information fail !");
        EXPECT_EQ(f.lines[L"09850"][1], before);
    }
    {
        app_ui_fixture f;
        // An offset without its closing quote and an unquoted length leave no value that could be
        // replaced, so this is a failure to write, like the empty line map below.
        f.lines[L"09850"][1] = L"ITEM 9850 UI_START_OFFSET \"0000 UI_TOTAL_LENGTH 5 ";
        f.add_item(L"9850", true, L"APP_CODE_HEX", {}, L"BODY", 3);
        EXPECT_EQ(f.run(false), L" Set MSF information fail !");
    }
    {
        app_ui_fixture f;
        f.lines.clear();
        f.add_item(L"9850", true, L"APP_CODE_HEX", {}, L"BODY", 3);
        EXPECT_EQ(f.run(false), L" Set MSF information fail !");
    }
    {
        app_ui_fixture f;
        param_handle item = make_item(L"9850", {});
        item->AddItem(kw::MPSELECT, true);
        f.items->AddChild(item);
        EXPECT_EQ(f.run(false), L"APP_CODE_HEX Not Exist !");
    }
    {
        app_ui_fixture f;
        param_handle setting;
        f.items->GetChild(kw::SETTING, setting);
        setting->SetChildValue(L"DUT__P_VALUE", std::wstring(L"07X1"));
        EXPECT_EQ(f.run(false), L" Get Dev ID Fail !");
    }
    {
        app_ui_fixture f;  // neither item: nothing to write
        EXPECT_EQ(f.run(true), L"");
    }
}

}  // namespace
