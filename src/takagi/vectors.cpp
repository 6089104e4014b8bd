/* takagiVectorsInverse: T = V * diag(sigma) * V^T, V unitary, for the complex
 * symmetric tridiagonal T = R + i S (R, S real).
 *
 * With v = x + i y, T conj(v) = sigma v is the real eigenproblem
 *     H [x; y] = sigma [x; y],   H = [[R, S], [S, -R]]   (order N = 2n),
 * and [-y; x] (the vector i v) belongs to -sigma, so the eigenvalues of H
 * are +-sigma_j, and an eigenvector of +sigma_j of unit norm gives a unit
 * Takagi vector. Rows and columns interleaved (x_1, y_1, x_2, ...), H is a
 * band matrix of half-bandwidth 2.
 *
 * Steps:
 *  1. sigma by takagiValues (bidiagonal SVD of T): the eigenvalues of H.
 *  2. Inverse iteration on the band matrix H - shift I (LU with partial
 *     pivoting, bandlu.h, O(N) per factorization and solve) for +sigma_j,
 *     j = 1 .. n-m, and for the 2m eigenvalues of the m null pairs (sigma at or below the null
 *     tolerance), where +0 and -0 mix. Shifts closer than the cluster gap
 *     form a cluster whose vectors are orthogonalized against each other at
 *     every step, with shifts kept apart by the perturbation (as LAPACK's
 *     DSTEIN does). Clusters do not depend on each other: they are shared
 *     out over the threads of VectorsThreads::count() (takagi/products.h),
 *     each column started from a seed of its own, so that V is the same on
 *     any number of threads (the BLAS runs on one thread meanwhile, and the
 *     Cholesky QR and Rayleigh-Ritz products are cut into fixed tiles).
 *  3. The +sigma vectors as complex vectors x + i y, orthonormalized in
 *     descending sigma: Gram-Schmidt against the vectors of nearby and of
 *     small sigma (rules at kOrthGap), or a Cholesky QR where that is
 *     cheaper. An eigenvector of H computed with backward error delta has
 *     components of size
 *     delta / |sigma_j - sigma_k| along the other +sigma_k vectors and
 *     delta / (sigma_j + sigma_k) along the -sigma_k ones (the second,
 *     imaginary as complex vectors, costs orthogonality for small sigma).
 *     The corrections are of the same sizes, and T - V Sigma V^T changes by
 *     them times those gaps: by delta.
 *  3b. Each cluster of at least two values (as step 2 groups them) is
 *     rotated by a Rayleigh-Ritz step for the Takagi problem (clusterRitz):
 *     in a large cluster of small sigma the shifts' perturbations spread
 *     over a good part of the gap 2 sigma to the -sigma vectors, which then
 *     mix in and cost T - V Sigma V^T about that spread.
 *  3c. Where the smallest cluster of non-null values reaches down to the
 *     null values (tailStart), that cluster and the null vectors of step 4
 *     take one Rayleigh-Ritz step together, with the null pairs of its
 *     small problem treated as in step 4.
 *  4. The 2m null eigenvectors as complex vectors span the m-dimensional
 *     complex null space, each nonzero singular value of that 2m-column
 *     matrix being sqrt(2). Gram-Schmidt with column pivoting, twice against
 *     everything kept, picks m of them, each with a remaining norm of at
 *     least 1/sqrt(m) in exact arithmetic. Where rounding has used the
 *     candidates up (a null space coupled to the rest of T through a small
 *     b), the coordinate vector with the largest remainder, at least
 *     1/sqrt(n), takes the place of one.
 * A zero T gives V = I at once. */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "linalg/lapack.h"
#include "linalg/machine.h"
#include "linalg/memory.h"
#include "linalg/parallel.h"
#include "takagi/bandlu.h"
#include "takagi/policy.h"
#include "takagi/products.h"
#include "takagi/takagi.h"

