/* zcshtrd: Householder reduction of a complex symmetric matrix to complex
 * symmetric tridiagonal form by a unitary congruence, and the routines that
 * form and apply its unitary factor (zcshgtr, zcshmtr).
 *
 *     A = U * T * U^T,   U^H * A * conj(U) = T,   U^H U = I,
 *
 * where A = A^T (complex symmetric, not Hermitian), T is tridiagonal with
 * complex diagonal a(1..N) and real nonnegative off-diagonal b(1..N-1).
 * Unlike zcstrd (include/zentrova/zcstrd.h), U is unitary to working
 * precision, the call is deterministic (for a given number of threads),
 * and it allocates nothing: the caller passes the workspace.
 *
 * Threads. With a BLAS that runs t > 1 threads the reduction of an order
 * N >= 1000 runs on t threads of the library's own (below, on one, the
 * BLAS's threads running its products), the calling one and t - 1 workers
 * the library starts once and keeps (src/linalg/parallel.h): the complex
 * symmetric products of the panels, half the work, each thread summing
 * into a vector of the workspace, and the trailing updates, blocks of
 * columns each calling the BLAS on one thread. The BLAS's own threads get
 * no work meanwhile and go to sleep (no more than t threads at work). The
 * products' sums come in another order from one number of threads to
 * another: T and U differ at rounding level between them, and are the
 * same for the same number. Calls on different matrices may run in several
 * threads at once: each keeps its state in its arguments, and with an
 * OpenBLAS (single-threaded, which must not be entered by two threads at
 * once, or threaded, whose one number of threads decides the bits) they
 * take turns, as every entry of the library does (zentrova/zcstrd.h,
 * zcstrdx's threads of the caller).
 *
 * Method. Reflectors H_k = I - tau_k v_k v_k^H, each from LAPACK's ZLARFG
 * (v_k(1..k) = 0, v_k(k+1) = 1; H_k^H maps A(k+1:N, k) to (beta_k, 0, ..)
 * with beta_k real), applied as the congruence
 *     A <- H_k^H * A * conj(H_k),
 * which keeps A symmetric and makes column and row k tridiagonal. With
 * w = A conj(v) and y = conj(tau) w - (conj(tau)^2 / 2) (v^H w) v, the
 * congruence is the rank-2 update A <- A - v y^T - y v^T. The blocked form
 * gathers nb such updates (V, Y) and applies them as one complex symmetric
 * rank-2k update, A <- A - V Y^T - Y V^T (ZSYR2K).
 * The off-diagonal beta_k is real but of either sign; the diagonal signature
 * D = diag(d_1, .., d_N), d_1 = 1, d_{k+1} = d_k sign(beta_k) (sign(0) = 1),
 * makes it nonnegative, b_k = |beta_k|, and leaves the diagonal as it is.
 * The whole transformation is
 *     U = H_1 * H_2 * ... * H_{N-1} * D.
 * A matrix whose largest part (of |Re| and |Im|) lies outside
 * [2^-484.5, 2^484.5], about [1.5e-146, 6.7e145], is scaled by a power of
 * two for the reduction; a and b are scaled back.
 *
 * Arguments follow the LAPACK calling convention (scalars by address,
 * column-major); flags are strings of which only the first character is
 * read (either case). INFO = -k when argument k is illegal; then nothing is
 * written. No routine prints anything.
 *
 * zcshtrd(uplo, n, A, lda, a, b, tau, work, lwork, info)
 *  uplo   (in) "L": the lower triangle of A holds it (the only form offered;
 *         the strictly upper triangle is neither read nor written).
 *  n      (in) int*, the order N >= 0.
 *  A      (in/out) Complex array, lda x N. On entry the complex symmetric
 *         matrix in its lower triangle, every entry finite. On exit the
 *         diagonal holds a; A(k+1, k) holds d_{k+1} (+1 or -1, k = 1..N-1);
 *         A(k+2:N, k) the reflector v_k below its unit element, as ZHETRD
 *         stores its reflectors.
 *  lda    (in) int*, >= max(1, N).
 *  a      (out) Complex array, N: the diagonal of T.
 *  b      (out) double array, N-1 (not referenced for N <= 1): the
 *         off-diagonal of T, >= 0.
 *  tau    (out) Complex array, N-1: the reflectors' scalars tau_k.
 *  work   (out) Complex array, lwork. On exit work[0].re = the optimal
 *         lwork.
 *  lwork  (in) int*, >= 1. N*(nb + t - 1) is optimal, nb the block size
 *         (zcshtrdBlockSize()) and t the threads the BLAS runs on (1 with
 *         a serial BLAS): each vector of N beyond N*nb gives the panels'
 *         products one more thread (Threads, above). Less than N*nb runs
 *         with a smaller block, or unblocked. lwork = -1 is a query: only
 *         work[0] is written.
 *  info   (out) int*: 0; -1 uplo, -2 N < 0, -3 an entry of A's lower
 *         triangle that is not finite, -4 lda, -9 lwork.
 *
 * zcshgtr(uplo, n, A, lda, tau, work, lwork, info): U from zcshtrd's output,
 * formed in A (lda x N) as ZUNGTR forms Q, times D.
 *  uplo, n, lda  as for zcshtrd; A (in/out): zcshtrd's output in, U out.
 *  tau    (in) Complex array, N-1, from zcshtrd.
 *  work   (out) Complex array, lwork; work[0].re = the optimal lwork.
 *  lwork  (in) int*, >= max(1, N-1); -1 is a query.
 *  info   (out) int*: 0; -1 uplo, -2 N, -4 lda, -7 lwork.
 *
 * zcshmtr(side, uplo, trans, m, n, A, lda, tau, C, ldc, work, lwork, info):
 * C (m x n) overwritten by op(U) C (side "L") or C op(U) (side "R"), op(U) =
 * U (trans "N") or U^H (trans "C"), for the U of zcshtrd's output in A and
 * tau, of order nq = m (side "L") or n (side "R").
 *  A      (in) Complex array, lda x nq, zcshtrd's output; used as
 *         workspace and restored bit for bit before the call returns.
 *  lda    (in) int*, >= max(1, nq).
 *  C      (in/out) Complex array, ldc x n; ldc >= max(1, m).
 *  work   (out) Complex array, lwork; work[0].re = the optimal lwork.
 *  lwork  (in) int*, >= max(1, n) for side "L", max(1, m) for "R"; -1 is a
 *         query.
 *  info   (out) int*: 0, or -k for argument k (1 side, 2 uplo, 3 trans, 4 m,
 *         5 n, 7 lda, 10 ldc, 12 lwork). */
#ifndef ZENTROVA_ZCSHTRD_H
#define ZENTROVA_ZCSHTRD_H

#include <zentrova/complex.h>

#ifdef __cplusplus
extern "C" {
#endif

void zcshtrd(const char *uplo, const int *n, Complex *A, const int *lda, Complex *a, double *b,
             Complex *tau, Complex *work, const int *lwork, int *info);

void zcshgtr(const char *uplo, const int *n, Complex *A, const int *lda, const Complex *tau,
             Complex *work, const int *lwork, int *info);

void zcshmtr(const char *side, const char *uplo, const char *trans, const int *m, const int *n,
             Complex *A, const int *lda, const Complex *tau, Complex *C, const int *ldc,
             Complex *work, const int *lwork, int *info);

/* The block size nb of zcshtrd's blocked reduction (its optimal lwork is
 * N*(nb + t - 1), lwork above), and the order below which it runs
 * unblocked throughout. */
int zcshtrdBlockSize(void);
int zcshtrdCrossover(void);

#ifdef __cplusplus
}
#endif

#endif
