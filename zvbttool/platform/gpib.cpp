/*
 * Routes GPIB calls either to a LAN implementation or to linux-gpib loaded at run time. ibdev
 * looks in the settings store to choose the form and records it per board, because Send and
 * Receive carry a board number and no descriptor; the other calls choose by the descriptor's
 * range. The linux-gpib form resolves each function by name, calls it and then collects the status
 * on the same thread. An installed table takes the place of all this.
 */
#include "zvbttool/platform/gpib.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>

namespace zvbttool::platform {

std::uint64_t gpib_timeout_us(int code) noexcept
{
    // TNONE, T10us, T30us, T100us, T300us, T1ms, T3ms, T10ms, T30ms, T100ms,
    // T300ms, T1s, T3s, T10s, T30s, T100s, T300s, T1000s
    static constexpr std::uint64_t durations[] = {
        0,         10,         30,         100,        300,         1000,
        3000,      10000,      30000,      100000,     300000,      1000000,
        3000000,   10000000,   30000000,   100000000,  300000000,   1000000000,
    };
    // A code outside the table gives 0, the same as TNONE. Code 12 (T3s) picks 3000000, and 17 is
    // the last valid index.
    if (code < 0 || code >= static_cast<int>(std::size(durations))) {
        return 0;
    }
    return durations[code];
}

namespace {

// linux-gpib: the library is loaded at the first call, each name at its first use.
class linux_gpib_library final : public gpib_library {
public:
    // Only the name is stored; a missing library shows up as a failed call, not as a failed
    // construction.
    explicit linux_gpib_library(std::string name) : library_name(std::move(name)) {}

    ~linux_gpib_library() override
    {
        if (module != nullptr) {
            ::dlclose(module);
        }
    }

    gpib_status ibdev(int board, int primary, int secondary, int timeout_code, int eot, int eos,
                      int& descriptor) override
    {
        using fn = int (*)(int, int, int, int, int, int);
        // Set before the lookup, so the caller holds -1 even when the library or the name is
        // missing.
        descriptor = -1;
        auto f = reinterpret_cast<fn>(symbol(slot_ibdev, "ibdev"));
        if (f == nullptr) {
            return missing();
        }
        descriptor = f(board, primary, secondary, timeout_code, eot, eos);
        return status();
    }

    gpib_status ibclr(int descriptor) override
    {
        using fn = int (*)(int);
        auto f = reinterpret_cast<fn>(symbol(slot_ibclr, "ibclr"));
        if (f == nullptr) {
            return missing();
        }
        f(descriptor);
        return status();
    }

    gpib_status ibln(int descriptor, int primary, int secondary, short& listener) override
    {
        using fn = int (*)(int, int, int, short*);
        auto f = reinterpret_cast<fn>(symbol(slot_ibln, "ibln"));
        if (f == nullptr) {
            return missing();
        }
        // The listener is written only by the library; when the name is missing the caller's value
        // stays as it was.
        f(descriptor, primary, secondary, &listener);
        return status();
    }

    gpib_status ibonl(int descriptor, int online) override
    {
        using fn = int (*)(int, int);
        auto f = reinterpret_cast<fn>(symbol(slot_ibonl, "ibonl"));
        if (f == nullptr) {
            return missing();
        }
        f(descriptor, online);
        return status();
    }

    gpib_status ibwait(int descriptor, int mask) override
    {
        using fn = int (*)(int, int);
        auto f = reinterpret_cast<fn>(symbol(slot_ibwait, "ibwait"));
        if (f == nullptr) {
            return missing();
        }
        f(descriptor, mask);
        return status();
    }

    gpib_status Send(int board, std::uint16_t address, const void* bytes, long count, int eot_mode) override
    {
        using fn = void (*)(int, std::uint16_t, const void*, long, int);
        auto f = reinterpret_cast<fn>(symbol(slot_send, "Send"));
        if (f == nullptr) {
            return missing();
        }
        // The function returns nothing, so the status read right after it is the only sign of
        // success or failure.
        f(board, address, bytes, count, eot_mode);
        return status();
    }

    gpib_status Receive(int board, std::uint16_t address, void* buffer, long count, int termination) override
    {
        using fn = void (*)(int, std::uint16_t, void*, long, int);
        auto f = reinterpret_cast<fn>(symbol(slot_receive, "Receive"));
        if (f == nullptr) {
            return missing();
        }
        f(board, address, buffer, count, termination);
        return status();
    }

private:
    // Each looked-up name needs a slot of its own, since a slot keeps the first address stored in
    // it. slot_count must stay last because it sizes both arrays.
    enum slot_index {
        slot_ibdev, slot_ibclr, slot_ibln, slot_ibonl, slot_ibwait, slot_send, slot_receive,
        slot_thread_ibsta, slot_thread_iberr, slot_thread_ibcntl, slot_ibsta, slot_iberr, slot_ibcntl,
        slot_count,
    };

