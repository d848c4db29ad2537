#pragma once
// A DUT object opened on a virtual DUT, for the tests of this folder.

#include "support/dut_on_vdut.h"
