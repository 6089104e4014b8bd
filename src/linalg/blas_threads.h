/* How the library shares the BLAS with the threads of its callers and with
 * the BLAS's own threads.
 *
 * Concurrent calls. The single-threaded OpenBLAS build that Debian ships
 * keeps its work buffers in one unlocked pool: two threads inside it at
 * once corrupt each other's results. An OpenBLAS built for threads or
 * OpenMP is safe to enter twice, but its number of threads is one setting
 * for the whole process, and its results depend on it (it splits sums by
 * its threads): a call that runs its BLAS on one thread for bits that do
 * not depend on the number of threads (zcttkf's vectors) can only do so
 * while no other call runs. So whenever an OpenBLAS is the BLAS loaded,
 * BlasCallGuard serializes the library's calls, and calls in several
 * threads give the bits each gives alone; with a BLAS without such a
 * setting (the reference BLAS) calls run in parallel.
 *
 * BLAS threads. A threaded OpenBLAS fans every call out over its threads,
 * also the small level-1/level-2 calls of the Lanczos stage, where the
 * threads only spin. BlasThreadLimit sets the number of threads for a
 * region. OpenBLAS's setting is one for the whole process, and changing it
 * while another thread is inside the BLAS is not safe, so the limiters of
 * all threads share one record under one mutex:
 *  - A thread is active while it holds a BlasCallGuard or a BlasThreadLimit
 *    (every entry of the library holds a guard for its whole call).
 *  - A limiter changes the setting only when its thread is the only active
 *    one; it then puts the number it found back at its end, if its thread
 *    is still the only active one. Within one call, alone in the process,
 *    the limits nest as written (zcstrdx's `threads`, one thread for the
 *    Lanczos stage, the call's threads for its wide products).
 *  - While calls in several threads overlap, nobody changes the setting:
 *    a call that starts while another runs, and the other's limiters from
 *    then on, run with the number in effect when the overlap began, whatever
 *    their own k. So when limiters with different k overlap, the one set
 *    first wins until the overlap ends.
 *  - The number the process had before the first limiter of a run of
 *    overlapping calls changed it is put back when the last active thread
 *    leaves: concurrent calls never leave the process with another number.
 * A program's own BLAS calls outside the library are not seen: a program
 * that calls a threaded OpenBLAS itself while the library runs with a
 * `threads` option must not change the number from another thread either.
 *  - A region of the library's own threads (BlasThreadsRegion) runs a
 *    call's work on the library's workers (parallel.h), each calling the
 *    BLAS on one thread, so that the BLAS's threads sleep instead of
 *    spinning beside them. It takes the process alone: it waits until no
 *    other thread is active (its own thread not counted), and threads that
 *    start calls meanwhile wait at their guard until it ends. So no call
 *    ever finds the setting changed under it by a region (OpenBLAS's
 *    results can depend on its number of threads), and the region's
 *    workers have the cores. Concurrent calls take turns through their
 *    regions.
 * With a BLAS that has no such setting the limiters are no-ops. */
#ifndef ZENTROVA_LINALG_BLAS_THREADS_H
#define ZENTROVA_LINALG_BLAS_THREADS_H

#include <mutex>

namespace zentrova {

/* Whether the loaded BLAS must not be entered by two threads at once. */
bool blasNeedsSerialCalls();

/* Whether the library runs calls of several threads one after another
 * (above): with any OpenBLAS. */
bool blasSerializesCalls();

/* Holds the library's BLAS lock for its lifetime when blasSerializesCalls;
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

/* The BLAS's current number of threads, or 0 when it has no such setting;
 * inside a region, the number the region replaced. */
int blasThreads();

/* Sets the BLAS's number of threads to `threads` for its lifetime, as the
 * rules above allow (nothing when threads <= 0 or the BLAS has no
 * setting). */
class BlasThreadLimit {
public:
    explicit BlasThreadLimit(int threads);
    ~BlasThreadLimit();
    BlasThreadLimit(const BlasThreadLimit &) = delete;
    BlasThreadLimit &operator=(const BlasThreadLimit &) = delete;

private:
    bool active_ = false; /* counted as one of its thread's holds */
    int previous_ = 0;    /* the number it replaced; 0: it changed nothing */
};

/* A region of the library's threads (above): from its construction, which
 * waits for the process, until its end, the BLAS runs one thread in each
 * caller and blasThreads() reports the number it had. Nothing with a BLAS
 * that has no setting or runs one thread already. Only inside a call (a
 * guard held), never inside another region. */
class BlasThreadsRegion {
public:
    BlasThreadsRegion();
    ~BlasThreadsRegion();
    BlasThreadsRegion(const BlasThreadsRegion &) = delete;
    BlasThreadsRegion &operator=(const BlasThreadsRegion &) = delete;

private:
    bool entered_ = false; /* counted as one of its thread's holds */
    int previous_ = 0;     /* the number it replaced; 0: it changed nothing */
};

/* The functions through which the limiters read and set the number of
 * threads: OpenBLAS's own unless replaced. A test replaces them with a
 * counter of its own that sees every change (both null: OpenBLAS's again);
 * only while no thread is active. */
void blasReplaceThreadSetting(int (*get)(), void (*set)(int));

}  // namespace zentrova

#endif
