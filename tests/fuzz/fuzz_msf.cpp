// Fuzz target of the MP script reader. The first input byte chooses the form:
// odd - the rest of the input followed by a correct ENDS line (in the
// encoding its byte-order mark names), so the content pass is reached;
// even - the rest of the input as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "zvbttool/formats/msf_script.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/textfile.h"

namespace {

std::string script_path()
{
    return "/tmp/zv_fuzz_msf_" + std::to_string(::getpid()) + ".msf";
}

zvbttool::byte_vector ends_line(const std::uint8_t* data, std::size_t size)
{
    const std::wstring line = L"ENDS " + std::to_wstring(zvbttool::msf_check_value(data, size));
    const bool utf16_le = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    const bool utf16_be = size >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    if (!utf16_le && !utf16_be)
        return zvbttool::byte_vector(line.begin(), line.end());
    zvbttool::byte_vector bytes = zvbttool::to_utf16le(line);
    if (utf16_be)
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool add_check_line = (data[0] & 1) != 0;
    ++data;
    --size;

    static const std::string path = script_path();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    if (add_check_line) {
        const zvbttool::byte_vector line = ends_line(data, size);
        std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);

    zvbttool::msf_content content;
    std::wstring message;
    try {
        const bool loaded = zvbttool::load_msf_script(zvbttool::to_wide(path), content.items, message, content.header,
                                                      content.extdata);
        // Success says so; a failure names itself.
        if (loaded != (message == L"success !!") || message.empty())
            __builtin_trap();
    } catch (const zvbttool::CTextFileException&) {
        // A read error of the text reader is the caller's to handle.
    }
    return 0;
}
