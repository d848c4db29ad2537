/*
 * Turns memory operations on a chip into request and reply packets over one transport.
 * set_memory_type must succeed first, because the memory requests carry the stored type and width.
 * Short commands run through simple_command, reads through read_chunks and writes through
 * write_transfer; all of them build requests with new_packet and collect answers with take_reply.
 * Verification cuts an image into ranges inside one bank and compares each by the chip's CRC or by
 * reading it back. Building a request drops the replies still queued, so operations on one object
 * must not be interleaved.
 */
#include "zvbttool/zvdap/zvdap_type.h"

#include <algorithm>
#include <utility>

#include "zvbttool/util/clock.h"
#include "zvbttool/util/crc16.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/zvdap/wire_bytes.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

namespace {

// Replies are built with a 15-bit length field; a link that reports larger
// packets is used with packets of this size.
constexpr int largest_packet = 0x7FFF;

// The XMemory word a CRC verification request needs set to FF FF first.
constexpr std::uint16_t verify_xmem_address = 0x358E;

// Time given to each nested part of a verification.
constexpr std::int64_t nested_timeout = 10000;

// Requests and the fixed part of their replies.
const byte_vector lock_header = {0x00, 0x01};
// A reply starts with opcode, length and two status bytes, low byte first. The length counts what
// follows it, so 02 00 means 4 + 2 = 6 bytes in all. The status is part of the comparison, so a
// nonzero one is reported as an unexpected reply.
const byte_vector lock_reply = {0x00, 0x01, 0x02, 0x00, 0x00, 0x00};
const byte_vector query_header = {0x20, 0x00};
const byte_vector query_reply = {0x20, 0x00, 0x04, 0x00, 0x00, 0x00};
const byte_vector c101_header = {0x01, 0xC1};
// This answer has opcode 0x0020, the same as query_reply, not that of its request. The two differ
// in their length fields, 2 and 4.
const byte_vector c101_reply = {0x20, 0x00, 0x02, 0x00, 0x00, 0x00};
// Unlike the other request headers, this one holds its length as well: 0x000A is 10 bytes for
// type, width, address and count (1 + 1 + 4 + 4). A change to the body built in read_chunks must
// change it too.
const byte_vector read_header = {0x10, 0x01, 0x0A, 0x00};
const byte_vector write_header = {0x11, 0x01};
const byte_vector write_reply = {0x11, 0x01, 0x02, 0x00, 0x00, 0x00};
const byte_vector continuation_header = {0x01, 0x00};
const byte_vector continuation_reply = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00};
const byte_vector erase_header = {0x12, 0x01};
// Length 10 gives a reply of 14 bytes. Only these first six are compared; the other eight are not
// looked at.
const byte_vector erase_reply = {0x12, 0x01, 0x0A, 0x00, 0x00, 0x00};
const byte_vector verify_header = {0x14, 0x01};
// Ten of the twelve reply bytes. check_verify_response appends the two CRC bytes, which completes
// the 4 + 8 that the length field announces.
const byte_vector verify_reply = {0x14, 0x01, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

// The unit must not be 0; write_transfer tests that first. A zero or negative value, as when a
// packet is too small for the write fields, gives 0 instead of a huge unsigned number.
// round_down(185, 4) is 184.
std::uint32_t round_down(std::int64_t value, std::uint32_t unit)
{
    if (value <= 0)
        return 0;
    return static_cast<std::uint32_t>(value - value % unit);
}

}  // namespace

zvdap_type::zvdap_type(const handle<transport_type>& link) : transport(link)
{
    // A null link is accepted: the object is still built, and ensure_connected later refuses the
    // commands that need it.
    if (transport)
        (void)transport->open(1000);   // the outcome of the open is not reported
}

zvdap_type::~zvdap_type()
{
    // This goes to the transport directly. The derived part is already destroyed here, so a call
    // to the virtual close could not reach an override.
    if (transport)
        (void)transport->close(1000);
}

zvdap_kw6303_001_type::~zvdap_kw6303_001_type() = default;
zvdap_kw6303_102_type::~zvdap_kw6303_102_type() = default;
zvdap_kw6304_012_type::~zvdap_kw6304_012_type() = default;

// The inherited constructor keeps the base's protected access, so objects are made by the friend
// factories and go straight into a counted handle.
handle<zvdap_type> create_zvdap_kw6303_001(const handle<transport_type>& transport)
{
    return handle<zvdap_type>(new zvdap_kw6303_001_type(transport));
}