namespace zentrova {

namespace {

/* Shifts in a cluster are kept kPerturb * eps * ||H|| apart so that their
 * LU factors differ (DSTEIN's PERTOL uses 10). */
const double kPerturb = 10.0;
/* Inverse iteration: converged when a solve from a unit vector grows it
 * beyond 1 / (sqrt(10 N) N eps ||H|| + 2 |offset|), that is when the
 * residual of the normalized result is below the rounding allowance of
 * DSTEIN's test (its DTPCRT = sqrt(0.1/N) on a start vector of 1-norm
 * N eps ||H||, here in 2-norms) plus what the shift's perturbation inside a
 * cluster (offset) allows. The allowance must cover a cluster member, whose
 * growth the orthogonalization against its neighbours reduces: measured on
 * a repeated pair, 2.3e14 where 1 / (N eps ||H||) asked for 2.6e14. Then
 * kExtraSteps more solves, at most kMaxSteps in all (DSTEIN's MAXITS = 5).
 * DSTEIN makes two extra solves; one gave the same ratios here (at n = 2048,
 * random T: ||V^H V - I||_F / (n eps) 0.15 with two, 0.14 with one; residual
 * ratio 0.018 with both) for three quarters of the time. */
const int kExtraSteps = 1;
const int kMaxSteps = 5;
/* Step 3 orthogonalizes each Takagi vector against those whose sigma lies
 * within kOrthGap * sigma_1 above it (DSTEIN's ORTOL, 1e-3 ||T||), at least
 * the kWindow before it, and, for sigma below sigma_1 / kSmallRatio, the
 * other small ones: an inverse iteration vector overlaps another by about
 * eps ||T|| / |sigma_j - sigma_k| (real part) and eps ||T|| /
 * (sigma_j + sigma_k) (imaginary part). Measured at n = 2048 (random T):
 * ||V^H V - I||_F / (n eps) is 22 with no orthogonalization, 0.15 with
 * these rules. */
const double kOrthGap = 1e-3;
const int kWindow = 16;
const double kSmallRatio = 64.0;
/* Gram-Schmidt by matrix-vector products runs about 4 times slower per
 * flop than Cholesky QR by matrix-matrix products (ZGEMV against ZGEMM,
 * single-threaded OpenBLAS); with S column pairs it costs 16 n S flops
 * against 8 n^3, so it is used while S <= n^2 / kGemvPenalty. */
const double kGemvPenalty = 8.0;
/* A candidate null vector whose remaining norm is below this after
 * orthogonalization is replaced by a coordinate vector (the pivoting bound
 * 1/sqrt(m) excludes it unless the null eigenvectors are far from closed
 * under v -> i v). */
const double kKeepNorm = 0.5;

/* The arrays of one vectors computation; null outside their lifetime. */
struct VectorsWork {
    double *s = nullptr;     /* n: sigma */
    double *Y = nullptr;     /* N x (n+m): eigenvectors of H, null pairs first */
    Complex *Vc = nullptr;   /* n x n: the Takagi vectors */
    Complex *C = nullptr;    /* n x 2m: null candidates (of T, then of M) */
    BandLU lu;               /* LU of H - shift I */
    Complex *G = nullptr;    /* max(n-m, kmax)^2: Gram matrix and Cholesky factor, or M and Z */
    Complex *coef = nullptr; /* n: Gram-Schmidt coefficients */
    /* The Rayleigh-Ritz step of the largest cluster, kmax columns. */
    Complex *TV = nullptr;   /* n x kmax: T conj(V_c), then V_c Z */
    double *HM = nullptr;    /* 2kmax x 2kmax: the real form of M */
    double *ev = nullptr;    /* 2kmax: its eigenvalues */
    double *dwork = nullptr; /* ritzWork(kmax, kRitzQr): DSYEV */
    /* The inverse iteration's shifts and their clusters' first columns. */
    double *shift = nullptr; /* n + m */
    int *first = nullptr;    /* n + m */
    /* The threads of the eigenvectors and of the products (VectorsThreads). */
    int threads = 1;
    int blasParts = 1;
};

void vectorsFree(VectorsWork &w)
{
    freeArrays(w.first, w.shift, w.dwork, w.ev, w.HM, w.TV, w.coef, w.G, w.lu.piv, w.lu.L, w.lu.U,
               w.C, w.Vc, w.Y, w.s);
    w = VectorsWork();
}

/* Everything after sigma is known (m null pairs; kmax >= 2 the most
 * columns of one Rayleigh-Ritz step, a cluster of non-null values or the
 * tail of tailStart, or kmax = 0). The order 2n of H must be an int (the
 * band LU's indices). */
bool vectorsInit(VectorsWork &w, int n, int m, int kmax)
{
    if (n > INT_MAX / 2)
        return false;
    const long long N = 2LL * n;
    w.Y = memAllocArray<double>(N, n + m);
    w.Vc = w.Y ? memAllocArray<Complex>(n, n) : nullptr;
    w.C = w.Vc ? memAllocArray<Complex>(n, 2LL * m) : nullptr;
    w.lu.U = w.C ? memAllocArray<double>(BAND_LU_U, N) : nullptr;
    w.lu.L = w.lu.U ? memAllocArray<double>(BAND_LU_L, N) : nullptr;
    w.lu.piv = w.lu.L ? memAllocArray<int>(N) : nullptr;
    const int order = std::max(n - m, kmax);
    w.G = w.lu.piv ? memAllocArray<Complex>(order, order) : nullptr;
    w.coef = w.G ? memAllocArray<Complex>(n) : nullptr;
    w.shift = w.coef ? memAllocArray<double>(n + m) : nullptr;
    w.first = w.shift ? memAllocArray<int>(n + m) : nullptr;
    if (kmax == 0 || w.first == nullptr)
        return w.first != nullptr;
    w.TV = memAllocArray<Complex>(n, kmax);
    w.HM = w.TV ? memAllocArray<double>(2LL * kmax, 2LL * kmax) : nullptr;
    w.ev = w.HM ? memAllocArray<double>(2LL * kmax) : nullptr;
    w.dwork = w.ev ? memAllocArray<double>(ritzWork(kmax, kRitzQr)) : nullptr;
    return w.dwork != nullptr;
}

/* The level-1 kernels of the inverse iteration, as plain loops: the
 * iteration runs on several threads at once (eigenvectors), and a BLAS
 * that must not be entered twice at once is not called from there. */
double dotOf(int N, const double *x, const double *y)
{
    double s = 0.0;
    for (int i = 0; i < N; ++i)
        s += x[i] * y[i];
    return s;
}

/* ||x||_2 without overflow: a solve can grow x to near the largest
 * double's square root and beyond. */
double normOf(int N, const double *x)
{
    double big = 0.0;
    for (int i = 0; i < N; ++i)
        big = std::fmax(big, std::fabs(x[i]));
    if (big == 0.0 || !std::isfinite(big))
        return big;
    const double r = 1.0 / big;
    double s = 0.0;
    for (int i = 0; i < N; ++i)
        s += (x[i] * r) * (x[i] * r);
    return big * std::sqrt(s);
}

void scaleBy(int N, double alpha, double *x)
{
    for (int i = 0; i < N; ++i)
        x[i] *= alpha;
}

/* x := x - sum_k (y_k^T x) y_k over the columns first .. last-1 of Y. */
void orthInCluster(int N, const double *Y, int first, int last, double *x)
{
    for (int c = first; c < last; ++c) {
        const double *yc = Y + static_cast<size_t>(N) * c;
        const double dot = dotOf(N, yc, x);
        for (int i = 0; i < N; ++i)
            x[i] -= dot * yc[i];
    }
}

/* Start vectors of inverse iteration: entries uniform in [-1, 1) from
 * xorshift64* (Vigna, "An experimental exploration of Marsaglia's xorshift
 * generators", 2016), whose state lives in the call. Any vector with a
 * component along the wanted eigenvector will do; a generator this cheap
 * keeps the start from costing more than the solves (LAPACK's DLARNV took a
 * fifth of the time at n = 4096). Column c starts from its own seed, a
 * nonzero constant mixed with c, so that every call gives the same result
 * whichever thread computes the column. */
const uint64_t kStartSeed = 0x9E3779B97F4A7C15ull;

uint64_t columnSeed(int c)
{
    const uint64_t s = kStartSeed ^ ((static_cast<uint64_t>(c) + 1) * 0xD1B54A32D192ED03ull);
    return s != 0 ? s : kStartSeed;
}

void startVector(int N, uint64_t *state, double *x)
{
    const double toUnit = 1.0 / 9007199254740992.0; /* 2^-53 */
    for (int i = 0; i < N; ++i) {
        uint64_t z = *state;
        z ^= z >> 12;
        z ^= z << 25;
        z ^= z >> 27;
        *state = z;
        const uint64_t r = z * 0x2545F4914F6CDD1Dull;
        x[i] = 2.0 * static_cast<double>(r >> 11) * toUnit - 1.0;
    }
}

/* Inverse iteration for column c of Y (N = 2n rows) with the factored
 * H - shift I in lu, kept orthogonal to columns first .. c-1 (its
 * cluster). False when it did not converge in kMaxSteps solves. */
bool inverseIterate(int n, double hnorm, double offset, int first, int c, const BandLU &lu,
                    double *Y)
{
    const int N = 2 * n;
    double *x = Y + static_cast<size_t>(N) * c;
    uint64_t state = columnSeed(c);
    startVector(N, &state, x);
    const double growthNeeded =
        1.0 / (std::sqrt(10.0 * N) * N * kEps * hnorm + 2.0 * std::fabs(offset));
    int extra = -1;
    for (int step = 0; step < kMaxSteps && extra < kExtraSteps; ++step) {
        orthInCluster(N, Y, first, c, x);
        scaleBy(N, 1.0 / normOf(N, x), x);
        bandLuSolve(lu, x);
        orthInCluster(N, Y, first, c, x);
        const double growth = normOf(N, x);
        if (extra >= 0 || growth >= growthNeeded)
            ++extra;
    }
    scaleBy(N, 1.0 / normOf(N, x), x);
    return extra >= 0;
}

/* The shifts of inverse iteration, ascending, and the first column of each
 * one's cluster: 0 for the 2m null eigenvalues, then sigma_{n-m}, ...,
 * sigma_1, each within shiftGap(||H||) (policy.h) of the one before in the same
 * cluster and kept pertol above it. */
void shiftsOf(int n, int m, const double *s, double hnorm, double *shift, int *first)
{
    const double pertol = kPerturb * kEps * hnorm;
    int start = 0;
    double previous = 0.0;
    for (int c = 0; c < n + m; ++c) {
        double sh = c < 2 * m ? 0.0 : s[n + m - 1 - c];
        if (c > 0 && sh - previous > shiftGap(hnorm))
            start = c; /* a new cluster */
        else if (c > 0 && sh - previous < pertol)
            sh = previous + pertol;
        shift[c] = sh;
        first[c] = start;
        previous = sh;
    }
}

/* One thread's share of the eigenvectors: the columns lo .. hi-1, whole
 * clusters, with a band LU of its own. */
struct EigenRun {
    int n, m;
    const Complex *a;
    const double *b;
    const double *s;
    double hnorm;
    const double *shift;
    const int *first;
    double *Y;
    BandLU *lu;          /* one per part */
    const int *bounds;   /* parts + 1 column boundaries */
    unsigned char *fail; /* one per part */
};

void eigenPart(int t, void *context)
{
    const EigenRun &r = *static_cast<const EigenRun *>(context);
    const double pivmin = kEps * r.hnorm;
    for (int c = r.bounds[t]; c < r.bounds[t + 1]; ++c) {
        const double lambda = c < 2 * r.m ? 0.0 : r.s[r.n + r.m - 1 - c];
        bandLuFactor(r.n, r.a, r.b, r.shift[c], pivmin, r.lu[t]);
        if (!inverseIterate(r.n, r.hnorm, r.shift[c] - lambda, r.first[c], c, r.lu[t], r.Y)) {
            r.fail[t] = 1;
            return;
        }
    }
}

/* Each thread of the eigenvectors takes at least this many columns. */
const int kColumnsPerThread = 32;

void luFree(BandLU &lu)
{
    freeArrays(lu.piv, lu.L, lu.U);
    lu = BandLU();
}

bool luInit(BandLU &lu, int n)
{
    const long long N = 2LL * n;
    lu.U = memAllocArray<double>(BAND_LU_U, N);
    lu.L = lu.U ? memAllocArray<double>(BAND_LU_L, N) : nullptr;
    lu.piv = lu.L ? memAllocArray<int>(N) : nullptr;
    return lu.piv != nullptr;
}

/* The eigenvectors of H for the shifts of shiftsOf; column c of Y for shift
 * c. Whole clusters go to the threads of VectorsThreads::count() (a cluster's
 * columns depend on each other, clusters do not), each with a band LU of
 * its own: w.lu for the first, the others' obtained here (as many as can
 * be). The result does not depend on the number of threads. */
bool eigenvectors(int n, int m, const Complex *a, const double *b, double hnorm, VectorsWork &w)
{
    const int cols = n + m;
    double *shift = w.shift;
    int *first = w.first;
    shiftsOf(n, m, w.s, hnorm, shift, first);
    int parts = std::max(1, std::min(w.threads, cols / kColumnsPerThread));
    BandLU lus[kParallelMax];
    lus[0] = w.lu;
    for (int t = 1; t < parts; ++t)
        if (!luInit(lus[t], n)) {
            parts = t;
            break;
        }
    /* Part t from the first cluster start at or after t cols / parts. */
    int bounds[kParallelMax + 1];
    unsigned char fail[kParallelMax] = {};
    bounds[0] = 0;
    for (int t = 1; t < parts; ++t) {
        int c = std::max(bounds[t - 1], static_cast<int>(static_cast<long long>(cols) * t / parts));
        while (c < cols && first[c] != c)
            ++c;
        bounds[t] = c;
    }
    bounds[parts] = cols;
    EigenRun run{n, m, a, b, w.s, hnorm, shift, first, w.Y, lus, bounds, fail};
    parallelRun(parts, eigenPart, &run);
    bool ok = true;
    for (int t = 0; t < parts; ++t) {
        ok = ok && fail[t] == 0;
        if (t > 0)
            luFree(lus[t]);
    }
    return ok;
}

/* x := x - Vk (Vk^H x), twice (classical Gram-Schmidt with one
 * reorthogonalization), Vk the first k columns of V (leading dimension n). */
void orthAgainst(int n, int k, const Complex *V, Complex *x, Complex *coef)
{
    if (k == 0)
        return;
    const Complex one{1.0, 0.0}, minusOne{-1.0, 0.0}, zero{0.0, 0.0};
    const lapack_int inc = 1;
    for (int pass = 0; pass < 2; ++pass) {
        ZGEMV("C", &n, &k, &one, V, &n, x, &inc, &zero, coef, &inc);
        ZGEMV("N", &n, &k, &minusOne, V, &n, coef, &inc, &one, x, &inc);
    }
}

double norm2(int n, const Complex *x)
{
    Complex s;
    zdotc(n, x, 1, x, 1, &s);
    return std::sqrt(s.re);
}

void scale(int n, double alpha, Complex *x)
{
    const lapack_int inc = 1;
    zdscal_(&n, &alpha, x, &inc);
}

/* v := the coordinate vector e_i with the largest remainder after
 * orthogonalization against the first k columns of V, orthogonalized;
 * returns its norm. The first e_i whose remainder reaches kKeepNorm is
 * taken at once. The squared remainders of all e_i sum to n - k, so the
 * largest is at least sqrt((n - k) / n) >= 1/sqrt(n): never a vector of
 * rounding noise (the last e_i tried may be one, when the candidates are
 * nearly exhausted and the complement is small). */
void coordinateVector(int n, int i, Complex *v)
{
    std::fill(v, v + n, Complex{0.0, 0.0});
    v[i].re = 1.0;
}

double coordinateFallback(int n, int k, const Complex *V, Complex *v, Complex *coef)
{
    int best = 0;
    double bestNorm = -1.0;
    for (int i = 0; i < n; ++i) {
        coordinateVector(n, i, v);
        orthAgainst(n, k, V, v, coef);
        const double nv = norm2(n, v);
        if (nv >= kKeepNorm)
            return nv;
        if (nv > bestNorm) {
            bestNorm = nv;
            best = i;
        }
    }
    coordinateVector(n, best, v);
    orthAgainst(n, k, V, v, coef);
    return norm2(n, v);
}

/* Fills columns n-m .. n-1 of V with an orthonormal basis of the complex
 * span of the m null pairs' 2m eigenvectors (columns 0 .. 2m-1 of Y),
 * orthogonal to columns 0 .. n-m-1. Candidates go to C (n x 2m). */
void nullBasis(int n, int m, const double *Y, Complex *V, Complex *C, Complex *coef)
{
    const int kept = n - m, count = 2 * m;
    auto cand = [&](int j) { return C + static_cast<size_t>(n) * j; };
    for (int j = 0; j < count; ++j) {
        complexColumn(n, Y, j, cand(j));
        orthAgainst(n, kept, V, cand(j), coef);
    }
    int left = count;
    for (int k = 0; k < m; ++k) {
        /* Pivot: the candidate with the largest remaining norm. */
        int best = 0;
        double bestNorm = -1.0;
        for (int j = 0; j < left; ++j) {
            const double nj = norm2(n, cand(j));
            if (nj > bestNorm) {
                bestNorm = nj;
                best = j;
            }
        }
        Complex *v = V + static_cast<size_t>(n) * (kept + k);
        std::memcpy(static_cast<void *>(v), cand(best), sizeof(Complex) * n);
        std::memcpy(static_cast<void *>(cand(best)), cand(left - 1), sizeof(Complex) * n);
        --left;
        orthAgainst(n, kept + k, V, v, coef);
        double nv = norm2(n, v);
        if (nv < kKeepNorm)
            nv = coordinateFallback(n, kept + k, V, v, coef);
        scale(n, 1.0 / nv, v);
        /* Remove the new direction from the remaining candidates. */
        for (int j = 0; j < left; ++j)
            orthAgainst(n, 1, v, cand(j), coef);
    }
}

/* The first column that column j is orthogonalized against (rules at
 * kOrthGap); `gapFirst` and `smallFirst` advance with j (sigma descends). */
int firstPartner(int j, const double *s, int &gapFirst, int &smallFirst)
{
    const double small = s[0] / kSmallRatio;
    while (s[gapFirst] - s[j] > kOrthGap * s[0])
        ++gapFirst;
    while (smallFirst < j && s[smallFirst] >= small)
        ++smallFirst;
    int first = j > kWindow ? j - kWindow : 0;
    if (gapFirst < first)
        first = gapFirst;
    if (s[j] < small && smallFirst < first)
        first = smallFirst;
    return first;
}

/* Step 3 on the k columns of Vc: windowed Gram-Schmidt twice, or Cholesky
 * QR where the windows would cost more. */
bool orthonormalize(int n, int k, VectorsWork &w)
{
    double pairs = 0.0;
    int gapFirst = 0, smallFirst = 0;
    for (int j = 0; j < k; ++j)
        pairs += j - firstPartner(j, w.s, gapFirst, smallFirst);
    if (pairs > static_cast<double>(n) * n / kGemvPenalty)
        return choleskyQr(n, k, w.Vc, n, w.G, w.blasParts);
    gapFirst = smallFirst = 0;
    for (int j = 0; j < k; ++j) {
        const int first = firstPartner(j, w.s, gapFirst, smallFirst);
        Complex *v = w.Vc + static_cast<size_t>(n) * j;
        orthAgainst(n, j - first, w.Vc + static_cast<size_t>(n) * first, v, w.coef);
        scale(n, 1.0 / norm2(n, v), v);
    }
    return true;
}

/* The end of the cluster of non-null values that starts at column j0
 * (sigma descending): consecutive values closer than kShiftGap ||H||,
 * as the inverse iteration grouped their shifts. */
int clusterEnd(int j0, int count, const double *s, double hnorm)
{
    int j1 = j0 + 1;
    while (j1 < count && s[j1 - 1] - s[j1] <= shiftGap(hnorm))
        ++j1;
    return j1;
}

/* The largest cluster of at least two values among the first `count`, or
 * 0 when there is none. */
int largestCluster(int count, const double *s, double hnorm)
{
    int kmax = 0;
    for (int j0 = 0; j0 < count;) {
        const int j1 = clusterEnd(j0, count, s, hnorm);
        if (j1 - j0 >= 2 && j1 - j0 > kmax)
            kmax = j1 - j0;
        j0 = j1;
    }
    return kmax;
}

/* The number of the k values s[j0 ..] that are null for the small problem
 * of clusterRitz, whose eigenvalues ev (ascending, 2k) are +-sigma of M:
 * at most nullTolerance(k, ||M||). They are judged against ||M||,
 * not ||T||: relative to M the tiny values of T's null tolerance are far
 * apart, and the eigenvectors resolve them. */
int ritzNulls(int j0, int k, const double *s, const double *ev)
{
    const double normM = std::fmax(std::fabs(ev[0]), std::fabs(ev[2 * k - 1]));
    const double tol = nullTolerance(k, normM);
    int nulls = 0;
    while (nulls < k && s[j0 + k - 1 - nulls] <= tol)
        ++nulls;
    return nulls;
}

/* Rayleigh-Ritz for the Takagi problem on the columns j0 .. j0+k-1 of Vc
 * (orthonormal), which may span null values when `withNulls`:
 * M = V_c^H T conj(V_c) (k x k, complex symmetric), M = Z Sigma_c Z^T from
 * the real symmetric form of M (rows and columns interleaved as for H: an
 * eigenvector [x; y] of +sigma gives the column x + i y of Z), and
 * V_c := V_c Z, reorthonormalized inside the cluster.
 *  - The k - nulls largest eigenpairs give the columns of the values
 *    that are not null for M (ritzNulls; all k without `withNulls`). Inverse iteration with shifts kept kPerturb eps ||H|| apart
 *    leaves each vector of a large cluster of small sigma with components
 *    along the -sigma vectors (the shifts' spread is then comparable to 2
 *    sigma), which do not change the complex span of the cluster but cost
 *    ||T - V Sigma V^T|| about the spread; M sees those values relative to
 *    ||M|| ~ sigma, where +sigma and -sigma are far apart, so Z undoes the
 *    mixing.
 *  - The 2 nulls eigenvectors in the middle of the spectrum (the +-0 pairs
 *    of M) give the remaining columns as nullBasis gives them for T.
 * False when DSYEV fails. */
bool clusterRitz(int n, int j0, int k, bool withNulls, const Complex *a, const double *b,
                 VectorsWork &w)
{
    Complex *Vc = w.Vc + static_cast<size_t>(n) * j0;
    Complex *M = w.G; /* k x k: M, then Z */
    tridiagTimesConj(n, k, a, b, Vc, w.TV);
    zgemmTiled('C', 'N', k, k, n, Vc, n, w.TV, n, M, k, w.blasParts);
    const int K = 2 * k;
    /* The symmetric part (M + M^T) / 2 into M's upper triangle: M is
     * symmetric up to rounding. */
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < j; ++i) {
            Complex &x = M[i + static_cast<size_t>(k) * j];
            const Complex y = M[j + static_cast<size_t>(k) * i];
            x = Complex{0.5 * (x.re + y.re), 0.5 * (x.im + y.im)};
        }
    if (!ritzEigen(k, M, kRitzQr, w.HM, w.ev, w.dwork, nullptr))
        return false;
    /* Eigenvalues ascending: the last k - nulls are +sigma, the largest
     * last; the 2 nulls before them the +-0 pairs. */
    const int nulls = withNulls ? ritzNulls(j0, k, w.s, w.ev) : 0, kept = k - nulls;
    ritzColumns(k, w.HM, kept, M);
    if (nulls > 0)
        nullBasis(k, nulls, w.HM + static_cast<size_t>(K) * kept, M, w.C, w.coef);
    zgemmTiled('N', 'N', n, k, k, Vc, n, M, k, w.TV, n, w.blasParts);
    std::memcpy(static_cast<void *>(Vc), w.TV, sizeof(Complex) * n * k);
    for (int j = 0; j < k; ++j) {
        Complex *v = Vc + static_cast<size_t>(n) * j;
        orthAgainst(n, j, Vc, v, w.coef);
        scale(n, 1.0 / norm2(n, v), v);
    }
    return true;
}

/* clusterRitz on every cluster of at least two of the first `count`
 * columns. */
bool ritzClusters(int n, int count, const Complex *a, const double *b, double hnorm, VectorsWork &w)
{
    for (int j0 = 0; j0 < count;) {
        const int j1 = clusterEnd(j0, count, w.s, hnorm);
        if (j1 - j0 >= 2 && !clusterRitz(n, j0, j1 - j0, false, a, b, w))
            return false;
        j0 = j1;
    }
    return true;
}

/* The first column of the cluster of non-null values that reaches down to
 * the m null values (its smallest value within kShiftGap ||H|| of 0, so
 * that inverse iteration ran its shifts and the null shifts as one
 * cluster), or `count` = n - m when there is none. Between such values and
 * the null ones there need not be any gap (sigma_i = 2^-i passes through
 * the null tolerance): the null shifts, spread over 2m kPerturb eps ||H||,
 * then reach values above the tolerance, and the vectors of the values
 * just above and just below it come out mixed, each with a residual of
 * about those values, while the span of the whole cluster and the null
 * vectors is invariant to working precision (measured at n = 64 and 100:
 * residual ratio 28 and 49 of single vectors against 0.005 for the span).
 * One Rayleigh-Ritz step on that span separates them. */
int tailStart(int count, int m, const double *s, double hnorm)
{
    if (m == 0 || count == 0 || s[count - 1] > shiftGap(hnorm))
        return count;
    int j0 = count - 1;
    while (j0 > 0 && s[j0 - 1] - s[j0] <= shiftGap(hnorm))
        --j0;
    return j0;
}

}  // namespace

