#pragma once
// Board models 2 and 2.5 opened (kind 1) on a simulated board served on a
// pseudo-terminal paced like a UART at 115200 baud, with every pause recorded
// instead of waited out, the trace lines captured and the link's time-outs
// those of a slow machine (slow_machine_links.h): the tests' failures come
// from the board's faults, never from a late reply.

#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <gtest/gtest.h>

#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "sim/board/gu_block.h"
#include "sim/board/virtual_board.h"
#include "support/sleep_recorder.h"
#include "support/slow_machine_links.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"

namespace board_test {

using zvbttool::byte_vector;
using zvbttool::handle;
using zvbttool::zvbtdev::instrument_cfg_type;
using zvbttool::zvbtdev::wendmark2;
using zvbttool::zvbtdev::wendmark2_5;
using zvsim::board::board_model;
using zvsim::board::gpio_triple;

inline constexpr std::uint32_t line_bytes_per_second = 11520;   // 115200 baud, 8N1

// One command as the host sent it: opcode and parameters.
struct sent_command {
    std::uint16_t opcode = 0;
    byte_vector parameters;
    bool operator==(const sent_command&) const = default;
};

class serial_board : public ::testing::Test {
public:
    explicit serial_board(board_model model_) : model(model_)
    {
        zvsim::vdut::pty_options options;
        options.bytes_per_second = line_bytes_per_second;
        sim = zvsim::board::virtual_board::on_pty(model, 1, options);
    }
    ~serial_board() override
    {
        if (board)
            board->close();
        board.reset();
        sim.reset();
    }

    instrument_cfg_type cfg() const
    {
        instrument_cfg_type c;
        c.kind = instrument_cfg_type::kind_com_board;
        c.port = sim->port_name();
        c.baud = 115200;
        return c;
    }

    // A new board object of the fixture's model (nothing loaded yet), opened.
    bool open_new_board()
    {
        if (board)
            board->close();
        board = model == board_model::model2_5 ? handle<wendmark2>(zvbttool::zvbtdev::make_wendmark2_5({}))
                                                : zvbttool::zvbtdev::make_wendmark2({});
        return board->open(cfg());
    }

    // Writes the block at the primary (and backup) address before a new board opens.
    void set_block(const zvsim::board::gu_block_rows& rows, bool backup_too = true)
    {
        const byte_vector block = zvsim::board::make_gu_calibration_block(rows);
        sim_board().set_calibration_block(zvsim::board::gu_block_primary, block);
        if (backup_too)
            sim_board().set_calibration_block(zvsim::board::gu_block_backup, block);
    }
    zvsim::board::gu_block_rows default_rows() const
    {
        return zvsim::board::default_gu_block_rows(model == board_model::model2_5);
    }

    zvsim::board::board_controller& sim_board() { return sim->board(); }
    wendmark2_5& board25() { return static_cast<wendmark2_5&>(*board); }

    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(sim->hci().mutex());
        f(sim->hci().chip());
    }

    // The commands the host sent since the last call.
    std::vector<sent_command> take_commands()
    {
        std::vector<sent_command> out;
        for (const byte_vector& packet : sim->hci().host_packets())
            if (packet.size() >= 4 && packet[0] == 0x01)
                out.push_back({static_cast<std::uint16_t>(packet[1] | (packet[2] << 8)),
                               byte_vector(packet.begin() + 4, packet.end())});
        sim->hci().clear_host_packets();
        return out;
    }
    std::vector<std::uint16_t> take_opcodes()
    {
        std::vector<std::uint16_t> out;
        for (const sent_command& c : take_commands())
            out.push_back(c.opcode);
        return out;
    }
    std::vector<gpio_triple> take_gpio()
    {
        std::vector<gpio_triple> out = sim_board().gpio_log();
        sim_board().clear_gpio_log();
        return out;
    }
    // The next command of the opcode (after skip others) answers a failing status.
    void fail_next(std::uint16_t opcode, std::uint32_t skip = 0)
    {
        zvsim::vdut::fault f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, opcode, 0, skip);
        f.value = 0x0C;
        sim->hci().inject(f);
    }
    void forget_history()
    {
        take_commands();
        take_gpio();
        traces.clear();
        pauses.clear();
    }

    const board_model model;
    zv_test::slow_machine_links links;
    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
    std::unique_ptr<zvsim::board::virtual_board> sim;
    handle<wendmark2> board;
};

// A board of the model opened before each test.
template <board_model Model>
class opened_board : public serial_board {
protected:
    opened_board() : serial_board(Model) {}
    void SetUp() override
    {
        ASSERT_TRUE(open_new_board()) << board->last_error_text();
        forget_history();
    }
};

using model2_board = opened_board<board_model::model2>;
using model2_5_board = opened_board<board_model::model2_5>;

}  // namespace board_test
