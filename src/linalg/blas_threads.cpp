#include "linalg/blas_threads.h"

#include <dlfcn.h>

#include <condition_variable>

#include "linalg/lapack.h"

namespace zentrova {

namespace {

/* The loaded library that holds the BLAS the library calls (the one that
 * defines zgemm_), or null. */
void *blasLibrary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&zgemm_), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

/* A symbol of the loaded libraries: first in the global scope, where a
 * program's libraries are; then in the BLAS library itself, which is not
 * there when the library is part of a shared object loaded with RTLD_LOCAL
 * (the Python extension: an interpreter loads its modules so). */
template <typename F>
F blasSymbol(const char *name)
{
    void *f = dlsym(RTLD_DEFAULT, name);
    if (f == nullptr) {
        static void *const library = blasLibrary();
        if (library != nullptr)
            f = dlsym(library, name);
    }
    return reinterpret_cast<F>(f);
}

/* OpenBLAS's own entries, looked up in the loaded libraries: the BLAS in
 * use is chosen when the program starts (Debian's alternatives), not when
 * the library is built. Null for a BLAS without them. */
struct OpenBlasEntries {
    int (*getParallel)() = blasSymbol<int (*)()>("openblas_get_parallel");
    int (*getThreads)() = blasSymbol<int (*)()>("openblas_get_num_threads");
    void (*setThreads)(int) = blasSymbol<void (*)(int)>("openblas_set_num_threads");
};

const OpenBlasEntries &openBlas()
{
    static const OpenBlasEntries entries;
    return entries;
}

std::recursive_mutex &blasLock()
{
    static std::recursive_mutex lock;
    return lock;
}

/* The process's one record of the BLAS's thread setting (blas_threads.h),
 * every field read and written under `lock`. */
struct ThreadSetting {
    std::mutex lock;
    int (*get)() = openBlas().getThreads;
    void (*set)(int) = openBlas().setThreads;
    int activeThreads = 0;           /* threads holding a guard or a limiter */
    int saved = 0;                   /* the number before this run's first change; 0: none */
    bool replaced = false;           /* a test's setting (blasReplaceThreadSetting) */
    int region = 0;                  /* in a region: the number it replaced; else 0 */
    int regionsWaiting = 0;          /* regions waiting for the process */
    std::condition_variable changed; /* a region ended, or no thread is active */
};

ThreadSetting &threadSetting()
{
    static ThreadSetting setting;
    return setting;
}

/* Guards and limiters the calling thread holds. */
thread_local int threadHolds = 0;

/* A thread that is not yet active waits while a region runs. */
void enterLocked(ThreadSetting &s, std::unique_lock<std::mutex> &hold)
{
    if (threadHolds == 0)
        s.changed.wait(hold, [&s] { return s.region == 0; });
    if (threadHolds++ == 0)
        ++s.activeThreads;
}

/* The last active thread to leave puts back the number the process had. */
void leaveLocked(ThreadSetting &s)
{
    if (--threadHolds != 0 || --s.activeThreads != 0)
        return;
    if (s.regionsWaiting > 0)
        s.changed.notify_all();
    if (s.saved == 0)
        return;
    if (s.get() != s.saved)
        s.set(s.saved);
    s.saved = 0;
}

}  // namespace

bool blasNeedsSerialCalls()
{
    /* openblas_get_parallel: 0 sequential build, 1 threads, 2 OpenMP. */
    static const bool serial = openBlas().getParallel != nullptr && openBlas().getParallel() == 0;
    return serial;
}

bool blasSerializesCalls()
{
    static const bool serialized = openBlas().getParallel != nullptr;
    return serialized;
}

/* A thread that waits for the serial lock is not yet active: it counts
 * only once it may enter the BLAS. */
BlasCallGuard::BlasCallGuard() : held_(blasSerializesCalls())
{
    if (held_)
        blasLock().lock();
    ThreadSetting &s = threadSetting();
    std::unique_lock<std::mutex> hold(s.lock);
    enterLocked(s, hold);
}

BlasCallGuard::~BlasCallGuard()
{
    {
        ThreadSetting &s = threadSetting();
        const std::lock_guard<std::mutex> hold(s.lock);
        leaveLocked(s);
    }
    if (held_)
        blasLock().unlock();
}

int blasThreads()
{
    ThreadSetting &s = threadSetting();
    const std::lock_guard<std::mutex> hold(s.lock);
    if (s.get == nullptr)
        return 0;
    return s.region > 0 ? s.region : s.get();
}

BlasThreadLimit::BlasThreadLimit(int threads)
{
    if (threads <= 0)
        return;
    ThreadSetting &s = threadSetting();
    std::unique_lock<std::mutex> hold(s.lock);
    if (s.get == nullptr || s.set == nullptr)
        return;
    enterLocked(s, hold);
    active_ = true;
    if (s.activeThreads != 1)
        return;
    const int current = s.get();
    if (current <= 0 || current == threads)
        return;
    if (s.saved == 0)
        s.saved = current;
    s.set(threads);
    previous_ = current;
}

BlasThreadLimit::~BlasThreadLimit()
{
    if (!active_)
        return;
    ThreadSetting &s = threadSetting();
    const std::lock_guard<std::mutex> hold(s.lock);
    if (previous_ > 0 && s.activeThreads == 1)
        s.set(previous_);
    leaveLocked(s);
}

/* The region's thread, active in its call, steps out of the count while it
 * waits, so that two regions waiting at once do not wait for each other;
 * whichever sees the process idle first takes it. */
BlasThreadsRegion::BlasThreadsRegion()
{
    ThreadSetting &s = threadSetting();
    std::unique_lock<std::mutex> hold(s.lock);
    /* With a BLAS that must not be entered twice the workers do not call
     * it: there is nothing to hold (a test's setting stands for a BLAS that
     * may be). */
    if (s.get == nullptr || s.set == nullptr || (blasNeedsSerialCalls() && !s.replaced))
        return;
    const int own = threadHolds > 0 ? 1 : 0;
    s.activeThreads -= own;
    ++s.regionsWaiting;
    s.changed.wait(hold, [&s] { return s.activeThreads == 0 && s.region == 0; });
    --s.regionsWaiting;
    s.activeThreads += own;
    enterLocked(s, hold);
    entered_ = true;
    const int current = s.get();
    if (current > 1) {
        s.set(1);
        previous_ = current;
        s.region = current;
    }
}

BlasThreadsRegion::~BlasThreadsRegion()
{
    ThreadSetting &s = threadSetting();
    const std::lock_guard<std::mutex> hold(s.lock);
    if (!entered_)
        return;
    if (previous_ > 0) {
        s.set(previous_);
        s.region = 0;
        s.changed.notify_all();
    }
    leaveLocked(s);
}

void blasReplaceThreadSetting(int (*get)(), void (*set)(int))
{
    ThreadSetting &s = threadSetting();
    const std::lock_guard<std::mutex> hold(s.lock);
    const bool own = get == nullptr && set == nullptr;
    s.get = own ? openBlas().getThreads : get;
    s.set = own ? openBlas().setThreads : set;
    s.replaced = !own;
    s.saved = 0;
}

}  // namespace zentrova
