#pragma once
// Plan "audio": the loopback tone test of the audio group on the simulated
// sound card, on the real clock (the 500 ms settle and the recording's block
// times are real waits), each DUT a virtual DUT on a pseudo-terminal paced at
// 115200 baud with its audio path model as the card's source.
//
// - One DUT: the loopback tone test's wall time (the 500 ms after the
//   loopback's start, the measurement's about 0.77 s of settle, three blocks
//   and analysis, the line's exchanges) against the station's processor time
//   on its thread,
//   the playback thread apart and the simulated card's synthesis of the
//   captured blocks (which a real card does in hardware) taken out. Goal:
//   under 1% of the measurement.
// - The two sites of zv_test::station_rig, each taking the card through the
//   station's sound-card lock for its loopback tone test, at once against one
//   site alone. Goal: at most 1.05x (one site's run plus one audio block).

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/items/audio/audio_path.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/soundcard/audiolib.h"
#include "benchrun/sites/site_binding.h"
#include "bench/engine_plan_rig.h"
#include "benchrun/support/site_rig.h"
#include "sim/sound/sound_card_sim.h"
#include "sim/vdut/audio_path_model.h"
#include "sim/vdut/vdut.h"
#include "zvbttool/platform/sound.h"

namespace audio_plan {

namespace br = zvbttool::benchrun;
namespace pf = zvbttool::platform;
using steady = std::chrono::steady_clock;

inline double thread_cpu_ms()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The simulated card with the processor time its capture reads spend on the
// reading thread counted, so the station's own share can be told apart.
class timed_card final : public pf::sound_backend {
public:
    explicit timed_card(std::shared_ptr<zvsim::sound::sound_card_sim> inner) : card(std::move(inner)) {}

    std::vector<std::string> devices(pf::sound_direction direction) override { return card->devices(direction); }
    int open_stream(pf::sound_direction direction, std::size_t index, const pf::sound_format& format,
                    std::unique_ptr<pf::sound_stream>& stream) override
    {
        std::unique_ptr<pf::sound_stream> inner;
        const int status = card->open_stream(direction, index, format, inner);
        if (status == 0)
            stream = std::make_unique<timed_stream>(std::move(inner), read_cpu_us);
        return status;
    }
    int open_mixer(const std::string& name, std::unique_ptr<pf::sound_mixer>& mixer) override
    {
        return card->open_mixer(name, mixer);
    }

    // The capture reads' processor time on the calling thread since the last call, ms.
    static double take_read_cpu_ms() { return static_cast<double>(read_cpu_us().exchange(0)) / 1000.0; }

private:
    static std::atomic<long long>& read_cpu_us()
    {
        thread_local std::atomic<long long> spent{0};
        return spent;
    }

    class timed_stream final : public pf::sound_stream {
    public:
        timed_stream(std::unique_ptr<pf::sound_stream> s, std::atomic<long long>& (*counter)()) :
            inner(std::move(s)), spent(counter) {}
        int read_block(std::span<std::uint8_t, pf::sound_block_bytes> block, std::uint32_t timeout_ms) override
        {
            const double start = thread_cpu_ms();
            const int status = inner->read_block(block, timeout_ms);
            spent() += static_cast<long long>((thread_cpu_ms() - start) * 1000.0);
            return status;
        }
        int write_block(std::span<const std::uint8_t, pf::sound_block_bytes> block, std::uint32_t timeout_ms) override
        {
            return inner->write_block(block, timeout_ms);
        }
        void cancel() override { inner->cancel(); }
        void close() override { inner->close(); }

    private:
        std::unique_ptr<pf::sound_stream> inner;
        std::atomic<long long>& (*spent)();
    };

    std::shared_ptr<zvsim::sound::sound_card_sim> card;
};

inline void publish_tone()
{
    using zvbttool::zvbtdev::audiolib_type;
    std::vector<double> tone;
    audiolib_type::make_sine(1000, 44100, 32767, tone, 88200);
    std::vector<std::uint8_t> pcm;
    audiolib_type::to_pcm_bytes(pcm, 16, tone);
    zvbttool::dc_set_string(br::SOUNDCARD_NAME, "USB PnP Sound Device");
    zvbttool::dc_set_bytes(br::AUDIO_RAW_DATA_1K_TONE, pcm);
}

inline zvsim::sound::audio_source path_source(const std::shared_ptr<zvsim::vdut::audio_path_state>& model)
{
    return zvsim::vdut::card_source(model);
}

// One site's audio block: the card taken through the station's lock, the loopback tone test, the card given back.
inline bool audio_block(br::audio_type& group, const void* owner)
{
    static const std::atomic<bool> never_stopped{false};
    if (!br::sound_card_mutex().acquire(owner, never_stopped))
        return false;
    br::audio_buffers record;
    const bool measured = br::loopback_tone_test(group, record, true);
    (void)br::sound_card_mutex().release(owner);
    return measured && record.peak_db > 79.0;
}

}  // namespace audio_plan

