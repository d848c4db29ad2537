/*
 * Writes small INI files to a scratch directory, opens them with privprofile::create and checks
 * what read_string gives for present, missing and oversized values. Each test builds its own file,
 * so neither depends on the other.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.h"
#include "zvbttool/util/privprofile.h"
#include "zvbttool/base/strings.h"

namespace test_privprofile {

TEST(privprofile, reads_wide_values_with_defaults)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("burnix.ini", "[INTERFACE0]\r\nPORT = \"/dev/ttyUSB0\"\r\nNAME=caf\xC3\xA9\r\n");
    const auto profile = zvbttool::privprofile::create(zvbttool::to_wide(file.string()));
    // Section and key match without regard to case, and the quotes around the value are dropped.
    EXPECT_EQ(profile->read_string(L"interface0", L"port", L"x"), L"/dev/ttyUSB0");
    EXPECT_EQ(profile->read_string(L"INTERFACE0", L"NAME", L"x"), L"caf\u00E9");
    // The section is absent, so the default comes back, with its trailing blanks cut.
    EXPECT_EQ(profile->read_string(L"INTERFACE1", L"PORT", L"none  "), L"none");
    EXPECT_EQ(profile->read_string(L"INTERFACE0", L"BAUD", L""), L"");

    const auto missing = zvbttool::privprofile::create(zvbttool::to_wide(dir.file("missing.ini").string()));
    EXPECT_EQ(missing->read_string(L"A", L"B", L"default"), L"default");
}

TEST(privprofile, long_values_are_cut_to_the_buffer)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("long.ini", "[S]\r\nA=" + std::string(40000, 'a') + "\r\nB=" + std::string(32766, 'b') +
                                                "\xF0\x9F\x98\x80\r\nC=" + std::string(32767, 'c') + "\r\n");
    const auto profile = zvbttool::privprofile::create(zvbttool::to_wide(file.string()));
    // The file holds 40000 characters and 32767 come back; the rest is dropped.
    EXPECT_EQ(profile->read_string(L"S", L"A", L""), std::wstring(32767, L'a'));
    // A character that needs two UTF-16 units does not fit in the last one.
    EXPECT_EQ(profile->read_string(L"S", L"B", L""), std::wstring(32766, L'b'));
    EXPECT_EQ(profile->read_string(L"S", L"C", L""), std::wstring(32767, L'c'));
}

}  // namespace
