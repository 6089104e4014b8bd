/* Lanczos stage of zcstrd: scalar complex symmetric Lanczos on T_b with
 * partial reorthogonalization.
 *
 *   T_b conj(p_k) = b_{k-1} p_{k-1} + a_k p_k + b_k p_{k+1},
 *   a_k = p_k^H T_b conj(p_k),  b_k = ||residual||_2,  p_1 = (1,...,1)/sqrt(n).
 *
 * Works on the state handed over by the block stage (tridiag.h). */
#ifndef ZENTROVA_LANTRI_H
#define ZENTROVA_LANTRI_H

#include "../linalg/records.h"

/* Work done by the last lanTri. */
struct LanTriCounters {
    int steps = 0;                 /* Lanczos steps run */
    int reorthPasses = 0;          /* lanTriReorth calls */
    long long reorthVectors = 0;   /* vectors reorthogonalized against, summed */
    int order = 0;                 /* order reached: n, or k < n after an early end */
    int freshVectors = 0;          /* fresh directions started at breakdowns */
};

int lanTriInit();
void lanTriFree();
void lanTriAbort(const char *routine, const char *message);
void lanTriPrint(int k);

int lanTri();
void lanTriMatVec();
void lanTriIntervals(int k);
void lanTriReorth(int k);

const LanTriCounters &lanTriCounters();

#endif
