#pragma once
// The audio dumps: with DEBUG_ENABLE_AUDIO_LOG on, the recordings and spectra
// the audio items analyse are written into DEBUG_AUDIO_LOG_PATH as CSV files
// (one "%f" value a line, CR LF, no header) and a WAV (16-bit mono 44100 Hz).
// Dumping never fails a test: a missing folder, a file that cannot be made or
// a failed write end it quietly, the files already written stay. A name that
// is taken gets "_1", "_2", ... before its extension, so two dumps with one
// stamp never replace each other.

#include <string>
#include <vector>

namespace zvbttool::benchrun {

// The files' stamp from the local time: "MMDDhhmmss_" and the station's serial
// counter (8 digits) when it holds a value, else the low 32 bits of the
// millisecond tick.
std::string audio_dump_stamp();

// "raw_44k_16_<stamp>.csv" (the recording), "fft_8192_8192_<stamp>.csv" (the
// spectrum) and "raw_44k_16_<stamp>.wav".
void save_audio_dump(const std::vector<double>& samples, const std::vector<double>& spectrum);

// "<name>_44k_16_<stamp>.csv", and the ".wav" of the values when with_wav.
void save_audio_dump_named(const std::string& name, const std::vector<double>& values, bool with_wav);

}  // namespace zvbttool::benchrun
