// zcstkk and its ready-made products: the k largest Takagi pairs against
// the dense factorization (zcstkf) for dense, Hankel and sparse matrices
// (one triangle or both), repeated values found whole with a block; the
// returned residuals are the true ones; the Hankel product against the
// dense product; scale; two calls in two threads; the bad arguments, a
// product that fails or returns NaN, the cap on the products; storage
// failures.
#include <gtest/gtest.h>

#include <zentrova/takagi.h>
#include <zentrova/zcstkk.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "families.h"
#include "support/alloc_seam.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "takagi_k/hankel.h"

namespace {

const double kEps = std::numeric_limits<double>::epsilon() / 2;  // 2^-53
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kUnwritten = -7.25;
// Orthonormality of the returned W: max |W^H W - I| <= kOrth sqrt(eps).
// Every new basis vector is orthogonalized twice against the whole basis,
// so W is orthonormal to a few eps; the bound is the one promised.
const double kOrth = 10.0;

using Cd = std::complex<double>;

struct Sparse {
    std::vector<long long> colptr;
    std::vector<int> rowind;
    CVec values;
};

// The compressed columns of the dense symmetric A (n x n): 'L' or 'U' one
// triangle, 'A' both; entries of modulus zero left out.
Sparse compress(const CVec &A, int n, char uplo)
{
    Sparse s;
    s.colptr.push_back(0);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            if ((uplo == 'L' && i < j) || (uplo == 'U' && i > j))
                continue;
            const Complex z = A[i + static_cast<size_t>(n) * j];
            if (z.re == 0.0 && z.im == 0.0)
                continue;
            s.rowind.push_back(i);
            s.values.push_back(z);
        }
        s.colptr.push_back(static_cast<long long>(s.rowind.size()));
    }
    return s;
}

// A diagonal of well-separated values 1, 0.9, ... down the first entries
// and smaller ones after, with a symmetric random band of width 3 and size
// 0.02 around it: sparse, complex, its largest values separated by about
// 0.1.
CVec bandedSparse(int n, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec A(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i) {
        const double mod = i < 8 ? 1.0 - 0.1 * i : 0.2 * (1.0 + u(gen)) * 0.5;
        const double phase = 3.0 * u(gen);
        A[i + static_cast<size_t>(n) * i] = Complex{mod * std::cos(phase), mod * std::sin(phase)};
        for (int d = 1; d <= 3 && i + d < n; ++d) {
            const Complex z{0.02 * u(gen), 0.02 * u(gen)};
            A[i + d + static_cast<size_t>(n) * i] = z;
            A[i + static_cast<size_t>(n) * (i + d)] = z;
        }
    }
    return A;
}

// Samples of a few damped complex exponentials and noise:
// c_t = sum_r a_r exp((-d_r + i w_r) t) + noise_t.
CVec dampedSamples(long long count, int terms, double noise, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec c(static_cast<size_t>(count));
    std::vector<Cd> a(terms), z(terms);
    for (int r = 0; r < terms; ++r) {
        a[r] = Cd(1.0 + 0.5 * r, 0.3 * r);
        z[r] = std::exp(Cd(-0.002 * (r + 1), 0.4 + 0.9 * r));
    }
    for (long long t = 0; t < count; ++t) {
        Cd s(noise * u(gen), noise * u(gen));
        for (int r = 0; r < terms; ++r)
            s += a[r] * std::pow(z[r], static_cast<double>(t));
        c[static_cast<size_t>(t)] = Complex{s.real(), s.imag()};
    }
    return c;
}

// 2n - 1 samples of three damped complex exponentials, their damping
// scaled with n, and complex normal noise of 1e-3: the values after the
// third lie in a noise floor, close together (gaps near 1e-5 sigma_1).
CVec noiseFloorSamples(int n)
{
    const long long count = 2LL * n - 1;
    const double amplitude[] = {1.0, 0.6, 0.3}, damping[] = {2.0, 4.0, 1.0},
                 frequency[] = {0.35, 1.10, -2.20};
    std::mt19937_64 gen(2024);
    std::normal_distribution<double> z;
    CVec c(static_cast<size_t>(count));
    for (long long t = 0; t < count; ++t) {
        Cd s(1e-3 / std::sqrt(2.0) * z(gen), 0.0);
        s += Cd(0.0, 1e-3 / std::sqrt(2.0) * z(gen));
        for (int r = 0; r < 3; ++r)
            s += amplitude[r] *
                 std::exp(Cd(-damping[r] * static_cast<double>(t) / static_cast<double>(count),
                             frequency[r] * static_cast<double>(t)));
        c[static_cast<size_t>(t)] = Complex{s.real(), s.imag()};
    }
    return c;
}

