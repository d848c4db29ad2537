#pragma once
// A test board whose golden unit hears the wired virtual DUT by its radio law
// (dut_radio.h): offset and level readings answer only while the DUT sends
// packets on the channel the golden unit receives with the sync word both
// took; otherwise no packets (-1 for the offset, -4 for the RSSI). An offset
// within in_range_hz carries the in-range flag (models 2 and 2.5 report it).
// The level is the DUT's power less the cable loss. Programmed statuses and
// offsets go before the law's; each golden-unit operation can fail once; every
// golden-unit call is logged. The board's model id is chosen (1, 3 or 4).

#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "benchrun/support/board_double.h"
#include "benchrun/support/dut_radio.h"
#include "zvbttool/base/strings.h"

namespace zv_test {

class gu_board_double : public board_double {
public:
    explicit gu_board_double(int model = 1) : model(model) {}

    int type_id() const override { return model; }

    void wire_radio(zvsim::vdut::controller* dut, dut_radio_law radio_law = {})
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        heard = dut;
        law = radio_law;
    }
    void set_law(dut_radio_law radio_law)
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        law = radio_law;
    }
    void set_in_range_hz(int hz)
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        in_range_hz = hz;
    }
    void set_cable_loss(double db)
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        loss = db;
    }
    void set_sync_word(std::uint32_t word)
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        sync = word;
    }
    // Statuses the next readings answer before the law (0: the law's reading).
    void program_rssi_statuses(std::vector<int> statuses)
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        rssi_statuses.insert(rssi_statuses.end(), statuses.begin(), statuses.end());
    }
    void program_offset_statuses(std::vector<int> statuses)
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        offset_statuses.insert(offset_statuses.end(), statuses.begin(), statuses.end());
    }
    // Offsets {Hz, in range} the next successful offset readings give.
    void program_offsets(std::vector<std::pair<int, bool>> readings)
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        offsets.insert(offsets.end(), readings.begin(), readings.end());
    }
    // The named golden-unit operation fails at its next call.
    void fail_gu(const std::string& operation)
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        gu_failures.insert(operation);
    }
    std::vector<std::string> gu_log() const
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        return calls;
    }
    void clear_gu_log()
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        calls.clear();
    }
    int gu_count(const std::string& prefix) const
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    bool transmitting() const
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        return tx_on;
    }
    bool receiving() const
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        return rx_mhz != 0;
    }

    // ---- the golden unit ----------------------------------------------------
    bool rf_init() override { return step("rf_init", [] {}); }
    bool init_rx(std::uint32_t word) override
    {
        return step(zvbttool::format_string("init_rx(%08X)", word), [&] { rx_word = word; });
    }
    bool start_rx(int mhz) override
    {
        if (mhz < 2402 || mhz > 2481)
            return false;
        return step(zvbttool::format_string("start_rx(%d)", mhz), [&] { rx_mhz = mhz; });
    }
    bool stop_rx() override { return step("stop_rx", [&] { rx_mhz = 0; }); }
    bool init_tx(std::uint32_t word) override
    {
        return step(zvbttool::format_string("init_tx(%08X)", word), [&] { tx_word = word; });
    }
    bool rf_start_tx(int mhz, int packet_index, int flag, int power_level, int packet_count) override
    {
        return step(zvbttool::format_string("rf_start_tx(%d,%d,%d,%d,%d)", mhz, packet_index, flag, power_level,
                                            packet_count),
                    [&] { tx_on = true; });
    }
    bool stop_tx() override { return step("stop_tx", [&] { tx_on = false; }); }
    void set_gu_cable_loss(double db) override { set_cable_loss(db); }
    std::uint32_t get_random_key() override
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        return sync;
    }
    int Get_RSSI(int type, double& dbm) override
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        calls.push_back(zvbttool::format_string("Get_RSSI(%d)", type));
        if (!rssi_statuses.empty()) {
            const int status = rssi_statuses.front();
            rssi_statuses.pop_front();
            if (status != 0)
                return status;
        }
        std::optional<dut_emission> e = hears();
        if (!e)
            return -4;
        dbm = law.power_dbm(e->txpower) - loss;
        return 0;
    }
    int measure_freq_offset(int reads, int& hz, bool& in_range) override
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        calls.push_back(zvbttool::format_string("measure_freq_offset(%d)", reads));
        in_range = false;
        if (!offset_statuses.empty()) {
            const int status = offset_statuses.front();
            offset_statuses.pop_front();
            if (status != 0)
                return status;
        }
        std::optional<dut_emission> e = hears();
        if (!e)
            return -1;
        if (!offsets.empty()) {
            hz = offsets.front().first;
            in_range = model != 1 && offsets.front().second;
            offsets.pop_front();
            return 0;
        }
        hz = static_cast<int>(law.offset_hz(e->crystal));
        in_range = model != 1 && -in_range_hz < hz && hz < in_range_hz;
        return 0;
    }

private:
    template <class F>
    bool step(const std::string& call, F apply)
    {
        const std::lock_guard<std::mutex> guard(gu_lock);
        calls.push_back(call);
        const std::string name = call.substr(0, call.find('('));
        if (gu_failures.erase(name) != 0)
            return false;
        apply();
        return true;
    }
    // The DUT's emission when the golden unit receives it.
    std::optional<dut_emission> hears() const
    {
        if (heard == nullptr || rx_mhz == 0)
            return std::nullopt;
        const dut_emission e = dut_emits(*heard);
        if (!e.packets || e.packet_mhz != rx_mhz || e.sync_word != rx_word)
            return std::nullopt;
        return e;
    }

    const int model;
    mutable std::mutex gu_lock;
    zvsim::vdut::controller* heard = nullptr;
    dut_radio_law law;
    int in_range_hz = 0;
    double loss = 0.0;
    std::uint32_t sync = 0x5A3C96E1;
    std::uint32_t rx_word = 0;
    std::uint32_t tx_word = 0;
    int rx_mhz = 0;
    bool tx_on = false;
    std::deque<int> rssi_statuses;
    std::deque<int> offset_statuses;
    std::deque<std::pair<int, bool>> offsets;
    std::set<std::string> gu_failures;
    std::vector<std::string> calls;
};

}  // namespace zv_test
