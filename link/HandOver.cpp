#include "HandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <mutex>

// The hand-over is a posted event plus a standard mutex and condition variable, rather than a
// blocking queued connection: ThreadSanitizer cannot see Qt's own waits (Qt is not instrumented
// and its locks are futexes), and would report every hand-over as a race. The standard waits it
// sees; the posting, which goes through Qt's event queue, is marked for it below.
#if defined(__SANITIZE_THREAD__)
#define TOLMAR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLMAR_THREAD_SANITIZER 1
#endif
#endif

#ifdef TOLMAR_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace {

#ifdef TOLMAR_THREAD_SANITIZER
// Stands for the lock of Qt's event queue: what a thread did before posting is visible to the
// user-interface thread when it delivers the event.
char g_eventQueue;
void Posting() { __tsan_release(&g_eventQueue); }
void Delivering() { __tsan_acquire(&g_eventQueue); }
#else
void Posting() {}
void Delivering() {}
#endif

// One hand-over, owned by the waiting thread.
struct Call {
    explicit Call(const std::function<void()> &f) : fn(f) {}
    const std::function<void()> &fn;
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

class HandOverEvent : public QEvent {
public:
    static Type EventType()
    {
        static const Type type = static_cast<Type>(registerEventType());
        return type;
    }

    explicit HandOverEvent(Call &call) : QEvent(EventType()), call_(call) {}

    // Wakes the waiting thread once the event has run, or when it is dropped undelivered because
    // the application goes away.
    ~HandOverEvent() override
    {
        std::lock_guard lock(call_.mutex);
        call_.done = true;
        call_.finished.notify_one();
    }

    void Run()
    {
        // Errors must not cross Qt's event delivery: caught here, raised again in the waiting thread.
        try {
            call_.fn();
        } catch (...) {
            call_.error = std::current_exception();
        }
    }

private:
    Call &call_;
};

// Lives on the user-interface thread and runs the hand-overs delivered to it.
class HandOverReceiver : public QObject {
public:
    bool event(QEvent *event) override
    {
        Delivering();
        if (event->type() != HandOverEvent::EventType())
            return QObject::event(event);
        static_cast<HandOverEvent *>(event)->Run();
        return true;
    }
};

QObject *Receiver()
{
    // Made by the first background thread that hands over, then moved to the application's thread.
    static QObject *const receiver = [] {
        auto *r = new HandOverReceiver;
        r->moveToThread(QCoreApplication::instance()->thread());
        return r;
    }();
    return receiver;
}

} // namespace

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
    if (!QCoreApplication::instance())
        return; // the application has gone: nobody runs hand-overs any more
    Call call(fn);
    QObject *receiver = Receiver();
    auto *event = new HandOverEvent(call);
    Posting();
    QCoreApplication::postEvent(receiver, event);
    std::unique_lock lock(call.mutex);
    call.finished.wait(lock, [&] { return call.done; });
    if (call.error)
        std::rethrow_exception(call.error);
}