CVec hankelMatrix(const CVec &c, int n)
{
    CVec H(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            H[i + static_cast<size_t>(n) * j] = c[static_cast<size_t>(i) + j];
    return H;
}

// The dense operator of a callback call: Y = A X by a plain ZGEMM of the
// tests' own.
struct DenseUser {
    const CVec *A;
    int n;
    long long columns = 0;
};
int denseProduct(void *user, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy)
{
    auto *d = static_cast<DenseUser *>(user);
    d->columns += p;
    const CVec AX = gemm('N', 'N', n, p, n, d->A->data(), n, X, ldx);
    for (int j = 0; j < p; ++j)
        for (int i = 0; i < n; ++i)
            Y[i + static_cast<size_t>(ldy) * j] = AX[i + static_cast<size_t>(n) * j];
    return 0;
}

enum class Entry { Callback, Dense, Hankel, SparseL, SparseU, SparseA };

struct Result {
    std::vector<double> sigma, residual;
    CVec W;
    ZcstkkStats stats{};
    int info = -99;
};

// One call of the entry on the matrix A (and for Hankel its samples c).
Result run(Entry entry, const CVec &A, const CVec &c, int n, int k, const ZcstkkOptions *o, int ldw)
{
    Result r;
    r.sigma.assign(k, kUnwritten);
    r.residual.assign(k, kUnwritten);
    r.W.assign(static_cast<size_t>(ldw) * k, Complex{kUnwritten, 0.0});
    switch (entry) {
    case Entry::Callback: {
        DenseUser user{&A, n};
        zcstkk(&n, &k, denseProduct, &user, o, r.sigma.data(), r.W.data(), &ldw, r.residual.data(),
               &r.stats, &r.info);
        break;
    }
    case Entry::Dense:
        zcstkkDense(&n, &k, A.data(), &n, o, r.sigma.data(), r.W.data(), &ldw, r.residual.data(),
                    &r.stats, &r.info);
        break;
    case Entry::Hankel: {
        const long long nc = static_cast<long long>(c.size());
        zcstkkHankel(&n, &k, c.data(), &nc, o, r.sigma.data(), r.W.data(), &ldw, r.residual.data(),
                     &r.stats, &r.info);
        break;
    }
    default: {
        const char uplo = entry == Entry::SparseL ? 'L' : entry == Entry::SparseU ? 'U' : 'A';
        const Sparse s = compress(A, n, uplo);
        zcstkkSparse(&n, &k, &uplo, s.colptr.data(), s.rowind.data(), s.values.data(), o,
                     r.sigma.data(), r.W.data(), &ldw, r.residual.data(), &r.stats, &r.info);
        break;
    }
    }
    return r;
}

// The singular values of A by the dense factorization.
std::vector<double> denseValues(const CVec &A, int n)
{
    std::vector<double> s(n);
    const int zero = 0;
    int info = 0;
    zcstkf("N", &n, A.data(), &n, &zero, s.data(), nullptr, &n, nullptr, &info);
    EXPECT_EQ(info, 0);
    return s;
}

// ||A conj(w_j) - sigma_j w_j|| by the tests' own product.
std::vector<double> trueResiduals(const CVec &A, int n, const Result &r, int ldw)
{
    const int k = static_cast<int>(r.sigma.size());
    CVec Wc(static_cast<size_t>(n) * k);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < n; ++i) {
            const Complex w = r.W[i + static_cast<size_t>(ldw) * j];
            Wc[i + static_cast<size_t>(n) * j] = Complex{w.re, -w.im};
        }
    const CVec AW = gemm('N', 'N', n, k, n, A.data(), n, Wc.data(), n);
    std::vector<double> res(k);
    for (int j = 0; j < k; ++j) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) {
            const Complex a = AW[i + static_cast<size_t>(n) * j];
            const Complex w = r.W[i + static_cast<size_t>(ldw) * j];
            s += std::norm(Cd(a.re - r.sigma[j] * w.re, a.im - r.sigma[j] * w.im));
        }
        res[j] = std::sqrt(s);
    }
    return res;
}

// max |W^H W - I| / sqrt(eps) over the k columns of W (leading dim ldw).
double orthRatio(const CVec &W, int n, int k, int ldw)
{
    double worst = 0.0;
    for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b) {
            Cd s = 0.0;
            for (int i = 0; i < n; ++i) {
                const Complex x = W[i + static_cast<size_t>(ldw) * a];
                const Complex y = W[i + static_cast<size_t>(ldw) * b];
                s += std::conj(Cd(x.re, x.im)) * Cd(y.re, y.im);
            }
            worst = std::max(worst, std::abs(s - (a == b ? 1.0 : 0.0)));
        }
    return worst / std::sqrt(kEps);
}

struct Case {
    const char *name;
    Entry entry;
    int n, k, p;
    std::function<CVec(int)> samples;  // Hankel: 2n - 1 samples (empty for the others)
    std::function<CVec(int)> matrix;   // the others: the dense A
};

CVec prescribed(int n, const std::vector<double> &top, unsigned long long seed)
{
    // The largest values given, the rest spread over [0, 0.1 top.back()].
    std::vector<double> s(top);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 0.1 * top.back());
    while (static_cast<int>(s.size()) < n)
        s.push_back(u(gen));
    return families::withSingularValues(s, seed);
}

std::vector<double> geometric(int count, double first, double ratio)
{
    std::vector<double> s(count);
    for (int i = 0; i < count; ++i)
        s[i] = first * std::pow(ratio, i);
    return s;
}

// Rows print as their names (GoogleTest would dump their bytes).
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class TakagiK : public ::testing::TestWithParam<Case> {};

