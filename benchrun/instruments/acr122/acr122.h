#pragma once
// The NFC tag reader (an ACR122 on PC/SC): reads and writes the 4-byte pages
// of an NFC Forum Type 2 tag with the reader's pseudo-APDUs, keeps the tag's
// capability container right and verifies every write by reading it back.
// Every failing exchange leaves the object usable; callers see only false or
// an empty result, the details go to trace lines. One thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/base/refcount.h"
#include "zvbttool/platform/pcsc.h"

namespace zvbttool::zvbtdev {

class acr122_type : public refcount {
public:
    // Establishes the PC/SC context (user scope).
    explicit acr122_type(std::string reader_name);
    // Unpowers and disconnects a connected tag and releases the context.
    ~acr122_type() override;

    // The PC/SC reader names; empty on failure.
    static std::vector<std::string> list_readers();

    const std::string& reader_name() const noexcept { return reader_; }

    // Connects to a tag and asks its identifier; retries every 50 ms until
    // timeout_ms has passed (one attempt for a time-out of at most 100 ms).
    bool connect(std::int64_t timeout_ms);
    // The tag identifier; empty on failure.
    std::vector<std::uint8_t> get_uid();
    // N bytes from the first page on, one page per command; empty on any failure.
    std::vector<std::uint8_t> read_pages(std::uint32_t first_page, std::size_t count);
    // The data area: pages from 4 up to the first one that cannot be read.
    std::vector<std::uint8_t> read_tag();
    // The 4 capability-container bytes (page 3), or empty.
    std::vector<std::uint8_t> read_cc();
    // True when the container equals the one for a data area of data_size
    // bytes or can still be turned into it (its bits can only be set);
    // write_needed tells whether it differs.
    bool check_cc(std::uint32_t data_size, bool& write_needed);
    // True when the container is (now) the one for data_size.
    bool write_cc(std::uint32_t data_size);
    // Writes count bytes from first_page on and reads them back; data_area
    // refuses pages below 4 and waits 200 ms before the read-back (else 2 s).
    bool write_verify(std::size_t count, std::uint32_t first_page, const std::vector<std::uint8_t>& bytes,
                      bool data_area);

private:
    void disconnect_card();
    bool write_page(std::uint32_t page, const std::uint8_t* four);
    bool compare_read_back(std::uint32_t first_page, const std::vector<std::uint8_t>& written);

    std::string reader_;
    platform::pcsc_card card_ = 0;
    platform::pcsc_context context_ = 0;
    bool has_context_ = false;
};

handle<acr122_type> make_acr122(const std::string& reader_name);

// The first page of a Type 2 tag's data area and its capability container.
inline constexpr std::uint32_t tag_data_first_page = 4;
inline constexpr std::uint32_t tag_cc_page = 3;

}  // namespace zvbttool::zvbtdev
