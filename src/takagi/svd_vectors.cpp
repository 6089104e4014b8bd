/* takagiVectors and takagiVectorsSvd: T = V * diag(sigma) * V^T, V unitary, for the complex
 * symmetric tridiagonal T, from the singular value decomposition of T.
 *
 * For T = X Sigma Y^H (X, Y unitary), T = T^T gives T conj(x_j) =
 * sigma_j conj(y_j), and for a simple sigma_j > 0 conj(y_j) = x_j c_j^2 with
 * |c_j| = 1: w_j = x_j c_j is a Takagi vector, T conj(w_j) = sigma_j w_j.
 * Only X is needed: c_j^2 is the phase of the Rayleigh quotient
 * x_j^H T conj(x_j) = sigma_j c_j^2.
 *
 * Steps:
 *  0. T splits where b_k is negligible (splitThreshold, policy.h): each diagonal block
 *     is factored on its own and the blocks' values merged in descending
 *     order. An unreduced tridiagonal block has no singular value of
 *     multiplicity above 2 (rows 1 .. N-2 and columns 3 .. N of T T^H - s I
 *     form a triangle with the diagonal b_k b_{k+1} != 0), so the large exact
 *     clusters of an identity or of a few repeated values, and the large null
 *     spaces of a low-rank matrix, arrive as many small blocks.
 *  1. bidiagReduce (takagi/bidiag.h) reduces the block by unitary rotations
 *     from both sides, Q^H T P = B (real upper bidiagonal), keeping Q as its
 *     left rotations; DBDSDC (divide and conquer) gives B = U_b Sigma V_b^T;
 *     X = Q U_b by the rotations applied to U_b a cache-sized block of
 *     columns at a time. With LAPACK's ZGBBRD instead, which applies each
 *     rotation to the whole of an n x n Q, this method took 1.5 (n = 500),
 *     2.1 (1000) and 2.3 (2048) times as long on a random T
 *     (tests/kernels/tridiag_takagi_bench.cpp, svd rows, one core).
 *  2. Values are grouped in descending order. Values at or below the null
 *     tolerance 4 N eps ||T||_inf (of the whole T) are each their own group:
 *     there any orthonormal basis of the span of their x_j is a valid W_0
 *     (T conj(W_0) is of the size of the tolerance), and the phase of the
 *     Rayleigh quotient still removes the part of T conj(w_j) that lies
 *     along w_j. Other consecutive values closer than kValueGap relative
 *     to the larger one form a cluster.
 *  3. A single value: w_j = x_j c_j as above.
 *  4. A cluster X_c of k >= 2 values: the Rayleigh-Ritz step for the Takagi
 *     problem, M = X_c^H T conj(X_c) (k x k, complex symmetric), M = Z S Z^T
 *     from the k largest eigenpairs of its real symmetric form of order 2k
 *     (eigenvalues +-s; an eigenvector [x; y] of +s gives the column x + i y
 *     of Z), Z made unitary by a Cholesky QR, W_c = X_c Z. Where the values
 *     of the cluster are equal to working precision, M / sigma is unitary
 *     and Z comes from a real symmetric eigenproblem of order k instead
 *     (equalClusterVectors).
 *  5. Between groups: M = W^H T conj(W) for the whole block, and
 *     W <- W (I + E) with the skew-Hermitian E that removes M's off-diagonal
 *     entries between groups to first order (crossGroupCorrection).
 * Why clusters need step 4: the rotations from both sides leave an
 * unsymmetric backward error E, so the computed x_j and conj(y_j) are the
 * singular vectors of T + E and T + E^T; between two values at distance g
 * the Rayleigh quotients couple by about eps ||T|| sigma / g, which the
 * phase of step 3 cannot remove. With g >= kValueGap sigma that coupling is
 * at most eps ||T|| / kValueGap; measured, it reached 1e3 eps ||T|| for
 * two pairs 0.6 % apart and 30 to 100 eps ||T|| for gaps of a few percent,
 * a residual ratio of 5 to 27 on null spaces with repeated values. Step 5
 * removes it: E_jk is about eps ||T|| sigma / g^2 <= 1e6 eps ||T|| / sigma,
 * so W (I + E) stays unitary and M's off-diagonal falls to rounding.
 *
 * Work: O(n^3) for every spectrum: the rotations on U_b, about 5 n^3 flops,
 * the matrix products of the clusters and of step 5 (one complex product of
 * order n and one of n x n by the columns it changes) and DBDSDC. Held
 * memory about 3.5 n^2 complex numbers for the largest block (the
 * rotations 1.75 n^2 of them) plus n^2 for V. Threads: the BLAS on one for
 * the whole call, the rotations' blocks of columns and the products' fixed
 * tiles on those of VectorsThreads (takagi/products.h), so that the bits do
 * not depend on their number. */
#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>

#include "linalg/lapack.h"
#include "linalg/machine.h"
#include "linalg/memory.h"
#include "takagi/bidiag.h"
#include "takagi/policy.h"
#include "takagi/products.h"
#include "takagi/takagi.h"

