/*
 * Builds the complex symmetric test matrices and the singular values that some of them are made to
 * have. make either calls a direct generator or passes the list from prescribed to
 * withSingularValues, which multiplies it by a random unitary matrix on both sides. Products
 * formed by ZGEMM go through symmetrize, since rounding may leave the two triangles unequal; the
 * other generators give both places the same value. The order of the random draws fixes the
 * matrix, so an added or moved draw changes it for a given seed.
 */
#include "families.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>

#include "common/kernels.h"

namespace families {

namespace {

using Gen = std::mt19937_64;

size_t at(int i, int j, int n) { return static_cast<size_t>(i) + static_cast<size_t>(j) * n; }

/* Makes A exactly symmetric: both triangles get the mean of the pair. */
void symmetrize(Matrix &A, int n)
{
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) {
            Complex &x = A[at(i, j, n)], &y = A[at(j, i, n)];
            const Complex m{0.5 * (x.re + y.re), 0.5 * (x.im + y.im)};
            x = y = m;
        }
}

/* A random unitary matrix: the Q factor of a complex Gaussian matrix. */
Matrix randomUnitary(int n, Gen &gen)
{
    std::normal_distribution<double> g;
    Matrix W(static_cast<size_t>(n) * n);
    // Braces evaluate from left to right, so the real part is drawn first.
    for (auto &z : W)
        z = Complex{g(gen), g(gen)};
    // The Gaussian matrix is replaced in place by its orthonormal factor; a nonzero return means
    // there is none to use.
    if (zentrova::kernels::orthonormalize(n, n, W.data()) != 0)
        throw std::runtime_error("random unitary: QR failed");
    return W;
}

Matrix diagonal(const std::vector<Complex> &d)
{
    const int n = static_cast<int>(d.size());
    Matrix A(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i)
        A[at(i, i, n)] = d[i];
    return A;
}

Matrix randomSymmetric(int n, Gen &gen)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Matrix A(static_cast<size_t>(n) * n);
    // Only the lower triangle is drawn, column by column, and each value is mirrored.
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
            A[at(i, j, n)] = A[at(j, i, n)] = Complex{u(gen), u(gen)};
    return A;
}

Matrix rankHalf(int n, Gen &gen)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // At least one column, so that n = 1 does not give an empty X; n = 5 gives two columns.
    const int r = std::max(1, n / 2);
    Matrix X(static_cast<size_t>(n) * r), A(static_cast<size_t>(n) * n);
    for (auto &z : X)
        z = Complex{u(gen), u(gen)};
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    // The plain transpose makes the product complex symmetric; the conjugate one would make it
    // Hermitian.
    zentrova::kernels::gemm("N", "T", n, n, r, one, X.data(), n, X.data(), n, zero, A.data(), n);
    symmetrize(A, n);
    return A;
}

/* H(i,j) = c(i+j), c(k) = sum_l w_l z_l^k with |z_l| < 1: a complex
 * symmetric Hankel matrix of exact rank 12 (n >= 12). */
Matrix hankel(int n, Gen &gen)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int terms = std::min(12, n);
    std::vector<std::complex<double>> z(terms), w(terms);
    for (int l = 0; l < terms; ++l) {
        // The decay rate is divided by n, so over the 2n - 2 steps of c a term shrinks to between
        // about e^-0.4 and e^-6.4 of its start for large n, whatever the size.
        const double radius = std::exp(-(0.2 + 3.0 * u(gen)) / n);
        z[l] = std::polar(radius, 2.0 * M_PI * u(gen));
        w[l] = std::polar(0.5 + u(gen), 2.0 * M_PI * u(gen));
    }
    // i + j runs from 0 to 2n - 2, so n = 4 needs 7 values.
    std::vector<Complex> c(2 * static_cast<size_t>(n) - 1);
    for (size_t k = 0; k < c.size(); ++k) {
        std::complex<double> s = 0.0;
        for (int l = 0; l < terms; ++l)
            s += w[l] * std::pow(z[l], static_cast<double>(k));
        c[k] = Complex{s.real(), s.imag()};
    }
    Matrix A(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            A[at(i, j, n)] = c[i + j];
    return A;
}

/* -Laplacian on an m1 x m2 grid (m1 the largest divisor of n not above
 * sqrt(n)), five-point stencil, minus k^2, with a complex absorbing term on
 * the boundary nodes: complex symmetric, sparse, with the repeated
 * eigenvalues of a separable operator on a square grid. */
Matrix laplace2d(int n, Gen &gen)
{
    // n = 12 starts at 3 and gives a 3 x 4 grid; n = 10 steps down from 3 to 2 and gives 2 x 5. A
    // prime n ends at 1, a single line of nodes that all count as boundary.
    int m1 = static_cast<int>(std::sqrt(static_cast<double>(n)));
    while (m1 > 1 && n % m1 != 0)
        --m1;
    const int m2 = n / m1;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double k2 = 2.0 + u(gen), absorb = 0.5 + u(gen);
    Matrix A(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    auto node = [&](int x, int y) { return x + y * m1; };
    for (int y = 0; y < m2; ++y)
        for (int x = 0; x < m1; ++x) {
            const int i = node(x, y);
            const bool boundary = x == 0 || y == 0 || x == m1 - 1 || y == m2 - 1;
            A[at(i, i, n)] = Complex{4.0 - k2, boundary ? -absorb : 0.0};
            // Each edge is visited once, from its lower-numbered node, and written to both
            // triangles.
            if (x + 1 < m1)
                A[at(i, node(x + 1, y), n)] = A[at(node(x + 1, y), i, n)] = Complex{-1.0, 0.0};
            if (y + 1 < m2)
                A[at(i, node(x, y + 1), n)] = A[at(node(x, y + 1), i, n)] = Complex{-1.0, 0.0};
        }
    return A;
}

}  // namespace

