/* The kernels of zcshtrd (include/zentrova/zcshtrd.h): the Householder
 * congruence A <- H^H A conj(H), unblocked and by panels, on the lower
 * triangle of a complex symmetric matrix, with no scaling and no signature
 * (the driver, zcshtrd.cpp, does both).
 *
 * Each reduction of an order-n matrix writes, for k = 0 .. n-2 (0-based),
 * the reflector H_k = I - tau[k] v v^H into A(k+2:n, k) (v below its unit
 * element, which A(k+1, k) holds as 1 after the call) and the real, signed
 * subdiagonal beta[k] = (H_k^H A conj(H_k))(k+1, k); the reduced diagonal
 * stays in A's diagonal. Nothing allocates. */
#ifndef ZENTROVA_ZCSHTRD_REDUCE_H
#define ZENTROVA_ZCSHTRD_REDUCE_H

#include <cstddef>

#include <zentrova/complex.h>

namespace zentrova {

/* Scalar and element helpers of the congruence's kernels (reduce.cpp,
 * two_stage.cpp). */
namespace csh {

inline Complex mul(Complex x, Complex y)
{
    return Complex{x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

inline Complex conjOf(Complex x) { return Complex{x.re, -x.im}; }

inline Complex &at(Complex *A, int lda, int i, int j)
{
    return A[i + static_cast<size_t>(lda) * j];
}

/* Conjugation is exact: done and undone in place, it leaves x as it was. */
inline void conjInPlace(size_t count, Complex *x)
{
    for (size_t i = 0; i < count; ++i)
        x[i].im = -x[i].im;
}

}  // namespace csh

/* y = A x for the complex symmetric A of order m whose lower triangle is
 * held (leading dimension lda); x and y contiguous, y must not overlap A or
 * x. One pass over the triangle, two columns at a time: every element is
 * read once and serves both its own column's dot product and its mirror's
 * update. */
void cshSymvLower(int m, const Complex *A, int lda, const Complex *x, Complex *y);

/* One step of the congruence: A <- H^H A conj(H) on the lower triangle of
 * the order-m A, H = I - tau v v^H, as the rank-2 update A - v y^T - y v^T.
 * v (m, contiguous, v[0] = 1 held) is conjugated in place and back, which
 * is exact; y (m) is scratch and must not overlap A or v. */
void cshCongruence(int m, Complex tau, Complex *v, Complex *A, int lda, Complex *y);

/* Between panels: reports the share `done` of the work (0 .. 1) to the
 * call's progress function (linalg/call.h) and returns whether the call has
 * been asked to stop. Only a call built on zcshtrd has a function (zcstkf's
 * progress); zcshtrd's own callers have none, and for them it always runs
 * to the end. */
bool cshReductionStopped(double done);

/* The share of a one-stage reduction's work done before column k of n: the
 * flops left fall as the cube of the order left. */
double cshShareDone(int n, int k);

/* The unblocked reduction of A (order n): columns 0 .. n-2, each a rank-2
 * update of the trailing matrix. Uses tau[k .. n-2] as the workspace of
 * step k, as LAPACK's ZHETD2 does; no other workspace. */
void cshReduceUnblocked(int n, Complex *A, int lda, double *beta, Complex *tau);

/* One panel: columns 0 .. nb-1 of A (order n > nb) reduced with their
 * updates to the trailing matrix gathered in V (the reflectors, in A) and
 * Y (n x nb, leading dimension ldy >= n), so that the trailing
 * A(nb:n, nb:n) still awaits A <- A - V Y^T - Y V^T, which the caller
 * applies by ZSYR2K. Column j of Y holds y_j in rows j+1 .. n-1; its rows
 * 0 .. j-1 are scratch. The products with the trailing matrix run on
 * `threads` threads (cshSymvLowerThreaded), `buffers` holding their
 * (threads - 1) * n elements. */
void cshReducePanel(int n, int nb, Complex *A, int lda, double *beta, Complex *tau, Complex *Y,
                    int ldy, Complex *buffers, int threads);

/* The blocked reduction: panels of nb columns while more than nx columns
 * are left (nx >= nb), each followed by the trailing update, then the
 * unblocked reduction of the rest. work holds lwork >= n*nb elements: Y
 * (n*nb), then a vector of n for each thread of the panels' products
 * beyond the first, as many as parallelThreads() allows and lwork holds.
 * nb <= 1 is the unblocked reduction throughout. lwork = 0 (or n*nb):
 * the products on one thread. */
void cshReduce(int n, Complex *A, int lda, double *beta, Complex *tau, Complex *work, int nb,
               int nx, long long lwork = 0);

/* The workspace with which cshReduce runs its products on every thread
 * parallelThreads() gives now: n * (nb + parallelThreads() - 1), at most
 * INT_MAX. */
int cshReduceWorkspace(int n, int nb);

/* The threads cshSymvLowerThreaded runs an order-m product on, out of
 * `threads` (parallel.h): fewer where the columns are too few to share. */
int cshSymvThreads(int m, int threads);

/* cshSymvLower on cshSymvThreads(m, threads) threads, each summing its
 * columns' part into a vector of its own: scratch holds
 * (cshSymvThreads(m, threads) - 1) * m elements (none with one thread) and
 * must not overlap the other arguments. The result differs from
 * cshSymvLower's at rounding level (the order of the sums), and is the same
 * for the same m and number of threads. */
void cshSymvLowerThreaded(int m, const Complex *A, int lda, const Complex *x, Complex *y,
                          Complex *scratch, int threads);

}  // namespace zentrova

#endif
