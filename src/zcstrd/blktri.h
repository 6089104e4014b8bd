/* Block stage of zcstrd: Block Lanczos with partial reorthogonalization.
 *
 *   A conj(Q_j) = Q_{j-1} B_{j-1}^T + Q_j M_j + Q_{j+1} B_j,   j = 1 .. nb,
 *
 * with Q_1 = S, M_j = Q_j^H A conj(Q_j) and Q_{j+1} B_j the thin QR of the
 * residual. See tridiag.h for what the stage hands to the Lanczos stage.
 *
 * Sequence: blkTriInit, then wrapperInit (matrix.h), blkTri, blkTriFree.
 * For n = p (one block) blkTri forms M_1 = S^H A conj(S) only.
 *
 * The product with A, the inner products with the basis and the QR of the
 * residual go through the kernel set that blkTriInit takes (kernels.h): one
 * process's by default, rows distributed over processes in pzcstrd, where
 * Q (then the caller's Q argument) holds this process's rows and S is
 * passed as Q itself, already in place. */
#ifndef ZENTROVA_BLKTRI_H
#define ZENTROVA_BLKTRI_H

#include "linalg/records.h"

namespace zentrova {

/* Work done by the last blkTri; reset at its start. */
struct BlkTriCounters {
    int steps = 0;              /* block steps run (blocks M_j formed): nb after blkTri */
    int reorthPasses = 0;       /* blkReorth calls; they come in pairs on consecutive steps,
                                      only a pair begun at step nb-1 stays a single pass */
    long long reorthBlocks = 0; /* block columns reorthogonalized against, summed */
    int freshBlocks = 0;        /* columns of Q started as fresh random directions at a
                                      breakdown (a residual that lost rank) */
    int rebuilds = 0;           /* residual blocks rebuilt against the whole basis because
                                      they (nearly) lost rank or the probe saw a loss */
};

/* Set-up: n, p with p dividing n; A (n x n), S (n x p), Q (n x n) and the
 * Lanczos stage's outputs a (n), b (n-1), P (n x n), all the caller's. Copies
 * S into Q's first block column. Returns 0, or 1 after printing the failed
 * allocation, with the stage's state released. */
int blkTriInit(int n, Complex *A, int p, const Complex *S, Complex *a, double *b, Complex *Q,
               Complex *P);
/* Prints "name: message" and releases everything the set-up obtained. */
void blkTriAbort(const char *name, const char *message);
/* Releases the working storage after blkTri; Q (then n x n), M, B, M_m and
 * B_m stay for the Lanczos stage. */
void blkTriFree();
/* Dump of step i, 0 .. nb (0: A and Q_1; i >= 1: Q_{i+1}, M_i, B_i as far
 * as they exist). A debugging aid; the run never calls it. */
void blkTriPrint(int i);

void blkTri();
void blkReorth(int j); /* second and first passes of step j, 2 <= j <= nb-1 */

/* Orthogonality estimates of step j (2 <= j <= nb-1) into the second table. */
void orthEst(int j);
void orthEstDown(int j);
void orthEstFrom(int j);

const BlkTriCounters &blkTriCounters();

/* Read access for tests and dumps. */
struct BlkTriView {
    int nb;
    double tol;
    int lostOrth, reorthTo, reorthAgain;
    Complex **WCur_m, **WOld_m;
};
BlkTriView blkTriView();
/* Sets the reorthogonalization control (tests of the estimate routines). */
void blkTriSetControl(int lostOrth, int reorthTo, int reorthAgain);

}  // namespace zentrova

#endif
