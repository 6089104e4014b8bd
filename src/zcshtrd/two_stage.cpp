/* The two-stage Householder congruence (two_stage.h).
 *
 * Stage 1, the block update. For the panel's block reflector
 * Q = I - V T V^H (ZGEQRF, ZLARFT: "F", "C", T upper triangular) and the
 * complex symmetric trailing matrix A = A^T, put W = A conj(V); then
 * V^H A = W^T, and
 *     Q^H A conj(Q) = (I - V T^H V^H) A (I - conj(V) conj(T) V^T)
 *                   = A - V X^T - X V^T + V S V^T,
 * with X = W conj(T) and S = T^H (V^H X), which is symmetric because
 * V^H A conj(V) is. Splitting V S V^T evenly between the two rank-kd terms,
 *     Q^H A conj(Q) = A - V Y^T - Y V^T,   Y = X - (1/2) V S,
 * one ZSYR2K. The panel itself becomes Q^H A21 = R, upper triangular: the
 * band. This is the Hermitian band reduction's update with each conjugate
 * transpose replaced by a transpose and A V by A conj(V).
 *
 * Stage 2, the chase. Sweep s reduces column s: the reflector H_0 of rows
 * R_0 = s+1 .. s+kd annihilates B(s+2 .. s+kd, s); its congruence acts on
 * the diagonal block B(R_0, R_0) and, from the right (conj(H_0)), on the
 * block below, B(R_1, R_0), R_1 the next kd rows, which it fills (the
 * bulge). Step k >= 1 annihilates the bulge's first column, B(R_k, first of
 * R_{k-1}), below its top element by H_k, applies H_k^H to the rest of
 * B(R_k, R_{k-1}), the congruence to B(R_k, R_k) and conj(H_k) to
 * B(R_{k+1}, R_k), and so on to the end of the matrix. The rest of each
 * bulge is left: sweep s + 1 passes over the same blocks one row and column
 * later and annihilates it, as the Hermitian bulge chasing does, so that
 * nonzeros stay within 2 kd - 1 of the diagonal. Each step costs O(kd^2),
 * a sweep O(n kd), the chase O(n^2 kd).
 *
 * In compact storage B(i, j) = AB[(i - j) + j ldab] = AB[i + j (ldab - 1)]:
 * a block of the band is an ordinary column-major block of leading
 * dimension ldab - 1, which is how the steps address it. */
#include "zcshtrd/two_stage.h"

#include <algorithm>
#include <cstddef>

#include <immintrin.h>

#include "linalg/call.h"
#include "linalg/cpu.h"
#include "linalg/lapack.h"
#include "zcshtrd/reduce.h"

