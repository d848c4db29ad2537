// The HCI and vendor commands of the link: each sends one command through
// sendCmd and turns its reply into an operation status and, where there is
// one, a value.

#include <algorithm>

#include "zvbttool/transport/devbase.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/util/exception.h"

namespace zvbttool::zvbtdev {

namespace {

// EEPROM transfers go in requests of at most this many data bytes.
constexpr std::uint32_t eeprom_chunk = 128;
// The EEPROM and XMemory address space.
constexpr std::uint32_t address_space = 0x10000;

// Time-outs by what a command does.
constexpr std::uint64_t register_timeout_ms = 500;          // one register, an XMemory read, a version read
constexpr std::uint64_t xmem_write_timeout_ms = 1000;       // an XMemory write
constexpr std::uint64_t le_test_timeout_ms = 1000;          // the LE test commands
constexpr std::uint64_t rf_read_timeout_ms = 5000;          // an RF register read
constexpr std::uint64_t vendor_setup_timeout_ms = 8000;     // EEPROM set-up, calibrations, trims
constexpr std::uint64_t eeprom_to_xmem_timeout_ms = 15000;  // the EEPROM copied into XMemory

// Runs an operation body under the command set's rule: it never throws; a
// library exception gives its code, any other exception -1.
template <class Body>
int guarded(Body body) noexcept
{
    // Allocation failures end here too: a std::bad_alloc while a parameter or reply vector grows
    // becomes -1. Commands that call other commands see a plain status from them, so they test
    // return values and need no handlers of their own.
    try {
        return body();
    } catch (const exception& e) {
        return e.code;
    } catch (...) {
        return -1;
    }
}

// The "status" reply rule: any non-empty reply, its first byte.
int status_of(const byte_vector& reply) { return reply.empty() ? -1 : reply[0]; }

// The "exactly N" reply rule.
int status_exactly(const byte_vector& reply, std::size_t n) { return reply.size() != n ? -1 : reply[0]; }

// Only bits 8 to 15 survive, so a 32-bit address past 0xFFFF loses its top on the wire: 0x10010
// goes out as 00 10. readEEPROM relies on the address echo to notice this.
std::uint8_t high(std::uint32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t low(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Body name, version control and segment of an IC version record; the
// caller has checked its length.
template <class Record>
void fill_ic_record(Record& info, const byte_vector& reply)
{
    // A name that fills all 14 bytes has no terminator; find then returns begin + 14 and the whole
    // field is taken. The reply must hold at least 16 bytes, as the version word sits at offsets
    // 14 and 15.
    const auto name_end = std::find(reply.begin(), reply.begin() + 14, std::uint8_t{0});
    info.body_name.assign(reply.begin(), name_end);
    info.version_control = be16(reply, 14);
    info.raw = reply;
}

// The 19- and 21-byte IC version records: every field up to the extension
// words the record type holds.
template <class Record>
int read_extended_record(devbase_type& link, Record& info, std::size_t length)
{
    // Nothing is written to info until both the status and the length have passed, so a failed
    // read leaves the caller's record as it was.
    byte_vector reply;
    const int status = link.readIcVersion(reply);
    if (status != 0)
        return status;
    // readIcVersion accepts four record lengths with status 0; this narrows them to the one the
    // record type stands for. A 17-byte reply, for instance, passes there and gives 1 here.
    if (reply.size() != length)
        return 1;
    fill_ic_record(info, reply);
    // The fixed offsets rest on the length check above: 14 name bytes, 2 of version control, 1 of
    // segment and 2 for the first word make 19, and a second word makes 21.
    info.segment = reply[16];
    info.ext_word1 = be16(reply, 17);
    // The test is made at compile time for each record type, because ic_version_info_ex has no
    // ext_word2 and an ordinary if would not compile for it.
    if constexpr (requires { info.ext_word2; })
        info.ext_word2 = be16(reply, 19);
    return 0;
}

}  // namespace

// ---- EEPROM ------------------------------------------------------------------

int devbase_type::readEEPROM(std::uint16_t address, std::uint32_t length, byte_vector& out, std::uint64_t timeout)
{
    return guarded([&] {
        // The caller's vector is emptied first and filled only after the last request succeeds, so
        // a failure halfway leaves it empty rather than partly filled.
        out.clear();
        if (length == 0)
            return -1;
        byte_vector accumulated;
        // The length is a caller's 32-bit number; the cap keeps a huge one from reserving
        // gigabytes before the first reply has been checked.
        accumulated.reserve(std::min<std::uint32_t>(length, address_space));
        // A length of 300 becomes requests of 128, 128 and 44 bytes at offsets 0, 128 and 256. The
        // time-out is passed to each request anew, so the whole read may take several times as
        // long.
        for (std::uint32_t offset = 0; offset < length; offset += eeprom_chunk) {
            const std::uint32_t count = std::min(eeprom_chunk, length - offset);
            const std::uint32_t a = address + offset;
            const byte_vector reply =
                command(0xFC29, {high(a), low(a), static_cast<std::uint8_t>(count)}, timeout);
            // Data of any other length than asked would shift every byte behind it.
            if (reply.size() != count + 4)
                return -1;
            // The status is looked at only after the length, so an error reply that carries the
            // status byte alone gives -1 and not that status.
            if (reply[0] != 0)
                return static_cast<int>(reply[0]);
            // The echo is compared as a number, so a request past 0xFFFF never matches.
            if (be16(reply, 1) != a || reply[3] != count)
                return -1;
            // The four bytes skipped are the status, the two address bytes and the count.
            accumulated.insert(accumulated.end(), reply.begin() + 4, reply.end());
        }
        out = std::move(accumulated);
        return 0;
    });
}

int devbase_type::writeEEPROM(std::uint16_t address, std::uint32_t length, const std::uint8_t* data,
                              std::uint64_t timeout)
{
    return guarded([&] {
        if (length == 0 || data == nullptr)
            return -1;
        // A range past 0xFFFF would wrap onto address 0.
        if (address + length > address_space)
            return -1;
        // Writing stops at the first chunk that fails, and chunks already acknowledged are not
        // undone. After an error the EEPROM may therefore hold new data at the front of the range
        // and old data behind it.
        for (std::uint32_t offset = 0; offset < length; offset += eeprom_chunk) {
            const std::uint32_t count = std::min(eeprom_chunk, length - offset);
            const std::uint32_t a = address + offset;
            // A full chunk makes 3 + 128 = 131 parameter bytes, which fits the command's one-byte
            // parameter length.
            byte_vector parameters{high(a), low(a), static_cast<std::uint8_t>(count)};
            parameters.insert(parameters.end(), data + offset, data + offset + count);
            const int status = status_exactly(command(0xFC27, parameters, timeout), 1);
            if (status != 0)
                return status;
        }
        return 0;
    });
}

int devbase_type::writeEEPROMVec(std::uint16_t address, const byte_vector& data, std::uint64_t timeout)
{
    // An empty vector arrives as length 0 and is refused with -1, not treated as a write that
    // succeeded.
    return writeEEPROM(address, static_cast<std::uint32_t>(data.size()), data.data(), timeout);
}

int devbase_type::writeEEPROMCheck(std::uint16_t address, std::uint32_t length, const std::uint8_t* data,
                                   bool verify, std::uint64_t timeout)
{
    return guarded([&] {
        // The write is a virtual call, so a derived link's own writeEEPROM is used here, while the
        // read back below names this class's method.
        const int written = writeEEPROM(address, length, data, timeout);
        if (written != 0)
            return written;
        if (!verify)
            return 0;
        byte_vector back;
        const int read = devbase_type::readEEPROM(address, length, back, timeout);
        if (read != 0)
            return read;
        // This has to come before the comparison, which reads as many bytes from data as back
        // holds.
        if (back.size() != length)
            return -3;
        if (!std::equal(back.begin(), back.end(), data))
            return -5;
        return 0;
    });
}

int devbase_type::writeEEPROMCheckVec(std::uint16_t address, const byte_vector& data, bool verify,
                                      std::uint64_t timeout)
{
    return writeEEPROMCheck(address, static_cast<std::uint32_t>(data.size()), data.data(), verify, timeout);
}

// ---- XMemory, RF and PMU registers ------------------------------------------------

int devbase_type::readXMem(std::uint16_t address, std::uint32_t length, byte_vector& out)
{
    return guarded([&] {
        out.clear();
        if (length == 0 || length > 255)
            return -1;
        // The whole range goes in one request, without the splitting done for EEPROM, so the
        // length must fit the single count byte.
        const byte_vector reply =
            command(0xFC09, {high(address), low(address), static_cast<std::uint8_t>(length)}, register_timeout_ms);
        // A reply of any other length than head and data is not accepted, whatever its status.
        if (reply.size() != length + 4)
            return -1;
        if (reply[0] != 0)
            return static_cast<int>(reply[0]);
        if (be16(reply, 1) != address || reply[3] != length)
            return -1;
        out.assign(reply.begin() + 4, reply.end());
        return 0;
    });
}

int devbase_type::writeXMem(std::uint16_t address, std::uint32_t length, const std::uint8_t* data)
{
    return guarded([&] {
        // The parameter length byte holds 3 + length.
        if (length == 0 || length > 252 || data == nullptr)
            return -1;
        // The block goes out as one command; a caller with more than 252 bytes has to split it and
        // advance the address itself.
        byte_vector parameters{high(address), low(address), static_cast<std::uint8_t>(length)};
        parameters.insert(parameters.end(), data, data + length);
        return status_exactly(command(0xFC0A, parameters, xmem_write_timeout_ms), 1);
    });
}

int devbase_type::readRf(std::uint16_t reg, std::uint16_t& value)
{
    return guarded([&] {
        // The value is zeroed up front and set only for a three-byte reply with status 0, so after
        // any failure the caller finds 0 and not an old reading.
        value = 0;
        const byte_vector reply = command(0xFC2F, {high(reg), low(reg)}, rf_read_timeout_ms);
        const int status = status_exactly(reply, 3);
        if (status == 0)
            value = be16(reply, 1);
        return status;
    });
}

int devbase_type::writeRf(std::uint16_t reg, std::uint16_t value)
{
    return guarded([&] {
        // Register and value both go high byte first: register 0x1234 with value 0x00AB is sent as
        // 12 34 00 AB.
        return status_exactly(command(0xFC2E, {high(reg), low(reg), high(value), low(value)}, register_timeout_ms), 1);
    });
}

int devbase_type::pmu_spiReadBytes(std::uint8_t reg, byte_vector& out)
{
    return guarded([&] {
        out.clear();
        const byte_vector reply = command(0xFC56, {reg}, register_timeout_ms);
        // At least a status and two data bytes are required, which is what pmu_spiRead needs for
        // its 16-bit value.
        if (reply.size() < 3)
            return -1;
        // The data is handed over even when the status is not 0, so callers must look at the
        // returned status before using it.
        out.assign(reply.begin() + 1, reply.end());
        return static_cast<int>(reply[0]);
    });
}

int devbase_type::pmu_spiWrite(std::uint8_t reg, std::uint16_t value)
{
    return guarded([&] { return status_of(command(0xFC55, {reg, high(value), low(value)}, register_timeout_ms)); });
}

int devbase_type::pmu_spiRead(std::uint8_t reg, std::uint16_t& value)
{
    return guarded([&] {
        byte_vector bytes;
        const int status = pmu_spiReadBytes(reg, bytes);
        // With too few bytes the value keeps what the caller had in it, unlike readRf, which
        // zeroes it. A nonzero status with data still sets it.
        if (bytes.size() >= 2)
            value = be16(bytes, 0);
        return status;
    });
}

// ---- GPIO, EEPROM interface and test modes ---------------------------------------

int devbase_type::setGPIO(std::uint32_t mask, std::uint32_t first, std::uint32_t second, byte_vector& out)
{
    return guarded([&] {
        out.clear();
        byte_vector parameters;
        // The wire order differs from the argument order: first, second, then mask, each as four
        // bytes with the lowest first, twelve bytes in all.
        put_le32(parameters, first);
        put_le32(parameters, second);
        put_le32(parameters, mask);
        const byte_vector reply = command(0xFC31, parameters, vendor_setup_timeout_ms);
        // One status byte and four data bytes are expected. ReadIcVerInfo indexes the data without
        // a size check because status 0 from here implies all four are present.
        if (reply.size() != 5)
            return -1;
        out.assign(reply.begin() + 1, reply.end());
        return static_cast<int>(reply[0]);
    });
}

int devbase_type::e2pPrepare(std::uint8_t value)
{
    return guarded([&] { return status_of(command(0xFC2D, {value}, vendor_setup_timeout_ms)); });
}

int devbase_type::e2p_i2c_setting(bool enable, std::uint8_t clock_, std::uint8_t page_size, std::uint8_t size)
{
    return guarded([&] {
        return status_of(
            command(0xFC62, {static_cast<std::uint8_t>(enable ? 1 : 0), clock_, page_size, size}, vendor_setup_timeout_ms));
    });
}

int devbase_type::e2p2XMem()
{
    return guarded([&] { return status_of(command(0xFC30, {}, eeprom_to_xmem_timeout_ms)); });
}

int devbase_type::rfTest(std::uint8_t mode, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3)
{
    return guarded([&] {
        byte_vector parameters{mode, p1, p2};
        // The fourth parameter exists on the wire for mode 8 alone; in other modes p3 is ignored
        // and the command is one byte shorter.
        if (mode == 8)
            parameters.push_back(p3);
        return status_of(command(0xFC24, parameters, vendor_setup_timeout_ms));
    });
}

int devbase_type::sendPermissionKey(const byte_vector& key)
{
    return guarded([&] {
        // This check must precede the iterator arithmetic below, which would leave a shorter
        // vector. The first eight bytes are sent in reverse, so 01 to 08 goes out as 08 to 01, and
        // bytes after the eighth are ignored.
        if (key.size() < 8)
            return -1;
        // Last key byte first on the wire.
        const byte_vector parameters(key.rend() - 8, key.rend());
        return status_of(command(0xFC78, parameters, vendor_setup_timeout_ms));
    });
}

int devbase_type::rfAutoCal()
{
    return guarded([&] { return status_of(command(0xFC72, {0x1F, 0x22}, vendor_setup_timeout_ms)); });
}

int devbase_type::enableRfTest(std::uint8_t a, std::uint8_t b)
{
    // The opcode is the same as in rfAutoCal; the parameters alone tell the two commands apart.
    return guarded([&] { return status_of(command(0xFC72, {a, b, 0x19, 0xF1, 0x05}, vendor_setup_timeout_ms)); });
}

int devbase_type::OutputPowerCalibration(std::uint8_t type, int value)
{
    return guarded([&] {
        byte_vector parameters{type};
        // For types other than 3 and 19 the command is the type byte alone and value is ignored.
        // Where it is sent, 300 goes out as 44 and -1 as 0xFF.
        if (type == 3 || type == 19)
            parameters.push_back(static_cast<std::uint8_t>(value));
        return status_of(command(0xFC36, parameters, vendor_setup_timeout_ms));
    });
}

int devbase_type::sendReset(std::uint64_t timeout)
{
    return guarded([&] { return status_exactly(command(0x0C03, {}, timeout), 1); });
}

// ---- LE test mode ---------------------------------------------------------------

int devbase_type::leTransmitterTest(std::uint8_t channel)
{
    // 37 payload bytes, pattern PRBS9.
    return leTransmitterTest(channel, 0x25, 0x00, le_test_timeout_ms);
}

int devbase_type::leReceiverTest(std::uint8_t channel) { return leReceiverTest(channel, le_test_timeout_ms); }

int devbase_type::leTestEnd(std::uint16_t& count) { return leTestEnd(count, le_test_timeout_ms); }

int devbase_type::leTransmitterTest(std::uint8_t channel, std::uint8_t length, std::uint8_t payload,
                                    std::uint64_t timeout)
{
    return guarded([&] { return status_of(command(0x201E, {channel, length, payload}, timeout)); });
}

int devbase_type::leReceiverTest(std::uint8_t channel, std::uint64_t timeout)
{
    return guarded([&] { return status_of(command(0x201D, {channel}, timeout)); });
}

int devbase_type::leTestEnd(std::uint16_t& count, std::uint64_t timeout)
{
    return guarded([&] {
        count = 0;
        const byte_vector reply = command(0x201F, {}, timeout);
        // The count follows the status low byte first, unlike the vendor replies: 2C 01 reads as
        // 300. It is stored even with a nonzero status, while a shorter reply leaves it at 0.
        if (reply.size() < 3)
            return -1;
        count = le16(reply, 1);
        return static_cast<int>(reply[0]);
    });
}

// ---- version records ---------------------------------------------------------------

int devbase_type::readLocalVersion(byte_vector& out)
{
    return guarded([&] {
        out.clear();
        const byte_vector reply = command(0x1001, {}, register_timeout_ms);
        if (reply.empty())
            return -1;
        // The status is cut off and returned, and whatever follows is passed on, even for a
        // nonzero status. The length is not judged here; ReadLocVerInfo does that.
        out.assign(reply.begin() + 1, reply.end());
        return static_cast<int>(reply[0]);
    });
}

int devbase_type::readIcVersion(byte_vector& out)
{
    return guarded([&] {
        out.clear();
        const byte_vector reply = command(0xFC20, {}, register_timeout_ms);
        // The length alone decides the result. The record is kept whole, since its name starts at
        // the first byte, and no byte of it is returned as a status.
        switch (reply.size()) {
        case 16:
        case 17:
        case 19:
        case 21:
            out = reply;
            return 0;
        case 0:
        case 1:
            return -1;
        default:
            return 1;
        }
    });
}

int devbase_type::ReadLocVerInfo(local_version_info& info)
{
    return guarded([&] {
        byte_vector raw;
        const int status = readLocalVersion(raw);
        if (status != 0)
            return status;
        // The fields below end at offset 7, so eight bytes are the least that can be decoded; any
        // further bytes are kept in raw only.
        if (raw.size() < 8)
            return -1;
        info.raw = raw;
        info.hci_version = raw[0];
        info.hci_revision = le16(raw, 1);
        info.lmp_version = raw[3];
        info.manufacturer = le16(raw, 4);
        info.lmp_subversion = le16(raw, 6);
        return 0;
    });
}

int devbase_type::ReadIcVerInfo(ic_version_info& info)
{
    return guarded([&] {
        byte_vector reply;
        const int status = readIcVersion(reply);
        if (status != 0)
            return status;
        // The 19- and 21-byte records are valid for readIcVersion but give 1 here; ReadIcVerInfoEx
        // and ReadIcVerInfoEx2 take those.
        if (reply.size() != 16 && reply.size() != 17)
            return 1;
        // Stored before the GPIO command, so the record bytes reach the caller even if that
        // command fails and the name and version are not filled in.
        info.raw = reply;
        if (reply.size() == 17) {
            info.segment = reply[16];
        } else {
            // The 16-byte record has no segment: the chip's strap pins give it.
            byte_vector gpio;
            const int gpio_status = setGPIO(0x14, 0, 0, gpio);
            if (gpio_status != 0)
                return gpio_status;
            // The mask drops bits 0 and 1, so the test asks for bit 2 set and bits 3 to 7 clear:
            // 0x05 gives segment 2, while 0x14 and 0x00 give 0.
            info.segment = (gpio[0] & 0xFC) == 4 ? 2 : 0;
        }
        fill_ic_record(info, reply);
        return 0;
    });
}

int devbase_type::ReadIcVerInfoEx(ic_version_info_ex& info)
{
    return guarded([&] { return read_extended_record(*this, info, 19); });
}

int devbase_type::ReadIcVerInfoEx2(ic_version_info_ex2& info)
{
    return guarded([&] { return read_extended_record(*this, info, 21); });
}

}  // namespace zvbttool::zvbtdev
