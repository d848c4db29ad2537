#pragma once
// Names for the station's dump files: a file is created exclusively, so two
// sites (or two dumps in one second) never replace each other's file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

// Reserves a set of files that share a name: folder / (name + extension)
// is created exclusively (empty) for each extension of made, where name is
// stem, or stem with "_1", "_2", ... while one of them is taken or anything
// stands at name + an extension of kept_clear (a file of the same set that
// this reservation does not make). Returns the name, or nothing when none
// could be had; a name whose files could not all be made keeps none of them.
[[nodiscard]] std::optional<std::string> reserve_new_names(const std::filesystem::path& folder,
                                                           const std::string& stem,
                                                           const std::vector<std::string>& made,
                                                           const std::vector<std::string>& kept_clear = {});

// Creates folder / (stem + extension) exclusively, or the same name with
// "_1", "_2", ... before the extension while it is taken; returns the path
// reserved (an empty file), or an empty path when none could be had.
[[nodiscard]] std::filesystem::path reserve_new_file(const std::filesystem::path& folder, const std::string& stem,
                                                     const std::string& extension);

}  // namespace zvbttool::benchrun
