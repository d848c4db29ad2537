#pragma once
// The windows' tests use the shared answering picker.

#include "support/fake_picker.h"

namespace burnix_test {

using zv_test::fake_picker;

}  // namespace burnix_test
