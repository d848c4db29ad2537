#pragma once
// The controller of a simulated power/RF test board: an extension of a virtual
// DUT's HCI controller (the board's controller chip is one of the maker's
// chips, and its golden unit is that chip's radio).
//
// What the extension adds to the chip:
// - GPIO (vendor 0xFC31): each command is a triple (pin mask, pin levels,
//   second pin mask) in wire order. The pins in the mask take their levels
//   from the levels word; every triple is logged. The reply carries the input
//   word after the status: the straps (site pins P30 = bit 24 and P16 =
//   bit 14, pin P31 = bit 25), with any pin the host has driven reading its
//   driven level.
// - Board model 1's SAR converter: writing 0x90 to XMemory 0xA4C8 starts a
//   conversion whose 4-byte result is then read there; the codes come from a
//   programmed series (the last one repeats), and a sample can carry the
//   not-valid bit (bit 7 of byte 0).
// - Board model 1's EEPROM items (hardware version at 52, the calibration
//   items from 972 to 1007), each present, absent (its flag 0 or 0xFF) or
//   unreadable (a read that touches it fails with a hardware-failure status).
// - The golden-unit radio is the chip's own: its register writes land in
//   rf_model's log, the packet counters at 0xB890 move while 0xBA2B is 0x82,
//   and the gain byte (0xB8B3) and frequency-offset bytes (0xB8B9, 0xB8BA)
//   are rf_readings series.
// - Models 2 and 2.5 (a serial board whose controller is the golden unit):
//   the DUT supply on SAR channel 12 (the chip's 0xFC35, a programmed
//   series); the calibration block at EEPROM 0x400 and its backup at 0x800
//   (gu_block.h); the golden unit's identity ("jx7202_001 GU" or
//   "kw6301_SPK02"); its test modes 0xFC70 to 0xFC74, which replace the
//   chip's handlers of those opcodes while the board lives: 0xFC70 starts the
//   receiver (0xBA2B = 0x82, so the packet counters move) and records the
//   address word and channel, 0xFC71 stops it, 0xFC72 starts a transmission
//   and records its parameters, 0xFC73 ends it, and 0xFC74 answers busy for
//   a set number of queries, then done (on a site's fixture: until the
//   burst's packet count has gone out over its air time, each packet its
//   slots and one more of 625 us); model 2.5's LE transmitter test (0x201E)
//   sends a packet every 625 us into the fixture, and its test end (0x201F)
//   reports the packets sent; programmed series at 0xB8B3 (gain),
//   0xB672 (frequency offset) and 0xB688 (4-byte DEVM word). The gu_key the
//   host writes at XMemory 0xB8B3's neighbour 0x1ACA is plain memory.
// - The DUT's supply: a virtual DUT wired to the board is powered while the
//   controller-power pin (bit 0) and a supply pin (bits 2 to 4) or the
//   adapter pin (bit 5) are high, and answers nothing while unpowered. A
//   chip that runs its firmware or its boot loader (vdut::switching_dut) is
//   wired the same way and powers up in its boot loader while the test-mode
//   pins (bits 15, 16 and 20) are all high, as the drivers' test mode 0
//   drives them, in its application mode while all three were driven low
//   (test mode 3; its P31 line then reads in the strap word's bit 25),
//   else in its firmware. The wired DUT sees the adapter pin and control
//   bit 30 (its MFB, a rise pressing it) while powered; when it has the
//   pattern model (vdut/p31_pattern.h), the P31 strap follows its P31 pin at
//   every GPIO command.
// - The site's fixture (sim/fixture), when the DUT is wired through one: the
//   board pushes its lines into it (power, supply type from the supply pins,
//   adapter, control bit 30) and, while the voltage-mode pins (bits 17, 18,
//   21) select a channel the fixture has a source for, its SAR conversions
//   (model 1's at 0xA4C8, channel 12 of models 2 and 2.5) read the fixture:
//   the voltage becomes the code the board's own calibration (model 1's SAR
//   points at EEPROM 999, the SAR rows of the block at 0x400) maps back to
//   the nearest voltage; a refused reading is a not-valid sample (model 1)
//   or a hardware-failure status (0x03). Voltage modes 1 and 2 drive the same
//   pins and read as channel 1.
// - The golden unit and the DUT's radio, when the site's fixture has a radio
//   law: while the golden unit receives (model 1: 0xBA2B = 0x82 on the
//   channel of 0xBC22 with the word at 0xB810; models 2 and 2.5: 0xFC70's
//   channel and word) its packet counters move only while the fixture hears
//   the DUT's packets there, and its gain and offset registers hold that
//   reception's level and offset as the board's calibration encodes them
//   (gu_readings.h), model 2.5's DEVM register the law's DEVM; a
//   programmed series still goes first. Model 2.5's LE
//   receiver test (from 0x201D until 0x201F, running the receiver so the
//   packet counters move) listens likewise on
//   its LE channel for the LE test word, so it hears the DUT's LE
//   transmitter test on that channel. Its own
//   transmission (model 1: 0xBA23 = 0x81; models 2 and 2.5: 0xFC72 until
//   0xFC73) is pushed into the fixture, which counts it into the DUT's
//   receiver.
//
// The board's state is guarded by the controller's lock, like the chip's.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "sim/fixture/site_fixture.h"
#include "sim/vdut/controller.h"
#include "sim/vdut/switching_dut.h"

