/*
 * Connects the flash protocol core to a controller by registering command handlers and an ACL hook
 * that capture this object. Create_Connection opens the link and Host_Buffer_Size sets the core's
 * reply limit. Each accepted ACL packet is then unwrapped, answered by the core, altered by the
 * planned faults and sent back as one delivery. Handlers and the hook run with the controller's
 * lock held and the public accessors take that same recursive lock, so the state needs no mutex of
 * its own.
 */
#include "sim/vdut/dap_agent.h"

#include <algorithm>

#include <boost/thread/lock_guard.hpp>

#include "zvbttool/base/byte_order.h"

namespace zvsim::vdut {

namespace {

using guard = boost::lock_guard<boost::recursive_mutex>;

constexpr std::uint8_t event_completed_packets = 0x13;
constexpr std::uint8_t event_connection_complete = 0x03;

using zvbttool::le16;
using zvbttool::le32;

}  // namespace

dap_agent::dap_agent(controller& c, dap_agent_options options)
    : hci(c), agent(options.bank_count), handle_id(options.connection_handle)
{
    // Held over the whole registration, so the link's thread cannot run a command against a
    // half-installed set of handlers.
    guard lock(hci.mutex());
    agent.set_read_extra(options.read_extra);
    // A verify is armed by FF FF at XMemory 0x358E and takes the arming.
    agent.set_verify_gate([this] {
        auto& xmem = hci.chip().xmem;
        const bool armed = xmem[dap_verify_arm_address] == 0xFF && xmem[dap_verify_arm_address + 1] == 0xFF;
        // Both bytes are cleared whether or not they matched, so a half-written pattern is lost
        // too and must be written again in full.
        xmem[dap_verify_arm_address] = 0;
        xmem[dap_verify_arm_address + 1] = 0;
        return armed;
    });
    // Must be fetched before the next call replaces it; the destructor puts it back.
    standard_create_connection = hci.handler(hci_create_connection);
    hci.set_handler(hci_create_connection,
                    [this](controller& ctl, const hci_command& cmd) { return create_connection(ctl, cmd); });
    // Host_Buffer_Size: ACL length (2), SCO length (1), ACL count (2), SCO count (2).
    // The ACL length bounds the replies from now on.
    hci.set_handler(hci_host_buffer_size, [this](controller&, const hci_command& cmd) -> std::optional<byte_vector> {
        if (cmd.parameters.size() != 7)
            return byte_vector{0x12};
        // The limit covers the whole protocol packet, header and status included, not just the
        // flash data.
        agent.set_max_reply(le16(cmd.parameters, 0));
        return byte_vector{0x00};
    });
    hci.set_handler(vendor_change_baudrate,
                    [this](controller& ctl, const hci_command& cmd) { return change_baudrate(ctl, cmd); });
    if (!hci.has_handler(vendor_write_xmem)) {
        // XMemory write: address high byte, address low byte, count, bytes.
        own_xmem = true;
        hci.set_handler(vendor_write_xmem, [](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
            const byte_vector& p = cmd.parameters;
            // The size test comes first so that p[2] exists. For example 35 8E 02 FF FF has 5 = 3
            // + 2 bytes and arms a verify.
            if (p.size() < 3 || p.size() != 3u + p[2])
                return byte_vector{0x12};
            const std::uint32_t address = (std::uint32_t{p[0]} << 8) | p[1];
            auto& xmem = ctl.chip().xmem;
            if (address + p[2] > xmem.size())
                return byte_vector{0x12};
            std::copy(p.begin() + 3, p.end(), xmem.begin() + address);
            return byte_vector{0x00};
        });
    }
    hci.set_acl_hook([this](controller& ctl, const byte_vector& packet) { on_acl(ctl, packet); });
}

dap_agent::~dap_agent()
{
    // The installed handlers and hook capture this object, so they are taken out under the lock
    // before its members go away.
    guard lock(hci.mutex());
    hci.set_acl_hook({});
    if (standard_create_connection)
        hci.set_handler(hci_create_connection, standard_create_connection);
    else
        hci.remove_handler(hci_create_connection);
    hci.remove_handler(vendor_change_baudrate);
    hci.remove_handler(hci_host_buffer_size);
    // A handler that was there before the agent was never replaced, so it must stay.
    if (own_xmem)
        hci.remove_handler(vendor_write_xmem);
}

std::optional<byte_vector> dap_agent::create_connection(controller& c, const hci_command& cmd)
{
    // A malformed request is refused through Command Status, because this command is not answered
    // by a Command Complete; nullopt keeps the controller from adding one.
    if (cmd.parameters.size() != 13) {
        c.send_command_status(0x12, cmd.opcode);
        return std::nullopt;
    }
    c.send_command_status(0x00, cmd.opcode);
    // Status, handle, the address asked for, ACL link, no encryption.
    byte_vector complete(11, 0);
    // The handle goes low byte first: 0x0042 becomes 42 00 at offsets 1 and 2, and the six address
    // bytes follow from offset 3.
    complete[1] = static_cast<std::uint8_t>(handle_id & 0xFF);
    complete[2] = static_cast<std::uint8_t>(handle_id >> 8);
    std::copy(cmd.parameters.begin(), cmd.parameters.begin() + 6, complete.begin() + 3);
    complete[9] = 0x01;
    c.send_event(event_connection_complete, complete);
    is_connected = true;
    return std::nullopt;
}

std::optional<byte_vector> dap_agent::change_baudrate(controller& c, const hci_command& cmd)
{
    if (cmd.parameters.size() != 4)
        return byte_vector{0x12};
    const std::uint32_t requested = le32(cmd.parameters, 0);
    // A refused rate leaves both the line and the recorded rate as they were.
    if (requested < 1200)
        return byte_vector{0x12};
    rate = requested;
    // The Command Complete still goes out at the old rate; the line changes after it.
    delivery d;
    // Built by hand instead of returned, so that the reply and the rate change travel in one
    // delivery. After the event code come length 4, one command allowed, opcode 0xFC5D low byte
    // first and status 0.
    d.segments.push_back({h4_event, {0x0E, 0x04, 0x01, 0x5D, 0xFC, 0x00}});
    // Each byte takes ten bit times on the line, so 115200 baud gives 11520 bytes/s.
    d.line_rate = requested / 10;
    c.send(std::move(d));
    return std::nullopt;
}

void dap_agent::on_acl(controller& c, const byte_vector& packet)
{
    // A packet without a full ACL header is ignored and does not count as dropped.
    if (packet.size() < 4)
        return;
    const std::uint32_t handle_word = le16(packet, 0);
    const std::uint32_t length = le16(packet, 2);
    // The top four bits are flags, so 0x2042 still matches handle 0x0042. The length must fit the
    // packet exactly: one ACL packet carries one whole request, and nothing is reassembled.
    if ((handle_word & 0x0FFF) != handle_id || !is_connected || packet.size() != 4 + length
        || length > c.chip().buffers.acl_length) {
        ++dropped;
        return;
    }
    byte_vector request(packet.begin() + 4, packet.end());
    // Logged before the core sees it, so requests too short to be answered appear in the log as
    // well.
    log.push_back(request);
    std::optional<byte_vector> answer = agent.handle(request);
    if (!answer)
        return;

    std::uint16_t event_handle = handle_id;
    std::uint16_t event_count = 1;
    std::uint16_t reply_handle = handle_id;
    bool send_event = true;
    delivery d;
    // Reading two bytes is in bounds because the core answers only requests of at least four.
    // Faults match the request's opcode, so one for 0xC101 is planned under that number although
    // its reply carries 0x0020.
    const auto opcode = static_cast<std::uint16_t>(le16(request, 0));
    for (const dap_fault& f : take_faults(opcode)) {
        switch (f.kind) {
        case dap_fault_kind::dap_fault_kind_lost_completed:
            send_event = false;
            break;
        case dap_fault_kind::dap_fault_kind_completed_handle:
            event_handle = f.value;
            break;
        case dap_fault_kind::dap_fault_kind_completed_count:
            event_count = f.value;
            break;
        case dap_fault_kind::dap_fault_kind_reply_handle:
            reply_handle = f.value;
            break;
        case dap_fault_kind::dap_fault_kind_late_reply:
            d.delay_ms = f.delay_ms;
            break;
        case dap_fault_kind::dap_fault_kind_no_reply:
            // The core has already carried out the request, so an erase or write takes effect even
            // though the host hears nothing.
            return;
        case dap_fault_kind::dap_fault_kind_crc_mismatch:
            // An accepted verify reply is 6 bytes of header and status, 4 of result and 2 of CRC,
            // so offset 10 is the CRC's low byte. A refusal has only 6 bytes and passes unchanged.
            if (opcode == 0x0114 && answer->size() == 12)
                (*answer)[10] ^= static_cast<std::uint8_t>(f.value);
            break;
        // The status word follows opcode and length. Only the reply changes; what the core did to
        // the flash stays.
        case dap_fault_kind::dap_fault_kind_status:
            (*answer)[4] = static_cast<std::uint8_t>(f.value);
            (*answer)[5] = static_cast<std::uint8_t>(f.value >> 8);
            break;
        }
    }
    if (send_event) {
        // With handle 0x0042 and count 1 the event is 13 05 01 42 00 01 00. It is queued ahead of
        // the reply in the same delivery, so a delay holds back both.
        d.segments.push_back({h4_event,
                              {event_completed_packets, 0x05, 0x01, static_cast<std::uint8_t>(event_handle & 0xFF),
                               static_cast<std::uint8_t>(event_handle >> 8), static_cast<std::uint8_t>(event_count & 0xFF),
                               static_cast<std::uint8_t>(event_count >> 8)}});
    }
    byte_vector acl(4 + answer->size());
    acl[0] = static_cast<std::uint8_t>(reply_handle & 0xFF);
    acl[1] = static_cast<std::uint8_t>(reply_handle >> 8);
    acl[2] = static_cast<std::uint8_t>(answer->size() & 0xFF);
    acl[3] = static_cast<std::uint8_t>(answer->size() >> 8);
    std::copy(answer->begin(), answer->end(), acl.begin() + 4);
    d.segments.push_back({h4_acl, std::move(acl)});
    c.send(std::move(d));
}

std::vector<dap_fault> dap_agent::take_faults(std::uint16_t opcode)
{
    // The wildcard 0x10000 does not fit in 16 bits, so it cannot be mistaken for a real opcode.
    return take_due_faults(faults, opcode, dap_any_request);
}

void dap_agent::inject(const dap_fault& f)
{
    guard lock(hci.mutex());
    faults.push_back(f);
}

void dap_agent::clear_faults()
{
    guard lock(hci.mutex());
    faults.clear();
}

bool dap_agent::connected() const
{
    guard lock(hci.mutex());
    return is_connected;
}

std::vector<byte_vector> dap_agent::requests() const
{
    guard lock(hci.mutex());
    // The copy is made under the lock, so the caller can go through it while further requests
    // arrive.
    return log;
}

void dap_agent::clear_requests()
{
    guard lock(hci.mutex());
    log.clear();
}

std::size_t dap_agent::dropped_packets() const
{
    guard lock(hci.mutex());
    return dropped;
}

std::uint32_t dap_agent::baud_rate() const
{
    guard lock(hci.mutex());
    return rate;
}

}  // namespace zvsim::vdut
