/* Scale-free accuracy ratios of the two reductions, in the manner of
 * LAPACK's testers: a residual's Frobenius norm divided by n eps (and by |A|
 * for a factorization), so that a sound result gives values of order 1 to
 * 10 whatever n and the scale of A. eps = 2^-53.
 *
 *   zcstrdAccuracy  U = Q P, T tridiagonal (T(i,i) = a[i], T(i,i+1) =
 *                   T(i+1,i) = b[i]):
 *                     orth = |U^H U - I| / (n eps)
 *                     fact = |U^H A conj(U) - T| / (n |A| eps)
 *   brdAccuracy     A = Q B P^H with the array PH holding P^H,
 *                   B(i,i) = d[i], B(i,i+1) = e[i]:
 *                     orthQ = |Q^H Q - I| / (n eps)
 *                     orthP = |P^H P - I| / (n eps)   (formed as PH PH^H)
 *                     fact  = |Q^H A P - B| / (n |A| eps)
 *
 * Each forms its products with ZGEMM in work arrays of its own (three n x n
 * arrays); after an allocation failure the ratios are left negative. */
#ifndef ZENTROVA_BENCH_ACCURACY_H
#define ZENTROVA_BENCH_ACCURACY_H

#include <zentrova/complex.h>

void zcstrdAccuracy(int n, const Complex *A, const Complex *a, const double *b, const Complex *Q,
                    const Complex *P, double *orth, double *fact);
void brdAccuracy(int n, const Complex *A, const double *d, const double *e, const Complex *Q,
                 const Complex *PH, double *orthQ, double *orthP, double *fact);

#endif
