/*
 * Brings close signals into Qt's event loop: the platform layer supplies a descriptor, and a
 * notifier owned by the window calls the handler when it becomes readable.
 */
#include "zvbttool/ui/close_signals.h"

#include <QObject>
#include <QSocketNotifier>

#include <utility>

#include "zvbttool/platform/close_signals.h"

namespace zvbttool::ui {

bool on_close_signal(QObject* owner, std::function<void(int signal)> handler)
{
    const int fd = platform::install_close_signals();
    if (fd < 0)
        return false;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [fd, handler = std::move(handler)] {
        // A zero means no signal was taken, so the handler is not called.
        if (const int number = platform::take_close_signal(fd))
            handler(number);
    });
    return true;
}

}  // namespace zvbttool::ui
