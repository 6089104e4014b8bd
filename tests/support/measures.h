// The measures of the numerical tests: scale-free ratios, each with its one
// threshold. A ratio is O(1) for a correct computation and far above its
// threshold for a wrong one; every check prints the ratio and the threshold
// when it fails.
//
//   unitaryRatio    max |U^H U - I| / (n eps)                 <= kUnitary
//                   a factor meant to be unitary to rounding (QR, the
//                   LAPACK baseline, a block after one Gram-Schmidt pass);
//   unitaryFrobeniusRatio
//                   ||U^H U - I||_F / (n eps)         <= kUnitaryFrobenius
//                   the same factor over all its entries at once: a loss
//                   that grows with n hides under the largest entry;
//   roundingRatio   |x| / (n eps |scale|)                     <= kUnitary
//                   any quantity that is rounding of n-term sums, such as
//                   ||A - Q B P^H|| / (n eps ||A||);
//   basisRatio      max |U^H U - I| / (eps sqrt(m))            <= kBasis
//                   the vectors of a restarted Krylov basis of at most m
//                   columns kept orthonormal to working accuracy (two
//                   Gram-Schmidt passes a vector, the kept ones renewed);
//   semiOrthRatio   max |U^H U - I| / sqrt(eps)               <= kSemiOrth
//                   a Lanczos basis, kept semi-orthogonal by partial
//                   reorthogonalization;
//   residualRatio   ||U^H X conj(U) - T||_F /
//                   ((||U^H U - I||_F + n eps) ||X||_F)       <= kResidual
//                   the projection of X on a semi-orthogonal basis, against
//                   what its loss of orthogonality and rounding allow;
//   recurrenceRatio ||X conj(U_k) - U_k T_k||_F /
//                   ((||U_k^H U_k - I||_F + n eps) ||X||_F)   <= kResidual
//                   the same bound for the recurrence itself, where the
//                   first k vectors span an invariant subspace;
//   singularRatio   max_i |sigma_i(T) - sigma_i(X)| / (n eps sigma_1(X))
//                                                             <= kSingular
//                   T keeps the singular values of X (both from ZGESVD);
//   valuesRatio     max_i |s_i - sigma_i(X)| / (n eps sigma_1(X))
//                                                             <= kValues
//                   values s computed directly from X (a factorization
//                   that yields them) against ZGESVD's of X;
//   scaledValuesRatio, scaledSingularRatio
//                   max_i |s_i - sigma_i(X)| / (n eps sigma_1(X) + tiny)
//                                                             <= kValues
//                   valuesRatio and singularRatio at any magnitude: X and s
//                   (or T) are first multiplied by the one power of two 2^e
//                   that brings X's largest part into [1, 2), which is exact,
//                   and ZGESVD runs there; tiny = 2^e 2^-1074 is the spacing
//                   of the subnormals in that scale. Values near underflow
//                   come back rounded to that fixed spacing (so do T's
//                   entries, each off by up to half of it), which no method
//                   can beat: kValues of it is room for both. For X of
//                   ordinary magnitude tiny vanishes against n eps sigma_1.
//
// n is the order of the problem (the number of rows of U), eps = 2^-53.
#ifndef ZENTROVA_TEST_MEASURES_H
#define ZENTROVA_TEST_MEASURES_H

#include <gtest/gtest.h>

#include <zentrova/complex.h>

#include "support/numeric.h"

