#pragma once
// Board model 1 opened (kind 2, the maker's USB driver) on a simulated board
// served at USB index 0, with every pause recorded instead of waited out and
// the trace lines captured.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <gtest/gtest.h>

#include "benchrun/instruments/wendmark/wendmark.h"
#include "sim/board/virtual_board.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"

namespace board_test {

using zvbttool::byte_vector;
using zvbttool::handle;
using zvbttool::zvbtdev::CWendmark;
using zvbttool::zvbtdev::instrument_cfg_type;
using zvsim::board::gpio_triple;

inline instrument_cfg_type usb_cfg()
{
    instrument_cfg_type cfg;
    cfg.kind = instrument_cfg_type::kind_usb_board;
    return cfg;
}

class wendmark_on_board : public ::testing::Test {
protected:
    wendmark_on_board()
        : sim(zvsim::board::virtual_board::on_usb(zvsim::board::board_model::model1, 1, 0)),
          board(zvbttool::zvbtdev::make_wendmark({}))
    {
    }
    void SetUp() override { ASSERT_TRUE(board->open(usb_cfg())); }
    ~wendmark_on_board() override
    {
        board->close();
        board.reset();
        sim.reset();
    }

    zvsim::board::board_controller& sim_board() { return sim->board(); }

    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(sim->hci().mutex());
        f(sim->hci().chip());
    }

    // Opcodes of the commands the host sent since the last call.
    std::vector<std::uint16_t> take_opcodes()
    {
        std::vector<std::uint16_t> opcodes;
        for (const byte_vector& packet : sim->hci().host_packets())
            if (packet.size() >= 3 && packet[0] == 0x01)
                opcodes.push_back(static_cast<std::uint16_t>(packet[1] | (packet[2] << 8)));
        sim->hci().clear_host_packets();
        return opcodes;
    }

    // Golden-unit register writes since the last call, as "ADDR=VV" words.
    std::vector<std::string> take_register_writes()
    {
        std::vector<std::string> words;
        for (const auto& [address, value] : sim_board().register_writes())
            words.push_back(zvbttool::format_string("%04X=%02X", address, value));
        sim_board().clear_register_writes();
        return words;
    }

    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
    std::unique_ptr<zvsim::board::virtual_board> sim;
    handle<CWendmark> board;
};

// "A=B C=D ..." split into words.
inline std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = text.find_first_not_of(" \n", at);
        if (next == std::string::npos)
            break;
        const std::size_t end = text.find_first_of(" \n", next);
        out.push_back(text.substr(next, end - next));
        at = end == std::string::npos ? text.size() : end;
    }
    return out;
}

}  // namespace board_test
