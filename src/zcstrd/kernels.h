/* The kernel sets of the two stages of zcstrd: the few operations in which
 * a run over rows distributed among processes differs from a run in one
 * process.
 *
 * Each stage holds its bases by rows, and each of its sets carries the
 * row kernels of those bases (RowKernels, linalg/row_kernels.h, which says
 * how rows are held and summed). Everything else of the stages (the p x p
 * blocks, the recurrence coefficients, the estimates, the random draws) is
 * the same on every process, so that every process takes the same
 * decisions from the same numbers.
 *
 * The stages take their sets from tri.blockKernels and tri.lanczosKernels
 * (tridiag.h) at their set-ups and keep a copy in their state; a null
 * pointer there is the one-process set (the stage's own, blktri.cpp and
 * lantri.cpp), which runs the very BLAS calls of the stages' single-process
 * form, in the same order. */
#ifndef ZENTROVA_KERNELS_H
#define ZENTROVA_KERNELS_H

#include <cstddef>

#include "linalg/records.h"
#include "linalg/row_kernels.h"
#include "zcstrd/safeguard.h"

namespace zentrova {

/* The block stage's own: the product with A, the QR of the residual. */
struct BlockKernels {
    RowKernels rows;
    void *context = nullptr;
    /* ||A||_F. */
    double (*normA)(void *context) = nullptr;
    /* R = scale A conj(Q_j), Q_j and R n x p by rows. */
    void (*productWithA)(void *context, const ZMatrix *Qj, ZMatrix *R, double scale) = nullptr;
    /* Q B = R, the thin QR: Q by rows, B p x p upper triangular (the same
     * on every process); R unchanged. */
    void (*qr)(void *context, const ZMatrix *R, ZMatrix *Q, ZMatrix *B) = nullptr;
};

/* The Lanczos stage's own: the product with T_b, and the pass against the
 * intervals of the estimates. */
struct LanczosKernels {
    RowKernels rows;
    void *context = nullptr;
    /* Called once before the first product, when T_b is complete. */
    void (*bandStart)(void *context) = nullptr;
    /* r = T_b conj(v), v and r by rows. */
    void (*bandProduct)(void *context, const Complex *v, Complex *r) = nullptr;
    /* r against p_low[i] .. p_up[i] (columns of P, ld as above), i = 0 ..
     * count-1: one pass. */
    void (*intervalsPass)(void *context, Complex *r, const Complex *P, int count, const int *low,
                          const int *up) = nullptr;
};

}  // namespace zentrova

#endif
