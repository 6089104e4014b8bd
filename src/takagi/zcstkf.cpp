/* zcstkf: Takagi factorization of a dense complex symmetric matrix
 * (documented in include/zentrova/takagi.h),
 *
 *     A = W * diag(sigma) * W^T,   W = Q * (P * V),
 *
 * from the reduction A = U T U^T, U = Q P (zcstrdx, started from a fixed
 * real orthonormal block S), and the Takagi factorization of its
 * tridiagonal T = V diag(sigma) V^T (zcttkf): A = Q P V Sigma V^T P^T Q^T.
 *
 * Order of the work: the scalar arguments, then A (finite, symmetric), then
 * all working storage at once, then the three stages; the caller's sigma
 * and W are written only after the last stage that can fail. */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>

#include <zentrova/takagi.h>
#include <zentrova/zcshtrd.h>

#include "linalg/blas_threads.h"
#include "linalg/call.h"
#include "linalg/lapack.h"
#include "linalg/machine.h"
#include "linalg/memory.h"
#include "takagi/workspace.h"
#include "takagi/zcstkf.h"
#include "zcshtrd/two_stage.h"
#include "zcstrd/entry.h"
#include "zcstrd/safeguard.h"

namespace zentrova {

namespace {

/* Symmetry tolerance: |A_ij - A_ji| <= kSymmetryFactor * n * eps * max|A|,
 * componentwise. A matrix formed as a product (X D X^T) in floating point
 * is symmetric to about n eps max|A| in its entries; twice that leaves room
 * while a matrix that is not symmetric misses it by orders of magnitude. */
const double kSymmetryFactor = 2.0;
/* The default block size. With the blocked kernels zcstkf's values are
 * fastest at p = 64 from n = 1024 on (single-threaded, this module's
 * matrices: 1.8-2.1 s against 2.0-2.5 s at p = 32 for n = 1024, 12.7 s
 * against 14.3 s for n = 2048, 99-108 s against 107 s for n = 4096), and at
 * p = 32 and 64 alike below that. For a prime order, p = 1 beats p = n:
 * zcstkf's values at n = 1021 took 10.8 s at p = 1, 15.5 s at p = n. */
const int kLargeFrom = 1024;
const int kLargeBlock = 64;
const int kPreferredBlock = 32;
const int kLargestBlock = 64;
/* The fixed seed of the start block S (LAPACK's generator: 0 .. 4095,
 * the last odd). S only chooses the Krylov spaces the reduction runs
 * through; a random block keeps them clear of the structure of A (a start
 * on unit vectors closes at once on a diagonal or block-diagonal A). */
const lapack_int kStartSeed[4] = {2385, 1071, 3303, 577};

/* max(|Re z|, |Im z|): a modulus that cannot overflow for finite z. */
double maxPart(Complex z) { return std::fmax(std::fabs(z.re), std::fabs(z.im)); }

/* The first illegal scalar argument as -(its position), or 0. */
int checkScalars(const char *jobw, int n, int lda, int p, int ldw, const ZcstrdOptions &o,
                 bool *wantW)
{
    const char job = static_cast<char>(std::toupper(static_cast<unsigned char>(*jobw)));
    if (job != 'N' && job != 'V')
        return -1;
    *wantW = job == 'V';
    const int least = n > 1 ? n : 1;
    if (n < 0)
        return -2;
    if (lda < least)
        return -4;
    if (p < 0 || (p > 0 && n % p != 0))
        return -5;
    if (*wantW && ldw < least)
        return -8;
    if (o.method != ZCSTKF_HOUSEHOLDER && o.method != ZCSTKF_LANCZOS)
        return -9;
    return zcstrdOptionsValid(o) ? 0 : -9;
}

/* The Lanczos method's working storage, held for one call. */
struct DenseWork {
    WorkArrays arrays;
    Complex *S = nullptr;    /* n x p start block */
    Complex *a = nullptr;    /* n */
    double *b = nullptr;     /* n (n-1 used) */
    double *sigma = nullptr; /* n */
    Complex *Q = nullptr;    /* n x n */
    Complex *P = nullptr;    /* n x n; P V, then W, after the tridiagonal stage */
    Complex *V = nullptr;    /* n x n, with vectors only */
    Complex *tau = nullptr;  /* p, the QR of S */
    Complex *work = nullptr; /* p, the QR of S */
    Complex *As = nullptr;   /* n x n, A scaled by a power of two (scaled calls only) */
};

bool workInit(DenseWork &w, int n, int p, bool wantW, bool scaled)
{
    w.S = w.arrays.take<Complex>(n, p);
    w.a = w.arrays.take<Complex>(n);
    w.b = w.arrays.take<double>(n);
    w.sigma = w.arrays.take<double>(n);
    w.Q = w.arrays.take<Complex>(n, n);
    w.P = w.arrays.take<Complex>(n, n);
    if (wantW)
        w.V = w.arrays.take<Complex>(n, n);
    w.tau = w.arrays.take<Complex>(p);
    w.work = w.arrays.take<Complex>(p);
    if (scaled)
        w.As = w.arrays.take<Complex>(n, n);
    return w.arrays.ok();
}

/* S = the orthonormal Q factor of a uniform (-1, 1) real n x p block drawn
 * from kStartSeed, by a private seed: the library's generator is not
 * touched. */
void startBlock(DenseWork &w, int n, int p)
{
    lapack_int seed[4] = {kStartSeed[0], kStartSeed[1], kStartSeed[2], kStartSeed[3]};
    const lapack_int uniform = 2;
    for (int j = 0; j < p; ++j) {
        double *column = w.b; /* n doubles, free until the reduction */
        dlarnv_(&uniform, seed, &n, column);
        for (int i = 0; i < n; ++i)
            w.S[i + static_cast<size_t>(j) * n] = Complex{column[i], 0.0};
    }
    lapack_int info = 0;
    zgeqrf_(&n, &p, w.S, &n, w.tau, w.work, &p, &info);
    zungqr_(&n, &p, &p, w.S, &n, w.tau, w.work, &p, &info);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* The factorization of T = V Sigma V^T that both methods end in (zcttkf),
 * reported to the call's progress as its own stage. Returns zcstkf's INFO
 * (0, 1 or 2), or kZcstkfCancelled when the call was asked to stop by then
 * and W is still to be formed; for the values alone a stop asked at its
 * start comes too late, and the call returns its result. */
int tridiagonalStage(bool wantW, int n, const Complex *a, const double *b, double *sigma,
                     Complex *V, double seconds[kStageCount])
{
    callReport(ZCSTKF_STAGE_TRIDIAGONAL, 0.0);
    const auto start = std::chrono::steady_clock::now();
    int info = 0;
    zcttkf(wantW ? "V" : "N", &n, a, b, sigma, V, &n, &info);
    seconds[kStageTridiagonal] = secondsSince(start);
    /* zcttkf's own argument checks cannot fail on a finite reduction; a
     * code other than 1 (storage) is a failure of the computation. */
    if (info != 0)
        return info == 1 ? 1 : 2;
    return wantW && callStopped() ? kZcstkfCancelled : 0;
}

/* The results of a finished call, which both methods hand over alike:
 * sigma, a and b were computed for A scaled by 2^e and are scaled back
 * (W does not change with the scale); sigma goes to the caller, a and b
 * to the extras that ask for them. */
void deliver(int n, int e, const double *sigmaScaled, Complex *a, double *b, double *sigma,
             TakagiExtras *extras)
{
    for (int k = 0; k < n; ++k) {
        sigma[k] = std::ldexp(sigmaScaled[k], -e);
        if (k + 1 < n)
            b[k] = std::ldexp(b[k], -e);
    }
    if (e != 0)
        safeguard::scaleEntries(a, n, 1, n, -e, a, n);
    if (extras == nullptr)
        return;
    if (extras->a != nullptr)
        std::memcpy(static_cast<void *>(extras->a), a, sizeof(Complex) * n);
    if (extras->b != nullptr && n > 1)
        std::memcpy(extras->b, b, sizeof(double) * (n - 1));
}

/* The Lanczos method's reduction and tridiagonal factorization into w;
 * returns the INFO of zcstkf (0, 1 or 2), or kZcstkfCancelled when the
 * call was asked to stop inside the reduction or before W. */
int runStages(DenseWork &w, bool wantW, int n, const Complex *A, int lda, int p,
              const ZcstrdOptions &o, TakagiExtras *extras, double seconds[kStageCount])
{
    const auto start = std::chrono::steady_clock::now();
    ZcstrdStats stats{};
    int info = 0;
    /* The reduction is part of this call: it reports to the call's progress
     * function, not a second time through its own options. */
    ZcstrdOptions inner = o;
    inner.progress = nullptr;
    inner.progressData = nullptr;
    zcstrdx(&n, A, &lda, &p, w.S, &n, w.a, w.b, w.Q, &n, w.P, &n, &inner, &stats, &info);
    seconds[kStageReduce] = secondsSince(start);
    if (extras != nullptr)
        extras->stats = stats;
    if (info == kReductionCancelled)
        return kZcstkfCancelled;
    if (info != 0)
        return 1;
    /* Only a residual that is not a number ends the reduction early; A has
     * been checked finite, so this is a failure of the reduction. */
    if (stats.order != n)
        return 2;
    return tridiagonalStage(wantW, n, w.a, w.b, w.sigma, w.V, seconds);
}

/* W = Q (P V), the last stage, which cannot fail: P V goes to W, Q W to
 * V's storage and from there to W, so that no third n x n array is held. */
void backTransform(DenseWork &w, int n, Complex *W, int ldw)
{
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    ZGEMM("N", "N", &n, &n, &n, &one, w.P, &n, w.V, &n, &zero, W, &ldw);
    ZGEMM("N", "N", &n, &n, &n, &one, w.Q, &n, W, &ldw, &zero, w.V, &n);
    ZLACPY("A", &n, &n, w.V, &n, W, &ldw);
}

/* The Householder method's working storage, held for one call. */
struct HouseholderWork {
    WorkArrays arrays;
    Complex *M = nullptr;    /* n x n: A (scaled), then the reflectors */
    Complex *V = nullptr;    /* n x n, with vectors only: V, then W = U V */
    Complex *a = nullptr;    /* n */
    double *b = nullptr;     /* n (n-1 used) */
    double *sigma = nullptr; /* n */
    Complex *tau = nullptr;  /* n (n-1 used) */
    Complex *work = nullptr; /* lwork */
    int lwork = 0;
};

/* The workspace both zcshtrd and zcshmtr run fastest with: the larger of
 * their queries; with twoStage, that of the two-stage reduction. */
int householderLwork(int n, bool twoStage)
{
    if (twoStage)
        return static_cast<int>(cshTwoStageWorkspace(n, cshTwoStageBand()));
    Complex query{};
    int info = 0, minus = -1, lwork = 1;
    zcshtrd("L", &n, nullptr, &n, nullptr, nullptr, nullptr, &query, &minus, &info);
    lwork = std::max(lwork, static_cast<int>(query.re));
    zcshmtr("L", "L", "N", &n, &n, nullptr, &n, nullptr, nullptr, &n, &query, &minus, &info);
    return std::max(lwork, static_cast<int>(query.re));
}

bool householderInit(HouseholderWork &w, int n, bool wantW, bool twoStage)
{
    w.lwork = householderLwork(n, twoStage);
    w.M = w.arrays.take<Complex>(n, n);
    if (wantW)
        w.V = w.arrays.take<Complex>(n, n);
    w.a = w.arrays.take<Complex>(n);
    w.b = w.arrays.take<double>(n);
    w.sigma = w.arrays.take<double>(n);
    w.tau = w.arrays.take<Complex>(n);
    w.work = w.arrays.take<Complex>(w.lwork);
    return w.arrays.ok();
}

/* The Householder method: A = U T U^T by zcshtrd on a copy of A scaled by
 * 2^e, T = V Sigma V^T by zcttkf, W = U V by zcshmtr. Returns zcstkf's
 * INFO, or kZcstkfCancelled when the call was asked to stop; the caller's
 * sigma and W and the extras' a and b are written only on 0. */
int householderTakagi(bool wantW, int n, const Complex *A, int lda, int e, double *sigma,
                      Complex *W, int ldw, TakagiExtras *extras, double seconds[kStageCount])
{
    /* T alone by the two stages from their crossover on (at the BLAS's
     * number of threads, which the call has set): dense to band by
     * level-3 products, then the chase (zcshtrd/two_stage.h). With W the
     * one-stage reduction stays: its reflectors give W by zcshmtr, where
     * the two stages' would need a second back transformation. */
    const int from = extras != nullptr && extras->twoStageFrom > 0
                         ? extras->twoStageFrom
                         : cshTwoStageCrossover(blasThreads());
    const bool twoStage = !wantW && n >= from;
    HouseholderWork w;
    if (!householderInit(w, n, wantW, twoStage))
        return 1;
    int info = 0;
    auto start = std::chrono::steady_clock::now();
    if (e != 0)
        safeguard::scaleEntries(A, n, n, lda, e, w.M, n);
    else
        ZLACPY("L", &n, &n, A, &lda, w.M, &n);
    if (twoStage)
        cshTwoStageTridiagonal(n, w.M, n, w.a, w.b, w.work, cshTwoStageBand());
    else
        zcshtrd("L", &n, w.M, &n, w.a, w.b, w.tau, w.work, &w.lwork, &info);
    seconds[kStageReduce] = secondsSince(start);
    if (extras != nullptr) {
        extras->stats = ZcstrdStats{};
        extras->stats.householderSeconds = seconds[kStageReduce];
    }
    /* A has been checked finite and every argument is legal: the reduction
     * cannot fail; it can only have been stopped between its panels. */
    if (info == 0 && callStopped())
        info = kZcstkfCancelled;
    if (info == 0)
        info = tridiagonalStage(wantW, n, w.a, w.b, w.sigma, w.V, seconds);
    if (info == 0 && wantW) {
        callReport(ZCSTKF_STAGE_VECTORS, 0.0);
        start = std::chrono::steady_clock::now();
        zcshmtr("L", "L", "N", &n, &n, w.M, &n, w.tau, w.V, &n, w.work, &w.lwork, &info);
        seconds[kStageBack] = secondsSince(start);
        info = info == 0 ? 0 : 2;
    }
    if (info == 0) {
        deliver(n, e, w.sigma, w.a, w.b, sigma, extras);
        if (wantW)
            ZLACPY("A", &n, &n, w.V, &n, W, &ldw);
    }
    return info;
}

}  // namespace

}  // namespace zentrova

extern "C" double zcstkfSymmetryTolerance(int n, double largest)
{
    return zentrova::kSymmetryFactor * n * zentrova::kEps * largest;
}

extern "C" int zcstkfCheckMatrix(int n, const Complex *A, int lda)
{
    using zentrova::maxPart;
    double largest = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const Complex z = A[i + static_cast<size_t>(j) * lda];
            if (!std::isfinite(z.re) || !std::isfinite(z.im))
                return -3;
            largest = std::fmax(largest, maxPart(z));
        }
    const double tolerance = zcstkfSymmetryTolerance(n, largest);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) {
            const Complex x = A[i + static_cast<size_t>(j) * lda];
            const Complex y = A[j + static_cast<size_t>(i) * lda];
            if (!(maxPart(Complex{x.re - y.re, x.im - y.im}) <= tolerance))
                return 3;
        }
    return 0;
}

