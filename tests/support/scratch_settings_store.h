#pragma once
// Points the settings store (platform/settings_store.h) at a fresh scratch
// folder for one test and restores the previous root when the object goes.

#include <filesystem>

#include "support/scratch_dir.h"
#include "zvbttool/platform/settings_store.h"

namespace zv_test {

class scratch_settings_store {
public:
    scratch_settings_store() : previous(zvbttool::platform::set_settings_store_root(dir.path())) {}
    ~scratch_settings_store() { zvbttool::platform::set_settings_store_root(previous); }
    scratch_settings_store(const scratch_settings_store&) = delete;
    scratch_settings_store& operator=(const scratch_settings_store&) = delete;

    // The root folder that holds ZVKM/Benchrun2.ini.
    const std::filesystem::path& root() const { return dir.path(); }

private:
    scratch_dir dir;
    std::filesystem::path previous;
};

}  // namespace zv_test
