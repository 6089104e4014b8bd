/* zcstkkDense: zcstkk on a dense complex symmetric matrix, for comparison
 * with the structured products (include/zentrova/zcstkk.h). */
#include <zentrova/zcstkk.h>

#include "linalg/call.h"
#include "linalg/lapack.h"
#include "takagi/zcstkf.h"
#include "takagi_k/takagi_k.h"

namespace zentrova {

namespace {

// Borrows the caller's array without owning it. The entry keeps it on its stack while zcstkkRun
// runs, and denseApply gets it back through `user`.
struct DenseOperator {
    const Complex *A;
    int lda;
};

/* Y = A X by one matrix product. */
int denseApply(void *user, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy)
{
    const auto *a = static_cast<const DenseOperator *>(user);
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    ZGEMM("N", "N", &n, &p, &n, &one, a->A, &a->lda, X, &ldx, &zero, Y, &ldy);
    return 0;
}

}  // namespace

}  // namespace zentrova

extern "C" void zcstkkDense(const int *n, const int *k, const Complex *A, const int *lda,
                            const ZcstkkOptions *options, double *sigma, Complex *W, const int *ldw,
                            double *residual, ZcstkkStats *stats, int *info)
{
    using namespace zentrova;
    const CallScope call;
    *info = zcstkkCheckSizes(*n, *k);
    if (*info == 0 && *lda < *n)
        *info = -4;
    // Runs after the lda test because the check is handed A with that leading dimension; an lda
    // that is too small is thus reported as -4 before A is examined.
    if (*info == 0 && zcstkfCheckMatrix(*n, A, *lda) != 0)
        *info = -3;
    KkSettings settings;
    // The options and ldw are arguments 5 and 8 here, as they are in zcstkk, so this renumbering
    // leaves the INFO as it is.
    if (*info == 0)
        *info = zcstkkRenumber(zcstkkCheckOptions(*n, *k, options, *ldw, &settings), 5, 8);
    if (*info != 0)
        return;
    DenseOperator op{A, *lda};
    *info = zcstkkRun(*n, *k, denseApply, &op, settings, sigma, W, *ldw, residual, stats);
}
