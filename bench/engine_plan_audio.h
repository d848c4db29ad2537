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
// - The same for item 7300 (its left and right measurements, the codec
//   tables, the reset), run through an owner tester.
// - The same for the kw6301 item 7175 (its two channels through the audio
//   path hooks) and, on a DUT of the kw6301 002 line, the I2S item 7467
//   (two passes through the I2S line-in hooks).
// - The two sites of zv_test::station_rig, each taking the card through the
//   station's sound-card lock for its loopback tone test, then for item 7300,
//   then for item 7175, at once against one site alone. Goal: at most 1.05x
//   (one site's run plus one audio block).
// - Item 7455 with TOTAL_RECORD_TIME 10 on a chip that plays its own stereo
//   sound (a switching chip's tone source): a stereo record of 10000 ms
//   counts values, so 441000 are asked (444000 in whole blocks), about 5 s
//   of sound. The station's processor time on its thread (the windows, the
//   FFT, the noise window's sort, the columns; the card's synthesis taken
//   out) against that recording with the dumps off (goal under 1%), and the
//   dumps' cost apart with them on.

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
#include "benchrun/registry/tester_registry.h"
#include "benchrun/sites/site_binding.h"
#include "bench/engine_plan_rig.h"
#include "benchrun/support/audio_sites.h"
#include "benchrun/support/site_rig.h"
#include "sim/sound/sound_card_sim.h"
#include "sim/vdut/app_mode_core.h"
#include "sim/vdut/audio_path_model.h"
#include "sim/vdut/switching_dut.h"
#include "sim/vdut/vdut.h"
#include "support/scratch_dir.h"
#include "zvbttool/chips/dut_factory.h"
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
    // The stereo forms: the tone in one sample of each frame, 0 in the other.
    for (const bool left : {true, false}) {
        std::vector<double> stereo(2 * tone.size(), 0.0);
        for (std::size_t i = 0; i < tone.size(); ++i)
            stereo[2 * i + (left ? 0 : 1)] = tone[i];
        audiolib_type::to_pcm_bytes(pcm, 16, stereo);
        zvbttool::dc_set_bytes(left ? br::AUDIO_RAW_DATA_1K_TONE_STEREO_L : br::AUDIO_RAW_DATA_1K_TONE_STEREO_R, pcm);
    }
}

inline zvsim::sound::audio_source path_source(const std::shared_ptr<zvsim::vdut::audio_path_state>& model)
{
    return zvsim::vdut::card_source(model);
}

// What an audio block measures: the loopback tone test, or item 7300 (its
// left and right line-in measurements) through the group's owner tester.
enum class block_work { loopback_tone_test, line_in_item, kw6301_item, i2s_item };

// The kw6301 002 line: its I2S hooks are built.
inline constexpr std::uint32_t i2s_device_key = 0x06708A1D;

inline const char* line_in_params()
{
    return "PWRLIMIT 70 HMDELTA 30 PWRLIMIT2 70 HMDELTA2 30 LIMIT_LR_POWER_DELTA 1 EXT_AMP off EXT_AMP_DELAY 0 "
           "RETRY 0 ALGORITHM 0";
}

inline bool measure(br::audio_type& group, block_work work)
{
    if (work == block_work::line_in_item)   // the item itself: the one-DUT site has no board
        return !group.item_audio_line_in_electrical(7300, line_in_params(), {}).failed;
    if (work == block_work::kw6301_item || work == block_work::i2s_item) {   // neither drives MFB here: no board
        const br::errline_type result =
            work == block_work::kw6301_item
                ? group.item_audio_kw6301_stereo(7175, "LIMIT_PWR1 60 LIMIT_HMDELTA1 20 LIMIT_PWR2 60 "
                                                       "LIMIT_HMDELTA2 20 EXT_AMP off EXT_AMP_DELAY 0 RETRY 0 ALGORITHM 0",
                                                 {})
                : group.item_audio_kw6304_i2s_dt0(7467, "LIMIT_PWR1 60 LIMIT_PWR2 60 EXT_DELAY 0 RETRY 0 ALGORITHM 0",
                                                  {});
        if (result.failed)
            std::printf("%s %s\n", br::errline_code_text(result).c_str(), result.message.c_str());
        return !result.failed;
    }
    br::audio_buffers record;
    return br::loopback_tone_test(group, record, true) && record.peak_db > 79.0;
}

// One site's audio block: the card taken through the station's lock, the work, the card given back.
inline bool audio_block(br::audio_type& group, const void* owner, block_work work)
{
    static const std::atomic<bool> never_stopped{false};
    if (!br::sound_card_mutex().acquire(owner, never_stopped))
        return false;
    const bool measured = measure(group, work);
    (void)br::sound_card_mutex().release(owner);
    return measured;
}

