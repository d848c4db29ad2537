// The USB driver seam with an in-process backend: opening by index, I/O
// controls that complete at once or later, time limits, the wait hook,
// cancellation from another thread and a backend that ignores a cancel.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "zvbttool/platform/usb_driver.h"

namespace test_usb_driver {

using zvbttool::byte_vector;
using zvbttool::handle;
using zvbttool::platform::usb_backend;
using zvbttool::platform::usb_device;
using zvbttool::platform::usb_request;
using clock_type = std::chrono::steady_clock;

// Echo finishes a request inside submit. The other two keep it pending and differ only on cancel:
// hold then fails the request, ignore_cancel leaves it unfinished.
enum class answer_mode { answer_mode_echo, answer_mode_hold, answer_mode_ignore_cancel };

// Echoes the input reversed at once, or holds every request until finished by hand.
class test_backend : public usb_backend {
public:
    answer_mode mode = answer_mode::answer_mode_echo;
    // A nonzero errno value here is what open_device returns, and such an attempt is not counted
    // in opens.
    int refuse_open = 0;
    std::atomic<int> opens{0};
    std::atomic<int> cancels{0};
    // A plain handle written by the submitting thread; another thread may read it only after
    // seeing has_held true.
    handle<usb_request> held;
    std::atomic<bool> has_held{false};   // set once held is assigned

    int open_device() override
    {
        if (refuse_open != 0)
            return refuse_open;
        ++opens;
        return 0;
    }
    void submit(const handle<usb_request>& request) override
    {
        if (mode != answer_mode::answer_mode_echo) {
            // The handle is stored before the flag is raised, so a thread that sees the flag also
            // sees the finished assignment.
            held = request;
            has_held = true;
            return;
        }
        // The answer is the input backwards plus the low byte of the code: 1, 2, 3 with code
        // 0x22000C gives 3, 2, 1, 0x0C. It therefore shows that both input and code arrived.
        byte_vector out(request->input.rbegin(), request->input.rend());
        out.push_back(static_cast<std::uint8_t>(request->code & 0xFF));
        request->complete(out);
    }
    void cancel(const handle<usb_request>& request) override
    {
        // Counted in every mode, so a test can tell that the cancel arrived even when it is
        // ignored.
        ++cancels;
        if (mode != answer_mode::answer_mode_ignore_cancel)
            request->fail(ECANCELED);
    }
};

// Registers the backend at index 5 for each test and clears that entry afterwards, so no test
// meets the backend of another. A test sets mode or refuse_open on the backend before it opens the
// device.
class usb_driver_test : public ::testing::Test {
protected:
    void SetUp() override { zvbttool::platform::register_usb_backend(5, backend); }
    void TearDown() override { zvbttool::platform::register_usb_backend(5, nullptr); }

    handle<test_backend> backend{new test_backend};
    usb_device device;
};

TEST(usb_driver, node_path_and_missing_index)
{
    EXPECT_EQ(zvbttool::platform::usb_node_path(0), "/dev/fbtusb00");
    EXPECT_EQ(zvbttool::platform::usb_node_path(12), "/dev/fbtusb12");
    usb_device device;
    // Nothing is registered at index 77, so the open reports ENOENT and the device stays closed.
    EXPECT_EQ(device.open(77), ENOENT);
    EXPECT_FALSE(device.is_open());
    std::uint8_t out[4];
    // On a closed device the error arrives in the result's error field, as it does for a failed
    // request.
    EXPECT_EQ(device.io_control(0x220008, nullptr, 0, out, sizeof out, 10).error, EBADF);
}

TEST_F(usb_driver_test, opens_the_registered_backend_or_reports_its_refusal)
{
    backend->refuse_open = EBUSY;
    EXPECT_EQ(device.open(5), EBUSY);
    EXPECT_FALSE(device.is_open());
    backend->refuse_open = 0;
    // The same device object opens after a refusal, and opens reads 1 because the refused attempt
    // was not counted.
    EXPECT_EQ(device.open(5), 0);
    EXPECT_EQ(device.index(), 5);
    EXPECT_EQ(backend->opens.load(), 1);
    device.close();
    EXPECT_FALSE(device.is_open());
    EXPECT_EQ(device.index(), -1);
}

TEST_F(usb_driver_test, any_code_passes_input_and_output_cut_to_the_buffer)
{
    ASSERT_EQ(device.open(5), 0);
    const byte_vector in{1, 2, 3};
    std::uint8_t out[8] = {};
    auto r = device.io_control(0x22000C, in.data(), in.size(), out, sizeof out, 100);
    EXPECT_EQ(r.error, 0);
    ASSERT_EQ(r.transferred, 4u);
    EXPECT_EQ(byte_vector(out, out + 4), (byte_vector{3, 2, 1, 0x0C}));
    std::uint8_t small[2] = {};
    // The backend answers with four bytes but two fit: the rest is dropped, transferred says 2,
    // and this is no error. With a null buffer of size 0 the same request succeeds with 0
    // transferred.
    r = device.io_control(0x220004, in.data(), in.size(), small, sizeof small, 100);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.transferred, 2u);
    r = device.io_control(0x220004, in.data(), in.size(), nullptr, 0, 100);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.transferred, 0u);
}