// The k values within 10 n eps sigma_1 of the dense factorization's, every
// residual (as returned, and as the tests' own product gives it) within
// tol sigma_1, W orthonormal to 10 sqrt(eps). The values bound is honest
// for well-separated values although tol is only sqrt(eps): a value's
// error is quadratic in its residual r, about r^2 / gap, and with
// r <= sqrt(eps) sigma_1 and gaps of at least a few hundredths of sigma_1
// that is a small multiple of eps sigma_1; where the gaps are smaller (a
// noise floor) the default tolerance waits for r^2 / gap as well. For a
// repeated value the gap is that to the rest of the values; a block of p at
// least its multiplicity finds its whole space (k orthonormal vectors with
// small residuals).
TEST_P(TakagiK, AgreesWithDense)
{
    const Case &c = GetParam();
    const int n = c.n, k = c.k, ldw = n + 3;
    CVec samples, A;
    if (c.entry == Entry::Hankel) {
        samples = c.samples(n);
        A = hankelMatrix(samples, n);
    } else {
        A = c.matrix(n);
    }
    ZcstkkOptions o;
    zcstkkDefaults(&o);
    o.p = c.p;
    o.seed = 2385;
    const Result r = run(c.entry, A, samples, n, k, &o, ldw);
    ASSERT_EQ(r.info, 0);
    EXPECT_EQ(r.stats.converged, k);
    const std::vector<double> ref = denseValues(A, n);
    const double tol = std::sqrt(kEps), s1 = ref[0];
    const std::vector<double> mine = trueResiduals(A, n, r, ldw);
    for (int j = 0; j < k; ++j) {
        EXPECT_LE(std::fabs(r.sigma[j] - ref[j]) / (n * kEps * s1), measures::kValues)
            << "value " << j;
        EXPECT_LE(r.residual[j], tol * s1) << "residual " << j;
        // The returned residual is the true one: the tests' product agrees
        // to its own rounding.
        EXPECT_LE(std::fabs(r.residual[j] - mine[j]) / (n * kEps * s1), measures::kValues)
            << "residual " << j;
        if (j > 0) {
            EXPECT_GE(r.sigma[j - 1], r.sigma[j]);
        }
    }
    EXPECT_LE(r.stats.maxResidual, tol);
    EXPECT_LE(orthRatio(r.W, n, k, ldw), kOrth);
    // The last row of each column is not touched (ldw > n).
    for (int j = 0; j < k; ++j)
        EXPECT_EQ(r.W[n + static_cast<size_t>(ldw) * j].re, kUnwritten);
    // The counts: the final check's k columns and at least the basis.
    EXPECT_GE(r.stats.products, k + k);
    EXPECT_GE(r.stats.calls, 2);
}

CVec repeatedMatrix(int n)
{
    // 1 three times, 0.6 twice, then 0.4, 0.3: multiplicities up to p = 3.
    return prescribed(n, {1.0, 1.0, 1.0, 0.6, 0.6, 0.4, 0.3}, 77);
}

const Case kCases[] = {
    {"dense_random", Entry::Dense, 200, 6, 1, nullptr,
     [](int n) { return prescribed(n, geometric(8, 1.0, 0.85), 11); }},
    {"callback_block", Entry::Callback, 160, 5, 2, nullptr,
     [](int n) { return prescribed(n, geometric(6, 2.5, 0.8), 12); }},
    {"callback_small_n", Entry::Callback, 12, 3, 2, nullptr,
     [](int n) { return prescribed(n, geometric(4, 1.0, 0.7), 13); }},
    {"hankel_odd", Entry::Hankel, 151, 4, 1,
     [](int n) { return dampedSamples(2LL * n - 1, 4, 1e-3, 21); }, nullptr},
    {"hankel_even", Entry::Hankel, 256, 5, 2,
     [](int n) { return dampedSamples(2LL * n - 1, 5, 1e-3, 22); }, nullptr},
    // Seven of the ten values in the noise floor: with the residuals alone
    // at sqrt(eps) sigma_1 the last was off by 18 n eps sigma_1.
    {"hankel_noise_floor", Entry::Hankel, 800, 10, 1, noiseFloorSamples, nullptr},
    {"sparse_lower", Entry::SparseL, 300, 5, 1, nullptr, [](int n) { return bandedSparse(n, 31); }},
    {"sparse_upper", Entry::SparseU, 300, 5, 1, nullptr, [](int n) { return bandedSparse(n, 32); }},
    {"sparse_both", Entry::SparseA, 250, 6, 2, nullptr, [](int n) { return bandedSparse(n, 33); }},
    {"repeated_p3", Entry::Dense, 200, 7, 3, nullptr, repeatedMatrix},
    {"repeated_p3_callback", Entry::Callback, 120, 5, 3, nullptr, repeatedMatrix},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TakagiK, ::testing::ValuesIn(kCases), names::ByName{});

