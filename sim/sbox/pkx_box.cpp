/*
 * Plays the shielding box on the far end of a pseudo-terminal. Received bytes are cut into lines
 * at CR by on_input; answer then logs the line, moves the lid and posts the echo and status. Lid,
 * faults and command log are shared with the public calls under one mutex, which is released
 * before any bytes go out.
 */
#include "sim/sbox/pkx_box.h"

#include <cctype>

namespace zvsim::sbox {

pkx_box::pkx_box(std::uint32_t bytes_per_second)
{
    pty.set_byte_rate(bytes_per_second);
    pty.serve([this](const received& input) { on_input(input); });
}

// Serving ends before the members go, because the callback uses this object.
pkx_box::~pkx_box() { pty.stop_serving(); }

std::string pkx_box::path() const { return pty.slave_path(); }

bool pkx_box::lid_closed() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return closed;
}

void pkx_box::set_lid_closed(bool value)
{
    boost::lock_guard<boost::mutex> guard(lock);
    closed = value;
}

void pkx_box::set_faults(const box_faults& value)
{
    boost::lock_guard<boost::mutex> guard(lock);
    faults = value;
}

std::vector<std::string> pkx_box::commands() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return taken;
}

// The caller holds the lock: this reads faults, and taking the non-recursive mutex again here
// would deadlock.
std::string pkx_box::line_end() const { return faults.line_feed ? "\r\n" : "\r"; }

void pkx_box::send_stray(const std::string& text)
{
    std::string out;
    {
        boost::lock_guard<boost::mutex> guard(lock);
        out = text + line_end();
    }
    pty.send(bytes(out.begin(), out.end()));
}

void pkx_box::on_input(const received& input)
{
    for (std::size_t i = 0; i < input.data.size(); ++i) {
        const char c = static_cast<char>(input.data[i]);
        // The flag outlives the call because CR and LF may come in separate deliveries. A LF that
        // follows no CR is kept as text.
        if (c == '\n' && skip_line_feed) {
            skip_line_feed = false;
            continue;
        }
        skip_line_feed = false;
        if (c != '\r') {
            pending.push_back(c);
            continue;
        }
        skip_line_feed = true;
        const std::string command = pending;
        pending.clear();
        answer(command, input.arrived_ns(i));
    }
}

void pkx_box::answer(const std::string& command, std::int64_t arrived_ns)
{
    std::string out;
    send_plan plan;
    {
        boost::lock_guard<boost::mutex> guard(lock);
        // Logged before the word is checked, so unknown and empty lines show up in commands() too.
        taken.push_back(command);
        if (command == open_word)
            closed = false;
        else if (command == close_word)
            closed = true;
        else if (command != status_word)
            return;
        std::string status = closed ? close_ready : open_ready;
        if (faults.wrong_case) {
            for (char& c : status)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        out = command + line_end();
        if (!faults.missing_status)
            out += status + line_end();
        plan = faults.answer_plan;
    }
    // Timed from the arrival of the CR that ended the command.
    plan.not_before_ns = arrived_ns;
    pty.post(bytes(out.begin(), out.end()), plan);
}

}  // namespace zvsim::sbox
