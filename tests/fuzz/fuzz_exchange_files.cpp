// Fuzz target of the PKX ATS handler's reads of its exchange folder, on real
// files: one site's SOT.ini, Barcode.ini and Status.ini are planted from the
// input, and the handler runs a DUT through them (start request, bar code,
// result). Bytes 0-2 choose what stands at SOT.ini, Barcode.ini and
// Status.ini (see `planted`): the input's text, nothing, a named pipe, a link
// to /dev/zero or to a file outside, a file past 64 KiB, a folder, a hard
// link to the file outside. Bytes 3-4 split the rest into the three texts.
// Nothing may block or read past 64 KiB, a SOT.ini that is not a small
// regular file leaves the offer untaken with a refusal (EOT.ini stays), a
// Barcode.ini that is a small regular file reads as the INI seam reads it,
// anything else there fails the DUT with a refusal, a Status.ini that is not
// a small regular file refuses the result, and the file outside keeps its
// bytes and its mode.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "benchrun/instruments/pkx/exchange_folder.h"
#include "benchrun/instruments/pkx/pkx_ats.h"
#include "zvbttool/platform/ini_file.h"

namespace {

namespace fs = std::filesystem;
namespace br = zvbttool::benchrun;

enum planted : std::uint8_t { text, nothing, pipe, dev_zero, outside_link, oversized, folder, hard_link, kinds };

constexpr const char* outside_bytes = "[Data]\r\nSN=outside\r\n[Status]\r\nTestResult=PASS\r\n";

void write_bytes(const fs::path& file, std::string_view bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void plant(const fs::path& at, planted kind, std::string_view bytes, const fs::path& outside)
{
    std::error_code ec;
    fs::remove_all(at, ec);
    switch (kind) {
    case text:
        write_bytes(at, bytes);
        break;
    case nothing:
    case kinds:
        break;
    case pipe:
        ::mkfifo(at.c_str(), 0600);
        break;
    case dev_zero:
        fs::create_symlink("/dev/zero", at, ec);
        break;
    case outside_link:
        fs::create_symlink(outside, at, ec);
        break;
    case oversized: {
        std::string big(bytes);
        big.resize(br::exchange_file_limit + 1 + big.size(), ';');
        write_bytes(at, big);
        break;
    }
    case folder:
        fs::create_directory(at, ec);
        break;
    case hard_link:
        fs::create_hard_link(outside, at, ec);
        break;
    }
}

// What the station may take from a name: a regular file of at most the limit.
bool taken(planted kind, std::string_view bytes)
{
    return kind == nothing || (kind == text && bytes.size() <= br::exchange_file_limit);
}

bool outside_intact(const fs::path& outside)
{
    struct stat status {};
    if (::lstat(outside.c_str(), &status) != 0 || (status.st_mode & 07777) != 06755)
        return false;
    std::ifstream in(outside, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes == outside_bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    static const fs::path root = fs::temp_directory_path() / ("zv_fuzz_exchange_" + std::to_string(::getpid()));
    static const fs::path site = root / "SITE1";
    static const fs::path outside = root / "outside.ini";
    static const bool made = [] {
        ::umask(022);
        return fs::create_directories(root);
    }();
    (void)made;
    // A handler of its own: a refused offer holds the site for the handler's life.
    const zvbttool::handle<br::pkx_ats> handler = br::make_pkx_ats("PKX_ATS", root, 1, true);

    const auto sot_kind = static_cast<planted>(data[0] % kinds);
    const auto barcode_kind = static_cast<planted>(data[1] % kinds);
    const auto status_kind = static_cast<planted>(data[2] % kinds);
    std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::size_t first = std::min<std::size_t>(data[3] * 4u, rest.size());
    const std::string_view sot_bytes = rest.substr(0, first);
    rest.remove_prefix(first);
    const std::size_t second = std::min<std::size_t>(data[4] * 4u, rest.size());
    const std::string_view barcode_bytes = rest.substr(0, second);
    const std::string_view status_bytes = rest.substr(second);

    std::error_code ec;
    fs::remove_all(site, ec);
    fs::create_directory(site);
    write_bytes(outside, outside_bytes);
    ::chmod(outside.c_str(), 06755);
    if (!handler->start_wait_signal())
        __builtin_trap();

    // The start request, whatever stands at SOT.ini; then the bar code.
    plant(site / "SOT.ini", sot_kind, sot_bytes, outside);
    handler->poll_sites();
    const bool sot_taken = sot_kind != nothing && (taken(sot_kind, sot_bytes) || sot_kind == hard_link);
    const bool offer_refused = sot_kind != nothing && !sot_taken;
    if (offer_refused != !handler->offer_refusal(1).empty())
        __builtin_trap();
    if (offer_refused && (handler->offer_refusal(1).rfind((site / "SOT.ini").string() + ": ", 0) != 0 ||
                          !fs::is_regular_file(fs::symlink_status(site / "EOT.ini"))))
        __builtin_trap();
    fs::remove_all(site / "SOT.ini", ec);
    plant(site / "Barcode.ini", barcode_kind, barcode_bytes, outside);
    handler->poll_sites();
    const br::handler_barcode_type barcode = handler->get_barcode(1);
    const bool started = handler->site_ctrl(1)->state() == br::pkx_ats::site_ctrl_type::testing;
    if (started != sot_taken)
        __builtin_trap();
    const bool barcode_taken = taken(barcode_kind, barcode_bytes) || barcode_kind == hard_link;
    if (started && barcode.refusal.empty() != barcode_taken)
        __builtin_trap();
    if (barcode_taken) {
        for (const auto& [key, value] : {std::pair{"MAC", &barcode.mac}, {"OP_ID", &barcode.op_id}, {"SN", &barcode.sn}}) {
            if (*value != zvbttool::platform::ini_read_string(site / "Barcode.ini", "Data", key, "NO_PROVIDE"))
                __builtin_trap();
        }
    }

    // The result, whatever stands at Status.ini.
    if (started) {
        plant(site / "Status.ini", status_kind, status_bytes, outside);
        br::ats_result_type result;
        result.site = 1;
        result.error_message = barcode.refusal;
        result.serial_number = barcode.sn;
        const bool accepted = handler->end_test({result});
        const bool takeable = taken(status_kind, status_bytes) || status_kind == hard_link;
        if (accepted && !takeable)
            __builtin_trap();
        if (!accepted && handler->refusal(1).rfind((site / "Status.ini").string() + ": ", 0) != 0)
            __builtin_trap();
        if (accepted) {
            struct stat status {};
            if (::lstat((site / "Status.ini").c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                (status.st_mode & 07777) != 0644 || status.st_nlink != 1 ||
                static_cast<std::size_t>(status.st_size) > br::exchange_file_limit)
                __builtin_trap();
            if (zvbttool::platform::ini_read_string(site / "Status.ini", "Status", "TestResult", "") != "FAIL")
                __builtin_trap();
        }
    }
    if (!outside_intact(outside))
        __builtin_trap();
    handler->stop_wait_signal();
    return 0;
}