handle<zvdap_type> create_zvdap_kw6303_102(const handle<transport_type>& transport)
{
    return handle<zvdap_type>(new zvdap_kw6303_102_type(transport));
}

handle<zvdap_type> create_zvdap_kw6304_012(const handle<transport_type>& transport)
{
    return handle<zvdap_type>(new zvdap_kw6304_012_type(transport));
}

// Sends nothing: the codes are stored for later request bodies. The width is not checked here, so
// type 3 with width 3 is accepted and can be read, but access_unit then gives 0 and writes are
// refused.
bool zvdap_type::set_memory_type(std::uint8_t type, std::uint8_t width)
{
    if (type == 0 || type > 6)
        return false;
    type_code = type;
    width_code = width;
    return true;
}

// A result of 0 makes write_transfer fail, so writing needs memory type 3, while reading, erasing
// and verifying accept types 1 to 6.
std::uint32_t zvdap_type::access_unit() const noexcept
{
    if (type_code != 3)
        return 0;
    switch (width_code) {
    case 0:
    case 4:
        return 4;
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

// The timeout argument has no effect, as the property set carries a fixed 1000 ms. Unlike the
// memory commands, this does not connect the transport first.
bool zvdap_type::change_baudrate(std::uint32_t rate, bool reopen, std::int64_t /*timeout*/)
{
    if (!transport)
        return false;
    // A new set holds none of these names yet: every set succeeds.
    const handle<properties_info> properties = properties_info::create();
    (void)properties->set("BAUDRATE", rate);
    (void)properties->set("timeout", std::int64_t{1000});
    (void)properties->set("re_opep_port", reopen);
    return transport->change_baudrate(properties);
}

bool zvdap_type::reopen_port(std::uint32_t rate)
{
    if (!transport)
        return false;
    const handle<properties_info> properties = properties_info::create();
    (void)properties->set("BAUDRATE", rate);  // a new set: the name is not there yet
    return transport->reopen_port(properties);
}

// The handle is kept after closing, so the destructor closes the same transport once more.
bool zvdap_type::close(std::int64_t timeout)
{
    return transport && transport->close(timeout);
}

// The type starts at 0, so this stays false until set_memory_type has succeeded once.
bool zvdap_type::type_ok() const noexcept
{
    return type_code != 0 && type_code <= 6;
}

// Also serves as the null check: code that runs after it uses the transport without testing it
// again.
bool zvdap_type::ensure_connected(std::int64_t timeout)
{
    if (!transport)
        return false;
    if (transport->is_connected())
        return true;
    return transport->connect(timeout);
}

handle<zvdap_packet> zvdap_type::new_packet(int& payload)
{
    int size = 0;
    if (!transport || !transport->max_packet_size(size))
        return nullptr;
    return new_packet(size, payload);
}

// The transport must not be null here. The payload is what the packet can carry after the size is
// capped at 0x7FFF, and a packet without room is refused, so callers get a positive number to
// subtract their fixed fields from.
handle<zvdap_packet> zvdap_type::new_packet(int packet_size, int& payload)
{
    // A new request never meets a reply left over from a failed one.
    while (transport->pop_packet()) {
    }
    handle<zvdap_packet> packet = create_zvdap_packet(std::min(packet_size, largest_packet));
    if (!packet->max_payload(payload) || payload <= 0)
        return nullptr;
    return packet;
}

// Waits for the reply whose first two bytes, low byte first, equal the opcode: 10 01 matches
// 0x0110. A reply shorter than two bytes has no opcode and ends the wait with false.
bool zvdap_type::take_reply(std::uint16_t opcode, byte_vector& reply, std::int64_t timeout)
{
    // A reply of another opcode answers a request that an earlier, failed
    // operation gave up on (it came late): it is passed over, so one late reply
    // does not shift every later answer by one.
    const std::uint64_t deadline = tick_ms64() + static_cast<std::uint64_t>(std::max<std::int64_t>(timeout, 0));
    for (;;) {
        if (transport->receive(timeout) != receive_reply_queued)
            return false;
        const handle<packet_type> answer = transport->pop_packet();
        if (!answer || !answer->serialize(reply) || reply.size() < 2)
            return false;
        if (le16(reply, 0) == opcode)
            return true;
        get_trace_printer()("[WARNING] zvdap: late reply 0x%04X passed over while waiting for 0x%04X",
                            le16(reply, 0), opcode);
        // Each receive gets the whole timeout again, and the deadline is tested only after a late
        // reply. It keeps a stream of late replies from holding the loop, but the total wait can
        // be longer than the timeout.
        if (tick_ms64() > deadline)
            return false;
    }
}

bool zvdap_type::exchange(const handle<zvdap_packet>& request, std::uint16_t reply_opcode, byte_vector& reply,
                          std::int64_t timeout)
{
    return transport->send(request) && take_reply(reply_opcode, reply, timeout);
}

// Checks the state, connects, sends one request and accepts only a reply of exactly reply_size
// bytes that starts with the expected ones. On success the caller may therefore index the reply up
// to reply_size without further checks.
bool zvdap_type::simple_command(const char* name, const byte_vector& header, const byte_vector& body,
                                const byte_vector& expected, std::size_t reply_size, byte_vector& reply,
                                std::int64_t timeout)
{
    if (!type_ok() || !ensure_connected(timeout))
        return false;
    int payload = 0;
    const handle<zvdap_packet> request = new_packet(payload);
    if (!request || !request->set_header(header) || !set_payload(*request, body))
        return false;
    // The awaited opcode comes from the expected reply, not from the request header, since
    // send_c101 is answered under a different opcode.
    if (!exchange(request, static_cast<std::uint16_t>(le16(expected, 0)), reply, timeout))
        return false;
    if (reply.size() == reply_size && starts_with(reply, expected))
        return true;
    get_trace_printer()("[ERROR] %s: unexpected reply of %u bytes", name, static_cast<unsigned>(reply.size()));
    return false;
}

bool zvdap_type::lock_memory(std::int64_t timeout)
{
    byte_vector reply;
    return simple_command("lock_memory", lock_header, {type_code, width_code, 0}, lock_reply, 6, reply, timeout);
}

bool zvdap_type::unlock_memory(std::int64_t timeout)
{
    byte_vector reply;
    return simple_command("unlock_memory", lock_header, {type_code, width_code, 1}, lock_reply, 6, reply, timeout);
}

bool zvdap_type::query_memory(byte_vector& out, std::int64_t timeout)
{
    out.clear();
    byte_vector reply;
    if (!simple_command("query_memory", query_header, {type_code, width_code}, query_reply, 8, reply, timeout))
        return false;
    // The reply is known to be 8 bytes long, so this takes bytes 6 and 7, right after the status.
    out.assign(reply.begin() + 6, reply.end());
    return true;
}

bool zvdap_type::send_c101(const byte_vector& bytes, byte_vector& out, std::int64_t timeout)
{
    out.clear();
    // The caller's bytes follow two zero bytes in the body, so three bytes make a body of five.
    byte_vector body(2 + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), body.begin() + 2);
    byte_vector reply;
    if (!simple_command("send_c101", c101_header, body, c101_reply, 6, reply, timeout))
        return false;
    out.assign(reply.begin() + 4, reply.end());
    return true;
}

// Neither range nor alignment is checked. Address 0 with length 0 is the request erase_all sends,
// so a caller that computes the length must rule out 0 itself.
bool zvdap_type::erase(std::uint32_t address, std::uint32_t length, std::int64_t timeout)
{
    byte_vector body = {type_code, width_code};
    put_le32(body, address);
    put_le32(body, length);
    byte_vector reply;
    return simple_command("erase", erase_header, body, erase_reply, 14, reply, timeout);
}

bool zvdap_type::erase_all(std::int64_t timeout)
{
    return erase(0, 0, timeout);
}

bool zvdap_type::read_block(std::uint32_t address, std::uint32_t length, byte_vector& out, std::int64_t timeout)
{
    return read_chunks(address, length, out, timeout, 0, 0);
}

// read_all, write_bytes and the readback verification call read_block virtually, so they get this
// framing too. Writes still use the packet size the link reports.
bool zvdap_kw6304_012_type::read_block(std::uint32_t address, std::uint32_t length, byte_vector& out,
                                       std::int64_t timeout)
{
    return read_chunks(address, length, out, timeout, 256, 4);
}

// Reads the range as a series of request and reply pairs, each waited for with the full timeout.
// Length 0 still needs a valid type and a connection, then succeeds with an empty result.
bool zvdap_type::read_chunks(std::uint32_t address, std::uint32_t length, byte_vector& out,
                             std::int64_t timeout, int fixed_packet_size, std::uint32_t extra)
{
    out.clear();
    const std::uint64_t end = std::uint64_t{address} + length;
    // The sum is kept in 64 bits so that it cannot wrap at the top of the address space. From
    // 0x1F000 a length of 0x1000 ends exactly at 0x20000 and passes; 0x1001 would enter the next
    // bank and is refused.
    if (length > zvdap_bank_size || ((std::uint64_t{address} >> 16) + 1) * zvdap_bank_size < end)
        return false;
    if (!type_ok() || !ensure_connected(timeout))
        return false;
    int payload = 0;
    int packet_size = fixed_packet_size;
    if (packet_size == 0 && !transport->max_packet_size(packet_size))
        return false;
    // This packet is thrown away; it is built only to learn the payload size that sets the chunk
    // size.
    if (!new_packet(packet_size, payload))
        return false;
    // With a payload of 245 a chunk is 240 bytes, so a read of 600 bytes is sent as 240, 240 and
    // 120.
    const int chunk = payload - 5;
    if (chunk <= 0)
        return false;
    // A read that fails part way hands back nothing: no caller may take the
    // chunks read before for the block.
    const auto failed = [&out] {
        out.clear();
        return false;
    };
    out.reserve(length);
    std::uint64_t position = address;
    while (position < end) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, end - position));
        const auto start = static_cast<std::uint32_t>(position);
        int unused = 0;
        const handle<zvdap_packet> request = new_packet(packet_size, unused);
        byte_vector body = {type_code, width_code};
        put_le32(body, start);
        put_le32(body, count);
        if (!request || !request->set_header(read_header) || !request->set_body(body))
            return failed();
        get_trace_printer()("send packet : start : 0x%08X, read length : 0x%08X", start, count);
        byte_vector reply;
        if (!exchange(request, 0x0110, reply, timeout))
            return failed();
        // The reply must carry exactly the bytes asked for: its length field
        // decides how many bytes are taken, so it is checked against the request.
        const std::size_t data_at = 6 + extra;
        // The length field counts status, extra bytes and data. For 100 bytes with extra 4 it must
        // be 106, the data starts at byte 10 and the whole reply has 110 bytes.
        if (reply.size() < 6 || reply[0] != 0x10 || reply[1] != 0x01 || le16(reply, 2) != count + 2 + extra
            || le16(reply, 4) != 0 || reply.size() != data_at + count) {
            get_trace_printer()("[ERROR] read_block 0x%08X+%u: unexpected reply of %u bytes", start, count,
                                static_cast<unsigned>(reply.size()));
            return failed();
        }
        out.insert(out.end(), reply.begin() + static_cast<std::ptrdiff_t>(data_at), reply.end());
        get_trace_printer()("receive packet : start : 0x%08X, read length : 0x%08X", start, count);
        position += count;
    }
    return out.size() == length || failed();
}