    // The address of a name, resolved once; nullptr (errno set) when the
    // library or the name is missing.
    void* symbol(slot_index slot, const char* name)
    {
        // The lock covers loading and lookup only. The library call itself runs after it is
        // released, so a long transfer on one thread does not hold up another.
        std::lock_guard<std::mutex> hold(lock);
        // Kept apart from the pointer so that a name once found missing is not searched for again.
        // errno is set anew each time because missing() reads it.
        if (resolved[slot]) {
            if (slots[slot] == nullptr) {
                errno = ENOENT;
            }
            return slots[slot];
        }
        if (module == nullptr) {
            // A failed load leaves the slot unresolved and module null, so the next call tries to
            // load again; only a failed name lookup is remembered.
            module = ::dlopen(library_name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr) {
                errno = ENOENT;
                return nullptr;
            }
        }
        slots[slot] = ::dlsym(module, name);
        resolved[slot] = true;
        if (slots[slot] == nullptr) {
            errno = ENOENT;
        }
        return slots[slot];
    }

    static gpib_status missing()
    {
        // Must follow the failed lookup directly, before anything else can change errno, which
        // becomes ibcntl.
        gpib_status s;
        s.ibsta = gpib_err;
        s.iberr = gpib_edvr;
        s.ibcntl = errno;
        return s;
    }

    // The calling thread's status: ThreadIbsta/ThreadIberr/ThreadIbcntl, else
    // the library's globals.
    gpib_status status()
    {
        // Has to run on the thread that made the call and before its next one, as the Thread
        // functions answer for the calling thread's latest call.
        gpib_status s;
        s.ibsta = read_int(slot_thread_ibsta, "ThreadIbsta", slot_ibsta, "ibsta");
        s.iberr = read_int(slot_thread_iberr, "ThreadIberr", slot_iberr, "iberr");
        auto thread_cntl = reinterpret_cast<long (*)()>(symbol(slot_thread_ibcntl, "ThreadIbcntl"));
        if (thread_cntl != nullptr) {
            s.ibcntl = thread_cntl();
        } else if (auto* global = static_cast<long*>(symbol(slot_ibcntl, "ibcntl"))) {
            s.ibcntl = *global;
        } else {
            // With neither form of the count available the values read above are dropped and the
            // whole call is reported as failed.
            return missing();
        }
        return s;
    }

    int read_int(slot_index function_slot, const char* function_name, slot_index global_slot,
                 const char* global_name)
    {
        // The per-thread function is preferred; the global, which other threads' calls also
        // change, is only the fallback.
        if (auto f = reinterpret_cast<int (*)()>(symbol(function_slot, function_name))) {
            return f();
        }
        if (auto* global = static_cast<int*>(symbol(global_slot, global_name))) {
            return *global;
        }
        // With neither name present, ibsta gets the ERR bit, so the call counts as failed.
        return gpib_err;
    }

    const std::string library_name;
    std::mutex lock;
    // Null until a load succeeds, then kept until the destructor. The lock guards it together with
    // slots and resolved.
    void* module = nullptr;
    void* slots[slot_count]{};
    bool resolved[slot_count]{};
};

}  // namespace

std::unique_ptr<gpib_library> make_linux_gpib_library(const std::string& library_name)
{
    return std::make_unique<linux_gpib_library>(library_name);
}

}  // namespace zvbttool::platform

// ---- the system table: LAN boards from the settings store, linux-gpib otherwise

#include <algorithm>
#include <cctype>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"

