// Items 7450 and 7455 against a chip whose application mode reads the UART
// packets on a paced pty and plays its own stereo sound into the simulated
// card, powered by the board double.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <numeric>

#include "app_mode_rig.h"
#include "benchrun/instruments/links/comsync.h"
#include "benchrun/items/audio/app_mode_items.h"
#include "support/dut_on_vdut.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;

namespace test_app_mode_items {

constexpr std::uint16_t op_eeprom_write = 0xFC27;
constexpr std::uint16_t op_eeprom_read = 0xFC29;
constexpr std::uint16_t op_tone = 0xFC39;
constexpr std::uint16_t op_reset = 0x0C03;
constexpr std::uint32_t switch_key = 0x05F18A1E;

// Power window of one block where the tones are placed, noise window of two
// blocks in the silence after them.
std::string passing_params(double noise_up = 37, double noise_down = -53)
{
    return zvbttool::format_string(
        "TOTAL_RECORD_TIME 5 PWR_ANALYSIS_OFFSET 0 PWR_ANALYSIS_TIME 1 PWR_LIMIT_LEFT 70 PWR_LIMIT_RIGHT 70 "
        "NOISE_ANALYSIS_OFFSET 3 NOISE_ANALYSIS_TIME 2 NOISE_UP_LIMIT %s NOISE_DOWN_LIMIT %s",
        zv_test::exact(noise_up).c_str(), zv_test::exact(noise_down).c_str());
}

TEST(AppModePackets, ChecksumsHold)
{
    std::vector<const char*> all(br::app_link_back_packets.begin(), br::app_link_back_packets.end());
    all.push_back(br::app_disconnect_packet);
    for (const char* text : all) {
        SCOPED_TRACE(text);
        const byte_vector bytes = zvbttool::hex_to_bytes(text);
        ASSERT_GE(bytes.size(), 5u);
        EXPECT_EQ(bytes[0], 0xAA);
        EXPECT_EQ(std::size_t{bytes[1]} << 8 | bytes[2], bytes.size() - 4);
        EXPECT_EQ(std::accumulate(bytes.begin() + 1, bytes.end(), 0u) % 256, 0u);
    }
}

// A port named "USB" is no serial port.
TEST(AppModePackets, UsbLinkIsNoSerialPort)
{
    EXPECT_FALSE(zvbttool::make_comsync_type(L"USB", 115200)->open());
}

class AppModeItems : public zv_test::app_mode_test {
public:
    // A 7450 site whose chip links at the index's speed and plays the placed sound.
    void make_7450(std::uint8_t speed_index = 3)
    {
        make_app(uart_key);
        set_chip_eeprom(speed_index_address, {speed_index});
        set_sound(placed_sound(1, 2, -53, 37));
    }
    void make_7455(std::uint32_t key)
    {
        make_app(key);
        set_sound(placed_sound(1, 2, -53, 37));
    }
    std::vector<byte_vector> frames() { return chip->app().frames(); }
    int count_pauses(std::uint32_t ms)
    {
        const auto all = clock.pauses();
        return static_cast<int>(std::count(all.begin(), all.end(), ms));
    }
    // Arms fn at the n-th board call with this log text (1: the first).
    void at_call(const std::string& text, int n, std::function<void()> fn)
    {
        auto seen = std::make_shared<int>(0);
        board->on_call([text, n, seen, fn](const std::string& call) {
            if (call == text && ++*seen == n)
                fn();
        });
    }
    // The chip refuses every HCI reset from now on (a reconnection that fails
    // at once: a silent chip would wait out the link's time-out, which the
    // site's virtual clock never ends).
    void refuse_resets()
    {
        zvsim::vdut::fault f = zv_test::status_fault(op_reset);
        f.persistent = true;
        chip->hci().inject(f);
    }
};

TEST_F(AppModeItems, AppModePassesWithEveryColumn)
{
    make_7450();
    const auto result = run(7450, passing_params());
    EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;

    // The four link-back packets byte-exact in order, then the disconnect, each followed by 200 ms.
    std::vector<byte_vector> expected;
    for (const char* text : br::app_link_back_packets)
        expected.push_back(zvbttool::hex_to_bytes(text));
    expected.push_back(zvbttool::hex_to_bytes(br::app_disconnect_packet));
    ASSERT_TRUE(zv_test::chip_received(*chip, zv_test::app_packet_bytes(true)));
    EXPECT_EQ(frames(), expected);
    EXPECT_EQ(chip->app().ignored(), 0u);
    // After the boot wait, a pause of 200 ms after each link-back packet.
    const auto pauses = clock.pauses();
    const auto boot_wait = std::find(pauses.begin(), pauses.end(), 3000u);
    ASSERT_LT(std::distance(boot_wait, pauses.end()), static_cast<std::ptrdiff_t>(pauses.size()));
    EXPECT_EQ(std::vector<std::uint32_t>(boot_wait + 1, boot_wait + 5), std::vector<std::uint32_t>(4, 200));
    EXPECT_EQ(chip->pty().host_baud(), 115200u);

    const std::map<std::string, std::string> columns = {
        {"745000:ITEM NO", "7450"},
        {"745010:TOTAL_RECORD_TIME", "5"},
        {"745020:PWR_ANALYSIS_OFFSET", "0"},
        {"745021:PWR_ANALYSIS_TIME", "1"},
        {"745022:PWR_LIMIT_LEFT", "70.0000"},
        {"745024:PWR_LIMIT_RIGHT", "70.0000"},
        {"745030:NOISE_ANALYSIS_OFFSET", "3"},
        {"745031:NOISE_ANALYSIS_TIME", "2"},
        {"745032:NOISE_UP_LIMIT", "37.0000"},
        {"745033:NOISE_UP_VAL", "37.0000"},
        {"745034:NOISE_DOWN_LIMIT", "-53.0000"},
        {"745035:NOISE_DOWN_VAL", "-53.0000"},
    };
    for (const auto& [key, value] : columns)
        EXPECT_EQ(column(key), value) << key;
    const double left = std::stod(column("745023:PWR_FFT_LEFT"));
    const double right = std::stod(column("745025:PWR_FFT_RIGHT"));
    EXPECT_NEAR(left, 20 * std::log10(4000.0), 0.05);
    EXPECT_NEAR(right, 20 * std::log10(4000.0), 0.05);
    EXPECT_NE(column("745099:TIME"), "(none)");
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0], zvbttool::format_string("left pwr=%s, right pwr=%s, noise up=37.0000, noise down=-53.0000,"
                                                    "'time:%s msec'",
                                                    column("745023:PWR_FFT_LEFT").c_str(),
                                                    column("745025:PWR_FFT_RIGHT").c_str(),
                                                    column("745099:TIME").c_str()));
    // Back in its firmware and answering.
    EXPECT_NE(board->state().test_mode, 3);
    EXPECT_EQ(chip->mode(), zvsim::vdut::chip_mode::chip_mode_firmware);
    EXPECT_TRUE(dut->is_open());
}

