/* The policy both methods of the Takagi vectors follow (from the SVD,
 * svd_vectors.cpp; by inverse iteration on the real band form, vectors.cpp),
 * each rule defined here once: which values are null, where T splits, which
 * values form a cluster, the real form of a complex symmetric matrix, the
 * Rayleigh-Ritz step for a cluster and the square root of a phase.
 *
 * The real form. For a complex symmetric M = R + i S (R, S real symmetric,
 * order k) and v = x + i y, M conj(v) = s v is the real eigenproblem
 *     H [x; y] = s [x; y],   H = [[R, S], [S, -R]]   (order 2k),
 * and [-y; x] (the vector i v) belongs to -s: the eigenvalues of H are
 * +-s_j, and a unit eigenvector of +s_j gives a unit Takagi vector x + i y.
 * Rows and columns are interleaved (x_1, y_1, x_2, y_2, ...), so that the H
 * of a tridiagonal T is a band matrix of half-bandwidth 2 (bandlu.h) and
 * ||H||_inf <= 2 ||T||_inf (|Re a| + |Im a| <= sqrt(2) |a|).
 *
 * The Rayleigh-Ritz step for a cluster. For k orthonormal columns X_c whose
 * span is invariant to working precision, M = X_c^H T conj(X_c) (k x k,
 * complex symmetric to rounding) has the Takagi factorization M = Z S Z^T
 * from the k largest eigenpairs of its real form; W_c = X_c Z then holds the
 * cluster's Takagi vectors. */
#ifndef ZENTROVA_TAKAGI_POLICY_H
#define ZENTROVA_TAKAGI_POLICY_H

#include <complex>

#include <zentrova/complex.h>

#include "linalg/lapack.h"

namespace zentrova {

/* The null tolerance: sigma <= kNullFactor n eps norm is a null value, norm
 * ||T||_inf of a T of order n (or ||M|| of a small problem of order n). The
 * singular values are accurate to a small multiple of eps ||T||, growing
 * slowly with n; a factor of n covers that with room. */
const double kNullFactor = 4.0;
double nullTolerance(int n, double norm);

/* T splits where b_k <= kSplitFactor eps ||T||_inf, b_k set to zero: a
 * perturbation of T of eps ||T||_inf per split (LAPACK's tridiagonal
 * solvers split at eps-relative off-diagonals in the same way). */
const double kSplitFactor = 1.0;
double splitThreshold(double tnorm);

/* ||H||_inf <= 2 ||T||_inf: the norm inverse iteration measures by. */
inline double realFormNorm(double tnorm) { return 2.0 * tnorm; }

/* The clusters of inverse iteration: shifts (and values) closer than
 * kShiftGap ||H|| = sqrt(eps) ||H||. Vectors of shifts further apart
 * overlap by at most eps ||H|| / gap = sqrt(eps), which the
 * orthogonalization after the iteration removes at no loss; closer ones
 * could come out nearly parallel and are orthogonalized during the
 * iteration. The SVD method sends a block to inverse iteration by these
 * clusters too. */
const double kShiftGap = 1.4901161193847656e-08; /* 2^-26 */
inline double shiftGap(double hnorm) { return kShiftGap * hnorm; }

/* The clusters of the SVD method: consecutive non-null values with
 * larger - smaller <= kValueGap larger. The coupling left between groups
 * is about eps ||T|| / kValueGap (svd_vectors.cpp): 1e-3 keeps it at
 * 1e3 eps ||T||, below the residual allowance 30 N eps ||T||_F for N >= 64
 * and far below for the sizes where it matters, while random spectra
 * (spacing about ||T|| / N) form clusters of a few values only. */
const double kValueGap = 1e-3;
inline bool valuesCluster(double larger, double smaller)
{
    return larger - smaller <= kValueGap * larger;
}

/* c with c^2 = z / |z| for z = re + i im, the principal root; 1 for z = 0. */
std::complex<double> phaseRoot(double re, double im);

/* The upper triangle of the interleaved real form H (order 2k, leading
 * dimension 2k) of the k x k complex symmetric M, of which the upper
 * triangle is read (leading dimension k). */
void realForm(int k, const Complex *M, double *H);

/* The eigensolver of the small problem: divide and conquer (DSYEVD), or the
 * QR iteration (DSYEV) on its least workspace. */
enum RitzSolver { kRitzDivideAndConquer, kRitzQr };

/* DSYEVD's workspace for order K with vectors. */
inline long long syevdWork(int K) { return 1 + 6LL * K + 2LL * K * K; }
inline long long syevdIwork(int K) { return 3 + 5LL * K; }
/* The workspace of ritzEigen for k values: doubles and integers (0 for
 * kRitzQr). */
long long ritzWork(int k, RitzSolver solver);
long long ritzIwork(int k, RitzSolver solver);

/* The small problem of the Rayleigh-Ritz step: the real form of M (upper
 * triangle read) into H (4 k^2 doubles) and its eigenpairs, the eigenvectors
 * into H and the eigenvalues ascending into ev (2k), by `solver` with the
 * workspace of ritzWork and ritzIwork. False when the eigensolver fails. */
bool ritzEigen(int k, const Complex *M, RitzSolver solver, double *H, double *ev, double *work,
               lapack_int *iwork);

/* Z (k x kept, leading dimension k): column j the eigenvector of H (order
 * 2k, ascending) of its j-th largest eigenvalue, as x + i y. */
void ritzColumns(int k, const double *H, int kept, Complex *Z);

/* Column c of the real 2n x cols matrix Y (leading dimension 2n, rows
 * interleaved) as the complex vector x + i y of length n. */
void complexColumn(int n, const double *Y, int c, Complex *v);

}  // namespace zentrova

#endif
