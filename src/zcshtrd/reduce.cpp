/* The Householder congruence's kernels (reduce.h).
 *
 * The update. With H = I - tau v v^H (ZLARFG's, v(1) = 1) and t = conj(tau),
 * H^H = I - t v v^H and conj(H) = I - t conj(v) v^T. For A = A^T put
 * w = A conj(v); then v^H A = (A^T conj(v))^T = w^T, and
 *     H^H A conj(H) = A - t w v^T - t v w^T + t^2 (v^H w) v v^T
 *                   = A - v y^T - y v^T,   y = t w - (t^2 / 2) (v^H w) v.
 * This is ZHETD2's update with every conjugate transpose of the Hermitian
 * case replaced by a transpose, and A v by A conj(v).
 *
 * The panel (LAPACK's ZLATRD, lower form, with the same replacement). After
 * j reflectors of a panel the trailing matrix is A - V Y^T - Y V^T, V and Y
 * the first j columns; column j is brought up to date with it before its
 * reflector is formed, and the product with the trailing matrix is
 *     (A - V Y^T - Y V^T) conj(v) = A conj(v) - V (Y^T conj(v)) - Y (V^T conj(v)).
 * conj(v) is formed in place in A's column (conjugation is exact and is
 * undone), so that no vector of workspace is needed. */
#include "zcshtrd/reduce.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>

#include <zentrova/zcstrd.h>

#include "linalg/blas_threads.h"
#include "linalg/call.h"
#include "linalg/cpu.h"
#include "linalg/lapack.h"
#include "linalg/parallel.h"

namespace zentrova {

namespace {

const lapack_int kInc1 = 1;
const Complex kOne{1.0, 0.0};
const Complex kMinusOne{-1.0, 0.0};
const Complex kZero{0.0, 0.0};

using csh::at;
using csh::conjInPlace;
using csh::conjOf;
using csh::mul;

/* x^T y, unconjugated. */
Complex dotu(int m, const Complex *x, const Complex *y)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < m; ++i) {
        re += x[i].re * y[i].re - x[i].im * y[i].im;
        im += x[i].re * y[i].im + x[i].im * y[i].re;
    }
    return Complex{re, im};
}

/* y <- t y + c v with c = -(t^2 / 2) (v^H w), w = y on entry: the y of
 * the update from w = A conj(v) (or its panel form). vhw is v^H w. */
void formY(int m, Complex tau, Complex vhw, const Complex *v, Complex *y)
{
    const Complex t = conjOf(tau);
    const Complex t2 = mul(t, t);
    const Complex c = mul(Complex{-0.5 * t2.re, -0.5 * t2.im}, vhw);
    for (int i = 0; i < m; ++i) {
        const Complex ty = mul(t, y[i]), cv = mul(c, v[i]);
        y[i] = Complex{ty.re + cv.re, ty.im + cv.im};
    }
}

/* A <- A - v y^T - y v^T on the lower triangle of the order-m A, compiled
 * below for AVX2 with FMA and for the baseline (the bulge chase of
 * two_stage.cpp spends a third of its time here). The choice is made at the
 * first call, as for the other kernels of this folder: a clone resolved by
 * the loader would run before a sanitizer's runtime has started. */
inline __attribute__((always_inline)) void syr2LowerLoop(int m, const Complex *v, const Complex *y,
                                                         Complex *A, int lda)
{
    for (int c = 0; c < m; ++c) {
        const Complex vc = v[c], yc = y[c];
        Complex *col = A + static_cast<size_t>(lda) * c;
        for (int r = c; r < m; ++r) {
            const double re = v[r].re * yc.re - v[r].im * yc.im + y[r].re * vc.re - y[r].im * vc.im;
            const double im = v[r].re * yc.im + v[r].im * yc.re + y[r].re * vc.im + y[r].im * vc.re;
            col[r].re -= re;
            col[r].im -= im;
        }
    }
}

__attribute__((target("avx2,fma"))) void syr2LowerAvx2(int m, const Complex *v, const Complex *y,
                                                       Complex *A, int lda)
{
    syr2LowerLoop(m, v, y, A, lda);
}

void syr2LowerBaseline(int m, const Complex *v, const Complex *y, Complex *A, int lda)
{
    syr2LowerLoop(m, v, y, A, lda);
}

void syr2Lower(int m, const Complex *v, const Complex *y, Complex *A, int lda)
{
    if (hasAvx2Fma())
        syr2LowerAvx2(m, v, y, A, lda);
    else
        syr2LowerBaseline(m, v, y, A, lda);
}

