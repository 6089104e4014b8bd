/* The library's own threads (parallel.h).
 *
 * A run publishes its task under a new generation number, which one atomic
 * word holds with the run's number of parts; each worker waits for a
 * generation it has not seen and, when its part is one of the run's, runs
 * it and counts itself off in `pending`, which the calling thread waits to
 * see at zero. A worker outside the run reads nothing else of it. Workers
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
    /* The run's task, written before its generation is published. */
    void (*task)(int, void *) = nullptr;
    void *context = nullptr;
    int workers = 0; /* started so far; worker i runs part i (1-based) */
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

/* `seen`: the run word when the worker was started, before the run that
 * started it was published. */
void workerLoop(Pool *pool, int part, unsigned long long seen)
{
    for (;;) {
        seen = awaitRun(*pool, seen);
        if (static_cast<unsigned long long>(part) < seen % kPartsRange) {
            pool->task(part, pool->context);
            pool->pending.fetch_sub(1, std::memory_order_acq_rel);
        }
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
            std::thread(workerLoop, &pool, pool.workers + 1,
                        pool.run.load(std::memory_order_relaxed))
                .detach();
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
    /* With fewer workers than asked for, the calling thread runs the rest. */
    const int shared = std::min(parts, workers + 1);
    pool->task = task;
    pool->context = context;
    pool->pending.store(shared - 1, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> wakeHold(pool->lock);
        const unsigned long long generation =
            pool->run.load(std::memory_order_relaxed) / kPartsRange;
        pool->run.store((generation + 1) * kPartsRange + static_cast<unsigned long long>(shared),
                        std::memory_order_release);
    }
    pool->wake.notify_all();
    task(0, context);
    for (int part = shared; part < parts; ++part)
        task(part, context);
    while (pool->pending.load(std::memory_order_acquire) != 0)
        pause();
}

}  // namespace zentrova
