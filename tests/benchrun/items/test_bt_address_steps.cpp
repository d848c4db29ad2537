// The Bluetooth address check before power-on and the write near the end of
// the run: the range count shared by the sites, each source, the read-back
// and the count given back however the run ends.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "benchrun/core/bt_address.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "support/dut_on_vdut.h"
#include "support/eventually.h"
#include "support/file_size_limit.h"
#include "support/fixed_version_date.h"
#include "support/program_identity_scope.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/chips/eflash_dut.h"
#include "zvbttool/platform/settings_store.h"

namespace br = zvbttool::benchrun;
using zvbttool::byte_vector;
using zvbttool::handle;

namespace test_bt_address_steps {

constexpr std::uint64_t range_start = 0x001122330010ull;
constexpr std::uint16_t address_at = 0x0040;

// A DUT that keeps its address at a fixed EEPROM place.
class address_dut : public zvbttool::zvbtdev::dutbase_type {
public:
    address_dut(const std::wstring& port, std::uint32_t key, std::uint32_t baud) : dutbase_type(port, key, baud) {}
    zvbttool::zvbtdev::item_location eeprom_item_location(int item) override
    {
        if (item == 1003)
            return {address_at, address_length};
        return {};
    }
    std::uint32_t address_length = 6;
};

class AddressSteps : public zv_test::tester_test {
protected:
    AddressSteps()
    {
        br::bt_addresses_in_use() = 0;
        set_range(range_start, 2);
    }
    ~AddressSteps() override { EXPECT_EQ(br::bt_addresses_in_use().load(), 0); }

    static void set_range(std::uint64_t start, std::uint32_t count)
    {
        zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 0);
        zvbttool::dc_set_size(br::SIZE_BTADDR_COUNT, count);
        zvbttool::dc_set_size64(br::SI64_BTADDR_START_ADDR, start);
        EXPECT_EQ(br::apply_bd_address_range(start, count), "");
    }
    handle<br::tester> site(int number, std::uint64_t operator_address = ~0ull, address_dut* on = nullptr)
    {
        br::site_run_config config;
        config.operator_address = operator_address;
        handle<br::tester> made(
            new br::tester(number, config, handle<zvbttool::zvbtdev::dutbase_type>(on != nullptr ? on : &dut), {}, {}));
        br::register_items(*made);
        return made;
    }
    byte_vector stored_address() { return stored_address(device); }
    static byte_vector stored_address(zv_test::dut_on_vdut<address_dut>& on)
    {
        byte_vector out;
        on.with_chip([&](zvsim::vdut::chip_state& s) { out.assign(s.eeprom.begin() + address_at, s.eeprom.begin() + address_at + 6); });
        return out;
    }

    zv_test::dut_on_vdut<address_dut> device{0x00108002};
    address_dut& dut = device.dut();
    const br::errline_type failed_run{1234, 5, "DUT failed"};
};

// The address check of a DUT on a thread of its own.
std::future<br::errline_type> check_on_its_own(br::tester& t)
{
    return std::async(std::launch::async, [&t] { return t.extitem_chk_btaddress(0, "", {}); });
}

// Whether the check waits (and has not answered) once it is seen waiting.
bool waits(std::future<br::errline_type>& check)
{
    return zv_test::eventually([] { return br::bt_address_waiters().load() == 1; }) &&
           check.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
}

