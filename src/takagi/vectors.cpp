/* takagiVectors: T = V * diag(sigma) * V^T, V unitary, for the complex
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
 *     DSTEIN does).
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
 *  4. The 2m null eigenvectors as complex vectors span the m-dimensional
 *     complex null space, each nonzero singular value of that 2m-column
 *     matrix being sqrt(2). Gram-Schmidt with column pivoting, twice against
 *     everything kept, picks m of them, each with a remaining norm of at
 *     least 1/sqrt(m).
 * A zero T gives V = I at once. */
#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "linalg/lapack.h"
#include "linalg/memory.h"
#include "takagi/bandlu.h"
#include "takagi/takagi.h"

namespace zentrova {

namespace {

const double kEps = std::numeric_limits<double>::epsilon() / 2;  /* 2^-53 */
/* Null tolerance: sigma <= kNullFactor * n * eps * ||T||_inf is a null
 * value. The singular values are accurate to a small multiple of
 * eps ||T||, growing slowly with n; a factor of n covers that with room. */
const double kNullFactor = 4.0;
/* Shifts closer than sqrt(eps) ||H|| form a cluster. Vectors of shifts
 * further apart overlap by at most eps ||H|| / gap = sqrt(eps), which
 * step 3 removes at no loss; closer ones could come out nearly
 * parallel and are orthogonalized during the iteration. */
const double kClusterGap = 1.4901161193847656e-08;  /* sqrt(eps) = 2^-26 */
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
    double *s = nullptr;       /* n: sigma */
    double *Y = nullptr;       /* N x (n+m): eigenvectors of H, null pairs first */
    Complex *Vc = nullptr;     /* n x n: the Takagi vectors */
    Complex *C = nullptr;      /* n x 2m: null candidates */
    BandLU lu;                 /* LU of H - shift I */
    Complex *G = nullptr;      /* (n-m) x (n-m): Gram matrix, then its Cholesky factor */
    Complex *coef = nullptr;   /* n: Gram-Schmidt coefficients */
};

void vectorsFree(VectorsWork &w)
{
    memFree(w.coef);
    memFree(w.G);
    memFree(w.lu.piv);
    memFree(w.lu.L);
    memFree(w.lu.U);
    memFree(w.C);
    memFree(w.Vc);
    memFree(w.Y);
    memFree(w.s);
    w = VectorsWork();
}

/* Everything after sigma is known (m null pairs). The order 2n of H must
 * be an int (the band LU's indices). */
bool vectorsInit(VectorsWork &w, int n, int m)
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
    w.G = w.lu.piv ? memAllocArray<Complex>(n - m, n - m) : nullptr;
    w.coef = w.G ? memAllocArray<Complex>(n) : nullptr;
    return w.coef != nullptr;
}

/* x := x - sum_k (y_k^T x) y_k over the columns first .. last-1 of Y. */
void orthInCluster(int N, const double *Y, int first, int last, double *x)
{
    const lapack_int inc = 1;
    for (int c = first; c < last; ++c) {
        const double *yc = Y + static_cast<size_t>(N) * c;
        const double minusDot = -ddot_(&N, yc, &inc, x, &inc);
        daxpy_(&N, &minusDot, yc, &inc, x, &inc);
    }
}

/* Start vectors of inverse iteration: entries uniform in [-1, 1) from
 * xorshift64* (Vigna, "An experimental exploration of Marsaglia's xorshift
 * generators", 2016), whose state lives in the call. Any vector with a
 * component along the wanted eigenvector will do; a generator this cheap
 * keeps the start from costing more than the solves (LAPACK's DLARNV took a
 * fifth of the time at n = 4096). The seed is any nonzero constant, so that
 * every call gives the same result. */
const uint64_t kStartSeed = 0x9E3779B97F4A7C15ull;

