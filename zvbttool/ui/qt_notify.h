#pragma once
// The notify seam of the Qt windows: a post from any thread becomes a queued
// call of the handler on the thread of the context object (the window
// thread). Posts to a context that is gone are dropped by Qt.

#include <QObject>

#include <functional>

#include "zvbttool/platform/notify.h"
#include "zvbttool/ui/post_call.h"

namespace zvbttool::ui {

class qt_notify_target final : public zvbttool::platform::notify_target {
public:
    using handler_type = std::function<void(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam)>;

    qt_notify_target(QObject* context, handler_type handler) : context_(context), handler_(std::move(handler)) {}

    void post(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) override
    {
        post_call(context_, [handler = handler_, id, wparam, lparam] { handler(id, wparam, lparam); });
    }

private:
    QObject* context_;
    handler_type handler_;
};

}  // namespace zvbttool::ui
