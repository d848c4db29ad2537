#include "benchrun/core/dump_files.h"

#include <cerrno>
#include <cstdio>

namespace zvbttool::benchrun {

std::filesystem::path reserve_new_file(const std::filesystem::path& folder, const std::string& stem,
                                       const std::string& extension)
{
    constexpr int attempts = 1000;
    for (int n = 0; n < attempts; ++n) {
        const std::string name = n == 0 ? stem + extension : stem + "_" + std::to_string(n) + extension;
        const std::filesystem::path path = folder / name;
        errno = 0;
        if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
            std::fclose(file);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

}  // namespace zvbttool::benchrun