// The timeout is split evenly over the banks, and read_block then applies that share to each
// reply. Count 0 never reaches the division. The limit of 0x10000 banks keeps i * zvdap_bank_size
// within 32 bits. After a failure, out still holds the banks read before it.
bool zvdap_type::read_all(std::uint32_t count, bank_list& out, std::int64_t timeout)
{
    out.clear();
    if (count > 0x10000)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        byte_vector bank;
        if (!read_block(i * zvdap_bank_size, zvdap_bank_size, bank, timeout / count))
            return false;
        out.push_back(std::move(bank));
    }
    return true;
}

// Splits one write into a first packet, which names the address and the full count, and
// continuations that carry data alone; the more flag is set on each packet but the last. Callers
// connect first and pass a count that is a multiple of 4, the largest unit. Another count could
// lose its tail, since even a single packet is rounded down to whole units.
bool zvdap_type::write_transfer(std::uint32_t address, const std::uint8_t* data, std::uint32_t count,
                                std::int64_t timeout, bool sector)
{
    int packet_size = 0;
    int payload = 0;
    if (!transport->max_packet_size(packet_size))
        return false;
    handle<zvdap_packet> request = new_packet(packet_size, payload);
    if (!request)
        return false;
    // The first packet has room for payload - 15 data bytes and a continuation for payload - 9,
    // both cut to whole units. With payload 200, count 400 and unit 4, that is 185 cut to 184 and
    // 191 cut to 188, so the packets carry 184, 188 and 28 bytes.
    std::int64_t first = payload - 15;
    const bool more = first < count;
    if (!more)
        first = count;
    // This also rejects an unset memory type, which write_block does not test itself.
    const std::uint32_t unit = access_unit();
    if (unit == 0)
        return false;
    const std::uint32_t first_count = round_down(first, unit);
    const std::uint32_t step = round_down(payload - 9, unit);
    // With a step of 0 the offset would never advance and the loop below would not end.
    if (more && step == 0)
        return false;
    if (sector)
        get_trace_printer()("write_memory_sector start : 0x%08X, write length : 0x%08X", address, count);
    else
        get_trace_printer()("write total length : 0x%08X", count);

    byte_vector body = {type_code, width_code};
    put_le32(body, address);
    put_le32(body, count);
    body.insert(body.end(), data, data + first_count);
    if (!request->set_header(write_header) || !set_payload(*request, body))
        return false;
    // The header was just set to opcode and length, the one form the flag takes.
    if (more)
        (void)set_more_flag(*request);
    get_trace_printer()("send packet : %05d, start : 0x%08X, write length : 0x%08X", 0, address, first_count);
    if (!transport->send(request))
        return false;
    std::vector<std::uint32_t> starts = {address};

    // Every packet goes out before any reply is read, so the link keeps its
    // credits in use; the replies are checked in order at the end.
    std::uint32_t offset = first_count;
    bool last = !more;
    while (!last) {
        std::uint32_t next = offset + step;
        if (next >= count) {
            next = count;
            last = true;
        }
        int unused = 0;
        request = new_packet(packet_size, unused);
        if (!request || !request->set_header(continuation_header)
            || !set_payload(*request, byte_vector(data + offset, data + next)))
            return false;
        if (!last)
            (void)set_more_flag(*request);  // the header was just set: opcode and length
        if (!transport->send(request))
            return false;
        // The start addresses serve only the trace output, but the size of this list is also the
        // number of replies to collect.
        starts.push_back(address + offset);
        offset = next;
    }

    // One reply is due for each packet sent, in sending order, and each must match its expected
    // bytes in full. The timeout applies to each reply, not to the whole transfer.
    const auto total = static_cast<int>(starts.size());
    for (int i = 0; i < total; ++i) {
        byte_vector reply;
        const byte_vector& expected = i == 0 ? write_reply : continuation_reply;
        if (!take_reply(static_cast<std::uint16_t>(le16(expected, 0)), reply, timeout))
            return false;
        get_trace_printer()("receive packet count : %5d of %5d, start offset : 0x%02X", i + 1, total,
                            starts[static_cast<std::size_t>(i)]);
        if (reply != expected)
            return false;
    }
    return true;
}

