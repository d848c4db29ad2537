/*
 * Talks to a contactless tag through a PC/SC reader, one 4-byte page per command. A tag has to be
 * connected before pages can be read or written, and a card handle of 0 stands for no tag. Reads
 * check the length and the status bytes of every answer before they pass data on. Writes go out
 * page by page, wait, and then read the same pages again through the ordinary read path to compare
 * them. The capability container gets an extra check before it is written, because its bits cannot
 * be cleared again.
 */
#include "benchrun/instruments/acr122/acr122.h"

#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

constexpr std::size_t answer_buffer = 1024;
constexpr std::uint32_t connect_retry_ms = 50;
constexpr std::uint32_t data_read_back_wait_ms = 200;
constexpr std::uint32_t cc_read_back_wait_ms = 2000;
constexpr std::uint8_t cc_magic = 0xE1;
constexpr std::uint8_t cc_version = 0x10;

// Success is the trailing pair 90 00. The size test comes first because size() - 2 would wrap
// around for a shorter answer.
bool status_ok(const std::vector<std::uint8_t>& answer)
{
    return answer.size() >= 2 && answer[answer.size() - 2] == 0x90 && answer[answer.size() - 1] == 0x00;
}

// The container bytes 0, 2 and 3 of a data area of data_size bytes.
std::uint8_t cc_size_byte(std::uint32_t data_size) { return static_cast<std::uint8_t>(data_size / 8); }

}  // namespace

acr122_type::acr122_type(std::string reader_name) : reader_(std::move(reader_name))
{
    // A failure here is not final: connect tries again to get a context.
    has_context_ = platform::pcsc().establish_context(context_) == platform::pcsc_success;
}

acr122_type::~acr122_type()
{
    // The card handle was obtained through the context, so it is given up first.
    disconnect_card();
    if (has_context_)
        (void)platform::pcsc().release_context(context_);
}

std::vector<std::string> acr122_type::list_readers()
{
    // Uses a context of its own, released on success and failure alike, so readers can be listed
    // before any object exists.
    platform::pcsc_backend& pcsc = platform::pcsc();
    platform::pcsc_context context = 0;
    if (pcsc.establish_context(context) != platform::pcsc_success)
        return {};
    std::vector<std::string> names;
    if (pcsc.list_readers(context, names) != platform::pcsc_success)
        names.clear();
    (void)pcsc.release_context(context);
    return names;
}

void acr122_type::disconnect_card()
{
    if (card_ == 0)
        return;
    (void)platform::pcsc().disconnect(card_, true);
    // Clearing the handle makes a second call do nothing, which connect and the destructor rely
    // on.
    card_ = 0;
}

// Drops any earlier tag, then makes at least one attempt. An attempt counts only when the tag also
// returns its identifier; a connection without one is closed again before the next try. The time
// is checked between attempts, so the call can last somewhat longer than timeout_ms.
bool acr122_type::connect(std::int64_t timeout_ms)
{
    if (!has_context_) {
        has_context_ = platform::pcsc().establish_context(context_) == platform::pcsc_success;
        if (!has_context_)
            return false;
    }
    disconnect_card();
    const std::uint64_t start = tick_ms64();
    for (;;) {
        if (platform::pcsc().connect(context_, reader_, card_) == platform::pcsc_success) {
            platform::sleep_ms(connect_retry_ms);
            if (!get_uid().empty())
                return true;
            disconnect_card();
        }
        // After a failed attempt the handle must read as no tag, whatever the backend left in it.
        card_ = 0;
        // Zero and negative time-outs leave here as well, so the unsigned cast below only sees
        // positive values.
        if (timeout_ms <= 100)
            return false;
        platform::sleep_ms(connect_retry_ms);
        if (tick_ms64() - start >= static_cast<std::uint64_t>(timeout_ms))
            return false;
    }
}

