#pragma once
// A test board for tests of the steps that drive one: its lines (controller
// power, interface select, test mode, supply type and state, voltage mode,
// adapter, control bit 30), a settable voltage per mode, one-shot or
// persistent failures per operation and a log of every call. It refuses
// supply types other than 1 to 5, test modes above 5 and interface values
// other than 0 and 1; a failed voltage read leaves -99.99.
//
// A virtual DUT wired to it is powered while the controller power is on and
// a supply or the adapter is on, and answers nothing while unpowered; a
// switching chip wired to it starts in its boot loader for test mode 0.
// Through a site fixture (sim/fixture) the voltage modes the fixture has a
// source for read the wired DUT's rails, and the board's lines reach it.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "support/eventually.h"
#include "benchrun/instruments/wendmark/ssp_pairing.h"
#include "benchrun/instruments/board_base.h"
#include "sim/fixture/site_fixture.h"
#include "sim/vdut/controller.h"
#include "sim/vdut/switching_dut.h"
#include "sim/vdut/vdut.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/transport/devbase.h"

namespace zv_test {

class board_double : public zvbttool::zvbtdev::test_board_type {
public:
    // The model number type_id() answers (1 CWendmark, 3 wendmark2, 4 wendmark2_5).
    explicit board_double(int model = 1) : test_board_type(model) {}

    struct lines {
        bool controller_power = false;
        int interface_select = 0;
        int test_mode = 0;
        int supply_type = 0;
        bool supply_on = false;
        int voltage_mode = 0;
        bool adapter_on = false;
        bool bit30 = false;
        bool bit25 = false;
    };

