/*
 * Turns a device slot's settings into an open link and closes it again. load_port_settings reads
 * the port and the "baudrate:blocksize" pair; open_device then either hands port and rate to the
 * VODX opener or creates a flash port, connects and asks for the flash id. Failures come back as
 * text, with an empty text for success, and port_ is set once the flash id request has gone
 * through. close_device reads the write mode again, so the mode must not change between open and
 * close.
 */
#include <algorithm>

#include "burnix/step_text.h"
#include "burnix/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

// An unsigned decimal that makes up the whole text (an empty text reads 0);
// false as well for the value 0xFFFFFFFF, which strtoul gives on overflow.
bool parse_port_number(const std::string& text, std::uint32_t& value)
{
    // "115200x" leaves end on the x, short of the text's end, and is refused.
    const char* end = nullptr;
    const std::uint32_t read = strtoul32(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || read == 0xFFFFFFFFu)
        return false;
    value = read;
    return true;
}

constexpr std::uint32_t boot_wait_chip = 0x8A05;
constexpr std::uint32_t vodx_max_baud = 115200;

}  // namespace

std::string tester::load_port_settings(std::wstring& port, std::uint32_t& baud, std::uint32_t& block_size) const
{
    auto fail = [&](std::string text) {
        get_trace_printer()("%s", text.c_str());
        return text;
    };
    if (device_ < 0 || device_ >= device_slot_count)
        return fail(format_string("[DEV %d] Get COM ID ERROR", device_));
    std::string baud_text;
    if (!settings_get_string(config_.settings, key_baudrate(device_), baud_text))
        return fail(format_string("[DEV %d] Get baudrate:blocksize ERROR", device_));
    std::string port_text;
    if (!settings_get_string(config_.settings, key_port(device_), port_text))
        return fail(format_string("[DEV %d] Get port number ERROR", device_));
    // "115200:1024" splits into 115200 and 1024. The first colon counts; a second one stays in the
    // block part, which then fails to convert.
    const std::size_t colon = baud_text.find(':');
    if (colon == std::string::npos)
        return fail(format_string("[DEV %d] baudrate:blocksize format error", device_));
    const std::string baud_part = baud_text.substr(0, colon);
    const std::string block_part = baud_text.substr(colon + 1);
    std::uint32_t baud_value = 0;
    if (!parse_port_number(baud_part, baud_value))
        return fail(format_string("[DEV %d] Convert baudrate value error %s", device_, baud_part.c_str()));
    std::uint32_t block_value = 0;
    if (!parse_port_number(block_part, block_value))
        return fail(format_string("[DEV %d] Convert blocksize value error %s", device_, block_part.c_str()));
    // The outputs are assigned after both numbers convert, so a failure leaves the caller's values
    // alone.
    port = to_wide(port_text);
    baud = baud_value;
    block_size = block_value;
    return {};
}

std::string tester::open_device()
{
    std::wstring port_name;
    std::uint32_t baud = 0;
    std::uint32_t block_size = 0;
    std::string text = load_port_settings(port_name, baud, block_size);
    if (!text.empty())
        return text;

    // A configured 921600 opens here at 115200; embedded_flash_step reads the settings again and
    // asks for the full rate through change_baudrate.
    if (write_mode() == write_mode_vodx)
        return open_vodx(port_name, std::min(baud, vodx_max_baud));

    if ((device_key() & 0xFFFF) == boot_wait_chip)
        platform::sleep_ms(500);

    const std::string port_text = to_multibyte(port_name);
    // Declared outside the try so that a port created before a failure can still be closed below.
    handle<zvbtdev::flashport> port;
    try {
        port = zvbtdev::flashport::create(port_name, baud, block_size);
        if (port) {
            try {
                port->connect();
            } catch (const exception&) {
                // A boot loader that does not answer the connect may still answer what follows.
            }
            // The id is dropped; what counts is that the request does not throw, as a failed
            // connect was let pass.
            port->getFlashId();
        } else {
            text = format_string("Open %s Port Fail", port_text.c_str());
        }
    } catch (const exception& e) {
        text = e.code == 2 ? format_string("Open %s Port Fail", port_text.c_str()) : failure_text(e, "device open");
    }
    if (!text.empty()) {
        get_trace_printer()("%s", text.c_str());
        if (port)
            port->close();
        return text;
    }
    port_ = port;
    return {};
}

void tester::close_device()
{
    const std::uint32_t mode = write_mode();
    if (mode == write_mode_vodx) {
        close_vodx();
        return;
    }
    if (mode == write_mode_boot && port_) {
        port_->close();
        port_.reset();
    }
}

}  // namespace zvbttool
