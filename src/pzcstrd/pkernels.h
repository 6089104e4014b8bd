/* The kernel sets of the distributed reduction (pzcstrd): the stages of
 * zcstrd (src/zcstrd/blktri.cpp, lantri.cpp) run on every process with
 * their bases held by rows (rows.h), and these kernels do what differs:
 *
 *  - the product A conj(Q_j) by PZGEMM on the caller's 2D block-cyclic A
 *    (Q_j moved to A's grid and the product back by PZGEMR2D);
 *  - every inner product with the basis a local product summed in one
 *    reduction (M_j, the passes against Q_j and against a range, the
 *    orthogonalizations against the whole basis, the probe, a_k, b_k);
 *  - the thin QR of the residual as a tall-and-skinny QR (tsqr.h), so that
 *    B_j is the same on every process;
 *  - the band product T_b conj(p_k) on each process's rows, from p_k
 *    gathered whole;
 *  - one pass against all the intervals of the Lanczos estimates at once,
 *    one reduction.
 *
 * Everything else (the estimates, the reorthogonalization control, the
 * breakdown bounds, the fresh directions drawn whole from the one seed) the
 * stages compute redundantly on every process from replicated numbers, so
 * that every process takes the same decisions.
 *
 * The record is the state of one call: the kernels reach it through their
 * context, so calls in different threads do not share it. */
#ifndef ZENTROVA_PZCSTRD_PKERNELS_H
#define ZENTROVA_PZCSTRD_PKERNELS_H

#include <vector>

#include <zentrova/complex.h>

#include "pzcstrd/rows.h"
#include "pzcstrd/scalapack.h"
#include "zcstrd/kernels.h"

namespace zentrova {

struct DistKernels {
    Rows L;
    int p = 0;
    const Complex *A = nullptr; /* the caller's A (or its scaled copy), descA */
    const int *descA = nullptr;
    int descR[kDescLen] = {}, descX2[kDescLen] = {}, descY2[kDescLen] = {};
    double normA = 0.0; /* ||A||_F, the same on every process */
    /* The block stage's storage. */
    Complex *Q = nullptr;                    /* ld x n: the basis, this process's rows */
    Complex *W = nullptr;                    /* ld x p: conj(Q_j); the local QR factor */
    Complex *X2 = nullptr;                   /* conj(Q_j) on A's grid */
    Complex *Y2 = nullptr;                   /* A conj(Q_j) on A's grid */
    Complex *tri2 = nullptr;                 /* size p x p gathered triangles */
    Complex *stack = nullptr;                /* size p x p: their stack */
    Complex *tau = nullptr, *work = nullptr; /* p each */
    Complex *whole = nullptr;                /* n x p: fresh columns drawn whole */
    long long productBytes = 0;
    /* The Lanczos stage's storage. */
    Complex *P = nullptr;     /* ld x n: the Lanczos vectors, this process's rows */
    Complex *v = nullptr;     /* n: p_k whole */
    Complex *band = nullptr;  /* the band copy of T_b (tbtimes.h), whole */
    Complex *y = nullptr;     /* n: T_b conj(p_k) about this process's rows */
    Complex *h = nullptr;     /* n: coefficients of the interval pass */
    Complex *fresh = nullptr; /* n: a fresh vector drawn whole */
    std::vector<int> counts, displs;

    BlockKernels block;
    LanczosKernels lanczos;
};

/* The block stage's storage and kernels for rows L, block size p, A with
 * descriptor descA and the row layout's grid ctxt1: 0, or 1 when this
 * process could not obtain its storage (release with distBlockFree). */
int distBlockInit(DistKernels *d, const Rows &L, int ctxt1, int p, const Complex *A,
                  const int *descA);
void distBlockFree(DistKernels *d);
/* The Lanczos stage's: 0, or 1 (release with distLanczosFree). */
int distLanczosInit(DistKernels *d, int blkSize);
void distLanczosFree(DistKernels *d);

}  // namespace zentrova

#endif
