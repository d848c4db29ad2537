#pragma once
// Force-included into every test source when clang compiles them
// (tests/CMakeLists.txt). An assertion macro under an unbraced `if` is
// ambiguous with the `else` inside the macro; GoogleTest hides that from
// clang behind a `switch (0) case 0: default:` prefix, which GCC 12 sees
// through and refuses with -Wdangling-else. Without the prefix clang warns
// too, so the clang build (with warnings as errors in CI) refuses the shape
// the day it is written, as the GCC build does.
#include <gtest/gtest.h>

#if defined(__clang__)
#undef GTEST_AMBIGUOUS_ELSE_BLOCKER_
#define GTEST_AMBIGUOUS_ELSE_BLOCKER_
#endif
