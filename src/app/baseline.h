/* The baseline: LAPACK's reduction of the test matrix to real upper
 * bidiagonal form,
 *
 *     A = Q * B * P^H,   Q, P unitary, B(i,i) = d[i], B(i,i+1) = b[i],
 *
 * by ZGEBRD, with Q and P^H formed explicitly by ZUNGBR. Every call gets the
 * minimal workspace LWORK = n (the smallest both routines accept), not the
 * larger one LAPACK recommends for speed: the program times the reduction
 * with that workspace.
 *
 *  n     order of A, n >= 1.
 *  A     n x n, read only (the reduction works on a copy A1).
 *  Q     n x n, out: the unitary Q.
 *  P     n x n, out: the unitary P^H (not P).
 *  d     n, out: the diagonal of B.
 *  b     n-1, out: the superdiagonal of B (a zero-length array for n = 1).
 * All matrices column-major with leading dimension n. */
#ifndef ZENTROVA_APP_BASELINE_H
#define ZENTROVA_APP_BASELINE_H

#include <zentrova/complex.h>

namespace zentrova {

/* Obtains Q, P, d and b into the caller's variables. Returns 0, or 1 after a
 * failure with its message printed: when Q cannot be obtained nothing is
 * released (A stays with the caller); after a later failure A and everything
 * this call obtained have been released, before the message. The output
 * pointers are null after a failure. */
int brdInit(int n, Complex *A, Complex **Q, Complex **P, double **d, double **b);

/* Computes the reduction into d, b, Q and P. Its work arrays (A1, tauq,
 * taup, work) are obtained and released within the call. Returns 0, or 1
 * when a work array cannot be obtained: the message is printed, those
 * already obtained are released, and d, b, Q and P are left unwritten. */
int brd(int n, const Complex *A, double *d, double *b, Complex *Q, Complex *P);

/* Releases those of A, Q, P, d, b that are not null, in that order. */
void brdCleanup(Complex *A, Complex *Q, Complex *P, double *d, double *b);

/* Releases A, Q, P, d and b at the end of a run. */
void brdFree(Complex *A, Complex *Q, Complex *P, double *d, double *b);

}  // namespace zentrova

#endif
