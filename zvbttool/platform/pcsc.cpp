/*
 * Forwards reader and card calls to pcsc-lite when ZV_HAVE_PCSC is defined, and otherwise answers
 * them with pcsc_no_service. Callers get a backend from pcsc(), then go from context to reader
 * list, connect, transmit, disconnect and release. Connect records the protocol negotiated for a
 * card handle, transmit looks it up to pick the matching header, and disconnect drops it. Output
 * parameters are reset first, so a failed call leaves no stale handle, names or answer.
 */
#include "zvbttool/platform/pcsc.h"

#include <cstdio>
#include <map>
#include <mutex>

#ifdef ZV_HAVE_PCSC
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#endif

namespace zvbttool::platform {

namespace {

class pcsc_lite_backend final : public pcsc_backend {
public:
    long establish_context(pcsc_context& context) override
    {
        context = 0;
#ifdef ZV_HAVE_PCSC
        SCARDCONTEXT handle = 0;
        const LONG status = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &handle);
        if (status == SCARD_S_SUCCESS)
            context = static_cast<pcsc_context>(handle);
        return status;
#else
        return pcsc_no_service;
#endif
    }

    long release_context(pcsc_context context) override
    {
#ifdef ZV_HAVE_PCSC
        return SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
#else
        (void)context;
        return pcsc_no_service;
#endif
    }

    long list_readers(pcsc_context context, std::vector<std::string>& names) override
    {
        names.clear();
#ifdef ZV_HAVE_PCSC
        std::vector<char> buffer(2048);
        DWORD length = static_cast<DWORD>(buffer.size());
        LONG status = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, buffer.data(), &length);
        // A list longer than the buffer makes the first call fail with the needed size in length,
        // so the buffer grows to that and the call is made once more.
        if (status == SCARD_E_INSUFFICIENT_BUFFER) {
            buffer.resize(length);
            status = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, buffer.data(), &length);
        }
        if (status != SCARD_S_SUCCESS)
            return status;
        // A multi-string: names ended by NUL, the list by an empty name.
        for (std::size_t at = 0; at < length && at < buffer.size() && buffer[at] != '\0';) {
            std::string name(buffer.data() + at);
            // Steps over the name and its NUL: for "A", "BC" and the closing empty name, at goes
            // 0, 2, 5 and the loop stops at 5.
            at += name.size() + 1;
            names.push_back(std::move(name));
        }
        return status;
#else
        (void)context;
        return pcsc_no_service;
#endif
    }

    long connect(pcsc_context context, const std::string& reader, pcsc_card& card) override
    {
        card = 0;
#ifdef ZV_HAVE_PCSC
        SCARDHANDLE handle = 0;
        DWORD protocol = 0;
        const LONG status = SCardConnect(static_cast<SCARDCONTEXT>(context), reader.c_str(), SCARD_SHARE_SHARED,
                                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol);
        if (status == SCARD_S_SUCCESS) {
            card = static_cast<pcsc_card>(handle);
            // Guards the map, which connect, disconnect and transmit share across cards and
            // threads.
            std::lock_guard lock(protocols_lock_);
            protocols_[card] = protocol;
        }
        return status;
#else
        (void)context;
        (void)reader;
        return pcsc_no_service;
#endif
    }

    long disconnect(pcsc_card card, bool unpower) override
    {
#ifdef ZV_HAVE_PCSC
        std::lock_guard lock(protocols_lock_);
        // Erased before the handle is given up, so a later connect that receives the same value
        // cannot lose its own entry.
        protocols_.erase(card);
        return SCardDisconnect(static_cast<SCARDHANDLE>(card), unpower ? SCARD_UNPOWER_CARD : SCARD_LEAVE_CARD);
#else
        (void)card;
        (void)unpower;
        return pcsc_no_service;
#endif
    }

    long transmit(pcsc_card card, std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer,
                  std::size_t max_answer) override
    {
        answer.clear();
#ifdef ZV_HAVE_PCSC
        // T=1 is the fallback for a handle with no recorded protocol.
        DWORD protocol = SCARD_PROTOCOL_T1;
        {
            // Held for the lookup only, so a slow card exchange does not hold up work on other
            // cards.
            std::lock_guard lock(protocols_lock_);
            if (const auto it = protocols_.find(card); it != protocols_.end())
                protocol = static_cast<DWORD>(it->second);
        }
        const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        std::vector<BYTE> buffer(max_answer);
        // Goes in as the buffer's capacity and comes back as the number of bytes received; a
        // two-byte reply in a 258-byte buffer gives a two-byte answer.
        DWORD length = static_cast<DWORD>(buffer.size());
        const LONG status = SCardTransmit(static_cast<SCARDHANDLE>(card), pci, command.data(),
                                          static_cast<DWORD>(command.size()), nullptr, buffer.data(), &length);
        if (status == SCARD_S_SUCCESS)
            answer.assign(buffer.begin(), buffer.begin() + length);
        return status;
#else
        (void)card;
        (void)command;
        (void)max_answer;
        return pcsc_no_service;
#endif
    }

private:
#ifdef ZV_HAVE_PCSC
    std::mutex protocols_lock_;
    std::map<pcsc_card, unsigned long> protocols_;
#endif
};

std::mutex backend_lock;
std::shared_ptr<pcsc_backend> installed;

pcsc_lite_backend& lite()
{
    // Built on first use, which the language makes thread-safe, and kept until the program exits.
    static pcsc_lite_backend backend;
    return backend;
}

}  // namespace

pcsc_backend& pcsc()
{
    // The lock covers only the choice of backend; calls on the returned reference run outside it.
    std::lock_guard lock(backend_lock);
    if (installed)
        return *installed;
    return lite();
}

std::shared_ptr<pcsc_backend> set_pcsc_backend(std::shared_ptr<pcsc_backend> backend)
{
    std::lock_guard lock(backend_lock);
    // Moved out to the caller, so the old backend is not destroyed while backend_lock is held.
    std::shared_ptr<pcsc_backend> previous = std::move(installed);
    installed = std::move(backend);
    return previous;
}

std::string pcsc_error_text(long status)
{
    switch (status) {
    case pcsc_success: return "success";
    case pcsc_no_smartcard: return "no card in the reader";
    case pcsc_unknown_reader: return "unknown reader";
    case pcsc_invalid_handle: return "invalid handle";
    case pcsc_comm_error: return "communication error with the reader";
    case pcsc_no_service: return "smart-card service not available";
    default: break;
    }
    // Large enough for a 64-bit long: 14 characters of text, up to 16 digits and the NUL make 31.
    char text[40];
    std::snprintf(text, sizeof text, "PC/SC error 0x%08lX", static_cast<unsigned long>(status));
    return text;
}

}  // namespace zvbttool::platform