// Two sites hold the range's two addresses: a third DUT's check waits for
// their outcome, and fails only once both passed, with one alarm that names
// the range.
TEST_F(AddressSteps, RangeOfTwoServesTwoSitesInProgressAndRefusesAThirdOnceBothPassed)
{
    zv_test::dut_on_vdut<address_dut> second{0x00108002};
    auto a = site(1), b = site(2, ~0ull, &second.dut()), c = site(1);
    EXPECT_FALSE(a->extitem_chk_btaddress(0, "", {}).failed);
    EXPECT_FALSE(b->extitem_chk_btaddress(0, "", {}).failed);
    EXPECT_EQ(br::bt_addresses_in_use().load(), 2);
    auto check_c = check_on_its_own(*c);
    ASSERT_TRUE(waits(check_c)) << br::errline_code_text(check_c.get());

    EXPECT_FALSE(a->extitem_wri_btaddr(9999, "", {}).failed);
    EXPECT_EQ(stored_address(), zv_test::hex("10 00 33 22 11 00"));
    EXPECT_EQ(a->run_address, range_start);
    EXPECT_TRUE(a->settings.eeprom_written);
    EXPECT_EQ(a->get_result_value("XXXXXX_CTRL_BTADDR", br::kind_text), "0000073588211728");
    EXPECT_EQ(br::bt_addresses_in_use().load(), 1);
    a->update_dc_counters(true);
    EXPECT_FALSE(b->extitem_wri_btaddr(9999, "", {}).failed);
    EXPECT_EQ(b->run_address, range_start + 1);
    EXPECT_EQ(check_c.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "b's run goes on";
    b->update_dc_counters(true);

    const auto third = check_c.get();
    EXPECT_EQ(br::errline_code_text(third), "0000-02");
    EXPECT_EQ(third.message, "BD_ADDR not enough");
    EXPECT_EQ(br::bt_addresses_in_use().load(), 1);
    // The line stops with one alarm that names the range.
    EXPECT_EQ(br::the_station_hold().range_alarm(),
              std::string("No Bluetooth address is left for the DUT in the range 00:11:22:33:00:10 to "
                          "00:11:22:33:00:11\n") +
                  br::text_range_alarm_end);
    EXPECT_TRUE(br::the_station_hold().holds_runs());
    // The third DUT's write step gives its count back without writing: a
    // failed incoming result still lowers the count.
    EXPECT_EQ(c->extitem_wri_btaddr(9999, "", third).code, 2);
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);
}

// Holds the chip's EEPROM writes until the test opens it, and says when one
// is held (the write's address is taken by then).
struct write_gate {
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;

    // Wraps the chip's EEPROM write; the chip keeps the gate while it may serve one.
    static std::shared_ptr<write_gate> on(zvsim::vdut::controller& chip)
    {
        auto gate = std::make_shared<write_gate>();
        auto served = chip.handler(0xFC27);
        chip.set_handler(0xFC27, [gate, served](zvsim::vdut::controller& c, const zvsim::vdut::hci_command& cmd) {
            std::unique_lock<std::mutex> guard(gate->lock);
            gate->reached = true;
            gate->changed.notify_all();
            gate->changed.wait(guard, [&] { return gate->open; });
            guard.unlock();
            return served(c, cmd);
        });
        return gate;
    }
    // False when no write came within the (generous) limit.
    bool wait_reached()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [this] { return reached; });
    }
    void release()
    {
        const std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
};

// Whether a thread sleeps waiting for the held mutex: glibc marks the mutex
// word 2 before a locker goes to sleep on it.
bool has_sleeper(std::mutex& held)
{
    return __atomic_load_n(&held.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) == 2;
}