namespace zentrova {

namespace {

const lapack_int kInc1 = 1;
const Complex kOne{1.0, 0.0};
const Complex kMinusOne{-1.0, 0.0};
const Complex kMinusHalf{-0.5, 0.0};
const Complex kZero{0.0, 0.0};
/* The half-bandwidth and the crossovers, measured with Debian's OpenBLAS
 * (tests/kernels/zcshtrd_bench.cpp, medians of 3 rounds). kd = 16, 24 and 32 came
 * within 3% of each other from n = 1024 to 2048, 48 slower by 5-10%. On one
 * thread the one-stage reduction was faster up to n = 1536 (0.344 s against
 * 0.383 s), the two even at 1792 (0.601 s against 0.596 s), the two stages
 * faster from 1920 on (0.735 s against 0.823 s; 0.888 s against 1.10 s at
 * 2048). With
 * the threaded OpenBLAS the chase stays on one thread while the rest speeds
 * up: on 2 threads the one-stage reduction was faster at 2048 and even at
 * 2560; on 4, faster at 2560 (0.572 s against 0.700 s) and slower at 3072
 * (1.31 s against 1.20 s). kCrossoverThreaded + kCrossoverPerThread (t - 2)
 * on t >= 2 threads meets both; more threads were not measured. */
const int kBand = 32;
const int kCrossover = 1792;
const int kCrossoverThreaded = 2560;
const int kCrossoverPerThread = 128;
/* The share of the two stages' time the band stage takes, for the progress
 * line (0.766 s of 0.888 s at n = 2048 and kd = 32 on one core,
 * tests/kernels/zcshtrd_bench.cpp). */
const double kBandShare = 0.85;
/* Sweeps of the chase between two reads of the request to stop. */
const int kSweepsBetweenStops = 64;

using csh::at;
using csh::conjInPlace;
using csh::conjOf;
using csh::mul;

/* The reflector of the m-vector x (ZLARFG): x becomes (beta, 0, .., 0) with
 * beta real, v = (1, v_2, ..) goes to v; returns tau. */
Complex annihilate(int m, Complex *x, Complex *v)
{
    Complex alpha = x[0], tau;
    zlarfg_(&m, &alpha, x + 1, &kInc1, &tau);
    v[0] = kOne;
    for (int i = 1; i < m; ++i) {
        v[i] = x[i];
        x[i] = kZero;
    }
    x[0] = alpha;
    return tau;
}

/* The chase's time is spent in applyLeft, applyRight and the congruence
 * of the diagonal blocks (reduce.cpp), on columns of kd held in cache. Their
 * two vector operations come in AVX2 with FMA, chosen at run time where the
 * processor has both (two complex numbers a register, as in symv.cpp), and
 * portable; the results differ at rounding level. */

/* x += c y over m elements. */
void axpyGeneric(int m, Complex c, const Complex *y, Complex *x)
{
    for (int i = 0; i < m; ++i) {
        x[i].re += c.re * y[i].re - c.im * y[i].im;
        x[i].im += c.re * y[i].im + c.im * y[i].re;
    }
}

/* v^H x over m elements. */
Complex dotcGeneric(int m, const Complex *v, const Complex *x)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < m; ++i) {
        re += v[i].re * x[i].re + v[i].im * x[i].im;
        im += v[i].re * x[i].im - v[i].im * x[i].re;
    }
    return Complex{re, im};
}

/* The product with c of a register of y is Y c.re + swap(Y) (-c.im, c.im). */
__attribute__((target("avx2,fma"))) void axpyAvx2(int m, Complex c, const Complex *y, Complex *x)
{
    const double *yd = reinterpret_cast<const double *>(y);
    double *xd = reinterpret_cast<double *>(x);
    const __m256d cr = _mm256_set1_pd(c.re), ci = _mm256_set_pd(c.im, -c.im, c.im, -c.im);
    std::ptrdiff_t i = 0;
    for (; i + 1 < m; i += 2) {
        const __m256d yv = _mm256_loadu_pd(yd + 2 * i);
        __m256d xv = _mm256_loadu_pd(xd + 2 * i);
        xv = _mm256_fmadd_pd(yv, cr, xv);
        xv = _mm256_fmadd_pd(_mm256_permute_pd(yv, 5), ci, xv);
        _mm256_storeu_pd(xd + 2 * i, xv);
    }
    if (i < m)
        axpyGeneric(m - static_cast<int>(i), c, y + i, x + i);
}

/* P = sum v o x and Q = sum v o swap(x) elementwise: v^H x is
 * (P0 + P1, Q0 - Q1) summed over both halves. */
__attribute__((target("avx2,fma"))) Complex dotcAvx2(int m, const Complex *v, const Complex *x)
{
    const double *vd = reinterpret_cast<const double *>(v);
    const double *xd = reinterpret_cast<const double *>(x);
    __m256d p = _mm256_setzero_pd(), q = p;
    std::ptrdiff_t i = 0;
    for (; i + 1 < m; i += 2) {
        const __m256d vv = _mm256_loadu_pd(vd + 2 * i), xv = _mm256_loadu_pd(xd + 2 * i);
        p = _mm256_fmadd_pd(vv, xv, p);
        q = _mm256_fmadd_pd(vv, _mm256_permute_pd(xv, 5), q);
    }
    alignas(32) double ps[4], qs[4];
    _mm256_store_pd(ps, p);
    _mm256_store_pd(qs, q);
    Complex sum{(ps[0] + ps[1]) + (ps[2] + ps[3]), (qs[0] - qs[1]) + (qs[2] - qs[3])};
    if (i < m) {
        const Complex rest = dotcGeneric(m - static_cast<int>(i), v + i, x + i);
        sum = Complex{sum.re + rest.re, sum.im + rest.im};
    }
    return sum;
}