namespace zentrova {

namespace {

/* Step 5 leaves a coupling |M_jk| <= kCouplingFloor eps ||T||_inf as it
 * is: that is rounding of M itself (and a residual of that size is within
 * the allowance), and dividing it by a small gap would only add noise. */
const double kCouplingFloor = 4.0;
/* Step 5 is first order: an entry of E above sqrt(eps) would leave
 * W (I + E) unitary only to |E|^2 > eps. Such an entry (a small gap met by
 * a coupling far above the first-order estimate) is left out. */
const double kMaxCorrection = 1.4901161193847656e-08; /* 2^-26 */
/* The columns of M that steps 4 and 5 form by one product. */
const int kCouplingPanel = 64;
/* Step 5 forms W E column by column of W where E has fewer than one
 * nonzero in kSparseRatio of the columns it changes: a column operation
 * runs at a small fraction of the matrix product's rate. */
const long long kSparseRatio = 16;

/* The band of bidiagReduce (takagi/bidiag.h): five diagonals. */
const int kBandRows = 5;

/* The arrays of one block's computation (order nb at most nmax, clusters of
 * at most kmax values); null outside their lifetime. */
struct BlockWork {
    Complex *band = nullptr;     /* kBandRows x nmax */
    double *d = nullptr;         /* nmax: diagonal of B, then sigma */
    double *e = nullptr;         /* nmax: superdiagonal of B */
    LeftRotations rot;           /* Q of bidiagReduce: bidiagRotations(nmax) and nmax */
    Complex *apply = nullptr;    /* kBidiagBlock x nmax x parts: bidiagApplyLeft */
    int parts = 1;               /* its threads (VectorsThreads::count()) */
    int blasParts = 1;           /* the products' threads (VectorsThreads::blas()) */
    Complex *Q = nullptr;        /* nmax x nmax: scratch of the groups' steps */
    double *Ub = nullptr;        /* nmax x nmax: U_b */
    double *Vb = nullptr;        /* nmax x nmax: V_b^T (not used) */
    double *bwork = nullptr;     /* 3 nmax^2 + 4 nmax: DBDSDC, then X (2 nmax^2) */
    lapack_int *iwork = nullptr; /* 8 nmax: DBDSDC */
    Complex *TV = nullptr;       /* nmax x max(kmax, 1): T conj(X_c) */
    Complex *M = nullptr;        /* kmax x kmax: M, then Z */
    double *HM = nullptr;        /* 2kmax x 2kmax: the real form of M */
    double *ev = nullptr;        /* 2kmax */
    double *ework = nullptr;     /* DSYEVD */
    lapack_int *eiwork = nullptr;
    int kcap = -1; /* the cluster size the storage above holds */
};

void clusterFree(BlockWork &w)
{
    freeArrays(w.eiwork, w.ework, w.ev, w.HM, w.M, w.TV);
    w.kcap = -1;
}

void blockFree(BlockWork &w)
{
    clusterFree(w);
    freeArrays(w.iwork, w.bwork, w.Vb, w.Ub, w.Q, w.apply, w.rot.phase, w.rot.s, w.rot.cm1,
               w.rot.row, w.e, w.d, w.band);
    w = BlockWork();
}

bool blockInit(BlockWork &w, int nmax, const VectorsThreads &threads)
{
    const long long n = nmax;
    w.band = memAllocArray<Complex>(kBandRows, n);
    w.d = w.band ? memAllocArray<double>(n) : nullptr;
    w.e = w.d ? memAllocArray<double>(n) : nullptr;
    const long long k = bidiagRotations(nmax);
    w.rot.row = w.e ? memAllocArray<int>(k) : nullptr;
    w.rot.cm1 = w.rot.row ? memAllocArray<double>(k) : nullptr;
    w.rot.s = w.rot.cm1 ? memAllocArray<Complex>(k) : nullptr;
    w.rot.phase = w.rot.s ? memAllocArray<Complex>(n) : nullptr;
    /* bidiagApplyLeft runs no more threads than blocks of columns: the
     * buffers of the others would only be held. */
    w.parts = std::max(1, std::min(threads.count(), (nmax + kBidiagBlock - 1) / kBidiagBlock));
    w.blasParts = threads.blas();
    w.apply = w.rot.phase
                  ? memAllocArray<Complex>(static_cast<long long>(kBidiagBlock) * w.parts, n)
                  : nullptr;
    w.Q = w.apply ? memAllocArray<Complex>(n, n) : nullptr;
    w.Ub = w.Q ? memAllocArray<double>(n, n) : nullptr;
    w.Vb = w.Ub ? memAllocArray<double>(n, n) : nullptr;
    w.bwork = w.Vb ? memAllocArray<double>(3 * n * n + 4 * n) : nullptr;
    w.iwork = w.bwork ? memAllocArray<lapack_int>(8 * n) : nullptr;
    return w.iwork != nullptr;
}

/* The storage of the clusters' Rayleigh-Ritz steps of at most kmax values,
 * obtained as a block's SVD shows the largest (the order of the block
 * would ask 12 n^2 doubles of DSYEVD for nothing in most spectra). */
bool clusterInit(BlockWork &w, int nmax, int kmax)
{
    if (kmax <= w.kcap)
        return true;
    clusterFree(w);
    const long long K = 2LL * kmax;
    w.kcap = kmax;
    w.TV = memAllocArray<Complex>(nmax, std::max(kmax, 1));
    if (kmax < 2 || w.TV == nullptr)
        return w.TV != nullptr;
    w.M = memAllocArray<Complex>(kmax, kmax);
    w.HM = w.M ? memAllocArray<double>(K, K) : nullptr;
    w.ev = w.HM ? memAllocArray<double>(K) : nullptr;
    w.ework = w.ev ? memAllocArray<double>(syevdWork(static_cast<int>(K))) : nullptr;
    w.eiwork = w.ework ? memAllocArray<lapack_int>(syevdIwork(static_cast<int>(K))) : nullptr;
    return w.eiwork != nullptr;
}

/* The end of the group that starts at j0 among the nb values s (descending):
 * a null value alone, else consecutive non-null values that valuesCluster
 * (policy.h). */
int groupEnd(int j0, int nb, const double *s, double tol)
{
    int j1 = j0 + 1;
    if (s[j0] <= tol)
        return j1;
    while (j1 < nb && s[j1] > tol && valuesCluster(s[j1 - 1], s[j1]))
        ++j1;
    return j1;
}

/* Step 3: w = x c, c^2 the phase of x^H T conj(x) (1 when it is 0). */
void singleVector(int n, const Complex *a, const double *b, const Complex *x, Complex *tv,
                  Complex *w)
{
    tridiagTimesConj(n, 1, a, b, x, tv);
    Complex q;
    zdotc(n, x, 1, tv, 1, &q);
    const std::complex<double> c = phaseRoot(q.re, q.im);
    for (int i = 0; i < n; ++i) {
        const std::complex<double> z = std::complex<double>(x[i].re, x[i].im) * c;
        w[i] = Complex{z.real(), z.imag()};
    }
}

/* M = X_c^H T conj(X_c) for the k columns X_c (TV receives T conj(X_c)):
 * M's upper triangle, by panels of columns (M is complex symmetric to
 * rounding). */
void clusterProduct(int n, int k, const Complex *a, const double *b, const Complex *Xc, Complex *TV,
                    Complex *M, int threads)
{
    tridiagTimesConj(n, k, a, b, Xc, TV);
    /* Tiles of kProductTile rows of a panel's rows 0 .. c1-1. */
    const int rowTiles = (k + kProductTile - 1) / kProductTile;
    forEachTile(rowTiles * ((k + kCouplingPanel - 1) / kCouplingPanel), threads, [&](int t) {
        const Complex one{1.0, 0.0}, zero{0.0, 0.0};
        const int c0 = t / rowTiles * kCouplingPanel, c1 = std::min(k, c0 + kCouplingPanel);
        const int cols = c1 - c0, r0 = t % rowTiles * kProductTile;
        const int rows = std::min(c1, r0 + kProductTile) - r0;
        if (rows > 0)
            ZGEMM("C", "N", &rows, &cols, &n, &one, Xc + static_cast<size_t>(n) * r0, &n,
                  TV + static_cast<size_t>(n) * c0, &n, &zero, M + r0 + static_cast<size_t>(k) * c0,
                  &k);
    });
}

/* The Takagi factorization M = Z S Z^T of the k x k complex symmetric M
 * (its upper triangle read, leading dimension k): the Rayleigh-Ritz step's
 * small problem (policy.h) by divide and conquer, Z made unitary by a
 * Cholesky QR. HM holds 4 k^2 doubles, ev 2k, G k^2 complex numbers; Z
 * (k x k) may be M. False when DSYEVD fails or Z is not numerically of full
 * rank. */
bool symmetricTakagi(int k, const Complex *M, double *HM, double *ev, double *ework,
                     lapack_int *eiwork, Complex *G, Complex *Z, int threads)
{
    if (!ritzEigen(k, M, kRitzDivideAndConquer, HM, ev, ework, eiwork))
        return false;
    ritzColumns(k, HM, k, Z);
    /* The eigenvectors of +s are orthogonal to those of -s only to within
     * eps ||M|| / (2 s) in the imaginary parts of Z^H Z: Cholesky QR
     * restores a unitary Z (Z^H Z = I + small, so in one pass), changing
     * M - Z S Z^T by that times 2 s, eps ||M||. */
    return choleskyQr(k, k, Z, k, G, threads);
}

/* Step 4 on the k columns X_c; W_c (leading dimension n) receives X_c Z.
 * False when DSYEVD fails or Z is not numerically of full rank. */
bool clusterVectors(int n, int k, const Complex *a, const double *b, const Complex *Xc,
                    BlockWork &w, Complex *Wc)
{
    clusterProduct(n, k, a, b, Xc, w.TV, w.M, w.blasParts);
    if (!symmetricTakagi(k, w.M, w.HM, w.ev, w.ework, w.eiwork, w.TV, w.M, w.blasParts))
        return false;
    zgemmTiled('N', 'N', n, k, k, Xc, n, w.M, k, Wc, n, w.blasParts);
    return true;
}

/* Step 4 for a cluster whose values are equal to working precision
 * (spread at most kEqualSpread N eps sigma): M = sigma S + E with S
 * complex symmetric and unitary up to rounding. S^H S = conj(S) S = I
 * gives, with S = R + i J (R, J real symmetric), R^2 + J^2 = I and
 * R J = J R: one real orthogonal Q diagonalizes both,
 * S = Q diag(e^{i theta}) Q^T, and Z = Q diag(e^{i theta / 2}) has
 * Z Z^T = S, so Z^H M conj(Z) = sigma I + Z^H E conj(Z). Q comes from one
 * real symmetric eigenproblem of order k, that of R + kMixing J
 * (eigenvalues cos theta + kMixing sin theta), 8 times fewer flops than the
 * real form of order 2k; W_c = X_c Q by a real product. Two theta on
 * either side of the maximum of cos theta + kMixing sin theta meet in one
 * eigenvalue, and there Q mixes their vectors: G = Q^T M Q is diagonal only
 * up to entries of about eps ||M|| / (the gap of the two eigenvalues).
 * Entries of G above kCouplingFloor N eps ||T||_inf join their row and
 * column into one component, and a component of m >= 2 values takes the
 * Rayleigh-Ritz step on G's block (symmetricTakagi, order 2m); the smaller
 * couplings between values alone are removed to first order below.
 * Measured on four clusters of 512 values (n = 2048, one core): 0.15 s a
 * cluster against 0.23 s by clusterVectors, components of at most 2
 * values. Returns false, W_c not to be used, when a component has more than
 * k / sqrt(8) values (their storage), a first-order correction exceeds
 * kMaxCorrection or DSYEVD fails: the cluster then takes the general
 * step. tnorm is ||T||_inf of the block. */
const double kMixing = 0.6180339887498949; /* the golden ratio less 1: no simple angle */
/* A cluster is equal to working precision when its values lie within
 * kEqualSpread N eps sigma of each other (sigma its smallest): measured,
 * the values of exact clusters of 75 at N = 300 lay within 77 to 107
 * eps sigma. Relative to sigma, not to ||T||: a cluster of small values
 * (99 at 1e-12 beside one at 1, N = 100) has M / sigma unitary only to
 * eps ||T|| / sigma, and takes the general step. */
const double kEqualSpread = 1.0;

/* The end of equalClusterVectors, from G = Q^T M Q (its real part in R,
 * its imaginary part in J, Q in the storage of equalClusterVectors, w.HM)
 * on: W_c = X_c Q, or Q itself for Xc null (n = k, the whole block), then
 * the components, the phases and the first-order correction. values (k,
 * or null) receives the values of W_c's columns, descending. */
bool equalClusterFinish(int n, int k, const Complex *Xc, double tnorm, BlockWork &w, Complex *Wc,
                        double *values)
{
    const size_t kk = static_cast<size_t>(k) * k;
    double *R = w.HM, *J = R + kk, *Q = J + kk, *P = Q + kk;
    /* The components of G's entries above the floor, by union-find over
     * its upper triangle; comp[j] the root of j. */
    const double floor = kCouplingFloor * n * kEps * tnorm;
    lapack_int *comp = w.eiwork; /* DSYEVD is done with it: k entries */
    for (int j = 0; j < k; ++j)
        comp[j] = j;
    auto root = [comp](int j) {
        while (comp[j] != j)
            j = comp[j] = comp[comp[j]];
        return j;
    };
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < j; ++i) {
            const size_t ij = i + static_cast<size_t>(k) * j;
            if (std::hypot(R[ij], J[ij]) > floor) {
                const int ri = root(i), rj = root(j);
                if (ri != rj)
                    comp[std::max(ri, rj)] = std::min(ri, rj);
            }
        }
    for (int j = 0; j < k; ++j)
        comp[j] = root(j);
    /* W_c = X_c Q by one real product (X_c as the 2n x k real matrix of its
     * real and imaginary parts), then W_c = X_c Z column by column: a
     * value alone, its column times the square root of the phase of G_jj;
     * a component C of m values, W_c(:, C) Z_C with G_CC = Z_C S_C Z_C^T.
     * Members of C gathered in eiwork after comp, DSYEVD's integers after
     * them (2k + 3 + 10m of its 3 + 10 kmax, m <= k / sqrt(8)); G_CC, Z_C
     * and the Cholesky factor in w.M, W_c(:, C) and its product in w.TV. */
    const int n2 = 2 * n;
    if (Xc != nullptr)
        dgemmTiled('N', 'N', n2, k, k, reinterpret_cast<const double *>(Xc), n2, Q, k,
                   reinterpret_cast<double *>(Wc), n2, w.blasParts);
    else
        for (size_t i = 0; i < kk; ++i)
            Wc[i] = Complex{Q[i], 0.0};
    lapack_int *members = comp + k;
    double *val = w.ev + k; /* the columns' values (ev's first 2m for the components) */
    Complex *GC = w.M, *ZC = GC + kk / 8 + 1, *chol = ZC + kk / 8 + 1;
    for (int r = 0; r < k; ++r) {
        if (comp[r] != r)
            continue;
        int m = 0;
        for (int j = r; j < k; ++j)
            if (comp[j] == r)
                members[m++] = j;
        if (8LL * m * m > static_cast<long long>(kk))
            return false;
        if (m == 1) {
            const size_t jj = r + static_cast<size_t>(k) * r;
            const std::complex<double> c = phaseRoot(R[jj], J[jj]);
            val[r] = std::hypot(R[jj], J[jj]);
            Complex *wr = Wc + static_cast<size_t>(n) * r;
            for (int i = 0; i < n; ++i) {
                const std::complex<double> z = std::complex<double>(wr[i].re, wr[i].im) * c;
                wr[i] = Complex{z.real(), z.imag()};
            }
            continue;
        }
        for (int c = 0; c < m; ++c)
            for (int e = 0; e < m; ++e) {
                const size_t src = members[e] + static_cast<size_t>(k) * members[c];
                GC[e + static_cast<size_t>(m) * c] = Complex{R[src], J[src]};
            }
        /* The real form of order 2m in the upper half of P's storage. */
        double *HC = P + kk / 2;
        if (!symmetricTakagi(m, GC, HC, w.ev, w.ework, members + k, chol, ZC, w.blasParts))
            return false;
        Complex *Y = w.TV, *YZ = w.TV + static_cast<size_t>(n) * m;
        for (int c = 0; c < m; ++c)
            std::memcpy(static_cast<void *>(Y + static_cast<size_t>(n) * c),
                        Wc + static_cast<size_t>(n) * members[c], sizeof(Complex) * n);
        zgemmTiled('N', 'N', n, m, m, Y, n, ZC, m, YZ, n, w.blasParts);
        for (int c = 0; c < m; ++c) {
            std::memcpy(static_cast<void *>(Wc + static_cast<size_t>(n) * members[c]),
                        YZ + static_cast<size_t>(n) * c, sizeof(Complex) * n);
            val[members[c]] = w.ev[2 * m - 1 - c];
        }
    }
    /* Between two values alone, j and l, Q mixes the vectors of two
     * angles theta by a small angle where their eigenvalues of
     * R + kMixing J are close: in the basis of W_c the coupling
     * g = conj(c_j) G_jl conj(c_l) is then imaginary, and
     * W_c <- W_c (I + i B), B_jl = Im g / (sigma_j + sigma_l) (real
     * symmetric, so I + i B is unitary to first order), removes it to first
     * order, as crossGroupCorrection does between groups. W_c B by one real
     * product into w.TV; B in P's storage. */
    lapack_int *size = w.eiwork + k;
    std::fill(size, size + k, 0);
    for (int j = 0; j < k; ++j)
        ++size[comp[j]];
    double *B = P;
    std::fill(B, B + kk, 0.0);
    /* conj(c_j) of the values alone, in w.M (free again). */
    Complex *cc = w.M;
    for (int j = 0; j < k; ++j) {
        const size_t jj = j * (static_cast<size_t>(k) + 1);
        const std::complex<double> c = phaseRoot(R[jj], J[jj]);
        cc[j] = Complex{c.real(), -c.imag()};
    }
    bool coupled = false;
    for (int l = 0; l < k; ++l) {
        if (size[comp[l]] != 1)
            continue;
        const std::complex<double> cl(cc[l].re, cc[l].im);
        for (int j = 0; j < l; ++j) {
            const size_t jl = j + static_cast<size_t>(k) * l;
            if (size[comp[j]] != 1 || val[j] + val[l] <= 0.0)
                continue;
            const double v =
                (std::complex<double>(cc[j].re, cc[j].im) * std::complex<double>(R[jl], J[jl]) * cl)
                    .imag() /
                (val[j] + val[l]);
            if (std::fabs(v) > kMaxCorrection)
                return false; /* not first order: M / sigma is not unitary enough */
            B[jl] = B[l + static_cast<size_t>(k) * j] = v;
            coupled = coupled || v != 0.0;
        }
    }
    if (coupled) {
        dgemmTiled('N', 'N', n2, k, k, reinterpret_cast<const double *>(Wc), n2, B, k,
                   reinterpret_cast<double *>(w.TV), n2, w.blasParts);
        for (size_t i = 0; i < static_cast<size_t>(n) * k; ++i) {
            Wc[i].re -= w.TV[i].im;
            Wc[i].im += w.TV[i].re;
        }
    }
    /* The columns in the order of their values, descending, as s is: the
     * values of the cluster differ by rounding, and a column paired with
     * another's value leaves that difference in the residual. */
    for (int j = 0; j < k; ++j)
        members[j] = j;
    std::stable_sort(members, members + k, [val](int i, int j) { return val[i] > val[j]; });
    for (int c = 0; c < k; ++c)
        std::memcpy(static_cast<void *>(w.TV + static_cast<size_t>(n) * c),
                    Wc + static_cast<size_t>(n) * members[c], sizeof(Complex) * n);
    std::memcpy(static_cast<void *>(Wc), w.TV, sizeof(Complex) * n * k);
    if (values != nullptr)
        for (int c = 0; c < k; ++c)
            values[c] = val[members[c]];
    return true;
}

bool equalClusterVectors(int n, int k, const Complex *a, const double *b, const Complex *Xc,
                         double tnorm, BlockWork &w, Complex *Wc)
{
    clusterProduct(n, k, a, b, Xc, w.TV, w.M, w.blasParts);
    const size_t kk = static_cast<size_t>(k) * k;
    double *R = w.HM, *J = R + kk, *Q = J + kk, *P = Q + kk; /* 4 k^2 = HM */
    for (int j = 0; j < k; ++j)
        for (int i = 0; i <= j; ++i) {
            const Complex m = w.M[i + static_cast<size_t>(k) * j];
            const size_t ij = i + static_cast<size_t>(k) * j, ji = j + static_cast<size_t>(k) * i;
            R[ij] = R[ji] = m.re;
            J[ij] = J[ji] = m.im;
            Q[ij] = m.re + kMixing * m.im;
        }
    const lapack_int lwork = static_cast<lapack_int>(syevdWork(k)),
                     liwork = static_cast<lapack_int>(syevdIwork(k));
    lapack_int info = 0;
    DSYEVD("V", "U", &k, Q, &k, w.ev, w.ework, &lwork, w.eiwork, &liwork, &info);
    if (info != 0)
        return false;
    /* G = Q^T M Q: its real part into R, its imaginary part into J. */
    for (double *part : {R, J}) {
        dgemmTiled('N', 'N', k, k, k, part, k, Q, k, P, k, w.blasParts);
        dgemmTiled('T', 'N', k, k, k, Q, k, P, k, part, k, w.blasParts);
    }
    return equalClusterFinish(n, k, Xc, tnorm, w, Wc, nullptr);
}

/* Whether the block's values are all equal to working precision, from T
 * alone (O(n)): T T^H = sigma^2 I + E with E pentadiagonal, E's diagonal
 * |a_i|^2 + b_{i-1}^2 + b_i^2 - sigma^2, its first off-diagonal
 * b_i (a_i + conj(a_{i+1})) and its second b_i b_{i+1}, each within
 * kEqualSpread n eps of the least diagonal entry (and that above the null
 * tolerance): then ||E||_2 is within 5 times that, and the values within
 * a few kEqualSpread n eps sigma of each other, as a cluster of the SVD
 * method that takes equalClusterVectors. */
bool allValuesEqual(int n, const Complex *a, const double *b, double tol)
{
    double least = INFINITY, most = 0.0, off = 0.0;
    for (int i = 0; i < n; ++i) {
        const double bl = i > 0 ? b[i - 1] : 0.0, br = i + 1 < n ? b[i] : 0.0;
        const double d = a[i].re * a[i].re + a[i].im * a[i].im + bl * bl + br * br;
        least = std::fmin(least, d);
        most = std::fmax(most, d);
        if (i + 1 < n) {
            off = std::fmax(off, br * std::hypot(a[i].re + a[i + 1].re, a[i].im - a[i + 1].im));
            if (i + 2 < n)
                off = std::fmax(off, br * b[i + 1]);
        }
    }
    const double allowed = kEqualSpread * n * kEps * least;
    return least > tol * tol && most - least <= allowed && off <= allowed;
}

/* A block whose values are all equal (allValuesEqual): T / sigma is itself
 * unitary and symmetric, the M of equalClusterVectors with X_c = I, and
 * R + kMixing J (R = Re T, J = diag(Im a)) is tridiagonal: Q from its
 * eigenproblem by DSTEDC, G = Q^T T Q by one real product of order n,
 * and no bidiagonalization, SVD, X or M (on A = U U^T at n = 2000 the
 * step took 6.5 s by the general path, its rotations and products of
 * order n included). s receives the values, W (n x n, leading dimension
 * n) the vectors. False where equalClusterFinish or DSTEDC fails: the
 * block then takes the general path. */
bool equalBlockVectors(int n, const Complex *a, const double *b, double tnorm, BlockWork &w,
                       double *s, Complex *W)
{
    const size_t kk = static_cast<size_t>(n) * n;
    double *R = w.HM, *J = R + kk, *Q = J + kk, *P = Q + kk;
    for (int i = 0; i < n; ++i) {
        w.d[i] = a[i].re + kMixing * a[i].im;
        if (i + 1 < n)
            w.e[i] = b[i];
    }
    const lapack_int lwork = static_cast<lapack_int>(syevdWork(n)),
                     liwork = static_cast<lapack_int>(syevdIwork(n));
    lapack_int info = 0;
    DSTEDC("I", &n, w.d, w.e, Q, &n, w.ework, &lwork, w.eiwork, &liwork, &info);
    if (info != 0)
        return false;
    /* P = Re T Q, then R = Q^T P; J = Q^T diag(Im a) Q without a second
     * product, as (Lambda - R) / kMixing: Q^T (Re T + kMixing J) Q is
     * Lambda = diag(w.d) to rounding of T. */
    for (int j = 0; j < n; ++j) {
        const double *q = Q + static_cast<size_t>(n) * j;
        double *p = P + static_cast<size_t>(n) * j;
        for (int i = 0; i < n; ++i) {
            double v = a[i].re * q[i];
            if (i > 0)
                v += b[i - 1] * q[i - 1];
            if (i + 1 < n)
                v += b[i] * q[i + 1];
            p[i] = v;
        }
    }
    dgemmTiled('T', 'N', n, n, n, Q, n, P, n, R, n, w.blasParts);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const size_t ij = i + static_cast<size_t>(n) * j;
            J[ij] = ((i == j ? w.d[j] : 0.0) - R[ij]) / kMixing;
        }
    return equalClusterFinish(n, n, nullptr, tnorm, w, W, s);
}

