/* The kernel sets of the two stages of zcstrd: the few operations in which
 * a run over rows distributed among processes differs from a run in one
 * process.
 *
 * Each stage holds its bases by rows: `rows` rows of every basis column are
 * this process's, at leading dimension `ld`, the first of them global row
 * `first`. One process holds all n rows (ld = n, first = 0); a distributed
 * run holds a contiguous piece (src/pzcstrd/rows.h). Everything else of the
 * stages (the p x p blocks, the recurrence coefficients, the estimates, the
 * random draws) is the same on every process, so that every process takes
 * the same decisions from the same numbers.
 *
 * A kernel set is a record of routines with a context that they receive
 * first. Records of basis columns (ZMatrix) have `rows` = ld; coefficient
 * arrays are whole (the same on every process after the kernel has summed
 * them over the rows). Routines that only update this process's rows are
 * not in the sets: the stages call the layer's kernels on `rows` elements.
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
#include "zcstrd/safeguard.h"

namespace zentrova {

/* What both stages need: sums over the rows of the bases. */
struct RowKernels {
    void *context = nullptr;
    int rows = 0;  /* rows of the bases on this process */
    int ld = 1;    /* their leading dimension, at least max(1, rows) */
    int first = 0; /* global index of the first of them */
    /* Scratch of n x p elements (n the order, p the block size; n for the
     * Lanczos stage) for random columns drawn whole, all n rows, of which
     * this process keeps its own; null when the process holds every row
     * (the draw goes straight into the basis). */
    Complex *whole = nullptr;
    /* The shapes of the blocked kernels: a block's coefficients against a
     * range of the basis formed as X^H V (the wide shape) and the block
     * stage's reorthogonalization pass as one such product; otherwise as
     * V^H X, and that pass block by block and column by column. */
    bool blocked = false;

    /* C = V^H X (k x w), V of k and X of w columns. */
    void (*gram)(void *context, const ZMatrix *V, const ZMatrix *X, ZMatrix *C) = nullptr;
    /* D = X^H V (w x k). */
    void (*gramAdjoint)(void *context, const ZMatrix *V, const ZMatrix *X, ZMatrix *D) = nullptr;
    /* X -= V op(C), op "N", "T" or "H"; on this process's rows only. */
    void (*subtract)(void *context, const ZMatrix *V, const ZMatrix *C, const char *opC,
                     ZMatrix *X) = nullptr;
    /* h = V^H x (V->cols elements). */
    void (*gramVector)(void *context, const ZMatrix *V, const Complex *x, Complex *h) = nullptr;
    /* x -= V h, this process's rows; h may be overwritten. */
    void (*subtractVector)(void *context, const ZMatrix *V, Complex *h, Complex *x) = nullptr;
    /* *c = x^H y, x and y of `rows` elements here. */
    void (*dot)(void *context, int rows, const Complex *x, const Complex *y, Complex *c) = nullptr;
    /* ||x||_2, x of `rows` elements here. */
    double (*norm)(void *context, int rows, const Complex *x) = nullptr;
    /* The probe's bucket values of the columns of V: probe->c = Z^H V. */
    void (*probeSums)(void *context, safeguard::Probe *probe, const ZMatrix *V) = nullptr;
    /* A check that `bytes` of data agree between processes (a debugging
     * aid of the distributed run); null: nothing to check. */
    void (*agree)(void *context, const void *data, size_t bytes, const char *what) = nullptr;
};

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

/* The one-process row kernels: every row here, the BLAS calls of the
 * layer's kernels (mmult, mvmult, vmult, vnorm). n rows; `blocked` as asked. */
RowKernels localRowKernels(int n, bool blocked);

/* v -= B (B^H v) with the row kernels, at least minPasses times and again
 * while a pass cancels most of v (safeguard.h); B the columns of `basis`.
 * h holds basis->cols elements; the projections of all passes are added
 * into coef when it is not null. Returns ||v||; *passes (when not null) is
 * increased by the passes run. */
double orthAgainst(const RowKernels &k, Complex *v, const ZMatrix *basis, Complex *h, Complex *coef,
                   int *passes, int minPasses = 2);

}  // namespace zentrova

#endif
