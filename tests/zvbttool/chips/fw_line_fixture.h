#pragma once
// An audio firmware line (or a model on it) opened on the virtual DUT, for the
// tests of this folder. What the host sent is read back as short step texts in
// wire order, with the pauses the hooks asked for in their places:
//   "reset"                        HCI reset
//   "rf? 0014" / "rf 0014=1245"    RF register read / write
//   "pmu? 03" / "pmu 03=95C7"      PMU register read / write
//   "x? A4E5+1" / "x A4BC=0C0D"    XMemory read / write (bytes in order)
//   "e? 0258+1" / "e 0258=50"      EEPROM read / write
//   "e2x"                          EEPROM to XMemory copy
//   "rftest 02 27 03"              RF test mode (mode and its bytes)
//   "test m04 c27 c27 o03 t24 a12345678"  test mode: mode, channels, option,
//                                  packet type code, first four address bytes
//   "audio 08 20 F1"               audio loopback
//   "gpio 200 200 0"               GPIO (mask, first, second word)
//   "wait 2"                       a pause of the library's sleep

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <gtest/gtest.h>

#include "sim/vdut/vdut.h"
#include "support/device_keys.h"
#include "support/trace_capture.h"
#include "zvbttool/chips/fw_audio_line.h"

namespace zv_test {

// A chip model on a line: answers uses_buck_mode as the test sets it, and
// may place EEPROM items elsewhere than the line's map (as a model can).
template <class Line>
class line_model : public Line {
public:
    line_model(const std::wstring& port, std::uint32_t key, std::uint32_t baud, bool buck)
        : Line(port, key, baud), buck(buck)
    {
    }
    // Not inlined: speculative devirtualisation of a bare line object would
    // otherwise read this member out of bounds in a branch never taken.
    [[gnu::noinline]] bool uses_buck_mode() override { return buck; }
    zvbttool::zvbtdev::item_location eeprom_item_location(int item_id) override
    {
        const auto found = moved_items.find(item_id);
        return found == moved_items.end() ? Line::eeprom_item_location(item_id) : found->second;
    }

    std::map<int, zvbttool::zvbtdev::item_location> moved_items;

private:
    bool buck;
};

// Step texts a, then b.
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The step text of one host packet (indicator first).
std::string describe_packet(const zvbttool::byte_vector& packet);

class fw_line_test;

// One row of a hook table: chip set-up, the call (which may fill out[]), the
// steps on the wire, the result, the outputs and trace lines expected.
struct hook_case {
    const char* name;
    bool buck;   // the model runs its supply on the buck converter
    std::function<void(fw_line_test&)> setup;
    std::function<bool(zvbttool::zvbtdev::dutbase_type&, int* out)> call;
    std::vector<std::string> steps;
    bool result;
    std::vector<int> outputs;          // out[0], out[1], ... when given
    std::vector<std::string> traces;   // lines the call writes, among others
};

class fw_line_test : public ::testing::Test {
protected:
    fw_line_test();
    ~fw_line_test() override;

    // Opens a model of the line with the device key; buck: its uses_buck_mode.
    template <class Line>
    line_model<Line>& open(std::uint32_t key = zv_test::kw6301_001_key, bool buck = false)
    {
        close_dut();
        auto* dut = new line_model<Line>(device->port_name(), key, 115200, buck);
        object = dut;
        if (!object->open())
            throw std::runtime_error("the DUT link did not open on the virtual DUT");
        take_steps();
        return *dut;
    }
    zvbttool::zvbtdev::dutbase_type& dut() { return *object; }
    std::wstring port_name() const { return device->port_name(); }

public:
    // Chip state, for the set-up functions of the tables.
    zvsim::vdut::controller& chip() { return device->hci(); }
    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip().mutex());
        f(chip().chip());
    }
    void set_rf(std::uint16_t reg, std::uint16_t value);
    void set_pmu(std::uint8_t reg, std::uint16_t value);
    void set_xmem(std::uint16_t address, const zvbttool::byte_vector& bytes);
    void set_eeprom(std::uint16_t address, const zvbttool::byte_vector& bytes);
    std::uint16_t rf(std::uint16_t reg);
    std::uint16_t pmu(std::uint8_t reg);
    zvbttool::byte_vector eeprom(std::uint16_t address, std::size_t count);
    zvbttool::byte_vector xmem(std::uint16_t address, std::size_t count);

    // Runs each row on a fresh chip with a fresh model of the line.
    template <class Line>
    void run_cases(const std::vector<hook_case>& cases, std::uint32_t key = zv_test::kw6301_001_key)
    {
        for (const hook_case& c : cases) {
            SCOPED_TRACE(c.name);
            fresh_chip();
            zvbttool::zvbtdev::dutbase_type& dut = open<Line>(key, c.buck);
            if (c.setup)
                c.setup(*this);
            traces.clear();
            int out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
            EXPECT_EQ(c.call(dut, out), c.result);
            EXPECT_EQ(take_steps(), c.steps);
            for (std::size_t i = 0; i < c.outputs.size(); ++i)
                EXPECT_EQ(out[i], c.outputs[i]) << "output " << i;
            for (const std::string& t : c.traces)
                EXPECT_TRUE(traces.contains(t)) << "trace line: " << t;
        }
    }

    // Back to the chip's power-on state (EEPROM erased, registers 0).
    void fresh_chip();

    // The chip refuses (status 0x0C) the next command of the opcode, after skip others.
    void refuse(std::uint16_t opcode, std::uint32_t skip = 0);

protected:
    // What the host sent (and the pauses) since the last call, as step texts.
    std::vector<std::string> take_steps();

    trace_capture traces;

private:
    void close_dut();

    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> object;
};

}  // namespace zv_test
