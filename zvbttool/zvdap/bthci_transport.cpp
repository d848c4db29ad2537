#include "zvbttool/zvdap/bthci_transport.h"

#include <algorithm>

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>
#include <boost/thread/thread_time.hpp>

#include "zvbttool/transport/h4_packet.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/zvdap/wire_bytes.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

namespace {

constexpr std::uint8_t event_completed_packets = 0x13;

// The ACL data length the host announces with Host_Buffer_Size: the longest
// ACL packet the controller may send us. Replies are bounded by it, not by the
// controller's own (receiving) ACL length, which a reply may exceed.
constexpr std::uint32_t host_acl_length = 0x0FFC;

// Largest connection handle an ACL header can carry (12 bits, 0x0F00 and up reserved).
constexpr std::uint32_t largest_connection_handle = 0x0EFF;

// Opcodes of the replies the protocol accepts.
constexpr std::uint16_t reply_opcodes[] = {0x0001, 0x0020, 0x0100, 0x0110, 0x0111, 0x0112, 0x0114};

const byte_vector read_buffer_size = {0x01, 0x05, 0x10, 0x00};
const byte_vector read_buffer_size_reply = {0x04, 0x0E, 0x0B, 0x01, 0x05, 0x10, 0x00};
// ACL length 0x0FFC, SCO length 0xFF, 1 ACL and 1 SCO packet.
const byte_vector host_buffer_size = {0x01, 0x33, 0x0C, 0x07, 0xFC, 0x0F, 0xFF, 0x01, 0x00, 0x01, 0x00};
const byte_vector host_buffer_size_reply = {0x04, 0x0E, 0x04, 0x01, 0x33, 0x0C, 0x00};
// Address 00:00:00:00:00:00, packet type 0, page scan repetition mode 0, clock offset 0, no role switch.
const byte_vector create_connection = {0x01, 0x05, 0x04, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const byte_vector create_connection_status = {0x04, 0x0F, 0x04, 0x00, 0x01, 0x05, 0x04};
const byte_vector connection_complete = {0x04, 0x03, 0x0B, 0x00};
const byte_vector baud_change_reply = {0x04, 0x0E, 0x04, 0x01, 0x5D, 0xFC, 0x00};
const byte_vector xmem_reply = {0x04, 0x0E, 0x04, 0x01, 0x0A, 0xFC, 0x00};

// Events a controller sends on this link; any other code after an event
// indicator means the stream is out of step.
bool plausible_event(std::uint8_t code)
{
    switch (code) {
    case 0x03:  // Connection Complete
    case 0x05:  // Disconnection Complete
    case 0x0E:  // Command Complete
    case 0x0F:  // Command Status
    case 0x10:  // Hardware Error
    case 0x13:  // Number Of Completed Packets
    case 0x1A:  // Data Buffer Overflow
        return true;
    default:
        return false;
    }
}

}  // namespace

handle<bthci_transport> create_bthci_transport(const handle<properties_info>& properties)
{
    return handle<bthci_transport>(new bthci_transport(properties));
}

bthci_transport::bthci_transport(const handle<properties_info>& settings_map) : properties(settings_map)
{
    std::wstring name;
    std::uint32_t rate = 0;
    // A port that does not open leaves the transport closed: its first send fails.
    if (properties && properties->get("PORT", name) && properties->get("BAUDRATE", rate))
        (void)replace_port(name, rate);
}

bthci_transport::~bthci_transport()
{
    // Nobody is left to hear of a failed close.
    (void)close(0);
    if (port)
        port->set_callback({});
    port.reset();
}

bool bthci_transport::replace_port(const std::wstring& name, std::uint32_t rate)
{
    if (port) {
        // The old port stops its reader before the new one opens the same device.
        port->close();
        port->set_callback({});
    }
    port = comasync_type::create(name, rate);
    port->set_callback(boost::bind(&bthci_transport::on_receive, this, boost::placeholders::_1));
    return port->open(settings);
}

std::uint32_t bthci_transport::port_baud() const noexcept
{
    return port ? port->baud() : 0;
}

bool bthci_transport::open(std::int64_t /*timeout*/)
{
    if (port && port->is_open())
        port->close();
    std::wstring name;
    std::uint32_t rate = 0;
    if (!properties || !properties->get("PORT", name) || !properties->get("BAUDRATE", rate))
        return false;
    return replace_port(name, rate);
}

bool bthci_transport::close(std::int64_t /*timeout*/)
{
    send_queue.clear();
    handle_id = 0;
    flight = 0;
    credits = 0;
    acl_length = 0;
    if (port)
        port->close();
    return true;
}

bool bthci_transport::send(const handle<packet_type>& packet)
{
    if (!packet)
        return false;
    if (flight == 0 && send_queue.empty())
        discard_stale_input();
    send_queue.push_back(packet);
    return send_next();
}

bool bthci_transport::send_next()
{
    if (send_queue.empty() || flight >= credits)
        return true;
    if (!port)
        return false;
    byte_vector payload;
    if (!send_queue.front()->serialize(payload) || payload.size() > static_cast<std::size_t>(acl_length)) {
        // A packet that can never travel would hold up the queue for good.
        get_trace_printer()("[ERROR] bthci_transport::send: packet of %u bytes dropped (ACL data length %d)",
                            static_cast<unsigned>(payload.size()), acl_length);
        send_queue.pop_front();
        return false;
    }
    byte_vector acl;
    acl.reserve(payload.size() + 5);
    acl.push_back(h4_acl);
    acl.push_back(static_cast<std::uint8_t>(handle_id & 0xFF));
    acl.push_back(static_cast<std::uint8_t>((handle_id >> 8) & 0x0F));
    acl.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    acl.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    acl.insert(acl.end(), payload.begin(), payload.end());
    if (!port->write(1000, static_cast<int>(acl.size()), acl.data()))
        return false;
    send_queue.pop_front();
    ++flight;
    return true;
}

int bthci_transport::fail_receive(bool timed_out)
{
    // The operation that waits for this reply gives up its transfer: its
    // packets still queued are dropped, and after a time-out the packets in
    // flight are taken as lost so the credits come back.
    if (timed_out && flight != 0) {
        get_trace_printer()("[WARNING] bthci_transport::receive: no reply in time, %u packet(s) in flight taken as lost",
                            flight);
        flight = 0;
    }
    send_queue.clear();
    return receive_no_reply;
}

int bthci_transport::receive(std::int64_t timeout)
{
    const std::uint64_t deadline = tick_ms64() + static_cast<std::uint64_t>(std::max<std::int64_t>(timeout, 0));
    bool event_seen = false;
    bool event_bad = false;
    std::size_t completed_events = 0;
    std::size_t skipped = 0;
    for (;;) {
        byte_vector kind;
        bool first_completed_event = false;
        if (read_exact(timeout, 1, kind) != 1)
            return fail_receive(true);
        if (kind[0] == h4_event) {
            byte_vector header;
            byte_vector parameters;
            if (read_exact(timeout, 2, header) != 2)
                return fail_receive(true);
            if (!plausible_event(header[0])) {
                // Not an event this link carries: hunt on for the next packet.
                ++skipped;
                if (tick_ms64() > deadline)
                    return fail_receive(true);
                continue;
            }
            if (read_exact(timeout, header[1], parameters) != static_cast<int>(header[1]))
                return fail_receive(true);
            if (header[0] == event_completed_packets)
                first_completed_event = completed_events++ == 0;
            if (header[0] != event_completed_packets) {
                get_trace_printer()("[WARNING] bthci_transport::receive: event 0x%02X skipped", header[0]);
            } else if (parameters.size() == 5 && parameters[0] == 1
                       && le16(parameters, 1) == static_cast<std::uint32_t>(handle_id) && le16(parameters, 3) == 1) {
                event_seen = true;
            } else {
                get_trace_printer()("[ERROR] bthci_transport::receive: Number Of Completed Packets event of %u bytes "
                                    "does not complete one packet of handle 0x%04X",
                                    static_cast<unsigned>(parameters.size()), static_cast<unsigned>(handle_id));
                event_bad = true;
            }
        } else if (kind[0] == h4_acl) {
            byte_vector header;
            byte_vector data;
            if (read_exact(timeout, 4, header) != 4)
                return fail_receive(true);
            const std::uint32_t length = le16(header, 2);
            if ((le16(header, 0) & 0xF000) != 0 || length > host_acl_length) {
                // Flags no reply carries, or longer than the host takes: not a
                // packet start, hunt on.
                ++skipped;
                if (tick_ms64() > deadline)
                    return fail_receive(true);
                continue;
            }
            if (read_exact(timeout, length, data) != static_cast<int>(length))
                return fail_receive(true);
            // Every reply on the link completes one packet, whatever it says.
            if (flight != 0)
                --flight;
            const std::uint32_t handle_word = le16(header, 0);
            if (handle_word != static_cast<std::uint32_t>(handle_id) || length < 6) {
                get_trace_printer()("[ERROR] bthci_transport::receive: ACL reply of %u bytes on handle word 0x%04X "
                                    "(connection 0x%04X)",
                                    length, handle_word, static_cast<unsigned>(handle_id));
                return fail_receive(false);
            }
            const std::uint32_t opcode = le16(data, 0);
            const std::uint32_t body_length = le16(data, 2);
            const std::uint32_t status = le16(data, 4);
            const bool known = std::find(std::begin(reply_opcodes), std::end(reply_opcodes), opcode)
                               != std::end(reply_opcodes);
            if (!known || status != 0 || body_length < 2 || 4 + body_length > length) {
                get_trace_printer()("[ERROR] bthci_transport::receive: reply opcode 0x%04X length %u status 0x%04X "
                                    "refused",
                                    opcode, body_length, status);
                return fail_receive(false);
            }
            if (event_bad)
                return fail_receive(false);
            if (!event_seen)
                get_trace_printer()("[WARNING] bthci_transport::receive: reply 0x%04X taken without its Number Of "
                                    "Completed Packets event",
                                    opcode);
            handle<zvdap_packet> reply = create_zvdap_packet(acl_length);
            // The lengths were checked above: a packet of acl_length takes both.
            (void)reply->set_header(byte_vector(data.begin(), data.begin() + 4));
            (void)reply->set_body(byte_vector(data.begin() + 4, data.begin() + 4 + body_length));
            receive_queue.push_back(reply);
            return send_next() ? receive_reply_queued : receive_no_reply;
        } else {
            // Out of step: skip to the next packet indicator.
            if (skipped++ == 0)
                get_trace_printer()("[WARNING] bthci_transport::receive: byte 0x%02X out of step skipped", kind[0]);
        }
        // Traffic that is not the reply may not hold the caller past its time.
        // The completed-packets event is the reply's first part: its ACL packet
        // is read on with a time-out of its own, like each part of the reply.
        if (!first_completed_event && tick_ms64() > deadline)
            return fail_receive(true);
    }
}

handle<packet_type> bthci_transport::pop_packet()
{
    if (receive_queue.empty())
        return nullptr;
    handle<packet_type> packet = receive_queue.front();
    receive_queue.pop_front();
    return packet;
}

bool bthci_transport::set_packet_body(const byte_vector& bytes, const handle<packet_type>& packet)
{
    return packet && packet->set_body(bytes);
}

bool bthci_transport::max_packet_size(int& size)
{
    if (!is_connected())
        return false;
    size = acl_length;
    return true;
}

bool bthci_transport::acl_credits(std::uint32_t& count)
{
    count = 0;
    if (!port)
        return false;
    count = credits;
    switch (port->baud()) {
    case 115200:
    case 230400:
        return true;
    case 460800:
    case 921600:
        count = std::min<std::uint32_t>(credits, 2);
        return true;
    default:
        return false;
    }
}

bool bthci_transport::is_connected()
{
    return handle_id != 0;
}

bool bthci_transport::command(const byte_vector& bytes, std::int64_t timeout, std::size_t reply_size,
                              byte_vector& reply)
{
    if (!port || !port->write(timeout, static_cast<int>(bytes.size()), bytes.data()))
        return false;
    return read_exact(timeout, reply_size, reply) == static_cast<int>(reply_size);
}

bool bthci_transport::connect(std::int64_t timeout)
{
    discard_stale_input();
    byte_vector reply;
    if (!command(read_buffer_size, timeout, 14, reply) || !starts_with(reply, read_buffer_size_reply))
        return false;
    acl_length = static_cast<std::int32_t>(le16(reply, 7));
    credits = le16(reply, 10);
    std::uint32_t usable = 0;
    if (!acl_credits(usable))
        return false;
    credits = usable;
    if (acl_length == 0 || credits == 0) {
        // Without buffers on the controller no packet could ever be sent.
        get_trace_printer()("[ERROR] bthci_transport::connect: controller reports ACL length %d and %u packets",
                            acl_length, credits);
        return false;
    }
    if (!command(host_buffer_size, timeout, 7, reply) || reply != host_buffer_size_reply)
        return false;
    if (!command(create_connection, timeout, 7, reply) || reply != create_connection_status)
        return false;
    if (read_exact(timeout, 14, reply) != 14 || !starts_with(reply, connection_complete))
        return false;
    const std::uint32_t connection = le16(reply, 4);
    if (connection > largest_connection_handle) {
        get_trace_printer()("[ERROR] bthci_transport::connect: connection handle 0x%04X out of range", connection);
        return false;
    }
    handle_id = static_cast<std::int32_t>(connection);
    return true;
}

bool bthci_transport::change_baudrate(const handle<properties_info>& request)
{
    std::uint32_t rate = 0;
    std::int64_t timeout = 0;
    bool reopen = false;
    if (!port || !port->is_open() || !request || !request->get("BAUDRATE", rate) || !request->get("timeout", timeout)
        || !request->get("re_opep_port", reopen))
        return false;
    discard_stale_input();
    byte_vector bytes = {h4_command, 0x5D, 0xFC, 0x04};
    put_le32(bytes, rate);
    byte_vector reply;
    if (!command(bytes, timeout, 7, reply) || reply != baud_change_reply)
        return false;
    if (!reopen)
        return true;
    return replace_port(port->port_name(), rate);
}

bool bthci_transport::reopen_port(const handle<properties_info>& request)
{
    std::wstring name;
    if (port) {
        name = port->port_name();
        port->close();
    } else if (properties) {
        // Without a PORT the name stays empty and the reopen below fails.
        (void)properties->get("PORT", name);
    }
    boost::this_thread::sleep(boost::posix_time::milliseconds(100));
    std::uint32_t rate = 0;
    if (!request || !request->get("BAUDRATE", rate) || name.empty())
        return false;
    return replace_port(name, rate);
}

bool bthci_transport::writeXMem(std::uint16_t address, std::uint8_t count, const byte_vector& bytes)
{
    if (!port || !port->is_open() || bytes.size() < count || count > 0xFF - 3)
        return false;
    if (flight == 0 && send_queue.empty())
        discard_stale_input();
    byte_vector command_bytes = {h4_command, 0x0A, 0xFC, static_cast<std::uint8_t>(count + 3),
                                 static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
                                 count};
    command_bytes.insert(command_bytes.end(), bytes.begin(), bytes.begin() + count);
    byte_vector reply;
    return command(command_bytes, 1000, 7, reply) && reply == xmem_reply;
}

void bthci_transport::on_receive(const byte_vector& bytes)
{
    if (bytes.empty())
        return;
    bool overrun = false;
    {
        boost::lock_guard<boost::mutex> guard(buffer_lock);
        overrun = buffer.size() - head + bytes.size() > receive_limit;
        if (overrun) {
            // What a peer floods the link with is of no use: free it.
            byte_vector().swap(buffer);
            head = 0;
        } else {
            buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        }
    }
    if (overrun) {
        get_trace_printer()("[ERROR] bthci_transport: receive buffer overrun, more than %u bytes unread",
                            static_cast<unsigned>(receive_limit));
        comasync_type::report_overrun();
    }
    buffer_changed.notify_all();
}

int bthci_transport::port_error() const
{
    return port ? port->last_error() : 0;
}

std::size_t bthci_transport::buffered() const
{
    boost::lock_guard<boost::mutex> guard(buffer_lock);
    return buffer.size() - head;
}

void bthci_transport::discard_stale_input()
{
    std::size_t dropped = 0;
    {
        boost::lock_guard<boost::mutex> guard(buffer_lock);
        dropped = buffer.size() - head;
        buffer.clear();
        head = 0;
    }
    if (dropped != 0)
        get_trace_printer()("[WARNING] bthci_transport: %u stale byte(s) dropped", static_cast<unsigned>(dropped));
}

int bthci_transport::read_exact(std::int64_t timeout, std::size_t n, byte_vector& out)
{
    out.clear();
    const std::int64_t wait = std::max<std::int64_t>(timeout, 0);
    const std::uint64_t deadline = tick_ms64() + static_cast<std::uint64_t>(wait);
    const boost::system_time until = boost::get_system_time() + boost::posix_time::milliseconds(wait);
    if (!port || !port->is_open())
        return -2;
    // Wake-ups that bring no bytes are counted; the limit guards against a
    // condition that keeps waking without data. Wake-ups with data are the
    // normal course of a long read and are not limited.
    const auto wakeup_limit = static_cast<std::uint32_t>(timeout);
    std::uint32_t empty_wakeups = 0;
    boost::unique_lock<boost::mutex> lock(buffer_lock, boost::defer_lock);
    for (;;) {
        if (tick_ms64() > deadline)
            return -1;
        lock.lock();
        const std::size_t available = buffer.size() - head;
        if (available >= n) {
            out.assign(buffer.begin() + static_cast<std::ptrdiff_t>(head),
                       buffer.begin() + static_cast<std::ptrdiff_t>(head + n));
            head += n;
            if (head == buffer.size()) {
                buffer.clear();
                head = 0;
            } else if (head > 4096 && head * 2 > buffer.size()) {
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(head));
                head = 0;
            }
            lock.unlock();
            return tick_ms64() > deadline ? -1 : static_cast<int>(n);
        }
        if (!buffer_changed.timed_wait(lock, until))
            return -1;
        if (buffer.size() - head == available && ++empty_wakeups >= wakeup_limit)
            return -1;
        lock.unlock();
    }
}

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
