/* Block stage of zcstrd: Block Lanczos with partial reorthogonalization.
 *
 *   A conj(Q_j) = Q_{j-1} B_{j-1}^T + Q_j M_j + Q_{j+1} B_j,   j = 1 .. nb,
 *
 * with Q_1 = S, M_j = Q_j^H A conj(Q_j) and Q_{j+1} B_j the thin QR of the
 * residual. See tridiag.h for what the stage hands to the Lanczos stage. */
#ifndef ZENTROVA_BLKTRI_H
#define ZENTROVA_BLKTRI_H

#include "../linalg/records.h"

/* Work done by the last blkTri. */
struct BlkTriCounters {
    int steps = 0;                 /* block steps run (block columns M_j formed) */
    int reorthPasses = 0;          /* blkReorth calls */
    long long reorthBlocks = 0;    /* block columns reorthogonalized against, summed */
    int freshBlocks = 0;           /* residual blocks replaced by fresh directions */
};

int blkTriInit(int n, Complex *A, int p, const Complex *S, Complex *a, double *b, Complex *Q,
               Complex *P);
void blkTriAbort(const char *name, const char *message);
void blkTriFree();
void blkTriPrint(int i);

void blkTri();
void blkReorth(int j);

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

#endif