// Address and length refer to the chip, and the data comes from the same place in the image:
// address 0x10010 reads from offset 0x10 of bank 1.
bool zvdap_type::write_block(const bank_list& banks, std::uint32_t address, std::uint32_t length,
                             std::int64_t timeout)
{
    if (address % 4 != 0 || length % 4 != 0) {
        get_trace_printer()("Start Offset Must 4 * N : 0x%08X", address);
        return false;
    }
    if (length > zvdap_bank_size)
        return false;
    const std::size_t bank = address >> 16;
    if (bank >= banks.size())
        return false;
    const std::uint32_t base = static_cast<std::uint32_t>(bank) << 16;
    const std::uint64_t end = std::uint64_t{address} + length;
    // The range must end within the bytes the bank really holds as well as within its 64 KB. A
    // bank 1 of 0x100 bytes allows an end up to 0x10100.
    if (base + std::uint64_t{banks[bank].size()} < end || end > std::uint64_t{base} + zvdap_bank_size)
        return false;
    if (!ensure_connected(timeout))
        return false;
    return write_transfer(address, banks[bank].data() + (address - base), length, timeout, false);
}

// Each bank's size must be a multiple of 4, or write_block refuses it after the banks before it
// have already been written.
bool zvdap_type::write_all(const bank_list& banks, std::int64_t timeout)
{
    if (banks.empty() || banks.size() > 0x10000)
        return false;
    const auto share = timeout / static_cast<std::int64_t>(banks.size());
    for (std::size_t i = 0; i < banks.size(); ++i) {
        // The cap keeps an oversized bank from wrapping to a small 32-bit length; write_block then
        // refuses it.
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(banks[i].size(), 0xFFFFFFFFu));
        if (!write_block(banks, static_cast<std::uint32_t>(i) << 16, size, share))
            return false;
    }
    return true;
}