namespace zvbttool::platform {

namespace {

// A LAN board's section of the settings store: this, then the board's number.
constexpr std::string_view lan_section_prefix = "GPIB";

std::string gpib_section(int board)
{
    // Board 0 gives "GPIB0". The section search and the address lookup both use this, so they
    // agree on the name.
    return std::string(lan_section_prefix) + std::to_string(board);
}

// Whether the settings store has a section [GPIB<board>].
bool board_on_lan(int board)
{
    // Asked for at each call, not kept here. Without a document no board counts as a LAN board.
    const auto document = settings_store_load();
    if (!document) {
        return false;
    }
    const std::string wanted = gpib_section(board);
    for (const std::string& line : document->lines()) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] != '[') {
            continue;
        }
        const auto close = line.find(']', first);
        if (close == std::string::npos) {
            continue;
        }
        // Takes the text between the brackets and trims it: for "  [ gpib0 ]" first is 2 and close
        // is 10, so 7 characters are cut out and "gpib0" remains.
        std::string name = line.substr(first + 1, close - first - 1);
        const auto begin = name.find_first_not_of(" \t");
        const auto end = name.find_last_not_of(" \t");
        name = begin == std::string::npos ? std::string() : name.substr(begin, end - begin + 1);
        // The sizes are compared first because this form of std::equal reads as many characters
        // from wanted as name has. Only the name is upper-cased, since wanted is already capitals
        // and digits.
        if (name.size() == wanted.size() &&
            std::equal(name.begin(), name.end(), wanted.begin(),
                       [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; })) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Needs at least one digit after the prefix and nothing but digits: "gpib12" passes, "GPIB" and
// "GPIB1x" do not. Blanks are not trimmed here.
bool is_gpib_lan_section(std::string_view name)
{
    if (name.size() <= lan_section_prefix.size() ||
        !iequals(std::string(name.substr(0, lan_section_prefix.size())), std::string(lan_section_prefix)))
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(lan_section_prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

namespace {

class system_gpib_library final : public gpib_library {
public:
    system_gpib_library()
        : lan(make_lan_gpib_library([](int board, int primary) {
              // Runs whenever the LAN form asks for an address: board 0, primary 20 reads key "20"
              // in section "GPIB0", and an unlisted key gives the empty default.
              return settings_read_string(gpib_section(board), std::to_string(primary), "");
          })),
          native(make_linux_gpib_library("libgpib.so.0"))
    {
    }

    gpib_status ibdev(int board, int primary, int secondary, int timeout_code, int eot, int eos,
                      int& descriptor) override
    {
        // Decided before the lock is taken, so reading the settings does not hold up Send and
        // Receive on other threads.
        const bool on_lan = board_on_lan(board);
        {
            std::lock_guard<std::mutex> hold(lock);
            // Recorded before the open and whatever its result; a later ibdev on the same board
            // overwrites it.
            boards[board] = on_lan;
        }
        return (on_lan ? *lan : *native).ibdev(board, primary, secondary, timeout_code, eot, eos, descriptor);
    }
    gpib_status ibclr(int descriptor) override { return of(descriptor).ibclr(descriptor); }
    gpib_status ibln(int descriptor, int primary, int secondary, short& listener) override
    {
        return of(descriptor).ibln(descriptor, primary, secondary, listener);
    }
    gpib_status ibonl(int descriptor, int online) override { return of(descriptor).ibonl(descriptor, online); }
    gpib_status ibwait(int descriptor, int mask) override { return of(descriptor).ibwait(descriptor, mask); }
    gpib_status Send(int board, std::uint16_t address, const void* bytes, long count, int eot_mode) override
    {
        return of_board(board).Send(board, address, bytes, count, eot_mode);
    }
    gpib_status Receive(int board, std::uint16_t address, void* buffer, long count, int termination) override
    {
        return of_board(board).Receive(board, address, buffer, count, termination);
    }

private:
    gpib_library& of(int descriptor)
    {
        // Descriptor 65536 and above belong to the LAN form; lower ones, -1 included, go to
        // linux-gpib.
        return descriptor >= gpib_lan_descriptor_base ? *lan : *native;
    }

    // The form of the board at its last ibdev.
    gpib_library& of_board(int board)
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = boards.find(board);
        // A board that never went through ibdev is sent to linux-gpib. The reference stays good
        // after the lock is released, because both forms live as long as this object.
        return found != boards.end() && found->second ? *lan : *native;
    }

    std::unique_ptr<gpib_library> lan;
    std::unique_ptr<gpib_library> native;
    std::mutex lock;
    std::map<int, bool> boards;
};

// Null stands for the system table. The pointer is not owned, so nothing here deletes an installed
// table.
std::atomic<gpib_library*> installed{nullptr};

}  // namespace

gpib_library& gpib()
{
    if (gpib_library* library = installed.load(std::memory_order_acquire)) {
        return *library;
    }
    // Built on the first call that finds nothing installed, and only once even if threads arrive
    // together.
    static system_gpib_library system;
    return system;
}

gpib_library* set_gpib_library(gpib_library* library) noexcept
{
    // The answer is null when the system table was in use, so handing it back to this function
    // restores the earlier state.
    return installed.exchange(library, std::memory_order_acq_rel);
}

}  // namespace zvbttool::platform
