#include "sim/pty/pty_pair.h"

#include <system_error>

namespace zvsim {

pty_pair::pty_pair() { throw std::system_error(ENOSYS, std::generic_category(), "pty_pair"); }
pty_pair::~pty_pair() = default;
void pty_pair::set_byte_rate(std::uint32_t) {}
void pty_pair::post(const bytes&, const send_plan&) {}
void pty_pair::send(const bytes&, const send_plan&) {}
void pty_pair::flush() {}
bytes pty_pair::read_some(std::chrono::milliseconds, std::size_t) { return {}; }
bytes pty_pair::read_exact(std::size_t, std::chrono::milliseconds) { return {}; }
bytes pty_pair::read_until_quiet(std::chrono::milliseconds, std::chrono::milliseconds) { return {}; }
void pty_pair::discard_input() {}
void pty_pair::vanish() {}
bool pty_pair::vanished() const { return true; }
std::size_t pty_pair::bytes_sent() const { return 0; }

}  // namespace zvsim
