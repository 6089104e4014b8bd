/* The product of a sparse complex symmetric matrix in compressed columns
 * with a block, and the check of its arrays.
 *
 * Column j (0-based) holds values[colptr[j] .. colptr[j+1]-1] in the rows
 * rowind[...] of the same positions; entries repeated in a position add up.
 * With one triangle stored (uplo 'L' or 'U') each off-diagonal entry a_ij
 * stands for a_ji too: Y += a_ij X(j, :) in row i and a_ij X(i, :) in row j.
 * With both ('A') the entries are used as they are. */
#ifndef ZENTROVA_TAKAGI_K_SPARSE_H
#define ZENTROVA_TAKAGI_K_SPARSE_H

#include <zentrova/complex.h>

namespace zentrova {

struct SparseProduct {
    int n = 0;
    bool oneTriangle = false;
    const long long *colptr = nullptr;
    const int *rowind = nullptr;
    const Complex *values = nullptr;
};

/* The check of zcstkkSparse's arrays for order n: 0, or zcstkkSparse's
 * INFO -3 (uplo), -4 (colptr), -5 (rowind), -6 (values, symmetry of 'A'),
 * or 1 when the storage of the symmetry check could not be obtained. On 0
 * *product describes the matrix. */
int sparseCheck(int n, const char *uplo, const long long *colptr, const int *rowind,
                const Complex *values, SparseProduct *product);

/* Y = A X (n x p, leading dimensions ldx and ldy): a ZcstkkProduct with the
 * SparseProduct as `user`. Always returns 0. */
int sparseApply(void *user, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy);

}  // namespace zentrova

#endif
