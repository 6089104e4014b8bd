/* Block stage of the distributed reduction (pzcstrd): the recurrence of the
 * single-process block stage (src/zcstrd/blktri.h), with
 *
 *  - the product A conj(Q_j) by PZGEMM on the caller's 2D block-cyclic A
 *    (Q_j moved to A's grid and the product back by PZGEMR2D);
 *  - Q held in the row layout (rows.h); every inner product with the basis
 *    a local product summed in one reduction: M_j, the local pass against
 *    Q_j, the pass against the selected Q_1 .. Q_k, the rebuild against the
 *    whole basis, the probe;
 *  - the thin QR of the residual as a tall-and-skinny QR: each process
 *    factors its rows, the p x p triangles are gathered, and every process
 *    factors the stack of them itself, so that B_j is the same everywhere;
 *  - the estimates, the reorthogonalization control, the breakdown bounds
 *    and the fresh directions computed redundantly on every process from the
 *    replicated M_j, B_j and the one seed (blkEst* of blktri.h), so that
 *    every process takes the same decisions.
 *
 * Sequence: pBlockInit (allocation; the caller agrees on failure across
 * processes), pBlockRun, pBlockFree. The hand-over tables M_m and B_m stay
 * in `tri` for the Lanczos stage. */
#ifndef ZENTROVA_PZCSTRD_PBLOCK_H
#define ZENTROVA_PZCSTRD_PBLOCK_H

#include <zentrova/complex.h>

#include "pzcstrd/rows.h"

namespace zentrova {

/* Returns 0, or 1 when this process could not obtain its storage (what it
 * obtained is released by pBlockFree). */
int pBlockInit(const Rows &L, int ctxt1, int p, const Complex *A, const int *descA, bool full);
/* The stage, from S (already in the first p columns of pBlockBasis()). */
void pBlockRun(double normA);
/* The local rows of Q (ld = L.ld, n columns). */
Complex *pBlockBasis();
/* Bytes the stage moved for its products with A (the redistributions) and
 * the modelled bytes of PZGEMM itself, this process. */
long long pBlockProductBytes();
void pBlockFree();

}  // namespace zentrova

#endif
