#pragma once
// Which program of the suite is running: a compile-time identity each
// program's main sets once at start-up, never derived from the executable's
// file name (renaming a binary must not change what the program is allowed
// to do). The default is none: library code and tools that never set it act
// as an unknown program.
//
// The embedded-flash commit stamps the FT/MP flow record by this identity.
// The RF test tool and the lab test tool are programs outside this suite;
// tests reach their rules by setting the identity.

namespace zvbttool {

enum class program_identity {
    none,
    benchrun,        // the test station
    burnix,          // the flash programmer
    romsmith,        // the EEPROM image builder
    scribbet,        // the script editor
    rf_test_tool,    // not a program of this suite
    lab_test_tool,   // not a program of this suite
};

// The identity set last (none until a program sets it). Thread-safe.
program_identity current_program_identity() noexcept;

// Sets the identity; returns the previous one. Programs call it once in main;
// tests set and restore it around a case.
program_identity set_program_identity(program_identity identity) noexcept;

}  // namespace zvbttool