namespace zvsim::board {

using zvbttool::byte_vector;

enum class board_model { model1, model2, model2_5 };

// One GPIO command as the host sent it, in wire order.
struct gpio_triple {
    std::uint32_t pin_mask = 0;
    std::uint32_t pin_levels = 0;
    std::uint32_t pin_mask2 = 0;
    bool operator==(const gpio_triple&) const = default;
};

// Strap and pin bits of the input word.
inline constexpr std::uint32_t strap_p16 = 1u << 14;
inline constexpr std::uint32_t strap_p30 = 1u << 24;
inline constexpr std::uint32_t pin_p31 = 1u << 25;

// One SAR conversion: a 10-bit code, optionally flagged not valid.
struct sar_sample {
    std::uint16_t code = 0;
    bool not_valid = false;
};

inline constexpr std::uint16_t sar_register = 0xA4C8;
inline constexpr std::uint8_t sar_start = 0x90;
inline constexpr std::uint16_t gain_register = 0xB8B3;
inline constexpr std::uint16_t frequency_offset_register = 0xB8B9;

// Models 2 and 2.5.
inline constexpr std::uint8_t supply_sar_channel = 12;
inline constexpr std::uint16_t gu_block_primary = 0x400;
inline constexpr std::uint16_t gu_block_backup = 0x800;
inline constexpr std::uint16_t gu_key_address = 0x1ACA;
inline constexpr std::uint16_t gu_frequency_offset_register = 0xB672;
inline constexpr std::uint16_t gu_devm_register = 0xB688;
inline constexpr const char* model2_body_name = "jx7202_001 GU";
inline constexpr const char* model2_5_body_name = "kw6301_SPK02";

// The golden unit's test modes (models 2 and 2.5) as the host left them.
struct gu_test_modes {
    bool receiving = false;
    bool transmitting = false;
    std::uint32_t address_word = 0;   // of the last 0xFC70 or 0xFC72
    std::uint8_t channel = 0;         // as sent: MHz - 2402 + 0x80
    byte_vector rx_parameters;        // the last 0xFC70
    byte_vector tx_parameters;        // the last 0xFC72
    std::uint32_t tx_queries = 0;     // 0xFC74 since the last 0xFC72
    std::uint32_t busy_queries = 1;   // queries answered busy before done
    bool never_done = false;          // fault: the transmit status never reports done
};

// Board model 1's EEPROM layout (addresses decimal, multi-byte values big-endian).
namespace model1_eeprom_address {
inline constexpr std::uint16_t hw_version = 52;
inline constexpr std::uint16_t vga_delta = 972;
inline constexpr std::uint16_t features = 975;
inline constexpr std::uint16_t adp_offset = 976;
inline constexpr std::uint16_t resistors = 978;
inline constexpr std::uint16_t supply_offsets = 983;
inline constexpr std::uint16_t sar_points = 999;
}  // namespace model1_eeprom_address

// The contents of model 1's EEPROM items. The defaults are a calibrated board
// with every item present.
struct model1_eeprom {
    std::uint16_t hw_version = 1;
    std::array<std::uint8_t, 3> vga_delta{{3, 10, 20}};
    std::uint8_t features = 0x03;   // bit 0 ADP offset present, bit 1 VGA delta present; 0xFF none
    std::int16_t adp_offset_mv = 120;
    std::uint8_t resistor_flag = 1;
    std::uint16_t r1 = 10000;
    std::uint16_t r2 = 4700;
    std::uint8_t supply_offset_flag = 1;
    std::array<std::int16_t, 5> supply_offsets_mv{{10, -20, 30, -40, 50}};
    std::uint8_t sar_flag = 1;
    std::uint16_t v1 = 330;   // 10 mV units
    std::uint16_t c1 = 500;   // SAR codes
    std::uint16_t v2 = 180;
    std::uint16_t c2 = 200;
};

// Writes the items into an EEPROM image.
void write_model1_eeprom(std::vector<std::uint8_t>& eeprom, const model1_eeprom& items);

class board_controller {
public:
    // Extends the controller (replaces its GPIO handler and wraps its memory
    // handlers) and writes the model's default EEPROM items. The controller
    // must outlive the board; site is 1 or 2.
    board_controller(vdut::controller& hci, board_model model, int site);
    ~board_controller();
    board_controller(const board_controller&) = delete;
    board_controller& operator=(const board_controller&) = delete;

