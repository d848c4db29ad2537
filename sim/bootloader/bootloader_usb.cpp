/*
 * Answers flash-port I/O control requests from the simulated protocol core on one worker thread.
 * submit() only checks the code and queues the request; run() takes requests off the front one at
 * a time, and serve() completes each one or fails it with ENODEV once the core has vanished. The
 * queue and the stop flag are shared under lock_, while the count of served requests is atomic and
 * read without it.
 */
#include "sim/bootloader/bootloader_usb.h"

#include <atomic>
#include <cerrno>
#include <deque>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

namespace zvsim {

using zvbttool::handle;
using zvbttool::platform::usb_request;

class bootloader_usb::backend : public zvbttool::platform::usb_backend {
public:
    explicit backend(std::shared_ptr<bootloader_core> core) : core_(std::move(core))
    {
        // Started in the body, when the members run() uses are all initialised.
        worker_ = boost::thread([this] { run(); });
    }

    ~backend() override
    {
        {
            boost::lock_guard<boost::mutex> guard(lock_);
            stop_ = true;
        }
        // lock_ is released before the join, because run() needs it to see stop_.
        changed_.notify_all();
        worker_.join();
    }

    int open_device() override { return core_->vanished() ? ENODEV : 0; }

    void submit(const handle<usb_request>& request) override
    {
        if (request->code != usb_ioctl_flashport) {
            request->fail(EINVAL);
            return;
        }
        {
            boost::lock_guard<boost::mutex> guard(lock_);
            queue_.push_back(request);
        }
        changed_.notify_all();
    }

    // The request is not taken out of queue_; if it still waits there, the worker pops and counts
    // it later.
    void cancel(const handle<usb_request>& request) override { request->fail(ECANCELED); }

    std::size_t served() const noexcept { return served_.load(); }

private:
    void run()
    {
        for (;;) {
            handle<usb_request> request;
            {
                boost::unique_lock<boost::mutex> guard(lock_);
                changed_.wait(guard, [this] { return stop_ || !queue_.empty(); });
                if (stop_) {
                    // Requests still queued at the stop are failed, so their hosts do not wait for
                    // a thread that has ended.
                    for (auto& r : queue_)
                        r->fail(ECANCELED);
                    return;
                }
                request = queue_.front();
                queue_.pop_front();
            }
            // Runs without lock_, so submit() can go on queueing while the core is busy with a
            // slow answer.
            serve(request);
            ++served_;
        }
    }

    void serve(const handle<usb_request>& request)
    {
        if (request->abandoned())
            return;
        zvbttool::byte_vector reply;
        if (!core_->usb_request(request->input.data(), request->input.size(), reply)) {
            request->fail(ENODEV);
            return;
        }
        request->complete(std::move(reply));
    }


    std::shared_ptr<bootloader_core> core_;
    boost::mutex lock_;
    boost::condition_variable changed_;
    std::deque<handle<usb_request>> queue_;
    bool stop_ = false;
    std::atomic<std::size_t> served_{0};
    boost::thread worker_;
};

bootloader_usb::bootloader_usb(bootloader_config config, unsigned index)
    : core_(std::make_shared<bootloader_core>(config)), index_(index), backend_(new backend(core_))
{
    zvbttool::platform::register_usb_backend(index_, backend_);
}

bootloader_usb::~bootloader_usb() { zvbttool::platform::register_usb_backend(index_, nullptr); }

std::size_t bootloader_usb::served() const noexcept { return backend_->served(); }

}  // namespace zvsim
