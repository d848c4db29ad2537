// The station's FFT and sound streams:
// - fft_type::run at the recording lengths the audio items hand it (8192,
//   12000, 16384 values; the application-mode power windows of 1, 2 and 5 s:
//   44100, 88200, 220500 values), beside FFTW's real-input plan (FFTW_MEASURE,
//   made once) on the same 8192 decimated points with the same amplitude step.
//   The ratio is printed; there is no goal (one FFT is a tiny part of a
//   measurement). The tables' construction and the plan's are timed apart.
// - A 0.77 s play-and-record of the 1 kHz tone on the simulated card on the
//   real clock: the CPU time of the stream threads (the playback thread and
//   the recording thread; nothing else runs) against the recording's length.
//
// Each figure is the median of repeated runs: bench_benchrun_fft [runs]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#ifdef ZV_HAVE_FFTW
#include <fftw3.h>
#endif

#include "benchrun/items/audio/soundcard/fft.h"
#include "benchrun/items/audio/soundcard/wave_streams.h"
#include "sim/sound/sound_card_sim.h"
#include "zvbttool/platform/sound.h"

namespace {

using clock_type = std::chrono::steady_clock;
using zvbttool::benchrun::fft_type;
using zvbttool::zvbtdev::audiolib_type;

double micros_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::vector<double> recording(std::size_t count)
{
    std::vector<double> values;
    audiolib_type::make_sine(1000, 44100, 20000, values, count);
    std::uint32_t seed = 12345;
    for (double& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v += static_cast<double>(seed >> 20) - 2048.0;
    }
    return values;
}

double sink = 0.0;   // keeps the results alive

void fft_figures(int runs)
{
    const auto built = clock_type::now();
    fft_type first;
    const double tables_us = micros_since(built);
    const auto made = clock_type::now();
    fft_type second;
    const double object_us = micros_since(made);
    std::printf("fft tables built once: %.0f us; a further fft_type: %.1f us\n", tables_us, object_us);

#ifdef ZV_HAVE_FFTW
    std::vector<double> in(fft_type::size);
    fftw_complex* out = fftw_alloc_complex(fft_type::size / 2 + 1);
    const auto planned = clock_type::now();
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(fft_type::size), in.data(), out, FFTW_MEASURE);
    std::printf("fftw plan (FFTW_MEASURE, once): %.0f us\n", micros_since(planned));
#endif

    std::printf("%8s %5s %12s %12s %8s\n", "values", "step", "fft_type us", "fftw us", "ratio");
    for (const std::size_t count : {8192u, 12000u, 16384u, 44100u, 88200u, 220500u}) {
        const std::vector<double> values = recording(count);
        std::vector<double> ours;
        for (int r = 0; r < runs; ++r) {
            const auto start = clock_type::now();
            const std::vector<double> spectrum = first.run(values.size(), values.data());
            ours.push_back(micros_since(start));
            sink += spectrum[186];
        }
        const double ours_us = median(ours);
#ifdef ZV_HAVE_FFTW
        std::vector<double> theirs;
        std::vector<double> amplitudes(fft_type::half);
        const std::size_t step = count / fft_type::size;
        for (int r = 0; r < runs; ++r) {
            const auto start = clock_type::now();
            for (std::size_t i = 0; i < fft_type::size; ++i)
                in[i] = values[i * step];
            fftw_execute(plan);
            amplitudes[0] = std::sqrt(out[0][0] * out[0][0] + out[0][1] * out[0][1]) / fft_type::size;
            for (std::size_t k = 1; k < fft_type::half; ++k)
                amplitudes[k] = 2.0 * std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]) / fft_type::size;
            theirs.push_back(micros_since(start));
            sink += amplitudes[186];
        }
        const double theirs_us = median(theirs);
        std::printf("%8zu %5zu %12.1f %12.1f %8.2f\n", count, step, ours_us, theirs_us, ours_us / theirs_us);
#else
        std::printf("%8zu %5zu %12.1f %12s %8s\n", count, count / fft_type::size, ours_us, "-", "-");
#endif
    }
#ifdef ZV_HAVE_FFTW
    fftw_destroy_plan(plan);
    fftw_free(out);
#endif
}

void stream_figures()
{
    auto card = std::make_shared<zvsim::sound::sound_card_sim>();
    card->attach(zvsim::sound::audio_source{});
    const auto previous = zvbttool::platform::set_sound_backend(card);
    {
        std::vector<double> tone;
        audiolib_type::make_sine(1000, 44100, 32767, tone, 88200);
        std::vector<std::uint8_t> pcm;
        audiolib_type::to_pcm_bytes(pcm, 16, tone);
        const audiolib_type lib(L"USB PnP Sound Device");
        const auto out = lib.create_wave_out(false);
        const auto in = lib.create_wave_in(false);
        const double cpu_before = cpu_ms();
        const auto start = clock_type::now();
        const bool played = out->play(pcm);
        const bool recorded = in->record(770);
        out->stop();
        const double wall_ms = micros_since(start) / 1000.0;
        const double cpu = cpu_ms() - cpu_before;
        const double audio_ms = static_cast<double>(in->samples().size()) * 1000.0 / 44100.0;
        std::printf("play-and-record 770 ms (%s): %zu values = %.0f ms of audio in %.0f ms, stream threads' CPU %.2f ms "
                    "(%.3f%% of the audio's length)\n",
                    played && recorded ? "ok" : "FAILED", in->samples().size(), audio_ms, wall_ms, cpu,
                    100.0 * cpu / audio_ms);
    }
    zvbttool::platform::set_sound_backend(previous);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
    fft_figures(runs);
    stream_figures();
    return sink == 12345.678 ? 1 : 0;
}
