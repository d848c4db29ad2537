/*
 * Turns a chosen script file into the configuration record's maps, settings and write mode.
 * load_script_choice drives the work: it reads the file, has get_script_device_info pull the key
 * and product name out of the stored header, then passes the key to device_memory_kind. Each step
 * writes straight into the caller's record with no rollback, so the order of the steps decides
 * what a failure leaves behind.
 */
#include "burnix/ui/script_choice.h"

#include <cwctype>
#include <filesystem>

#include "burnix/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/util/exception.h"

namespace burnix {

std::optional<script_device_info> get_script_device_info(const zvbttool::msf_header_map& header)
{
    const auto dut = header.find(L"DUT");
    const auto product = header.find(L"PRODUCTNAME");
    if (dut == header.end() || product == header.end() || product->second.empty())
        return std::nullopt;
    const std::wstring& value = dut->second;
    std::size_t first = 0;
    while (first < value.size() && std::iswspace(static_cast<wint_t>(value[first])))
        ++first;
    std::size_t last = first;
    while (last < value.size() && !std::iswspace(static_cast<wint_t>(value[last])))
        ++last;
    const std::wstring token = value.substr(first, last - first);
    // Stays all ones unless the token is one to eight hex digits, a length that always fits 32
    // bits. " 7E18A28 x" gives 0x07E18A28, while "0x12" keeps all ones because of its x.
    std::uint32_t key = 0xFFFFFFFFu;
    if (!token.empty() && token.size() <= 8
        && token.find_first_not_of(L"0123456789abcdefABCDEF") == std::wstring::npos)
        key = static_cast<std::uint32_t>(std::wcstoul(token.c_str(), nullptr, 16));
    if (key == 0)
        return std::nullopt;
    return script_device_info{key, zvbttool::to_multibyte(product->second)};
}

std::optional<int> device_memory_kind(std::uint32_t device_key)
{
    // Asked of the key's chip object, made on "COM1" without opening a port,
    // or of the generic DUT when the key has no model (memory kind 1).
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    // An exception while the device object is made becomes an empty result, which
    // load_script_choice reports as text_create_device_failed.
    try {
        dut = zvbttool::configuration_device(device_key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!dut)
        return std::nullopt;
    return dut->flash_type() == 2 ? 2 : 1;
}

script_choice load_script_choice(zvbttool::flash_config& config, const std::string& path)
{
    config.clear_script();
    // Read into a local first, so a failed read leaves the record's script cleared rather than
    // half filled.
    zvbttool::msf_content content;
    std::wstring message;
    bool loaded = false;
    try {
        loaded = zvbttool::load_msf_script(zvbttool::to_wide(path), content.items, message, content.header,
                                           content.extdata);
    } catch (const std::exception& e) {
        return {e.what(), false};
    }
    if (!loaded) {
        // The reader's text does not say which file; a missing one is named below it.
        std::string text = zvbttool::to_multibyte(message);
        // With the error_code overload a failed check does not throw; the path is added only when
        // the file is known to be absent.
        std::error_code error;
        if (!std::filesystem::exists(path, error) && !error)
            text += "\n" + path;
        return {text, false};
    }
    config.script_header = std::move(content.header);
    config.script_items = std::move(content.items);
    config.script_extdata = std::move(content.extdata);

    const auto info = get_script_device_info(config.script_header);
    if (!info)
        return {text_device_info_failed, false};
    // The setting is a signed 32-bit value, so a key of 0xFFFFFFFF is stored as -1.
    zvbttool::settings_set_int(config.settings, zvbttool::key_device_key, static_cast<std::int32_t>(info->key));
    config.settings[zvbttool::key_product_name] = info->product_name;
    const std::optional<int> kind = device_memory_kind(info->key);
    if (!kind)
        return {text_create_device_failed, false};
    return {{}, *kind == 2};
}

}  // namespace burnix
