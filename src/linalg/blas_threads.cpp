#include "linalg/blas_threads.h"

#include <dlfcn.h>

namespace zentrova {

namespace {

/* OpenBLAS's own entries, looked up in the loaded libraries: the BLAS in
 * use is chosen when the program starts (Debian's alternatives), not when
 * the library is built. Null for a BLAS without them. */
struct OpenBlasEntries {
    int (*getParallel)() = nullptr;
    int (*getThreads)() = nullptr;
    void (*setThreads)(int) = nullptr;

    OpenBlasEntries()
    {
        getParallel = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_parallel"));
        getThreads = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
        setThreads =
            reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    }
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

}  // namespace

bool blasNeedsSerialCalls()
{
    /* openblas_get_parallel: 0 sequential build, 1 threads, 2 OpenMP. */
    static const bool serial = openBlas().getParallel != nullptr && openBlas().getParallel() == 0;
    return serial;
}

BlasCallGuard::BlasCallGuard() : held_(blasNeedsSerialCalls())
{
    if (held_)
        blasLock().lock();
}

BlasCallGuard::~BlasCallGuard()
{
    if (held_)
        blasLock().unlock();
}

int blasThreads() { return openBlas().getThreads != nullptr ? openBlas().getThreads() : 0; }

BlasThreadLimit::BlasThreadLimit(int threads)
{
    if (threads <= 0 || openBlas().setThreads == nullptr || openBlas().getThreads == nullptr)
        return;
    saved_ = openBlas().getThreads();
    if (saved_ != threads)
        openBlas().setThreads(threads);
    else
        saved_ = 0;
}

BlasThreadLimit::~BlasThreadLimit()
{
    if (saved_ > 0)
        openBlas().setThreads(saved_);
}

}  // namespace zentrova
