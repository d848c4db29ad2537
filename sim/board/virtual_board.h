#pragma once
// A virtual test board: a virtual DUT (the board's controller chip and its
// golden-unit radio) extended by a board_controller, served on a paced
// pseudo-terminal or in-process as the maker's USB driver at an index (opened
// exclusively, as usb_link serves it). Tests and the vboard program use it.

#include <memory>
#include <string>

#include "sim/board/board_controller.h"
#include "sim/vdut/vdut.h"

namespace zvsim::board {

class virtual_board {
public:
    static std::unique_ptr<virtual_board> on_pty(board_model model, int site, vdut::pty_options options = {});
    static std::unique_ptr<virtual_board> on_usb(board_model model, int site, unsigned index,
                                                 std::uint32_t bytes_per_second = 0);
    ~virtual_board();
    virtual_board(const virtual_board&) = delete;
    virtual_board& operator=(const virtual_board&) = delete;

    board_controller& board() noexcept { return *extension; }
    vdut::virtual_dut& dut() noexcept { return *device; }
    vdut::controller& hci() noexcept { return device->hci(); }
    // The port name a host opens: the slave path, or "USB".
    std::wstring port_name() const { return device->port_name(); }

private:
    virtual_board(std::unique_ptr<vdut::virtual_dut> d, board_model model, int site);
    std::unique_ptr<vdut::virtual_dut> device;
    std::unique_ptr<board_controller> extension;   // goes before the device
};

}  // namespace zvsim::board