TEST_F(AddressSteps, CheckWaitsForAWriteThatHasTakenItsAddress)
{
    zv_test::dut_on_vdut<address_dut> second{0x00108002};
    auto a = site(1), b = site(2, ~0ull, &second.dut());
    ASSERT_FALSE(a->extitem_chk_btaddress(0, "", {}).failed);

    // a's write has taken the range's first address and is still writing it.
    const auto gate = write_gate::on(device.chip());
    auto a_write = std::async(std::launch::async, [&] { return a->extitem_wri_btaddr(9999, "", {}); });
    if (!gate->wait_reached()) {
        gate->release();
        FAIL() << "a's write never reached the chip: " << br::errline_code_text(a_write.get());
    }

    // b's check must wait for a's write to give its count back: a check that
    // ran now would count a twice and find the range used up. The write is
    // let go once b's check has returned or sleeps on the address lock.
    auto b_check = std::async(std::launch::async, [&] { return b->extitem_chk_btaddress(0, "", {}); });
    const bool settled = zv_test::eventually([&] {
        return b_check.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               has_sleeper(br::bt_address_mutex());
    });
    gate->release();
    const br::errline_type a_result = a_write.get();
    const br::errline_type b_result = b_check.get();
    EXPECT_TRUE(settled);
    EXPECT_FALSE(a_result.failed) << br::errline_code_text(a_result);
    EXPECT_FALSE(b_result.failed) << br::errline_code_text(b_result) << " " << b_result.message;
    EXPECT_EQ(br::bt_addresses_in_use().load(), 1);

    const br::errline_type b_write = b->extitem_wri_btaddr(9999, "", b_result);
    EXPECT_FALSE(b_write.failed) << br::errline_code_text(b_write);
    // Both addresses of the range went to a DUT, one each.
    EXPECT_EQ(a->run_address, range_start);
    EXPECT_EQ(b->run_address, range_start + 1);
    EXPECT_EQ(stored_address(), zv_test::hex("10 00 33 22 11 00"));
    EXPECT_EQ(stored_address(second), zv_test::hex("11 00 33 22 11 00"));
    EXPECT_EQ(br::the_station_hold().range_alarm(), "");
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);
}

// A range of one address at its end. Whenever the only address is held by
// another run that has not ended, past its check or written and not yet
// committed, the check waits for that run's outcome: the address that comes
// back goes to the waiting DUT; the line stops only when it is gone for good.
TEST_F(AddressSteps, TheLastAddressHeldByARunningDutIsWaitedForAndGoesToTheNextDut)
{
    set_range(range_start, 1);
    // A failed DUT's address is free again at once.
    auto first = site(1);
    ASSERT_FALSE(first->extitem_chk_btaddress(0, "", {}).failed);
    ASSERT_FALSE(first->extitem_wri_btaddr(9999, "", {}).failed);
    first->update_dc_counters(false);
    auto after_failure = site(2);
    const br::errline_type free_again = after_failure->extitem_chk_btaddress(0, "", {});
    ASSERT_FALSE(free_again.failed) << br::errline_code_text(free_again) << " with the given-back address free";

    // Site 2's DUT is past its check and has not written (the address is
    // reserved for it): site 1's check waits, and gets the address when that
    // DUT fails before its write.
    auto a = site(1);
    auto check_a = check_on_its_own(*a);
    ASSERT_TRUE(waits(check_a)) << br::errline_code_text(check_a.get());
    EXPECT_EQ(br::the_station_hold().range_alarm(), "");
    EXPECT_EQ(after_failure->extitem_wri_btaddr(9999, "", failed_run).code, 5);
    const br::errline_type a_checked = check_a.get();
    EXPECT_FALSE(a_checked.failed) << br::errline_code_text(a_checked);
    ASSERT_FALSE(a->extitem_wri_btaddr(9999, "", {}).failed);
    EXPECT_EQ(a->run_address, range_start);

    // a's DUT has its address written and its run goes on: site 2's check
    // waits, and gets the address when a's DUT fails later.
    auto b = site(2);
    auto check_b = check_on_its_own(*b);
    ASSERT_TRUE(waits(check_b)) << br::errline_code_text(check_b.get());
    a->update_dc_counters(false);
    const br::errline_type b_checked = check_b.get();
    EXPECT_FALSE(b_checked.failed) << br::errline_code_text(b_checked);
    ASSERT_FALSE(b->extitem_wri_btaddr(9999, "", {}).failed);
    EXPECT_EQ(b->run_address, range_start);
    EXPECT_EQ(br::the_station_hold().range_alarm(), "");

    // b's DUT passes: its address is gone for good, and only now the next
    // DUT fails 0000-02 and the line stops.
    auto c = site(1);
    auto check_c = check_on_its_own(*c);
    ASSERT_TRUE(waits(check_c)) << br::errline_code_text(check_c.get());
    b->update_dc_counters(true);
    const br::errline_type c_checked = check_c.get();
    EXPECT_EQ(br::errline_code_text(c_checked), "0000-02");
    EXPECT_NE(br::the_station_hold().range_alarm(), "");
    EXPECT_EQ(c->extitem_wri_btaddr(9999, "", c_checked).code, 2);
    EXPECT_EQ(br::bt_address_waiters().load(), 0);
}

