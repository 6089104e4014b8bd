/* Accuracy measures of the two reductions. Each is the Frobenius norm of a
 * residual divided by n^2, nothing else (neither |A| nor eps):
 *
 *   orthErr(M)       |M^H M - I| / n^2                       (M n x n)
 *   triErrChk        with U = Q P and T tridiagonal (T(i,i) = a[i],
 *                    T(i,i+1) = T(i+1,i) = b[i], real):
 *                      |U^H U - I| / n^2,  |U^H A conj(U) - T| / n^2
 *   brdFactErr       with B upper bidiagonal (B(i,i) = d[i],
 *                    B(i,i+1) = b[i]) and the array P holding P^H of
 *                    A = Q B P^H:
 *                      |Q^H Q - I| / n^2,  |P P^H - I| / n^2,
 *                      |Q^H A P - B| / n^2
 *
 * The diagonal and off-diagonal values are subtracted from the real parts
 * only (b and d are real): an imaginary part that the factorization leaves on
 * an off-diagonal counts fully. For n = 1, b is not read.
 *
 * The checks run after zcstrd has released the LAPACK workspace, so every
 * product that conjugates its second factor goes through bmmult. All arrays
 * are n x n column-major with leading dimension n. A check that cannot obtain
 * a work matrix prints why, releases what it holds and returns 1; a measure
 * that cannot be formed is printed as "not available" under its caption. */
#ifndef ZENTROVA_APP_CHECKS_H
#define ZENTROVA_APP_CHECKS_H

#include "linalg/records.h"

namespace zentrova {

/* *e = |M^H M - I| / n^2 for a square M. Returns 0, or 1 after an allocation
 * failure (message printed, *e not written). */
int orthErr(const ZMatrix *M, double *e);

/* Prints the two measures of zcstrd's result. Returns 0, or 1 after an
 * allocation failure. */
int triErrChk(int n, const Complex *A, const Complex *a, const double *b, const Complex *Q,
              const Complex *P);

/* Prints the three measures of the bidiagonalization. Returns 0, or 1 after
 * an allocation failure. */
int brdFactErr(int n, const Complex *A, const double *d, const double *b, const Complex *Q,
               const Complex *P);

}  // namespace zentrova

#endif