inline int plan_audio()
{
    namespace br = zvbttool::benchrun;
    using audio_plan::steady;
    auto sim = std::make_shared<zvsim::sound::sound_card_sim>();
    const auto previous = zvbttool::platform::set_sound_backend(std::make_shared<audio_plan::timed_card>(sim));
    audio_plan::publish_tone();
    std::printf("audio: loopback tone test on the simulated card, real clock, %u processors, load %s\n",
                std::thread::hardware_concurrency(), rig_plan::load_average().c_str());
    int failed = 0;

    {
        // One DUT on its own paced line.
        auto device = zvsim::vdut::virtual_dut::on_pty(zv_test::station_rig::paced());
        const auto model = zvsim::vdut::install_audio_path_model(device->hci());
        const std::size_t source = sim->attach(audio_plan::path_source(model));
        (void)source;
        zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut(
            new zvbttool::zvbtdev::dutbase_type(device->port_name(), zv_test::station_rig::default_device_key, 115200));
        if (!dut->open()) {
            std::printf("the DUT link did not open\n");
            failed = 1;
        }
        const auto group = br::make_audio_type(nullptr, 1, dut, {});
        std::vector<double> wall;
        std::vector<double> station;
        for (int n = 0; n < 5 && failed == 0; ++n) {
            br::audio_buffers record;
            (void)audio_plan::timed_card::take_read_cpu_ms();
            const double cpu_start = audio_plan::thread_cpu_ms();
            const auto start = steady::now();
            const bool ok = br::loopback_tone_test(*group, record, true);
            const double wall_ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
            const double cpu_ms = audio_plan::thread_cpu_ms() - cpu_start - audio_plan::timed_card::take_read_cpu_ms();
            if (!ok) {
                std::printf("loopback tone test FAILED (status %d)\n", group->last_dut_status);
                failed = 1;
                break;
            }
            wall.push_back(wall_ms);
            station.push_back(cpu_ms);
        }
        if (!wall.empty()) {
            std::sort(wall.begin(), wall.end());
            std::sort(station.begin(), station.end());
            const double w = wall[wall.size() / 2];
            const double s = station[station.size() / 2];
            std::printf("one DUT, median of %zu: loopback tone test %.1f ms wall, station %.2f ms processor on its thread "
                        "(playback and the card's synthesis apart) = %.3f%% (goal under 1%%)\n",
                        wall.size(), w, s, 100.0 * s / w);
            failed |= s / w >= 0.01 ? 1 : 0;
        }
        dut->close();
        sim->detach_all();
    }

    {
        zv_test::station_rig rig;
        if (!rig.attach_sites() || !rig.create_devices()) {
            std::printf("the rig's sites did not attach\n");
            zvbttool::platform::set_sound_backend(previous);
            return 1;
        }
        rig.usb_board->board().wire_dut(nullptr);
        rig.com_board->board().wire_dut(nullptr);
        zvbttool::handle<br::audio_type> groups[2];
        for (int i = 0; i < 2; ++i) {
            rig.duts[i]->hci().clear_faults();
            const auto model = zvsim::vdut::install_audio_path_model(rig.duts[i]->hci());
            sim->attach(audio_plan::path_source(model));
            const auto devices = zv_test::station_rig::instruments(i + 1);
            if (!devices.dut || !devices.dut->open())
                failed = 1;
            groups[i] = br::make_audio_type(nullptr, i + 1, devices.dut, devices.board);
        }
        const auto run_sites = [&groups](std::vector<int> sites) {
            std::atomic<int> bad{0};
            std::vector<std::thread> threads;
            const auto start = steady::now();
            for (const int i : sites)
                threads.emplace_back([&groups, &bad, i] {
                    if (!audio_plan::audio_block(*groups[i], groups[i].get()))
                        ++bad;
                });
            for (auto& t : threads)
                t.join();
            const double ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
            return bad == 0 ? ms : -1.0;
        };
        const double one = std::max(run_sites({0}), run_sites({1}));
        const double both = run_sites({0, 1});
        if (one < 0 || both < 0) {
            std::printf("two sites: a loopback tone test FAILED\n");
            failed = 1;
        } else {
            // One site's run is its audio block here: the goal is one site plus one audio block.
            const double goal = 2.0 * one;
            std::printf("two sites through one card: %.1f ms wall against one site %.1f ms + one audio block %.1f ms "
                        "= %.3fx (goal at most 1.05x)\n",
                        both, one, one, both / goal);
            failed |= both > 1.05 * goal ? 1 : 0;
        }
        for (auto& g : groups)
            if (g && g->dut)
                g->dut->close();
        groups[0].reset();
        groups[1].reset();
    }
    zvbttool::platform::set_sound_backend(previous);
    return failed;
}
