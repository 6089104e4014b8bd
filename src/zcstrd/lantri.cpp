/* Lanczos stage of zcstrd.
 *
 * Reduces the complex symmetric block tridiagonal T_b (order n, blocks of
 * order s, nb = n/s) that the block stage leaves behind to complex symmetric
 * tridiagonal form by the bilinear Lanczos recurrence carried out with
 * unitary vectors:
 *
 *   T_b conj(p_k) = b_{k-1} p_{k-1} + a_k p_k + b_k p_{k+1},   b_0 p_0 = 0,
 *   a_k = p_k^H T_b conj(p_k),   b_k = ||T_b conj(p_k) - a_k p_k - b_{k-1} p_{k-1}||_2,
 *
 * from p_1 = (1, ..., 1)/sqrt(n). In exact arithmetic P = [p_1 ... p_n] is
 * unitary and T = P^H T_b conj(P) is tridiagonal with diagonal a and real
 * nonnegative off-diagonal b. Outputs: a_k in tri.a_m[k-1], b_k in
 * tri.b_m[k-1], p_k in column k of tri.P (leading dimension n).
 *
 * Partial reorthogonalization (H. D. Simon, "The Lanczos algorithm with
 * partial reorthogonalization", Math. Comp. 42, 1984, adapted to the
 * bilinear recurrence): omega_j estimates p_{k+1}^H p_j and follows the
 * recurrence of the exact inner products, driven by random terms of rounding
 * size. When some |omega_j| exceeds sqrt(eps), the residual is
 * orthogonalized against the interval of vectors around j whose estimates
 * are at least eps^(3/4), in this step and once more in the next (the
 * intervals widened by one vector at each end), and the estimates of the
 * treated vectors restart at rounding level.
 *
 * Breakdown. When b_k <= n eps ||T_b||_F the residual is rounding noise: the
 * Krylov space of T_b has closed (T_b = c I, a block diagonal T_b, or one
 * split by the block stage). As Lanczos codes do, the recurrence continues
 * with b_k = 0 exactly and a fresh random p_{k+1}, orthogonalized twice
 * against p_1 .. p_k; its estimates start as after a reorthogonalization.
 * The test is relative to ||T_b||, so it does not depend on the scale of A.
 *
 * Thresholds are compared with squared magnitudes |omega|^2 = re^2 + im^2,
 * so no square root is taken per estimate; an estimate that is not a number
 * compares false and neither triggers nor widens.
 *
 * The state is file-local, allocated once by lanTriInit (nothing is
 * allocated inside the iteration) and every pointer is null outside its
 * lifetime. */
#include "zcstrd/lantri.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "linalg/blas_threads.h"
#include "linalg/call.h"
#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "linalg/vector.h"
#include "zcstrd/entry.h"
#include "zcstrd/kernels.h"
#include "zcstrd/safeguard.h"
#include "zcstrd/tbtimes.h"
#include "zcstrd/tridiag.h"

namespace zentrova {

namespace {

/* Size of the local rounding term of the estimate recurrence: one Lanczos
 * step commits rounding errors of about eps * (b_j + b_k) in the product
 * p_{k+1}^H p_j; the random term is that times 0.3 * rho, |rho| < sqrt(2). */
constexpr double kLocalErr = 0.3;
/* The estimate between p_{k+1} and p_k: the product with T_b carries an
 * error of about n * eps * ||T_b||, with ||T_b|| estimated by b_1, and
 * dividing by b_k turns it into an inner product; scaled by 0.6 * rho. */
constexpr double kNewErr = 0.6;
/* The probe's own seed (see safeguard.h). */
constexpr unsigned long long kProbeSeed = 0xd1b54a32d192ed03ULL;

/* Separator of the iteration dumps, the same as the block stage's. */
const char *const kSeparator = "=====================";

struct LanState {
    int nb = 0;                /* number of blocks of T_b */
    ZVector *p = nullptr;      /* view of a column of P */
    ZVector *a = nullptr;      /* window onto a_m */
    DVector *b = nullptr;      /* window onto b_m */
    Complex *wOld_m = nullptr; /* estimates of the previous step */
    ZVector *wOld = nullptr;
    Complex *wCur_m = nullptr; /* estimates of the newest Lanczos vector */
    ZVector *wCur = nullptr;
    ZVector *r = nullptr;   /* view of r_m */
    Complex *r_m = nullptr; /* residual of the three-term recurrence */
    ZVector *workZ = nullptr;
    Complex *workZ_m = nullptr; /* conj(p_k); terms of the estimate update; random numbers */
    DVector *workD = nullptr;
    double *workD_m = nullptr;  /* sums b_k + b_j */
    int *up = nullptr;          /* up[i-1], low[i-1]: interval i of the */
    int *low = nullptr;         /* reorthogonalization, low_i <= j <= up_i */
    Complex *probe_m = nullptr; /* the probe, then 2n elements of scratch for the
                                    orthogonalizations against all earlier vectors */
    safeguard::Probe probe;
    bool fullNext = false;     /* the probe saw a loss: the next residual too */
    Complex *band_m = nullptr; /* band copy of T_b for the blocked product (tbtimes.h) */
    LanczosKernels k;          /* the kernel set of the run (kernels.h) */