TEST_F(usb_driver_test, a_request_finished_later_by_the_backend_completes)
{
    backend->mode = answer_mode::answer_mode_hold;
    ASSERT_EQ(device.open(5), 0);
    // Waits until the request is held, then 30 ms more, so that the completion comes after submit
    // has returned instead of within it.
    std::thread finisher([&] {
        zv_test::eventually([&] { return backend->has_held.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        backend->held->complete({0xAA, 0xBB});
    });
    std::uint8_t out[4] = {};
    const auto r = device.io_control(0x220008, nullptr, 0, out, sizeof out, zvbttool::platform::usb_wait_forever);
    finisher.join();
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(byte_vector(out, out + r.transferred), (byte_vector{0xAA, 0xBB}));
}

TEST_F(usb_driver_test, time_limit_cancels_at_the_backend)
{
    backend->mode = answer_mode::answer_mode_hold;
    ASSERT_EQ(device.open(5), 0);
    std::uint8_t out[4];
    const auto start = clock_type::now();
    const auto r = device.io_control(0x220008, nullptr, 0, out, sizeof out, 40);
    // The backend fails the cancelled request with ECANCELED, yet the caller gets ETIMEDOUT: the
    // reason for giving up wins over the backend's answer.
    EXPECT_EQ(r.error, ETIMEDOUT);
    EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(40));
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(5));   // ended, not waited for ever
    EXPECT_EQ(backend->cancels.load(), 1);
    EXPECT_TRUE(backend->held->abandoned());
}

TEST_F(usb_driver_test, hook_runs_every_slice_and_its_false_abandons)
{
    backend->mode = answer_mode::answer_mode_hold;
    ASSERT_EQ(device.open(5), 0);
    int calls = 0;
    std::uint8_t out[4];
    const auto start = clock_type::now();
    // The hook returns true twice and false on the third call, which ends a wait that has no time
    // limit of its own. Three calls must take at least 250 ms, so the hook is paced by the wait
    // and not called in a tight loop.
    const auto r = device.io_control(0x220008, nullptr, 0, out, sizeof out, zvbttool::platform::usb_wait_forever,
                                     [&] { return ++calls < 3; });
    const auto spent = clock_type::now() - start;
    EXPECT_EQ(r.error, ECANCELED);
    EXPECT_EQ(calls, 3);
    EXPECT_GE(spent, std::chrono::milliseconds(250));
    EXPECT_LT(spent, std::chrono::seconds(5));
}

TEST_F(usb_driver_test, cancel_from_another_thread_ends_the_wait)
{
    backend->mode = answer_mode::answer_mode_hold;
    ASSERT_EQ(device.open(5), 0);
    // The cancel is sent only once the backend holds the request, so it meets a request in flight
    // and not an idle device.
    std::thread canceller([&] {
        zv_test::eventually([&] { return backend->has_held.load(); });
        device.cancel();
    });
    std::uint8_t out[4];
    const auto start = clock_type::now();
    const auto r = device.io_control(0x220008, nullptr, 0, out, sizeof out, zvbttool::platform::usb_wait_forever);
    canceller.join();
    EXPECT_EQ(r.error, ECANCELED);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(5));   // ended, not waited for ever
}

TEST_F(usb_driver_test, a_backend_that_ignores_the_cancel_holds_the_caller_only_briefly)
{
    backend->mode = answer_mode::answer_mode_ignore_cancel;
    ASSERT_EQ(device.open(5), 0);
    std::uint8_t out[4];
    const auto start = clock_type::now();
    const auto r = device.io_control(0x220008, nullptr, 0, out, sizeof out, 20);
    EXPECT_EQ(r.error, ETIMEDOUT);
    // The backend never finishes this request, so the caller has to give up by itself. The bound
    // is the 20 ms limit, twice the cancel grace and 100 ms of slack for scheduling.
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(20 + 2 * zvbttool::platform::usb_cancel_grace_ms + 100));
    // A late completion is ignored: the request was finished by the seam.
    EXPECT_FALSE(backend->held->complete({1}));
}

}  // namespace