inline const char* tone_gen_params()
{
    return "TOTAL_RECORD_TIME 10 PWR_ANALYSIS_OFFSET 0 PWR_ANALYSIS_TIME 1 PWR_LIMIT_LEFT 70 PWR_LIMIT_RIGHT 70 "
           "NOISE_ANALYSIS_OFFSET 4 NOISE_ANALYSIS_TIME 5 NOISE_UP_LIMIT 40 NOISE_DOWN_LIMIT -40";
}

// Item 7455 on a chip of its own: the wall time and the station's processor
// time of each run (the card's synthesis apart), with the dumps off or on.
inline int tone_gen_runs(const std::shared_ptr<zvsim::sound::sound_card_sim>& sim)
{
    constexpr std::uint32_t key = 0x04518A05;   // no EEPROM switch-over
    zvsim::vdut::switching_dut chip(zv_test::station_rig::paced());
    chip.set_device_key(key);
    chip.set_power(true, false);
    zvsim::vdut::app_sound_settings sound;
    sound.left_hz = 186 * 88200.0 / 5 / 8192;   // where the one-block power window reads bins 186 and 223
    sound.right_hz = 223 * 88200.0 / 5 / 8192;
    sound.tone_frames = 2 * 22050;
    chip.sound()->set(sound);
    sim->attach(zvsim::vdut::app_sound_source(chip.sound()));
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut(
        new zvbttool::zvbtdev::dutbase_type(chip.port_name(), key, 115200));
    int failed = dut->open() ? 0 : 1;
    const zvbttool::handle<br::tester> owner(new br::tester(1, {}, dut, {}, {}));
    br::register_items(*owner);
    const auto group = br::make_audio_type(owner.get(), 1, dut, {});
    zv_test::scratch_dir folder;
    zvbttool::dc_set_string(br::DEBUG_AUDIO_LOG_PATH, folder.path().string());
    double station_off = 0.0;
    for (const bool dumps : {false, true}) {
        zvbttool::dc_set_bool(br::DEBUG_ENABLE_AUDIO_LOG, dumps);
        std::vector<double> wall;
        std::vector<double> station;
        for (int n = 0; n < 3 && failed == 0; ++n) {
            (void)timed_card::take_read_cpu_ms();
            const double cpu_start = thread_cpu_ms();
            const auto start = steady::now();
            const br::errline_type result = group->item_audio_tone_gen(7455, tone_gen_params(), {});
            const double wall_ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
            const double cpu_ms = thread_cpu_ms() - cpu_start - timed_card::take_read_cpu_ms();
            if (result.failed) {
                std::printf("item 7455 FAILED: %s %s\n", br::errline_code_text(result).c_str(), result.message.c_str());
                failed = 1;
                break;
            }
            wall.push_back(wall_ms);
            station.push_back(cpu_ms);
        }
        if (wall.empty())
            continue;
        std::sort(wall.begin(), wall.end());
        std::sort(station.begin(), station.end());
        const double w = wall[wall.size() / 2];
        const double s = station[station.size() / 2];
        if (!dumps) {
            station_off = s;
            std::printf("item 7455, TOTAL_RECORD_TIME 10 (444000 values), median of %zu: %.1f ms wall, station %.2f ms "
                        "processor on its thread (the card's synthesis apart) = %.3f%% of the recording (goal under "
                        "1%%)\n",
                        wall.size(), w, s, 100.0 * s / w);
            failed |= s / w >= 0.01 ? 1 : 0;
        } else {
            std::printf("item 7455 with the dumps on: %.1f ms wall, station %.2f ms processor, the dumps %.2f ms "
                        "(nine files a run)\n",
                        w, s, s - station_off);
        }
    }
    dut->close();
    sim->detach_all();
    zvbttool::dc_set_bool(br::DEBUG_ENABLE_AUDIO_LOG, false);
    return failed;
}

inline const char* work_name(block_work work)
{
    switch (work) {
    case block_work::line_in_item:
        return "item 7300 (two measurements)";
    case block_work::kw6301_item:
        return "item 7175 (two channels)";
    case block_work::i2s_item:
        return "item 7467 (two I2S passes)";
    case block_work::loopback_tone_test:
        break;
    }
    return "loopback tone test";
}

}  // namespace audio_plan