// A tester stopped while its check waits (what its destructor does) gives
// up the wait at once, holds no address and raises no alarm.
TEST_F(AddressSteps, AStoppedTesterGivesUpTheWait)
{
    set_range(range_start, 1);
    auto holder = site(2);
    ASSERT_FALSE(holder->extitem_chk_btaddress(0, "", {}).failed);
    auto waiting = site(1);
    auto check = check_on_its_own(*waiting);
    ASSERT_TRUE(waits(check)) << br::errline_code_text(check.get());
    waiting->stop_flag = true;
    br::wake_bt_address_waiters();
    EXPECT_FALSE(check.get().failed);
    EXPECT_EQ(br::bt_addresses_in_use().load(), 1) << "only the holder's address";
    EXPECT_EQ(br::the_station_hold().range_alarm(), "");
    EXPECT_EQ(holder->extitem_wri_btaddr(9999, "", failed_run).code, 5);
}

TEST_F(AddressSteps, CheckStepBySourceAndItsFailures)
{
    struct check_case {
        std::uint32_t mode;
        std::uint64_t operator_address;
        const char* code_text;
        const char* message;
    } cases[] = {
        {1, ~0ull, "0000-97", "NOT support this mode"},
        {2, ~0ull, "", ""},
        {3, ~0ull, "", ""},
        {4, ~0ull, "0000-97", "get BD_ADDR current from DCenter"},
        {5, ~0ull, "", ""},
        {6, ~0ull, "", ""},
        {7, ~0ull, "0000-02", "BD_ADDR not enough"},
        {7, 0x1234, "", ""},
        {8, ~0ull, "0000-97", "get BD_ADDR current from DCenter"},
    };
    zvbttool::dc_set_size64(br::SI64_BTADDR_FIXED_ADDR, 0x223344556677ull);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, c.mode);
        const auto result = site(1, c.operator_address)->extitem_chk_btaddress(0, "", {});
        EXPECT_EQ(br::errline_code_text(result), c.code_text);
        EXPECT_EQ(result.message, c.message);
    }
    EXPECT_EQ(br::the_station_hold().range_alarm(), "") << "a handler that owes an address uses up no range";
    zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 5);
    zvbttool::dc_remove_element(br::SI64_BTADDR_FIXED_ADDR);
    EXPECT_EQ(site(1)->extitem_chk_btaddress(0, "", {}).message, "get BD_ADDR fixed from DCenter");
    zvbttool::dc_remove_element(br::SIZE_BTADDR_TYPE);
    EXPECT_EQ(site(1)->extitem_chk_btaddress(0, "", {}).message, "get BD_ADDR type from DCenter");
    EXPECT_EQ(site(1)->extitem_wri_btaddr(9999, "", {}).message, "get BD_ADDR type from DCenter");
    // A station that never applied a range has none to count from.
    std::filesystem::remove(zvbttool::platform::settings_store_file());
    br::reset_station_store_for_tests();
    zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 0);
    EXPECT_EQ(site(1)->extitem_chk_btaddress(0, "", {}).message, "get BD_ADDR count from DCenter");
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);
}

// The address is the DUT's only once the settings file holds it as given: a
// save that fails writes no address into the DUT, fails it and holds the
// line with an alarm naming the file and why, until an APPLY saves again.
TEST_F(AddressSteps, AnAddressTheSettingsFileDoesNotTakeIsGivenToNoDut)
{
    const byte_vector before = stored_address();
    auto t = site(1);
    EXPECT_FALSE(t->extitem_chk_btaddress(0, "", {}).failed);
    br::errline_type written;
    {
        zv_test::file_size_limit limit(16);
        written = t->extitem_wri_btaddr(9999, "", {});
    }
    const std::string why = "Cannot save the Bluetooth address given to " +
                            zvbttool::platform::settings_store_file().string() + ": File too large";
    EXPECT_EQ(br::errline_code_text(written), "0000-97");
    EXPECT_EQ(written.message, why);
    EXPECT_EQ(stored_address(), before);
    EXPECT_EQ(t->run_address, 0u);
    EXPECT_EQ(br::the_station_hold().log_alarm(), why + "\n" + br::text_address_save_alarm_end);
    EXPECT_TRUE(br::the_station_hold().holds_runs());
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);

    // Saved again, the next DUT gets the address no DUT got.
    EXPECT_FALSE(t->extitem_chk_btaddress(0, "", {}).failed);
    EXPECT_FALSE(t->extitem_wri_btaddr(9999, "", {}).failed);
    EXPECT_EQ(t->run_address, range_start);
}