    vdut::controller& hci() noexcept { return chip; }
    board_model model() const noexcept { return kind; }

    // ---- GPIO --------------------------------------------------------------
    // The pins as the triples drove them so far.
    std::uint32_t pins() const;
    std::vector<gpio_triple> gpio_log() const;
    void clear_gpio_log();
    // The strap word (site pins and P31); set_site rewrites the site pins
    // (site 1: both low, site 2: P30 high).
    void set_site(int site);
    // Sets the two site pins as given, whatever site they name (P16 alone or
    // both high: no site).
    void set_site_pins(bool p30, bool p16);
    void set_p31_strap(bool high);
    std::uint32_t straps() const;
    // The word a GPIO command answers.
    std::uint32_t input_word() const;

    // ---- the DUT's supply ----------------------------------------------------------
    // The virtual DUT whose power follows the pins from now on (null: none),
    // and the site's fixture between them (null: none); both must outlive the
    // wiring. The DUT's faults are cleared at every power-on.
    void wire_dut(vdut::controller* dut, fixture::site_fixture* physics = nullptr);
    // The same for a chip that switches between its firmware and its boot
    // loader: powered up, it starts in its boot loader while the pins select
    // test mode 0. It is switched off when wired. One chip is wired at a
    // time: each call unwires the chip of the other.
    void wire_switching(vdut::switching_dut* dut, fixture::site_fixture* physics = nullptr);
    // The channel the voltage-mode pins select (0 to 7).
    int voltage_channel() const;
    bool dut_powered() const;

    // ---- model 1 ---------------------------------------------------------------
    // Appends SAR conversions; once used up the last one repeats (code 0 at first).
    void program_sar(const std::vector<sar_sample>& samples);
    std::size_t sar_conversions() const;
    void set_eeprom(const model1_eeprom& items);
    // A read of EEPROM that touches an address of the range fails while set.
    void set_unreadable(std::uint16_t address, std::uint16_t length, bool unreadable = true);

    // ---- models 2 and 2.5 --------------------------------------------------------
    // Writes a calibration block (gu_block.h) at an EEPROM address (0x400 or 0x800).
    void set_calibration_block(std::uint16_t address, const byte_vector& block);
    // Appends codes to the DUT supply's SAR series (channel 12).
    void program_supply_sar(const std::vector<std::uint16_t>& codes);
    // Bytes the next reads of the frequency-offset register (0xB672) take.
    void program_gu_frequency_offset(const std::vector<std::uint8_t>& values);
    // Words the next reads of the DEVM register (0xB688, 4 bytes big-endian) take.
    void program_devm_words(const std::vector<std::uint32_t>& words);
    gu_test_modes test_modes() const;
    // Queries of the transmit status answered busy after each 0xFC72 (a
    // board without a fixture; on a fixture a counted burst is done once its
    // air time has passed on the site's clock).
    void set_tx_busy_queries(std::uint32_t queries);
    // A fault: the transmit status reports busy as long as the transmission runs.
    void set_tx_never_done(bool never);