TEST_F(AppModeItems, AppModeFailures)
{
    struct row {
        const char* name;
        std::function<void(AppModeItems&)> arrange;
        std::string params;
        const char* code;
        const char* text;
        bool left_in_app_mode;
    };
    const row rows[] = {
        {"parameters refused", {}, passing_params(37, 38), "7450-98", "", false},
        {"speed index 12", [](AppModeItems& t) { t.make_7450(12); }, passing_params(), "7450-01",
         "Read Baudrate index", false},
        {"speed item unread", [](AppModeItems& t) { t.chip->hci().inject(zv_test::status_fault(op_eeprom_read)); },
         passing_params(), "7450-01", "read EEPROM", false},
        {"board refuses application mode", [](AppModeItems& t) { t.board->fail("SetTestMode"); }, passing_params(),
         "7450-01", "set wendmark power on APP mode", false},
        {"P31 never high", [](AppModeItems& t) { t.chip->app().set_p31_delay_ms(std::nullopt); }, passing_params(),
         "7450-01", "check_connected() error", true},
        {"P31 unreadable", [](AppModeItems& t) { t.board->fail("GetP31Level"); }, passing_params(), "7450-01",
         "check_connected() error", true},
        {"spectrum and noise both out of range",
         [](AppModeItems& t) {
             auto s = placed_sound(1, 2, -60, 60);
             s.left_amplitude = 100;
             t.set_sound(s);
         },
         passing_params(), "7450-00", "power not in range", false},
        {"noise out of range", [](AppModeItems& t) { t.set_sound(placed_sound(1, 2, -53, 38)); }, passing_params(),
         "7450-00", "noise not in range", false},
        {"board refuses VODX mode",
         [](AppModeItems& t) { t.at_call("PowerOnCB(1,0)", 1, [&t] { t.board->fail("SetTestMode"); }); },
         passing_params(), "7450-04", "set wendmark power on VODX mode", true},
        {"DUT not reconnected",
         [](AppModeItems& t) { t.at_call("PowerOnCB(1,0)", 2, [&t] { t.refuse_resets(); }); },
         passing_params(), "7450-01", "re-connect DUT", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make_7450();
        if (r.arrange)
            r.arrange(*this);
        zv_test::trace_capture trace;
        const auto result = run(7450, r.params);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.text);
        EXPECT_EQ(board->state().test_mode == 3, r.left_in_app_mode);
        EXPECT_EQ(column("745010:TOTAL_RECORD_TIME"), "5");
        if (std::string(r.name) == "P31 never high") {
            EXPECT_TRUE(trace.contains("[INFO] polling P31 timeout"));
            EXPECT_GE(count_pauses(100), 50);   // 5000 ms of reads 100 ms apart, and the power steps' two
            EXPECT_LE(count_pauses(100), 54);
        }
    }
}

