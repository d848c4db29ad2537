#pragma once
// The flash job: programs one device slot of the flash programmer once.
//
// create() copies the configuration, starts a detached thread that holds a
// counted reference to the job, and returns. The thread opens the slot's port
// (a flash port in BOOT mode, a DUT in VODX mode), runs the configured steps
// in a fixed order, stops at the first failure, and then always closes the
// device, appends the log row, reports the failure text, sounds the alarm on
// failure and reports PASS or FAIL through the callback.
//
// The callback runs synchronously on the job's thread; a serial request
// (kind 5) is answered in the record before the callback returns. Every step
// returns a text, empty for success (also when its item is not configured); an
// exception escaping a step becomes that step's failure text.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "burnix/flash_config.h"
#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/transport/flashport_ram_test.h"

namespace zvbttool::zvbtdev {
class flashport;
class dutbase_type;
namespace zvbt_zvdap {
class zvdap_type;
class properties_info;
}  // namespace zvbt_zvdap
}  // namespace zvbttool::zvbtdev

namespace zvbttool {

class tester : public refcount {
public:
    // The notification record.
    struct ui_type {
        std::uint8_t result = 0;   // kind 0: 1 pass, 0 fail
        std::int32_t kind = 6;
        std::string text;          // kinds 2 and 3
        std::uint32_t colour = 0;  // kind 1: 0x00BBGGRR
        std::uint32_t serial = 0;  // kind 5: written by the receiver
        // Kind 0: why the run's log row could not be written, naming the log
        // folder and the reason; empty when it was written or logging is off.
        std::string log_failure;
    };
    enum ui_kind : std::int32_t {
        ui_kind_ended = 0,
        ui_kind_colour = 1,
        ui_kind_status = 2,
        ui_kind_failure = 3,
        ui_kind_started = 4,  // sent by the main dialog itself
        ui_kind_serial = 5,
        ui_kind_none = 6,
    };
    static constexpr std::uint32_t colour_running = 0x0096FF;
    static constexpr std::uint32_t colour_pass = 0x00FF00;
    static constexpr std::uint32_t colour_fail = 0x0000FF;

    using callback_type = std::function<void(ui_type&)>;

    // Constructs the job and starts its thread; returns once the thread runs.
    static handle<tester> create(int device, const flash_config& config, callback_type callback);

    // A job that is not started: tests drive its steps one by one.
    tester(int device, const flash_config& config, callback_type callback);
    ~tester() override;

    // One detached thread running run(); it keeps the job alive until it returns.
    void start();
    // The run sequence and the end sequence (the thread body).
    void run();

    [[nodiscard]] int device() const noexcept { return device_; }
    const flash_config& config() const noexcept { return config_; }
    const handle<zvbtdev::flashport>& flash_port() const noexcept { return port_; }
    const handle<zvbtdev::dutbase_type>& dut() const noexcept { return dut_; }

    // ---- device opening and closing ----
    // The slot's PORT and BAUDRATE_s ("baud:block") settings.
    [[nodiscard]] std::string load_port_settings(std::wstring& port, std::uint32_t& baud, std::uint32_t& block_size) const;
    [[nodiscard]] std::string open_device();
    void close_device();

    // ---- end of the run ----
    [[nodiscard]] std::string write_log(bool pass);
    // What the operator is told when write_log failed with failure: the log
    // folder and the reason it takes no row.
    [[nodiscard]] std::string log_failure_alarm(const std::string& failure) const;
    [[nodiscard]] bool eeprom_enabled() const;
    void failed_alarm(bool pass);
    // Kind 1 with the running colour, then kind 2 with the step text.
    void set_status(const std::string& step);

    // ---- RAM ----
    using ram_range = zvbtdev::flashport_ram::ram_range;
    [[nodiscard]] std::string check_ram();
    [[nodiscard]] static std::string ram_pattern_test(zvbtdev::flashport& port, const std::vector<ram_range>& ranges, bool write,
                                        int pattern_type);

    // ---- flash ----
    [[nodiscard]] std::string write_flash();
    [[nodiscard]] static std::string write_flash_banks(const flash_bank_list& image, tester& job, zvbtdev::flashport& port);
    [[nodiscard]] static std::string verify_flash(const flash_bank_list& image, tester& job, zvbtdev::flashport& port);

