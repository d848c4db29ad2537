#pragma once
// A fresh directory under the system temporary folder for one test, removed
// with everything in it when the object goes.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace zv_test {

class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path& path() const { return root; }
    // root / name
    std::filesystem::path file(std::string_view name) const { return root / name; }

    // Writes the bytes to root / name (replacing it) and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const;
    // The whole content of a file; empty when it cannot be read.
    static std::string read(const std::filesystem::path& file);
    // The names of the entries of a folder (to see that no stray file is left).
    static std::set<std::string> names(const std::filesystem::path& folder);

private:
    std::filesystem::path root;
};

}  // namespace zv_test