    // The next call (or every call, persistent) of the named operation fails.
    void fail(const std::string& operation, bool persistent = false)
    {
        const std::lock_guard<std::mutex> guard(lock);
        failures[operation] = persistent ? 2 : 1;
    }
    void set_voltage(int mode, double volts)
    {
        const std::lock_guard<std::mutex> guard(lock);
        voltages[mode] = volts;
    }
    // Runs after each operation is logged, with its log text, outside the
    // board's lock (a test's event at a chosen step; empty: none).
    void on_call(std::function<void(const std::string&)> hook)
    {
        const std::lock_guard<std::mutex> guard(lock);
        call_hook = std::move(hook);
    }
    // The virtual DUT whose power follows the board (null: none).
    void wire(zvsim::vdut::controller* dut)
    {
        const std::lock_guard<std::mutex> guard(lock);
        wired = dut;
        if (fixture != nullptr)
            fixture->wire_dut(wired);
        powered = !(now.controller_power && (now.supply_on || now.adapter_on));
        update_dut();
    }
    // The site's fixture between the board and the wired DUT (null: none);
    // it must outlive the wiring.
    void wire_fixture(zvsim::fixture::site_fixture* physics)
    {
        const std::lock_guard<std::mutex> guard(lock);
        fixture = physics;
        if (fixture != nullptr)
            fixture->wire_dut(wired);
        push_fixture_lines();
    }
    lines state() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return now;
    }
    std::vector<std::string> log() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    void clear_log()
    {
        const std::lock_guard<std::mutex> guard(lock);
        calls.clear();
    }
    bool dut_powered() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return powered;
    }

    // ---- supply readings and the DUT's inputs (pin and supply checks) -------
    // The wired DUT sees the adapter input and control bit 30 while powered
    // (the MFB press, PMU register 8's indicators: sim/vdut/pin_fixture.h).
    //
    // Readings a voltage mode gives in turn, the last one repeating (over the
    // fixed voltage of set_voltage).
    void set_voltage_series(int mode, std::vector<double> volts)
    {
        const std::lock_guard<std::mutex> guard(lock);
        series[mode] = {std::move(volts), 0};
    }
    // The battery-input mode (6) reads the adapter input while the adapter is
    // on, else the battery input while the supply is on (0 V unpowered).
    void set_battery_input(std::vector<double> adapter, std::vector<double> battery)
    {
        const std::lock_guard<std::mutex> guard(lock);
        adapter_input = {std::move(adapter), 0};
        battery_input = {std::move(battery), 0};
        battery_input_set = true;
    }
    // The buck mode (1) reads the buck in switching or PWM mode as the wired
    // DUT's regulator switch holds it (RF register 0x84 bit 11: switching).
    void set_buck_readings(double switching, double pwm)
    {
        const std::lock_guard<std::mutex> guard(lock);
        buck_switching = switching;
        buck_pwm = pwm;
        buck_set = true;
    }

    // ---- readings and the golden unit that follow the wired DUT ----------
    // (big-number, pairing, suspend and LED checks)
    //
    // Voltage mode 6 reads LED 1's pin and mode 3 LED 2's: the on reading
    // while bit 0 of the DUT's control byte (0xA4E8, 0xA4EE) is 0, else the
    // off reading. Mode 2 reads the suspended reading while the DUT sleeps.
    // Control bit 30 rising while the DUT is powered presses its MFB: a
    // sleeping DUT wakes, and one powered in test mode 3 waits for the golden
    // unit's page, which is the only page the golden unit gets answered
    // (others complete with 0x04). Power coming on wakes a sleeping DUT.
    void set_led_voltages(int led, double on, double off)
    {
        const std::lock_guard<std::mutex> guard(lock);
        led_readings[led] = {on, off};
    }
    void set_suspended_voltage(double volts)
    {
        const std::lock_guard<std::mutex> guard(lock);
        suspended_reading = volts;
    }
    // A golden unit on its own virtual chip and link (pairing_model).
    zvsim::vdut::controller& add_golden_unit()
    {
        const std::lock_guard<std::mutex> guard(lock);
        golden_link.reset();
        golden = zvsim::vdut::virtual_dut::on_pty();
        golden_link = zvbttool::handle<zvbttool::zvbtdev::devbase_type>(
            new zvbttool::zvbtdev::devbase_type(golden->port_name(), 115200));
        (void)golden_link->open();
        zvsim::vdut::controller& unit = golden->hci();
        boost::lock_guard<boost::recursive_mutex> unit_guard(unit.mutex());
        unit.chip().pairing.pages_need_listener = true;
        return unit;
    }

    // ---- the board interface -------------------------------------------
    bool open(const zvbttool::zvbtdev::instrument_cfg_type&) override { return opened = true; }
    bool close() override
    {
        opened = false;
        return true;
    }
    bool is_open() const override { return opened; }

    bool PowerOnCB(bool on, bool reset_gpio) override
    {
        return change(call("PowerOnCB", on, reset_gpio), [&](lines& l) {
            l.controller_power = on;
            if (!on)
                l.bit30 = false;
            return true;
        });
    }
    bool SetInterface(int n) override
    {
        return change(call("SetInterface", n), [&](lines& l) {
            if (n != 0 && n != 1)
                return false;
            l.interface_select = n;
            return true;
        });
    }
    bool SetControlBit30(bool on) override
    {
        return change(call("SetControlBit30", on), [&](lines& l) { return l.bit30 = on, true; });
    }
    bool PowerControl(int type, bool on) override
    {
        return change(call("PowerControl", type, on), [&](lines& l) {
            if (type < 1 || type > 5)
                return false;
            l.supply_type = type;
            l.supply_on = on;
            return true;
        });
    }
    bool GetVoltage(double& volts) override { return read_voltage("GetVoltage", volts, true); }
    bool GetVoltageOnce(double& volts) override { return read_voltage("GetVoltageOnce", volts, true); }
    bool SetVoltageMode(int mode) override
    {
        return change(call("SetVoltageMode", mode), [&](lines& l) {
            if (mode < 0 || mode > 7)
                return false;
            l.voltage_mode = mode;
            return true;
        });
    }
    bool SetTestMode(int mode) override
    {
        return change(call("SetTestMode", mode), [&](lines& l) {
            if (mode < 0 || mode > 5)
                return false;
            l.test_mode = mode;
            return true;
        });
    }
    bool SetDUTAdpater(bool on) override
    {
        return change(call("SetDUTAdpater", on), [&](lines& l) { return l.adapter_on = on, true; });
    }
    bool GetADPVoltage(double& volts) override
    {
        const bool ok = read_voltage("GetADPVoltage", volts);
        const std::lock_guard<std::mutex> guard(lock);
        if (ok && adapter_reading)
            volts = *adapter_reading;
        return ok;
    }
    bool GetVoltageOffset(int type, double& volts) override
    {
        const bool ok = read_voltage("GetVoltageOffset", volts);
        const std::lock_guard<std::mutex> guard(lock);
        const auto found = offsets.find(type);
        if (ok && found != offsets.end())
            volts = found->second;
        return ok;
    }
    // What GetADPVoltage and GetVoltageOffset of a supply type answer (unset:
    // the selected voltage mode's reading).
    void set_adapter_voltage(double volts)
    {
        const std::lock_guard<std::mutex> guard(lock);
        adapter_reading = volts;
    }
    void set_offset(int type, double volts)
    {
        const std::lock_guard<std::mutex> guard(lock);
        offsets[type] = volts;
    }
    bool IsAlive() override { return change(call("IsAlive"), [](lines&) { return true; }); }
    bool InitBoard() override { return change(call("InitBoard"), [](lines&) { return true; }); }

    bool rf_init() override { return false; }
    bool init_rx(std::uint32_t) override { return false; }
    bool start_rx(int) override { return false; }
    bool stop_rx() override { return false; }
    bool init_tx(std::uint32_t) override { return false; }
    bool rf_start_tx(int, int, int, int, int) override { return false; }
    bool stop_tx() override { return false; }
    void set_gu_cable_loss(double) override {}
    int Get_RSSI(int, double&) override { return -1; }
    int measure_freq_offset(int, int&, bool&) override { return -1; }
    std::uint32_t get_random_key() override { return 0; }
    // P31 as the wired switching chip's application drives it, else as the
    // wired virtual DUT's pattern model drives it (false without either).
    bool GetP31Level(bool& level) override
    {
        if (switching != nullptr)
            return switching_p31(level);
        call("GetP31Level");
        const std::lock_guard<std::mutex> guard(lock);
        if (fails("GetP31Level") || wired == nullptr)
            return false;
        boost::lock_guard<boost::recursive_mutex> chip_guard(wired->mutex());
        if (!wired->chip().pattern.installed)
            return false;
        level = powered && zvsim::vdut::read_p31(wired->chip(), zvbttool::platform::time_get_time());
        return true;
    }
    // Control bit 25, the board's PSM load on the DUT's P31 line.
    bool SetP31Level(bool on) override
    {
        return change(call("SetP31Level", on), [&](lines& l) { return l.bit25 = on, true; });
    }
    // The station's pairing sequence on the golden unit's link (-1 without one).
    int rf_ssp_test(const zvbttool::byte_vector& bd_address) override
    {
        call("rf_ssp_test");
        return zvbttool::zvbtdev::ssp_pairing_sequence(golden_link.get(), bd_address);
    }