/* Step 5 on the block's W (nb x nb, leading dimension ldw), s its values:
 * W <- W (I + E) with E skew-Hermitian, first order in the off-diagonal
 * part of M = W^H T conj(W) between groups. E's entry e = u + i v in
 * row j, column k makes the (j, k) entry of (I + E)^H M conj(I + E) vanish
 * to first order, M_jk - sigma_k E_jk + sigma_j conj(E_jk) = 0:
 *   (sigma_j - sigma_k) u - i (sigma_j + sigma_k) v = -m,  m = M_jk,
 * so u = -Re m / (sigma_j - sigma_k), v = Im m / (sigma_j + sigma_k).
 * Only pairs of different groups take part: within a group the steps above
 * have diagonalized M already, and their gap is no divisor to trust. grp
 * holds each value's group; TV and Mw are nb x nb scratch, cols and rows
 * nb, D nb x dcols; the products run on `threads` threads. */
void crossGroupCorrection(int nb, const Complex *a, const double *b, const double *s,
                          const lapack_int *grp, Complex *W, int ldw, Complex *TV, Complex *Mw,
                          lapack_int *cols, lapack_int *rows, Complex *D, int dcols, int threads)
{
    for (int j = 0; j < nb; ++j)
        tridiagTimesConj(nb, 1, a, b, W + static_cast<size_t>(ldw) * j,
                         TV + static_cast<size_t>(nb) * j);
    /* M is complex symmetric (to rounding): its lower triangle, by panels
     * of columns, and of those only the rows of other groups (groups are
     * ranges of consecutive values). */
    const int panels = (nb + kCouplingPanel - 1) / kCouplingPanel;
    lapack_int *panelRow = rows; /* the first row of each panel, until E's rows */
    for (int p = 0; p < panels; ++p) {
        const int c0 = p * kCouplingPanel, c1 = std::min(nb, c0 + kCouplingPanel);
        int r0 = c0;
        while (r0 < nb && grp[r0] == grp[c0])
            ++r0;
        panelRow[p] = r0 < c1 ? c0 : r0; /* a panel that spans groups: from its diagonal on */
    }
    /* Tiles of kProductTile rows of each panel's rows. */
    const int rowTiles = (nb + kProductTile - 1) / kProductTile;
    forEachTile(rowTiles * panels, threads, [&](int t) {
        const Complex one{1.0, 0.0}, zero{0.0, 0.0};
        const int p = t / rowTiles, c0 = p * kCouplingPanel;
        const int cols = std::min(nb, c0 + kCouplingPanel) - c0;
        const int r0 = std::max(panelRow[p], t % rowTiles * kProductTile);
        const int count = std::min(nb, t % rowTiles * kProductTile + kProductTile) - r0;
        if (count > 0)
            ZGEMM("C", "N", &count, &cols, &nb, &one, W + static_cast<size_t>(ldw) * r0, &ldw,
                  TV + static_cast<size_t>(nb) * c0, &nb, &zero,
                  Mw + r0 + static_cast<size_t>(nb) * c0, &nb);
    });
    const double floor = kCouplingFloor * kEps * tridiagNormInf(nb, a, b);
    /* E over M's lower triangle into TV: E_jk for j > k, and E_kj =
     * -conj(E_jk), E skew-Hermitian. */
    std::fill(TV, TV + static_cast<size_t>(nb) * nb, Complex{0.0, 0.0});
    for (int k = 0; k < nb; ++k)
        for (int j = k + 1; j < nb; ++j) {
            if (grp[j] == grp[k])
                continue;
            const Complex m = Mw[j + static_cast<size_t>(nb) * k];
            if (std::hypot(m.re, m.im) <= floor)
                continue;
            const double gap = s[j] - s[k], sum = s[j] + s[k];
            Complex e{0.0, 0.0};
            if (!valuesCluster(std::max(s[j], s[k]), std::min(s[j], s[k])))
                e.re = -m.re / gap;
            if (sum > 0.0)
                e.im = m.im / sum;
            if (std::hypot(e.re, e.im) > kMaxCorrection)
                continue;
            TV[j + static_cast<size_t>(nb) * k] = e;
            TV[k + static_cast<size_t>(nb) * j] = Complex{-e.re, e.im};
        }
    /* W <- W + W E over the columns of E that are not zero (most of them
     * where few values couple: 3 of 416 for a Hankel matrix of rank 12 at
     * n = 500, about half for half zeros and for four clusters), gathered
     * into Mw: W E(:, K) into TV, then added to W(:, K). */
    int count = 0;
    long long nonzeros = 0;
    for (int k = 0; k < nb; ++k) {
        const Complex *ek = TV + static_cast<size_t>(nb) * k;
        int here = 0;
        for (int j = 0; j < nb; ++j)
            here += ek[j].re != 0.0 || ek[j].im != 0.0;
        if (here > 0) {
            std::memcpy(static_cast<void *>(Mw + static_cast<size_t>(nb) * count), ek,
                        sizeof(Complex) * nb);
            cols[count++] = k;
            nonzeros += here;
        }
    }
    if (count == 0)
        return;
    if (nonzeros * kSparseRatio <= static_cast<long long>(count) * nb) {
        /* Few couplings (four clusters: some 13 a column): W E(:, K) by a
         * column of W for each nonzero entry, into TV. */
        std::fill(TV, TV + static_cast<size_t>(nb) * count, Complex{0.0, 0.0});
        for (int c = 0; c < count; ++c) {
            const Complex *ek = Mw + static_cast<size_t>(nb) * c;
            Complex *dk = TV + static_cast<size_t>(nb) * c;
            for (int j = 0; j < nb; ++j) {
                const Complex e = ek[j];
                if (e.re == 0.0 && e.im == 0.0)
                    continue;
                const Complex *wj = W + static_cast<size_t>(ldw) * j;
                for (int i = 0; i < nb; ++i) {
                    dk[i].re += e.re * wj[i].re - e.im * wj[i].im;
                    dk[i].im += e.re * wj[i].im + e.im * wj[i].re;
                }
            }
        }
    } else {
        /* The rows of E(:, K) that are not zero, J (for half zeros, about
         * the null values' rows for the other values' columns): W(:, J)
         * gathered into TV, E(J, K) compacted in Mw, their product into D
         * by chunks of columns and added to W(:, K). */
        int nrows = 0;
        for (int j = 0; j < nb; ++j) {
            bool any = false;
            for (int c = 0; c < count && !any; ++c) {
                const Complex e = Mw[j + static_cast<size_t>(nb) * c];
                any = e.re != 0.0 || e.im != 0.0;
            }
            if (any)
                rows[nrows++] = j;
        }
        for (int c = 0; c < count; ++c)
            for (int r = 0; r < nrows; ++r)
                Mw[r + static_cast<size_t>(nrows) * c] = Mw[rows[r] + static_cast<size_t>(nb) * c];
        for (int r = 0; r < nrows; ++r)
            std::memcpy(static_cast<void *>(TV + static_cast<size_t>(nb) * r),
                        W + static_cast<size_t>(ldw) * rows[r], sizeof(Complex) * nb);
        const int chunk = std::max(1, dcols);
        for (int c0 = 0; c0 < count; c0 += chunk) {
            const int w = std::min(chunk, count - c0);
            zgemmTiled('N', 'N', nb, w, nrows, TV, nb, Mw + static_cast<size_t>(nrows) * c0, nrows,
                       D, nb, threads);
            for (int c = 0; c < w; ++c) {
                Complex *wk = W + static_cast<size_t>(ldw) * cols[c0 + c];
                const Complex *dk = D + static_cast<size_t>(nb) * c;
                for (int i = 0; i < nb; ++i) {
                    wk[i].re += dk[i].re;
                    wk[i].im += dk[i].im;
                }
            }
        }
        return;
    }
    for (int c = 0; c < count; ++c) {
        Complex *wk = W + static_cast<size_t>(ldw) * cols[c];
        const Complex *dk = TV + static_cast<size_t>(nb) * c;
        for (int i = 0; i < nb; ++i) {
            wk[i].re += dk[i].re;
            wk[i].im += dk[i].im;
        }
    }
}

