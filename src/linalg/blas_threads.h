/* How the library shares the BLAS with the threads of its callers and with
 * the BLAS's own threads.
 *
 * Concurrent calls. The single-threaded OpenBLAS build that Debian ships
 * keeps its work buffers in one unlocked pool: two threads inside it at
 * once corrupt each other's results. When that library is the one loaded
 * (it reports itself as sequential), BlasCallGuard serializes the library's
 * calls, so that concurrent calls stay correct; with any other BLAS
 * (reference BLAS, OpenBLAS built for threads or OpenMP) calls run in
 * parallel.
 *
 * BLAS threads. A threaded OpenBLAS fans every call out over its threads,
 * also the small level-1/level-2 calls of the Lanczos stage, where the
 * threads only spin. BlasThreadLimit sets the number of threads for a
 * region and puts the previous number back. OpenBLAS's setting is one for
 * the whole process. With a BLAS that has no such setting both are no-ops. */
#ifndef ZENTROVA_LINALG_BLAS_THREADS_H
#define ZENTROVA_LINALG_BLAS_THREADS_H

#include <mutex>

namespace zentrova {

/* Whether the loaded BLAS must not be entered by two threads at once. */
bool blasNeedsSerialCalls();

/* Holds the library's BLAS lock for its lifetime when blasNeedsSerialCalls;
 * recursive, so that an entry built on another may hold it too. */
class BlasCallGuard {
public:
    BlasCallGuard();
    ~BlasCallGuard();
    BlasCallGuard(const BlasCallGuard &) = delete;
    BlasCallGuard &operator=(const BlasCallGuard &) = delete;

private:
    bool held_ = false;
};

/* The BLAS's current number of threads, or 0 when it has no such setting. */
int blasThreads();

/* Sets the BLAS's number of threads to `threads` for its lifetime (nothing
 * when threads <= 0 or the BLAS has no setting). */
class BlasThreadLimit {
public:
    explicit BlasThreadLimit(int threads);
    ~BlasThreadLimit();
    BlasThreadLimit(const BlasThreadLimit &) = delete;
    BlasThreadLimit &operator=(const BlasThreadLimit &) = delete;

private:
    int saved_ = 0;
};

}  // namespace zentrova

#endif
