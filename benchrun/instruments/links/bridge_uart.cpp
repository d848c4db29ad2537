#include "benchrun/instruments/links/bridge_uart.h"

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/serial_list.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {
// The bridge whose forward runs on this thread (a reader thread of one of its ports).
thread_local const bridge_uart* forwarding = nullptr;

struct forwarding_scope {
    explicit forwarding_scope(const bridge_uart* bridge) : previous(forwarding) { forwarding = bridge; }
    ~forwarding_scope() { forwarding = previous; }
    forwarding_scope(const forwarding_scope&) = delete;
    forwarding_scope& operator=(const forwarding_scope&) = delete;
    const bridge_uart* previous;
};
}  // namespace

handle<bridge_uart> make_bridge_uart() { return handle<bridge_uart>(new bridge_uart()); }

bridge_uart::bridge_uart() { release_ports(); }

bridge_uart::~bridge_uart() { close(); }

handle<hciproxy_type> bridge_uart::open_port(const std::string& name, int index)
{
    handle<hciproxy_type> port = make_hciproxy_type(to_wide(name));
    // The callback is in place before the reader starts, so nothing received
    // waits for a second chunk.
    port->set_callback([this, index](const byte_vector& bytes) { forward(index, bytes); });
    if (!port->open()) {
        get_trace_printer()("[ERROR] bridge_uart open %s Fail", name.c_str());
        port->set_callback({});
        return {};
    }
    get_trace_printer()("[INFO] bridge_uart open %s", name.c_str());
    return port;
}

bool bridge_uart::open(const std::string& first, const std::string& second)
{
    if (!platform::is_serial_port_name(first) || !platform::is_serial_port_name(second))
        return false;
    close();
    handle<hciproxy_type> a = open_port(first, 0);
    if (!a)
        return false;
    {
        boost::lock_guard<boost::mutex> guard(lock);
        first_port = a;
    }
    handle<hciproxy_type> b = open_port(second, 1);
    if (!b)
        return false;  // the first port stays open until close()
    boost::lock_guard<boost::mutex> guard(lock);
    second_port = b;
    return true;
}

void bridge_uart::forward(int index, const byte_vector& bytes)
{
    if (bytes.empty())
        return;
    const forwarding_scope scope(this);
    handle<hciproxy_type> target;
    {
        boost::lock_guard<boost::mutex> guard(lock);
        target = index == 0 ? second_port : first_port;
    }
    if (!target)
        return;
    if (target->write(forward_timeout_ms, static_cast<int>(bytes.size()), bytes.data()))
        return;
    close();
}

void bridge_uart::close()
{
    if (forwarding == this) {
        // On a reader thread of this bridge: stop both ports, join nothing.
        handle<hciproxy_type> a;
        handle<hciproxy_type> b;
        {
            boost::lock_guard<boost::mutex> guard(lock);
            if (!first_port && !second_port)
                return;  // the other direction closed it already
            a = first_port;
            b = second_port;
            if (a)
                retired.push_back(a);
            if (b)
                retired.push_back(b);
            first_port.reset();
            second_port.reset();
        }
        if (a)
            a->close_nowait();
        if (b)
            b->close_nowait();
        return;
    }
    std::vector<handle<hciproxy_type>> ports;
    {
        boost::lock_guard<boost::mutex> guard(lock);
        ports.swap(retired);
        if (first_port)
            ports.push_back(first_port);
        if (second_port)
            ports.push_back(second_port);
        first_port.reset();
        second_port.reset();
    }
    // Stop every port first, so a forward blocked in a write gives up at
    // once, then join each reader; the handles are released after all joins.
    for (const auto& port : ports)
        port->close_nowait();
    for (const auto& port : ports)
        port->close();
}

void bridge_uart::release_ports()
{
    boost::lock_guard<boost::mutex> guard(lock);
    first_port.reset();
    second_port.reset();
}

bool bridge_uart::joined() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return first_port && second_port;
}

}  // namespace zvbttool::benchrun
