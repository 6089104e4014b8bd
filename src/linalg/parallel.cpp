/* The library's own threads (parallel.h).
 *
 * A run publishes its task under a new generation number, which one atomic
 * word holds with the run's number of parts; each worker waits for a
 * generation it has not seen, then claims parts of that generation and
 * runs them until none is left, counting each off in `pending`, which the
 * calling thread waits to see at zero. The calling thread runs part 0 and
 * then claims too: a worker that is slow to wake (its core taken by another
 * process's threads, or the BLAS's still spinning) leaves its part to the
 * threads that are running instead of holding up the run. A part's results
 * do not depend on the thread that runs it. The claim word holds the
 * generation with the next part, so that a worker that comes late, after
 * its run has ended, claims nothing of the next; it is set after the task,
 * with release, and claimed with acquire. Workers
 * spin for kSpin before they sleep on the condition variable: the runs of
 * one reduction come some microseconds apart, which a sleep and a wake-up
 * would double. The pool is never destroyed (its workers are detached and
 * may still wait on it while the process exits). */
#include "linalg/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "linalg/blas_threads.h"

namespace zentrova {

namespace {

const auto kSpin = std::chrono::microseconds(200);
const unsigned long long kPartsRange = 1024; /* > kParallelMax */

struct Pool {
    std::mutex busy; /* held by the one run that uses the workers */
    std::mutex lock; /* with `wake`: the sleeping workers */
    std::condition_variable wake;
    /* generation * kPartsRange + the run's parts */
    std::atomic<unsigned long long> run{0};
    std::atomic<int> pending{0};
    /* generation * kPartsRange + the next part to claim (part 0 is the
     * calling thread's) */
    std::atomic<unsigned long long> claim{0};
    /* The run's task, written before its generation is published. */
    void (*task)(int, void *) = nullptr;
    void *context = nullptr;
    int workers = 0; /* started so far */
    pid_t owner = 0; /* the process that started them */
};

inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

/* Waits until the run word differs from `seen`; returns the new one. */
unsigned long long awaitRun(Pool &pool, unsigned long long seen)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int k = 0;; ++k) {
        const unsigned long long r = pool.run.load(std::memory_order_acquire);
        if (r != seen)
            return r;
        pause();
        if ((k & 255) == 255 && std::chrono::steady_clock::now() > until)
            break;
    }
    std::unique_lock<std::mutex> hold(pool.lock);
    pool.wake.wait(hold, [&] { return pool.run.load(std::memory_order_acquire) != seen; });
    return pool.run.load(std::memory_order_acquire);
}

/* Claims and runs parts of the run `run` (its word) until none is left
 * or the run is over. */
void runClaimed(Pool &pool, unsigned long long run)
{
    const unsigned long long generation = run / kPartsRange, parts = run % kPartsRange;
    unsigned long long c = pool.claim.load(std::memory_order_acquire);
    for (;;) {
        if (c / kPartsRange != generation || c % kPartsRange >= parts)
            return;
        if (!pool.claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            continue;
        pool.task(static_cast<int>(c % kPartsRange), pool.context);
        pool.pending.fetch_sub(1, std::memory_order_acq_rel);
        c = pool.claim.load(std::memory_order_acquire);
    }
}

/* `seen`: the run word when the worker was started, before the run that
 * started it was published. */
void workerLoop(Pool *pool, unsigned long long seen)
{
    for (;;) {
        seen = awaitRun(*pool, seen);
        runClaimed(*pool, seen);
    }
}

/* The process's pool, new after a fork (the parent's workers are not in
 * the child). The old one is left as it is: its mutexes may be held. */
Pool *processPool()
{
    static std::mutex guard;
    static Pool *pool = nullptr;
    const std::lock_guard<std::mutex> hold(guard);
    const pid_t self = getpid();
    if (pool == nullptr || pool->owner != self) {
        pool = new Pool;
        pool->owner = self;
    }
    return pool;
}

/* Starts workers up to parts - 1 (pool.busy held); the number there is. */
int startWorkers(Pool &pool, int parts)
{
    while (pool.workers < parts - 1) {
        try {
            std::thread(workerLoop, &pool, pool.run.load(std::memory_order_relaxed)).detach();
        } catch (const std::system_error &) {
            break;
        }
        ++pool.workers;
    }
    return pool.workers;
}

std::atomic<int (*)()> replacedCount{nullptr};

}  // namespace

int parallelThreads()
{
    int (*count)() = replacedCount.load(std::memory_order_acquire);
    if (count != nullptr)
        return std::clamp(count(), 1, kParallelMax);
    if (blasNeedsSerialCalls())
        return 1;
    return std::clamp(blasThreads(), 1, kParallelMax);
}

void parallelReplaceThreads(int (*count)())
{
    replacedCount.store(count, std::memory_order_release);
}

bool parallelThreadsReplaced() { return replacedCount.load(std::memory_order_acquire) != nullptr; }

void parallelRun(int parts, void (*task)(int, void *), void *context)
{
    Pool *pool = parts > 1 ? processPool() : nullptr;
    std::unique_lock<std::mutex> hold;
    if (pool != nullptr)
        hold = std::unique_lock<std::mutex>(pool->busy, std::try_to_lock);
    const int workers = hold.owns_lock() ? startWorkers(*pool, parts) : 0;
    if (workers == 0) {
        for (int part = 0; part < parts; ++part)
            task(part, context);
        return;
    }
    /* With fewer workers than parts, the threads claim more than one. */
    pool->task = task;
    pool->context = context;
    pool->pending.store(parts - 1, std::memory_order_relaxed);
    const unsigned long long run =
        (pool->run.load(std::memory_order_relaxed) / kPartsRange + 1) * kPartsRange +
        static_cast<unsigned long long>(parts);
    pool->claim.store(run - static_cast<unsigned long long>(parts) + 1, std::memory_order_release);
    {
        const std::lock_guard<std::mutex> wakeHold(pool->lock);
        pool->run.store(run, std::memory_order_release);
    }
    pool->wake.notify_all();
    task(0, context);
    runClaimed(*pool, run);
    while (pool->pending.load(std::memory_order_acquire) != 0)
        pause();
}

}  // namespace zentrova