    /* Reorthogonalization control, reset by lanTriStart. */
    double etaSq = 0.0;            /* eps^(3/2): the square of the widening threshold eps^(3/4) */
    int nIntv = 0;                 /* intervals found by the last search */
    int reorthNeeded = 0;          /* the last search found an estimate above sqrt(eps) */
    int secondPass = 0;            /* the next lanTriReorth is the second pass */
    double breakdownTol = 0.0;     /* breakdown bound of b_k (safeguard.h) */
    double nearBreakdownTol = 0.0; /* near-breakdown bound of b_k (safeguard.h) */
};

thread_local LanState st;
thread_local LanTriCounters counters;

/* The rows of the Lanczos vectors on this process (kernels.h); before
 * lanTriInit has taken a kernel set (the dumps of tests), all n of them. */
const RowKernels &rk() { return st.k.rows; }
bool haveKernels() { return st.k.bandProduct != nullptr; }
int rows() { return haveKernels() ? st.k.rows.rows : tri.n; }
int ldP() { return haveKernels() ? st.k.rows.ld : tri.n; }

Complex *column(int k) { return tri.P + static_cast<size_t>(k - 1) * static_cast<size_t>(ldP()); }

double rowsNorm(const Complex *x) { return rk().norm(rk().context, rows(), x); }

double magSq(const Complex &w) { return w.re * w.re + w.im * w.im; }

/* Everything of the stage and what the block stage handed over, in the
 * order of the teardown; null pointers and null blocks are skipped. The
 * block counts come from the shared order and block size, so this also
 * releases a T_b for which lanTriInit never ran. */
void releaseAll()
{
    triReleaseHandOver();
    memRelease(st.p);
    memRelease(st.a);
    memRelease(st.b);
    memRelease(st.wOld_m);
    memRelease(st.wOld);
    memRelease(st.wCur_m);
    memRelease(st.wCur);
    memRelease(st.r_m);
    memRelease(st.r);
    memRelease(st.workZ);
    memRelease(st.workZ_m);
    memRelease(st.workD);
    memRelease(st.workD_m);
    memRelease(st.up);
    memRelease(st.low);
    memRelease(st.probe_m);
    memRelease(st.band_m);
    st.nb = 0;
    st.k = LanczosKernels{};
}

/* ||T_b||_F from its blocks: the M_j once, each B_j twice (as B_j and
 * B_j^T). Accumulated with hypot, so it neither overflows nor underflows. */
double blockTridiagonalNorm()
{
    const int s = tri.blkSize, nb = tri.n / s;
    double norm = 0.0;
    for (int j = 0; j < nb; ++j) {
        const ZMatrix Mj{tri.M_m[j], s, s};
        norm = std::hypot(norm, mnorm(&Mj));
    }
    for (int j = 0; j + 1 < nb; ++j) {
        const ZMatrix Bj{tri.B_m[j], s, s};
        norm = std::hypot(norm, std::sqrt(2.0) * mnorm(&Bj));
    }
    return norm;
}

/* The blocked kernels' products with at least this many elements of P at
 * once (2 MB) run on the call's BLAS threads: they stream P from memory, and
 * four cores were measured to stream it about twice as fast as one, where
 * the products of order n alone only spin. */
constexpr long long kWideElements = 1LL << 17;

/* The threads for a product with `elements` elements of P: 0 (leave the
 * stage's one thread) unless it is wide and the call has more. */
int threadsFor(long long elements)
{
    const bool wide = tri.blocked && elements >= kWideElements && tri.callThreads > 1;
    return wide ? tri.callThreads : 0;
}

/* v orthogonalized against p_1 .. p_k to working accuracy (safeguard.h). */
void orthAgainstAll(Complex *v, int k)
{
    const ZMatrix basis{tri.P, ldP(), k};
    int passes = 0;
    Complex *scratch = st.probe_m + safeguard::probeElements(tri.n, 1);
    const BlasThreadLimit wide(threadsFor(static_cast<long long>(tri.n) * k));
    orthAgainst(rk(), v, &basis, scratch, nullptr, &passes);
    counters.reorthVectors += static_cast<long long>(passes) * k;
}

/* count random numbers (count <= n) in workZ_m, in one draw. */
const Complex *drawBatch(int count)
{
    ZVector v{st.workZ_m, count};
    randComplexVec(&v);
    return st.workZ_m;
}

/* After a full orthogonalization against p_1 .. p_k the new vector is
 * orthogonal to every earlier one to working accuracy, as after a
 * reorthogonalization: the estimates of both arrays restart at 1.5 eps rho
 * (the previous ones enter the next update multiplied by b_k, and may hold
 * the infinities of a division by a vanished b_k), and no pass is pending. */
void restartEstimates(int k)
{
    const double noise = tri.eps * safeguard::kResetNoise;
    /* The draws alternate between the two arrays, j = 1 .. k. They come in
     * batches through workZ_m: the generator gives the same numbers in
     * one call as in many. */
    const int batch = tri.n / 2 > 0 ? tri.n / 2 : 1;
    for (int first = 1; first <= k; first += batch) {
        const int count = k - first + 1 < batch ? k - first + 1 : batch;
        const Complex *rho = drawBatch(2 * count);
        for (int i = 0; i < count; ++i) {
            const int j = first + i;
            const Complex &cur = rho[2 * static_cast<size_t>(i)];
            const Complex &old = rho[2 * static_cast<size_t>(i) + 1];
            st.wCur_m[j - 1] = Complex{noise * cur.re, noise * cur.im};
            st.wOld_m[j - 1] = Complex{noise * old.re, noise * old.im};
        }
    }
    st.wCur_m[k] = Complex{1.0, 0.0};
    st.nIntv = 0;
    st.reorthNeeded = 0;
    st.secondPass = 0;
}

/* Adds p_k to the probe. */
void probeAdd(int k)
{
    const ZMatrix pk{column(k), ldP(), 1};
    safeguard::probeAdd(&st.probe, &pk);
}

/* Whether r / b_k must be orthogonalized against all of p_1 .. p_k: the
 * probe sees it beyond semi-orthogonality, or saw p_k so (r inherits the
 * loss of p_k through the recurrence). */
bool needsFullReorth(int k)
{
    const bool inherited = st.fullNext;
    const ZMatrix r{st.r_m, ldP(), 1};
    rk().probeSums(rk().context, st.probe.z, safeguard::kBuckets, &r, st.probe.c);
    st.fullNext = safeguard::probeSeen(st.probe.c, safeguard::kBuckets, tri.b_m[k - 1]);
    return st.fullNext || inherited;
}

/* Breakdown after step k: b_k = 0 and p_{k+1} a random vector orthogonalized
 * against p_1 .. p_k and normalized. */
void freshDirection(int k)
{
    tri.b_m[k - 1] = 0.0;
    /* Drawn whole, all n elements, so that every process draws the same
     * numbers; each keeps its rows. */
    Complex *next = column(k + 1);
    ZVector all{rk().whole != nullptr ? rk().whole : next, tri.n};
    randComplexVec(&all);
    if (rk().whole != nullptr)
        std::memcpy(next, all.vec + rk().first, static_cast<size_t>(rows()) * sizeof(Complex));
    orthAgainstAll(next, k);
    ZVector v{next, rows()};
    vscale(1.0 / rowsNorm(next), &v, &v);
    restartEstimates(k);
    ++counters.freshVectors;
}

/* Near breakdown after step k: r against all of p_1 .. p_k; b_k afresh. */
void fullReorth(int k)
{
    *st.r = ZVector{st.r_m, rows()};
    orthAgainstAll(st.r_m, k);
    tri.b_m[k - 1] = rowsNorm(st.r_m);
    restartEstimates(k);
    ++counters.reorthPasses;
    ++counters.fullReorths;
}

int initFailed(const char *message)
{
    lanTriAbort("lanTriInit", message);
    return 1;
}

}  // namespace

/* The estimate update of step k (1 <= k <= n-1): from W (estimates of p_k)
 * and V (those of p_{k-1}) to the estimates of p_{k+1}, for k >= 3
 *
 *   w'_j = [b_j conj(w_{j+1}) + a_j conj(w_j) - a_k w_j
 *           + b_{j-1} conj(w_{j-1}) - b_{k-1} v_j] / b_k
 *          + kLocalErr eps (b_j + b_k) rho_j,              j = 1 .. k-1,
 *   w'_k = kNewErr n eps (b_1 / b_k) rho_k,   w'_{k+1} = 1,
 *
 * (no b_{j-1} term for j = 1). The new values overwrite V, whose array then
 * becomes the current one by a pointer swap. Steps 1 and 2 set only w'_k and
 * w'_{k+1}. Random draws per step: one for j = 1, k-2 for j = 2..k-1, one
 * for w'_k. */
void lanTriEstimate(int k)
{
    const int n = tri.n;
    const double eps = tri.eps;
    Complex *a_m = tri.a_m;
    double *b_m = tri.b_m;
    const double bk = b_m[k - 1];

    if (k >= 3) {
        Complex *W = st.wCur_m, *V = st.wOld_m;

        /* j = 1: t = b_1 conj(w_2) + a_1 conj(w_1) - a_k w_1 - b_{k-1} v_1. */
        Complex t;
        zmultd("+", b_m[0], &W[1], "C", nullptr, &t);
        zmult("+", &a_m[0], &W[0], "C", &t, &t);
        zmult("-", &a_m[k - 1], &W[0], "N", &t, &t);
        zmultd("-", b_m[k - 2], &V[0], "N", &t, &t);
        zdivd(&t, bk, &V[0]);
        Complex rho = randComplex();
        zmultd("+", ((b_m[0] + bk) * eps) * kLocalErr, &rho, "N", &V[0], &V[0]);

        /* j = 2 .. k-1 as vectors of m = k-2 elements; element j of z and d
         * is element j-1 of workZ_m and workD_m. V_2..V_{k-1} is read before
         * it is overwritten. */
        const int m = k - 2;
        ZVector *z = st.workZ, *w = st.wCur, *v = st.wOld, *a = st.a;
        DVector *d = st.workD, *b = st.b;
        z->vec = st.workZ_m + 1;
        z->len = m;
        d->vec = st.workD_m + 1;
        d->len = m;
        a->len = m;
        b->len = m;
        w->len = m;
        v->len = m;

        b->vec = b_m + 1;                    /* b_2 .. b_{k-1} */
        w->vec = W + 2;                      /* w_3 .. w_k */
        vemultd(1.0, b, w, "C", nullptr, z); /* z = b_j conj(w_{j+1}) */
        a->vec = a_m + 1;                    /* a_2 .. a_{k-1} */
        w->vec = W + 1;                      /* w_2 .. w_{k-1} */
        vemult(a, w, "C", z, z);             /* + a_j conj(w_j) */
        vplus("-", &a_m[k - 1], w, z, z);    /* - a_k w_j */
        b->vec = b_m;                        /* b_1 .. b_{k-2} */
        w->vec = W;                          /* w_1 .. w_{k-2} */
        vemultd(1.0, b, w, "C", z, z);       /* + b_{j-1} conj(w_{j-1}) */
        v->vec = V + 1;                      /* v_2 .. v_{k-1} */
        vplusd("-", b_m[k - 2], v, z, z);    /* - b_{k-1} v_j */
        vscale(1.0 / bk, z, v);              /* v_j = z_j / b_k */
        realFill(d->vec, m, bk);
        b->vec = b_m + 1; /* b_2 .. b_{k-1} */
        dvplus(b, d, d);  /* d_j = b_k + b_j */
        randComplexVec(z);
        vemultd(eps * kLocalErr, d, z, "N", v, v); /* v_j += kLocalErr eps d_j rho_j */

        std::swap(st.wOld_m, st.wCur_m);
        st.wOld_m[k - 1] = Complex{1.0, 0.0};
    }

    Complex rho = randComplex();
    const double psi = ((n * eps) * (b_m[0] / bk)) * kNewErr;
    zmultd("+", psi, &rho, "N", nullptr, &st.wCur_m[k - 1]);
    st.wCur_m[k] = Complex{1.0, 0.0};
}

namespace {

/* T of a matrix the block stage scaled (tri.scale != 1) is scaled back. */
void unscale()
{
    if (tri.scale == 1.0)
        return;
    const double s = 1.0 / tri.scale;
    for (int i = 0; i < tri.n; ++i)
        tri.a_m[i] = Complex{tri.a_m[i].re * s, tri.a_m[i].im * s};
    for (int i = 0; i + 1 < tri.n; ++i)
        tri.b_m[i] *= s;
}

/* What an early end after step k leaves unreached gets defined values. */
void zeroTail(int k)
{
    const int n = tri.n;
    zeroFill(tri.a_m + k, n - k);
    realFill(tri.b_m + k, n - 1 - k, 0.0);
    for (int j = k + 1; j <= n; ++j)
        zeroFill(column(j), rows());
}

}  // namespace

namespace {

void localBandStart(void * /*context*/)
{
    if (tri.blocked)
        bandFromBlocks(st.nb, tri.blkSize, tri.M_m, tri.B_m, st.band_m);
}

/* lanTriMatVec on v, the vector the record p views. */
void localBandProduct(void * /*context*/, const Complex * /*v*/, Complex * /*r*/)
{
    lanTriMatVec();
}

void localIntervalsPass(void *context, Complex *r_m, const Complex *P, int count, const int *low,
                        const int *up);

/* The one-process set: the stage's own product and passes (kernels.h). */
LanczosKernels localKernels()
{
    return LanczosKernels{localRowKernels(tri.n, tri.blocked), nullptr, localBandStart,
                          localBandProduct, localIntervalsPass};
}

}  // namespace

int lanTriInit()
{
    const int n = tri.n;
    st.nb = n / tri.blkSize;
    st.k = tri.lanczosKernels != nullptr ? *tri.lanczosKernels : localKernels();

    if ((st.p = newRecord<ZVector>()) == nullptr)
        return initFailed("Malloc for *p failed");
    *st.p = ZVector{tri.P, rows()};
    if ((st.a = newRecord<ZVector>()) == nullptr)
        return initFailed("Malloc for *a failed");
    *st.a = ZVector{tri.a_m, n};
    if ((st.b = newRecord<DVector>()) == nullptr)
        return initFailed("Malloc for *b failed");
    *st.b = DVector{tri.b_m, n - 1};
    if ((st.wOld_m = memAllocArray<Complex>(n)) == nullptr)
        return initFailed("Malloc for *wOld_m failed");
    zeroFill(st.wOld_m, n);
    if ((st.wOld = newRecord<ZVector>()) == nullptr)
        return initFailed("Malloc for *wOld failed");
    *st.wOld = ZVector{st.wOld_m, n};
    if ((st.wCur_m = memAllocArray<Complex>(n)) == nullptr)
        return initFailed("Malloc for *wCur_m failed");
    zeroFill(st.wCur_m, n);
    if ((st.wCur = newRecord<ZVector>()) == nullptr)
        return initFailed("Malloc for *wCur failed");
    *st.wCur = ZVector{st.wCur_m, n};
    if ((st.r = newRecord<ZVector>()) == nullptr)
        return initFailed("Malloc for *r failed");
    if ((st.r_m = memAllocArray<Complex>(n)) == nullptr)
        return initFailed("Malloc for r_m failed");
    *st.r = ZVector{st.r_m, n};
    if ((st.workZ = newRecord<ZVector>()) == nullptr)
        return initFailed("Malloc for *workZ failed");
    if ((st.workZ_m = memAllocArray<Complex>(n)) == nullptr)
        return initFailed("Malloc for *workZ_m failed");
    *st.workZ = ZVector{st.workZ_m, n};
    if ((st.workD = newRecord<DVector>()) == nullptr)
        return initFailed("Malloc for *workD failed");
    if ((st.workD_m = memAllocArray<double>(n)) == nullptr)
        return initFailed("Malloc for *workD_m failed");
    *st.workD = DVector{st.workD_m, n};
    if ((st.up = memAllocArray<int>(n)) == nullptr)
        return initFailed("Malloc for *up failed");
    for (int i = 0; i < n; ++i)
        st.up[i] = 1;
    if ((st.low = memAllocArray<int>(n)) == nullptr)
        return initFailed("Malloc for *low failed");
    for (int i = 0; i < n; ++i)
        st.low[i] = 1;
    if ((st.probe_m = memAllocArray<Complex>(safeguard::lanczosSafeguardElements(n), 1)) == nullptr)
        return initFailed("Malloc for *probe_m failed");
    const auto bandCount = static_cast<long long>(bandElements(n, tri.blkSize));
    if (tri.blocked && (st.band_m = memAllocArray<Complex>(bandCount)) == nullptr)
        return initFailed("Malloc for *band_m failed");
    return 0;
}

void lanTriFree() { releaseAll(); }

void lanTriAbort(const char *routine, const char *message)
{
    if (failureMessages())
        std::printf("%s: %s\n", routine, message);
    releaseAll();
}

void lanTriPrint(int k)
{
    const int n = tri.n;
    char title[48];
    std::printf("\n%s LanTri Iteration #%d %s\n", kSeparator, k, kSeparator);
    if (k == 0) {
        std::snprintf(title, sizeof title, "\nMatrix P column #%d", 1);
        ZVector col{column(1), n};
        printZVector(&col, title);
        return;
    }
    if (k != n) {
        std::snprintf(title, sizeof title, "\nMatrix P column #%d", k + 1);
        ZVector col{column(k + 1), n};
        printZVector(&col, title);
    }
    ZVector a{tri.a_m, k};
    printZVector(&a, "\nVector a");
    if (k != n) {
        DVector b{tri.b_m, k};
        printDVector(&b, "\nVector b");
    }
}

namespace {

/* Counters and control reset, the band copy started, the breakdown bounds
 * set from ||T_b||. */
void lanTriControlStart()
{
    const int n = tri.n;
    counters = LanTriCounters{};
    st.etaSq = std::pow(std::sqrt(tri.eps), 3);
    st.nIntv = 0;
    st.reorthNeeded = 0;
    st.secondPass = 0;
    st.wOld_m[0] = Complex{1.0, 0.0};
    st.k.bandStart(st.k.context);
    const double normTb = blockTridiagonalNorm();
    st.breakdownTol = safeguard::kBreakdownFactor * n * tri.eps * normTb;
    st.nearBreakdownTol = safeguard::nearBreakdownBound(tri.eps, normTb);
}

}  // namespace

void lanTriStart()
{
    lanTriControlStart();
    safeguard::probeStart(&st.probe, st.probe_m, rows(), 1, kProbeSeed);
    st.fullNext = false;

    /* p_1 = r / ||r||_2 with r = (1, ..., 1). */
    *st.r = ZVector{st.r_m, rows()};
    oneFill(st.r_m, rows());
    *st.p = ZVector{column(1), rows()};
    vscale(1.0 / rowsNorm(st.r_m), st.r, st.p);
}

void lanTriMatVec()
{
    const int n = tri.n, s = tri.blkSize, nb = st.nb;
    ZVector *z = st.workZ, *r = st.r;
    if (tri.blocked) {
        bandTimesConj(n, s, st.band_m, st.p->vec, st.r_m);
        *r = ZVector{st.r_m, n};
        return;
    }
    ZMatrix *M = tri.M, *B = tri.B;
    Complex **M_m = tri.M_m, **B_m = tri.B_m;
    M->rows = M->cols = s;
    B->rows = B->cols = s;

    /* z = conj(v); then z_i and r_i are the pieces of s elements. */
    *z = ZVector{st.workZ_m, n};
    vconj(st.p, z);
    z->len = s;
    r->len = s;
    auto zPiece = [&](int i) { z->vec = st.workZ_m + static_cast<size_t>(i - 1) * s; };
    auto rPiece = [&](int i) { r->vec = st.r_m + static_cast<size_t>(i - 1) * s; };

    /* One block: T_b = M_1. */
    if (nb == 1) {
        zPiece(1);
        rPiece(1);
        M->mat = M_m[0];
        msymv(M, z, nullptr, r);
        return;
    }

    /* r_1 = M_1 z_1 + B_1^T z_2. */
    rPiece(1);
    zPiece(1);
    M->mat = M_m[0];
    msymv(M, z, nullptr, r);
    zPiece(2);
    B->mat = B_m[0];
    mvmult(B, "T", z, r, r);

    /* r_{i+1} = B_i z_i + M_{i+1} z_{i+1} + B_{i+1}^T z_{i+2}. */
    for (int i = 1; i <= nb - 2; ++i) {
        rPiece(i + 1);
        zPiece(i);
        B->mat = B_m[i - 1];
        mvmult(B, "N", z, nullptr, r);
        zPiece(i + 1);
        M->mat = M_m[i];
        msymv(M, z, r, r);
        zPiece(i + 2);
        B->mat = B_m[i];
        mvmult(B, "T", z, r, r);
    }

    /* r_nb = B_{nb-1} z_{nb-1} + M_nb z_nb. */
    rPiece(nb);
    zPiece(nb - 1);
    B->mat = B_m[nb - 2];
    mvmult(B, "N", z, nullptr, r);
    zPiece(nb);
    M->mat = M_m[nb - 1];
    msymv(M, z, r, r);
}

void lanTriIntervals(int k)
{
    const double eps = tri.eps;
    const Complex *W = st.wCur_m;
    st.reorthNeeded = 0;
    st.nIntv = 0;
    int j = 1;
    while (j <= k) {
        if (magSq(W[j - 1]) > eps) {
            st.reorthNeeded = 1;
            const int iv = st.nIntv++;
            int i = j + 1;
            while (i <= k && magSq(W[i - 1]) >= st.etaSq)
                ++i;
            st.up[iv] = i - 1;
            i = j - 1;
            while (i >= 1 && magSq(W[i - 1]) >= st.etaSq)
                --i;
            st.low[iv] = i + 1;
            j = st.up[iv] + 1;
        } else {
            ++j;
        }
    }
}

namespace {

/* r against p_low .. p_up, modified Gram-Schmidt one column at a time:
 * r = r - (p_j^H r) p_j (the unblocked kernel). */
void intervalAgainstByColumns(ZVector *r, ZVector *pj, int low, int up)
{
    for (int j = low; j <= up; ++j) {
        pj->vec = column(j);
        Complex c;
        vmult(pj, "H", r, &c);
        vplus("-", &c, pj, r, r);
    }
}

/* r against p_low .. p_up at once: classical Gram-Schmidt with two matrix-
 * vector products, one pass as the unblocked kernel's (the scheme's second
 * pass follows on the next step), repeated only when it cancels most of r
 * (safeguard.h). */
void intervalAgainst(ZVector *r, int low, int up)
{
    const ZMatrix basis{column(low), tri.n, up - low + 1};
    Complex *scratch = st.probe_m + safeguard::probeElements(tri.n, 1);
    const BlasThreadLimit wide(threadsFor(static_cast<long long>(tri.n) * basis.cols));
    orthAgainst(rk(), r->vec, &basis, scratch, nullptr, nullptr, 1);
}

/* The one-process pass against the intervals: per interval at once
 * (blocked) or vector by vector. */
void localIntervalsPass(void * /*context*/, Complex *r_m, const Complex * /*P*/, int count,
                        const int *low, const int *up)
{
    const int n = tri.n;
    ZVector *r = st.r, *pj = st.p;
    *r = ZVector{r_m, n};
    pj->len = n;
    for (int i = 0; i < count; ++i) {
        if (tri.blocked)
            intervalAgainst(r, low[i], up[i]);
        else
            intervalAgainstByColumns(r, pj, low[i], up[i]);
    }
}

}  // namespace

namespace {
/* The restart of the treated estimates and the widening of the intervals
 * after a pass (defined below). */
void lanTriReorthControl(int k);
}  // namespace

void lanTriReorth(int k)
{
    *st.r = ZVector{st.r_m, rows()};
    st.k.intervalsPass(st.k.context, st.r_m, tri.P, st.nIntv, st.low, st.up);
    lanTriReorthControl(k);
    tri.b_m[k - 1] = rowsNorm(st.r_m);
}

namespace {

void lanTriReorthControl(int k)
{
    const double eps = tri.eps;
    const bool second = st.secondPass == 1;
    ++counters.reorthPasses;
    for (int i = 0; i < st.nIntv; ++i) {
        /* The treated estimates restart at rounding level. */
        const int count = st.up[i] - st.low[i] + 1;
        const Complex *rho = drawBatch(count);
        for (int j = st.low[i]; j <= st.up[i]; ++j) {
            const Complex &z = rho[j - st.low[i]];
            st.wCur_m[j - 1] =
                Complex{eps * safeguard::kResetNoise * z.re, eps * safeguard::kResetNoise * z.im};
        }
        counters.reorthVectors += count;
        if (second) {
            st.low[i] = 0;
            st.up[i] = 0;
        } else {
            st.low[i] = st.low[i] - 1 > 1 ? st.low[i] - 1 : 1;
            st.up[i] = st.up[i] + 1 < k + 1 ? st.up[i] + 1 : k + 1;
        }
    }
    if (second) {
        st.secondPass = 0;
    } else {
        st.secondPass = 1;
        st.reorthNeeded = 0;
    }
}

}  // namespace

int lanTri()
{
    const int n = tri.n;
    lanTriStart();

    ZVector *p = st.p, *r = st.r;
    int order = n;
    for (int k = 1; k <= n; ++k) {
        counters.steps = k;
        /* A request to stop ends the recurrence as an early end would: the
         * call then reports it cancelled, not the order reached. */
        if (k % kTriProgressEvery == 0 &&
            callReport(kTriLanczosStage, static_cast<double>(k) / n)) {
            order = k - 1;
            break;
        }
        *p = ZVector{column(k), rows()};
        st.k.bandProduct(st.k.context, p->vec, st.r_m);

        /* r = T_b conj(p_k) - a_k p_k - b_{k-1} p_{k-1}, a_k = p_k^H T_b conj(p_k). */
        *r = ZVector{st.r_m, rows()};
        Complex *ak = &tri.a_m[k - 1];
        rk().dot(rk().context, rows(), p->vec, r->vec, ak);
        vplus("-", ak, p, r, r);
        if (k > 1) {
            p->vec = column(k - 1);
            vplusd("-", tri.b_m[k - 2], p, r, r);
        }
        if (k == n)
            break;
        probeAdd(k);

        tri.b_m[k - 1] = rowsNorm(st.r_m);
        /* Under the full policy every residual is orthogonalized against all
         * earlier vectors below; the estimates have nothing to decide. */
        if (!tri.fullPolicy) {
            lanTriEstimate(k);
            if (st.secondPass == 0)
                lanTriIntervals(k);
            if (st.reorthNeeded == 1 || st.secondPass == 1)
                lanTriReorth(k);
        }

        /* A residual that is not a number comes from a non-finite input:
         * nothing can be continued, the iteration ends at order k. */
        if (std::isnan(tri.b_m[k - 1])) {
            order = k;
            break;
        }
        double bk = tri.b_m[k - 1];
        /* The full policy, a residual small against T_b (inaccurate), one the
         * probe finds beyond semi-orthogonality, and the last two vectors
         * (the final residual is never formed, so a loss left in them would
         * stay in T) are orthogonalized against everything. If the residual
         * vanishes, the Krylov space has closed. */
        if (bk > st.breakdownTol &&
            (tri.fullPolicy || bk < st.nearBreakdownTol || needsFullReorth(k) || k >= n - 2)) {
            fullReorth(k);
            bk = tri.b_m[k - 1];
        }
        if (!(bk > st.breakdownTol)) {
            freshDirection(k);
            continue;
        }

        /* p_{k+1} = r / b_k. */
        p->vec = column(k + 1);
        vscale(1.0 / bk, r, p);
    }

    counters.order = order;
    if (order < n)
        zeroTail(order);
    unscale();
    return 0;
}

const LanTriCounters &lanTriCounters() { return counters; }

LanTriView lanTriView()
{
    return LanTriView{st.nb,     st.etaSq,  st.nIntv, st.reorthNeeded, st.secondPass,
                      st.wCur_m, st.wOld_m, st.r_m,   st.up,           st.low};
}

}  // namespace zentrova
