// Independent numerical helpers for the tests: dense products through ZGEMM
// directly (not through the kernels under test), norms and measures.
#ifndef ZENTROVA_TEST_NUMERIC_H
#define ZENTROVA_TEST_NUMERIC_H

#include <vector>

#include <zentrova/complex.h>
#include <zentrova/zcstrd.h>

using CVec = std::vector<Complex>;

// C (m x n) = op(A) * op(B), op in 'N', 'T', 'C' (conjugate transpose), with
// explicit shapes of op(A) (m x k); lda/ldb are the arrays' row counts.
CVec gemm(char opA, char opB, int m, int n, int k, const Complex *A, int lda, const Complex *B,
          int ldb);
// Element-wise conjugate.
CVec conjOf(const Complex *X, long long count);
// Frobenius norm of count contiguous elements.
double frob(const Complex *X, long long count);
// ||X - W diag(sigma) W^T||_F for the n x n X and W: the residual of a
// Takagi factorization.
double takagiResidual(const Complex *X, const Complex *W, const double *sigma, int n);
// Random complex symmetric n x n matrix from a seeded std::mt19937_64
// (entries uniform in (-1, 1)), independent of the system's generator.
CVec randomSymmetric(int n, unsigned long long seed);
// Random n x m matrix with orthonormal real columns (Gram-Schmidt twice).
CVec randomOrthonormal(int n, int m, unsigned long long seed);
// Options of a repeatable zcstrdx call: the seed (s0, s1, s2, s3), the
// policy and the kernels, the BLAS threads left as they are.
ZcstrdOptions seededOptions(int s0, int s1, int s2, int s3, int policy = ZCSTRD_PARTIAL,
                            int kernels = ZCSTRD_BLOCKED);
// Identity n x n.
CVec identity(int n);
// Whether x and y are the same bit for bit (a sign of zero or a NaN's
// payload included), as a copy leaves them.
bool sameBits(const Complex &x, const Complex &y);

// The measures of a tridiagonal reduction over its first k columns: for the
// n x n matrix X (complex symmetric), the n x k basis U and the tridiagonal
// T_k with diagonal a(1..k) and off-diagonal b(1..k-1),
//   projErr = ||U^H X conj(U) - T_k||_F,   lossF = ||U^H U - I||_F.
void tridiagonalMeasures(const Complex *X, const Complex *U, int n, int k, const Complex *a,
                         const double *b, double *projErr, double *lossF);

#endif