bool zvdap_type::write_memory_sector(const byte_vector& sector, std::uint32_t address, std::int64_t timeout)
{
    if (address % 4 != 0 || sector.size() % 4 != 0) {
        get_trace_printer()("Start Offset Must 4 * N : 0x%08X", address);
        return false;
    }
    // A whole sector must fit between the address and the end of the bank, even when fewer bytes
    // are passed. The last address that passes is 0xF800 within a bank, as 0xF800 + 0x800 =
    // 0x10000.
    if (sector.size() > zvdap_sector_size || (address & 0xFFFF) + zvdap_sector_size > zvdap_bank_size)
        return false;
    if (!type_ok() || !ensure_connected(timeout))
        return false;
    return write_transfer(address, sector.data(), static_cast<std::uint32_t>(sector.size()), timeout, true);
}

// The limit of one sector's worth of bytes means at most two sectors are touched. An empty list
// succeeds without any traffic.
bool zvdap_type::write_bytes(std::uint32_t address, const byte_vector& bytes, std::int64_t timeout)
{
    const std::uint64_t end = std::uint64_t{address} + bytes.size();
    if (bytes.size() > zvdap_sector_size || end > 0x100000000ull)
        return false;
    // A range that crosses a sector boundary is merged into each sector it
    // touches; the sector buffer is never written past its end.
    std::uint64_t position = address;
    while (position < end) {
        // Clearing the low 11 bits gives the sector start. For 32 bytes at 0x107F0, the first pass
        // merges 16 bytes at offset 0x7F0 of sector 0x10000, and the second merges 16 at offset 0
        // of sector 0x10800.
        const auto sector = static_cast<std::uint32_t>(position & ~std::uint64_t{zvdap_sector_size - 1});
        const std::uint64_t stop = std::min<std::uint64_t>(end, std::uint64_t{sector} + zvdap_sector_size);
        byte_vector buffer;
        // The read must be complete before the erase below, because from then on this buffer is
        // the only copy of the sector's other bytes.
        if (!read_block(sector, zvdap_sector_size, buffer, timeout) || buffer.size() != zvdap_sector_size)
            return false;
        for (std::uint64_t at = position; at < stop; ++at) {
            const std::uint8_t value = bytes[static_cast<std::size_t>(at - address)];
            get_trace_printer()("merge offset : 0x%08X, data : 0x%08X", static_cast<unsigned>(at - sector), value);
            buffer[static_cast<std::size_t>(at - sector)] = value;
        }
        // If the erase succeeds and the write fails, the old sector contents are not restored, and
        // a sector finished in an earlier pass keeps its new bytes.
        if (!erase(sector, zvdap_sector_size, timeout) || !write_memory_sector(buffer, sector, timeout))
            return false;
        position = stop;
    }
    return true;
}

