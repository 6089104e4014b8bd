#include "support/numeric.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "linalg/lapack.h"

using namespace zentrova;

CVec gemm(char opA, char opB, int m, int n, int k, const Complex *A, int lda, const Complex *B,
          int ldb)
{
    CVec C(static_cast<size_t>(m) * n);
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    lapack_int ldc = m > 0 ? m : 1;
    lapack_int lA = lda > 0 ? lda : 1, lB = ldb > 0 ? ldb : 1;
    char ta[2] = {opA, 0}, tb[2] = {opB, 0};
    if (m > 0 && n > 0)
        ZGEMM(ta, tb, &m, &n, &k, &one, A, &lA, B, &lB, &zero, C.data(), &ldc);
    return C;
}

CVec conjOf(const Complex *X, long long count)
{
    CVec Y(X, X + count);
    for (auto &z : Y)
        z.im = -z.im;
    return Y;
}

double frob(const Complex *X, long long count)
{
    long double s = 0.0L;
    for (long long i = 0; i < count; ++i)
        s += static_cast<long double>(X[i].re) * X[i].re +
             static_cast<long double>(X[i].im) * X[i].im;
    return static_cast<double>(std::sqrt(s));
}

CVec randomSymmetric(int n, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec A(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            Complex z{u(gen), u(gen)};
            A[i + static_cast<size_t>(j) * n] = z;
            A[j + static_cast<size_t>(i) * n] = z;
        }
    return A;
}

CVec randomOrthonormal(int n, int m, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> X(static_cast<size_t>(n) * m);
    for (auto &x : X)
        x = u(gen);
    for (int j = 0; j < m; ++j) {
        double *xj = &X[static_cast<size_t>(j) * n];
        for (int pass = 0; pass < 2; ++pass)
            for (int k = 0; k < j; ++k) {
                const double *xk = &X[static_cast<size_t>(k) * n];
                double c = 0.0;
                for (int i = 0; i < n; ++i)
                    c += xk[i] * xj[i];
                for (int i = 0; i < n; ++i)
                    xj[i] -= c * xk[i];
            }
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += xj[i] * xj[i];
        s = std::sqrt(s);
        for (int i = 0; i < n; ++i)
            xj[i] /= s;
    }
    CVec Q(X.size());
    for (size_t i = 0; i < X.size(); ++i)
        Q[i] = Complex{X[i], 0.0};
    return Q;
}

CVec identity(int n)
{
    CVec I(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i)
        I[i + static_cast<size_t>(i) * n].re = 1.0;
    return I;
}

bool sameBits(const Complex &x, const Complex &y)
{
    uint64_t bx[2], by[2];
    std::memcpy(bx, &x, sizeof bx);
    std::memcpy(by, &y, sizeof by);
    return bx[0] == by[0] && bx[1] == by[1];
}

void tridiagonalMeasures(const Complex *X, const Complex *U, int n, int k, const Complex *a,
                         const double *b, double *projErr, double *lossF)
{
    const CVec cU = conjOf(U, static_cast<long long>(n) * k);
    const CVec XcU = gemm('N', 'N', n, k, n, X, n, cU.data(), n);
    CVec proj = gemm('C', 'N', k, k, n, U, n, XcU.data(), n);
    for (int i = 0; i < k; ++i) {
        proj[i + static_cast<size_t>(i) * k].re -= a[i].re;
        proj[i + static_cast<size_t>(i) * k].im -= a[i].im;
        if (i + 1 < k) {
            proj[i + 1 + static_cast<size_t>(i) * k].re -= b[i];
            proj[i + static_cast<size_t>(i + 1) * k].re -= b[i];
        }
    }
    *projErr = frob(proj.data(), static_cast<long long>(proj.size()));
    CVec G = gemm('C', 'N', k, k, n, U, n, U, n);
    for (int i = 0; i < k; ++i)
        G[i + static_cast<size_t>(i) * k].re -= 1.0;
    *lossF = frob(G.data(), static_cast<long long>(G.size()));
}

double takagiResidual(const Complex *X, const Complex *W, const double *sigma, int n)
{
    CVec WS(W, W + static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Complex &z = WS[i + static_cast<size_t>(j) * n];
            z = Complex{z.re * sigma[j], z.im * sigma[j]};
        }
    CVec R = gemm('N', 'T', n, n, n, WS.data(), n, W, n);
    for (size_t k = 0; k < R.size(); ++k)
        R[k] = Complex{R[k].re - X[k].re, R[k].im - X[k].im};
    return frob(R.data(), static_cast<long long>(R.size()));
}

ZcstrdOptions seededOptions(int s0, int s1, int s2, int s3, int policy, int kernels)
{
    ZcstrdOptions o{};
    o.useSeed = 1;
    o.seed[0] = s0;
    o.seed[1] = s1;
    o.seed[2] = s2;
    o.seed[3] = s3;
    o.policy = policy;
    o.kernels = kernels;
    o.method = ZCSTKF_HOUSEHOLDER;
    return o;
}
