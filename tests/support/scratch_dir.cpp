/*
 * Gives a test a directory of its own, with helpers to write, read and list files in it. The
 * constructor must succeed before a path is valid, and the destructor deletes the tree.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace zv_test {

scratch_dir::scratch_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zv_test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, which
    // afterwards holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch directory under " + pattern);
    root = pattern;
}

scratch_dir::~scratch_dir()
{
    // With an error code a failed removal is ignored rather than thrown from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::filesystem::path scratch_dir::write(std::string_view name, std::string_view bytes) const
{
    const auto target = file(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + target.string());
    return target;
}

std::string scratch_dir::read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> scratch_dir::names(const std::filesystem::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.insert(entry.path().filename().string());
    return found;
}

}  // namespace zv_test
