#include "support/measures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <sstream>
#include <vector>

#include "linalg/lapack.h"

namespace measures {

namespace {

const double kEps = std::ldexp(1.0, -53);

// max |(U^H U - I)_ij| and ||U^H U - I||_F of an n x m U.
void orthogonality(const Complex *U, int n, int m, double *maxAbs, double *frobenius)
{
    CVec G = gemm('C', 'N', m, m, n, U, n, U, n);
    for (int i = 0; i < m; ++i)
        G[i + static_cast<size_t>(i) * m].re -= 1.0;
    double worst = 0.0;
    for (const Complex &z : G)
        worst = std::fmax(worst, std::hypot(z.re, z.im));
    *maxAbs = worst;
    *frobenius = frob(G.data(), static_cast<long long>(G.size()));
}

// The singular values of the n x n X, largest first (ZGESVD, no vectors).
// The copy has n + 1 elements of slack after its last column: OpenBLAS
// 0.3.21's ZGEMV "N" kernel for Haswell and Zen reads one element of x
// beyond its end when m is 2 mod 4, and ZGEBD2 hands it a row of A as x,
// with stride n. Without the slack that read leaves the copy, and faults
// when the copy ends at the top of the heap.
std::vector<double> singularValues(const Complex *X, int n)
{
    CVec A(static_cast<size_t>(n) * n + n + 1, Complex{0.0, 0.0});
    std::copy(X, X + static_cast<size_t>(n) * n, A.begin());
    std::vector<double> s(n), rwork(5 * static_cast<size_t>(n));
    const lapack_int lwork = 3 * n;
    CVec work(lwork);
    lapack_int N = n, ld = n > 0 ? n : 1, one = 1, info = 0;
    ZGESVD("N", "N", &N, &N, A.data(), &ld, s.data(), nullptr, &one, nullptr, &one, work.data(),
           &lwork, rwork.data(), &info);
    if (info != 0)
        s.assign(n, std::numeric_limits<double>::quiet_NaN());
    return s;
}

// (||U^H U - I||_F + n eps) ||X||_F: what a residual of a reduction of X on
// the n x k basis U may reach.
double lossScale(const Complex *X, const Complex *U, int n, int k)
{
    double maxAbs = 0.0, lossF = 0.0;
    orthogonality(U, n, k, &maxAbs, &lossF);
    /* A zero X: the residual is then absolute, and only an exact T passes. */
    const double normX = frob(X, static_cast<long long>(n) * n);
    return (lossF + n * kEps) * (normX > 0.0 ? normX : 1.0);
}

// max_i |s_i - sX_i| / (n eps sX_1 + tiny); NaN when a value is not a
// number, and for sX_1 = tiny = 0 only exact values pass.
double ratioOfValues(const double *s, const std::vector<double> &sX, int n, double tiny)
{
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(s[i] - sX[i]);
        /* fmax would pass over a NaN: a value that is not a number fails. */
        if (std::isnan(d))
            return std::numeric_limits<double>::quiet_NaN();
        worst = std::fmax(worst, d);
    }
    const double allowed = n * kEps * sX[0] + tiny;
    return allowed > 0.0 ? worst / allowed : (worst == 0.0 ? 0.0 : INFINITY);
}

// The exponent e that brings the largest part of X (count entries) into
// [1, 2); 0 for a zero X.
int exponentOf(const Complex *X, long long count)
{
    double largest = 0.0;
    for (long long i = 0; i < count; ++i)
        largest = std::fmax(largest, std::fmax(std::fabs(X[i].re), std::fabs(X[i].im)));
    return largest > 0.0 ? -std::ilogb(largest) : 0;
}

CVec scaledBy(const Complex *X, long long count, int e)
{
    CVec Y(X, X + count);
    for (Complex &z : Y)
        z = Complex{std::ldexp(z.re, e), std::ldexp(z.im, e)};
    return Y;
}

// The spacing of the subnormals, 2^-1074, in the scale 2^e.
double tinyIn(int e) { return std::ldexp(std::numeric_limits<double>::denorm_min(), e); }

::testing::AssertionResult check(const char *what, double ratio, double threshold)
{
    if (ratio <= threshold)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << what << " ratio " << ratio << " exceeds its threshold " << threshold;
}

}  // namespace

double unitaryRatio(const Complex *U, int n, int m)
{
    double maxAbs = 0.0, frobenius = 0.0;
    orthogonality(U, n, m, &maxAbs, &frobenius);
    return maxAbs / (n * kEps);
}

double unitaryFrobeniusRatio(const Complex *U, int n, int m)
{
    double maxAbs = 0.0, frobenius = 0.0;
    orthogonality(U, n, m, &maxAbs, &frobenius);
    return frobenius / (n * kEps);
}

double roundingRatio(double x, double scale, int n)
{
    return std::fabs(x) / (n * kEps * std::fabs(scale));
}

double basisRatio(const Complex *U, int n, int cols, int ld, int m)
{
    double worst = 0.0;
    for (int a = 0; a < cols; ++a)
        for (int b = 0; b < cols; ++b) {
            std::complex<double> s = 0.0;
            for (int i = 0; i < n; ++i) {
                const Complex x = U[i + static_cast<size_t>(ld) * a];
                const Complex y = U[i + static_cast<size_t>(ld) * b];
                s += std::conj(std::complex<double>(x.re, x.im)) * std::complex<double>(y.re, y.im);
            }
            worst = std::max(worst, std::abs(s - (a == b ? 1.0 : 0.0)));
        }
    return worst / (kEps * std::sqrt(static_cast<double>(m)));
}