namespace zentrova {

int zcstkfRun(const char *jobw, int n, const Complex *A, int lda, int p, double *sigma, Complex *W,
              int ldw, const ZcstrdOptions *options, TakagiExtras *extras)
{
    const ZcstrdOptions o = options != nullptr ? *options : ZcstrdOptions{};
    const CallScope call(o.threads, o.progress, o.progressData,
                         extras != nullptr ? extras->workspace : nullptr);
    bool wantW = false;
    int info = checkScalars(jobw, n, lda, p, ldw, o, &wantW);
    if (info == 0 && n > 0)
        info = zcstkfCheckMatrix(n, A, lda);
    if (info != 0 || n == 0)
        return info;
    const int bs = p > 0 ? p : zcstkfBlockSize(n);

    /* Entries near underflow or overflow: the stages factor A scaled by
     * 2^e (exact) into a copy, so that T reaches the tridiagonal stage
     * unrounded, and sigma, a and b are scaled back at the end (W does not
     * change with the scale). zcstrdx would scale such an A itself, but
     * would hand T back rounded into the subnormals. */
    const double least = safeguard::entryScaleMin();
    const int e =
        safeguard::scaleExponent(safeguard::largestPart(A, n, n, lda), least, 1.0 / least);
    if (o.method == ZCSTKF_HOUSEHOLDER) {
        double seconds[kStageCount] = {};
        info = householderTakagi(wantW, n, A, lda, e, sigma, W, ldw, extras, seconds);
        if (extras != nullptr) {
            std::memcpy(extras->seconds, seconds, sizeof seconds);
            extras->blockSize = 0;
        }
        return info;
    }
    DenseWork w;
    if (!workInit(w, n, bs, wantW, e != 0))
        return 1;
    if (e != 0)
        safeguard::scaleEntries(A, n, n, lda, e, w.As, n);
    startBlock(w, n, bs);
    double seconds[kStageCount] = {};
    info = runStages(w, wantW, n, e != 0 ? w.As : A, e != 0 ? n : lda, bs, o, extras, seconds);
    if (info == 0) {
        deliver(n, e, w.sigma, w.a, w.b, sigma, extras);
        if (wantW) {
            callReport(ZCSTKF_STAGE_VECTORS, 0.0);
            const auto start = std::chrono::steady_clock::now();
            backTransform(w, n, W, ldw);
            seconds[kStageBack] = secondsSince(start);
        }
    }
    if (extras != nullptr) {
        std::memcpy(extras->seconds, seconds, sizeof seconds);
        extras->blockSize = bs;
    }
    return info;
}

}  // namespace zentrova