/* The trailing update on threads: blocks of this many columns, each a
 * ZSYR2K of its diagonal block and two ZGEMMs of the rows below it. The
 * blocks do not depend on the number of threads, so neither do the
 * update's results; the threads take them in order, the longest first. */
const int kUpdateColumns = 64;

/* From this order on the reduction runs on the library's threads (below,
 * on one, with the BLAS's threads for its products). Below it a region
 * does not pay when the BLAS's threads are still spinning from an earlier
 * call, which they do for a while after each: on 4 threads of 4 cores,
 * after a ZHETRD, n = 512 took 0.021-0.030 s in a region against 0.016 s
 * without, 768 0.028-0.063 s against 0.046-0.049 s, 1000 0.057-0.066 s
 * against 0.096-0.116 s (bench/README.md). */
const int kThreadsFrom = 1000;

struct UpdateRun {
    int rest, nb, lda, ldy;
    const Complex *V; /* rest x nb, the panel's reflectors below it */
    const Complex *Y; /* rest x nb */
    Complex *C;       /* the trailing matrix, rest x rest */
    int blocks;
    std::atomic<int> next{0};
};

void updateBlock(const UpdateRun &r, int block)
{
    const int c0 = block * kUpdateColumns;
    const int w = std::min(kUpdateColumns, r.rest - c0);
    const int below = r.rest - c0 - w;
    ZSYR2K("L", "N", &w, &r.nb, &kMinusOne, r.V + c0, &r.lda, r.Y + c0, &r.ldy, &kOne,
           r.C + c0 + static_cast<size_t>(r.lda) * c0, &r.lda);
    if (below > 0) {
        Complex *Cb = r.C + (c0 + w) + static_cast<size_t>(r.lda) * c0;
        ZGEMM("N", "T", &below, &w, &r.nb, &kMinusOne, r.V + c0 + w, &r.lda, r.Y + c0, &r.ldy,
              &kOne, Cb, &r.lda);
        ZGEMM("N", "T", &below, &w, &r.nb, &kMinusOne, r.Y + c0 + w, &r.ldy, r.V + c0, &r.lda,
              &kOne, Cb, &r.lda);
    }
}

void updatePart(int /*part*/, void *context)
{
    UpdateRun &r = *static_cast<UpdateRun *>(context);
    for (int b = r.next.fetch_add(1, std::memory_order_relaxed); b < r.blocks;
         b = r.next.fetch_add(1, std::memory_order_relaxed))
        updateBlock(r, b);
}

/* C <- C - V Y^T - Y V^T on the lower triangle of the order-rest C: one
 * ZSYR2K on one thread; on more, the blocks above on the library's
 * threads, each calling the BLAS on one thread of its own (the caller
 * holds the BLAS to one thread), or all on the calling thread where the
 * BLAS must not be entered by two threads at once. */
void trailingUpdate(int rest, int nb, const Complex *V, int lda, const Complex *Y, int ldy,
                    Complex *C, int threads)
{
    if (threads <= 1) {
        ZSYR2K("L", "N", &rest, &nb, &kMinusOne, V, &lda, Y, &ldy, &kOne, C, &lda);
        return;
    }
    UpdateRun run{rest, nb, lda, ldy, V, Y, C, (rest + kUpdateColumns - 1) / kUpdateColumns};
    const int parts = std::min(threads, run.blocks);
    if (blasNeedsSerialCalls())
        updatePart(0, &run);
    else
        parallelRun(parts, updatePart, &run);
}

}  // namespace

void cshCongruence(int m, Complex tau, Complex *v, Complex *A, int lda, Complex *y)
{
    conjInPlace(m, v);
    cshSymvLower(m, A, lda, v, y);
    const Complex vhw = dotu(m, v, y);
    conjInPlace(m, v);
    formY(m, tau, vhw, v, y);
    syr2Lower(m, v, y, A, lda);
}

void cshReduceUnblocked(int n, Complex *A, int lda, double *beta, Complex *tau)
{
    for (int j = 0; j + 1 < n; ++j) {
        const int m = n - j - 1;
        Complex alpha = at(A, lda, j + 1, j);
        Complex t;
        zlarfg_(&m, &alpha, &at(A, lda, std::min(j + 2, n - 1), j), &kInc1, &t);
        beta[j] = alpha.re;
        at(A, lda, j + 1, j) = kOne;
        /* tau + j: m free elements until tau[j] is stored. */
        if (t.re != 0.0 || t.im != 0.0)
            cshCongruence(m, t, &at(A, lda, j + 1, j), &at(A, lda, j + 1, j + 1), lda, tau + j);
        tau[j] = t;
    }
}

