/* Lanczos stage of zcstrd: scalar complex symmetric Lanczos on T_b with
 * partial reorthogonalization.
 *
 *   T_b conj(p_k) = b_{k-1} p_{k-1} + a_k p_k + b_k p_{k+1},
 *   a_k = p_k^H T_b conj(p_k),  b_k = ||residual||_2,  p_1 = (1,...,1)/sqrt(n).
 *
 * Works on the state handed over by the block stage (tridiag.h) and writes
 * a_k into tri.a_m, b_k into tri.b_m and p_k into column k of tri.P. In exact
 * arithmetic P^H P = I and T_b conj(P) = P T, so T = P^H T_b conj(P).
 *
 * Life cycle, once per zcstrd call: lanTriInit (0, or 1 after it has printed
 * its failure and released everything, the handed-over T_b and Q record
 * included), lanTri, lanTriFree. The state is file-local and every pointer is
 * null outside that span.
 *
 * The product with T_b, the inner products and norms over the rows of P and
 * the pass against the estimates' intervals go through the kernel set that
 * lanTriInit takes (kernels.h): one process's by default, rows distributed
 * over processes in pzcstrd, where tri.P holds this process's rows. */
#ifndef ZENTROVA_LANTRI_H
#define ZENTROVA_LANTRI_H

#include "linalg/records.h"

namespace zentrova {

/* Work done by the last lanTri. */
struct LanTriCounters {
    int steps = 0;               /* Lanczos steps run */
    int reorthPasses = 0;        /* lanTriReorth calls (first and second passes) */
    long long reorthVectors = 0; /* vectors reorthogonalized against, summed */
    int order = 0;               /* order reached: n, or k < n after an early end
                                      (only when b_k is not a number) */
    int freshVectors = 0;        /* Lanczos vectors started as fresh random directions
                                      where the Krylov space of T_b closed (b_k = 0) */
    int fullReorths = 0;         /* residuals orthogonalized against all earlier vectors
                                      because b_k was small against ||T_b|| (also counted
                                      in reorthPasses and reorthVectors) */
};

int lanTriInit();
/* Releases the stage and the handed-over T_b and Q record. Null pointers are
 * skipped, so it also serves when lanTriInit never ran (zcstrd's clean-up
 * after a failed workspace set-up). */
void lanTriFree();
void lanTriAbort(const char *routine, const char *message);
void lanTriPrint(int k);

/* Always 0. Runs n steps. Where the residual of step k vanishes against T_b
 * (b_k <= n eps ||T_b||_F) the Krylov space has closed: b_k is set to exactly
 * 0 and p_{k+1} is a fresh random vector orthogonalized twice against
 * p_1 .. p_k. Only a b_k that is not a number (a non-finite input) ends the
 * iteration early: then a_{k+1..n}, b_{k+1..n-1} and columns k+1..n of P are
 * set to zero. */
int lanTri();
/* r = T_b conj(v), v the vector the record p views: block row by block row
 * (unblocked kernels), or in one pass over the band copy (blocked). */
void lanTriMatVec();
/* The estimate update of step k (1 <= k <= n-1), from a_1..a_k, b_1..b_k and
 * the estimates of steps k and k-1, into the current estimate array. */
void lanTriEstimate(int k);
void lanTriIntervals(int k);
void lanTriReorth(int k);

/* The start of lanTri: resets the reorthogonalization control and forms p_1.
 * lanTri calls it; tests call it to put the stage in its step-1 state. */
void lanTriStart();

const LanTriCounters &lanTriCounters();

/* Read access for tests and dumps (pointers into the live state). */
struct LanTriView {
    int nb;
    double etaSq;
    int nIntv, reorthNeeded, secondPass;
    Complex *wCur_m, *wOld_m, *r_m;
    int *up, *low;
};
LanTriView lanTriView();

}  // namespace zentrova

#endif
