/*
 * Fills the datacenter with the start-up value of each key-table row that has one, and reads a few
 * settings back out. init_datacenter_defaults walks dc_key_rows and hands each row to put_default,
 * which picks the setter by the row's value kind. Key texts on both sides come from dc_key_text,
 * so a default lands under the same text as the constant that modules look it up by. The start-up
 * call has to run before the getters can find a default.
 */
#include "benchrun/core/datacenter_keys.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "benchrun/core/datacenter.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/util/parser.h"

namespace zvbttool::benchrun {

namespace {

// Whether init_datacenter_defaults has run in this process.
std::atomic<bool> defaults_put{false};

void put_default(const dc_key_row& row, const std::string& program_folder)
{
    const std::string key = dc_key_text(row.name, row.persistence);
    // default_text is a string_view, which need not end in a NUL; the copy gives the number
    // parsers below a terminated text.
    const std::string text(row.default_text);
    switch (row.default_kind) {
    case dc_default_kind::none:
        return;
    case dc_default_kind::program_folder:
        dc_set_string(key, (std::filesystem::path(program_folder) / text).string());
        return;
    case dc_default_kind::bd_address:
        dc_set_size64(key, default_bd_address);
        return;
    case dc_default_kind::given:
        break;
    }
    switch (row.kind) {
    case dc_value_kind::boolean:
        dc_set_bool(key, text == "1");
        return;
    case dc_value_kind::size:
        dc_set_size(key, strtoul32(text.c_str(), nullptr, 0));
        return;
    case dc_value_kind::size64:
        // Base 0 lets the prefix choose the number base: "0x10" gives 16, "10" gives 10 and "010"
        // gives 8.
        dc_set_size64(key, std::strtoull(text.c_str(), nullptr, 0));
        return;
    case dc_value_kind::real:
        dc_set_double(key, parse_double(text).value_or(0.0));
        return;
    case dc_value_kind::text:
        dc_set_string(key, text);
        return;
    case dc_value_kind::bytes:
        dc_set_bytes(key, byte_vector());
        return;
    case dc_value_kind::bytes_list:
        dc_set_bytes_vector(key, std::vector<byte_vector>());
        return;
    case dc_value_kind::handle:
    case dc_value_kind::record:
        return;
    }
}

}  // namespace

// The header's key constants call this while globals are being initialised, so it may use only its
// arguments and constexpr data; a global built at run time might not exist yet.
std::string dc_key_text(std::string_view name, dc_persistence persistence)
{
    std::string key(name);
    if (persistence == dc_persistence::persisted)
        key += env_setting_suffix;
    return key;
}

void init_datacenter_defaults()
{
    // exchange sets the flag and returns its old value in one atomic step, so two simultaneous
    // callers cannot both put the defaults. The later caller returns at once, without waiting for
    // the first to finish.
    if (defaults_put.exchange(true))
        return;
    const std::string program_folder = exe_directory();
    for (const auto& row : dc_key_rows)
        put_default(row, program_folder);
}

void forget_datacenter_defaults_for_tests() { defaults_put.store(false); }

std::string get_operator_name()
{
    std::string name;
    (void)dc_get_string(OPERATOR_NAME, name);
    return name;
}

std::string get_logger_path()
{
    std::string path;
    (void)dc_get_string(STRI_LOGGER_PATH, path);
    return path;
}

int get_site_count()
{
    std::uint32_t count = 0;
    // The range is checked while the value is still unsigned, so a huge stored count gives -1 too
    // and the cast below only sees 0 to 2.
    if (!dc_get_size(SIZE_SITE_COUNT, count) || count > 2)
        return -1;
    return static_cast<int>(count);
}

std::uint32_t get_device_id()
{
    std::uint32_t id = 0;
    (void)dc_get_size(DEVICE_ID, id);
    return id;
}

std::uint64_t get_btaddr_setting(int kind)
{
    const std::string* key = nullptr;
    switch (kind) {
    case 0:
        key = &SI64_BTADDR_START_ADDR;
        break;
    case 1:
        key = &SI64_BTADDR_CURRENT_ADDR;
        break;
    case 2:
        key = &SI64_BTADDR_FIXED_ADDR;
        break;
    default:
        return ~std::uint64_t{0};
    }
    std::uint64_t address = 0;
    (void)dc_get_size64(*key, address);
    return address;
}

}  // namespace zvbttool::benchrun