/* The SVD B = U_b diag(d) V_b^T of the upper bidiagonal (w.d, w.e) of order
 * nb into w.Ub and w.Vb, d descending. Divide and conquer first; where it
 * does not converge (its secular equations can fail on large clusters of
 * values equal to rounding: seen on four exact clusters of 100 values at
 * n = 400), the QR iteration from the same bidiagonal, kept in w.Q (free
 * until the groups' steps). False when neither converges. */
bool bidiagonalSvd(int nb, BlockWork &w)
{
    double *keep = reinterpret_cast<double *>(w.Q);
    std::memcpy(keep, w.d, sizeof(double) * nb);
    std::memcpy(keep + nb, w.e, sizeof(double) * (nb - 1));
    lapack_int info = 0;
    DBDSDC("U", "I", &nb, w.d, w.e, w.Ub, &nb, w.Vb, &nb, nullptr, nullptr, w.bwork, w.iwork,
           &info);
    if (info == 0)
        return true;
    std::memcpy(w.d, keep, sizeof(double) * nb);
    std::memcpy(w.e, keep + nb, sizeof(double) * (nb - 1));
    /* Only U_b is used: V_b^T is not asked of the QR iteration. */
    const size_t size = static_cast<size_t>(nb) * nb;
    std::fill(w.Ub, w.Ub + size, 0.0);
    for (int i = 0; i < nb; ++i)
        w.Ub[i + static_cast<size_t>(nb) * i] = 1.0;
    const lapack_int none = 0, one = 1;
    DBDSQR("U", &nb, &none, &nb, &none, w.d, w.e, w.Vb, &one, w.Ub, &nb, nullptr, &one, w.bwork,
           &info);
    return info == 0;
}

