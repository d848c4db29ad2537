/*
 * Builds a virtual DUT on the chosen port and attaches a board_controller to it. The device is
 * made first and the extension is torn down first, because the extension is built on
 * device->hci().
 */
#include "sim/board/virtual_board.h"

namespace zvsim::board {

virtual_board::virtual_board(std::unique_ptr<vdut::virtual_dut> d, board_model model, int site)
    : device(std::move(d)), extension(std::make_unique<board_controller>(device->hci(), model, site))
{
}

virtual_board::~virtual_board() { extension.reset(); }

std::unique_ptr<virtual_board> virtual_board::on_pty(board_model model, int site, vdut::pty_options options)
{
    // Uses plain new because std::make_unique cannot reach the private constructor.
    return std::unique_ptr<virtual_board>(new virtual_board(vdut::virtual_dut::on_pty(std::move(options)), model, site));
}

std::unique_ptr<virtual_board> virtual_board::on_usb(board_model model, int site, unsigned index,
                                                     std::uint32_t bytes_per_second)
{
    return std::unique_ptr<virtual_board>(
        new virtual_board(vdut::virtual_dut::on_usb(index, bytes_per_second), model, site));
}

}  // namespace zvsim::board
