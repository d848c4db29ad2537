/*
 * Filters a packet log down to HCI commands, either the parameters sent with one opcode or the
 * opcodes alone, keeping log order.
 */
#include "support/host_commands.h"

namespace zv_test {

namespace {
// Four bytes cover indicator, opcode and length, so opcode_of and the begin() + 4 above stay in
// range.
bool is_command(const zvbttool::byte_vector& p) { return p.size() >= 4 && p[0] == 0x01; }
// Low byte first: 0x03, 0x0C gives 0x0C03.
std::uint16_t opcode_of(const zvbttool::byte_vector& p) { return static_cast<std::uint16_t>(p[1] | (p[2] << 8)); }
}  // namespace

std::vector<zvbttool::byte_vector> commands(const std::vector<zvbttool::byte_vector>& sent, std::uint16_t opcode)
{
    std::vector<zvbttool::byte_vector> out;
    for (const zvbttool::byte_vector& p : sent)
        if (is_command(p) && opcode_of(p) == opcode)
            out.emplace_back(p.begin() + 4, p.end());
    return out;
}

std::vector<std::uint16_t> opcodes(const std::vector<zvbttool::byte_vector>& sent)
{
    std::vector<std::uint16_t> out;
    for (const zvbttool::byte_vector& p : sent)
        if (is_command(p))
            out.push_back(opcode_of(p));
    return out;
}

}  // namespace zv_test