/* The factorization of one unreduced block of order nb >= 1 (a, b its
 * diagonal and off-diagonal): s (nb, descending) and W (nb x nb, leading
 * dimension ldw). Returns zcttkf's INFO. */
int blockFactor(int nb, const Complex *a, const double *b, double tol, int nmax, BlockWork &w,
                double *s, Complex *W, int ldw)
{
    if (nb == 1) {
        const std::complex<double> c = phaseRoot(a[0].re, a[0].im);
        s[0] = std::hypot(a[0].re, a[0].im);
        W[0] = Complex{c.real(), c.imag()};
        return 0;
    }
    if (allValuesEqual(nb, a, b, tol)) {
        if (!clusterInit(w, nmax, nb))
            return 1;
        if (equalBlockVectors(nb, a, b, tridiagNormInf(nb, a, b), w, s, w.Q)) {
            for (int j = 0; j < nb; ++j)
                std::memcpy(static_cast<void *>(W + static_cast<size_t>(ldw) * j),
                            w.Q + static_cast<size_t>(nb) * j, sizeof(Complex) * nb);
            return 0;
        }
    }
    bidiagReduce(nb, a, b, w.d, w.e, w.band, w.rot);
    if (!bidiagonalSvd(nb, w))
        return 2;
    /* X = Q U_b, the rotations applied to U_b a block of columns at a time. */
    Complex *X = reinterpret_cast<Complex *>(w.bwork);
    bidiagApplyLeft(nb, nb, w.rot, w.Ub, nb, X, nb, w.apply, w.parts);
    std::memcpy(s, w.d, sizeof(double) * nb);
    const double tnorm = tridiagNormInf(nb, a, b);
    int kmax = 1;
    for (int j0 = 0; j0 < nb;) {
        const int j1 = groupEnd(j0, nb, s, tol);
        kmax = std::max(kmax, j1 - j0);
        j0 = j1;
    }
    if (!clusterInit(w, nmax, kmax))
        return 1;
    int g = 0;
    for (int j0 = 0; j0 < nb; ++g) {
        const int j1 = groupEnd(j0, nb, s, tol), k = j1 - j0;
        /* The null values count as one group here: among them any basis is
         * valid, and their differences are no divisors. */
        for (int j = j0; j < j1; ++j)
            w.iwork[j] = s[j0] <= tol ? nb : g;
        const Complex *Xc = X + static_cast<size_t>(nb) * j0;
        if (k == 1) {
            singleVector(nb, a, b, Xc, w.TV, w.Q);
            for (int i = 0; i < nb; ++i)
                W[i + static_cast<size_t>(ldw) * j0] = w.Q[i];
        } else {
            const bool equal = s[j0] - s[j1 - 1] <= kEqualSpread * nb * kEps * s[j1 - 1];
            if (!(equal && equalClusterVectors(nb, k, a, b, Xc, tnorm, w, w.Q)) &&
                !clusterVectors(nb, k, a, b, Xc, w, w.Q))
                return 2;
            for (int j = 0; j < k; ++j)
                std::memcpy(static_cast<void *>(W + static_cast<size_t>(ldw) * (j0 + j)),
                            w.Q + static_cast<size_t>(nb) * j, sizeof(Complex) * nb);
        }
        j0 = j1;
    }
    if (g > 1)
        crossGroupCorrection(nb, a, b, s, w.iwork, W, ldw, w.Q, X, w.iwork + nb,
                             w.iwork + 2 * static_cast<size_t>(nb),
                             reinterpret_cast<Complex *>(w.Vb), nb / 2, w.blasParts);
    return 0;
}

