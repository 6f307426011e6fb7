#include "HandOver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>

bool OnUiThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void HandOver(const std::function<void()> &fn)
{
    if (OnUiThread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    // Exceptions must not cross Qt's event delivery: catch on the UI side, rethrow here.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}