// Index 11 opens the port at 2400 bit/s, the chip's own speed.
TEST_F(AppModeItems, SlowestSpeedLinks)
{
    make_7450(11);
    const auto result = run(7450, passing_params());
    EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
    // The chip takes frames only from a host at its own speed.
    EXPECT_EQ(zvsim::vdut::app_uart_speed(11), 2400u);
    ASSERT_TRUE(zv_test::chip_received(*chip, zv_test::app_packet_bytes(true)));
    EXPECT_EQ(frames().size(), 5u);
}

// Indexes 6 and 8 name rates without a standard termios code: the port is
// opened at them all the same, and the chip hears the host at its own speed.
TEST_F(AppModeItems, SpeedsWithoutAStandardCodeLink)
{
    struct row {
        std::uint8_t index;
        std::uint32_t baud;
    };
    for (const row r : {row{6, 28800}, row{8, 14400}}) {
        SCOPED_TRACE(r.baud);
        make_7450(r.index);
        std::uint32_t host_baud = 0;
        board->on_call([this, &host_baud](const std::string& call) {
            if (call == "GetP31Level()")
                host_baud = chip->pty().host_baud();
        });
        const auto result = run(7450, passing_params());
        EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
        EXPECT_EQ(zvsim::vdut::app_uart_speed(r.index), r.baud);
        EXPECT_EQ(host_baud, r.baud);
        ASSERT_TRUE(zv_test::chip_received(*chip, zv_test::app_packet_bytes(true)));
        EXPECT_EQ(frames().size(), 5u);
        EXPECT_EQ(chip->app().garbled_bytes(), 0u);
    }
}

// A host at another speed than the chip's is garbage to it: P31 never rises.
TEST_F(AppModeItems, ChipAtAnotherSpeedNeverLinks)
{
    make_7450(3);
    board->on_call([this](const std::string& call) {
        if (call == "PowerOnCB(1,0)")
            set_chip_eeprom(speed_index_address, {4});
    });
    const auto result = run(7450, passing_params());
    EXPECT_EQ(result.message, "check_connected() error");
    // The link-back packets only: no disconnect follows.
    ASSERT_TRUE(zv_test::chip_received(*chip, zv_test::app_packet_bytes(false)));
    EXPECT_TRUE(frames().empty());
    EXPECT_GT(chip->app().garbled_bytes(), 0u);
}

// A failed recording still sends the disconnect and closes the port.
TEST_F(AppModeItems, FailedRecordingStillDisconnects)
{
    make_7450();
    card->fail_read_at(0, -EIO);
    const auto result = run(7450, passing_params());
    EXPECT_EQ(br::errline_code_text(result), "7450-01");
    EXPECT_EQ(result.message, "run_audio_record() error");
    ASSERT_TRUE(zv_test::chip_received(*chip, zv_test::app_packet_bytes(true)));
    ASSERT_EQ(frames().size(), 5u);
    EXPECT_EQ(frames().back(), zvbttool::hex_to_bytes(br::app_disconnect_packet));
    EXPECT_FALSE(chip->sound()->playing());
    EXPECT_TRUE(zvbttool::make_comsync_type(chip->port_name(), 115200)->open());   // the port was let go
}

// The line gone before the disconnect: the write fails.
TEST_F(AppModeItems, FailedDisconnectWrite)
{
    make_7450();
    // The line vanishes once the recording has taken its frames.
    auto sound = chip->sound();
    auto* line = &chip->pty();
    card->attach([sound, line] {
        zvsim::sound::audio_source s;
        s.generated = [line](std::uint64_t frame, int channel) {
            if (frame == 100000 && channel == 0)
                line->vanish();
            return 0.0;
        };
        return s;
    }());
    const auto result = run(7450, passing_params());
    EXPECT_EQ(br::errline_code_text(result), "7450-01");
    EXPECT_EQ(result.message, "app_disconnect() error");
    EXPECT_EQ(board->state().test_mode, 3);
}