void cshReducePanel(int n, int nb, Complex *A, int lda, double *beta, Complex *tau, Complex *Y,
                    int ldy, Complex *buffers, int threads)
{
    for (int j = 0; j < nb; ++j) {
        if (j > 0) {
            /* Column j brought up to date: A(j:n, j) -= V Y(j, 0:j)^T + Y V(j, 0:j)^T. */
            const int rows = n - j;
            ZGEMV("N", &rows, &j, &kMinusOne, &at(A, lda, j, 0), &lda, &at(Y, ldy, j, 0), &ldy,
                  &kOne, &at(A, lda, j, j), &kInc1);
            ZGEMV("N", &rows, &j, &kMinusOne, &at(Y, ldy, j, 0), &ldy, &at(A, lda, j, 0), &lda,
                  &kOne, &at(A, lda, j, j), &kInc1);
        }
        const int m = n - j - 1;
        Complex alpha = at(A, lda, j + 1, j);
        Complex t;
        zlarfg_(&m, &alpha, &at(A, lda, std::min(j + 2, n - 1), j), &kInc1, &t);
        beta[j] = alpha.re;
        Complex *v = &at(A, lda, j + 1, j);
        Complex *y = &at(Y, ldy, j + 1, j);
        Complex *scratch = &at(Y, ldy, 0, j);
        v[0] = kOne;
        conjInPlace(m, v);
        cshSymvLowerThreaded(m, &at(A, lda, j + 1, j + 1), lda, v, y, buffers, threads);
        if (j > 0) {
            ZGEMV("T", &m, &j, &kOne, &at(Y, ldy, j + 1, 0), &ldy, v, &kInc1, &kZero, scratch,
                  &kInc1);
            ZGEMV("N", &m, &j, &kMinusOne, &at(A, lda, j + 1, 0), &lda, scratch, &kInc1, &kOne, y,
                  &kInc1);
            ZGEMV("T", &m, &j, &kOne, &at(A, lda, j + 1, 0), &lda, v, &kInc1, &kZero, scratch,
                  &kInc1);
            ZGEMV("N", &m, &j, &kMinusOne, &at(Y, ldy, j + 1, 0), &ldy, scratch, &kInc1, &kOne, y,
                  &kInc1);
        }
        const Complex vhw = dotu(m, v, y);
        conjInPlace(m, v);
        /* With tau = 0 (H = I) this makes y = 0, so the column adds nothing. */
        formY(m, t, vhw, v, y);
        tau[j] = t;
    }
}

bool cshReductionStopped(double done) { return callReport(ZCSTRD_STAGE_HOUSEHOLDER, done); }

double cshShareDone(int n, int k)
{
    const double left = static_cast<double>(n - k) / n;
    return 1.0 - left * left * left;
}

int cshReduceWorkspace(int n, int nb)
{
    const long long size = static_cast<long long>(n) * (nb + parallelThreads() - 1);
    return static_cast<int>(std::min<long long>(size, INT_MAX));
}

void cshReduce(int n, Complex *A, int lda, double *beta, Complex *tau, Complex *work, int nb,
               int nx, long long lwork)
{
    /* Order 0: nothing to reduce, and A may be null. */
    if (n <= 0)
        return;
    int k = 0;
    if (nb > 1) {
        nx = std::max(nx, nb);
        /* The product's threads: as many as have a vector of n beyond Y.
         * On more than one, the panels and updates run in a region of the
         * library's threads (blas_threads.h), the BLAS on one thread in
         * each, counted again once the region has the process. */
        const long long vectors = (lwork - static_cast<long long>(n) * nb) / n;
        auto threadsNow = [&] {
            return static_cast<int>(
                std::max(1LL, std::min<long long>(parallelThreads(), 1 + vectors)));
        };
        const bool wide = n >= kThreadsFrom || parallelThreadsReplaced();
        std::optional<BlasThreadsRegion> region;
        if (wide && threadsNow() > 1)
            region.emplace();
        const int threads = wide ? threadsNow() : 1;
        Complex *buffers = work + static_cast<size_t>(n) * nb;
        for (; n - k > nx; k += nb) {
            if (cshReductionStopped(cshShareDone(n, k)))
                return;
            const int rows = n - k;
            const int rest = rows - nb;
            cshReducePanel(rows, nb, &at(A, lda, k, k), lda, beta + k, tau + k, work, rows, buffers,
                           threads);
            trailingUpdate(rest, nb, &at(A, lda, k + nb, k), lda, work + nb, rows,
                           &at(A, lda, k + nb, k + nb), threads);
        }
    }
    cshReduceUnblocked(n - k, &at(A, lda, k, k), lda, beta + k, tau + k);
}

}  // namespace zentrova
