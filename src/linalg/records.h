/* Matrix and vector records of the complex linear-algebra layer.
 *
 * A record describes an array and owns nothing by itself. Matrices are
 * column-major; element (i, j), 0-based, of a ZMatrix X is
 * X.mat[i + j*X.rows], so `rows` is also the leading dimension and a record
 * can describe a run of consecutive columns of a larger array, never a block
 * of rows. `rows`, `cols` and `len` are LAPACK integers (signed 32 bits): the
 * kernels pass their addresses to the library as by-reference arguments.
 *
 * Naming key of the layer, used without exceptions:
 *   m*  works on ZMatrix records        (mmult, mqr, mnorm, ...)
 *   v*  works on ZVector records        (vmult, vplus, vnorm, ...)
 *   z*  works on complex scalars        (zmult, zdivd, zconj)
 *   dv* works on DVector (real) records (dvplus)
 * and a trailing d marks a real operand of a complex kernel: a real scalar
 * (vplusd, zmultd, zdivd) or a DVector (vemultd).
 */
#ifndef ZENTROVA_RECORDS_H
#define ZENTROVA_RECORDS_H

#include <cstdint>

#include <zentrova/complex.h>

#include "linalg/memory.h"

namespace zentrova {

struct ZMatrix {
    Complex *mat; /* elements, column-major */
    int32_t rows; /* rows, and the leading dimension */
    int32_t cols; /* columns */
};

struct ZVector {
    Complex *vec; /* elements, stride 1 */
    int32_t len;
};

struct DVector {
    double *vec; /* elements, stride 1 */
    int32_t len;
};

/* Fill elements 0 .. n-1 of a raw array; n <= 0 writes nothing. */
void zeroFill(Complex *x, int n);          /* 0 + 0i */
void oneFill(Complex *x, int n);           /* 1 + 0i */
void realFill(double *x, int n, double v); /* v */

/* A record (ZMatrix, ZVector, DVector) on the heap, its fields unset, or
 * null when it cannot be obtained. */
template <typename T>
T *newRecord()
{
    return memAllocArray<T>(1);
}

/* Releases a table of `count` separately allocated blocks (null entries
 * skipped), then the table itself; the table pointer is null afterwards. */
void releaseTable(Complex **&table, int count);

/* Diagnostic dumps to standard output (used by the stages' iteration dumps).
 * A null caption prints no caption line. printMatrix shows the first and
 * last column of the first four rows, and of the last four when rows > 8. */
void printMatrix(const ZMatrix *M, const char *caption);
void printZVector(const ZVector *v, const char *caption);
void printDVector(const DVector *v, const char *caption);

}  // namespace zentrova

#endif
