/* Estimates of the reorthogonalization time of a reduction from its work
 * counters: the counters times the measured cost of the kernels that do
 * the work, timed here on the shapes the reduction uses. The reduction's
 * own time is not split by the library, so this is what the benchmark can
 * say about the share of reorthogonalization.
 *
 * Two kernel sets, as zcstrdx's `kernels` option chooses them:
 *  - per block and per column (ZCSTRD_UNBLOCKED, zcstrd): morth of the
 *    n x p residual against one n x p block column at a time, and one
 *    ZDOTC + ZAXPY per Lanczos vector;
 *  - gathered (ZCSTRD_BLOCKED): classical Gram-Schmidt twice against the
 *    selected block columns at once (two ZGEMM pairs), and one ZGEMV pair
 *    against the selected Lanczos vectors at once. The gathered cost grows
 *    linearly with the number of columns, so it is timed at the average
 *    number per pass (counter of columns / counter of passes).
 * Each pass of the block stage ends with the QR of the residual (mqr). */
#ifndef ZENTROVA_BENCH_REORTH_COST_H
#define ZENTROVA_BENCH_REORTH_COST_H

#include <zentrova/complex.h>
#include <zentrova/zcstrd.h>

namespace bench {

/* Estimated seconds of the block stage's reorthogonalization of a run with
 * counters s; Q is the n x n basis of that run (its shape matters, not its
 * values). Negative when the workspace cannot be obtained. Uses the LAPACK
 * workspace, which must not be in use. */
double blkReorthSeconds(int n, int p, const Complex *Q, const ZcstrdStats &s, bool gathered);

/* The same for the Lanczos stage's reorthogonalization; P is the n x n
 * array of Lanczos vectors of that run. */
double lanReorthSeconds(int n, const Complex *P, const ZcstrdStats &s, bool gathered);

}  // namespace bench

#endif
