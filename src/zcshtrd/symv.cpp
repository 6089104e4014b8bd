/* The complex symmetric product of the Householder congruence's panels
 * (reduce.h): y = A x from the lower triangle, in one pass over it.
 *
 * Two columns a pass: each element A(r, c) is read once and serves both
 * y(r) += A(r, c) x(c) (the element's mirror in the upper triangle) and the
 * dot product y(c) += A(r, c) x(r); y(r) is loaded and stored once for two
 * columns. Measured at n = 2048 on one core (bench/zcshtrd_bench.cpp), this
 * runs at the rate of ZHEMV, about twice that of the serial OpenBLAS's ZSYMV,
 * whose complex symmetric kernel reads the triangle twice.
 *
 * Two versions: AVX2 with FMA, chosen at run time where the processor has
 * both, and a portable one. Their results differ at rounding level (the
 * fused operations and the order of the dot products' sums). */
#include <algorithm>
#include <cmath>
#include <cstddef>

#include <immintrin.h>

#include "linalg/cpu.h"
#include "linalg/parallel.h"
#include "zcshtrd/reduce.h"

namespace zentrova {

namespace {

/* The threaded product gives each thread at least this many columns:
 * below that a run costs more than the columns (measured at m = 128 .. 2048
 * on 2 and 4 threads, bench/zcshtrd_bench.cpp). */
const int kSymvColumnsPerThread = 128;

/* y += the part of A x that columns c0 .. c1-1 of the lower triangle hold
 * (each column's element below the diagonal also serves its mirror): y(r)
 * for r >= c0 is written. c0 even; c1 even or m, so that a single column
 * left over is the last one, of the diagonal element alone. */
void symvLowerGeneric(int m, const Complex *A, int lda, const Complex *x, Complex *y, int c0,
                      int c1)
{
    const double *xd = reinterpret_cast<const double *>(x);
    double *yd = reinterpret_cast<double *>(y);
    std::ptrdiff_t c = c0;
    for (; c + 1 < c1; c += 2) {
        const double *a0 = reinterpret_cast<const double *>(A + static_cast<size_t>(lda) * c);
        const double *a1 = reinterpret_cast<const double *>(A + static_cast<size_t>(lda) * (c + 1));
        const double x0r = xd[2 * c], x0i = xd[2 * c + 1];
        const double x1r = xd[2 * c + 2], x1i = xd[2 * c + 3];
        /* The 2 x 2 diagonal block: A(c,c), A(c+1,c) = A(c,c+1), A(c+1,c+1). */
        const double dr = a0[2 * c], di = a0[2 * c + 1];
        const double er = a0[2 * c + 2], ei = a0[2 * c + 3];
        const double fr = a1[2 * c + 2], fi = a1[2 * c + 3];
        double s0r = dr * x0r - di * x0i + er * x1r - ei * x1i;
        double s0i = dr * x0i + di * x0r + er * x1i + ei * x1r;
        double s1r = er * x0r - ei * x0i + fr * x1r - fi * x1i;
        double s1i = er * x0i + ei * x0r + fr * x1i + fi * x1r;
        for (std::ptrdiff_t r = c + 2; r < m; ++r) {
            const double p0r = a0[2 * r], p0i = a0[2 * r + 1];
            const double p1r = a1[2 * r], p1i = a1[2 * r + 1];
            const double xr = xd[2 * r], xi = xd[2 * r + 1];
            yd[2 * r] += p0r * x0r - p0i * x0i + p1r * x1r - p1i * x1i;
            yd[2 * r + 1] += p0r * x0i + p0i * x0r + p1r * x1i + p1i * x1r;
            s0r += p0r * xr - p0i * xi;
            s0i += p0r * xi + p0i * xr;
            s1r += p1r * xr - p1i * xi;
            s1i += p1r * xi + p1i * xr;
        }
        yd[2 * c] += s0r;
        yd[2 * c + 1] += s0i;
        yd[2 * c + 2] += s1r;
        yd[2 * c + 3] += s1i;
    }
    if (c < c1) {
        const Complex d = A[c + static_cast<size_t>(lda) * c];
        const Complex p{d.re * x[c].re - d.im * x[c].im, d.re * x[c].im + d.im * x[c].re};
        y[c].re += p.re;
        y[c].im += p.im;
    }
}

/* The same in AVX2: two complex numbers a register, rows two at a time.
 * A column's product with a broadcast x(c) is a X(c).re + swap(a) (-x(c).im,
 * x(c).im); its dot product with x collects P = sum a o x and
 * Q = sum a o swap(x) elementwise, and (P0 - P1, Q0 + Q1) over both halves
 * is the complex sum. */
__attribute__((target("avx2,fma"))) void symvLowerAvx2(int m, const Complex *A, int lda,
                                                       const Complex *x, Complex *y, int c0, int c1)
{
    const double *xd = reinterpret_cast<const double *>(x);
    double *yd = reinterpret_cast<double *>(y);
    std::ptrdiff_t c = c0;
    for (; c + 1 < c1; c += 2) {
        const double *a0 = reinterpret_cast<const double *>(A + static_cast<size_t>(lda) * c);
        const double *a1 = reinterpret_cast<const double *>(A + static_cast<size_t>(lda) * (c + 1));
        const double x0r = xd[2 * c], x0i = xd[2 * c + 1];
        const double x1r = xd[2 * c + 2], x1i = xd[2 * c + 3];
        const double dr = a0[2 * c], di = a0[2 * c + 1];
        const double er = a0[2 * c + 2], ei = a0[2 * c + 3];
        const double fr = a1[2 * c + 2], fi = a1[2 * c + 3];
        double s0r = dr * x0r - di * x0i + er * x1r - ei * x1i;
        double s0i = dr * x0i + di * x0r + er * x1i + ei * x1r;
        double s1r = er * x0r - ei * x0i + fr * x1r - fi * x1i;
        double s1i = er * x0i + ei * x0r + fr * x1i + fi * x1r;
        const __m256d X0R = _mm256_set1_pd(x0r), X0I = _mm256_set_pd(x0i, -x0i, x0i, -x0i);
        const __m256d X1R = _mm256_set1_pd(x1r), X1I = _mm256_set_pd(x1i, -x1i, x1i, -x1i);
        __m256d P0 = _mm256_setzero_pd(), Q0 = P0, P1 = P0, Q1 = P0;
        std::ptrdiff_t r = c + 2;
        for (; r + 1 < m; r += 2) {
            const __m256d A0 = _mm256_loadu_pd(a0 + 2 * r), A1 = _mm256_loadu_pd(a1 + 2 * r);
            const __m256d X = _mm256_loadu_pd(xd + 2 * r);
            __m256d Y = _mm256_loadu_pd(yd + 2 * r);
            Y = _mm256_fmadd_pd(A0, X0R, Y);
            Y = _mm256_fmadd_pd(_mm256_permute_pd(A0, 5), X0I, Y);
            Y = _mm256_fmadd_pd(A1, X1R, Y);
            Y = _mm256_fmadd_pd(_mm256_permute_pd(A1, 5), X1I, Y);
            _mm256_storeu_pd(yd + 2 * r, Y);
            const __m256d Xs = _mm256_permute_pd(X, 5);
            P0 = _mm256_fmadd_pd(A0, X, P0);
            Q0 = _mm256_fmadd_pd(A0, Xs, Q0);
            P1 = _mm256_fmadd_pd(A1, X, P1);
            Q1 = _mm256_fmadd_pd(A1, Xs, Q1);
        }
        alignas(32) double p0[4], q0[4], p1[4], q1[4];
        _mm256_store_pd(p0, P0);
        _mm256_store_pd(q0, Q0);
        _mm256_store_pd(p1, P1);
        _mm256_store_pd(q1, Q1);
        s0r += (p0[0] - p0[1]) + (p0[2] - p0[3]);
        s0i += (q0[0] + q0[1]) + (q0[2] + q0[3]);
        s1r += (p1[0] - p1[1]) + (p1[2] - p1[3]);
        s1i += (q1[0] + q1[1]) + (q1[2] + q1[3]);
        for (; r < m; ++r) {
            const double p0r = a0[2 * r], p0i = a0[2 * r + 1];
            const double p1r = a1[2 * r], p1i = a1[2 * r + 1];
            const double xr = xd[2 * r], xi = xd[2 * r + 1];
            yd[2 * r] += p0r * x0r - p0i * x0i + p1r * x1r - p1i * x1i;
            yd[2 * r + 1] += p0r * x0i + p0i * x0r + p1r * x1i + p1i * x1r;
            s0r += p0r * xr - p0i * xi;
            s0i += p0r * xi + p0i * xr;
            s1r += p1r * xr - p1i * xi;
            s1i += p1r * xi + p1i * xr;
        }
        yd[2 * c] += s0r;
        yd[2 * c + 1] += s0i;
        yd[2 * c + 2] += s1r;
        yd[2 * c + 3] += s1i;
    }
    if (c < c1) {
        const Complex d = A[c + static_cast<size_t>(lda) * c];
        y[c].re += d.re * x[c].re - d.im * x[c].im;
        y[c].im += d.re * x[c].im + d.im * x[c].re;
    }
}

void symvColumns(int m, const Complex *A, int lda, const Complex *x, Complex *y, int c0, int c1)
{
    if (hasAvx2Fma())
        symvLowerAvx2(m, A, lda, x, y, c0, c1);
    else
        symvLowerGeneric(m, A, lda, x, y, c0, c1);
}

/* The threaded product: part t takes columns first[t] .. first[t+1]-1,
 * about an equal share of the triangle's elements, and sums into its own
 * vector, y for part 0 and scratch column t-1 (rows first[t] .. m-1) for
 * the others; the calling thread adds those up after the run. */
struct SymvRun {
    int m, lda;
    const Complex *A, *x;
    Complex *y, *scratch;
    int first[kParallelMax + 1];
};

void symvPart(int t, void *context)
{
    const SymvRun &r = *static_cast<const SymvRun *>(context);
    Complex *out = t == 0 ? r.y : r.scratch + static_cast<size_t>(r.m) * (t - 1);
    std::fill(out + r.first[t], out + r.m, Complex{0.0, 0.0});
    symvColumns(r.m, r.A, r.lda, r.x, out, r.first[t], r.first[t + 1]);
}

}  // namespace

void cshSymvLower(int m, const Complex *A, int lda, const Complex *x, Complex *y)
{
    std::fill(y, y + m, Complex{0.0, 0.0});
    symvColumns(m, A, lda, x, y, 0, m);
}

int cshSymvThreads(int m, int threads)
{
    return std::max(1, std::min(threads, m / kSymvColumnsPerThread));
}

void cshSymvLowerThreaded(int m, const Complex *A, int lda, const Complex *x, Complex *y,
                          Complex *scratch, int threads)
{
    threads = std::min(cshSymvThreads(m, threads), kParallelMax);
    if (threads <= 1) {
        cshSymvLower(m, A, lda, x, y);
        return;
    }
    SymvRun run{m, lda, A, x, y, scratch, {}};
    /* Columns c .. m-1 hold (m - c)^2 / 2 elements: part t starts where
     * the share t / threads of them lies to its left, on an even column. */
    for (int t = 0; t < threads; ++t) {
        const double left = 1.0 - static_cast<double>(t) / threads;
        const int c = static_cast<int>(m * (1.0 - std::sqrt(left)));
        run.first[t] = std::min(m, c & ~1);
    }
    run.first[threads] = m;
    parallelRun(threads, symvPart, &run);
    for (int t = 1; t < threads; ++t) {
        const Complex *z = scratch + static_cast<size_t>(m) * (t - 1);
        for (int r = run.first[t]; r < m; ++r) {
            y[r].re += z[r].re;
            y[r].im += z[r].im;
        }
    }
}

}  // namespace zentrova