// The 5-point Laplacian of a g x g grid plus the complex diagonal u - i v / 2
// (u, v uniform in [0, 1)): complex symmetric, its largest values the
// clustered top of a Laplacian.
CVec gridLaplacian(int g, unsigned long long seed)
{
    const int n = g * g;
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    CVec A(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    auto at = [&A, n](int i, int j) -> Complex & { return A[i + static_cast<size_t>(n) * j]; };
    for (int x = 0; x < g; ++x)
        for (int y = 0; y < g; ++y) {
            const int i = x * g + y;
            const double re = u(gen), im = u(gen);
            at(i, i) = Complex{4.0 + re, -0.5 * im};
            if (y + 1 < g)
                at(i, i + 1) = at(i + 1, i) = Complex{-1.0, 0.0};
            if (x + 1 < g)
                at(i, i + g) = at(i + g, i) = Complex{-1.0, 0.0};
        }
    return A;
}

// A random complex symmetric matrix with normal parts, ||A|| about 21 at
// n = 60.
CVec normalSymmetric(int n, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> z;
    CVec A(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            const double re = z(gen), im = z(gen);
            A[i + static_cast<size_t>(n) * j] = A[j + static_cast<size_t>(n) * i] = Complex{re, im};
        }
    return A;
}

struct BasisCase {
    const char *name;
    Entry entry;
    int n, k, p, m;
    double tol;  // 0: the default
    unsigned long long seed;
    int info;  // expected: 0, or ZCSTKK_STAGNATED
    std::function<CVec(int)> matrix;
};

void PrintTo(const BasisCase &c, std::ostream *os) { *os << c.name; }

class TakagiKBasis : public ::testing::TestWithParam<BasisCase> {};

// Spectra that take many restarts or end in breakdowns: W orthonormal to
// working accuracy (basisRatio, the call's m), no value above ||A||, and
// where the call converged every value within 10 n eps sigma_1 of the
// dense one. A tolerance below the rounding floor ends as a stagnation
// (not at the cap, which would be no help), still with the basis intact:
// before both passes were kept, the random case below returned sigma_1 =
// 162 for ||A|| = 21 with a cap of 13000 products.
TEST_P(TakagiKBasis, StaysOrthonormal)
{
    const BasisCase &c = GetParam();
    const int n = c.n, k = c.k;
    const CVec A = c.matrix(n);
    ZcstkkOptions o;
    zcstkkDefaults(&o);
    o.p = c.p;
    o.m = c.m;
    o.tol = c.tol;
    o.seed = c.seed;
    const Result r = run(c.entry, A, {}, n, k, &o, n);
    ASSERT_EQ(r.info, c.info);
    const std::vector<double> ref = denseValues(A, n);
    const double s1 = ref[0];
    EXPECT_TRUE(measures::basisOrthonormal(measures::basisRatio(r.W.data(), n, k, n, c.m)));
    EXPECT_LE((r.sigma[0] - s1) / (n * kEps * s1), measures::kValues);
    if (c.info == 0) {
        EXPECT_EQ(r.stats.converged, k);
        for (int j = 0; j < k; ++j)
            EXPECT_TRUE(measures::valuesAgree(std::fabs(r.sigma[j] - ref[j]) / (n * kEps * s1)))
                << "value " << j;
    } else {
        // Stagnation: far fewer products than the default cap of 500 m.
        EXPECT_LT(r.stats.products, 50LL * c.m);
        EXPECT_LT(r.stats.converged, k);
    }
}

const BasisCase kBasisCases[] = {
    {"grid_laplacian", Entry::SparseL, 256, 5, 1, 12, 0.0, 1, 0,
     [](int n) { return gridLaplacian(static_cast<int>(std::lround(std::sqrt(n))), 41); }},
    {"grid_laplacian_block", Entry::SparseA, 400, 6, 2, 20, 0.0, 2, 0,
     [](int n) { return gridLaplacian(static_cast<int>(std::lround(std::sqrt(n))), 42); }},
    {"clustered_top", Entry::Callback, 200, 4, 1, 14, 0.0, 3, 0,
     [](int n) {
         return prescribed(n, {1.0, 1.0 - 1e-4, 1.0 - 2e-4, 1.0 - 3e-4, 1.0 - 4e-4, 0.5}, 43);
     }},
    {"repeated_block", Entry::Dense, 150, 5, 3, 15, 0.0, 4, 0, repeatedMatrix},
    {"rank_deficient", Entry::Callback, 120, 6, 2, 16, 0.0, 5, 0,
     [](int n) {
         std::vector<double> s(n, 0.0);
         s[0] = 1.0;
         s[1] = 0.7;
         s[2] = 0.7;
         return families::withSingularValues(s, 44);
     }},
    {"below_rounding_floor", Entry::Callback, 60, 3, 1, 26, 1e-16, 1, ZCSTKK_STAGNATED,
     [](int n) { return normalSymmetric(n, 2); }},
};

INSTANTIATE_TEST_SUITE_P(Spectra, TakagiKBasis, ::testing::ValuesIn(kBasisCases), names::ByName{});

// Entries near overflow and underflow, of a dense matrix and of Hankel
// samples: the values scale, the residuals and orthogonality hold, nothing
// overflows.
TEST(TakagiKScale, FarFromOne)
{
    const int n = 120, k = 4, ldw = n;
    const CVec base = prescribed(n, geometric(5, 1.0, 0.8), 41);
    for (int e : {900, -900, 1000}) {
        CVec A(base);
        for (Complex &z : A)
            z = Complex{std::ldexp(z.re, e), std::ldexp(z.im, e)};
        const Result r = run(Entry::Dense, A, {}, n, k, nullptr, ldw);
        ASSERT_EQ(r.info, 0) << "2^" << e;
        const std::vector<double> ref = denseValues(base, n);
        for (int j = 0; j < k; ++j) {
            EXPECT_LE(std::fabs(std::ldexp(r.sigma[j], -e) - ref[j]) / (n * kEps * ref[0]),
                      measures::kValues)
                << "2^" << e << " value " << j;
            EXPECT_LE(r.residual[j], std::sqrt(kEps) * r.sigma[0]) << "2^" << e;
        }
        EXPECT_LE(orthRatio(r.W, n, k, ldw), kOrth) << "2^" << e;
    }
    // Samples near overflow and underflow: the transforms run on the
    // samples scaled to near 1.
    const CVec c = dampedSamples(2LL * n - 1, 4, 1e-3, 42);
    const std::vector<double> ref = denseValues(hankelMatrix(c, n), n);
    for (int e : {1000, -1000}) {
        CVec ce(c);
        for (Complex &z : ce)
            z = Complex{std::ldexp(z.re, e), std::ldexp(z.im, e)};
        const Result r = run(Entry::Hankel, {}, ce, n, k, nullptr, ldw);
        ASSERT_EQ(r.info, 0) << "2^" << e;
        for (int j = 0; j < k; ++j) {
            EXPECT_LE(std::fabs(std::ldexp(r.sigma[j], -e) - ref[j]) / (n * kEps * ref[0]),
                      measures::kValues)
                << "Hankel 2^" << e << " value " << j;
            EXPECT_LE(r.residual[j], std::sqrt(kEps) * r.sigma[0]) << "Hankel 2^" << e;
        }
    }
}

// The Hankel product by FFT against the dense Hankel product, over odd and
// even orders, one column and blocks, batches narrower than the block.
TEST(TakagiKHankel, ProductAgreesWithDense)
{
    struct Shape {
        int n, p, batch;
    };
    for (const Shape s : {Shape{1, 1, 1}, Shape{2, 1, 1}, Shape{7, 3, 3}, Shape{8, 4, 3},
                          Shape{33, 2, 1}, Shape{100, 5, 2}}) {
        const int n = s.n, p = s.p;
        const CVec c = dampedSamples(2LL * n - 1, 3, 0.5, 50 + n);
        const CVec H = hankelMatrix(c, n);
        const CVec X = randomOrthonormal(n, p, 60 + n);
        zentrova::HankelProduct h;
        ASSERT_EQ(zentrova::hankelInit(&h, n, c.data(), s.batch), 0);
        EXPECT_GE(h.L, 2 * n - 1);
        const int ldy = n + 1;
        CVec Y(static_cast<size_t>(ldy) * p, Complex{kUnwritten, 0.0});
        EXPECT_EQ(zentrova::hankelApply(&h, n, p, X.data(), n, Y.data(), ldy), 0);
        zentrova::hankelFree(&h);
        const CVec ref = gemm('N', 'N', n, p, n, H.data(), n, X.data(), n);
        double err = 0.0;
        for (int j = 0; j < p; ++j) {
            for (int i = 0; i < n; ++i) {
                const Complex a = Y[i + static_cast<size_t>(ldy) * j];
                const Complex b = ref[i + static_cast<size_t>(n) * j];
                err += std::norm(Cd(a.re - b.re, a.im - b.im));
            }
            EXPECT_EQ(Y[n + static_cast<size_t>(ldy) * j].re, kUnwritten);
        }
        EXPECT_LE(measures::roundingRatio(std::sqrt(err), frob(H.data(), H.size()), n),
                  measures::kUnitary)
            << "n " << n << " p " << p;
    }
}

// The transform lengths: at least the target, of the factors 2, 3, 5, 7,
// and the smallest such.
TEST(TakagiKHankel, Lengths)
{
    EXPECT_EQ(zentrova::hankelLength(1), 1);
    EXPECT_EQ(zentrova::hankelLength(11), 12);
    EXPECT_EQ(zentrova::hankelLength(13), 14);
    EXPECT_EQ(zentrova::hankelLength(17), 18);
    EXPECT_EQ(zentrova::hankelLength(199999), 200000);
    EXPECT_EQ(zentrova::hankelLength(1999999), 2000000);
}

// Samples after the first 2n - 1 are not read: NaN there changes nothing,
// bit for bit.
TEST(TakagiKHankel, ExtraSamplesNotRead)
{
    const int n = 90, k = 3;
    CVec c = dampedSamples(2LL * n - 1, 3, 1e-3, 70);
    const Result a = run(Entry::Hankel, {}, c, n, k, nullptr, n);
    c.push_back(Complex{kNaN, kNaN});
    c.push_back(Complex{kNaN, 0.0});
    const Result b = run(Entry::Hankel, {}, c, n, k, nullptr, n);
    ASSERT_EQ(a.info, 0);
    ASSERT_EQ(b.info, 0);
    for (int j = 0; j < k; ++j)
        EXPECT_TRUE(sameBits(Complex{a.sigma[j], 0.0}, Complex{b.sigma[j], 0.0}));
}

// Two calls in two threads give what they give one after the other (the
// FFT plans made under the module's lock), bit for bit.
TEST(TakagiKHankel, TwoThreads)
{
    const int n = 200, k = 4;
    const CVec c1 = dampedSamples(2LL * n - 1, 4, 1e-3, 80);
    const CVec c2 = dampedSamples(2LL * n - 1, 3, 1e-3, 81);
    const Result s1 = run(Entry::Hankel, {}, c1, n, k, nullptr, n);
    const Result s2 = run(Entry::Hankel, {}, c2, n, k, nullptr, n);
    Result t1, t2;
    std::thread a([&] { t1 = run(Entry::Hankel, {}, c1, n, k, nullptr, n); });
    std::thread b([&] { t2 = run(Entry::Hankel, {}, c2, n, k, nullptr, n); });
    a.join();
    b.join();
    ASSERT_EQ(s1.info, 0);
    ASSERT_EQ(s2.info, 0);
    for (int j = 0; j < k; ++j) {
        EXPECT_TRUE(sameBits(Complex{s1.sigma[j], 0.0}, Complex{t1.sigma[j], 0.0}));
        EXPECT_TRUE(sameBits(Complex{s2.sigma[j], 0.0}, Complex{t2.sigma[j], 0.0}));
    }
}

// The bad arguments of every entry: one row per argument, the INFO, and
// nothing written.
struct BadCase {
    const char *name;
    int expected;
    std::function<int(double *sigma)> call;
};

const int kN = 40, kK = 3;

const CVec &goodMatrix()
{
    static const CVec A = prescribed(kN, geometric(4, 1.0, 0.7), 90);
    return A;
}
const CVec &goodSamples()
{
    static const CVec c = dampedSamples(2LL * kN - 1, 3, 1e-3, 91);
    return c;
}

int callbackCall(int n, int k, ZcstkkProduct product, const ZcstkkOptions *o, int ldw,
                 double *sigma)
{
    DenseUser user{&goodMatrix(), kN};
    CVec W(static_cast<size_t>(std::max(ldw, 1)) * std::max(k, 1));
    std::vector<double> res(std::max(k, 1));
    ZcstkkStats stats{};
    int info = 0;
    zcstkk(&n, &k, product, &user, o, sigma, W.data(), &ldw, res.data(), &stats, &info);
    return info;
}

int hankelCall(const CVec &c, long long nc, const ZcstkkOptions *o, int ldw, double *sigma)
{
    const int n = kN, k = kK;
    CVec W(static_cast<size_t>(std::max(ldw, 1)) * k);
    std::vector<double> res(k);
    int info = 0;
    zcstkkHankel(&n, &k, c.data(), &nc, o, sigma, W.data(), &ldw, res.data(), nullptr, &info);
    return info;
}

int sparseCall(const char *uplo, const Sparse &s, const ZcstkkOptions *o, int ldw, double *sigma)
{
    const int n = kN, k = kK;
    CVec W(static_cast<size_t>(std::max(ldw, 1)) * k);
    std::vector<double> res(k);
    int info = 0;
    zcstkkSparse(&n, &k, uplo, s.colptr.data(), s.rowind.data(), s.values.data(), o, sigma,
                 W.data(), &ldw, res.data(), nullptr, &info);
    return info;
}

int denseCall(const CVec &A, int lda, const ZcstkkOptions *o, int ldw, double *sigma)
{
    const int n = kN, k = kK;
    CVec W(static_cast<size_t>(std::max(ldw, 1)) * k);
    std::vector<double> res(k);
    int info = 0;
    zcstkkDense(&n, &k, A.data(), &lda, o, sigma, W.data(), &ldw, res.data(), nullptr, &info);
    return info;
}

ZcstkkOptions with(const std::function<void(ZcstkkOptions &)> &set)
{
    ZcstkkOptions o;
    zcstkkDefaults(&o);
    set(o);
    return o;
}

Sparse nonSymmetric()
{
    Sparse s = compress(goodMatrix(), kN, 'A');
    s.values[5].re += 1e-3;
    return s;
}

Sparse withEntry(char uplo, int row, int col)
{
    // An entry (row, col) put first into its column.
    Sparse s = compress(goodMatrix(), kN, uplo);
    s.rowind.insert(s.rowind.begin() + s.colptr[col], row);
    s.values.insert(s.values.begin() + s.colptr[col], Complex{0.5, 0.5});
    for (int j = col + 1; j <= kN; ++j)
        ++s.colptr[j];
    return s;
}

const BadCase kBad[] = {
    {"n_one", -1, [](double *s) { return callbackCall(1, 1, denseProduct, nullptr, 1, s); }},
    {"k_zero", -2, [](double *s) { return callbackCall(kN, 0, denseProduct, nullptr, kN, s); }},
    {"k_negative", -2,
     [](double *s) { return callbackCall(kN, -1, denseProduct, nullptr, kN, s); }},
    {"k_n", -2, [](double *s) { return callbackCall(kN, kN, denseProduct, nullptr, kN, s); }},
    {"product_null", -3, [](double *s) { return callbackCall(kN, kK, nullptr, nullptr, kN, s); }},
    {"p_negative", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.p = -1; });
         return callbackCall(kN, kK, denseProduct, &o, kN, s);
     }},
    {"p_beyond_n_minus_k", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.p = kN - kK + 1; });
         return callbackCall(kN, kK, denseProduct, &o, kN, s);
     }},
    {"m_below_k_plus_p", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) {
             x.p = 2;
             x.m = kK + 1;
         });
         return callbackCall(kN, kK, denseProduct, &o, kN, s);
     }},
    {"m_beyond_n", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.m = kN + 1; });
         return callbackCall(kN, kK, denseProduct, &o, kN, s);
     }},
    {"tol_negative", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.tol = -1e-8; });
         return callbackCall(kN, kK, denseProduct, &o, kN, s);
     }},
    {"tol_one", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.tol = 1.0; });
         return callbackCall(kN, kK, denseProduct, &o, kN, s);
     }},
    {"tol_nan", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.tol = kNaN; });
         return callbackCall(kN, kK, denseProduct, &o, kN, s);
     }},
    {"cap_negative", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.maxProducts = -1; });
         return callbackCall(kN, kK, denseProduct, &o, kN, s);
     }},
    {"ldw_below_n", -8,
     [](double *s) { return callbackCall(kN, kK, denseProduct, nullptr, kN - 1, s); }},
    {"hankel_nan_sample", -3,
     [](double *s) {
         CVec c = goodSamples();
         c[2 * kN - 2].im = kNaN;
         return hankelCall(c, 2 * kN - 1, nullptr, kN, s);
     }},
    {"hankel_few_samples", -4,
     [](double *s) { return hankelCall(goodSamples(), 2 * kN - 2, nullptr, kN, s); }},
    {"hankel_options", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.tol = 2.0; });
         return hankelCall(goodSamples(), 2 * kN - 1, &o, kN, s);
     }},
    {"hankel_ldw", -8,
     [](double *s) { return hankelCall(goodSamples(), 2 * kN - 1, nullptr, 1, s); }},
    {"sparse_uplo", -3,
     [](double *s) { return sparseCall("X", compress(goodMatrix(), kN, 'L'), nullptr, kN, s); }},
    {"sparse_colptr_start", -4,
     [](double *s) {
         Sparse x = compress(goodMatrix(), kN, 'L');
         x.colptr[0] = 1;
         return sparseCall("L", x, nullptr, kN, s);
     }},
    {"sparse_colptr_decreasing", -4,
     [](double *s) {
         Sparse x = compress(goodMatrix(), kN, 'L');
         x.colptr[3] = x.colptr[2] - 1;
         return sparseCall("L", x, nullptr, kN, s);
     }},
    {"sparse_row_outside", -5,
     [](double *s) {
         Sparse x = compress(goodMatrix(), kN, 'A');
         x.rowind[4] = kN;
         return sparseCall("A", x, nullptr, kN, s);
     }},
    {"sparse_lower_holds_upper", -5,
     [](double *s) { return sparseCall("L", withEntry('L', 1, 5), nullptr, kN, s); }},
    {"sparse_upper_holds_lower", -5,
     [](double *s) { return sparseCall("u", withEntry('U', 5, 1), nullptr, kN, s); }},
    {"sparse_not_symmetric", -6,
     [](double *s) { return sparseCall("A", nonSymmetric(), nullptr, kN, s); }},
    {"sparse_missing_mirror", -6,
     [](double *s) { return sparseCall("A", withEntry('A', 1, 5), nullptr, kN, s); }},
    {"sparse_nan_value", -6,
     [](double *s) {
         Sparse x = compress(goodMatrix(), kN, 'U');
         x.values[7].re = kNaN;
         return sparseCall("U", x, nullptr, kN, s);
     }},
    {"sparse_options", -7,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.p = -2; });
         return sparseCall("L", compress(goodMatrix(), kN, 'L'), &o, kN, s);
     }},
    {"sparse_ldw", -10,
     [](double *s) { return sparseCall("L", compress(goodMatrix(), kN, 'L'), nullptr, 0, s); }},
    {"dense_not_symmetric", -3,
     [](double *s) {
         CVec A = goodMatrix();
         A[1].re += 1e-3;
         return denseCall(A, kN, nullptr, kN, s);
     }},
    {"dense_lda", -4, [](double *s) { return denseCall(goodMatrix(), kN - 1, nullptr, kN, s); }},
    {"dense_options", -5,
     [](double *s) {
         const ZcstkkOptions o = with([](ZcstkkOptions &x) { x.m = 1; });
         return denseCall(goodMatrix(), kN, &o, kN, s);
     }},
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class TakagiKBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(TakagiKBad, Rejected)
{
    std::vector<double> sigma(kN, kUnwritten);
    EXPECT_EQ(GetParam().call(sigma.data()), GetParam().expected);
    for (double s : sigma)
        EXPECT_EQ(s, kUnwritten);
}

