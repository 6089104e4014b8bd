/* zcttkf: Takagi factorization of a complex symmetric tridiagonal matrix.
 *
 *     T = V * diag(sigma) * V^T,   V unitary (V^H V = I),
 *     sigma(1) >= sigma(2) >= ... >= sigma(N) >= 0,
 *
 * where T = T^T is tridiagonal with complex diagonal a(1..N) and real
 * nonnegative off-diagonal b(1..N-1), as zcstrd produces it. The sigma are
 * the singular values of T; column j of V is a Takagi vector,
 * T * conj(v_j) = sigma(j) * v_j.
 *
 * Method. Values only: T is reduced to a real bidiagonal matrix by unitary
 * rotations from both sides (band bidiagonalization), whose singular values
 * are computed by the dqds iteration; O(N^2).
 * Values and vectors: with T = R + i S (R, S real), the real symmetric matrix
 *     H = [[R, S], [S, -R]]   (order 2N, eigenvalues +-sigma(j))
 * has, for sigma > 0, the eigenvector [x; y] of +sigma exactly when x + i y
 * is a Takagi vector of sigma. With rows and columns interleaved
 * (x_1, y_1, x_2, y_2, ...) H is a band matrix of half-bandwidth 2. The
 * values are computed as above; the eigenvectors of H by inverse iteration
 * on the band matrix (O(N) per vector, vectors of shifts closer than
 * sqrt(eps) ||T|| kept orthogonal during the iteration); the complex vectors
 * x + i y are orthogonalized against those of nearby and of small singular
 * values (rounding mixes the +sigma and -sigma eigenvectors of a small sigma
 * by about eps ||T|| / sigma, which costs orthogonality but not the
 * accuracy of T = V Sigma V^T), or, where that is cheaper, all together by
 * a Cholesky QR. Singular values at or below the null tolerance
 * 4 N eps ||T||_inf form the numerical null space, where the eigenvectors of
 * +0 and -0 mix arbitrarily: all 2m eigenvectors of those m pairs are turned
 * into complex vectors and a Gram-Schmidt with column pivoting picks an
 * orthonormal basis of m of them. Repeated singular values, exact zeros and
 * a T that splits (b(k) = 0) need no other treatment. Work O(N^2) for random
 * T (O(N^3) when the spectrum is clustered or graded), held memory about
 * 3 N^2 complex numbers.
 *
 * Accuracy (tests/test_takagi_tridiag.cpp, every kind from zero and diagonal
 * through repeated, graded and near overflow and underflow):
 * |sigma(j) - sigma_j(T)| <= 10 N eps sigma(1), and with vectors
 * ||V^H V - I||_F / (N eps) <= 30 and ||T - V Sigma V^T||_F /
 * (N ||T||_F eps) <= 30.
 *
 * Arguments follow the LAPACK calling convention (scalars by address);
 * matrices are column-major.
 *
 *  jobv  (in) char*. 'N': singular values only, V is not referenced;
 *        'V': singular values and V. Lower case is accepted.
 *  n     (in) int*, the order N of T. N >= 0; N = 0 returns at once.
 *  a     (in) Complex array, N. The diagonal of T; every entry finite.
 *  b     (in) double array, N-1 (not referenced when N <= 1). The
 *        off-diagonal of T; every entry finite and >= 0.
 *  sigma (out) double array, N. The singular values, descending.
 *  V     (out) Complex array, LDV x N. With jobv = 'V' the unitary Takagi
 *        vectors, column j for sigma(j). Not referenced with jobv = 'N'.
 *  ldv   (in) int*, leading dimension of V. With jobv = 'V',
 *        LDV >= max(1, N); not referenced with jobv = 'N'.
 *  info  (out) int*.
 *        =  0: success;
 *        = -1: jobv is neither 'N' nor 'V';
 *        = -2: N < 0;
 *        = -3: an entry of a is not finite;
 *        = -4: an entry of b is negative or not finite;
 *        = -7: LDV < max(1, N) with jobv = 'V';
 *        =  1: the working storage could not be obtained (with vectors also
 *              when 2N does not fit an int);
 *        =  2: an iteration did not converge (the bidiagonal singular value
 *              iteration, or with vectors the inverse iteration), or the
 *              vectors could not be orthonormalized; not observed.
 *        On INFO != 0 nothing is printed and sigma and V are not written.
 *
 * Memory: the call obtains its working storage through the library's
 * allocation routine and releases all of it before it returns. The state of
 * a call lives in that storage: two calls may run in two threads at once. */
#ifndef ZENTROVA_TAKAGI_H
#define ZENTROVA_TAKAGI_H

#include <zentrova/complex.h>

#ifdef __cplusplus
extern "C" {
#endif

void zcttkf(const char *jobv, const int *n, const Complex *a, const double *b, double *sigma,
            Complex *V, const int *ldv, int *info);

#ifdef __cplusplus
}
#endif

#endif
