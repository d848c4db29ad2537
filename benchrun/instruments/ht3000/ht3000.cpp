#include "benchrun/instruments/ht3000/ht3000.h"

#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {
constexpr const char* address_ack = "SERIALNO_OK";
constexpr const char* start_ack = "DOSOK";
}  // namespace

handle<ht3000> make_ht3000(const std::string& handler_name, const std::wstring& port_name, std::uint32_t baud,
                           bool bd_address)
{
    return handle<ht3000>(new ht3000(handler_name, port_name, baud, bd_address));
}

ht3000::ht3000(const std::string& handler_name, const std::wstring& port, std::uint32_t rate, bool bd_address)
    : handler_base(handler_name), port_name(port), baud(rate)
{
    support_field(handler_field_mac);
    if (bd_address)
        request_field(handler_field_mac, {});
}

ht3000::~ht3000() { close(); }

bool ht3000::open()
{
    handle<comasync_type> opened = comasync_type::create(port_name, baud);
    if (!opened->open()) {
        get_trace_printer()("[ERROR] Open Port:%s BRate:%d Fail", to_multibyte(port_name).c_str(),
                            static_cast<int>(baud));
        return false;
    }
    opened->set_callback([this](const byte_vector& bytes) { on_receive(bytes); });
    handle<comasync_type> previous;
    {
        boost::lock_guard<boost::mutex> guard(lock);
        previous = port;
        port = opened;
    }
    if (previous) {
        previous->set_callback({});
        previous->close();
    }
    return true;
}

void ht3000::close()
{
    handle<comasync_type> closing;
    {
        boost::lock_guard<boost::mutex> guard(lock);
        closing = port;
    }
    if (closing)
        closing->set_callback({});
    stop_wait_signal();
    if (closing)
        closing->close();  // no callback runs after this
    boost::lock_guard<boost::mutex> guard(lock);
    if (port == closing)
        port.reset();
}

void ht3000::reset(int new_state)
{
    barcode = handler_barcode_type{};
    received.clear();
    current = new_state;
}

bool ht3000::start_wait_signal()
{
    boost::lock_guard<boost::mutex> guard(lock);
    // The DUT of a handshake or a test stays in hand: its result still goes out.
    if (current == idle || current == waiting_dut)
        reset(waiting_dut);
    return true;
}

bool ht3000::stop_wait_signal()
{
    boost::lock_guard<boost::mutex> guard(lock);
    reset(idle);
    return true;
}

handler_barcode_type ht3000::get_barcode(int /*site*/)
{
    boost::lock_guard<boost::mutex> guard(lock);
    return barcode;
}

int ht3000::state() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return current;
}

bool ht3000::holds_dut(int site) const
{
    if (site != 1)
        return false;
    boost::lock_guard<boost::mutex> guard(lock);
    if (current == testing)
        return true;
    if (current < waiting_address || current > started ||
        std::chrono::steady_clock::now() - handshake_began >= handover_timeout())
        return false;
    // Before DOSOK the DUT is still the handler's: under a hold its next
    // frame goes unanswered, so nothing comes of the handshake.
    return current == started || takes_next_dut(1);
}

void ht3000::bound_receive(std::string& buffer)
{
    for (;;) {
        const std::size_t start = buffer.find('#');
        if (start == std::string::npos) {
            buffer.clear();
            return;
        }
        buffer.erase(0, start);
        if (buffer.find('%') != std::string::npos || buffer.size() <= max_frame)
            return;
        // An unfinished frame past its bound: up to the next "#".
        const std::size_t next = buffer.find('#', 1);
        if (next == std::string::npos) {
            buffer.clear();
            return;
        }
        buffer.erase(0, next);
    }
}

bool ht3000::take_frame(std::string& buffer, std::string& payload)
{
    const std::size_t start = buffer.find('#');
    if (start == std::string::npos)
        return false;
    const std::size_t end = buffer.find('%', start + 1);
    if (end == std::string::npos)
        return false;
    payload = buffer.substr(start + 1, end - start - 1);
    buffer.erase(0, end + 1);
    return true;
}