INSTANTIATE_TEST_SUITE_P(Arguments, TakagiKBad, ::testing::ValuesIn(kBad), names::ByName{});

// Products that fail: one that returns nonzero, one that returns NaN or
// infinity in Y, at its first call or later (also in the dense route of a
// small order): INFO 3 at once, sigma and the residuals not written.
struct Faulty {
    DenseUser dense;
    int failAtCall;
    int mode;  // 0: return 1; 1: NaN in Y; 2: infinity in Y
    int calls = 0;
};
int faultyProduct(void *user, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy)
{
    auto *f = static_cast<Faulty *>(user);
    ++f->calls;
    denseProduct(&f->dense, n, p, X, ldx, Y, ldy);
    if (f->calls < f->failAtCall)
        return 0;
    if (f->mode == 0)
        return 1;
    Y[n / 2].re = f->mode == 1 ? kNaN : std::numeric_limits<double>::infinity();
    return 0;
}

TEST(TakagiKFaults, ProductFails)
{
    for (int n : {kN, 8})
        for (int mode = 0; mode < 3; ++mode)
            for (int at : {1, 4}) {
                const CVec A = prescribed(n, geometric(4, 1.0, 0.7), 92);
                Faulty f{{&A, n}, at, mode};
                const int k = 2;
                std::vector<double> sigma(k, kUnwritten), res(k, kUnwritten);
                CVec W(static_cast<size_t>(n) * k);
                ZcstkkStats stats{};
                int info = 0;
                zcstkk(&n, &k, faultyProduct, &f, nullptr, sigma.data(), W.data(), &n, res.data(),
                       &stats, &info);
                EXPECT_EQ(info, 3) << "n " << n << " mode " << mode << " at " << at;
                EXPECT_EQ(f.calls, at) << "stopped at once";
                EXPECT_EQ(stats.calls, at);
                EXPECT_EQ(stats.converged, 0);
                for (int j = 0; j < k; ++j) {
                    EXPECT_EQ(sigma[j], kUnwritten);
                    EXPECT_EQ(res[j], kUnwritten);
                }
            }
}

