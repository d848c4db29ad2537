#pragma once
// Names for the station's dump files: a file is created exclusively, so two
// sites (or two dumps in one second) never replace each other's file.

#include <filesystem>
#include <string>

namespace zvbttool::benchrun {

// Creates folder / (stem + extension) exclusively, or the same name with
// "_1", "_2", ... before the extension while it is taken; returns the path
// reserved (an empty file), or an empty path when none could be had.
[[nodiscard]] std::filesystem::path reserve_new_file(const std::filesystem::path& folder, const std::string& stem,
                                                     const std::string& extension);

}  // namespace zvbttool::benchrun