// Only sends; check_verify_response collects the answer. The FF FF write is repeated for each
// request. The transport must be connected, which verify_part sees to.
bool zvdap_type::send_verify_command(std::uint32_t start, std::uint32_t length)
{
    get_trace_printer()("verify command start : 0x%08X, write length : 0x%08X", start, length);
    if (!transport->writeXMem(verify_xmem_address, 2, {0xFF, 0xFF}))
        return false;
    int payload = 0;
    const handle<zvdap_packet> request = new_packet(payload);
    byte_vector body = {type_code, width_code, 1, 0, 0, 0};
    put_le32(body, start);
    put_le32(body, length);
    return request && request->set_header(verify_header) && set_payload(*request, body) && transport->send(request);
}

bool zvdap_type::check_verify_response(std::uint16_t crc, std::int64_t timeout)
{
    get_trace_printer()("check verify response crc_value : 0x%04X", crc);
    byte_vector reply;
    if (!take_reply(0x0114, reply, timeout))
        return false;
    // The CRC is compared low byte first, so 0x1234 is expected as 34 12 at bytes 10 and 11.
    byte_vector expected = verify_reply;
    expected.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(crc >> 8));
    if (reply == expected)
        return true;
    if (reply.size() == expected.size() && starts_with(reply, verify_reply))
        get_trace_printer()("[ERROR] verify: device CRC 0x%04X, image CRC 0x%04X",
                            le16(reply, 10), crc);
    return false;
}

