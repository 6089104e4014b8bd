/* The test problem of one benchmark run.
 *
 *   A  n x n complex symmetric (A = A^T), entries with real and imaginary
 *      parts uniform on (-1, 1);
 *   S  n x p with orthonormal real columns (S^H S = S^T S = I), stored as
 *      Complex with zero imaginary parts;
 *   Q, P (n x n), a (n), b (n-1): zcstrd's outputs, not initialised.
 *
 * The arrays belong to the caller, who passes the addresses of its pointers.
 * The random generator is seeded from the clock, then A is drawn (n(n+1)/2
 * complex numbers, column by column from the diagonal down) and S after it
 * (n p real numbers). For n = 1, b is a zero-length array, which still
 * counts as obtained. */
#ifndef ZENTROVA_APP_PROBLEM_H
#define ZENTROVA_APP_PROBLEM_H

#include <zentrova/complex.h>

namespace zentrova {

/* Reads n and p from argv[1] and argv[2] (already checked by checkArgs) and
 * obtains the test problem into *A, *S, *Q, *P, *a, *b. Returns 0, or 1 after
 * a failure: the message is printed and everything obtained so far has been
 * released (before the message), with every output pointer null. */
int blkLanInit(char **argv, int *n, int *p, Complex **A, Complex **S, Complex **Q, Complex **P,
               Complex **a, double **b);

/* Releases those of A, S, Q, P, a, b that are not null, in that order. */
void blkLanCleanup(Complex *A, Complex *S, Complex *Q, Complex *P, Complex *a, double *b);

/* Releases S, Q, P, a and b once zcstrd's result has been measured; A stays
 * for the baseline. */
void blkLanFree(Complex *S, Complex *Q, Complex *P, Complex *a, double *b);

}  // namespace zentrova

#endif
