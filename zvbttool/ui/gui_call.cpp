#include "zvbttool/ui/gui_call.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace zvbttool::ui {

void gui_call(QObject* context, const std::function<void()>& fn)
{
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

}  // namespace zvbttool::ui
