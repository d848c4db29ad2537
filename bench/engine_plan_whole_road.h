#pragma once
// Plan whole_road: the whole road of the station's tests (tests/benchrun/
// items/test_whole_road_run.cpp) on the whole-run runner of plan whole_dut,
// with the lines paced at 115200 baud: from power-on in the boot loader (RAM
// check 15, flash image 20) through the firmware's RAM check 40, support FT,
// the EEPROM items, address, name and the hardware checks to log, dump,
// alarm and box, with 1 and 2 testers at once. Every deliberate wait (settle
// times, power and suspend waits) is on each site thread's virtual clock;
// each pause also gives the line up to 2 ms of real time and waits until the
// lines have taken what their hosts wrote (the rig's settling_pauses), which
// the wall time holds. Goals: station time per DUT below 1% of the run; two
// sites at most 1.05x the wall time of one.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/engine_plan_whole_dut.h"

inline int plan_whole_road()
{
    std::vector<std::uint32_t> items;
    for (const zv_test::script_row& row : zv_test::whole_road_rows())
        items.push_back(row.item);
    std::sort(items.begin(), items.end());
    std::string title = "whole road: items";
    for (const std::uint32_t item : items)
        title += zvbttool::format_string(" %u", item);
    title += " with address, name, log, dump, calibration flag, alarm and box; 1 KB EEPROM";
    return whole_dut_plan::run_plan({title, true, {1, 2}, 3});
}