// The progress function: called before every product with the columns
// multiplied so far, and a nonzero return stops the call at once with
// ZCSTKK_STOPPED, before any further product, sigma and the residuals not
// written, no pair counted as converged; in every entry and in the dense
// route of a small order. Without a stop, a call with the function gives
// the same bits as one without it.
struct Watch {
    long long stopAt;  // the report that asks to stop (1-based); 0: never
    std::vector<long long> seen;
};
int watchProgress(long long products, void *data)
{
    auto *w = static_cast<Watch *>(data);
    w->seen.push_back(products);
    return static_cast<long long>(w->seen.size()) == w->stopAt ? 1 : 0;
}

TEST(TakagiKFaults, ProgressStops)
{
    const int k = 2;
    for (int n : {kN, 8}) {
        const CVec A = prescribed(n, geometric(4, 1.0, 0.7), 94);
        CVec c = dampedSamples(2LL * n - 1, 3, 1e-3, 71);
        const CVec H = hankelMatrix(c, n);
        for (Entry entry : {Entry::Callback, Entry::Dense, Entry::Hankel, Entry::SparseL}) {
            const CVec &M = entry == Entry::Hankel ? H : A;
            ZcstkkOptions o;
            zcstkkDefaults(&o);
            Watch all{0, {}};
            o.progress = watchProgress;
            o.progressData = &all;
            const Result plain = run(entry, M, c, n, k, nullptr, n);
            const Result watched = run(entry, M, c, n, k, &o, n);
            ASSERT_EQ(plain.info, 0);
            ASSERT_EQ(watched.info, 0);
            ASSERT_EQ(static_cast<long long>(all.seen.size()), watched.stats.calls);
            EXPECT_EQ(all.seen.front(), 0);
            for (size_t i = 1; i < all.seen.size(); ++i)
                EXPECT_GT(all.seen[i], all.seen[i - 1]);
            for (int j = 0; j < k; ++j)
                EXPECT_TRUE(sameBits(Complex{plain.sigma[j], 0.0}, Complex{watched.sigma[j], 0.0}));
            for (long long at : {1LL, 3LL, watched.stats.calls}) {
                Watch stop{at, {}};
                o.progressData = &stop;
                const Result r = run(entry, M, c, n, k, &o, n);
                EXPECT_EQ(r.info, ZCSTKK_STOPPED) << "n " << n << " at " << at;
                EXPECT_EQ(static_cast<long long>(stop.seen.size()), at) << "no report after";
                EXPECT_EQ(r.stats.calls, at - 1) << "no product after the request";
                EXPECT_EQ(r.stats.converged, 0);
                for (int j = 0; j < k; ++j) {
                    EXPECT_EQ(r.sigma[j], kUnwritten);
                    EXPECT_EQ(r.residual[j], kUnwritten);
                }
            }
        }
    }
}