private:
    template <class... A>
    std::string call(const char* name, A... args)
    {
        std::string text = std::string(name) + "(";
        bool first = true;
        ((text += (first ? "" : ",") + std::to_string(static_cast<int>(args)), first = false), ...);
        text += ")";
        std::function<void(const std::string&)> hook;
        {
            const std::lock_guard<std::mutex> guard(lock);
            calls.push_back(text);
            hook = call_hook;
        }
        if (hook)
            hook(text);
        return name;
    }
    // Whether the operation fails now (a one-shot failure is used up).
    bool fails(const std::string& name)
    {
        const auto it = failures.find(name);
        if (it == failures.end() || it->second == 0)
            return false;
        if (it->second == 1)
            it->second = 0;
        return true;
    }
    template <class F>
    bool change(const std::string& name, F apply)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (fails(name))
            return false;
        const lines before = now;
        if (!apply(now))
            return false;
        update_dut();
        dut_follows_lines(before);
        return true;
    }
    // rail: a reading of the selected voltage mode, which a fixture's rail may answer.
    bool read_voltage(const char* name, double& volts, bool rail = false)
    {
        call(name);
        const std::lock_guard<std::mutex> guard(lock);
        if (fails(name)) {
            volts = -99.99;
            return false;
        }
        if (fixture != nullptr && rail) {
            if (const auto reading = fixture->read(now.voltage_mode)) {
                volts = reading->refused ? -99.99 : reading->volts;
                return !reading->refused;
            }
        }
        if (dut_reading(volts) || programmed_reading(volts))
            return true;
        const auto it = voltages.find(now.voltage_mode);
        volts = it == voltages.end() ? 0.0 : it->second;
        return true;
    }
    void update_dut()
    {
        const bool on = now.controller_power && (now.supply_on || now.adapter_on);
        power_switching_chip(on);
        if (wired != nullptr && on != powered) {
            if (on) {
                wired->clear_faults();
            } else {
                zvsim::vdut::fault silent;
                silent.kind = zvsim::vdut::fault_kind::fault_kind_no_reply;
                silent.persistent = true;
                wired->inject(silent);
            }
        }
        powered = on;
        follow_dut_lines();
        push_fixture_lines();
    }
    void push_fixture_lines()
    {
        if (fixture == nullptr)
            return;
        zvsim::fixture::board_lines pushed;
        pushed.powered = powered;
        pushed.supply_type = now.supply_on ? now.supply_type : 0;
        pushed.adapter = now.adapter_on;
        pushed.mfb = now.bit30;
        pushed.p31 = now.bit25;
        fixture->set_board_lines(pushed);
    }

    // ---- the wired DUT's own state (see set_led_voltages) --------------------
    void dut_follows_lines(const lines& before)
    {
        if (wired == nullptr)
            return;
        const bool mfb_press = now.bit30 && !before.bit30 && powered;
        boost::lock_guard<boost::recursive_mutex> chip_guard(wired->mutex());
        zvsim::vdut::chip_state& chip = wired->chip();
        if (powered && !was_powered) {
            zvsim::vdut::power_on_reset(chip);
            powered_in_pairing_mode = now.test_mode == pairing_test_mode;
        }
        if (!powered)
            powered_in_pairing_mode = false;
        was_powered = powered;
        if (mfb_press)
            zvsim::vdut::wake_by_mfb(chip);
        if (!golden)
            return;
        const bool listening = powered && powered_in_pairing_mode && (mfb_press || golden_listening);
        golden_listening = listening;
        boost::lock_guard<boost::recursive_mutex> unit_guard(golden->hci().mutex());
        golden->hci().chip().pairing.listening = listening;
        golden->hci().chip().pairing.listener = chip.bd_addr;
    }
    bool dut_reading(double& volts)
    {
        if (wired == nullptr)
            return false;
        boost::lock_guard<boost::recursive_mutex> chip_guard(wired->mutex());
        zvsim::vdut::chip_state& chip = wired->chip();
        for (const auto& [led, control] : {std::pair{1, 0xA4E8}, std::pair{2, 0xA4EE}}) {
            const auto found = led_readings.find(led);
            if (now.voltage_mode != (led == 1 ? 6 : 3) || found == led_readings.end())
                continue;
            volts = (chip.xmem[control] & 0x01) == 0 ? found->second.first : found->second.second;
            return true;
        }
        if (now.voltage_mode == 2 && suspended_reading && chip.suspend.asleep) {
            volts = *suspended_reading;
            return true;
        }
        return false;
    }

    static constexpr int pairing_test_mode = 3;
    std::map<int, std::pair<double, double>> led_readings;   // led -> on, off
    std::optional<double> suspended_reading;
    std::unique_ptr<zvsim::vdut::virtual_dut> golden;
    zvbttool::handle<zvbttool::zvbtdev::devbase_type> golden_link;   // released before the unit
    bool was_powered = false;
    bool powered_in_pairing_mode = false;
    bool golden_listening = false;
    // ---- end of the wired DUT's own state ------------------------------------

    // ---- a chip that runs its firmware or its boot loader -----------------