/* Whether the block goes to inverse iteration (takagiVectorsInverse,
 * vectors.cpp) instead: when none of its values is null and none of that
 * method's own clusters (consecutive values closer than kShiftGap
 * ||H||, ||H|| <= 2 ||T||_inf, as it groups its shifts) has more than
 * kInverseClusterMax values. There inverse iteration is O(n^2) plus one
 * Cholesky QR and, at n = 1024 on a random T, about 3 times faster than the
 * SVD (0.15 s against 0.48 s, one core); with null values or large clusters
 * its Gram-Schmidt and Rayleigh-Ritz steps grow like n^4 (576 s at n = 1024
 * for sigma_i = 2^-i against 0.02 s here). The SVD's wider groups
 * (kValueGap) are no measure of that: a random T of order 4096 has runs
 * of some 400 values within 1e-3 of each other, which sent it to the SVD
 * at 27 s against 2.2 s by inverse iteration. s receives the block's
 * values (overwritten by whichever method runs). */
const int kInverseClusterMax = 16;

bool byInverseIteration(int nb, const Complex *a, const double *b, double tol, double *s, int *info)
{
    if (nb < 2)
        return false;
    *info = takagiValues(nb, a, b, s);
    if (*info != 0 || s[nb - 1] <= tol)
        return false;
    const double gap = shiftGap(realFormNorm(tridiagNormInf(nb, a, b)));
    for (int j = 1, run = 1; j < nb; ++j) {
        run = s[j - 1] - s[j] <= gap ? run + 1 : 1;
        if (run > kInverseClusterMax)
            return false;
    }
    return true;
}

}  // namespace

