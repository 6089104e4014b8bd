/* Matrix kernels over ZMatrix records, and the LAPACK workspace.
 *
 * Flags are strings of which only the first character is read:
 *   sign  "+" or "-"
 *   op    "N" X, "T" X^T, "H" X^H; for the second factor also "C" = conj(X)
 *         (conjugated through a copy, never folded into a transpose flag).
 *
 * The workspace (`mat` n*p, `tau` n, `work` n elements) exists between
 * wrapperInit(n, p) and wrapperFree(); mqr, msymconj and mmult with opB "C"
 * use it and allocate nothing, so the block iteration allocates nothing.
 * Capacity rules (not checked): mqr needs A.rows*A.cols <= n*p and
 * A.cols <= n; msymconj and mmult with opB "C" need B.rows*B.cols <= n*p.
 * bmmult conjugates through a temporary of its own and needs no workspace.
 *
 * A flag character outside that table (opA "C" included) makes mmult and
 * bmmult print "mmult: Wrong operation of a matrix." and return 1 before
 * anything is written.
 *
 * Results: wrapperInit returns 1 when the workspace cannot be obtained;
 * mmult and bmmult 1 for a wrong flag, bmmult also when its conjugated copy
 * cannot be obtained; memult 1 for an empty count. mqr, mtrsm, mplus, mvmult
 * and msymv have no failure of their own and always return 0 (an illegal
 * argument reaches the library's XERBLA instead). */
#ifndef ZENTROVA_MATRIX_H
#define ZENTROVA_MATRIX_H

#include "linalg/records.h"

namespace zentrova {

int wrapperInit(int n, int p); /* 0, or 1 after an allocation failure */
void wrapperFree();
/* The workspace pointers, all null while it is not allocated (for tests). */
struct WrapperView {
    Complex *mat, *tau, *work;
};
WrapperView wrapperView();

/* Thin QR: A (m x k, m >= k, read only) = Q (m x k, Q^H Q = I) * R (k x k,
 * upper triangular, real diagonal, strictly lower part zero). Q may be A. */
int mqr(const ZMatrix *A, ZMatrix *Q, ZMatrix *R);

/* X = A * R^{-1}, R upper triangular (only its upper triangle is read), all
 * m x m with m = A.rows. X may be A; R must not be X. */
int mtrsm(const ZMatrix *A, const ZMatrix *R, ZMatrix *X);

/* Every column of X made orthogonal to every column of Y, in place: one pass
 * of modified Gram-Schmidt with the Hermitian inner product y^H x. */
void morth(ZMatrix *X, const ZMatrix *Y);

/* C = Cin +/- op(A) op(B); Cin may be null (C's old contents are then not
 * read) or share C's array (update in place). C must not share storage with
 * A or B. */
int mmult(const char *sign, const ZMatrix *A, const char *opA, const ZMatrix *B, const char *opB,
          const ZMatrix *Cin, ZMatrix *C);
int bmmult(const char *sign, const ZMatrix *A, const char *opA, const ZMatrix *B, const char *opB,
           const ZMatrix *Cin, ZMatrix *C);

/* C = A conj(B) for complex symmetric A (m x m, both triangles held) and B
 * (m x k), formed as (B^H A)^T: that wide k x m product runs at nearer the
 * BLAS's square rate than the thin m x k one, and the transpose is cheap
 * beside it. The result equals mmult's A conj(B) up to rounding (A = A^T).
 * Uses the workspace (needs m*k <= n*p); C must not share storage with A or
 * B. */
void msymconj(const ZMatrix *A, const ZMatrix *B, ZMatrix *C);

int mplus(const ZMatrix *X, const ZMatrix *Y, ZMatrix *Z); /* Z = X + Y; Z may be Y */
void mconj(const ZMatrix *X, ZMatrix *Y);                  /* Y = conj(X) */
void mscale(double s, const ZMatrix *X, ZMatrix *Y);       /* Y = s X */
double mnorm(const ZMatrix *X);                            /* Frobenius norm */

/* y = op(A) x (+ yin); trans is handed to ZGEMV ("N", "T", "C"). y may be
 * yin, not x. */
int mvmult(const ZMatrix *A, const char *trans, const ZVector *x, const ZVector *yin, ZVector *y);
/* y = A x (+ yin) for complex symmetric A, upper triangle read. */
int msymv(const ZMatrix *A, const ZVector *x, const ZVector *yin, ZVector *y);

double machEps(); /* DLAMCH("Epsilon") = 2^-53 */

/* Z = s (X o Y) (+ W), element-wise over X.rows*X.cols elements; Z may be X,
 * Y or W. Returns 1 and writes nothing for an empty count. */
int memult(double s, const ZMatrix *X, const ZMatrix *Y, const ZMatrix *W, ZMatrix *Z);

}  // namespace zentrova

#endif