// kindFromName searches this list, so a kind left out of it cannot be selected by name.
std::vector<Kind> allKinds()
{
    return {Kind::Random,   Kind::Diagonal,  Kind::Graded,    Kind::RankHalf,
            Kind::Dominant, Kind::Geometric, Kind::Clusters,  Kind::NullSpace,
            Kind::Repeated, Kind::Hankel,    Kind::Laplace2D, Kind::Unitary};
}

std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::Random: return "random";
    case Kind::Diagonal: return "diagonal";
    case Kind::Graded: return "graded";
    case Kind::RankHalf: return "rankhalf";
    case Kind::Dominant: return "dominant";
    case Kind::Geometric: return "geometric";
    case Kind::Clusters: return "clusters";
    case Kind::NullSpace: return "nullspace";
    case Kind::Repeated: return "repeated";
    case Kind::Hankel: return "hankel";
    case Kind::Laplace2D: return "laplace2d";
    case Kind::Unitary: return "unitary";
    }
    return "?";
}

bool kindFromName(const std::string &name, Kind *kind)
{
    // *kind is written only on a match and keeps its old value otherwise.
    for (Kind k : allKinds())
        if (kindName(k) == name) {
            *kind = k;
            return true;
        }
    return false;
}

std::vector<double> prescribed(Kind kind, int n, unsigned long long seed)
{
    // The changed seed keeps these values off the stream from which withSingularValues draws W
    // with the plain seed.
    Gen gen(seed ^ 0x5eedULL);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> s(n, 0.0);
    switch (kind) {
    case Kind::Dominant:
        for (int i = 0; i < n; ++i)
            s[i] = i == 0 ? 1.0 : 1e-12;
        break;
    case Kind::Geometric:
        for (int i = 0; i < n; ++i)
            s[i] = std::ldexp(1.0, -i);
        break;
    case Kind::Clusters: {
        const double values[4] = {1.0, 0.5 + 0.1 * u(gen), 1e-3, 1e-8};
        // 4 * i / n splits the indices into four runs: n = 8 gives 2 each, n = 10 gives 3, 2, 3
        // and 2.
        for (int i = 0; i < n; ++i)
            s[i] = values[std::min(3, 4 * i / n)];
        break;
    }
    case Kind::NullSpace:
        // The other entries keep the zeros of the initial fill: n = 5 gives two random values and
        // three zeros.
        for (int i = 0; i < n / 2; ++i)
            s[i] = 0.1 + 0.9 * u(gen);
        break;
    case Kind::Repeated:
        // Small n gets fewer pairs: n = 7 fills entries 0 to 5 with three pairs.
        for (int i = 0; i < std::min(10, n / 2); ++i)
            s[2 * static_cast<size_t>(i)] = s[2 * static_cast<size_t>(i) + 1] = 0.05 + u(gen);
        if (n % 2 == 1 && n < 20)
            s[n - 1] = 0.0;
        break;
    case Kind::Unitary: std::fill(s.begin(), s.end(), 1.0); break;
    default: return {};
    }
    // Random values are drawn in no order, so the descending order has to be made here.
    std::sort(s.begin(), s.end(), [](double x, double y) { return x > y; });
    return s;
}

Matrix withSingularValues(const std::vector<double> &sigma, unsigned long long seed)
{
    const int n = static_cast<int>(sigma.size());
    Gen gen(seed);
    const Matrix W = randomUnitary(n, gen);
    // The columns are scaled in a copy, because the unscaled W is still needed as the second
    // factor.
    Matrix WS(W);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Complex &z = WS[at(i, j, n)];
            z = Complex{z.re * sigma[j], z.im * sigma[j]};
        }
    Matrix A(static_cast<size_t>(n) * n);
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    zentrova::kernels::gemm("N", "T", n, n, n, one, WS.data(), n, W.data(), n, zero, A.data(), n);
    symmetrize(A, n);
    return A;
}

Matrix make(Kind kind, int n, unsigned long long seed)
{
    Gen gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    switch (kind) {
    case Kind::Random: return randomSymmetric(n, gen);
    case Kind::Diagonal: {
        std::vector<Complex> d(n);
        for (auto &z : d)
            z = Complex{u(gen), u(gen)};
        return diagonal(d);
    }
    case Kind::Graded: {
        std::vector<Complex> d(n);
        // The exponent runs evenly from 0 to -12, so n = 13 gives a factor of 10 per step. n = 1
        // is set apart because n - 1 would then be a zero divisor.
        for (int i = 0; i < n; ++i)
            d[i] = Complex{n > 1 ? std::pow(10.0, -12.0 * i / (n - 1)) : 1.0, 0.0};
        return diagonal(d);
    }
    case Kind::RankHalf: return rankHalf(n, gen);
    case Kind::Hankel: return hankel(n, gen);
    case Kind::Laplace2D: return laplace2d(n, gen);
    // The kinds left over are the ones prescribed handles. A new kind needs a case in one of the
    // two switches; without it an empty list would arrive here instead of n values.
    default: return withSingularValues(prescribed(kind, n, seed), seed);
    }
}

}  // namespace families
