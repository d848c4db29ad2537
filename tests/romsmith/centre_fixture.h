#pragma once
// A test of the image builder that uses the message centre: the centre is
// emptied before and after each test.

#include <gtest/gtest.h>

#include "romsmith/msgcenter.h"
#include "romsmith/msgcenter_values.h"

namespace zv_test::romsmith {

class centre_test : public ::testing::Test {
protected:
    void SetUp() override { zvbttool::romsmith::reset_msgcenter_for_tests(); }
    void TearDown() override { zvbttool::romsmith::reset_msgcenter_for_tests(); }

    static void store_size(int key, int value) { zvbttool::romsmith::msgcenter_set_size(key, value); }
};

}  // namespace zv_test::romsmith
