#include "zvbttool/platform/ini_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/platform/whole_file.h"

namespace zvbttool::platform {

namespace {

constexpr std::string_view mark_utf8 = "\xEF\xBB\xBF";
constexpr std::string_view mark_utf16_le = "\xFF\xFE";

// ---- text helpers ------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// UTF-16 LE bytes to UTF-8; a lone surrogate or an odd last byte becomes U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes)
{
    std::wstring text = from_utf16(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false);
    if (bytes.size() % 2 != 0)
        text += L'\uFFFD';
    return to_multibyte(text);
}

// UTF-8 to UTF-16 LE bytes; an invalid sequence becomes U+FFFD.
std::string utf8_to_utf16le(std::string_view text)
{
    const byte_vector bytes = to_utf16le(to_wide(std::string(text)));
    return std::string(bytes.begin(), bytes.end());
}

// ---- line classification -----------------------------------------------------

enum line_kind { line_kind_other, line_kind_section, line_kind_key };

struct parsed_line {
    line_kind kind = line_kind_other;
    std::string_view name;    // section or key name, trimmed
    std::string_view value;   // key value, trimmed, enclosing quotes removed
};

parsed_line classify(std::string_view line)
{
    parsed_line out;
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == ';')
        return out;
    if (text.front() == '[') {
        std::string_view name = text.substr(1);
        const auto close = name.find(']');
        if (close != std::string_view::npos)
            name = name.substr(0, close);
        out.kind = line_kind_section;
        out.name = trim(name);
        return out;
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return out;
    out.kind = line_kind_key;
    out.name = trim(text.substr(0, equals));
    std::string_view value = trim(text.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    out.value = value;
    return out;
}

// Line range of the first section of a name: [header, end).
struct section_range {
    std::size_t header;
    std::size_t end;
};

std::optional<section_range> find_section(const std::vector<std::string>& lines, std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const parsed_line header = classify(lines[i]);
        if (header.kind != line_kind_section || !names_equal(header.name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && classify(lines[end]).kind != line_kind_section)
            ++end;
        return section_range{i, end};
    }
    return std::nullopt;
}

bool has_line_end(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// ---- file I/O ----------------------------------------------------------------

// Process-wide lock around read-modify-write of INI files.
boost::mutex& write_mutex()
{
    static boost::mutex mutex;
    return mutex;
}

// ---- the writers' lock file ----------------------------------------------------

// What at the lock file's name refuses a write.
enum class lock_file_fault {
    none,          // the lock file opened, or nothing stands there (the folder takes no new file)
    link,          // a symbolic link: never followed
    not_regular,   // a folder, a pipe, a device or a socket
    no_access,     // a file this user can neither read nor write
};

// How opening a lock file went: the descriptor, or the errno and whether
// the lock file is the cause.
struct lock_file_open {
    int fd = -1;
    int error = 0;
    lock_file_fault fault = lock_file_fault::none;
};

// A link at the name is never followed, and nothing waits on a pipe or a device there.
constexpr int lock_file_flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Where a write goes: a file by path (links at its name followed as
// write_file_atomic follows them), or a name in a folder held open.
struct write_place {
    const std::filesystem::path* path = nullptr;
    const ini_file_in_folder* held = nullptr;
};

// The lock file of a write, named relative to folder (AT_FDCWD: a path).
struct lock_file_name {
    int folder = AT_FDCWD;
    std::string name;
    std::filesystem::path shown;   // as texts name it
};

// "<file>.lock" beside the file a write replaces (beside what a link at the
// file's name points to; in the folder held); false with error set when
// there is none.
bool lock_file_of(const write_place& place, lock_file_name& lock, int& error)
{
    if (place.held != nullptr) {
        lock = {place.held->folder, place.held->name + ".lock", place.held->shown};
        lock.shown += ".lock";
        return true;
    }
    std::filesystem::path target = write_target(*place.path, &error);
    if (target.empty())
        return false;
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        error = EISDIR;
        return false;
    }
    target += ".lock";
    lock = {AT_FDCWD, target.string(), target};
    return true;
}

bool refused_for_access(int error) { return error == EACCES || error == EPERM; }

// Opens the lock file read-write (made when create is O_CREAT) or, where
// that is refused for a file that stands there, read-only: flock needs no
// more, so a lock file another user left locks too. A descriptor only for a
// regular file. The lock file is to blame for a refusal only where both
// opens were refused for access (not for a process out of descriptors).
lock_file_open open_lock_file(const lock_file_name& lock, int create)
{
    int fd = ::openat(lock.folder, lock.name.c_str(), O_RDWR | create | lock_file_flags, 0666);
    const int refused = fd < 0 ? errno : 0;
    int refused_read = refused;
    if (fd < 0 && refused != ELOOP) {
        fd = ::openat(lock.folder, lock.name.c_str(), O_RDONLY | lock_file_flags);
        refused_read = fd < 0 ? errno : 0;
    }
    struct stat status {};
    if (fd >= 0) {
        const int looked = ::fstat(fd, &status) == 0 ? 0 : errno;
        if (looked == 0 && S_ISREG(status.st_mode))
            return {fd, 0, lock_file_fault::none};
        ::close(fd);
        if (looked != 0)
            return {-1, looked, lock_file_fault::none};
    } else if (::fstatat(lock.folder, lock.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return {-1, refused, lock_file_fault::none};
    }
    if (S_ISLNK(status.st_mode))
        return {-1, ELOOP, lock_file_fault::link};
    if (!S_ISREG(status.st_mode))
        return {-1, S_ISDIR(status.st_mode) ? EISDIR : EINVAL, lock_file_fault::not_regular};
    const bool no_access = refused_for_access(refused) && refused_for_access(refused_read);
    return {-1, refused, no_access ? lock_file_fault::no_access : lock_file_fault::none};
}

// An exclusive lock on the lock file (lock_file_of), held from before the
// read until after the rename, so a writer in another process never
// replaces the file with a copy that lacks this edit. Readers take no lock:
// the replace is atomic, they always see a whole file.
class cross_process_lock {
public:
    explicit cross_process_lock(const write_place& place)
    {
        lock_file_name lock;
        if (!lock_file_of(place, lock, error))
            return;
        const lock_file_open opened = open_lock_file(lock, O_CREAT);
        fd = opened.fd;
        error = opened.error;
        if (fd < 0)
            return;
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error = errno;
                return;
            }
        }
    }
    ~cross_process_lock()
    {
        if (fd >= 0)
            ::close(fd);  // releases the lock
    }
    cross_process_lock(const cross_process_lock&) = delete;
    cross_process_lock& operator=(const cross_process_lock&) = delete;

    // 0 once the lock is held, else the errno of the step that failed.
    int failure() const noexcept { return error; }

private:
    int fd = -1;
    int error = 0;
};

// Why the lock file refuses writes, and what to do; empty for no fault.
std::string lock_file_reason(lock_file_fault fault, const std::filesystem::path& lock, const std::string& file_name)
{
    const char* why = nullptr;
    switch (fault) {
    case lock_file_fault::none:
        return {};
    case lock_file_fault::link:
        why = "is a symbolic link, which is never followed";
        break;
    case lock_file_fault::not_regular:
        why = "is not a regular file";
        break;
    case lock_file_fault::no_access:
        why = "is one this user can neither read nor write";
        break;
    }
    return "The lock file " + lock.string() + " " + why + "; remove it while no program that writes " +
           file_name + " runs.";
}

// A name that a UTF-16 file cannot hold byte for byte: it would be stored as
// U+FFFD and never be found again.
bool lost_in_utf16(const ini_document& document, std::string_view name)
{
    return document.encoding() == ini_encoding_utf16_le && !is_valid_utf8(name);
}

}  // namespace

// ---- ini_document --------------------------------------------------------------

ini_document ini_document::parse(std::string_view bytes)
{
    ini_document document;
    std::string decoded;
    if (bytes.substr(0, 2) == mark_utf16_le) {
        document.file_encoding = ini_encoding_utf16_le;
        decoded = utf16le_to_utf8(bytes.substr(2));
        bytes = decoded;
    } else if (bytes.substr(0, 3) == mark_utf8) {
        document.file_encoding = ini_encoding_utf8_mark;
        bytes.remove_prefix(3);
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            document.text_lines.emplace_back(bytes.substr(start));
            document.unended = true;
            break;
        }
        document.text_lines.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
        if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
    return document;
}

namespace {

// A whole-section entry: the trimmed line, blanks around its first '=' removed.
std::string section_entry(std::string_view text)
{
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::string(text);
    std::string entry(trim(text.substr(0, equals)));
    entry += '=';
    entry += trim(text.substr(equals + 1));
    return entry;
}

}  // namespace

std::vector<ini_document::section> ini_document::sections() const
{
    std::vector<section> all;
    for (const auto& line : text_lines) {
        const parsed_line parsed = classify(line);
        if (parsed.kind == line_kind_section) {
            all.push_back(section{std::string(parsed.name), {}});
            continue;
        }
        const std::string_view text = trim(line);
        if (all.empty() || text.empty() || text.front() == ';')
            continue;
        all.back().entries.push_back(section_entry(text));
    }
    return all;
}

std::vector<ini_document::placed_line> ini_document::placed_lines() const
{
    std::vector<placed_line> placed;
    std::optional<std::size_t> section;
    std::size_t headers = 0;
    for (const auto& line : text_lines) {
        const std::string_view text = trim(line);
        if (text.empty())
            continue;
        if (classify(line).kind == line_kind_section) {
            placed.push_back(placed_line{line_type::header, std::string(text), section});
            section = headers++;
            continue;
        }
        if (text.front() == ';')
            placed.push_back(placed_line{line_type::comment, std::string(text), section});
        else
            placed.push_back(placed_line{line_type::entry, section_entry(text), section});
    }
    return placed;
}

std::vector<std::string> ini_document::section_names() const
{
    std::vector<std::string> names;
    for (const auto& line : text_lines) {
        const parsed_line parsed = classify(line);
        if (parsed.kind == line_kind_section)
            names.emplace_back(parsed.name);
    }
    return names;
}

std::optional<std::vector<std::string>> ini_document::section_entries(std::string_view name) const
{
    const auto range = find_section(text_lines, name);
    if (!range)
        return std::nullopt;
    std::vector<std::string> entries;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        const std::string_view text = trim(text_lines[i]);
        if (!text.empty() && text.front() != ';')
            entries.push_back(section_entry(text));
    }
    return entries;
}

std::vector<std::string> ini_document::leading_entries() const
{
    std::vector<std::string> entries;
    for (const auto& line : text_lines) {
        if (classify(line).kind == line_kind_section)
            break;
        const std::string_view text = trim(line);
        if (!text.empty() && text.front() != ';')
            entries.push_back(section_entry(text));
    }
    return entries;
}

std::string ini_document::serialize() const
{
    std::string text;
    for (const auto& line : text_lines) {
        text += line;
        text += "\r\n";
    }
    switch (file_encoding) {
    case ini_encoding_utf8:
        return text;
    case ini_encoding_utf8_mark:
        return std::string(mark_utf8) + text;
    case ini_encoding_utf16_le:
        return std::string(mark_utf16_le) + utf8_to_utf16le(text);
    }
    return text;
}

// The names asked for are trimmed like the names in the file.
std::optional<std::string> ini_document::get(std::string_view section, std::string_view key) const
{
    section = trim(section);
    key = trim(key);
    const auto range = find_section(text_lines, section);
    if (!range)
        return std::nullopt;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        const parsed_line line = classify(text_lines[i]);
        if (line.kind == line_kind_key && names_equal(line.name, key))
            return std::string(line.value);
    }
    return std::nullopt;
}

