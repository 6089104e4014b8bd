/* takagiVectors: T = V * diag(sigma) * V^T, V unitary, for the complex
 * symmetric tridiagonal T = R + i S (R, S real).
 *
 * With v = x + i y, T conj(v) = sigma v is the real eigenproblem
 *     H [x; y] = sigma [x; y],   H = [[R, S], [S, -R]]   (order N = 2n),
 * and [-y; x] (the vector i v) belongs to -sigma, so the eigenvalues of H
 * are +-sigma_j and the +sigma eigenvectors of unit norm give unit Takagi
 * vectors. Rows and columns are interleaved (x_1, y_1, x_2, ...), which
 * makes H a band matrix of half-bandwidth 2: DSBTRD reduces it to a
 * tridiagonal matrix with the orthogonal Q, DSTEDC diagonalizes that, and
 * the eigenvectors wanted are Q times its eigenvectors.
 *
 * Three corrections make V unitary where the eigenvectors alone do not:
 *  - sigma_j is the half-difference of the j-th largest and the j-th
 *    smallest eigenvalue, so it is nonnegative and descending by
 *    construction.
 *  - The eigensolver's rounding (eps ||H||, not structured like H) moves the
 *    +sigma_j eigenvector towards the -sigma_k ones by about
 *    eps ||T|| / (sigma_j + sigma_k). As complex vectors that is an error
 *    i E with E real; its antisymmetric part costs orthogonality, its
 *    symmetric part changes T - V Sigma V^T only by E (Sigma + Sigma), that
 *    is by eps ||T||. Gram-Schmidt (twice) of the vectors of the small
 *    singular values against all earlier ones removes the antisymmetric
 *    part and keeps the residual at eps ||T||.
 *  - The m pairs with sigma at or below the null tolerance span a null
 *    space where +0 and -0 mix arbitrarily: their 2m eigenvectors, as
 *    complex vectors, span the m-dimensional complex null space, each
 *    nonzero singular value of that 2m-column matrix being sqrt(2). Gram-
 *    Schmidt with column pivoting picks m of them, so each one kept has a
 *    remaining norm of at least 1/sqrt(m). */
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "linalg/lapack.h"
#include "linalg/memory.h"
#include "takagi/takagi.h"

