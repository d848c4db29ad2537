/*
 * Writes recorded samples and spectra to disk for debugging, provided a switch and a folder are
 * set in the data centre. The two save functions ask dump_folder first and return when it gives an
 * empty path; otherwise they build one stamp and hand the file stems to write_csv and write_wav. A
 * CSV that cannot be made skips the files after it. Exceptions end inside the save functions, so a
 * measurement that calls them carries on with its own result.
 */
#include "benchrun/items/audio/soundcard/audio_dump.h"

#include <cstdint>
#include <filesystem>
#include <limits>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/dump_files.h"
#include "benchrun/items/audio/soundcard/audiolib.h"
#include "benchrun/items/audio/soundcard/ciwave.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/textfile.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The dump folder when dumps are switched on; empty otherwise.
std::filesystem::path dump_folder()
{
    bool enabled = false;
    if (!dc_get_bool(DEBUG_ENABLE_AUDIO_LOG, enabled) || !enabled)
        return {};
    std::string folder;
    if (!dc_get_string(DEBUG_AUDIO_LOG_PATH, folder) || folder.empty())
        return {};
    return std::filesystem::path(folder);
}

// One value a line; false when the file could not be had (a failed write throws).
bool write_csv(const std::filesystem::path& folder, const std::string& stem, const std::vector<double>& values)
{
    const std::filesystem::path path = reserve_new_file(folder, stem, ".csv");
    if (path.empty())
        return false;
    CTextFileWrite file(path.wstring(), CTextFileBase::encoding_type_ansi);
    if (!file.is_open())
        return false;
    for (const double value : values)
        file.textfile_write_string(fixed_decimal(value, 6) + "\r\n");
    file.close();
    return true;
}

void write_wav(const std::filesystem::path& folder, const std::string& stem, const std::vector<double>& values)
{
    const std::filesystem::path path = reserve_new_file(folder, stem, ".wav");
    // Making the writer just stores the path. The empty path is tested ahead of open, which is
    // then not called.
    const handle<CiWave> wave = make_ciwave(path.wstring());
    if (path.empty() || !wave->open()) {
        get_trace_printer()("[ERROR] crate Wave file fail");
        return;
    }
    std::vector<std::uint8_t> pcm;
    // The WAV gets the low 16 bits of each truncated value: 40000 is stored as bytes 40 9C and
    // reads back as -25536, while the CSV holds 40000.
    zvbtdev::audiolib_type::to_pcm_bytes(pcm, 16, values);
    // When append fails the explicit close is skipped, and the writer's destructor closes the file
    // once the handle lets go of it.
    if (wave->append(pcm))
        (void)wave->close();
}

}  // namespace

std::string audio_dump_stamp()
{
    const platform::local_date_type now = platform::local_date();
    std::uint64_t serial = 0;
    // The largest 64-bit value counts as no serial, like a failed read. Serial 42 on 5 March at
    // 14:07:09 gives "0305140709_00000042".
    if (dc_get_size64(SI64_SERIAL_NUM, serial) && serial != std::numeric_limits<std::uint64_t>::max())
        return format_string("%02d%02d%02d%02d%02d_%08llu", now.month, now.day, now.hour, now.minute, now.second,
                             static_cast<unsigned long long>(serial));
    return format_string("%02d%02d%02d%02d%02d_%08d", now.month, now.day, now.hour, now.minute, now.second,
                         static_cast<int>(static_cast<std::uint32_t>(tick_ms64())));
}

void save_audio_dump(const std::vector<double>& samples, const std::vector<double>& spectrum)
{
    try {
        const std::filesystem::path folder = dump_folder();
        if (folder.empty())
            return;
        // Taken once, so that the files of one dump share a stamp even when the clock moves on
        // between writes.
        const std::string stamp = audio_dump_stamp();
        if (!write_csv(folder, "raw_44k_16_" + stamp, samples))
            return;
        if (!write_csv(folder, "fft_8192_8192_" + stamp, spectrum))
            return;
        write_wav(folder, "raw_44k_16_" + stamp, samples);
    } catch (...) {
        // A failed write ends the dump; the files written stay.
    }
}

void save_audio_dump_named(const std::string& name, const std::vector<double>& values, bool with_wav)
{
    try {
        const std::filesystem::path folder = dump_folder();
        if (folder.empty())
            return;
        const std::string stem = name + "_44k_16_" + audio_dump_stamp();
        if (!write_csv(folder, stem, values))
            return;
        if (with_wav)
            write_wav(folder, stem, values);
    } catch (...) {
        // A failed write ends the dump; the files written stay.
    }
}

}  // namespace zvbttool::benchrun
