#pragma once
// The smart-card reader seam (the design's WinSCard): a PC/SC context, the
// reader names, a card connection and one command exchange. pcsc-lite serves
// it where the build has it (scripts/bootstrap installs libpcsclite-dev);
// without it every call fails with pcsc_no_service. Tests install a simulated
// reader instead.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zvbttool::platform {

// PC/SC status codes the station tells apart (the values PC/SC uses).
inline constexpr long pcsc_success = 0;
inline constexpr long pcsc_no_smartcard = 0x8010000CL;  // no card in the reader
inline constexpr long pcsc_unknown_reader = 0x80100009L;
inline constexpr long pcsc_invalid_handle = 0x80100003L;
inline constexpr long pcsc_comm_error = 0x80100013L;
inline constexpr long pcsc_no_service = 0x8010001DL;

using pcsc_context = std::uintptr_t;
using pcsc_card = std::uintptr_t;

class pcsc_backend {
public:
    virtual ~pcsc_backend() = default;
    // A new context (user scope).
    virtual long establish_context(pcsc_context& context) = 0;
    virtual long release_context(pcsc_context context) = 0;
    // The names of the readers present.
    virtual long list_readers(pcsc_context context, std::vector<std::string>& names) = 0;
    // Connects to the card in the named reader (shared mode, T=0 or T=1).
    virtual long connect(pcsc_context context, const std::string& reader, pcsc_card& card) = 0;
    // Disconnects; unpower switches the card's field off.
    virtual long disconnect(pcsc_card card, bool unpower) = 0;
    // Sends one command; the answer (status word included) is at most max_answer bytes.
    virtual long transmit(pcsc_card card, std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer,
                          std::size_t max_answer) = 0;
};

// The installed backend (pcsc-lite unless a test installed another).
pcsc_backend& pcsc();

// Installs another backend (nullptr restores pcsc-lite); returns the previous
// installed one (nullptr when it was pcsc-lite). Process-wide; install before
// the readers are used.
std::shared_ptr<pcsc_backend> set_pcsc_backend(std::shared_ptr<pcsc_backend> backend);

// The text of a PC/SC status code.
std::string pcsc_error_text(long status);

}  // namespace zvbttool::platform