void axpy(int m, Complex c, const Complex *y, Complex *x)
{
    if (hasAvx2Fma())
        axpyAvx2(m, c, y, x);
    else
        axpyGeneric(m, c, y, x);
}

Complex dotc(int m, const Complex *v, const Complex *x)
{
    return hasAvx2Fma() ? dotcAvx2(m, v, x) : dotcGeneric(m, v, x);
}

Complex negated(Complex z) { return Complex{-z.re, -z.im}; }

/* X (rows x cols, leading dimension ld) <- H^H X = X - conj(tau) v (v^H X). */
void applyLeft(int rows, int cols, Complex tau, const Complex *v, Complex *X, int ld)
{
    const Complex t = conjOf(tau);
    for (int j = 0; j < cols; ++j) {
        Complex *x = X + static_cast<size_t>(ld) * j;
        axpy(rows, negated(mul(t, dotc(rows, v, x))), v, x);
    }
}

/* X (rows x cols) <- X conj(H) = X - conj(tau) (X conj(v)) v^T; u holds
 * rows elements of scratch. */
void applyRight(int rows, int cols, Complex tau, const Complex *v, Complex *X, int ld, Complex *u)
{
    std::fill(u, u + rows, kZero);
    for (int j = 0; j < cols; ++j)
        axpy(rows, conjOf(v[j]), X + static_cast<size_t>(ld) * j, u);
    const Complex t = conjOf(tau);
    for (int j = 0; j < cols; ++j)
        axpy(rows, negated(mul(t, v[j])), u, X + static_cast<size_t>(ld) * j);
}

bool isZero(Complex z) { return z.re == 0.0 && z.im == 0.0; }

/* The half-bandwidth actually used: a matrix of order n has at most n - 1. */
int bandFor(int n, int kd) { return std::max(1, std::min(kd, n - 1)); }

}  // namespace

int cshTwoStageBand() { return kBand; }
int cshTwoStageCrossover(int threads)
{
    return threads <= 1 ? kCrossover : kCrossoverThreaded + kCrossoverPerThread * (threads - 2);
}

size_t cshTwoStageWorkspace(int n, int kd)
{
    kd = bandFor(n, kd);
    const size_t N = static_cast<size_t>(std::max(n, 1)), K = static_cast<size_t>(kd);
    return 2 * N * K + std::max(2 * K * K, cshBandChaseWorkspace(kd));
}

/* Three vectors of kd: v, y and u. The chase is bound by its arithmetic,
 * not by the band's traffic: chasing 4, 8 or 16 sweeps together in a
 * wavefront, each block reused from cache by all of them, took the same
 * time as one sweep after another (0.152-0.156 s at n = 2048, 0.64-0.66 s
 * at 4096, tests/kernels/zcshtrd_bench.cpp -m chase), and so did applying each
 * block's reflectors from both sides in one pass. */
size_t cshBandChaseWorkspace(int kd) { return 3 * static_cast<size_t>(std::max(kd, 1)); }

void cshBandReduce(int n, int kd, Complex *A, int lda, Complex *work)
{
    const size_t N = static_cast<size_t>(n);
    Complex *V = work;                             /* m x kk, the explicit reflectors */
    Complex *W = V + N * kd;                       /* m x kk: W, X, then Y */
    Complex *T = W + N * kd;                       /* kd x kd */
    Complex *Z = T + static_cast<size_t>(kd) * kd; /* kd x kd: tau, conj(T), then S */
    const int qrWork = n * kd;
    for (int k = 0; n - k - kd > 1; k += kd) {
        if (cshReductionStopped(kBandShare * cshShareDone(n, k)))
            return;
        const int m = n - k - kd; /* rows below the band */
        const int kk = std::min(m, kd);
        Complex *P = &at(A, lda, k + kd, k);
        Complex *A22 = &at(A, lda, k + kd, k + kd);
        lapack_int info = 0;
        zgeqrf_(&m, &kd, P, &lda, Z, W, &qrWork, &info);
        ZLARFT("F", "C", &m, &kk, P, &lda, Z, T, &kd);
        for (int j = 0; j < kk; ++j)
            for (int i = 0; i < m; ++i)
                at(V, m, i, j) = i > j ? at(P, lda, i, j) : i == j ? kOne : kZero;
        for (int j = 0; j < kk; ++j)
            for (int i = 0; i <= j; ++i)
                at(Z, kd, i, j) = conjOf(at(T, kd, i, j));
        const size_t vSize = static_cast<size_t>(m) * kk;
        conjInPlace(vSize, V);
        ZSYMM("L", "L", &m, &kk, &kOne, A22, &lda, V, &m, &kZero, W, &m);
        conjInPlace(vSize, V);
        /* X = W conj(T); S = T^H (V^H X); Y = X - V S / 2. */
        ZTRMM("R", "U", "N", "N", &m, &kk, &kOne, Z, &kd, W, &m);
        ZGEMM("C", "N", &kk, &kk, &m, &kOne, V, &m, W, &m, &kZero, Z, &kd);
        ZTRMM("L", "U", "C", "N", &kk, &kk, &kOne, T, &kd, Z, &kd);
        ZGEMM("N", "N", &m, &kk, &kk, &kMinusHalf, V, &m, Z, &kd, &kOne, W, &m);
        ZSYR2K("L", "N", &m, &kk, &kMinusOne, V, &m, W, &m, &kOne, A22, &lda);
    }
}