namespace zentrova {

namespace {

/* Half-bandwidth of the interleaved H: x_k couples to y_k (distance 1) and
 * to x_{k+1} (distance 2). */
const int kHalfBand = 2;
/* Null tolerance: sigma <= kNullFactor * n * eps * ||T||_inf is a null
 * value. The eigenvalues of H are accurate to a small multiple of
 * eps ||H||, ||H|| <= ||T||_inf, growing slowly with n; a factor of n
 * covers that growth with room. */
const double kNullFactor = 4.0;
/* Singular values below sigma_1 / kSmallRatio are orthogonalized again as
 * complex vectors: their loss of orthogonality, eps ||T|| / sigma, is then
 * above kSmallRatio eps. For those above, it stays below kSmallRatio eps,
 * well inside the n eps scale of LAPACK's tests for every n >= 3. */
const double kSmallRatio = 64.0;
/* A candidate null vector whose remaining norm is below this after
 * orthogonalization is dropped in favour of a coordinate vector (only
 * reachable when the null eigenvectors are far from closed under
 * v -> i v, which the pivoting bound 1/sqrt(m) excludes in exact terms). */
const double kKeepNorm = 0.5;

/* The arrays of one vectors computation; null outside their lifetime.
 * Each large array is reused once its first use is over (see below). */
struct VectorsWork {
    double *band = nullptr;   /* (kHalfBand+1) x N: H in upper band storage */
    double *d = nullptr;      /* N: tridiagonal, then the eigenvalues */
    double *e = nullptr;      /* N: off-diagonal; DSBTRD's work */
    double *Q = nullptr;      /* N x N: DSBTRD's Q; then the complex null candidates */
    double *Z = nullptr;      /* N x N: DSTEDC's eigenvectors; then the complex V */
    double *work = nullptr;   /* lwork: DSTEDC; then Y = Q Z(:, wanted) */
    lapack_int *iwork = nullptr;
    Complex *coef = nullptr;  /* n: Gram-Schmidt coefficients */
    lapack_int lwork = 0, liwork = 0;
};

void vectorsFree(VectorsWork &w)
{
    memFree(w.coef);
    memFree(w.iwork);
    memFree(w.work);
    memFree(w.Z);
    memFree(w.Q);
    memFree(w.e);
    memFree(w.d);
    memFree(w.band);
    w = VectorsWork();
}

/* DSTEDC (COMPZ = 'I') needs 1 + 4N + N^2 doubles and 3 + 5N integers;
 * false when that does not fit LAPACK's 32-bit INTEGER. */
bool workspaceSizes(int N, VectorsWork &w)
{
    const long long lwork = 1 + 4LL * N + static_cast<long long>(N) * N;
    if (lwork > INT_MAX)
        return false;
    w.lwork = static_cast<lapack_int>(lwork);
    w.liwork = 3 + 5 * N;
    return true;
}

bool vectorsInit(VectorsWork &w, int n)
{
    if (n > INT_MAX / 2)
        return false;
    const int N = 2 * n;
    if (!workspaceSizes(N, w))
        return false;
    w.band = memAllocArray<double>(kHalfBand + 1, N);
    w.d = w.band ? memAllocArray<double>(N) : nullptr;
    w.e = w.d ? memAllocArray<double>(N) : nullptr;
    w.Q = w.e ? memAllocArray<double>(N, N) : nullptr;
    w.Z = w.Q ? memAllocArray<double>(N, N) : nullptr;
    w.work = w.Z ? memAllocArray<double>(w.lwork) : nullptr;
    w.iwork = w.work ? memAllocArray<lapack_int>(w.liwork) : nullptr;
    w.coef = w.iwork ? memAllocArray<Complex>(n) : nullptr;
    if (w.coef != nullptr)
        return true;
    vectorsFree(w);
    return false;
}

/* H interleaved, in upper band storage of half-bandwidth kHalfBand:
 * band[kHalfBand + i - j + ldab j] = H(i, j). */
void fillH(int n, const Complex *a, const double *b, double *band)
{
    const int N = 2 * n, ldab = kHalfBand + 1;
    std::memset(band, 0, sizeof(double) * ldab * N);
    auto at = [&](int i, int j) -> double & { return band[kHalfBand + i - j + ldab * j]; };
    for (int k = 0; k < n; ++k) {
        const int x = 2 * k, y = 2 * k + 1;
        at(x, x) = a[k].re;
        at(y, y) = -a[k].re;
        at(x, y) = a[k].im;
        if (k + 1 < n) {
            at(x, x + 2) = b[k];
            at(y, y + 2) = -b[k];
        }
    }
}

/* x := x - Vk (Vk^H x), twice (classical Gram-Schmidt with one
 * reorthogonalization), Vk the first k columns of V (leading dimension n). */
void orthAgainst(int n, int k, const Complex *V, Complex *x, Complex *coef)
{
    if (k == 0)
        return;
    const Complex one{1.0, 0.0}, minusOne{-1.0, 0.0}, zero{0.0, 0.0};
    const lapack_int inc = 1;
    for (int pass = 0; pass < 2; ++pass) {
        ZGEMV("C", &n, &k, &one, V, &n, x, &inc, &zero, coef, &inc);
        ZGEMV("N", &n, &k, &minusOne, V, &n, coef, &inc, &one, x, &inc);
    }
}

double norm2(int n, const Complex *x)
{
    Complex s;
    zdotc(n, x, 1, x, 1, &s);
    return std::sqrt(s.re);
}

void scale(int n, double alpha, Complex *x)
{
    const lapack_int inc = 1;
    zdscal_(&n, &alpha, x, &inc);
}

/* Column c of the real N x cols matrix Y (leading dimension N) as the
 * complex vector x + i y of length n. */
void complexify(int n, const double *Y, int c, Complex *v)
{
    const double *col = Y + static_cast<size_t>(2 * n) * c;
    for (int k = 0; k < n; ++k)
        v[k] = Complex{col[2 * k], col[2 * k + 1]};
}

/* Fills columns n-m .. n-1 of V with an orthonormal basis of the complex
 * span of the m null pairs' 2m eigenvectors (columns 0 .. 2m-1 of Y),
 * orthogonal to columns 0 .. n-m-1. Candidates go to C (n x 2m). */
void nullBasis(int n, int m, const double *Y, Complex *V, Complex *C, Complex *coef)
{
    const int kept = n - m, count = 2 * m;
    auto cand = [&](int j) { return C + static_cast<size_t>(n) * j; };
    for (int j = 0; j < count; ++j) {
        complexify(n, Y, j, cand(j));
        orthAgainst(n, kept, V, cand(j), coef);
    }
    int left = count;
    for (int k = 0; k < m; ++k) {
        /* Pivot: the candidate with the largest remaining norm. */
        int best = 0;
        double bestNorm = -1.0;
        for (int j = 0; j < left; ++j) {
            const double nj = norm2(n, cand(j));
            if (nj > bestNorm) {
                bestNorm = nj;
                best = j;
            }
        }
        Complex *v = V + static_cast<size_t>(n) * (kept + k);
        std::memcpy(static_cast<void *>(v), cand(best), sizeof(Complex) * n);
        std::memcpy(static_cast<void *>(cand(best)), cand(left - 1), sizeof(Complex) * n);
        --left;
        orthAgainst(n, kept + k, V, v, coef);
        double nv = norm2(n, v);
        for (int i = 0; nv < kKeepNorm && i < n; ++i) {
            std::memset(static_cast<void *>(v), 0, sizeof(Complex) * n);
            v[i].re = 1.0;
            orthAgainst(n, kept + k, V, v, coef);
            nv = norm2(n, v);
        }
        scale(n, 1.0 / nv, v);
        /* Remove the new direction from the remaining candidates. */
        for (int j = 0; j < left; ++j)
            orthAgainst(n, 1, v, cand(j), coef);
    }
}

/* The eigenvectors of H: Q Z for columns first .. N-1 of Z, into Y. */
int eigenvectors(int n, const Complex *a, const double *b, VectorsWork &w)
{
    const lapack_int N = 2 * n, kd = N - 1 < kHalfBand ? N - 1 : kHalfBand,
                     ldab = kHalfBand + 1;
    fillH(n, a, b, w.band);
    lapack_int info = 0;
    /* n = 1 (N = 2) has half-bandwidth 1: its band starts one row lower. */
    DSBTRD("V", "U", &N, &kd, w.band + (kHalfBand - kd), &ldab, w.d, w.e, w.Q, &N, w.work,
           &info);
    if (info == 0)
        DSTEDC("I", &N, w.d, w.e, w.Z, &N, w.work, &w.lwork, w.iwork, &w.liwork, &info);
    return info;
}

}  // namespace

int takagiVectors(int n, const Complex *a, const double *b, double *sigma, Complex *V, int ldv)
{
    VectorsWork w;
    if (!vectorsInit(w, n))
        return 1;
    if (eigenvectors(n, a, b, w) != 0) {
        vectorsFree(w);
        return 2;
    }
    const int N = 2 * n;
    const double *lambda = w.d;  /* ascending */
    double *s = w.e;             /* sigma, descending (e is free after DSTEDC) */
    for (int j = 0; j < n; ++j)
        s[j] = 0.5 * (lambda[N - 1 - j] - lambda[j]);
    const double eps = std::numeric_limits<double>::epsilon() / 2;
    const double tol = kNullFactor * n * eps * tridiagNormInf(n, a, b);
    int m = 0;
    while (m < n && s[n - 1 - m] <= tol)
        ++m;

    /* Y = Q * Z(:, n-m .. N-1): the null pairs' 2m vectors, then the +sigma
     * vectors of sigma_{n-m}, ..., sigma_1. */
    const lapack_int cols = n + m;
    const double one = 1.0, zero = 0.0;
    double *Y = w.work;
    DGEMM("N", "N", &N, &cols, &N, &one, w.Q, &N, w.Z + static_cast<size_t>(N) * (n - m), &N,
          &zero, Y, &N);

    Complex *Vc = reinterpret_cast<Complex *>(w.Z);  /* n x n, Z no longer needed */
    for (int j = 0; j < n - m; ++j)
        complexify(n, Y, (N - 1 - j) - (n - m), Vc + static_cast<size_t>(n) * j);
    for (int j = 0; j < n - m; ++j)
        if (s[j] < s[0] / kSmallRatio) {
            Complex *v = Vc + static_cast<size_t>(n) * j;
            orthAgainst(n, j, Vc, v, w.coef);
            scale(n, 1.0 / norm2(n, v), v);
        }
    if (m > 0)
        nullBasis(n, m, Y, Vc, reinterpret_cast<Complex *>(w.Q), w.coef);

    std::memcpy(sigma, s, sizeof(double) * n);
    for (int j = 0; j < n; ++j)
        std::memcpy(static_cast<void *>(V + static_cast<size_t>(ldv) * j),
                    Vc + static_cast<size_t>(n) * j, sizeof(Complex) * n);
    vectorsFree(w);
    return 0;
}

}  // namespace zentrova