// The used-up alarm names the range as applied, up to its last address, also
// at the end of the address space.
TEST_F(AddressSteps, TheUsedUpAlarmNamesTheRangeUpToItsLastAddress)
{
    set_range(0xFFFFFFFFFFFEull, 2);
    for (const std::uint64_t address : {0xFFFFFFFFFFFEull, 0xFFFFFFFFFFFFull}) {
        auto t = site(1);
        EXPECT_FALSE(t->extitem_chk_btaddress(0, "", {}).failed);
        EXPECT_FALSE(t->extitem_wri_btaddr(9999, "", {}).failed);
        EXPECT_EQ(t->run_address, address);
        t->update_dc_counters(true);
    }
    auto t = site(1);
    EXPECT_EQ(br::errline_code_text(t->extitem_chk_btaddress(0, "", {})), "0000-02");
    EXPECT_EQ(br::the_station_hold().range_alarm(),
              std::string("No Bluetooth address is left for the DUT in the range FF:FF:FF:FF:FF:FE to "
                          "FF:FF:FF:FF:FF:FF\n") +
                  br::text_range_alarm_end);
    (void)t->extitem_wri_btaddr(9999, "", failed_run);   // gives the count back
}

TEST_F(AddressSteps, WriteStepBySource)
{
    struct write_case {
        std::uint32_t mode;
        std::uint64_t operator_address;
        bool check;
        const char* code_text;
        const char* stored;   // "" unchanged
    } cases[] = {
        {2, 0x00AABBCCDDEEull, false, "", "EE DD CC BB AA 00"},
        {2, ~0ull, false, "", "FF FF FF FF FF FF"},
        {7, 0x000102030405ull, false, "", "05 04 03 02 01 00"},
        {5, ~0ull, false, "", "77 66 55 44 33 22"},
        {3, 0x000102030405ull, false, "", ""},
        {3, 0x000102030405ull, true, "", ""},
        {3, 0x00FFFFFF0000ull, true, "0000-20", ""},
        {1, ~0ull, false, "0000-97", ""},
        {4, ~0ull, false, "0000-97", ""},
    };
    zvbttool::dc_set_size64(br::SI64_BTADDR_FIXED_ADDR, 0x223344556677ull);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.check);
        device.with_chip([](zvsim::vdut::chip_state& s) {
            const byte_vector held = zv_test::hex("05 04 03 02 01 00");
            std::copy(held.begin(), held.end(), s.eeprom.begin() + address_at);
        });
        zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, c.mode);
        zvbttool::dc_set_bool(br::BOOL_BTADDR_ENABLE_CHECK_ADDR, c.check);
        auto t = site(1, c.operator_address);
        const auto result = t->extitem_wri_btaddr(9999, "", {});
        EXPECT_EQ(br::errline_code_text(result), c.code_text);
        EXPECT_EQ(stored_address(), zv_test::hex(*c.stored ? c.stored : "05 04 03 02 01 00"));
        if (!result.failed) {
            EXPECT_EQ(t->run_address, [&] {
                std::uint64_t a = 0;
                for (int i = 5; i >= 0; --i)
                    a = a << 8 | stored_address()[i];
                return a;
            }());
        }
    }
}

