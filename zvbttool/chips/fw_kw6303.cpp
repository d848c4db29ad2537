// The embedded-flash firmware line: classes, the RF test-mode command and the
// building blocks every calibration shares.

#include "zvbttool/chips/fw_kw6303.h"

#include "zvbttool/chips/fw_kw6303_trace.h"

namespace zvbttool::zvbtdev {

using kw6303::fail;
using kw6303::fail_format;

// In line(line) the outer name is the member and the inner one the parameter. The member is const,
// so the sub-line that the later steps branch on is fixed for the life of the object.
fw_kw6303_base::fw_kw6303_base(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud,
                               sub_line line)
    : eflash_dut_type(port_name, device_key, baud), line(line)
{
}

fw_kw6303_base::~fw_kw6303_base() = default;

fw_kw6303_001_type::fw_kw6303_001_type(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud)
    : fw_kw6303_base(port_name, device_key, baud, sub_line::line_001)
{
}
fw_kw6303_001_type::~fw_kw6303_001_type() = default;
bool fw_kw6303_001_type::rf_inst_rf_test_set(bool enable, int channel, int level)
{
    // inst_rf_test is protected in the shared base; only the 001 and 102 classes publish it, each
    // through a virtual of its own. A caller therefore needs one of those types, not
    // fw_kw6303_base.
    return inst_rf_test(enable, channel, level);
}

fw_kw6303_102_type::fw_kw6303_102_type(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud)
    : fw_kw6303_base(port_name, device_key, baud, sub_line::line_102)
{
}
fw_kw6303_102_type::~fw_kw6303_102_type() = default;
bool fw_kw6303_102_type::rf_inst_rf_test_set(bool enable, int channel, int level)
{
    return inst_rf_test(enable, channel, level);
}

fw_jx7203clga176::fw_jx7203clga176(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud)
    : fw_kw6303_base(port_name, device_key, baud, sub_line::line_clga)
{
}
fw_jx7203clga176::~fw_jx7203clga176() = default;

fw_jx7203mplga176::fw_jx7203mplga176(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud)
    : fw_kw6303_base(port_name, device_key, baud, sub_line::line_mplga)
{
}
fw_jx7203mplga176::~fw_jx7203mplga176() = default;

// ---- RF test-mode command ------------------------------------------------------------------

int fw_kw6303_base::rf_test(std::uint8_t mode, int p1, int p2, int p3)
{
    // The casts keep the low eight bits of each parameter, so 256 is sent as 0.
    if (mode != 2)
        return rfTest(mode, static_cast<std::uint8_t>(p1), static_cast<std::uint8_t>(p2), static_cast<std::uint8_t>(p3));
    if (p3 != 0)
        return -1;
    const int channel = p1;
    const int level = p2;
    const auto xmem_byte = [this](std::uint16_t address, int value) {
        const auto byte = static_cast<std::uint8_t>(value);
        return writeXMem(address, 1, &byte);
    };
    // From here each step runs only while status is 0. The first failing step's code is what the
    // caller gets, and the later writes are skipped.
    int status = writeRf(0x12, 0x0000);
    if (status == 0)
        status = xmem_byte(0xB83A, 0xC0);
    // The channel is added to 0x80: channel 39 gives 0xA7.
    if (status == 0)
        status = xmem_byte(0xBC22, 0x80 + channel);
    std::uint16_t pk_sel = 0;
    if (status == 0)
        status = readRf(0x0B, pk_sel);
    // Replaces bits 12 to 14 with the level and keeps the rest: 0x7123 with level 5 becomes
    // 0x5123. The level is not masked, so it must fit in three bits.
    if (status == 0)
        status = writeRf(0x0B, static_cast<std::uint16_t>((pk_sel & 0x8FFF) | (level << 12)));
    // Channel 0 gives 5 and channel 39 gives 83.
    if (status == 0)
        status = writeRf(0x00, static_cast<std::uint16_t>(2 * channel + 5));
    if (status == 0)
        status = xmem_byte(0xB8E2, 0x98);
    return status;
}

// ---- building blocks -----------------------------------------------------------------------

bool fw_kw6303_base::rf_function(bool enable, const char* write_failure)
{
    // The two values differ only in bits 2 and 3, the same bits the 102 line changes below.
    std::uint8_t value = enable ? 0x1C : 0x10;
    if (is_line(sub_line::line_102)) {
        byte_vector present;
        // The 102 line has to keep the other bits, so it reads first: 0x51 becomes 0x5D when
        // enabling and 0x51 again when disabling. An empty answer counts as a failure, which makes
        // present[0] valid afterwards.
        if (readXMem(0xB908, 1, present) != 0 || present.empty())
            return fail("[ERROR] DUT readRF ");
        value = enable ? static_cast<std::uint8_t>(present[0] | 0x0C) : static_cast<std::uint8_t>(present[0] & 0xF3);
    }
    // A null write_failure means the caller accepts a failed write: nothing is traced and the
    // result is true. A failed read on the 102 line still ends with false.
    if (writeXMem(0xB908, 1, &value) != 0 && write_failure != nullptr)
        return fail(write_failure);
    return true;
}

bool fw_kw6303_base::auto_calibration()
{
    int status = 0;
    switch (line) {
    case sub_line::line_102:
        status = enableRfTest(0x08, 0x22);
        break;
    case sub_line::line_001:
        // This line calibrates in two passes, with register 0x16 written between them. If the
        // first pass fails, the break skips both later steps and the shared message below reports
        // it; a failed register write has its own message.
        status = enableRfTest(0x0F, 0x22);
        if (status != 0)
            break;
        if (writeRf(0x16, 5) != 0)
            return fail("[ERROR] write RF reg RFREG_BLOCK_ON_E");
        status = enableRfTest(0x30, 0x22);
        break;
    case sub_line::line_clga:
        status = rfAutoCal();
        break;
    case sub_line::line_mplga:
        status = enableRfTest(0x3F, 0x4B);
        break;
    }
    return status == 0 || fail("[ERROR] DUT RF Auto cal. failed");
}

bool fw_kw6303_base::regulators_to_rf_mode(const char* operation)
{
    if (!switch_BUCK_mode())
        return fail("[ERROR] switch_BUCK_mode");
    // Only the 001 and 102 lines switch the PALDO; the CLGA and MPLGA lines are done after the
    // buck step.
    if (is_line(sub_line::line_001, sub_line::line_102) && !switch_PALDO_SW_mode())
        return fail_format("[ERROR] switch PALDO to SW mode in %s", operation);
    return true;
}

bool fw_kw6303_base::read_rf(std::uint16_t reg, std::uint16_t& value, const char* failure)
{
    return readRf(reg, value) == 0 || fail(failure);
}

bool fw_kw6303_base::commit(const char* operation)
{
    return commit_ib_sram_to_dut(1000) || fail_format("[ERROR] commit_ib_sram_to_dut fail in %s", operation);
}

}  // namespace zvbttool::zvbtdev
