#pragma once
// The three test views as pages of the main sheet: the two-site,
// single-site and handler views, each in its own files.

#include "benchrun/ui/handler_view.h"
#include "benchrun/ui/single_site_view.h"
#include "benchrun/ui/two_site_view.h"
#include "benchrun/ui/view_page.h"