namespace measures {

// LAPACK's testers fail a ratio of this kind above 30: a correct routine
// stays O(1), a wrong one is off by orders of magnitude.
constexpr double kUnitary = 30.0;
// A unitary factor of order n from a backward stable method has
// ||U^H U - I||_F of a small multiple of n eps, not growing with n.
// zcstkf's W over the families (tests/test_takagi.cpp, n up to 1000, A = U U^T
// among them) stays below 2.5; rotations that were unitary only to a bias of
// 0.5 eps each gave 9.5 at n = 400 and 15 at 1000 on U U^T, growing like
// sqrt(n).
constexpr double kUnitaryFrobenius = 3.0;
// Partial reorthogonalization acts when an estimate reaches sqrt(eps), and a
// probe of all inner products rebuilds any new direction with one beyond
// about 2 sqrt(eps); U = Q P adds the losses of both stages. Random and
// structured matrices (n = 64 .. 1024, all block sizes, clock seeds) stay
// below 2.2 (one run of an earlier variant reached 6); a basis without
// working reorthogonalization reaches 1e7.
constexpr double kSemiOrth = 10.0;
// U^H X conj(U) - T = (U^H U - I) T + U^H E, with E the recurrences' rounding
// and reorthogonalization corrections: random problems stay near a tenth of
// the bound with constant 1; a wrong coefficient misses it by orders of
// magnitude.
constexpr double kResidual = 4.0;
// The singular values of a unitary (or semi-orthogonal Lanczos) reduction
// differ from those of X by rounding: O(n eps sigma_1(X)), as for LAPACK's
// own reductions.
constexpr double kSingular = 30.0;
// Singular values computed from X by a backward stable method agree with
// ZGESVD's to a small multiple of eps sigma_1(X) each (Weyl's bound): 10 n
// is room for both errors, tighter than kSingular, which also covers the
// loss of a semi-orthogonal reduction and a second decomposition.
constexpr double kValues = 10.0;
// zcstkk's W on clustered, repeated and rank-deficient spectra (n up to
// 400, m up to 40, hundreds of restarts) stays below 7; with one
// Gram-Schmidt pass where the first cancelled less than half, or without
// renewing the kept vectors, 16 .. 46 after 50 restarts and O(1 / eps)
// after hundreds.
constexpr double kBasis = 10.0;

double unitaryRatio(const Complex *U, int n, int m);
double unitaryFrobeniusRatio(const Complex *U, int n, int m);
double roundingRatio(double x, double scale, int n);
double semiOrthRatio(const Complex *U, int n, int m);
// For the n x cols U (leading dimension ld) out of a basis of at most m
// columns.
double basisRatio(const Complex *U, int n, int cols, int ld, int m);
// For the n x n X, the n x k U (leading dimension n) and the k x k T.
double residualRatio(const Complex *X, const Complex *U, int n, int k, const CVec &T);
// For the n x n X, the n x k U and the k x k T.
double recurrenceRatio(const Complex *X, const Complex *U, int n, int k, const CVec &T);
// For the n x n X and the n x n T.
double singularRatio(const Complex *X, const CVec &T, int n);
// For the n x n X and n values s, in descending order.
double valuesRatio(const Complex *X, const double *s, int n);
// The same for the k <= n largest values of X, s(1..k) descending.
double leadingValuesRatio(const Complex *X, const double *s, int n, int k);

// For the n x n X (any magnitude, finite) and n values s in X's scale.
double scaledValuesRatio(const Complex *X, const double *s, int n);
// For the n x n X and the tridiagonal T with diagonal a(1..n) and
// off-diagonal b(1..n-1), both in X's scale.
double scaledSingularRatio(const Complex *X, const Complex *a, const double *b, int n);

// The dense k x k tridiagonal T with diagonal a(1..k), off-diagonal b(1..k-1).
CVec tridiagonal(int k, const Complex *a, const double *b);

// The three ratios of a tridiagonal reduction of X over its first k columns
// (U n x k, T_k from a and b); singular only for k = n (NaN otherwise).
struct Ratios {
    double semiOrth, residual, singular;
};
Ratios tridiagonalRatios(const Complex *X, const Complex *U, int n, int k, const Complex *a,
                         const double *b);

// The checks: success, or the ratio against its threshold.
::testing::AssertionResult unitary(double ratio);
::testing::AssertionResult unitaryFrobenius(double ratio);
::testing::AssertionResult rounding(double ratio);
::testing::AssertionResult semiOrthogonal(double ratio);
::testing::AssertionResult basisOrthonormal(double ratio);
::testing::AssertionResult residualBounded(double ratio);
::testing::AssertionResult singularValuesKept(double ratio);
::testing::AssertionResult valuesAgree(double ratio);
// All three of a tridiagonal reduction (singular only where it was formed).
::testing::AssertionResult reductionSound(const Ratios &r);

}  // namespace measures

#endif
