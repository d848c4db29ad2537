#include "zvbttool/platform/settings_store.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/ini_file.h"

namespace zvbttool::platform {

namespace {

constexpr const char* store_folder = "ZVKM";
constexpr const char* store_file_name = "Benchrun2.ini";

std::mutex root_lock;
std::filesystem::path root_override;   // guarded by root_lock; empty: from the environment

std::filesystem::path home_folder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

std::filesystem::path environment_root()
{
    // The base directory rules: a relative $XDG_CONFIG_HOME is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/')
        return config;
    return home_folder() / ".config";
}

std::filesystem::path store_root()
{
    {
        const std::lock_guard<std::mutex> guard(root_lock);
        if (!root_override.empty())
            return root_override;
    }
    return environment_root();
}

std::atomic<settings_written_hook> written_hook{nullptr};

// The error of a write, after the test hook has seen a write that succeeded.
int after_write(int error)
{
    if (error == 0)
        if (const settings_written_hook hook = written_hook.load())
            hook();
    return error;
}

// The store's file, its folder created.
std::filesystem::path file_in_folder(int& error)
{
    auto file = settings_store_file();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    error = ec.value();
    return file;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t utf16_units(const std::string& text)
{
    std::size_t units = 0;
    for (const wchar_t c : to_wide(text))
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

}  // namespace

std::filesystem::path settings_store_file() { return store_root() / store_folder / store_file_name; }

std::filesystem::path program_settings_file(std::string_view program)
{
    return store_root() / store_folder / (std::string(program) + ".ini");
}

std::filesystem::path set_settings_store_root(const std::filesystem::path& root)
{
    const std::lock_guard<std::mutex> guard(root_lock);
    std::filesystem::path previous = root_override;
    root_override = root;
    return previous;
}

std::string settings_stored_form(std::string_view value)
{
    const bool quote = !value.empty() && (is_blank(value.front()) || is_blank(value.back()) ||
                                          value.front() == '"' || value.front() == '\'');
    if (!quote)
        return std::string(value);
    std::string stored;
    stored.reserve(value.size() + 2);
    stored += '"';
    stored += value;
    stored += '"';
    return stored;
}

std::string settings_read_string(std::string_view section, std::string_view key, std::string_view default_value)
{
    return ini_read_string(settings_store_file(), section, key, default_value);
}

int settings_write_string(std::string_view section, std::string_view key, std::string_view value)
{
    int error = 0;
    const auto file = file_in_folder(error);
    if (error != 0)
        return error;
    return after_write(ini_write_string(file, section, key, settings_stored_form(value)));
}

int settings_write_strings(std::string_view section, const std::vector<ini_entry>& entries)
{
    std::vector<ini_entry> stored;
    stored.reserve(entries.size());
    for (const auto& entry : entries)
        stored.push_back(ini_entry{entry.key, settings_stored_form(entry.value)});
    int error = 0;
    const auto file = file_in_folder(error);
    if (error != 0)
        return error;
    return after_write(ini_write_strings(file, section, stored));
}

std::string settings_write_failure_text(int error)
{
    return ini_write_failure_text(settings_store_file(), error);
}

settings_written_hook set_settings_written_hook(settings_written_hook hook) { return written_hook.exchange(hook); }

int settings_remove_key(std::string_view section, std::string_view key)
{
    return after_write(ini_remove_key(settings_store_file(), section, key));
}

std::optional<std::string> settings_read_value(std::string_view name)
{
    const auto document = ini_load(settings_store_file());
    if (!document)
        return std::nullopt;
    auto value = document->get(settings_values_section, name);
    if (!value)
        return std::nullopt;
    if (utf16_units(*value) > settings_value_limit_units)
        return std::nullopt;
    // A string value ends at its first NUL.
    const auto nul = value->find('\0');
    if (nul != std::string::npos)
        value->resize(nul);
    return value;
}

int settings_value_refusal(std::string_view text)
{
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return EINVAL;
    if (text.size() > settings_value_limit_units && utf16_units(std::string(text)) > settings_value_limit_units)
        return EOVERFLOW;
    return 0;
}

int settings_write_value(std::string_view name, std::string_view text)
{
    return settings_write_values({ini_entry{std::string(name), std::string(text)}});
}

int settings_write_values(const std::vector<ini_entry>& values)
{
    for (const auto& value : values)
        if (const int refusal = settings_value_refusal(value.value); refusal != 0)
            return refusal;
    return settings_write_strings(settings_values_section, values);
}

}  // namespace zvbttool::platform