int takagiVectorsSvd(int n, const Complex *a, const double *b, double *sigma, Complex *V, int ldv,
                     TakagiMethod method)
{
    const VectorsThreads threads;
    const double tnorm = tridiagNormInf(n, a, b);
    if (tnorm == 0.0) {
        identityOut(n, sigma, V, ldv);
        return 0;
    }
    if (n > INT_MAX / 2)
        return 1;
    const double tol = nullTolerance(n, tnorm), split = splitThreshold(tnorm);
    /* Block boundaries: block k is [starts[k], starts[k+1]). */
    int nmax = 0;
    for (int lo = 0; lo < n;) {
        int hi = lo + 1;
        while (hi < n && b[hi - 1] > split)
            ++hi;
        nmax = std::max(nmax, hi - lo);
        lo = hi;
    }
    BlockWork w;
    double *s = memAllocArray<double>(n);
    if (s == nullptr)
        return 1;
    /* T unreduced and for inverse iteration: that method's sigma and V are
     * the result as they come, descending, without a copy of V. */
    bool chosen = method != kMethodChoose; /* every block's method known */
    if (nmax == n && !chosen) {
        int info = 0;
        const bool inverse = byInverseIteration(n, a, b, tol, s, &info);
        if (inverse)
            info = takagiVectorsInverse(n, a, b, sigma, V, ldv, s, &threads);
        if (inverse || info != 0) {
            memFree(s);
            return info;
        }
        chosen = true; /* the one block by its SVD */
    }
    int *order = memAllocArray<int>(n);
    Complex *W = order ? memAllocArray<Complex>(n, n) : nullptr;
    bool ok = W != nullptr && blockInit(w, nmax, threads);
    int info = ok ? 0 : 1;
    if (ok) {
        std::memset(static_cast<void *>(W), 0, sizeof(Complex) * n * n);
        for (int lo = 0; lo < n && info == 0;) {
            int hi = lo + 1;
            while (hi < n && b[hi - 1] > split)
                ++hi;
            Complex *Wb = W + lo + static_cast<size_t>(n) * lo;
            const bool inverse =
                !chosen && byInverseIteration(hi - lo, a + lo, b + lo, tol, s + lo, &info);
            if (info == 0)
                info = inverse ? takagiVectorsInverse(hi - lo, a + lo, b + lo, s + lo, Wb, n,
                                                      s + lo, &threads)
                               : blockFactor(hi - lo, a + lo, b + lo, tol, nmax, w, s + lo, Wb, n);
            lo = hi;
        }
    }
    if (info == 0) {
        for (int j = 0; j < n; ++j)
            order[j] = j;
        std::stable_sort(order, order + n, [s](int i, int j) { return s[i] > s[j]; });
        for (int j = 0; j < n; ++j) {
            sigma[j] = s[order[j]];
            std::memcpy(static_cast<void *>(V + static_cast<size_t>(ldv) * j),
                        W + static_cast<size_t>(n) * order[j], sizeof(Complex) * n);
        }
    }
    blockFree(w);
    memFree(W);
    memFree(order);
    memFree(s);
    return info;
}

int takagiVectors(int n, const Complex *a, const double *b, double *sigma, Complex *V, int ldv)
{
    return takagiVectorsSvd(n, a, b, sigma, V, ldv, kMethodChoose);
}

}  // namespace zentrova
