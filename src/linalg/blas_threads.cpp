#include "linalg/blas_threads.h"

#include <dlfcn.h>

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
