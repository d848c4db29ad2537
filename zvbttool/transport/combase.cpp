#include "zvbttool/transport/combase.h"

namespace zvbttool {

struct combase_type::reader_run {};

combase_type::combase_type(const std::wstring& port_name, std::uint32_t baud) : name(port_name), rate(baud) {}
combase_type::~combase_type() = default;
bool combase_type::open(const port_settings&) { return false; }
bool combase_type::open() { return false; }
void combase_type::close() {}
bool combase_type::write(std::int64_t, int, const std::uint8_t*) { return false; }
bool combase_type::is_open() const { return false; }
int combase_type::last_error() const { return 0; }
void combase_type::openUART() {}
void combase_type::openUART(const port_settings&) {}
byte_vector combase_type::take_received() { return {}; }
bool combase_type::received_empty() const { return true; }

handle<comasync_type> comasync_type::create(const std::wstring& port_name, std::uint32_t baud)
{
    return handle<comasync_type>(new comasync_type(port_name, baud));
}
comasync_type::comasync_type(const std::wstring& port_name, std::uint32_t baud) : combase_type(port_name, baud) {}
comasync_type::~comasync_type() = default;
void comasync_type::post_notify() {}
byte_vector comasync_type::read() { return {}; }
void comasync_type::set_notify(platform::notify_target*, std::uint32_t, std::uintptr_t, std::intptr_t) {}
void comasync_type::set_callback(const callback_type&) {}
void comasync_type::clear_notify(platform::notify_target*) {}
bool comasync_type::packet_complete() { return false; }

}  // namespace zvbttool
