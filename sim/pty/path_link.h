#pragma once
// A symbolic link at a path the operator chose (vdut --link PATH), naming a
// pseudo-terminal's slave. The path is the operator's: only a symbolic link
// may be replaced there (one left by an earlier run), never a file or a
// folder, and on exit the link goes only while it is still the one made here.

#include <stdexcept>
#include <string>

namespace zvsim {

// Why the link could not be made, naming the path and what is wrong there
// (for example "cannot link missing_dir/x to the pseudo-terminal: the folder
// missing_dir does not exist").
class link_refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes path a symbolic link to target. A symbolic link at path is replaced;
// anything else there is refused and left as it is. Throws link_refused.
void make_path_link(const std::string& path, const std::string& target);

// Removes path when it is still a symbolic link to target; whatever else
// stands there now stays. True when it removed the link.
bool remove_path_link(const std::string& path, const std::string& target);

}  // namespace zvsim