    // ---- golden unit -------------------------------------------------------------
    // Gain bytes (LNA step in bits 7-6, VGA gain in bits 5-0) the next reads of 0xB8B3 take.
    void program_gain(const std::vector<std::uint8_t>& values);
    // Frequency-offset register pairs (first byte, second byte) the next reads of 0xB8B9 take.
    void program_frequency_offset(const std::vector<std::array<std::uint8_t, 2>>& pairs);
    // The XMemory writes to the golden unit's registers, as (address, byte), in order.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> register_writes() const;
    void clear_register_writes();

private:
    std::optional<byte_vector> on_gpio(const vdut::hci_command& cmd);
    std::optional<byte_vector> on_xmem_write(vdut::controller& c, const vdut::hci_command& cmd);
    std::optional<byte_vector> on_eeprom_read(vdut::controller& c, const vdut::hci_command& cmd);
    std::optional<byte_vector> on_xmem_read(vdut::controller& c, const vdut::hci_command& cmd);
    // The golden unit's reception (channel and word) while it receives: its
    // test mode's, or the LE test word on an LE channel while model 2.5's LE
    // receiver test runs.
    std::optional<fixture::gu_transmission> gu_receiving() const;
    bool le_receiving() const;
    // Pushes the golden unit's transmission into the fixture.
    void follow_gu_transmission();
    // Writes the heard reception into the golden unit's gain and offset registers the read covers.
    void put_heard_readings(const fixture::packet_reception& heard, std::size_t address, std::size_t count);
    void install_test_modes();
    std::optional<byte_vector> on_test_mode(vdut::controller& c, const vdut::hci_command& cmd);
    // Model 2.5's LE tests: the receiver test runs the receiver, the
    // transmitter test and the test end are followed into the fixture.
    std::optional<byte_vector> on_le_test(vdut::controller& c, const vdut::hci_command& cmd);
    // The attenuator level (2, 4 or 6) the pins select; 0 for none.
    int attenuator_level() const;
    // Whether the pins power the DUT; follow_dut_supply powers the wired DUT
    // up or down when that changed.
    bool supply_pins_on() const;
    bool boot_test_mode() const;
    // The test mode the pins select for a switching chip: 0, 3 or another (1).
    int test_mode() const;
    // P31 of the wired switching chip in its application mode (pin_p31 or 0).
    std::uint32_t switching_p31() const;
    // With the lock held: the wiring's common part (the fixture, and the pins' state reaching the new chip).
    void rewire(fixture::site_fixture* site_physics, vdut::controller* fixture_dut);
    void follow_dut_supply();
    // The wired DUT sees control bit 30 (its MFB) while powered, a rise pressing it.
    void follow_dut_mfb(bool powered);
    // With a wired DUT that has the pattern model, strap bit 25 is its P31 pin.
    void follow_dut_p31();
    std::optional<byte_vector> on_sar_channel(vdut::controller& c, const vdut::hci_command& cmd);
    // The fixture's reading as a SAR code of the board's calibration; nullopt
    // without a source on the selected channel.
    std::optional<sar_sample> fixture_sample();

    vdut::controller& chip;
    const board_model kind;
    vdut::command_handler standard_gpio;
    vdut::command_handler standard_xmem_write;
    vdut::command_handler standard_eeprom_read;
    vdut::command_handler standard_xmem_read;
    vdut::command_handler standard_sar;
    // 0xFC70..0xFC74 of the chip, and on model 2.5 its LE receiver test and LE test end.
    std::map<std::uint16_t, vdut::command_handler> standard_test_modes;
    gu_test_modes modes;

    std::uint32_t pin_word = 0;
    std::uint32_t driven = 0;   // pins a triple has driven so far
    std::uint32_t strap_word = 0;
    std::vector<gpio_triple> triples;
    std::deque<sar_sample> sar_series;
    sar_sample last_sar;
    std::size_t conversions = 0;
    std::set<std::uint16_t> unreadable;
    vdut::controller* wired_dut = nullptr;
    vdut::switching_dut* wired_switching = nullptr;
    fixture::site_fixture* physics = nullptr;
    bool dut_on = false;
    bool bit30_seen = false;
};

}  // namespace zvsim::board