void ini_document::set(std::string_view section, std::string_view key, std::string_view value)
{
    section = trim(section);
    key = trim(key);
    const auto range = find_section(text_lines, section);
    if (!range) {
        text_lines.push_back("[" + std::string(section) + "]");
        text_lines.push_back(std::string(key) + "=" + std::string(value));
        return;
    }
    std::size_t last_filled = range->header;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        const parsed_line line = classify(text_lines[i]);
        if (line.kind == line_kind_key && names_equal(line.name, key)) {
            // Keep the key as the file spells it.
            text_lines[i] = std::string(line.name) + "=" + std::string(value);
            return;
        }
        if (!trim(text_lines[i]).empty())
            last_filled = i;
    }
    text_lines.insert(text_lines.begin() + static_cast<std::ptrdiff_t>(last_filled + 1),
                      std::string(key) + "=" + std::string(value));
}

bool ini_document::remove(std::string_view section, std::string_view key)
{
    section = trim(section);
    key = trim(key);
    const auto range = find_section(text_lines, section);
    if (!range)
        return false;
    bool removed = false;
    std::size_t end = range->end;
    for (std::size_t i = range->header + 1; i < end;) {
        const parsed_line line = classify(text_lines[i]);
        if (line.kind == line_kind_key && names_equal(line.name, key)) {
            text_lines.erase(text_lines.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
            removed = true;
            continue;
        }
        ++i;
    }
    return removed;
}

// ---- file functions ------------------------------------------------------------

namespace {

// A count in decimal digits grouped by three: "262,144,000".
std::string grouped_digits(std::uintmax_t count)
{
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

// What a load of an INI file gave, and what a write needs of the file read.
struct loaded_file {
    std::optional<ini_document> document;
    int error = 0;
    std::string why;
    file_descriptor kept;       // with keep: the file read (O_PATH)
    file_read_stamp read;       // the file read, as it stood before the read
    bool changed = false;       // it changed while it was read
    bool empty = false;         // a file of 0 bytes
};

// Reads the whole file at name relative to folder (AT_FDCWD for a path)
// and parses it; what is not a regular file is not opened or read, nor a
// file over ini_file_limit. With keep, a descriptor (O_PATH) of the file
// read is kept.
loaded_file load_at(int folder, const std::string& name, link_policy links, bool keep = false)
{
    whole_file_options options;
    options.links = links;
    options.limit = ini_file_limit;
    options.keep_descriptor = keep;
    whole_file file = read_whole_file_at(folder, name, options);
    loaded_file loaded;
    loaded.error = file.error;
    loaded.why = file.error == EFBIG ? format_string("a file of %s bytes, over the %zu MiB an INI file may hold",
                                                     grouped_digits(file.size_seen).c_str(), ini_file_limit >> 20)
                                     : file.why;
    if (!file.read())
        return loaded;
    loaded.kept = std::move(file.descriptor);
    loaded.read = file.stamp;
    loaded.changed = file.changed_while_read;
    loaded.empty = file.bytes.empty();
    loaded.document = ini_document::parse(file.bytes);
    return loaded;
}

std::atomic<look_again_hook> look_hook{nullptr};

// Whether anything stands at the name in the folder (a look that fails
// for another reason counts: the next load gives its error).
bool stands_at(int folder, const std::string& name)
{
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

bool look_again_at_name(const std::function<bool()>& stands)
{
    const std::uint32_t first = time_get_time();
    do {
        sleep_ms(held_name_look_pause_ms);
        if (const look_again_hook hook = look_hook.load())
            hook();
        if (stands())
            return true;
    } while (time_get_time() - first < held_name_look_bound_ms);
    return false;
}

look_again_hook set_look_again_hook(look_again_hook hook) { return look_hook.exchange(hook); }

std::optional<ini_document> ini_load(const std::filesystem::path& file, int* error, link_policy links,
                                     std::string* why)
{
    return ini_load_at(AT_FDCWD, file.string(), error, links, why);
}

std::optional<ini_document> ini_load_at(int folder, const std::string& name, int* error, link_policy links,
                                        std::string* why)
{
    loaded_file loaded = load_at(folder, name, links);
    if (error != nullptr)
        *error = loaded.error;
    if (why != nullptr)
        *why = std::move(loaded.why);
    return std::move(loaded.document);
}

int ini_store(const std::filesystem::path& file, const ini_document& document, link_policy links)
{
    return write_file_atomic(file, document.serialize(), links);
}

std::string ini_read_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                            std::string_view default_value)
{
    return ini_read_string(ini_load(file), section, key, default_value);
}

std::string ini_read_string(const std::optional<ini_document>& document, std::string_view section,
                            std::string_view key, std::string_view default_value)
{
    if (document) {
        if (auto value = document->get(section, key))
            return *std::move(value);
    }
    // The default is handed back without its trailing blanks.
    while (!default_value.empty() && default_value.back() == ' ')
        default_value.remove_suffix(1);
    return std::string(default_value);
}

namespace {

// Text that would read back as another line, a section header or a comment.
bool refused_entry(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string_view name = trim(key);
    return has_line_end(section) || has_line_end(key) || has_line_end(value) || name.empty() ||
           name.front() == '[' || name.front() == ';' || key.find('=') != std::string_view::npos ||
           section.find(']') != std::string_view::npos;
}

// Whether any entry would be refused by ini_write_string.
bool refused_entries(std::string_view section, const std::vector<ini_entry>& entries)
{
    for (const auto& entry : entries) {
        if (refused_entry(section, entry.key, entry.value))
            return true;
    }
    return false;
}

// Makes the write's edit: true when the document is to be stored; else
// result is what the write gives (0 for nothing to store, or the edit's errno).
bool edit_to_store(const ini_edit& edit, ini_document& document, int& result)
{
    const int edited = edit(document);
    result = edited == ini_edit_nothing ? 0 : edited;
    return edited == 0;
}

// How often a write in a folder held loads and edits the file again when
// another program put a file at its name meanwhile, and the pause before.
constexpr int held_write_tries = 5;
constexpr auto held_write_retry_pause = std::chrono::milliseconds(3);

// Whether a write in a folder held found a file a writer may still be
// writing, where the file kept has lines, and how: one of 0 bytes is
// waited for as one written in place, else as the folder's owner tells it.
ini_writing still_being_written(const ini_file_in_folder& file, const loaded_file& loaded)
{
    if (!loaded.document || !file.kept)
        return ini_writing::none;
    const std::optional<ini_document> kept = file.kept();
    if (!kept || kept->lines().empty())
        return ini_writing::none;
    if (loaded.empty)
        return ini_writing::in_place;
    if (!file.being_written)
        return ini_writing::none;
    return file.being_written(loaded.kept.get(), *loaded.document, *kept);
}

// The reads of a wait for a writer (its pauses on the platform's sleep,
// which tests replace; the wall clock is never asked): how long it has
// paused since its first read, the file as the last read found it, and how
// long it had paused when a read last found the file changed (or the first
// read, where none has).
struct writer_wait {
    std::uint32_t waited_ms = 0;
    std::uint32_t changed_at_ms = 0;
    std::optional<file_read_stamp> last;

    // What the wait does after a read of a file found so.
    enum class step { read_again, take, replace };

    // Notes a read of the wait (its stamp from the read's own look) and
    // tells what follows: a file made anew is taken once it has stood
    // still for being_written_still_ms, replaced where it has not by
    // being_written_bound_ms; one written in place, or of 0 bytes, is
    // replaced at being_written_still_ms. Pauses before a read again.
    step after(const file_read_stamp& read, ini_writing writing)
    {
        if (last && !same_as_read(*last, read))
            changed_at_ms = waited_ms;
        last = read;
        const bool anew = writing == ini_writing::anew;
        if (anew && waited_ms - changed_at_ms >= being_written_still_ms)
            return step::take;
        if (waited_ms >= (anew ? being_written_bound_ms : being_written_still_ms))
            return step::replace;
        waited_ms += being_written_pause_ms;
        sleep_ms(being_written_pause_ms);
        return step::read_again;
    }
};

// The write in a folder held: load, edit, and replace only the file read,
// again from the load while something else stood there (the caller holds
// the write's locks).
int write_edited_in_folder(const write_place& place, const ini_edit& edit)
{
    const ini_file_in_folder& file = *place.held;
    bool looked_again = false;
    writer_wait wait;
    for (int attempt = 1;; ++attempt) {
        if (file.before_load)
            file.before_load();
        loaded_file loaded = load_at(file.folder, file.name, link_policy::refuse, true);
        auto& document = loaded.document;
        const file_read_stamp& read = loaded.read;
        const int error = loaded.error;
        if (document && loaded.changed) {
            // Written while it was read: read again, within the tries.
            if (attempt == held_write_tries)
                return EAGAIN;
            std::this_thread::sleep_for(held_write_retry_pause);
            continue;
        }
        if (const ini_writing writing = still_being_written(file, loaded); writing != ini_writing::none) {
            const writer_wait::step step = wait.after(read, writing);
            if (step == writer_wait::step::read_again) {
                --attempt;   // not a try: the writer is under way
                continue;
            }
            // A file made anew that stood still is taken as it stands (its
            // writer finished or paused past the wait, or a whole file
            // lacks a line); else the writer is stalled or still writing:
            // the file kept, replacing the one found only as it stands.
            if (step == writer_wait::step::replace)
                document = file.kept();
        }
        if (!document) {
            if (error != ENOENT)
                return error;
            if (file.held_elsewhere && file.held_elsewhere()) {
                // Moved or renamed away; an editor's save puts a file back
                // within the wait.
                if (looked_again || !look_again_at_name([&] { return stands_at(file.folder, file.name); }))
                    return ENOENT;
                looked_again = true;
                continue;
            }
            // Nothing at the name: the file kept, else a new one.
            if (file.kept)
                document = file.kept();
            if (!document)
                document.emplace();
        }
        if (int result = 0; !edit_to_store(edit, *document, result))
            return result;
        replace_result replaced =
            replace_file_read_in(file.folder, file.name, document->serialize(), read, file.before_rename);
        switch (replaced.outcome) {
        case replace_outcome::replaced:
            if (file.stored)
                file.stored(*document);
            if (file.now_holds)
                file.now_holds(std::move(replaced.held));
            return replaced.error;
        case replace_outcome::changed:
        case replace_outcome::missing:
            if (attempt == held_write_tries)
                return EAGAIN;
            std::this_thread::sleep_for(held_write_retry_pause);
            continue;
        case replace_outcome::second_name:
            return EMLINK;
        case replace_outcome::not_regular:
            return EINVAL;
        case replace_outcome::renamed:
            if (file.after_rename)
                file.after_rename(loaded.kept.get());
            if (file.stored)
                file.stored(*document);
            if (file.now_holds)
                file.now_holds(std::move(replaced.held));
            return replaced.error;
        case replace_outcome::failed:
            return replaced.error;
        }
        return replaced.error;
    }
}

// Makes edit to the file at place in one locked read and one replace
// (ini_write_edited). A removal finds no folder as no file: nothing to do.
int write_edited(const write_place& place, const ini_edit& edit, bool removal = false)
{
    boost::lock_guard<boost::mutex> lock(write_mutex());
    const cross_process_lock other_processes(place);
    if (other_processes.failure() != 0)
        return removal && other_processes.failure() == ENOENT ? 0 : other_processes.failure();
    if (place.held != nullptr)
        return write_edited_in_folder(place, edit);
    int error = 0;
    auto document = ini_load(*place.path, &error);
    if (!document && error != ENOENT)
        return error;
    if (!document)
        document.emplace();
    if (int result = 0; !edit_to_store(edit, *document, result))
        return result;
    return ini_store(*place.path, *document);
}

// The failure text of a write of the file at place (ini_write_failure_text).
std::string write_failure_text(const write_place& place, const std::string& file_name, int error)
{
    std::string text = system_error_text(error);
    int ignored = 0;
    lock_file_name lock;
    if (!lock_file_of(place, lock, ignored))
        return text;
    // What the lock file gives now, made nowhere: the write's failure is the
    // lock file's when it gives the same error.
    const lock_file_open now = open_lock_file(lock, 0);
    if (now.fd >= 0)
        ::close(now.fd);
    if (now.fault == lock_file_fault::none || now.error != error)
        return text;
    return text + "\n" + lock_file_reason(now.fault, lock.shown, file_name);
}

}  // namespace

ini_edit ini_set_edit(std::string_view section, std::vector<ini_entry> entries)
{
    return [section = std::string(section), entries = std::move(entries)](ini_document& document) {
        if (refused_entries(section, entries))
            return EINVAL;
        if (lost_in_utf16(document, section))
            return EINVAL;
        for (const auto& entry : entries) {
            if (lost_in_utf16(document, entry.key))
                return EINVAL;
        }
        for (const auto& entry : entries)
            document.set(section, entry.key, entry.value);
        return 0;
    };
}

ini_edit ini_remove_edit(std::string_view section, std::string_view key)
{
    return [section = std::string(section), key = std::string(key)](ini_document& document) {
        return document.remove(section, key) ? 0 : ini_edit_nothing;
    };
}

int ini_write_edited(const std::filesystem::path& file, const ini_edit& edit)
{
    return write_edited(write_place{&file, nullptr}, edit);
}

int ini_write_edited(const ini_file_in_folder& file, const ini_edit& edit)
{
    return write_edited(write_place{nullptr, &file}, edit);
}

int ini_write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                     std::string_view value)
{
    return ini_write_strings(file, section, {ini_entry{std::string(key), std::string(value)}});
}

int ini_write_strings(const std::filesystem::path& file, std::string_view section,
                      const std::vector<ini_entry>& entries)
{
    if (refused_entries(section, entries))
        return EINVAL;
    return write_edited(write_place{&file, nullptr}, ini_set_edit(section, entries));
}

int ini_write_strings(const ini_file_in_folder& file, std::string_view section, const std::vector<ini_entry>& entries)
{
    if (refused_entries(section, entries))
        return EINVAL;
    return write_edited(write_place{nullptr, &file}, ini_set_edit(section, entries));
}

int ini_remove_key(const std::filesystem::path& file, std::string_view section, std::string_view key)
{
    return write_edited(write_place{&file, nullptr}, ini_remove_edit(section, key), true);
}

int ini_remove_key(const ini_file_in_folder& file, std::string_view section, std::string_view key)
{
    return write_edited(write_place{nullptr, &file}, ini_remove_edit(section, key), true);
}

std::string ini_write_failure_text(const std::filesystem::path& file, int error)
{
    return write_failure_text(write_place{&file, nullptr}, file.filename().string(), error);
}

std::string ini_write_failure_text(const ini_file_in_folder& file, int error)
{
    return write_failure_text(write_place{nullptr, &file}, file.name, error);
}

}  // namespace zvbttool::platform
