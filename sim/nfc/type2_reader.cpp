/*
 * Answers smart-card reader calls from tags held in memory, with programmable faults. A caller
 * obtains a context, connects to a named reader for a card handle and transmits commands, which
 * answer_command runs against that reader's tag. Handles map to reader names, and a lock in each
 * public method guards the shared maps. Two kinds of failure stay apart: the return code tells of
 * the connection, while a refused command returns success with a failing status in its answer.
 */
#include "sim/nfc/type2_reader.h"

#include <algorithm>

namespace zvsim::nfc {

namespace pl = zvbttool::platform;

namespace {

// The reader's own reading of its pseudo-APDUs.
constexpr std::uint8_t cla = 0xFF;
constexpr std::uint8_t ins_get_data = 0xCA;
constexpr std::uint8_t ins_read_binary = 0xB0;
constexpr std::uint8_t ins_update_binary = 0xD6;
// Status bytes that end every answer: sw_ok follows any data, while a failure is sent alone.
const std::vector<std::uint8_t> sw_ok = {0x90, 0x00};
const std::vector<std::uint8_t> sw_failed = {0x63, 0x00};
const std::vector<std::uint8_t> sw_wrong_p = {0x6A, 0x82};
const std::vector<std::uint8_t> sw_not_supported = {0x6A, 0x81};
const std::vector<std::uint8_t> sw_memory_failure = {0x65, 0x81};

// Pages are four bytes each: 0 to 2 hold the identifier, 3 the cc bytes, and the data starts at 4.
constexpr std::size_t data_first_page = 4;
constexpr std::size_t cc_page = 3;

}  // namespace

void type2_reader::add_reader(const std::string& name, type2_tag tag, reader_faults faults)
{
    std::lock_guard guard(lock_);
    // Padded with zeros to whole pages, so 5 bytes become 8; the page arithmetic and the four-byte
    // copies in answer_command rely on it.
    tag.data.resize((tag.data.size() + 3) / 4 * 4, 0);
    // Adding a name again replaces its tag and faults and restarts its counters and command
    // record.
    readers_[name] = reader_state{std::move(tag), std::move(faults), 0, 0, {}};
}

// Hands out a copy, so a test sees the tag as it stood at this moment; an unknown name gives a
// default tag.
type2_tag type2_reader::tag(const std::string& name) const
{
    std::lock_guard guard(lock_);
    const auto it = readers_.find(name);
    return it == readers_.end() ? type2_tag{} : it->second.tag;
}

std::vector<std::vector<std::uint8_t>> type2_reader::commands(const std::string& name) const
{
    std::lock_guard guard(lock_);
    const auto it = readers_.find(name);
    return it == readers_.end() ? std::vector<std::vector<std::uint8_t>>{} : it->second.commands;
}

int type2_reader::connects(const std::string& name) const
{
    std::lock_guard guard(lock_);
    const auto it = readers_.find(name);
    return it == readers_.end() ? 0 : it->second.connects;
}

long type2_reader::establish_context(pl::pcsc_context& context)
{
    std::lock_guard guard(lock_);
    // Contexts and cards draw from the same counter, so a handle of one kind is not accepted as
    // the other.
    context = next_handle_++;
    contexts_.insert(context);
    return pl::pcsc_success;
}

long type2_reader::release_context(pl::pcsc_context context)
{
    std::lock_guard guard(lock_);
    return contexts_.erase(context) ? pl::pcsc_success : pl::pcsc_invalid_handle;
}

long type2_reader::list_readers(pl::pcsc_context context, std::vector<std::string>& names)
{
    std::lock_guard guard(lock_);
    names.clear();
    if (!contexts_.count(context))
        return pl::pcsc_invalid_handle;
    for (const auto& entry : readers_)
        names.push_back(entry.first);
    return pl::pcsc_success;
}

long type2_reader::connect(pl::pcsc_context context, const std::string& reader, pl::pcsc_card& card)
{
    std::lock_guard guard(lock_);
    card = 0;
    if (!contexts_.count(context))
        return pl::pcsc_invalid_handle;
    const auto it = readers_.find(reader);
    if (it == readers_.end())
        return pl::pcsc_unknown_reader;
    reader_state& state = it->second;
    // Counted before the tag check, so failed attempts count too: with tag_arrives_after_connects
    // at 2, the first two connects find no card and the third succeeds.
    ++state.connects;
    if (state.faults.no_tag || state.connects <= state.faults.tag_arrives_after_connects)
        return pl::pcsc_no_smartcard;
    card = next_handle_++;
    cards_[card] = reader;
    return pl::pcsc_success;
}

long type2_reader::disconnect(pl::pcsc_card card, bool /*unpower*/)
{
    std::lock_guard guard(lock_);
    return cards_.erase(card) ? pl::pcsc_success : pl::pcsc_invalid_handle;
}

long type2_reader::transmit(pl::pcsc_card card, std::span<const std::uint8_t> command,
                            std::vector<std::uint8_t>& answer, std::size_t max_answer)
{
    std::lock_guard guard(lock_);
    answer.clear();
    const auto card_it = cards_.find(card);
    if (card_it == cards_.end())
        return pl::pcsc_invalid_handle;
    reader_state& reader = readers_.at(card_it->second);
    // Recorded before it is interpreted, so refused and malformed commands appear in commands() as
    // well.
    reader.commands.emplace_back(command.begin(), command.end());
    answer = answer_command(reader, command);
    // The command has already run by now: a page write whose answer does not fit has still changed
    // the tag.
    if (answer.size() > max_answer)
        return pl::pcsc_comm_error;
    return pl::pcsc_success;
}

std::vector<std::uint8_t> type2_reader::answer_command(reader_state& reader, std::span<const std::uint8_t> command)
{
    // The length check must come first, as bytes up to command[4] are read below.
    if (command.size() < 5 || command[0] != cla)
        return sw_not_supported;
    type2_tag& tag = reader.tag;
    const std::uint8_t page = command[3];
    const std::size_t data_pages = tag.data.size() / 4;
    // 48 data bytes make 12 pages, so the last page is 15. With no data it is 3, which leaves the
    // cc page reachable.
    const std::size_t last_page = data_first_page + data_pages - 1;
    switch (command[1]) {
    case ins_get_data: {
        // Requests count from 1, failed ones included, so uid_fails_at holding 1 fails the first
        // request and lets a retry through.
        ++reader.uid_requests;
        if (reader.faults.uid_fails_at.count(reader.uid_requests))
            return sw_not_supported;
        std::vector<std::uint8_t> answer = tag.uid;
        answer.insert(answer.end(), sw_ok.begin(), sw_ok.end());
        return answer;
    }
    case ins_read_binary: {
        if (command[4] != 4 || page > last_page)
            return sw_wrong_p;
        std::vector<std::uint8_t> answer(4);
        if (page < cc_page) {
            for (std::size_t i = 0; i < 4; ++i) {
                // Lays the identifier over pages 0 to 2 and fills up with zeros: with 7 bytes,
                // page 1 returns bytes 4 to 6 and then 0.
                const std::size_t at = page * 4 + i;
                answer[i] = at < tag.uid.size() ? tag.uid[at] : 0;
            }
        } else if (page == cc_page) {
            std::copy(tag.cc, tag.cc + 4, answer.begin());
        } else {
            std::copy_n(tag.data.begin() + static_cast<std::ptrdiff_t>((page - data_first_page) * 4), 4,
                        answer.begin());
        }
        answer.insert(answer.end(), sw_ok.begin(), sw_ok.end());
        return answer;
    }
    case ins_update_binary: {
        // Nine bytes are the five-byte header plus one page. Pages below the cc page can be read
        // but not written.
        if (command[4] != 4 || command.size() != 9 || page > last_page || page < cc_page)
            return sw_wrong_p;
        if (reader.faults.page_write_fails.count(page))
            return sw_memory_failure;
        std::uint8_t bytes[4] = {command[5], command[6], command[7], command[8]};
        // Stores a wrong first byte yet still reports success, so only reading the page back
        // reveals it.
        if (reader.faults.page_keeps_other.count(page))
            bytes[0] = static_cast<std::uint8_t>(~bytes[0]);
        if (page == cc_page) {
            // One-time programmable: written bits are added, never cleared.
            for (int i = 0; i < 4; ++i)
                tag.cc[i] = static_cast<std::uint8_t>(tag.cc[i] | bytes[i]);
        } else {
            std::copy(bytes, bytes + 4, tag.data.begin() + static_cast<std::ptrdiff_t>((page - data_first_page) * 4));
        }
        return sw_ok;
    }
    default:
        return sw_not_supported;
    }
}

}  // namespace zvsim::nfc
