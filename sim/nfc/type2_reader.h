#pragma once
// A simulated PC/SC reader of the ACR122 kind holding an NFC Forum Type 2
// tag: UID, lock pages, a capability container whose bits can only be set
// (one-time programmable) and 4-byte data pages from page 4. It answers the
// reader's pseudo-APDUs (identifier, read one page, write one page) and
// injects the faults the station must survive. Installed behind the PC/SC
// seam with platform::set_pcsc_backend; several readers by name.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zvbttool/platform/pcsc.h"

namespace zvsim::nfc {

struct type2_tag {
    std::vector<std::uint8_t> uid = {0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x80};
    std::uint8_t cc[4] = {0, 0, 0, 0};
    std::vector<std::uint8_t> data;  // from page 4 on; a multiple of 4 bytes
};

struct reader_faults {
    bool no_tag = false;                      // every connect finds no card
    int tag_arrives_after_connects = 0;       // the first n connects find no card
    std::set<int> uid_fails_at;               // the n-th identifier requests (from 1) answer 6A 81
    std::set<std::uint8_t> page_write_fails;  // writes of these pages answer 65 81
    std::set<std::uint8_t> page_keeps_other;  // these pages keep the written bytes with the first one inverted
};

class type2_reader final : public zvbttool::platform::pcsc_backend {
public:
    // Adds (or replaces) a reader holding the tag.
    void add_reader(const std::string& name, type2_tag tag, reader_faults faults = {});
    // The tag as it stands now, the commands seen and the connects made.
    type2_tag tag(const std::string& name) const;
    std::vector<std::vector<std::uint8_t>> commands(const std::string& name) const;
    int connects(const std::string& name) const;

    long establish_context(zvbttool::platform::pcsc_context& context) override;
    long release_context(zvbttool::platform::pcsc_context context) override;
    long list_readers(zvbttool::platform::pcsc_context context, std::vector<std::string>& names) override;
    long connect(zvbttool::platform::pcsc_context context, const std::string& reader,
                 zvbttool::platform::pcsc_card& card) override;
    long disconnect(zvbttool::platform::pcsc_card card, bool unpower) override;
    long transmit(zvbttool::platform::pcsc_card card, std::span<const std::uint8_t> command,
                  std::vector<std::uint8_t>& answer, std::size_t max_answer) override;

private:
    struct reader_state {
        type2_tag tag;
        reader_faults faults;
        int connects = 0;
        int uid_requests = 0;
        std::vector<std::vector<std::uint8_t>> commands;
    };
    std::vector<std::uint8_t> answer_command(reader_state& reader, std::span<const std::uint8_t> command);

    mutable std::mutex lock_;
    std::map<std::string, reader_state> readers_;
    std::map<zvbttool::platform::pcsc_card, std::string> cards_;
    std::set<zvbttool::platform::pcsc_context> contexts_;
    std::uintptr_t next_handle_ = 1;
};

}  // namespace zvsim::nfc
