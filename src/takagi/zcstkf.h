/* The computation behind zcstkf (include/zentrova/takagi.h), the Takagi
 * factorization of a dense complex symmetric A = W * diag(sigma) * W^T,
 * with what a caller inside the project may also want from it: the
 * tridiagonal form of the reduction, the time of each stage and the
 * reduction's counters. Progress and stop come with the options, as for
 * zcstkf (the call's progress function, linalg/call.h).
 *
 * zcstkfRun takes zcstkf's arguments, checks them exactly as zcstkf does and
 * returns its INFO; zcstkfx (include/zentrova/takagi.h) is zcstkfRun with
 * the extras its public arguments ask for, zcstkf zcstkfx without them.
 * The check of A and its tolerance are public (zcstkfCheckMatrix,
 * zcstkfSymmetryTolerance). */
#ifndef ZENTROVA_TAKAGI_ZCSTKF_H
#define ZENTROVA_TAKAGI_ZCSTKF_H

#include <zentrova/takagi.h>
#include <zentrova/zcstrd.h>

namespace zentrova {

struct Workspace;

/* The stages of the computation, in order. */
enum TakagiStage { kStageReduce = 0, kStageTridiagonal = 1, kStageBack = 2, kStageCount = 3 };

/* Optional outputs; every pointer may be null. Written only on INFO = 0. */
struct TakagiExtras {
    Complex *a = nullptr;             /* N: the diagonal of T */
    double *b = nullptr;              /* N-1: the off-diagonal of T (not referenced for N = 1) */
    double seconds[kStageCount] = {}; /* wall time of each stage (0 for a stage not run) */
    ZcstrdStats stats = {};           /* the reduction's counters */
    int blockSize = 0;                /* the block size used */
    /* The order from which the Householder method's values come from the
     * two-stage reduction (zcshtrd/two_stage.h) instead of zcshtrd; 0: the
     * library's crossover. The benchmark's side-by-side rows and the tests
     * of that path set it. */
    int twoStageFrom = 0;
    /* The caller's workspace (zcstkfw), or null: the heap. */
    Workspace *workspace = nullptr;
};

/* zcstkfRun's INFO when the options' progress function stopped the call
 * (ZCSTKF_STOPPED): everything it obtained is released, sigma, W and the
 * optional outputs are not written. */
enum { kZcstkfCancelled = 4 };

int zcstkfRun(const char *jobw, int n, const Complex *A, int lda, int p, double *sigma, Complex *W,
              int ldw, const ZcstrdOptions *options, TakagiExtras *extras);

}  // namespace zentrova

#endif
