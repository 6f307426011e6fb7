// Linked into the programs of the thread-sanitizer build only (scripts/sanitize.sh).
//
// Qt starts processes with a vfork-style clone: the child shares the parent's memory until it
// execs. The sanitizer's clone hook treats every child as a forked copy and resets its own state
// there, which with shared memory is the parent's state: the parent then sees no lock any more
// (gcc 12) or stops on an internal check (clang 14). Here such a clone becomes an ordinary
// fork-style clone, which the sanitizer handles like fork(); the child still only execs.
#include <sched.h>
#include <sys/types.h>
#include <cstdarg>

extern "C" int __interceptor_clone(int (*fn)(void *), void *stack, int flags, void *arg, ...);

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    auto *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    auto *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
