/* Calling zcstrd from an outside program.
 *
 * Reduces a small complex symmetric matrix A (A = A^T) of order 8 with block
 * size 2 to tridiagonal form T = U^H A conj(U), U = Q P, and prints T and the
 * two accuracy measures of the benchmark:
 *
 *     |U^H U - I| / n^2   and   |U^H A conj(U) - T| / n^2.
 *
 * The arrays belong to the caller; all matrices are column-major with
 * leading dimension n. */
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include <zentrova/zcstrd.h>

namespace {

using cplx = std::complex<double>;

cplx toStd(const Complex &z) { return cplx(z.re, z.im); }

/* Frobenius norm of an n x n matrix given element by element. */
template <typename F>
double frobenius(int n, F element)
{
    double s = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            s += std::norm(element(i, j));
    return std::sqrt(s);
}

}  // namespace

int main()
{
    const int n = 8, p = 2;
    auto at = [](int i, int j) { return static_cast<size_t>(i) + static_cast<size_t>(j) * n; };

    /* A complex symmetric matrix: A(i, j) = A(j, i), both triangles stored. */
    const size_t nn = static_cast<size_t>(n) * n;
    std::vector<Complex> A(nn);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            const Complex z{std::cos(1.7 * i + 0.3 * j), std::sin(0.9 * i * j + 0.5)};
            A[at(i, j)] = A[at(j, i)] = z;
        }

    /* The starting block: n x p with orthonormal columns, here e_1 and e_2. */
    std::vector<Complex> S(static_cast<size_t>(n) * p, Complex{0.0, 0.0});
    for (int k = 0; k < p; ++k)
        S[at(k, k)].re = 1.0;

    std::vector<Complex> a(n), Q(nn), P(nn);
    std::vector<double> b(n - 1);
    int info = 0;
    zcstrd(&n, A.data(), &p, S.data(), a.data(), b.data(), Q.data(), P.data(), &info);
    if (info != 0) {
        std::printf("zcstrd failed: INFO = %d\n", info);
        return 1;
    }

    std::printf("T: diagonal a[i], off-diagonal b[i] = T(i, i+1) = T(i+1, i)\n");
    for (int i = 0; i < n; ++i) {
        std::printf("%3d  a = %9.5f %+9.5fi", i, a[i].re, a[i].im);
        if (i + 1 < n)
            std::printf("   b = %9.5f", b[i]);
        std::printf("\n");
    }

    /* U = Q P; R = U^H A conj(U). */
    std::vector<cplx> U(nn, 0.0), AU(nn, 0.0), R(nn, 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i)
                U[at(i, j)] += toStd(Q[at(i, k)]) * toStd(P[at(k, j)]);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i)
                AU[at(i, j)] += toStd(A[at(i, k)]) * std::conj(U[at(k, j)]);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i)
                R[at(i, j)] += std::conj(U[at(k, i)]) * AU[at(k, j)];

    const double n2 = static_cast<double>(n) * n;
    const double orth = frobenius(n, [&](int i, int j) {
        cplx g = 0.0;
        for (int k = 0; k < n; ++k)
            g += std::conj(U[at(k, i)]) * U[at(k, j)];
        return g - (i == j ? 1.0 : 0.0);
    });
    const double fact = frobenius(n, [&](int i, int j) {
        cplx t = 0.0;
        if (i == j)
            t = toStd(a[i]);
        else if (i == j + 1)
            t = b[j];
        else if (j == i + 1)
            t = b[i];
        return R[at(i, j)] - t;
    });
    std::printf("\nError in orthogonality: %1.3e\n", orth / n2);
    std::printf("Error in factorization: %1.3e\n", fact / n2);
    return 0;
}