TEST_F(AddressSteps, WriteFailuresGiveCode10AndTheCountBack)
{
    // The DUT acknowledges the write but keeps its old address.
    device.chip().set_handler(0xFC27, [](zvsim::vdut::controller&, const zvsim::vdut::hci_command&)
                                          -> std::optional<byte_vector> { return byte_vector{0x00}; });
    auto t = site(1);
    EXPECT_FALSE(t->extitem_chk_btaddress(0, "", {}).failed);
    EXPECT_EQ(br::errline_code_text(t->extitem_wri_btaddr(9999, "", {})), "0000-10");
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);

    dut.address_length = 8;
    const auto wrong_item = t->extitem_wri_btaddr(9999, "", {});
    EXPECT_EQ(wrong_item.message, "get BD_ADDR length NOT equal 6");
    EXPECT_EQ(br::bt_addresses_in_use().load(), -1);
    br::bt_addresses_in_use() = 0;

    // A site without a DUT fails after its count bookkeeping.
    handle<br::tester> no_dut(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*no_dut);
    EXPECT_FALSE(no_dut->extitem_chk_btaddress(0, "", {}).failed);
    EXPECT_EQ(no_dut->extitem_wri_btaddr(9999, "", {}).message, "get DUT point");
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);
}

TEST_F(AddressSteps, RunStoppedBeforeTheWriteGivesTheCountBack)
{
    auto t = site(1);
    EXPECT_FALSE(t->extitem_chk_btaddress(0, "", {}).failed);
    EXPECT_EQ(br::bt_addresses_in_use().load(), 1);
    t->reset_run_state();
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);
    t->reset_run_state();
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);
}

}  // namespace

namespace test_bt_address_steps {

using eflash_on_vdut = zv_test::dut_on_vdut<zvbttool::zvbtdev::eflash_dut_type>;
constexpr std::uint32_t key_102 = 0x07C0A01E;

class EflashAddress : public zv_test::tester_test {
protected:
    EflashAddress()
    {
        br::bt_addresses_in_use() = 0;
        zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 2);
    }
    handle<br::tester> site(eflash_on_vdut& d)
    {
        br::site_run_config config;
        config.operator_address = 0x00A1B2C3D4E5ull;
        handle<br::tester> made(
            new br::tester(1, config, handle<zvbttool::zvbtdev::dutbase_type>(&d.dut()), {}, {}));
        br::register_items(*made);
        return made;
    }
    zv_test::fixed_version_date fixed{"1.2.3.4", {2024, 7, 15}};
};

TEST_F(EflashAddress, CommitsTheAddressUnderTheStationOnly)
{
    {
        zv_test::program_identity_scope as(zvbttool::program_identity::benchrun);
        eflash_on_vdut d(key_102);
        ASSERT_TRUE(d.dut().ef_block().set_ft_mp_flow(1, 7));
        auto t = site(d);
        const auto result = t->extitem_wri_btaddr(9999, "", {});
        EXPECT_FALSE(result.failed) << br::errline_code_text(result);
        EXPECT_EQ(t->run_address, 0x00A1B2C3D4E5ull);
        // The committed block holds the address and the station's flow mark.
        ASSERT_TRUE(d.dut().read_ib_ef_from_dut(std::uint64_t{1000}));
        std::uint8_t mp = 0;
        std::uint8_t ft = 0;
        ASSERT_TRUE(d.dut().get_ft_mp_flow_from_ib_ef_buf(mp, ft));
        EXPECT_EQ(mp, 2);
        byte_vector address;
        ASSERT_TRUE(d.dut().get_bd_addr_from_ib_ef_buf(address));
        EXPECT_EQ(address, zv_test::hex("E5 D4 C3 B2 A1 00"));
    }
    {
        zv_test::program_identity_scope as(zvbttool::program_identity::none);
        eflash_on_vdut d(key_102);
        ASSERT_TRUE(d.dut().ef_block().set_ft_mp_flow(1, 7));
        auto t = site(d);
        EXPECT_EQ(br::errline_code_text(t->extitem_wri_btaddr(9999, "", {})), "0000-10");
        d.with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.images.eflash_erases, 0u); });
    }
}

}  // namespace
