// The pentadiagonal LU of the Takagi vectors (src/takagi/bandlu.h): the
// solve against the dense H - shift I built independently, over shifts away
// from, near and at an eigenvalue, and over orders 1, 2, 3 and larger; and
// the pivot floor, which keeps a solve at an exact eigenvalue finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/names.h"
#include "takagi/bandlu.h"

using namespace zentrova;

namespace {

const double kEps = std::numeric_limits<double>::epsilon() / 2;  // 2^-53
// A backward stable solve: ||(H - shift I) x - r|| / (N eps ||H - shift I||
// ||x||) is O(1) (partial pivoting on a band matrix, growth at most 2^4).
const double kRatio = 30.0;

struct System {
    int n;
    std::vector<Complex> a;
    std::vector<double> b;
};

System randomSystem(int n, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    System s{n, {}, {}};
    for (int k = 0; k < n; ++k)
        s.a.push_back(Complex{u(gen), u(gen)});
    for (int k = 0; k + 1 < n; ++k)
        s.b.push_back(std::fabs(u(gen)));
    return s;
}

// Dense H - shift I (N x N, column-major), straight from the definition
// H = [[R, S], [S, -R]] and the interleaving x_k -> 2k, y_k -> 2k+1.
std::vector<double> denseShifted(const System &s, double shift)
{
    const int n = s.n, N = 2 * n;
    std::vector<double> R(static_cast<size_t>(n) * n, 0.0), S(R);
    for (int k = 0; k < n; ++k) {
        R[k + static_cast<size_t>(k) * n] = s.a[k].re;
        S[k + static_cast<size_t>(k) * n] = s.a[k].im;
        if (k + 1 < n)
            R[k + 1 + static_cast<size_t>(k) * n] = R[k + static_cast<size_t>(k + 1) * n] = s.b[k];
    }
    std::vector<double> H(static_cast<size_t>(N) * N, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const size_t ij = i + static_cast<size_t>(j) * n;
            const double r = R[ij], t = S[ij];
            H[2 * static_cast<size_t>(i) + 2 * static_cast<size_t>(j) * N] = r;
            H[2 * i + 1 + static_cast<size_t>(2 * j + 1) * N] = -r;
            H[2 * static_cast<size_t>(i) + (2 * static_cast<size_t>(j) + 1) * N] = t;
            H[2 * i + 1 + static_cast<size_t>(2 * j) * N] = t;
        }
    for (int i = 0; i < N; ++i)
        H[i + static_cast<size_t>(i) * N] -= shift;
    return H;
}

struct Factors {
    std::vector<double> U, L;
    std::vector<int> piv;
    BandLU f;
    explicit Factors(int n)
        : U(static_cast<size_t>(BAND_LU_U) * 2 * static_cast<size_t>(n)),
          L(static_cast<size_t>(BAND_LU_L) * 2 * static_cast<size_t>(n)),
          piv(2 * static_cast<size_t>(n))
    {
        f.U = U.data();
        f.L = L.data();
        f.piv = piv.data();
    }
};

// ||(H - shift I) x - r||_2 / (N eps ||H - shift I||_F ||x||_2).
double solveRatio(const System &s, double shift, const std::vector<double> &r,
                  const std::vector<double> &x)
{
    const int N = 2 * s.n;
    const std::vector<double> H = denseShifted(s, shift);
    double res = 0.0, normH = 0.0, normX = 0.0;
    for (int i = 0; i < N; ++i) {
        double z = -r[i];
        for (int j = 0; j < N; ++j)
            z += H[i + static_cast<size_t>(j) * N] * x[j];
        res += z * z;
        normX += x[i] * x[i];
    }
    for (double h : H)
        normH += h * h;
    return std::sqrt(res) / (N * kEps * std::sqrt(normH) * std::sqrt(normX));
}

struct Case {
    const char *name;
    int n;
    double shift;
    bool atFirstEntry;  // shift = Re a_1 instead: H - shift I starts with an exact 0
};

const Case kCases[] = {
    {"order1", 1, 0.3, false},
    {"order2", 2, -0.7, false},
    {"order3", 3, 0.11, false},
    {"order40", 40, 0.5, false},
    {"order40ZeroShift", 40, 0.0, false},
    {"order40Outside", 40, 5.0, false},
    {"order40PivotNeeded", 40, 0.0, true},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class BandLuSolve : public ::testing::TestWithParam<Case> {};

TEST_P(BandLuSolve, BackwardStableAgainstTheDenseMatrix)
{
    const Case &c = GetParam();
    const System s = randomSystem(c.n, 9000 + c.n);
    const double shift = c.atFirstEntry ? s.a[0].re : c.shift;
    Factors fac(c.n);
    bandLuFactor(c.n, s.a.data(), s.b.data(), shift, 0.0, fac.f);
    std::mt19937_64 gen(9100 + c.n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> r(2 * static_cast<size_t>(c.n));
    for (double &v : r)
        v = u(gen);
    std::vector<double> x = r;
    bandLuSolve(fac.f, x.data());
    EXPECT_LE(solveRatio(s, shift, r, x), kRatio);
}

INSTANTIATE_TEST_SUITE_P(Cases, BandLuSolve, ::testing::ValuesIn(kCases), names::ByName());

// At an exact eigenvalue (a diagonal T: H - shift I has an exact zero
// pivot) the floor keeps the solve finite and the result is dominated by
// the eigenvector: the x_1 coordinate for shift = |a_1| with a_1 real.
TEST(BandLuPivotFloor, ExactEigenvalueGivesFiniteHugeGrowth)
{
    const System s{3, {{0.75, 0.0}, {-0.25, 0.5}, {0.125, -0.375}}, {0.0, 0.0}};
    Factors fac(3);
    const double pivmin = kEps;
    bandLuFactor(3, s.a.data(), s.b.data(), 0.75, pivmin, fac.f);
    std::vector<double> x(6, 1.0);
    bandLuSolve(fac.f, x.data());
    for (double v : x)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(std::fabs(x[0]), 1.0 / pivmin, 1.0 / pivmin * 1e-12);
    for (int i = 1; i < 6; ++i)
        EXPECT_LT(std::fabs(x[i]), 10.0) << "coordinate " << i;
}

}  // namespace
