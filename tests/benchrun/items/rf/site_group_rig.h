#pragma once
// The part of an instrument group's site rig that every such group shares:
// a virtual DUT (the chip object of its key, on a pty or the USB seam) with
// the site's fixture wired to it, the board double, a tester holding the
// result record and columns, the group made on them, and the DUT's HCI and
// the record as the tests read them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/tester.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "sim/fixture/site_fixture.h"
#include "sim/vdut/vdut.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/dut/dutbase.h"

namespace zv_test {

template <class Group>
class site_group_rig : public tester_test {
public:
    using group_factory = zvbttool::handle<Group> (*)(br::tester*, int, zvbttool::handle<zvbttool::zvbtdev::dutbase_type>,
                                                      zvbttool::handle<zvbttool::zvbtdev::test_board_type>,
                                                      zvbttool::handle<zvbttool::zvbtdev::CRfIn>);

    // The group, tester, fixture and DUT, in that order.
    void release_site()
    {
        group.reset();
        owner.reset();
        fixture.reset();
        if (dut)
            dut->close();
        dut.reset();
        device.reset();
    }

    // The DUT of the key, opened, with its fixture.
    void make_dut(std::uint32_t key, bool on_usb = false)
    {
        device = on_usb ? zvsim::vdut::virtual_dut::on_usb(0) : zvsim::vdut::virtual_dut::on_pty();
        // The chip object of a catalogued key, else a plain DUT of the key.
        dut = zvbttool::zvbtdev::create_dut_by_key(device->port_name(), key);
        if (!dut)
            dut = zvbttool::zvbtdev::dutbase_type::create(device->port_name(), 115200, key);
        ASSERT_TRUE(dut->open());
        fixture = std::make_unique<zvsim::fixture::site_fixture>(&device->hci());
    }

    // The tester and the group on the DUT, the board unless without, the instrument.
    void make_group(group_factory factory, zvbttool::handle<zvbttool::zvbtdev::CRfIn> rf, bool with_board = true)
    {
        zvbttool::handle<zvbttool::zvbtdev::test_board_type> with;
        if (with_board)
            with = zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get());
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(new br::tester(1, config, dut, with, rf));
        br::register_items(*owner);
        group = factory(owner.get(), 1, dut, with, rf);
        device->hci().clear_host_packets();
    }

    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
        f(device->hci().chip());
    }

    // The opcodes of the commands the DUT received since make or the last call.
    std::vector<std::uint16_t> take_opcodes()
    {
        std::vector<std::uint16_t> opcodes;
        for (const auto& packet : device->hci().host_packets())
            if (packet.size() >= 3 && packet[0] == 0x01)
                opcodes.push_back(static_cast<std::uint16_t>(packet[1] | packet[2] << 8));
        device->hci().clear_host_packets();
        return opcodes;
    }
    static bool has_opcode(const std::vector<std::uint16_t>& opcodes, std::uint16_t opcode)
    {
        return std::find(opcodes.begin(), opcodes.end(), opcode) != opcodes.end();
    }

    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        return group->run_item(item, params, incoming);
    }
    // A value of the result record, "<none>" when absent.
    std::string result(const std::string& key) const
    {
        const auto found = owner->results.find(key);
        return found == owner->results.end() ? std::string("<none>") : found->second;
    }
    bool has_result(const std::string& key) const { return owner->results.count(key) != 0; }
    bool declared(const std::string& key) const { return owner->columns.count(key) != 0; }

    zvbttool::handle<board_double> board{new board_double};
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    std::unique_ptr<zvsim::fixture::site_fixture> fixture;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<Group> group;
};

}  // namespace zv_test
