#pragma once
// Runs a test as another program of the suite (or as the RF or lab test
// tool) and restores the identity after.

#include "zvbttool/util/program_identity.h"

namespace zv_test {

class program_identity_scope {
public:
    explicit program_identity_scope(zvbttool::program_identity identity)
        : previous(zvbttool::set_program_identity(identity))
    {
    }
    ~program_identity_scope() { zvbttool::set_program_identity(previous); }
    program_identity_scope(const program_identity_scope&) = delete;
    program_identity_scope& operator=(const program_identity_scope&) = delete;

private:
    zvbttool::program_identity previous;
};

}  // namespace zv_test