int takagiVectorsInverse(int n, const Complex *a, const double *b, double *sigma, Complex *V,
                         int ldv, const double *values, const VectorsThreads *threads)
{
    if (threads == nullptr) {
        const VectorsThreads own;
        return takagiVectorsInverse(n, a, b, sigma, V, ldv, values, &own);
    }
    const double tnorm = tridiagNormInf(n, a, b);
    if (tnorm == 0.0) {
        identityOut(n, sigma, V, ldv);
        return 0;
    }
    VectorsWork w;
    w.threads = threads->count();
    w.blasParts = threads->blas();
    w.s = memAllocArray<double>(n);
    if (w.s == nullptr)
        return 1;
    int valuesInfo = 0;
    if (values != nullptr)
        std::memcpy(w.s, values, sizeof(double) * n);
    else
        valuesInfo = takagiValues(n, a, b, w.s);
    if (valuesInfo != 0) {
        vectorsFree(w);
        return valuesInfo;
    }
    const double tol = nullTolerance(n, tnorm);
    int m = 0;
    while (m < n && w.s[n - 1 - m] <= tol)
        ++m;
    const double hnorm = realFormNorm(tnorm);
    const int tail = tailStart(n - m, m, w.s, hnorm);
    const int kmax = std::max(largestCluster(n - m, w.s, hnorm), tail < n - m ? n - tail : 0);
    if (!vectorsInit(w, n, m, kmax)) {
        vectorsFree(w);
        return 1;
    }
    if (!eigenvectors(n, m, a, b, hnorm, w)) {
        vectorsFree(w);
        return 2;
    }
    for (int j = 0; j < n - m; ++j)
        complexColumn(n, w.Y, n + m - 1 - j, w.Vc + static_cast<size_t>(n) * j);
    if (!orthonormalize(n, n - m, w) || !ritzClusters(n, tail, a, b, hnorm, w)) {
        vectorsFree(w);
        return 2;
    }
    if (m > 0)
        nullBasis(n, m, w.Y, w.Vc, w.C, w.coef);
    if (tail < n - m && !clusterRitz(n, tail, n - tail, true, a, b, w)) {
        vectorsFree(w);
        return 2;
    }

    std::memcpy(sigma, w.s, sizeof(double) * n);
    for (int j = 0; j < n; ++j)
        std::memcpy(static_cast<void *>(V + static_cast<size_t>(ldv) * j),
                    w.Vc + static_cast<size_t>(n) * j, sizeof(Complex) * n);
    vectorsFree(w);
    return 0;
}

}  // namespace zentrova