inline int plan_audio()
{
    namespace br = zvbttool::benchrun;
    using audio_plan::block_work;
    using audio_plan::steady;
    auto sim = std::make_shared<zvsim::sound::sound_card_sim>();
    const auto previous = zvbttool::platform::set_sound_backend(std::make_shared<audio_plan::timed_card>(sim));
    audio_plan::publish_tone();
    std::printf("audio: loopback tone test, items 7300, 7175 and 7467 on the simulated card, real clock, %u processors, "
                "load %s\n",
                std::thread::hardware_concurrency(), rig_plan::load_average().c_str());
    int failed = 0;
    const block_work works[] = {block_work::loopback_tone_test, block_work::line_in_item, block_work::kw6301_item,
                                block_work::i2s_item};

    {
        // One DUT on its own paced line; the items run through an owner tester.
        const auto one_dut = [&sim, &failed](std::uint32_t key) {
            auto device = zvsim::vdut::virtual_dut::on_pty(zv_test::station_rig::paced());
            sim->attach(audio_plan::path_source(zvsim::vdut::install_audio_path_model(device->hci())));
            auto dut = zvbttool::zvbtdev::create_dut_by_key(device->port_name(), key);
            if (!dut || !dut->open()) {
                std::printf("the DUT link did not open\n");
                failed = 1;
            }
            return std::pair{std::move(device), dut};
        };
        auto [device, dut] = one_dut(zv_test::station_rig::default_device_key);
        const zvbttool::handle<br::tester> owner(new br::tester(1, {}, dut, {}, {}));
        br::register_items(*owner);
        const auto group = br::make_audio_type(owner.get(), 1, dut, {});
        for (const block_work work : works) {
            if (work == block_work::i2s_item) {
                // Its own DUT of the kw6301 002 line, alone on the card.
                dut->close();
                sim->detach_all();
                auto [i2s_device, i2s_dut] = one_dut(audio_plan::i2s_device_key);
                device = std::move(i2s_device);
                dut = i2s_dut;
                group->dut = dut;
                owner->instruments.dut = dut;
            }
            std::vector<double> wall;
            std::vector<double> station;
            for (int n = 0; n < 5; ++n) {
                (void)audio_plan::timed_card::take_read_cpu_ms();
                const double cpu_start = audio_plan::thread_cpu_ms();
                const auto start = steady::now();
                const bool ok = audio_plan::measure(*group, work);
                const double wall_ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
                const double cpu_ms =
                    audio_plan::thread_cpu_ms() - cpu_start - audio_plan::timed_card::take_read_cpu_ms();
                if (!ok) {
                    std::printf("%s FAILED (status %d)\n", audio_plan::work_name(work), group->last_dut_status);
                    failed = 1;
                    break;
                }
                wall.push_back(wall_ms);
                station.push_back(cpu_ms);
            }
            if (wall.empty())
                continue;
            std::sort(wall.begin(), wall.end());
            std::sort(station.begin(), station.end());
            const double w = wall[wall.size() / 2];
            const double s = station[station.size() / 2];
            std::printf("one DUT, median of %zu: %s %.1f ms wall, station %.2f ms processor on its thread "
                        "(playback and the card's synthesis apart) = %.3f%% (goal under 1%%)\n",
                        wall.size(), audio_plan::work_name(work), w, s, 100.0 * s / w);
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
        (void)zv_test::audio_sites(rig, *sim);
        zvbttool::handle<br::tester> owners[2];
        zvbttool::handle<br::audio_type> groups[2];
        for (int i = 0; i < 2; ++i) {
            const auto devices = zv_test::station_rig::instruments(i + 1);
            if (!devices.dut || !devices.dut->open())
                failed = 1;
            owners[i] = zvbttool::handle<br::tester>(new br::tester(i + 1, {}, devices.dut, devices.board, {}));
            br::register_items(*owners[i]);
            groups[i] = br::make_audio_type(owners[i].get(), i + 1, devices.dut, devices.board);
        }
        for (const block_work work : works) {
            if (work == block_work::i2s_item)   // the rig's kw6301 001 keeps the base's I2S refusal
                continue;
            const auto run_sites = [&groups, work](std::vector<int> sites) {
                std::atomic<int> bad{0};
                std::vector<std::thread> threads;
                const auto start = steady::now();
                for (const int i : sites)
                    threads.emplace_back([&groups, &bad, i, work] {
                        if (!audio_plan::audio_block(*groups[i], groups[i].get(), work))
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
                std::printf("two sites: a %s FAILED\n", audio_plan::work_name(work));
                failed = 1;
                continue;
            }
            // One site's run is its audio block here: the goal is one site plus one audio block.
            const double goal = 2.0 * one;
            std::printf("two sites through one card, %s: %.1f ms wall against one site %.1f ms + one audio block "
                        "%.1f ms = %.3fx (goal at most 1.05x)\n",
                        audio_plan::work_name(work), both, one, one, both / goal);
            failed |= both > 1.05 * goal ? 1 : 0;
        }
        for (auto& g : groups)
            if (g && g->dut)
                g->dut->close();
        groups[0].reset();
        groups[1].reset();
        owners[0].reset();
        owners[1].reset();
    }
    failed |= audio_plan::tone_gen_runs(sim);
    zvbttool::platform::set_sound_backend(previous);
    return failed;
}