double semiOrthRatio(const Complex *U, int n, int m)
{
    double maxAbs = 0.0, frobenius = 0.0;
    orthogonality(U, n, m, &maxAbs, &frobenius);
    return maxAbs / std::sqrt(kEps);
}

double residualRatio(const Complex *X, const Complex *U, int n, int k, const CVec &T)
{
    const CVec cU = conjOf(U, static_cast<long long>(n) * k);
    const CVec XcU = gemm('N', 'N', n, k, n, X, n, cU.data(), n);
    CVec R = gemm('C', 'N', k, k, n, U, n, XcU.data(), n);
    for (size_t i = 0; i < R.size(); ++i) {
        R[i].re -= T[i].re;
        R[i].im -= T[i].im;
    }
    return frob(R.data(), static_cast<long long>(R.size())) / lossScale(X, U, n, k);
}

double recurrenceRatio(const Complex *X, const Complex *U, int n, int k, const CVec &T)
{
    const CVec cU = conjOf(U, static_cast<long long>(n) * k);
    CVec R = gemm('N', 'N', n, k, n, X, n, cU.data(), n);
    const CVec UT = gemm('N', 'N', n, k, k, U, n, T.data(), k);
    for (size_t i = 0; i < R.size(); ++i) {
        R[i].re -= UT[i].re;
        R[i].im -= UT[i].im;
    }
    return frob(R.data(), static_cast<long long>(R.size())) / lossScale(X, U, n, k);
}

double singularRatio(const Complex *X, const CVec &T, int n)
{
    return valuesRatio(X, singularValues(T.data(), n).data(), n);
}

double valuesRatio(const Complex *X, const double *s, int n)
{
    return leadingValuesRatio(X, s, n, n);
}

double leadingValuesRatio(const Complex *X, const double *s, int n, int k)
{
    const std::vector<double> sX = singularValues(X, n);
    double worst = 0.0;
    for (int i = 0; i < k; ++i) {
        const double d = std::fabs(s[i] - sX[i]);
        /* fmax would pass over a NaN: a value that is not a number fails. */
        if (std::isnan(d))
            return std::numeric_limits<double>::quiet_NaN();
        worst = std::fmax(worst, d);
    }
    /* A zero X has zero singular values: only exact values match them. */
    return sX[0] > 0.0 ? worst / (n * kEps * sX[0]) : (worst == 0.0 ? 0.0 : INFINITY);
}

double scaledValuesRatio(const Complex *X, const double *s, int n)
{
    const long long count = static_cast<long long>(n) * n;
    const int e = exponentOf(X, count);
    const CVec Xs = scaledBy(X, count, e);
    std::vector<double> ss(s, s + n);
    for (double &x : ss)
        x = std::ldexp(x, e);
    return ratioOfValues(ss.data(), singularValues(Xs.data(), n), n, tinyIn(e));
}

double scaledSingularRatio(const Complex *X, const Complex *a, const double *b, int n)
{
    const long long count = static_cast<long long>(n) * n;
    const int e = exponentOf(X, count);
    const CVec Xs = scaledBy(X, count, e);
    const CVec as = scaledBy(a, n, e);
    std::vector<double> bs(b, b + (n > 1 ? n - 1 : 0));
    for (double &x : bs)
        x = std::ldexp(x, e);
    const std::vector<double> sT = singularValues(tridiagonal(n, as.data(), bs.data()).data(), n);
    return ratioOfValues(sT.data(), singularValues(Xs.data(), n), n, tinyIn(e));
}

CVec tridiagonal(int k, const Complex *a, const double *b)
{
    CVec T(static_cast<size_t>(k) * k, Complex{0.0, 0.0});
    for (int i = 0; i < k; ++i) {
        T[i + static_cast<size_t>(i) * k] = a[i];
        if (i + 1 < k) {
            T[i + 1 + static_cast<size_t>(i) * k].re = b[i];
            T[i + static_cast<size_t>(i + 1) * k].re = b[i];
        }
    }
    return T;
}

Ratios tridiagonalRatios(const Complex *X, const Complex *U, int n, int k, const Complex *a,
                         const double *b)
{
    const CVec T = tridiagonal(k, a, b);
    Ratios r;
    r.semiOrth = semiOrthRatio(U, n, k);
    r.residual = residualRatio(X, U, n, k, T);
    r.singular = k == n ? singularRatio(X, T, n) : std::numeric_limits<double>::quiet_NaN();
    return r;
}

::testing::AssertionResult unitary(double ratio) { return check("unitary", ratio, kUnitary); }

::testing::AssertionResult unitaryFrobenius(double ratio)
{
    return check("unitary (Frobenius)", ratio, kUnitaryFrobenius);
}

::testing::AssertionResult rounding(double ratio) { return check("rounding", ratio, kUnitary); }

::testing::AssertionResult basisOrthonormal(double ratio)
{
    return check("basis orthonormality", ratio, kBasis);
}

::testing::AssertionResult semiOrthogonal(double ratio)
{
    return check("semi-orthogonality", ratio, kSemiOrth);
}

::testing::AssertionResult residualBounded(double ratio)
{
    return check("residual", ratio, kResidual);
}

::testing::AssertionResult singularValuesKept(double ratio)
{
    return check("singular value", ratio, kSingular);
}

::testing::AssertionResult valuesAgree(double ratio) { return check("values", ratio, kValues); }

::testing::AssertionResult reductionSound(const Ratios &r)
{
    std::ostringstream failed;
    for (auto result : {semiOrthogonal(r.semiOrth), residualBounded(r.residual)})
        if (!result)
            failed << result.message() << "; ";
    if (!std::isnan(r.singular) && !singularValuesKept(r.singular))
        failed << singularValuesKept(r.singular).message() << "; ";
    if (failed.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failed.str();
}

}  // namespace measures
