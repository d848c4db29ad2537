#pragma once
// The debug-access agent plugged into a virtual DUT's controller.
//
// It adds what the debug-access transport needs to the chip's HCI: an ACL
// connection (Create_Connection answers Command Status and Connection
// Complete with the agent's handle), Host_Buffer_Size, the vendor rate change
// 0xFC5D (Command Complete at the old rate, then the line at the new one) and,
// where the chip has none, the XMemory write 0xFC0A. Every ACL data packet on
// the connection goes to the agent core; its reply returns as a Number Of
// Completed Packets event followed by one ACL data packet. Read_Buffer_Size
// answers the chip's buffer sizes (chip_state::buffers), which bound what the
// host sends; the replies are bounded by the ACL length the host gave with
// Host_Buffer_Size (unbounded before it), and the agent refuses reads whose
// reply would not fit it.
//
// Faults are planned per request opcode like the controller's own: a lost
// completed-packets event, a wrong handle or count in it, a reply on another
// handle, a late or missing reply, a CRC that does not match, a refusing status.
//
// The agent's state is guarded by the controller's lock; hooks run on the
// link's thread. Destroy the agent before its controller.

#include <cstdint>
#include <vector>

#include "sim/vdut/controller.h"
#include "sim/vdut/dap_agent_core.h"

namespace zvsim::vdut {

enum class dap_fault_kind {
    dap_fault_kind_lost_completed,       // the reply comes without its completed-packets event
    dap_fault_kind_completed_handle,     // the event names handle `value`
    dap_fault_kind_completed_count,      // the event reports `value` completed packets
    dap_fault_kind_reply_handle,         // the reply travels on handle `value`
    dap_fault_kind_late_reply,           // event and reply delay_ms late
    dap_fault_kind_no_reply,             // neither event nor reply
    dap_fault_kind_crc_mismatch,         // a verify reply's CRC xor `value`
    dap_fault_kind_status,               // the reply's status word := `value`
};

// Every request matches this opcode.
inline constexpr std::uint32_t dap_any_request = 0x10000;

struct dap_fault {
    dap_fault_kind kind = dap_fault_kind::dap_fault_kind_no_reply;
    std::uint32_t opcode = dap_any_request;   // request opcode it applies to
    std::uint32_t skip = 0;                   // matching requests to let pass first
    bool persistent = false;                  // every match, not only the next
    std::uint16_t value = 1;
    std::uint32_t delay_ms = 0;
};

struct dap_agent_options {
    std::uint16_t connection_handle = 0x0042;
    std::size_t bank_count = 16;
    std::uint8_t read_extra = 0;              // 4 for the chips whose read replies carry 4 more bytes
};

inline constexpr std::uint16_t hci_create_connection = 0x0405;
inline constexpr std::uint16_t hci_host_buffer_size = 0x0C33;
inline constexpr std::uint16_t vendor_write_xmem = 0xFC0A;
inline constexpr std::uint16_t vendor_change_baudrate = 0xFC5D;
inline constexpr std::uint16_t dap_verify_arm_address = 0x358E;

class dap_agent {
public:
    dap_agent(controller& hci, dap_agent_options options = {});
    ~dap_agent();
    dap_agent(const dap_agent&) = delete;
    dap_agent& operator=(const dap_agent&) = delete;

    // The protocol side (hold mutex() while touching it from a test thread).
    dap_agent_core& core() noexcept { return agent; }
    boost::recursive_mutex& mutex() const noexcept { return hci.mutex(); }

    void inject(const dap_fault& f);
    void clear_faults();

    std::uint16_t connection_handle() const noexcept { return handle_id; }
    bool connected() const;
    // Protocol packets received on the connection, in order.
    std::vector<byte_vector> requests() const;
    void clear_requests();
    // ACL packets dropped: another handle, or longer than the chip's ACL length.
    std::size_t dropped_packets() const;
    // The rate the last 0xFC5D asked for (0 = none).
    std::uint32_t baud_rate() const;

private:
    std::optional<byte_vector> create_connection(controller& c, const hci_command& cmd);
    std::optional<byte_vector> change_baudrate(controller& c, const hci_command& cmd);
    void on_acl(controller& c, const byte_vector& packet);
    std::vector<dap_fault> take_faults(std::uint16_t opcode);

    controller& hci;
    dap_agent_core agent;
    std::uint16_t handle_id;
    bool is_connected = false;
    std::vector<dap_fault> faults;
    std::vector<byte_vector> log;
    std::size_t dropped = 0;
    std::uint32_t rate = 0;
    command_handler standard_create_connection;   // the chip's own, put back when the agent goes
    bool own_xmem = false;
};

}  // namespace zvsim::vdut