// One verification part: a range inside one bank's data.
bool zvdap_type::verify_part(verify_kind kind, const bank_list& banks, std::uint32_t address,
                             std::uint32_t length, std::int64_t timeout)
{
    // verify_block produces empty parts where a bank's data ends before the part starts. They must
    // pass here, before the bank's data is touched.
    if (length == 0)
        return true;
    if (!type_ok() || !ensure_connected(timeout))
        return false;
    // The index is not checked here: verify_block has already made sure that the bank exists and
    // that the part ends within its data.
    const byte_vector& bank = banks[address >> 16];
    const std::uint8_t* image = bank.data() + (address & 0xFFFF);
    switch (kind) {
    case verify_kind::verify_kind_crc:
        // Each piece is requested and answered before the next one, so the first mismatch stops
        // the run. A part of 0x900 bytes is checked as 0x800 and then 0x100.
        for (std::uint32_t offset = 0; offset < length; offset += zvdap_verify_piece) {
            const std::uint32_t piece = std::min(zvdap_verify_piece, length - offset);
            if (!send_verify_command(address + offset, piece))
                return false;
            if (!check_verify_response(crc16_nibble(image + offset, piece), timeout))
                return false;
        }
        return true;
    case verify_kind::verify_kind_readback: {
        byte_vector read;
        if (!read_block(address, length, read, timeout))
            return false;
        return read.size() == length && std::equal(read.begin(), read.end(), image);
    }
    }
    return false;
}

// Splits address .. address + length into one part per 64 KB bank and
// verifies the parts, the last bank first. Length 0 runs to the end of the
// image. A part never runs past its bank's data: between banks and up to the
// end of the image it stops at the data's end (the image says nothing about
// the bytes after it); an explicit range whose end lies past the data is refused.
bool zvdap_type::verify_block(verify_kind kind, const bank_list& banks, std::uint32_t address,
                              std::uint32_t length, std::int64_t timeout)
{
    // All parts are collected and checked before anything is sent, so a refused range causes no
    // traffic. The end is kept in 64 bits, since a full image ends at 0x100000000.
    const std::uint64_t image_end = std::uint64_t{banks.size()} * zvdap_bank_size;
    std::uint64_t end = std::uint64_t{address} + length;
    const bool to_end = length == 0;
    if (to_end) {
        // Starting exactly at the end of the image leaves nothing to verify and succeeds; starting
        // beyond it is an error.
        if (address == image_end)
            return true;
        if (address > image_end)
            return false;
        end = image_end;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;
    for (std::uint64_t position = address; position < end;) {
        const std::size_t bank = static_cast<std::size_t>(position >> 16);
        if (bank >= banks.size() || banks[bank].size() > zvdap_bank_size)
            return false;
        const std::uint64_t base = std::uint64_t{bank} << 16;
        const std::uint64_t window_end = base + zvdap_bank_size;
        const std::uint64_t data_end = base + banks[bank].size();
        // Take banks of 0x10000 and 0x8000 bytes, address 0xF000 and length 0. The parts are
        // 0x1000 bytes at 0xF000 and 0x8000 bytes at 0x10000, where the second is cut from the
        // window end 0x20000 to the data end 0x18000.
        std::uint64_t part_end = std::min(end, window_end);
        if (part_end > data_end) {
            if (part_end == end && !to_end)
                return false;
            // The maximum guards a position that already lies past the data: the part becomes
            // empty instead of getting a negative length.
            part_end = std::max(data_end, position);
        }
        parts.emplace_back(static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(part_end - position));
        position = window_end;
    }
    for (std::size_t i = parts.size(); i-- > 0;) {
        // The caller's timeout goes to the first part, which is verified last; the others get
        // nested_timeout. A range over several banks can thus take longer than the caller's value.
        const std::int64_t part_timeout = i == 0 ? timeout : nested_timeout;
        if (!verify_part(kind, banks, parts[i].first, parts[i].second, part_timeout))
            return false;
    }
    return true;
}

// An image without banks counts as verified, unlike in write_all, which refuses it.
bool zvdap_type::verify_all(verify_kind kind, const bank_list& banks, std::int64_t timeout)
{
    if (banks.empty())
        return true;
    if (banks.size() > 0x10000)
        return false;
    // Whole-number division: 10000 ms over three banks gives each 3333 ms.
    const auto share = timeout / static_cast<std::int64_t>(banks.size());
    for (std::size_t i = 0; i < banks.size(); ++i) {
        if (banks[i].size() > zvdap_bank_size)
            return false;
        const auto size = static_cast<std::uint32_t>(banks[i].size());
        if (!verify_block(kind, banks, static_cast<std::uint32_t>(i) << 16, size, share))
            return false;
    }
    return true;
}

// Verifies every image byte outside the regions. Regions may not overlap;
// empty ranges (an empty bank, adjacent regions) are skipped rather than
// taken as "to the end", which would verify the regions after them as well.
bool zvdap_type::verify_except(verify_kind kind, const bank_list& banks, const std::vector<std::uint32_t>& starts,
                               const std::vector<std::uint32_t>& lengths, std::int64_t timeout)
{
    if (kind == verify_kind::verify_kind_crc && (!transport || !transport->writeXMem(verify_xmem_address, 2, {0xFF, 0xFF})))
        return false;
    if (starts.size() != lengths.size())
        return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;
    // The values are widened to 64 bits here, so start + length below cannot wrap.
    for (std::size_t i = 0; i < starts.size(); ++i)
        regions.emplace_back(starts[i], lengths[i]);
    // The walk below moves only forward through the image, so the regions have to be in address
    // order, whatever order the caller lists them in.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const std::uint64_t bank_count = banks.size();
    auto data_end = [&](std::uint64_t bank) { return (bank << 16) + banks[bank].size(); };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    auto add = [&](std::uint64_t start, std::uint64_t stop) {
        if (stop > start)
            ranges.emplace_back(start, stop - start);
    };
    // Adds what is left of a bank from the position to the end of its data, and nothing for a bank
    // past the image.
    auto add_rest = [&](std::uint64_t bank, std::uint64_t position) {
        if (bank < bank_count)
            add(position, data_end(bank));
    };

    std::uint64_t position = 0;
    std::uint64_t current = 0;
    // The position is the first address not yet handled and current is its bank. With two full
    // banks and regions 0x1000+0x200 and 0x12000+0x1000, the ranges become 0 to 0x1000, 0x1200 to
    // 0x10000, 0x10000 to 0x12000 and 0x13000 to 0x20000.
    for (const auto& [start, length] : regions) {
        // After sorting, a start below the position means that the region overlaps the one before
        // it.
        if (start < position)
            return false;
        const std::uint64_t bank_of_start = start >> 16;
        if (current < bank_of_start) {
            add_rest(current, position);
            for (std::uint64_t bank = current + 1; bank < bank_of_start && bank < bank_count; ++bank)
                add(bank << 16, data_end(bank));
            position = bank_of_start << 16;
        }
        // The gap before the region stops at the bank's data if that ends first: with 0x800 bytes
        // of data and a region at 0x1000, only 0 to 0x800 is added.
        if (bank_of_start < bank_count)
            add(position, std::min(start, std::max(position, data_end(bank_of_start))));
        position = start + length;
        current = position >> 16;
    }
    // Covers the rest of the image after the last region, or all of it when there are no regions.
    if (current < bank_count) {
        add_rest(current, position);
        for (std::uint64_t bank = current + 1; bank < bank_count; ++bank)
            add(bank << 16, data_end(bank));
    }

    if (!ensure_connected(timeout))
        return false;
    for (const auto& [start, length] : ranges) {
        // Each range lies in one bank and is not empty, so verify_block makes a single part of it
        // and does not read the length as "to the end". The caller's timeout covers only the
        // connection; each range gets nested_timeout.
        if (!verify_block(kind, banks, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length),
                          nested_timeout))
            return false;
    }
    return true;
}

