#pragma once
// A small WAV writer: RIFF/WAVE, 16-bit PCM, 44100 Hz, one channel (two when
// stereo). open() writes the 44-byte header with both sizes 0; the PCM bytes
// follow it (append); close() puts the sizes in (data + 36 at offset 4, data at
// offset 40). The destructor closes an open file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zvbttool/base/refcount.h"

namespace zvbttool {

class CiWave final : public refcount {
public:
    static constexpr std::size_t header_bytes = 44;

    explicit CiWave(std::wstring file_path) : path(std::move(file_path)) {}
    ~CiWave() override;

    // Closes a file still open, creates (or empties) the file and writes the
    // header; false when the file cannot be created or written.
    [[nodiscard]] bool open();
    // Writes PCM bytes after what was written and counts them; false on a failed write.
    [[nodiscard]] bool append(const std::vector<std::uint8_t>& pcm);
    // Writes the sizes and closes; false when that fails. Nothing when closed.
    bool close();

    std::uint32_t data_size() const { return data_bytes; }

private:
    std::wstring path;
    std::FILE* file = nullptr;
    std::uint32_t data_bytes = 0;
    std::uint32_t sample_rate = 44100;
    bool stereo = false;
};

handle<CiWave> make_ciwave(const std::wstring& path);

}  // namespace zvbttool