std::string ht3000::result_text(const ats_result_type& result)
{
    if (result.passed)
        return "ERR PASS0001 00000000 00000000";
    return format_string("ERR FAIL0B%02X 00000000 00000000", static_cast<unsigned>(result.bin));
}

bool ht3000::send_text(const std::string& text)
{
    if (text.empty() || !port)
        return false;
    return port->write(send_timeout_ms, static_cast<int>(text.size()),
                       reinterpret_cast<const std::uint8_t*>(text.data()));
}

void ht3000::on_receive(const byte_vector& bytes)
{
    boost::lock_guard<boost::mutex> guard(lock);
    if (current == idle)
        return;
    const std::string chunk(bytes.begin(), bytes.end());
    received += chunk;
    get_trace_printer()("[INFO]state :%d, receive %s", current, chunk.c_str());
    bound_receive(received);
    // Every whole frame the bytes completed, in order: a handler that sends
    // "#START%#NEXT%" at once waits for no further byte.
    std::string payload;
    while (take_frame(received, payload))
        handle_frame(payload);
}

void ht3000::acknowledge(const char* text, int next)
{
    if (send_text(text)) {
        current = next;
        return;
    }
    get_trace_printer()("[ERROR] send ack fail :%s", text);
    current = waiting_dut;
}

void ht3000::handle_frame(const std::string& payload)
{
    // Until DOSOK the DUT is the handler's: a held station answers no frame
    // of it, and the handshake starts over with the handler's next one.
    if (current >= waiting_dut && current <= waiting_start && !takes_next_dut(1)) {
        current = waiting_dut;
        return;
    }
    if (current == waiting_dut) {
        current = need_bt_address() ? waiting_address : waiting_start;
        handshake_began = std::chrono::steady_clock::now();
    }
    switch (current) {
    case waiting_address:
        if (hex_to_bytes(payload).size() != 6) {
            current = waiting_dut;
            return;
        }
        acknowledge(address_ack, waiting_start);
        if (current == waiting_start)
            barcode.mac = payload;
        return;
    case waiting_start:
        if (!iequals(payload, "START")) {
            current = waiting_dut;
            return;
        }
        // DOSOK takes the DUT: after it the handler places the DUT and sends
        // NEXT, and no answer gives it back. So the last look at the holds
        // and the take are one step against their store: a hold stored before
        // leaves the DUT with the handler (no DOSOK), one stored after finds
        // it taken (holds_dut).
        if (!take_next_dut(1, [this] {
                current = started;
                return true;
            })) {
            current = waiting_dut;
            return;
        }
        acknowledge(start_ack, started);
        return;
    case started:
        if (!iequals(payload, "NEXT")) {
            current = waiting_dut;
            return;
        }
        post_site_message(1);
        current = testing;
        return;
    default:
        return;  // testing: the frame is dropped
    }
}

bool ht3000::end_test(const std::vector<ats_result_type>& results)
{
    boost::lock_guard<boost::mutex> guard(lock);
    if (results.size() != 1) {
        for (const ats_result_type& result : results)
            refuse(result.site, format_string("the handler takes one result at a time, not %zu", results.size()));
        return false;
    }
    const int site = results.front().site;
    clear_refusal(site);
    if (current != testing) {
        get_trace_printer()("[ERR] state machine :%d", current);
        return refuse(site, format_string("the handler is not waiting for a result (state %d)", current));
    }
    const std::string text = result_text(results.front());
    get_trace_printer()("[INFO] binning : %s", text.c_str());
    if (!send_text(text))
        return refuse(site, "the result line could not be sent to " + to_multibyte(port_name));
    current = waiting_dut;
    return true;
}

}  // namespace zvbttool::benchrun