// This and the five functions below only fix the kind. CRC brings back one short reply per 0x800
// bytes, while readback brings the bytes themselves over the link.
bool zvdap_type::verify_crc_except(const bank_list& banks, const std::vector<std::uint32_t>& starts,
                                   const std::vector<std::uint32_t>& lengths, std::int64_t timeout)
{
    return verify_except(verify_kind::verify_kind_crc, banks, starts, lengths, timeout);
}

bool zvdap_type::verify_crc_all(const bank_list& banks, std::int64_t timeout)
{
    return verify_all(verify_kind::verify_kind_crc, banks, timeout);
}

bool zvdap_type::verify_crc_block(const bank_list& banks, std::uint32_t address, std::uint32_t length,
                                  std::int64_t timeout)
{
    return verify_block(verify_kind::verify_kind_crc, banks, address, length, timeout);
}

bool zvdap_type::verify_readback_except(const bank_list& banks, const std::vector<std::uint32_t>& starts,
                                        const std::vector<std::uint32_t>& lengths, std::int64_t timeout)
{
    return verify_except(verify_kind::verify_kind_readback, banks, starts, lengths, timeout);
}

bool zvdap_type::verify_readback_all(const bank_list& banks, std::int64_t timeout)
{
    return verify_all(verify_kind::verify_kind_readback, banks, timeout);
}

bool zvdap_type::verify_readback_block(const bank_list& banks, std::uint32_t address, std::uint32_t length,
                                       std::int64_t timeout)
{
    return verify_block(verify_kind::verify_kind_readback, banks, address, length, timeout);
}

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