TEST_F(AppModeItems, ToneGenOnAnotherKeyTouchesNoEepromNorBoard)
{
    make_7455(uart_key);
    const auto result = run(7455, passing_params());
    EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
    EXPECT_TRUE(board->log().empty());
    EXPECT_EQ(column("745500:ITEM NO"), "7455");
    EXPECT_EQ(column("745533:NOISE_UP_VAL"), "37.0000");
    EXPECT_EQ(chip->sound()->starts(), 1u);
    boost::lock_guard<boost::recursive_mutex> guard(chip->hci().mutex());
    EXPECT_EQ(chip->hci().chip().station_commands[op_tone], (byte_vector{0x01, 0x08}));
}

// The switch-over key records with 0x1B at 0x0D in application mode, and
// finds its old bytes and the board in its firmware mode after.
TEST_F(AppModeItems, ToneGenSwitchOver)
{
    make_7455(switch_key);
    set_chip_eeprom(0x1B, {0x42, 0x17});
    auto during = std::make_shared<std::optional<std::pair<byte_vector, int>>>();
    card->attach([this, during] {
        zvsim::sound::audio_source s;
        s.generated = [this, during](std::uint64_t, int) {
            if (!*during)
                *during = std::make_pair(chip_eeprom(0x1B, 2), board->state().test_mode);
            return 0.0;
        };
        return s;
    }());
    const auto result = run(7455, passing_params());
    EXPECT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
    ASSERT_TRUE(*during);
    EXPECT_EQ((*during)->first, (byte_vector{0x0D, 0x17}));
    EXPECT_EQ((*during)->second, 3);
    EXPECT_EQ(chip_eeprom(0x1B, 2), (byte_vector{0x42, 0x17}));
    EXPECT_NE(board->state().test_mode, 3);
    EXPECT_TRUE(dut->is_open());
}

TEST_F(AppModeItems, ToneGenFailures)
{
    struct row {
        const char* name;
        std::function<void(AppModeItems&)> arrange;
        const char* code;
        const char* text;
        bool restored;   // 0x1B back and the board out of application mode
    };
    const row rows[] = {
        {"EEPROM unread", [](AppModeItems& t) { t.chip->hci().inject(zv_test::status_fault(op_eeprom_read)); },
         "7455-01", "read EEPROM", true},
        {"EEPROM not written", [](AppModeItems& t) { t.chip->hci().inject(zv_test::status_fault(op_eeprom_write)); },
         "7455-01", "write eeporm", false},
        {"board refuses application mode", [](AppModeItems& t) { t.board->fail("SetTestMode"); }, "7455-04",
         "set wendmark power off", true},
        {"not reconnected in application mode",
         [](AppModeItems& t) { t.at_call("PowerOnCB(1,0)", 1, [&t] { t.refuse_resets(); }); }, "7455-90",
         "re-connect DUT", false},
        {"tone generator refused", [](AppModeItems& t) { t.chip->hci().inject(zv_test::status_fault(op_tone)); },
         "7455-01", "Tone Generation", true},
        {"recording failed", [](AppModeItems& t) { t.card->fail_read_at(0, -EIO); }, "7455-01",
         "run_audio_record() error", true},
        {"kept bytes not written back",
         [](AppModeItems& t) { t.chip->hci().inject(zv_test::status_fault(op_eeprom_write, 1)); }, "7455-03",
         "write eeporm", false},
        {"board refuses VODX mode",
         [](AppModeItems& t) { t.at_call("PowerOnCB(1,0)", 1, [&t] { t.board->fail("SetTestMode"); }); }, "7455-04",
         "set wendmark power on VODX mode", false},
        {"not reconnected after", [](AppModeItems& t) { t.at_call("PowerOnCB(1,0)", 2, [&t] { t.refuse_resets(); }); },
         "7455-01", "re-connect DUT", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make_7455(switch_key);
        set_chip_eeprom(0x1B, {0x42, 0x17});
        r.arrange(*this);
        const auto result = run(7455, passing_params());
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.text);
        if (r.restored) {
            chip->hci().clear_faults();
            EXPECT_EQ(chip_eeprom(0x1B, 2), (byte_vector{0x42, 0x17}));
            EXPECT_NE(board->state().test_mode, 3);
        }
    }
}

}  // namespace
