#pragma once
// The three test views as pages of the main sheet: the two-site,
// single-site and handler views, each in its own files.

#include "benchrun/ui/test_handler.h"
#include "benchrun/ui/test_multi2.h"
#include "benchrun/ui/test_single.h"
#include "benchrun/ui/test_view_page.h"