extern "C" int zcstkfBlockSize(int n)
{
    if (n <= 0)
        return 0;
    if (n >= zentrova::kLargeFrom && n % zentrova::kLargeBlock == 0)
        return zentrova::kLargeBlock;
    if (n % zentrova::kPreferredBlock == 0)
        return zentrova::kPreferredBlock;
    for (int p = zentrova::kLargestBlock < n ? zentrova::kLargestBlock : n; p > 1; --p)
        if (n % p == 0)
            return p;
    return 1;
}

static_assert(ZCSTKF_STOPPED == zentrova::kZcstkfCancelled, "the public INFO of a stop");

extern "C" void zcstkfx(const char *jobw, const int *n, const Complex *A, const int *lda,
                        const int *p, double *sigma, Complex *W, const int *ldw,
                        const ZcstrdOptions *options, Complex *a, double *b, ZcstkfStats *stats,
                        int *info)
{
    zcstkfxw(jobw, n, A, lda, p, sigma, W, ldw, options, a, b, stats, nullptr, info);
}

extern "C" void zcstkfxw(const char *jobw, const int *n, const Complex *A, const int *lda,
                         const int *p, double *sigma, Complex *W, const int *ldw,
                         const ZcstrdOptions *options, Complex *a, double *b, ZcstkfStats *stats,
                         ZcstkfWorkspace *work, int *info)
{
    zentrova::TakagiExtras x;
    x.a = a;
    x.b = b;
    x.workspace = zentrova::workspaceOf(work);
    *info = zentrova::zcstkfRun(jobw, *n, A, *lda, *p, sigma, W, *ldw, options, &x);
    if (stats != nullptr && *info == 0) {
        *stats = ZcstkfStats{};
        stats->reduction = x.stats;
        stats->reductionSeconds = x.seconds[zentrova::kStageReduce];
        stats->tridiagonalSeconds = x.seconds[zentrova::kStageTridiagonal];
        stats->vectorsSeconds = x.seconds[zentrova::kStageBack];
        stats->blockSize = x.blockSize;
    }
}

extern "C" void zcstkf(const char *jobw, const int *n, const Complex *A, const int *lda,
                       const int *p, double *sigma, Complex *W, const int *ldw,
                       const ZcstrdOptions *options, int *info)
{
    zcstkfxw(jobw, n, A, lda, p, sigma, W, ldw, options, nullptr, nullptr, nullptr, nullptr, info);
}

extern "C" void zcstkfw(const char *jobw, const int *n, const Complex *A, const int *lda,
                        const int *p, double *sigma, Complex *W, const int *ldw,
                        const ZcstrdOptions *options, ZcstkfWorkspace *work, int *info)
{
    zcstkfxw(jobw, n, A, lda, p, sigma, W, ldw, options, nullptr, nullptr, nullptr, work, info);
}
