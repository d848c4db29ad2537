#pragma once
// The main dialog's device slots: one row per slot in the column order
// {device; port edit; status text; error text; progress bar; run button},
// ended by a row of -1. Every lookup of a slot walks it.
// A slot's settings keys are key_enable, key_port and key_baudrate of its device.

#include "burnix/settings_keys.h"

namespace burnix {

struct slot_row {
    int device;
    int port_edit;
    int status_text;
    int error_text;
    int progress;
    int run_button;
};

inline constexpr slot_row slot_table[] = {
    {0, 1023, 1033, 1062, 1027, 2000},
    {1, 1005, 1024, 1063, 1001, 2001},
    {2, 1006, 1025, 1064, 1004, 2002},
    {3, 1009, 1028, 1065, 1008, 2003},
    {4, 1012, 1029, 1066, 1011, 2004},
    {5, 1022, 1030, 1067, 1014, 2005},
    {6, 1018, 1031, 1068, 1017, 2006},
    {7, 1021, 1032, 1069, 1020, 2007},
    {-1, -1, -1, -1, -1, -1},
};

inline constexpr int slot_count = zvbttool::device_slot_count;
inline constexpr int first_run_button = 2000;

// The row of a device number, or null.
const slot_row* find_slot(int device) noexcept;

}  // namespace burnix
