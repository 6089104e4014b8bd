/* The benchmark suite: zcstrd against the LAPACK bidiagonalization and
 * against the machine's limits, over a sweep of sizes n and block sizes p.
 *
 * For every n one test problem is drawn from a chosen seed (A complex
 * symmetric n x n, S n x p orthonormal for each p), and in the same run:
 *
 *   zcstrd        the whole call, its work counters, the accuracy of U = Q P:
 *                   orth = |U^H U - I| / (n eps),
 *                   fact = |U^H A conj(U) - T| / (n |A| eps);
 *   blk_stage     the block stage alone (set-up, workspace, iteration,
 *                 teardown), driven in the order zcstrd uses;
 *   lan_stage     the Lanczos stage alone, right after it (set-up,
 *                 iteration, teardown, workspace release);
 *   blk_reorth    estimated time of the block stage's reorthogonalization:
 *                 its counters times the measured cost of one pass kernel;
 *   lan_reorth    estimated time of the Lanczos stage's reorthogonalization
 *                 (part of lan_stage): vectors treated times the measured
 *                 cost of one;
 *   a_products    the nb products A conj(Q_j) alone (n x n times n x p
 *                 ZGEMMs): the floor below which zcstrd cannot go at this p;
 *   brd_min       the program's baseline (ZGEBRD + 2 ZUNGBR, LWORK = n);
 *   brd_opt       the same three routines with the workspace LAPACK's query
 *                 recommends;
 *                 for both: orth = |Q^H Q - I| / (n eps),
 *                 orth2 = |P P^H - I| / (n eps), fact = |Q^H A P - B| / (n |A| eps);
 *   zgemm         a square n x n ZGEMM (the single-core peak of the library);
 *   triad         a STREAM-like triad a = b + s c over arrays far beyond the
 *                 last-level cache (bytes moved / time);
 *   zcstrdx_blocked, zcstrdx_full, zcstrdx_full_unblk
 *                 the expert entry with a fixed seed: blocked kernels with the
 *                 partial and the full policy, and the per-block kernels with
 *                 the full policy; each with its stage rows (prefix blocked_,
 *                 full_, full_unblk_) when `xstages` is selected.
 *
 * Norms are Frobenius norms, eps = 2^-53. Nominal flop counts: zcstrd and
 * the A products 8 n^3, ZGEBRD 32 n^3 / 3, each ZUNGBR 16 n^3 / 3, ZGEMM
 * 8 n^3. Times are medians over the repetitions. */
#ifndef ZENTROVA_BENCH_H
#define ZENTROVA_BENCH_H

#include <string>
#include <vector>

#include <zentrova/complex.h>

/* The command line, after parsing. */
struct BenchOptions {
    std::vector<int> sizes{512, 1024, 2048, 4096};
    std::vector<int> blocks{1, 4, 16, 32, 64};
    /* Block sizes for one size, overriding `blocks` for it (-P n:list). */
    std::vector<std::pair<int, std::vector<int>>> blocksAt;
    std::vector<std::string> methods; /* empty: all */
    int reps = 3;                     /* repetitions; the median is reported */
    double longRun = 30.0;            /* a first repetition longer than this is not repeated */
    int seed[4] = {1988, 1989, 1990, 1991};
    int checkMax = 1 << 30; /* accuracy only for n <= checkMax */
    std::string outDir;     /* CSV and plots */
    std::string plotScript; /* gnuplot script */
    bool plot = true;
    int threads = 0; /* zcstrdx's threads option (0: the BLAS library's setting) */
};

/* One row of the table and of the CSV. Fields that do not apply are
 * negative (printed empty). */
struct BenchRow {
    int n = 0;
    int p = 0; /* 0 for methods without a block size */
    std::string method;
    int threads = 1;
    int reps = 0;               /* repetitions actually run */
    double wall = -1, cpu = -1; /* median seconds */
    double gflops = -1;         /* nominal flops / wall */
    double fracGemm = -1;       /* gflops / square ZGEMM rate of this n */
    double fracZcstrd = -1;     /* wall / zcstrd's wall (stage rows) */
    double gbytes = -1;         /* triad only */
    long long lwork = -1;       /* brd_opt: the recommended LWORK */
    /* zcstrd's work counters (zcstrd and stage rows). */
    long long blkSteps = -1, blkReorthPasses = -1, blkReorthBlocks = -1;
    long long lanSteps = -1, lanReorthPasses = -1, lanReorthVectors = -1, order = -1;
    long long fresh = -1;                    /* fresh random directions */
    double orth = -1, orth2 = -1, fact = -1; /* accuracy ratios */
    std::string note;                        /* printed after the table row, not in the CSV */
};

/* Wall and CPU seconds of one call of a measured body. */
struct Timing {
    double wall, cpu;
};

/* Clocks. */
double wallNow();
double cpuNow();

/* Runs `body` up to opt.reps times (once when the first run exceeds
 * opt.longRun seconds) and returns the medians; *runs gets the count. The
 * body returns false after a failure (the measurement then stops and the
 * wall time is negative). `label` names the measurement in the progress
 * lines on standard error. */
template <typename F>
Timing measure(const BenchOptions &opt, const std::string &label, int *runs, F body);
Timing medianOf(std::vector<Timing> &samples);
void progress(const std::string &label, int rep, int reps, double seconds);

bool wanted(const BenchOptions &opt, const char *method);
const std::vector<int> &blocksFor(const BenchOptions &opt, int n);

/* Reports. */
void printHeader(const BenchOptions &opt);
void printSizeTable(const std::vector<BenchRow> &rows, int n);
void printSummary(const std::vector<BenchRow> &rows);
bool writeCsv(const std::vector<BenchRow> &rows, const std::string &path);
void drawPlots(const BenchOptions &opt, const std::string &csv);

/* The measurements of one size; rows are appended. */
void benchSize(const BenchOptions &opt, int n, std::vector<BenchRow> &rows);

/* The zcstrdx variants at one n and p on the test problem (A, S), with the
 * output arrays a, b, Q, P to work in; rows are appended. */
void benchVariants(const BenchOptions &opt, int n, int p, const Complex *A, const Complex *S,
                   Complex *a, double *b, Complex *Q, Complex *P, std::vector<BenchRow> &rows);

/* The threads of the BLAS library as it reports them (OpenBLAS), else
 * OPENBLAS_NUM_THREADS / OMP_NUM_THREADS, else 1. */
int threadCount();
/* The BLAS library's description of itself (OpenBLAS's configuration
 * string), or "unknown". */
std::string blasDescription();

/* ---- template definition ---- */
template <typename F>
Timing measure(const BenchOptions &opt, const std::string &label, int *runs, F body)
{
    std::vector<Timing> samples;
    for (int rep = 1; rep <= opt.reps; ++rep) {
        progress(label, rep, opt.reps, -1.0);
        const double w0 = wallNow(), c0 = cpuNow();
        const bool ok = body();
        const Timing t{wallNow() - w0, cpuNow() - c0};
        if (!ok) {
            *runs = 0;
            return Timing{-1.0, -1.0};
        }
        samples.push_back(t);
        progress(label, rep, opt.reps, t.wall);
        if (rep == 1 && t.wall > opt.longRun)
            break;
    }
    *runs = static_cast<int>(samples.size());
    return medianOf(samples);
}

#endif
