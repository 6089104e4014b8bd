/* Kernels over bases held by rows: the few operations in which a run over
 * rows distributed among processes differs from a run in one process, and
 * the orthogonalization against a basis, written once over them.
 *
 * `rows` rows of every basis column are this process's, at leading
 * dimension `ld`, the first of them global row `first`. One process holds
 * all n rows (ld = n, first = 0); a distributed run holds a contiguous
 * piece (src/pzcstrd/rows.h). Records of basis columns (ZMatrix) have
 * `rows` = ld; coefficient arrays are whole (the same on every process after
 * the kernel has summed them over the rows). Routines that only update this
 * process's rows are not in the set: callers use the layer's kernels on
 * `rows` elements.
 *
 * A kernel set is a record of routines with a context that they receive
 * first. The zcstrd stages hold one inside each of their own sets
 * (zcstrd/kernels.h); zcstkk's Gram-Schmidt passes run on the one-process
 * set, the distributed reduction on its own (src/pzcstrd/pkernels.cpp). */
#ifndef ZENTROVA_LINALG_ROW_KERNELS_H
#define ZENTROVA_LINALG_ROW_KERNELS_H

#include <cstddef>

#include "linalg/records.h"

namespace zentrova {

/* The orthogonalization's passes: classical Gram-Schmidt with
 * matrix-vector products. A pass that leaves less than kRepeatRatio of the
 * vector's norm cancelled so much that the rounding of the subtraction may
 * exceed eps relative to what is left: one more pass follows (at most
 * kMaxPasses). Two passes suffice where no pass cancels most of the vector
 * ("twice is enough"), so that the result is orthogonal to the basis to
 * working accuracy however much of the vector cancels. */
namespace orth {
constexpr double kRepeatRatio = 0.5;
constexpr int kMaxPasses = 4;
}  // namespace orth

/* Sums over the rows of the bases. */
struct RowKernels {
    void *context = nullptr;
    int rows = 0;  /* rows of the bases on this process */
    int ld = 1;    /* their leading dimension, at least max(1, rows) */
    int first = 0; /* global index of the first of them */
    /* Scratch of n x w elements (n the order, w the most columns drawn at
     * once: zcstrd's block size, 1 in its Lanczos stage) for random columns
     * drawn whole, all n rows, of which this process keeps its own; null
     * when the process holds every row (the draw goes straight into the
     * basis). */
    Complex *whole = nullptr;
    /* The shapes of the blocked kernels: a block's coefficients against a
     * range of the basis formed as X^H V (the wide shape) and zcstrd's block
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
    /* C = Z^H V (buckets x V->cols, leading dimension buckets): the sums of
     * a sketch Z of the basis, `rows` x buckets here at leading dimension
     * `rows` (zcstrd's probe, zcstrd/safeguard.h). */
    void (*probeSums)(void *context, const Complex *Z, int buckets, const ZMatrix *V,
                      Complex *C) = nullptr;
    /* A check that `bytes` of data agree between processes (a debugging
     * aid of the distributed run); null: nothing to check. */
    void (*agree)(void *context, const void *data, size_t bytes, const char *what) = nullptr;
};

/* The one-process row kernels: every row here, the BLAS calls of the
 * layer's kernels (mmult, mvmult, vmult, vnorm). n rows; `blocked` as asked. */
RowKernels localRowKernels(int n, bool blocked);

/* v -= B (B^H v) with the row kernels, at least minPasses times and again
 * while a pass cancels most of v (kRepeatRatio); B the columns of `basis`.
 * h holds basis->cols elements; the projections of all passes are added
 * into coef when it is not null. Returns ||v||; *passes (when not null) is
 * increased by the passes run. */
double orthAgainst(const RowKernels &k, Complex *v, const ZMatrix *basis, Complex *h, Complex *coef,
                   int *passes, int minPasses = 2);

}  // namespace zentrova

#endif
