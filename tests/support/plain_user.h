#pragma once
// The part of a test that shows what a user may not do (open a file of mode
// 0000, reach a folder it may not search) runs as a user to whom file
// permissions apply: "nobody" when the test runs as root (as CI does), since
// root may open anything; else the user the test runs as.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include <sys/types.h>

namespace zv_test {

constexpr uid_t nobody_user = 65534;   // "nobody"

// Whether such a part runs as "nobody": the test runs as root.
bool plain_user_is_nobody();

// Gives what stands at path, and what is under it, to "nobody" when the
// part runs as "nobody" (links are given, never followed); else nothing.
void hand_to_plain_user(const std::filesystem::path& path);

// Makes this process (a child of the test) the user: no supplementary
// groups, then the user's number as group and as user. Whether every step
// took (root without the right to change its user cannot).
[[nodiscard]] bool become_user(uid_t user);

// What a part run in a child as the plain user did.
struct plain_user_run {
    bool became = true;   // false: root could not become "nobody", and the part did not run
    bool ended = false;   // the part ran to its end with no failure of the test
    std::string said;     // what the part wrote to its stream
};

// Runs part in a forked child as the plain user, and hands back what it
// wrote to its stream. The part may use the test's assertions: a failure in
// it is printed by the child and leaves ended false, as does an exception.
// A child whose part still waits after two minutes is ended by a signal.
plain_user_run run_as_plain_user(const std::function<void(std::ostream& said)>& part);

}  // namespace zv_test