std::vector<std::uint8_t> acr122_type::get_uid()
{
    static constexpr std::uint8_t command[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
    std::vector<std::uint8_t> answer;
    const long status = platform::pcsc().transmit(card_, command, answer, answer_buffer);
    if (status != platform::pcsc_success) {
        get_trace_printer()("[ERROR] SCardTransmit failed :%d", static_cast<int>(status));
        return {};
    }
    if (!status_ok(answer)) {
        get_trace_printer()("[ERROR]read I/O faild");
        return {};
    }
    // Cuts off the two status bytes. An answer of nothing but 90 00 becomes empty, which connect
    // takes as a failure.
    answer.resize(answer.size() - 2);
    return answer;
}

// Reads whole pages and trims the surplus at the end: a count of 6 from page 4 reads pages 4 and 5
// and returns 6 bytes. The command holds the page in one byte, so the range must not go past page
// 255. A count of 0 gives the same empty result as a failure.
std::vector<std::uint8_t> acr122_type::read_pages(std::uint32_t first_page, std::size_t count)
{
    if (card_ == 0)
        return {};
    std::vector<std::uint8_t> bytes;
    for (std::size_t offset = 0; offset < count; offset += 4) {
        const std::uint8_t command[] = {0xFF, 0xB0, 0x00, static_cast<std::uint8_t>(first_page + offset / 4), 0x04};
        std::vector<std::uint8_t> answer;
        if (platform::pcsc().transmit(card_, command, answer, answer_buffer) != platform::pcsc_success)
            return {};
        // Four data bytes and two status bytes. An answer with a status alone is therefore traced
        // as a wrong length, not as an I/O failure.
        if (answer.size() != 4 + 2) {
            get_trace_printer()("[ERROR]read data len not equal rbytes: %d read bytes: %d ", 4 + 2,
                                static_cast<int>(answer.size()));
            return {};
        }
        if (!status_ok(answer)) {
            get_trace_printer()("[ERROR]read I/O faild");
            return {};
        }
        bytes.insert(bytes.end(), answer.begin(), answer.begin() + 4);
    }
    bytes.resize(count);
    return bytes;
}

std::vector<std::uint8_t> acr122_type::read_tag()
{
    std::vector<std::uint8_t> data;
    // A page number is one byte: the memory ends at page 255 at the latest.
    for (std::uint32_t page = tag_data_first_page; page <= 0xFF; ++page) {
        // Pages are asked for singly because read_pages drops everything on a failure; a larger
        // block crossing the end of the memory would lose its readable pages too.
        const std::vector<std::uint8_t> four = read_pages(page, 4);
        if (four.size() != 4)
            break;
        data.insert(data.end(), four.begin(), four.end());
    }
    return data;
}

std::vector<std::uint8_t> acr122_type::read_cc() { return read_pages(tag_cc_page, 4); }

bool acr122_type::check_cc(std::uint32_t data_size, bool& write_needed)
{
    write_needed = false;
    const std::vector<std::uint8_t> cc = read_cc();
    if (cc.size() < 4)
        return false;
    const std::uint8_t want[3] = {cc_magic, cc_size_byte(data_size), 0x00};
    // Byte 1, the version, is not compared, so a different version alone does not ask for a write.
    const std::uint8_t have[3] = {cc[0], cc[2], cc[3]};
    bool convertible = true;
    for (int i = 0; i < 3; ++i) {
        if (have[i] != want[i])
            write_needed = true;
        // Looks for bits that are set on the tag but must be clear. For 144 data bytes the size
        // byte is 144 / 8 = 0x12: a stored 0x02 can still become 0x12, but 0x06 cannot, because
        // 0x06 & ~0x12 leaves 0x04.
        if ((have[i] & ~want[i]) != 0)
            convertible = false;
    }
    return convertible;
}

bool acr122_type::write_page(std::uint32_t page, const std::uint8_t* four)
{
    const std::uint8_t command[] = {0xFF, 0xD6, 0x00, static_cast<std::uint8_t>(page), 0x04,
                                    four[0], four[1], four[2], four[3]};
    std::vector<std::uint8_t> answer;
    const long status = platform::pcsc().transmit(card_, command, answer, answer_buffer);
    if (status != platform::pcsc_success) {
        get_trace_printer()("[ERROR] SCardTransmit failed :%d", static_cast<int>(status));
        return false;
    }
    if (answer.size() != 2) {
        get_trace_printer()("[ERROR] SCardTransmit response len failed :%d", static_cast<int>(answer.size()));
        return false;
    }
    if (!status_ok(answer)) {
        get_trace_printer()("[ERROR] SCardTransmit response code : 0x%02X, 0x%02X", answer[0], answer[1]);
        return false;
    }
    return true;
}

bool acr122_type::compare_read_back(std::uint32_t first_page, const std::vector<std::uint8_t>& written)
{
    const std::vector<std::uint8_t> read = read_pages(first_page, written.size());
    if (read.size() != written.size())
        return false;
    bool equal = true;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Goes on after a difference so that each wrong byte gets its trace line.
        if (read[i] != written[i]) {
            get_trace_printer()("not equal offset : %d, [W]%02X, [R] %02X", static_cast<int>(i), written[i], read[i]);
            equal = false;
        }
    }
    return equal;
}

// Leaves a matching container alone, which makes repeated calls harmless. Otherwise it writes the
// full page, waits, and reports success only if all four bytes read back as written, the version
// included.
bool acr122_type::write_cc(std::uint32_t data_size)
{
    bool write_needed = false;
    if (!check_cc(data_size, write_needed))
        return false;
    if (!write_needed)
        return true;
    const std::vector<std::uint8_t> cc = read_cc();
    if (cc.size() != 4)
        return false;
    const std::uint8_t size_byte = cc_size_byte(data_size);
    // Tests the freshly read bytes once more right before the write, since a wrongly set bit could
    // not be undone.
    if ((cc[0] & ~cc_magic) != 0 || (cc[2] & ~size_byte) != 0)
        return false;
    const std::vector<std::uint8_t> page = {cc_magic, cc_version, size_byte, 0x00};
    if (!write_page(tag_cc_page, page.data()))
        return false;
    platform::sleep_ms(cc_read_back_wait_ms);
    return compare_read_back(tag_cc_page, page);
}

// Refuses bad arguments before the first command. A failure later on leaves the pages already
// written as they are, so false does not mean an unchanged tag. A count of 0 writes nothing and
// returns true after the wait.
bool acr122_type::write_verify(std::size_t count, std::uint32_t first_page, const std::vector<std::uint8_t>& bytes,
                               bool data_area)
{
    if (data_area && first_page < tag_data_first_page)
        return false;
    // Whole pages only, and count within bytes, so write_page can take four bytes at each offset.
    if (count % 4 != 0 || count > bytes.size() || card_ == 0)
        return false;
    for (std::size_t offset = 0; offset < count; offset += 4) {
        if (!write_page(first_page + static_cast<std::uint32_t>(offset / 4), bytes.data() + offset))
            return false;
    }
    platform::sleep_ms(data_area ? data_read_back_wait_ms : cc_read_back_wait_ms);
    return compare_read_back(first_page, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + count));
}

handle<acr122_type> make_acr122(const std::string& reader_name)
{
    return handle<acr122_type>(new acr122_type(reader_name));
}

}  // namespace zvbttool::zvbtdev