void cshBandChase(int n, int kd, Complex *AB, int ldab, Complex *d, double *beta, Complex *work)
{
    if (n <= 0)
        return;
    const int ld = ldab - 1;
    auto B = [&](int i, int j) { return AB + i + static_cast<size_t>(ld) * j; };
    for (int j = 0; j < n; ++j)
        std::fill(AB + kd + 1 + static_cast<size_t>(ldab) * j,
                  AB + static_cast<size_t>(ldab) * (j + 1), kZero);
    Complex *v = work, *y = work + kd, *u = work + 2 * static_cast<size_t>(kd);
    for (int s = 0; s + 1 < n; ++s) {
        if (s % kSweepsBetweenStops == 0) {
            const double left = static_cast<double>(n - s) / n;
            if (cshReductionStopped(kBandShare + (1.0 - kBandShare) * (1.0 - left * left)))
                return;
        }
        /* Step 0: column s. */
        int r0 = s + 1, L = std::min(kd, n - r0);
        Complex tau = annihilate(L, B(r0, s), v);
        if (!isZero(tau)) {
            cshCongruence(L, tau, v, B(r0, r0), ld, y);
            const int L2 = std::min(kd, n - r0 - L);
            if (L2 > 0)
                applyRight(L2, L, tau, v, B(r0 + L, r0), ld, u);
        }
        /* Steps k >= 1: the bulge's first column, B(R_k, r0), r0 the first
         * row of R_{k-1}. A zero tau (nothing to annihilate) does not end
         * the sweep: the blocks further down still hold the rest of the
         * previous sweep's bulges. */
        for (;;) {
            const int rk = r0 + L, Lk = std::min(kd, n - rk);
            if (Lk < 2)
                break;
            tau = annihilate(Lk, B(rk, r0), v);
            if (!isZero(tau)) {
                applyLeft(Lk, L - 1, tau, v, B(rk, r0 + 1), ld);
                cshCongruence(Lk, tau, v, B(rk, rk), ld, y);
                const int L2 = std::min(kd, n - rk - Lk);
                if (L2 > 0)
                    applyRight(L2, Lk, tau, v, B(rk + Lk, rk), ld, u);
            }
            r0 = rk;
            L = Lk;
        }
    }
    for (int j = 0; j < n; ++j) {
        d[j] = *B(j, j);
        if (j + 1 < n)
            beta[j] = B(j + 1, j)->re;
    }
}

void cshTwoStageReduce(int n, int kd, Complex *A, int lda, Complex *d, double *beta, Complex *work)
{
    if (n <= 0)
        return;
    kd = bandFor(n, kd);
    if (n > kd + 1) {
        cshBandReduce(n, kd, A, lda, work);
        if (callStopped())
            return;
    }
    const int ldab = 2 * kd;
    Complex *AB = work;
    for (int j = 0; j < n; ++j) {
        const int rows = std::min(kd, n - 1 - j) + 1;
        std::copy(&at(A, lda, j, j), &at(A, lda, j, j) + rows, AB + static_cast<size_t>(ldab) * j);
    }
    cshBandChase(n, kd, AB, ldab, d, beta, AB + static_cast<size_t>(ldab) * n);
}

}  // namespace zentrova
