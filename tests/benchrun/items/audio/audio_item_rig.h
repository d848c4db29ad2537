#pragma once
// One site for the audio items: a DUT object on a virtual DUT whose audio path
// is modelled and attached to the simulated card, the board double (not wired:
// a power cycle's boot is the reset the reconnection sends), a tester and its
// audio group; the tone and card name published; every pause instant; the
// link's time-outs those of a slow machine (slow_machine_links.h).

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/run_settings.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/audio_sites.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/support/board_double.h"
#include "sim/vdut/audio_path_model.h"
#include "sim/vdut/chip_state.h"
#include "sim/vdut/vdut.h"
#include "support/sleep_recorder.h"
#include "support/slow_machine_links.h"
#include "support/sound_card_scope.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/chips/dut_factory.h"

namespace zv_test {

// A parameter value that reads back as exactly the double.
inline std::string exact(double value) { return zvbttool::format_string("%.17g", value); }

class audio_item_test : public tester_test {
public:
    using route = zvsim::vdut::audio_route;

    audio_item_test() { publish_sound_card_settings(); }
    ~audio_item_test() override
    {
        if (dut)
            dut->close();
    }

    // A fresh site for the key: the catalogue's model, or the base DUT class
    // for a key the catalogue does not know.
    void make(std::uint32_t key)
    {
        group.reset();
        owner.reset();
        if (dut)
            dut->close();
        dut.reset();
        card->detach_all();
        device = zvsim::vdut::virtual_dut::on_pty();
        model = zvsim::vdut::install_audio_path_model(device->hci());
        dut = zvbttool::zvbtdev::create_dut_by_key(device->port_name(), key);
        if (!dut)
            dut = zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(
                new zvbttool::zvbtdev::dutbase_type(device->port_name(), key, 115200));
        ASSERT_TRUE(dut->open());
        board = zvbttool::handle<board_double>(new board_double);
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(
            new br::tester(1, config, dut, zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get()), {}));
        br::register_items(*owner);
        owner->settings.device_key = key;
        group = br::make_audio_type(owner.get(), 1, dut, owner->instruments.board);
        card->attach(zvsim::vdut::card_source(model));
        device->hci().clear_host_packets();
        pauses.clear();
    }

    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        return group->run_item(item, params, incoming);
    }

    // The model's source on the card anew: its noise and spur start again, so
    // a measurement repeats the one made after the last renewal exactly.
    void fresh_source()
    {
        card->detach_all();
        card->attach(zvsim::vdut::card_source(model));
    }

    void set_gain(route r, double gain_db) { set_route_gain(*model, r, gain_db); }

    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
        f(device->hci().chip());
    }
    void set_eeprom(std::uint16_t address, const zvbttool::byte_vector& bytes)
    {
        with_chip([&](zvsim::vdut::chip_state& s) { std::copy(bytes.begin(), bytes.end(), s.eeprom.begin() + address); });
    }
    zvbttool::byte_vector eeprom(std::uint16_t address, std::size_t count)
    {
        zvbttool::byte_vector out;
        with_chip([&](zvsim::vdut::chip_state& s) {
            out.assign(s.eeprom.begin() + address, s.eeprom.begin() + address + static_cast<std::ptrdiff_t>(count));
        });
        return out;
    }

    std::string column(const std::string& key) const
    {
        const auto found = owner->results.find(key);
        return found == owner->results.end() ? std::string("(none)") : found->second;
    }
    bool declared(const std::string& key) const { return owner->columns.count(key) != 0; }

    // The parameters of each command of the opcode the DUT received since the last call.
    std::vector<zvbttool::byte_vector> take(std::uint16_t opcode)
    {
        std::vector<zvbttool::byte_vector> found;
        for (const zvbttool::byte_vector& p : device->hci().host_packets())
            if (p.size() >= 4 && p[0] == 0x01 && static_cast<std::uint16_t>(p[1] | (p[2] << 8)) == opcode)
                found.emplace_back(p.begin() + 4, p.end());
        return found;
    }
    void clear_commands() { device->hci().clear_host_packets(); }

    // The three words of a GPIO command with the mask in each (little-endian).
    static zvbttool::byte_vector gpio_words(std::uint32_t mask)
    {
        zvbttool::byte_vector all;
        for (int i = 0; i < 3; ++i)
            all.insert(all.end(), {static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(mask >> 8),
                                   static_cast<std::uint8_t>(mask >> 16), static_cast<std::uint8_t>(mask >> 24)});
        return all;
    }

    std::vector<std::string> outputs() const
    {
        std::vector<std::string> texts;
        for (const auto& info : notes.posts())
            if (info.kind == br::ui_info::kind_output)
                texts.push_back(info.text);
        return texts;
    }

    slow_machine_links links;
    sleep_recorder pauses;
    sound_card_scope card;
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    std::shared_ptr<zvsim::vdut::audio_path_state> model;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    zvbttool::handle<board_double> board;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::audio_type> group;
};

}  // namespace zv_test