// The cap reached: INFO 2, the products within the cap plus the final k,
// the first stats->converged pairs meeting the tolerance by their true
// residuals and the rest not, W still orthonormal.
TEST(TakagiKFaults, CapReached)
{
    const int n = 300, k = 6, ldw = n;
    // A random matrix: its largest values lie close together, and many
    // restarts are needed (about 110 products).
    const CVec A = randomSymmetric(n, 93);
    ZcstkkOptions o;
    zcstkkDefaults(&o);
    o.maxProducts = 80;
    const Result r = run(Entry::Callback, A, {}, n, k, &o, ldw);
    ASSERT_EQ(r.info, 2);
    EXPECT_LE(r.stats.products, o.maxProducts + k);
    EXPECT_LT(r.stats.converged, k);
    const double tol = std::sqrt(kEps);
    const std::vector<double> mine = trueResiduals(A, n, r, ldw);
    for (int j = 0; j < k; ++j) {
        EXPECT_LE(std::fabs(r.residual[j] - mine[j]) / (n * kEps * r.sigma[0]), measures::kValues);
        if (j < r.stats.converged) {
            EXPECT_LE(r.residual[j], tol * r.sigma[0]);
        }
    }
    EXPECT_GT(r.residual[r.stats.converged], tol * r.sigma[0]);
    EXPECT_LE(orthRatio(r.W, n, k, ldw), kOrth);
    // Without the cap the same call converges.
    o.maxProducts = 0;
    EXPECT_EQ(run(Entry::Callback, A, {}, n, k, &o, ldw).info, 0);
}

