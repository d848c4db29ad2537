/*
 * Sleeps on two descriptors, an inotify queue and an eventfd, and turns each finished start file
 * in a site folder into a call back with that site's number. The constructor makes both
 * descriptors and the folder watches before it starts the thread, so run() reads them without a
 * lock. The destructor signals the eventfd, joins the thread and closes the descriptors after
 * that, so run() never polls a closed one.
 */
#include "sim/station/placement_watch.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "sim/handler/pkx_ats_player.h"

namespace zvsim {

namespace {

std::system_error watch_error(const std::string& operation)
{
    return std::system_error(errno, std::generic_category(), operation);
}

}  // namespace

placement_watch::placement_watch(const std::filesystem::path& ats_folder, placed_type placed)
    : placed(std::move(placed))
{
    events_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (events_fd < 0)
        throw watch_error("cannot watch " + ats_folder.string() + " (inotify)");
    stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd < 0) {
        // The error is built before the clean-up, because close() may overwrite errno.
        const std::system_error failure = watch_error("cannot watch " + ats_folder.string() + " (eventfd)");
        ::close(events_fd);
        throw failure;
    }
    for (int site = 1; site <= 2; ++site) {
        const std::filesystem::path folder = ats_folder / ("SITE" + std::to_string(site));
        site_watches[site - 1] =
            ::inotify_add_watch(events_fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW);
        // A site folder that is a link is left alone, as the handler leaves it.
        if (site_watches[site - 1] < 0 && errno != ENOTDIR) {
            const std::system_error failure = watch_error("cannot watch " + folder.string());
            ::close(stop_fd);
            ::close(events_fd);
            throw failure;
        }
    }
    thread = std::thread([this] { run(); });
}

placement_watch::~placement_watch()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_fd, &one, sizeof one);
    thread.join();
    ::close(stop_fd);
    ::close(events_fd);
}

void placement_watch::run()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{events_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Stop is looked at before the queue, so placements still queued at the end are dropped.
        if (fds[1].revents != 0)
            return;
        const ssize_t got = ::read(events_fd, buffer, sizeof buffer);
        if (got <= 0)
            continue;
        // One read can return several records of varying length: a 16-byte header with a name
        // field of 16 moves on 32 bytes.
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            // The length test comes first: a queue overflow record has no name, and its wd of -1
            // would match a site left unwatched.
            if (event->len == 0 || std::strcmp(event->name, handler::ats_start_file) != 0)
                continue;
            for (int site = 1; site <= 2; ++site)
                if (event->wd == site_watches[site - 1])
                    placed(site);
        }
    }
}

}  // namespace zvsim
