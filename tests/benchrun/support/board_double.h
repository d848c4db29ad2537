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

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "benchrun/instruments/test_board.h"
#include "sim/vdut/controller.h"
#include "sim/vdut/switching_dut.h"
#include "zvbttool/base/strings.h"

namespace zv_test {

class board_double : public zvbttool::zvbtdev::test_board_type {
public:
    board_double() : test_board_type(1) {}

    struct lines {
        bool controller_power = false;
        int interface_select = 0;
        int test_mode = 0;
        int supply_type = 0;
        bool supply_on = false;
        int voltage_mode = 0;
        bool adapter_on = false;
        bool bit30 = false;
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
    // The virtual DUT whose power follows the board (null: none).
    void wire(zvsim::vdut::controller* dut)
    {
        const std::lock_guard<std::mutex> guard(lock);
        wired = dut;
        powered = !(now.controller_power && (now.supply_on || now.adapter_on));
        update_dut();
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
    bool GetVoltage(double& volts) override { return read_voltage("GetVoltage", volts); }
    bool GetVoltageOnce(double& volts) override { return read_voltage("GetVoltageOnce", volts); }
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
    bool GetADPVoltage(double& volts) override { return read_voltage("GetADPVoltage", volts); }
    bool GetVoltageOffset(int, double& volts) override { return read_voltage("GetVoltageOffset", volts); }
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
    bool GetP31Level(bool&) override { return false; }
    bool SetP31Level(bool) override { return false; }
    int rf_ssp_test(const zvbttool::byte_vector&) override { return -1; }

private:
    template <class... A>
    std::string call(const char* name, A... args)
    {
        std::string text = std::string(name) + "(";
        bool first = true;
        ((text += (first ? "" : ",") + std::to_string(static_cast<int>(args)), first = false), ...);
        text += ")";
        const std::lock_guard<std::mutex> guard(lock);
        calls.push_back(text);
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
        if (!apply(now))
            return false;
        update_dut();
        return true;
    }
    bool read_voltage(const char* name, double& volts)
    {
        call(name);
        const std::lock_guard<std::mutex> guard(lock);
        if (fails(name)) {
            volts = -99.99;
            return false;
        }
        const auto it = voltages.find(now.voltage_mode);
        volts = it == voltages.end() ? 0.0 : it->second;
        return true;
    }
    void update_dut()
    {
        const bool on = now.controller_power && (now.supply_on || now.adapter_on);
        power_switching_chip(on);
        if (wired == nullptr || on == powered) {
            powered = on;
            return;
        }
        powered = on;
        if (on) {
            wired->clear_faults();
        } else {
            zvsim::vdut::fault silent;
            silent.kind = zvsim::vdut::fault_kind::fault_kind_no_reply;
            silent.persistent = true;
            wired->inject(silent);
        }
    }

    // ---- a chip that runs its firmware or its boot loader -----------------
public:
    // The chip whose power follows the board (null: none); it powers up in
    // its boot loader when the last test mode set was 0, else in its firmware.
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
        switching->set_power(on, now.test_mode == 0);
    }
    zvsim::vdut::switching_dut* switching = nullptr;
    bool switching_powered = false;
    // ---- end of the switching chip -----------------------------------------

    mutable std::mutex lock;
    bool opened = true;
    lines now;
    bool powered = false;
    std::map<std::string, int> failures;   // 1 once, 2 persistent
    std::map<int, double> voltages;
    std::vector<std::string> calls;
    zvsim::vdut::controller* wired = nullptr;
};

}  // namespace zv_test
