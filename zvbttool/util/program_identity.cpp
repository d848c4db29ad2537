/*
 * Keeps one process-wide identity in an atomic, so a thread may read it while another replaces it.
 */
#include "zvbttool/util/program_identity.h"

#include <atomic>

namespace zvbttool {

namespace {
std::atomic<program_identity> running{program_identity::none};
}

program_identity current_program_identity() noexcept { return running.load(); }

program_identity set_program_identity(program_identity identity) noexcept { return running.exchange(identity); }

}  // namespace zvbttool