public:
    // The chip whose power follows the board (null: none); it powers up in
    // its boot loader when the last test mode set was 0, in its application
    // mode for 3 (whose P31 line GetP31Level reads), else in its firmware.
    void wire_switching(zvsim::vdut::switching_dut* chip)
    {
        const std::lock_guard<std::mutex> guard(lock);
        switching = chip;
        if (switching != nullptr)
            switching->set_power(false, false);
        switching_powered = false;
        power_switching_chip(now.controller_power && (now.supply_on || now.adapter_on));
    }

private:
    // With the lock held, on every change of the lines.
    void power_switching_chip(bool on)
    {
        if (switching == nullptr || on == switching_powered)
            return;
        switching_powered = on;
        // The chip's line first takes what the host wrote in the mode it was
        // written for (a disconnect still crossing would reach the firmware).
        (void)zv_test::eventually([this] { return switching->pty().unread_input() == 0; },
                                  std::chrono::milliseconds(10000));
        switching->set_power_in_test_mode(on, now.test_mode);
    }
    // P31 of the switching chip while powered; the read fails without one.
    bool switching_p31(bool& level)
    {
        call("GetP31Level");
        const std::lock_guard<std::mutex> guard(lock);
        if (fails("GetP31Level") || switching == nullptr)
            return false;
        level = switching_powered && switching->app().p31();
        return true;
    }
    zvsim::vdut::switching_dut* switching = nullptr;
    bool switching_powered = false;
    // ---- end of the switching chip -----------------------------------------

    // ---- supply readings and the DUT's inputs (pin and supply checks) -------
    struct reading_series {
        std::vector<double> volts;
        std::size_t next = 0;
        bool take(double& out)
        {
            if (volts.empty())
                return false;
            out = volts[std::min(next, volts.size() - 1)];
            ++next;
            return true;
        }
    };
    static constexpr int battery_input_mode = 6;
    static constexpr int buck_mode = 1;
    bool programmed_reading(double& volts)
    {
        if (now.voltage_mode == battery_input_mode && battery_input_set) {
            volts = 0.0;
            if (now.adapter_on)
                return adapter_input.take(volts), true;
            if (now.supply_on)
                return battery_input.take(volts), true;
            return true;
        }
        if (now.voltage_mode == buck_mode && buck_set && wired != nullptr) {
            const boost::lock_guard<boost::recursive_mutex> chip(wired->mutex());
            const auto& regs = wired->chip().rf_registers;
            const auto reg = regs.find(0x84);
            volts = reg != regs.end() && (reg->second & 0x0800) ? buck_switching : buck_pwm;
            return true;
        }
        const auto it = series.find(now.voltage_mode);
        return it != series.end() && it->second.take(volts);
    }
    void follow_dut_lines()
    {
        const bool rose = now.bit30 && !bit30_seen;
        bit30_seen = now.bit30;
        if (wired == nullptr)
            return;
        const boost::lock_guard<boost::recursive_mutex> chip(wired->mutex());
        zvsim::vdut::follow_board_lines(wired->chip(), powered, now.adapter_on, now.bit30, rose && powered);
    }
    std::map<int, reading_series> series;
    reading_series adapter_input;
    reading_series battery_input;
    bool battery_input_set = false;
    double buck_switching = 0.0;
    double buck_pwm = 0.0;
    bool buck_set = false;
    bool bit30_seen = false;

    mutable std::mutex lock;
    bool opened = true;
    lines now;
    bool powered = false;
    std::map<std::string, int> failures;   // 1 once, 2 persistent
    std::map<int, double> voltages;
    std::vector<std::string> calls;
    std::function<void(const std::string&)> call_hook;
    std::optional<double> adapter_reading;
    std::map<int, double> offsets;
    zvsim::vdut::controller* wired = nullptr;
    zvsim::fixture::site_fixture* fixture = nullptr;
};

}  // namespace zv_test
