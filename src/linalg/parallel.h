/* The library's own threads, for the few kernels that are not BLAS calls
 * but stand where a threaded BLAS would spread the work (the complex
 * symmetric product of the Householder congruence, the inverse iteration
 * of the Takagi vectors).
 *
 * Their number follows the BLAS: a run uses as many threads as the BLAS is
 * set to run (blasThreads(), blas_threads.h, so OPENBLAS_NUM_THREADS and
 * the `threads` option govern both), the calling thread and workers; one,
 * the calling thread alone, with a BLAS that has no thread setting or must
 * not be entered twice at once (the serial OpenBLAS). The workers are
 * started at the first run that needs them and wait for the next run
 * (spinning briefly, then asleep); they live until the process ends. One
 * run at a time uses them: a run that finds them busy (another thread's
 * call, or a run inside a run) does its parts on the calling thread, with
 * the same results. A child process after fork starts workers of its own. */
#ifndef ZENTROVA_LINALG_PARALLEL_H
#define ZENTROVA_LINALG_PARALLEL_H

namespace zentrova {

/* The number of threads a run may use now: 1 .. kParallelMax. */
const int kParallelMax = 64;
int parallelThreads();

/* Runs task(part, context) for part = 0 .. parts-1 (parts <= kParallelMax),
 * each once, part 0 on the calling thread and the others on whichever thread
 * claims them first: the workers, and the calling thread once its own part
 * is done (so that a worker slow to get a core holds up nothing); returns
 * when all have ended. A part's work must not depend on the thread that
 * runs it. Tasks must not throw. */
void parallelRun(int parts, void (*task)(int part, void *context), void *context);

/* Replaces the count parallelThreads() reports (clamped as above) by
 * count(); null: the BLAS's again. For tests, which run the threaded paths
 * with any BLAS through it; only while no run is under way. */
void parallelReplaceThreads(int (*count)());

/* Whether a test has replaced the count: a kernel that keeps to one thread
 * below some size, where threads do not pay, then takes them at any size,
 * so that tests reach its threaded path on small problems. */
bool parallelThreadsReplaced();

}  // namespace zentrova

#endif