    // ---- EEPROM (mode 1: the DUT link, any other: the flash port) ----
    // The boot I/O commands that open (on) or close (off) the boot loader's
    // EEPROM access; a refused command gives its text.
    [[nodiscard]] std::string send_boot_io_commands(bool on);
    [[nodiscard]] std::string eeprom_pre(std::uint32_t mode);
    [[nodiscard]] std::string writeEEP_byte(std::uint32_t mode, const eeprom_byte_map& bytes, const eeprom_bit_list& bits);
    [[nodiscard]] std::string updateEEP(std::uint32_t mode, const eeprom_byte_map& bytes, const eeprom_bit_list& bits);
    [[nodiscard]] std::string setEEP_checksum(std::uint32_t mode);
    // Boot-mode EEPROM read in requests of the port's block size; empty or
    // short on failure.
    static byte_vector readEEP_boot(zvbtdev::flashport& port, std::uint16_t start, std::uint32_t length);
    // The whole EEPROM (key 18 bytes from 0) through the mode's link; a text on failure.
    [[nodiscard]] std::string read_whole_eeprom(std::uint32_t mode, byte_vector& image, bool check_length_vodx);
    // Writes bytes through the mode's link; false on failure.
    [[nodiscard]] bool write_eeprom_bytes(std::uint32_t mode, std::uint16_t address, const byte_vector& bytes);

    // ---- embedded flash (VODX) ----
    struct verify_range {
        std::uint32_t start;
        std::uint32_t length;  // 0: to the end of the image
    };
    using zvdap_handle = handle<zvbtdev::zvbt_zvdap::zvdap_type>;
    [[nodiscard]] std::string write_app_code();
    [[nodiscard]] std::string write_app_ui();
    [[nodiscard]] bool send_permission_key(const byte_vector& key);
    // Hands the DUT's port to a debug-access object at the given rate.
    [[nodiscard]] bool change_baudrate(std::uint32_t baud, zvdap_handle& zvdap);
    [[nodiscard]] static bool prepare_eflash(zvbtdev::zvbt_zvdap::zvdap_type& zvdap);
    [[nodiscard]] static bool erase_write_eflash(const flash_bank_list& image, std::int32_t start, zvbtdev::zvbt_zvdap::zvdap_type& zvdap,
                                   std::uint32_t length);
    [[nodiscard]] static bool verify_ui_flash(const flash_bank_list& image, zvbtdev::zvbt_zvdap::zvdap_type& zvdap,
                                const std::vector<verify_range>& ranges, bool quick);
    // True when the device's IC version block matches the image's (bank 3, 0x4E00).
    [[nodiscard]] static bool read_fw_ic_version(zvbtdev::zvbt_zvdap::zvdap_type& zvdap, const flash_bank_list& image);
    // Closes the debug-access link (moving the chip back to the HCI link's
    // rate when it was changed) and reopens the DUT's HCI link.
    [[nodiscard]] bool reopen_dut(zvdap_handle& zvdap);

    // Readers of the job's settings.
    std::uint32_t write_mode() const;  // key 2, 0xFFFFFFFF when absent or not a number
    std::uint32_t device_key() const;  // key 1, 0xFFFFFFFF when absent or not a number
    [[nodiscard]] bool setting_on(int key) const;    // absent or unreadable: off

private:
    [[nodiscard]] std::string run_steps();
    [[nodiscard]] std::string open_vodx(const std::wstring& port_name, std::uint32_t baud);
    void close_vodx();
    [[nodiscard]] std::string embedded_flash_step(int item, bool ui);
    [[nodiscard]] std::string run_eflash(bool ui, const item_config& entry, zvdap_handle& zvdap);
    void notify(ui_type& record);

    int device_;
    flash_config config_;
    handle<zvbtdev::flashport> port_;
    handle<zvbtdev::dutbase_type> dut_;
    callback_type callback_;
    std::uint32_t changed_from_baud_ = 0;  // the HCI link's rate when change_baudrate moved the chip
};

// ---- EEPROM steps of the run sequence ----
[[nodiscard]] std::string item_eeprom_write(tester& job, std::uint32_t mode);
[[nodiscard]] std::string item_verify_eeprom(tester& job, std::uint32_t mode);
[[nodiscard]] std::string item_eeprom_patch(tester& job, std::uint32_t mode);
[[nodiscard]] std::string item_eeprom_chksmvfy(tester& job, std::uint32_t mode);
[[nodiscard]] std::string subitem_fix_eeprom(tester& job, std::uint32_t mode);

// Boot-mode EEPROM write in requests of at most 32 bytes; false on failure.
[[nodiscard]] bool writeEEP_boot(zvbtdev::flashport& port, std::uint16_t start, std::uint32_t length, const std::uint8_t* data);

// (offset, length) regions set to 0xFF before the EEPROM checksum of a mask id.
std::vector<std::pair<std::uint32_t, std::uint32_t>> get_eeprom_mask_regions(std::uint16_t mask_id);
// The EEPROM checksum of an image: mask regions of mask_id to 0xFF, then the
// low 16 bits of make_e2p_signature. False when a region leaves the image.
[[nodiscard]] bool eeprom_checksum(const byte_vector& image, std::uint16_t mask_id, std::uint16_t& checksum);

// The chip object the configuration side asks model properties of: the
// factory's class for the key on "COM1", else the generic DUT; not opened.
handle<zvbtdev::dutbase_type> configuration_device(std::uint32_t device_key);

}  // namespace zvbttool