// Storage failures: each allocation of a call in turn fails; INFO 1 and
// everything released; sigma not written.
TEST(TakagiKFaults, StorageFailures)
{
    const int n = 80, k = 3;
    const CVec c = dampedSamples(2LL * n - 1, 3, 1e-3, 94);
    const CVec A = hankelMatrix(c, n);
    for (Entry entry : {Entry::Hankel, Entry::SparseA, Entry::Dense}) {
        long long count = 0;
        {
            seam::Scope scope;
            EXPECT_EQ(run(entry, A, c, n, k, nullptr, n).info, 0);
            count = seam::allocations();
        }
        ASSERT_GT(count, 0);
        for (long i = 1; i <= count; ++i) {
            seam::Scope scope;
            // The tests' own vectors are not the library's: only its
            // allocations pass the seam.
            seam::failAt(i);
            const Result r = run(entry, A, c, n, k, nullptr, n);
            seam::failAt(0);
            EXPECT_EQ(r.info, 1) << "allocation " << i;
            EXPECT_EQ(seam::live(), 0) << "allocation " << i;
            EXPECT_EQ(r.sigma[0], kUnwritten);
        }
    }
}

// The seed: the same seed repeats the call bit for bit; another seed gives
// the same values to the tolerance.
TEST(TakagiKSeed, Repeatable)
{
    const int n = 150, k = 4;
    const CVec A = prescribed(n, geometric(5, 1.0, 0.8), 95);
    ZcstkkOptions o;
    zcstkkDefaults(&o);
    o.seed = 17;
    const Result a = run(Entry::Dense, A, {}, n, k, &o, n);
    const Result b = run(Entry::Dense, A, {}, n, k, &o, n);
    o.seed = 18;
    const Result c = run(Entry::Dense, A, {}, n, k, &o, n);
    ASSERT_EQ(a.info, 0);
    ASSERT_EQ(c.info, 0);
    for (int j = 0; j < k; ++j) {
        EXPECT_TRUE(sameBits(Complex{a.sigma[j], 0.0}, Complex{b.sigma[j], 0.0}));
        EXPECT_LE(std::fabs(a.sigma[j] - c.sigma[j]) / (n * kEps * a.sigma[0]), measures::kValues);
    }
    for (size_t i = 0; i < a.W.size(); ++i)
        EXPECT_TRUE(sameBits(a.W[i], b.W[i]));
}

// A zero matrix and one of rank below k: the Krylov space closes at once,
// fresh directions carry on; values 0 (or the rank's), residuals 0 to
// rounding, W orthonormal.
TEST(TakagiKBreakdown, ClosedSpaces)
{
    const int n = 100, k = 5;
    for (int rank : {0, 2}) {
        std::vector<double> s(n, 0.0);
        for (int i = 0; i < rank; ++i)
            s[i] = 1.0 - 0.3 * i;
        const CVec A = families::withSingularValues(s, 96);
        ZcstkkOptions o;
        zcstkkDefaults(&o);
        o.p = 2;
        const Result r = run(Entry::Callback, A, {}, n, k, &o, n);
        ASSERT_EQ(r.info, 0) << "rank " << rank;
        for (int j = 0; j < k; ++j) {
            const double expect = j < rank ? s[j] : 0.0;
            EXPECT_LE(std::fabs(r.sigma[j] - expect), measures::kValues * n * kEps) << rank;
            EXPECT_LE(r.residual[j], measures::kValues * n * kEps) << rank;
        }
        EXPECT_LE(orthRatio(r.W, n, k, n), kOrth) << "rank " << rank;
    }
}

}  // namespace