void startVector(int N, uint64_t *state, double *x)
{
    const double toUnit = 1.0 / 9007199254740992.0;  /* 2^-53 */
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

/* Inverse iteration for column c of Y with the factored H - shift I, kept
 * orthogonal to columns first .. c-1 (its cluster). False when it did not
 * converge in kMaxSteps solves. */
bool inverseIterate(int n, double hnorm, double offset, int first, int c, uint64_t *state,
                    VectorsWork &w)
{
    const lapack_int N = 2 * n, inc = 1;
    double *x = w.Y + static_cast<size_t>(N) * c;
    startVector(N, state, x);
    const double growthNeeded =
        1.0 / (std::sqrt(10.0 * N) * N * kEps * hnorm + 2.0 * std::fabs(offset));
    int extra = -1;
    for (int step = 0; step < kMaxSteps && extra < kExtraSteps; ++step) {
        orthInCluster(N, w.Y, first, c, x);
        double scale = 1.0 / dnrm2_(&N, x, &inc);
        dscal_(&N, &scale, x, &inc);
        bandLuSolve(w.lu, x);
        orthInCluster(N, w.Y, first, c, x);
        const double growth = dnrm2_(&N, x, &inc);
        if (extra >= 0 || growth >= growthNeeded)
            ++extra;
    }
    double scale = 1.0 / dnrm2_(&N, x, &inc);
    dscal_(&N, &scale, x, &inc);
    return extra >= 0;
}

/* The eigenvectors of H for the ascending shifts: 0 for the 2m null
 * eigenvalues, then sigma_{n-m}, ..., sigma_1; column c of Y for shift c. */
bool eigenvectors(int n, int m, const Complex *a, const double *b, double hnorm, VectorsWork &w)
{
    const double pertol = kPerturb * kEps * hnorm, pivmin = kEps * hnorm;
    uint64_t state = kStartSeed;
    int first = 0;
    double previous = 0.0;
    for (int c = 0; c < n + m; ++c) {
        const double lambda = c < 2 * m ? 0.0 : w.s[n + m - 1 - c];
        double shift = lambda;
        if (c > 0 && shift - previous > kClusterGap * hnorm)
            first = c;                               /* a new cluster */
        else if (c > 0 && shift - previous < pertol)
            shift = previous + pertol;
        bandLuFactor(n, a, b, shift, pivmin, w.lu);
        if (!inverseIterate(n, hnorm, shift - lambda, first, c, &state, w))
            return false;
        previous = shift;
    }
    return true;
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

/* Column c of the real N x cols matrix Y (leading dimension N) as the
 * complex vector x + i y of length n. */
void complexify(int n, const double *Y, int c, Complex *v)
{
    const double *col = Y + static_cast<size_t>(2 * n) * c;
    for (int k = 0; k < n; ++k)
        v[k] = Complex{col[2 * static_cast<size_t>(k)], col[2 * static_cast<size_t>(k) + 1]};
}

/* Fills columns n-m .. n-1 of V with an orthonormal basis of the complex
 * span of the m null pairs' 2m eigenvectors (columns 0 .. 2m-1 of Y),
 * orthogonal to columns 0 .. n-m-1. Candidates go to C (n x 2m). */
void nullBasis(int n, int m, const double *Y, Complex *V, Complex *C, Complex *coef)
{
    const int kept = n - m, count = 2 * m;
    auto cand = [&](int j) { return C + static_cast<size_t>(n) * j; };
    for (int j = 0; j < count; ++j) {
        complexify(n, Y, j, cand(j));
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
        for (int i = 0; nv < kKeepNorm && i < n; ++i) {
            std::fill(v, v + n, Complex{0.0, 0.0});
            v[i].re = 1.0;
            orthAgainst(n, kept + k, V, v, coef);
            nv = norm2(n, v);
        }
        scale(n, 1.0 / nv, v);
        /* Remove the new direction from the remaining candidates. */
        for (int j = 0; j < left; ++j)
            orthAgainst(n, 1, v, cand(j), coef);
    }
}

/* Orthonormalizes the k columns of Vc (n x k), which are orthonormal to
 * within the overlaps of step 3, by Cholesky QR: G = Vc^H Vc = R^H R,
 * Vc := Vc R^{-1}. With G = I + O(overlaps) this is as accurate as a
 * Householder QR (its error grows with cond(Vc)^2 = 1 + O(overlaps)) at
 * about half the work, all of it in level-3 kernels. The diagonal of R is
 * real and positive, so a column changes only by the corrections. False
 * when G is not numerically positive definite. */
bool cholQr(int n, int k, VectorsWork &w)
{
    if (k == 0)
        return true;
    const double one = 1.0, zero = 0.0;
    const Complex cone{1.0, 0.0};
    ZHERK("U", "C", &k, &n, &one, w.Vc, &n, &zero, w.G, &k);
    lapack_int info = 0;
    ZPOTRF("U", &k, w.G, &k, &info);
    if (info != 0)
        return false;
    ZTRSM("R", "U", "N", "N", &n, &k, &cone, w.G, &k, w.Vc, &n);
    return true;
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
        return cholQr(n, k, w);
    gapFirst = smallFirst = 0;
    for (int j = 0; j < k; ++j) {
        const int first = firstPartner(j, w.s, gapFirst, smallFirst);
        Complex *v = w.Vc + static_cast<size_t>(n) * j;
        orthAgainst(n, j - first, w.Vc + static_cast<size_t>(n) * first, v, w.coef);
        scale(n, 1.0 / norm2(n, v), v);
    }
    return true;
}

void identityOut(int n, double *sigma, Complex *V, int ldv)
{
    for (int j = 0; j < n; ++j) {
        sigma[j] = 0.0;
        Complex *v = V + static_cast<size_t>(ldv) * j;
        std::fill(v, v + n, Complex{0.0, 0.0});
        v[j].re = 1.0;
    }
}

}  // namespace

int takagiVectors(int n, const Complex *a, const double *b, double *sigma, Complex *V, int ldv)
{
    const double tnorm = tridiagNormInf(n, a, b);
    if (tnorm == 0.0) {
        identityOut(n, sigma, V, ldv);
        return 0;
    }
    VectorsWork w;
    w.s = memAllocArray<double>(n);
    if (w.s == nullptr)
        return 1;
    const int valuesInfo = takagiValues(n, a, b, w.s);
    if (valuesInfo != 0) {
        vectorsFree(w);
        return valuesInfo;
    }
    const double tol = kNullFactor * n * kEps * tnorm;
    int m = 0;
    while (m < n && w.s[n - 1 - m] <= tol)
        ++m;
    if (!vectorsInit(w, n, m)) {
        vectorsFree(w);
        return 1;
    }
    /* ||H||_inf <= 2 ||T||_inf: |Re a| + |Im a| <= sqrt(2) |a|. */
    if (!eigenvectors(n, m, a, b, 2.0 * tnorm, w)) {
        vectorsFree(w);
        return 2;
    }
    for (int j = 0; j < n - m; ++j)
        complexify(n, w.Y, n + m - 1 - j, w.Vc + static_cast<size_t>(n) * j);
    if (!orthonormalize(n, n - m, w)) {
        vectorsFree(w);
        return 2;
    }
    if (m > 0)
        nullBasis(n, m, w.Y, w.Vc, w.C, w.coef);

    std::memcpy(sigma, w.s, sizeof(double) * n);
    for (int j = 0; j < n; ++j)
        std::memcpy(static_cast<void *>(V + static_cast<size_t>(ldv) * j),
                    w.Vc + static_cast<size_t>(n) * j, sizeof(Complex) * n);
    vectorsFree(w);
    return 0;
}

}  // namespace zentrova
