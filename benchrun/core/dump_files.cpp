/*
 * Finds an unused name for a set of dump files and holds it by creating the files empty.
 * reserve_new_names tries the numbered candidates in turn: stands rules out those with a file that
 * must be clear, and make_all then creates the set or undoes its part of it. A name already in use
 * leads to the next number, while another error ends the search. The caller then fills the files.
 */
#include "benchrun/core/dump_files.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace zvbttool::benchrun {

namespace {

// Whether anything stands at path, a link leading nowhere too; a look that
// fails for another reason counts as standing.
bool stands(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

enum class reservation { made, taken, failed };

// Makes every file of made at name, exclusively; on any failure removes the
// ones it made.
reservation make_all(const std::filesystem::path& folder, const std::string& name,
                     const std::vector<std::string>& made)
{
    std::vector<std::filesystem::path> created;
    for (const std::string& extension : made) {
        const std::filesystem::path path = folder / (name + extension);
        // Cleared so that an EEXIST left by an earlier call cannot make this failure look like a
        // taken name.
        errno = 0;
        // The "x" mode makes fopen fail when the file exists, so the check and the creation are
        // one step that another process cannot get between.
        if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
            std::fclose(file);
            created.push_back(path);
            continue;
        }
        // errno is read before the clean-up, since the remove calls below may change it.
        const reservation outcome = errno == EEXIST ? reservation::taken : reservation::failed;
        for (const std::filesystem::path& own : created) {
            std::error_code ignored;
            std::filesystem::remove(own, ignored);
        }
        return outcome;
    }
    return reservation::made;
}

}  // namespace

std::optional<std::string> reserve_new_names(const std::filesystem::path& folder, const std::string& stem,
                                             const std::vector<std::string>& made,
                                             const std::vector<std::string>& kept_clear)
{
    constexpr int attempts = 1000;
    // Candidates run from stem through stem_1 up to stem_999; after that the search gives up.
    for (int n = 0; n < attempts; ++n) {
        const std::string name = n == 0 ? stem : stem + "_" + std::to_string(n);
        bool clear = true;
        for (const std::string& extension : kept_clear)
            clear = clear && !stands(folder / (name + extension));
        if (!clear)
            continue;
        switch (make_all(folder, name, made)) {
        case reservation::made:
            return name;
        case reservation::taken:
            continue;
        case reservation::failed:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::filesystem::path reserve_new_file(const std::filesystem::path& folder, const std::string& stem,
                                       const std::string& extension)
{
    const std::optional<std::string> name = reserve_new_names(folder, stem, {extension});
    if (!name)
        return {};
    return folder / (*name + extension);
}

}  // namespace zvbttool::benchrun
