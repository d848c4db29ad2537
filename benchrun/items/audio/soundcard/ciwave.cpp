/*
 * Writes a WAV file whose length is not known until the end. The calls go open, append as often as
 * needed, then close; data_bytes counts the PCM in between, and close seeks back to put it into
 * the header. The put functions store the low byte first, whatever the host's byte order.
 */
#include "benchrun/items/audio/soundcard/ciwave.h"

#include <array>
#include <filesystem>

namespace zvbttool {

namespace {

void put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void put32(std::uint8_t* at, std::uint32_t value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

bool write_at(std::FILE* file, long offset, std::uint32_t value)
{
    std::array<std::uint8_t, 4> bytes{};
    put32(bytes.data(), value);
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

CiWave::~CiWave()
{
    // The result is lost here, so a caller who must know that the sizes were written calls close
    // itself.
    close();
}

bool CiWave::open()
{
    close();
    data_bytes = 0;
    file = std::fopen(std::filesystem::path(path).c_str(), "wb");
    if (file == nullptr)
        return false;
    const std::uint32_t channels = stereo ? 2 : 1;
    std::array<std::uint8_t, header_bytes> header{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                                  'f', 'm', 't', ' '};
    put32(&header[16], 16);
    put16(&header[20], 1);   // PCM
    put16(&header[22], channels);
    put32(&header[24], sample_rate);
    // Bytes per second: one channel gives 1 × 44100 × 2 = 88200.
    put32(&header[28], channels * sample_rate * 2);
    put16(&header[32], channels * 2);
    put16(&header[34], 16);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        std::fclose(file);
        file = nullptr;
        return false;
    }
    return true;
}

bool CiWave::append(const std::vector<std::uint8_t>& pcm)
{
    if (file == nullptr)
        return false;
    // A short write is not counted, so the sizes that close writes leave its bytes out.
    if (!pcm.empty() && std::fwrite(pcm.data(), 1, pcm.size(), file) != pcm.size())
        return false;
    data_bytes += static_cast<std::uint32_t>(pcm.size());
    return true;
}

bool CiWave::close()
{
    if (file == nullptr)
        return true;
    bool written = std::fflush(file) == 0;
    // The RIFF size leaves out the file's first 8 bytes, hence 44 - 8 = 36: 1000 PCM bytes give
    // 1036 at offset 4 and 1000 at offset 40.
    written = written && write_at(file, 4, data_bytes + 36) && write_at(file, 40, data_bytes);
    // fclose stands first in the condition so that it runs even after a failed write.
    written = std::fclose(file) == 0 && written;
    file = nullptr;
    data_bytes = 0;
    return written;
}

handle<CiWave> make_ciwave(const std::wstring& path)
{
    return handle<CiWave>(new CiWave(path));
}

}  // namespace zvbttool
