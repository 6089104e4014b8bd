// Lanczos stage: set-up and its failures, the iteration on handed-over block
// tridiagonal matrices (random, real, closing early), the interval search
// and the reorthogonalization passes, and the iteration dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "support/alloc_seam.h"
#include "support/allocations.h"
#include "support/capture.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "zcstrd/lantri.h"
#include "zcstrd/tbtimes.h"
#include "zcstrd/tridiag.h"

using namespace zentrova;

namespace {

const double kEps = std::numeric_limits<double>::epsilon() / 2;  // 2^-53, as machEps

double magSq(const Complex &z) { return z.re * z.re + z.im * z.im; }

// T_b as the block stage leaves it: nb diagonal blocks (complex symmetric)
// and nb-1 subdiagonal blocks (upper triangular), each s x s column-major.
struct BlockTri {
    int n, s;
    std::vector<CVec> M, B;

    int nb() const { return n / s; }

    CVec dense() const
    {
        CVec T(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
        auto at = [&](int i, int j) -> Complex & { return T[i + static_cast<size_t>(j) * n]; };
        for (int k = 0; k < nb(); ++k)
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < s; ++i) {
                    at(k * s + i, k * s + j) = M[k][i + j * s];
                    if (k + 1 < nb()) {
                        at((k + 1) * s + i, k * s + j) = B[k][i + j * s];
                        at(k * s + j, (k + 1) * s + i) = B[k][i + j * s];
                    }
                }
        return T;
    }
};

BlockTri randomBlockTri(int n, int s, bool real, unsigned long long seed, double scale = 1.0)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto draw = [&] { return Complex{scale * u(gen), real ? 0.0 : scale * u(gen)}; };
    BlockTri T{n, s, {}, {}};
    for (int k = 0; k < n / s; ++k) {
        CVec M(static_cast<size_t>(s) * s);
        for (int j = 0; j < s; ++j)
            for (int i = 0; i <= j; ++i)
                M[i + j * s] = M[j + i * s] = draw();
        T.M.push_back(M);
        if (k + 1 < n / s) {
            CVec B(static_cast<size_t>(s) * s, Complex{0.0, 0.0});
            for (int j = 0; j < s; ++j)
                for (int i = 0; i <= j; ++i)
                    B[i + j * s] = draw();
            T.B.push_back(B);
        }
    }
    return T;
}

// diag(X, X): the Krylov space of (u, u) is {(v, v)}, of half the order.
BlockTri doubled(const BlockTri &X)
{
    BlockTri T{2 * X.n, X.s, X.M, X.B};
    T.M.insert(T.M.end(), X.M.begin(), X.M.end());
    T.B.push_back(CVec(static_cast<size_t>(X.s) * X.s, Complex{0.0, 0.0}));
    T.B.insert(T.B.end(), X.B.begin(), X.B.end());
    return T;
}

BlockTri scaledIdentity(int n, int s, Complex c)
{
    BlockTri T{n, s, {}, {}};
    CVec M(static_cast<size_t>(s) * s, Complex{0.0, 0.0});
    for (int i = 0; i < s; ++i)
        M[i + i * s] = c;
    T.M.assign(n / s, M);
    T.B.assign(n / s - 1, CVec(static_cast<size_t>(s) * s, Complex{0.0, 0.0}));
    return T;
}

// Values the stage must overwrite (or, past an early end, zero).
const Complex kUnwritten{7.25, -3.5};

// Builds the state the block stage hands over (records Q, M, B and the
// block tables, all from memAlloc as the stage's teardown expects) around
// the test's own P, a and b; TearDown releases whatever is left, so a
// failing case cannot leak into the next.
class LanTriTest : public ::testing::Test {
protected:
    CVec P, a;
    std::vector<double> b;

    void handOver(const BlockTri &T)
    {
        const int n = T.n, s = T.s, nb = T.nb();
        P.assign(static_cast<size_t>(n) * n, kUnwritten);
        a.assign(n, kUnwritten);
        b.assign(n > 1 ? n - 1 : 1, kUnwritten.re);
        tri.n = n;
        tri.blkSize = s;
        tri.eps = machEps();
        tri.P = P.data();
        tri.a_m = a.data();
        tri.b_m = b.data();
        tri.Q = memAllocArray<ZMatrix>(1);
        *tri.Q = ZMatrix{nullptr, n, n};
        tri.M = memAllocArray<ZMatrix>(1);
        *tri.M = ZMatrix{nullptr, s, s};
        tri.B = memAllocArray<ZMatrix>(1);
        *tri.B = ZMatrix{nullptr, s, s};
        tri.M_m = memAllocArray<Complex *>(nb);
        for (int k = 0; k < nb; ++k) {
            tri.M_m[k] = memAllocArray<Complex>(s, s);
            std::copy(T.M[k].begin(), T.M[k].end(), tri.M_m[k]);
        }
        tri.B_m = memAllocArray<Complex *>(nb - 1);
        for (int k = 0; k < nb - 1; ++k) {
            tri.B_m[k] = memAllocArray<Complex>(s, s);
            std::copy(T.B[k].begin(), T.B[k].end(), tri.B_m[k]);
        }
    }

    void TearDown() override
    {
        lanTriFree();
        tri.blocked = false;
        tri.P = tri.a_m = nullptr;
        tri.b_m = nullptr;
    }

    static void expectAllReleased()
    {
        EXPECT_EQ(seam::live(), 0);
        EXPECT_EQ(tri.Q, nullptr);
        EXPECT_EQ(tri.M, nullptr);
        EXPECT_EQ(tri.B, nullptr);
        EXPECT_EQ(tri.M_m, nullptr);
        EXPECT_EQ(tri.B_m, nullptr);
        const LanTriView v = lanTriView();
        EXPECT_EQ(v.wCur_m, nullptr);
        EXPECT_EQ(v.wOld_m, nullptr);
        EXPECT_EQ(v.r_m, nullptr);
        EXPECT_EQ(v.up, nullptr);
        EXPECT_EQ(v.low, nullptr);
    }

    // The ratios of the reduction of T_b over the first k columns of P, T_k
    // the tridiagonal matrix of a_1..a_k, b_1..b_(k-1).
    measures::Ratios ratios(const BlockTri &T, int k) const
    {
        const CVec Tb = T.dense();
        return measures::tridiagonalRatios(Tb.data(), P.data(), T.n, k, a.data(), b.data());
    }
};

// ---------------------------------------------------------------------------
// Set-up failures: every allocation of lanTriInit, in order.

const std::vector<std::string> &initLines()
{
    static const std::vector<std::string> lines = allocs::lanTriInitLines();
    return lines;
}

struct Shape {
    int n, s;
};

class LanTriInitFailure : public LanTriTest,
                          public ::testing::WithParamInterface<std::tuple<Shape, int>> {};

TEST_P(LanTriInitFailure, PrintsItsLineAndReleasesEverything)
{
    const Shape sh = std::get<0>(GetParam());
    const int step = std::get<1>(GetParam());
    seam::Scope scope;
    handOver(randomBlockTri(sh.n, sh.s, false, 11));
    seam::failAt(step);
    int rc = 0;
    const std::string out = captureStdout([&] { rc = lanTriInit(); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, initLines()[step - 1]);
    expectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, LanTriInitFailure,
    ::testing::Combine(::testing::Values(Shape{8, 2}, Shape{3, 3}),
                       ::testing::Range(1, static_cast<int>(initLines().size()) + 1)),
    [](const auto &info) {
        const Shape sh = std::get<0>(info.param);
        return "n" + std::to_string(sh.n) + "s" + std::to_string(sh.s) + "_" +
               names::allocationName(initLines()[std::get<1>(info.param) - 1]);
    });

// ---------------------------------------------------------------------------
// The reduction of a random T_b.

struct RunCase {
    int n, s;
    bool real;             // real M and B blocks
    bool blocked = false;  // the blocked kernels: the product over the band copy
};

class LanTriRun : public LanTriTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(LanTriRun, UnitaryVectorsAndTridiagonalProjection)
{
    const RunCase c = GetParam();
    const int n = c.n;
    const BlockTri T = randomBlockTri(n, c.s, c.real, 1000 + 7 * n + c.s);
    const int seed[4] = {5, 77, 1234, 2 * n + 1};
    randSetSeed(seed);
    seam::Scope scope;
    handOver(T);
    tri.blocked = c.blocked;
    ASSERT_EQ(lanTriInit(), 0);

    const LanTriView v0 = lanTriView();
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(magSq(v0.wCur_m[i]) == 0.0 && magSq(v0.wOld_m[i]) == 0.0) << i;
        EXPECT_EQ(v0.up[i], 1);
        EXPECT_EQ(v0.low[i], 1);
    }

    // The first Lanczos vector is (1, ..., 1)/sqrt(n), whatever T_b; its
    // norm comes from a scaled sum of squares, good to a few ulps.
    lanTriStart();
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(P[i].re, 1.0 / std::sqrt(double(n)), 4 * kEps / std::sqrt(double(n)));
        EXPECT_EQ(P[i].im, 0.0);
    }

    // The product with T_b (block row by block row, or over the band copy)
    // against the dense T_b: each element is a sum of at most 3s products,
    // rounded to ~3s eps.
    lanTriMatVec();
    const CVec Tb = T.dense();
    const CVec cp = conjOf(P.data(), n);
    CVec ref = gemm('N', 'N', n, 1, n, Tb.data(), n, cp.data(), n);
    for (int i = 0; i < n; ++i) {
        ref[i].re -= v0.r_m[i].re;
        ref[i].im -= v0.r_m[i].im;
    }
    const double normT = frob(Tb.data(), static_cast<long long>(Tb.size()));
    EXPECT_TRUE(measures::rounding(measures::roundingRatio(frob(ref.data(), n), normT, c.s)));

    // The iteration allocates nothing: every allocation from here on fails.
    seam::failAfter(0);
    EXPECT_EQ(lanTri(), 0);
    seam::failAt(0);
    EXPECT_EQ(lanTriCounters().order, n);

    EXPECT_TRUE(measures::reductionSound(ratios(T, n)));
    for (int k = 0; k < n - 1; ++k)
        EXPECT_GE(b[k], 0.0) << k;

    // With real blocks conj(p_k) = p_k throughout, and every a_k and p_k is
    // real: no operation of the recurrence makes an imaginary part.
    if (c.real) {
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(a[k].im, 0.0) << k;
        for (const Complex &z : P)
            ASSERT_EQ(z.im, 0.0);
    }

    lanTriFree();
    expectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LanTriRun,
    ::testing::Values(RunCase{1, 1, false}, RunCase{1, 1, true},  // one element
                      RunCase{2, 1, false},                       // two blocks of order 1
                      RunCase{2, 2, false}, RunCase{3, 1, false}, RunCase{3, 3, true},  // one block
                      RunCase{8, 1, false}, RunCase{8, 2, true}, RunCase{8, 4, false},
                      RunCase{8, 8, false}, RunCase{64, 1, false}, RunCase{64, 4, true},
                      RunCase{64, 16, false}, RunCase{64, 64, false}, RunCase{256, 1, false},
                      RunCase{256, 16, false}, RunCase{512, 8, false},
                      // The band product: order 1, one block, s = 1, odd s
                      // (a column length left over by its pairs), real blocks.
                      RunCase{1, 1, false, true}, RunCase{3, 3, true, true},
                      RunCase{8, 1, false, true}, RunCase{15, 5, false, true},
                      RunCase{64, 64, false, true}, RunCase{64, 4, true, true},
                      RunCase{189, 7, false, true}, RunCase{256, 16, false, true}),
    [](const auto &info) {
        return "n" + std::to_string(info.param.n) + "s" + std::to_string(info.param.s) +
               (info.param.real ? "_real" : "") + (info.param.blocked ? "_blocked" : "");
    });

// A process that holds rows first .. last-1 of the Lanczos vectors forms
// only those rows of the band product: each must be the full product's, bit
// for bit, wherever the range sits against the band (at either end, within s
// of an end, one row, no rows), and nothing outside the range and its s rows
// of scratch on either side may be touched.
TEST(BandRows, AgreeBitForBitWithTheWholeProduct)
{
    const int n = 60, s = 6;
    const BlockTri T = randomBlockTri(n, s, false, 31);
    std::vector<const Complex *> M, B;
    for (const CVec &m : T.M)
        M.push_back(m.data());
    for (const CVec &b : T.B)
        B.push_back(b.data());
    CVec band(bandElements(n, s));
    bandFromBlocks(n / s, s, M.data(), B.data(), band.data());
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec x(n), whole(n);
    for (Complex &z : x)
        z = Complex{u(gen), u(gen)};
    bandTimesConj(n, s, band.data(), x.data(), whole.data());

    const std::pair<int, int> ranges[] = {{0, n},   {0, 1},   {0, 4},   {3, 17}, {6, 12},
                                          {25, 26}, {30, 30}, {50, 57}, {55, n}, {n - 1, n}};
    for (const auto &[first, last] : ranges) {
        CVec y(n + 2, kUnwritten);  // one guard element either side
        bandTimesConjRows(n, s, band.data(), x.data(), first, last, y.data() + 1);
        for (int i = first; i < last; ++i) {
            EXPECT_TRUE(sameBits(y[i + 1], whole[i]))
                << "rows " << first << " .. " << last << ", row " << i;
        }
        for (int i = -1; i <= n; ++i) {
            if (i < first - s || i >= last + s) {
                EXPECT_EQ(y[i + 1].re, kUnwritten.re) << "rows " << first << " .. " << last << ", "
                                                      << "touched row " << i;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Closing: a T_b whose Krylov space from p_1 closes before order n. The
// recurrence goes on with b_k = 0 and a fresh direction, to the full order.

struct EarlyCase {
    const char *name;
    BlockTri T;
    int order;  // the order at which the space closes
};

class LanTriEarlyEnd : public LanTriTest, public ::testing::WithParamInterface<int> {};

std::vector<EarlyCase> makeEarlyCases()
{
    const Complex c{0.75, -0.5};
    // diag(X, X) with X scaled by 2^-10: the residual at closure is of
    // rounding size eps ||X||; the test relative to ||T_b|| sees it at any
    // scale.
    const double small = std::ldexp(1.0, -10);
    return {
        {"cI_s1", scaledIdentity(16, 1, c), 1},
        {"cI_s4", scaledIdentity(16, 4, c), 1},
        {"cI_oneBlock", scaledIdentity(16, 16, c), 1},
        {"doubled_s4", doubled(randomBlockTri(8, 4, false, 21, small)), 8},
        {"doubled_s2", doubled(randomBlockTri(6, 2, false, 22, small)), 6},
        {"doubled_oneBlock", doubled(randomBlockTri(8, 8, false, 23, small)), 8},
    };
}

const std::vector<EarlyCase> &early()
{
    static const std::vector<EarlyCase> cases = makeEarlyCases();
    return cases;
}

TEST_P(LanTriEarlyEnd, ContinuesWithAFreshDirectionWhereTheSpaceCloses)
{
    const EarlyCase &c = early()[GetParam()];
    const int n = c.T.n, k = c.order;
    const int seed[4] = {9, 8, 7, 5};
    randSetSeed(seed);
    seam::Scope scope;
    handOver(c.T);
    ASSERT_EQ(lanTriInit(), 0);
    EXPECT_EQ(lanTri(), 0);
    ASSERT_EQ(lanTriCounters().order, n);
    if (k < n) {
        EXPECT_EQ(b[k - 1], 0.0) << "the split is exact";
        EXPECT_GE(lanTriCounters().freshVectors, 1);
    }
    for (int i = 0; i + 1 < n; ++i)
        EXPECT_GE(b[i], 0.0);

    // P is unitary and reduces T_b over the full order; the first k vectors
    // span an invariant subspace: T_b conj(P_k) = P_k T_k exactly up to
    // rounding, the coupling b_k being zero.
    EXPECT_TRUE(measures::reductionSound(ratios(c.T, n)));
    EXPECT_TRUE(measures::reductionSound(ratios(c.T, k)));
    const CVec Tb = c.T.dense();
    EXPECT_TRUE(measures::residualBounded(measures::recurrenceRatio(
        Tb.data(), P.data(), n, k, measures::tridiagonal(k, a.data(), b.data()))));
}

INSTANTIATE_TEST_SUITE_P(Closing, LanTriEarlyEnd,
                         ::testing::Range(0, static_cast<int>(early().size())),
                         [](const auto &info) { return std::string(early()[info.param].name); });

// A real diagonal T_b of norm about 1e9: the estimates' rounding terms,
// eps (b_j + b_k), then exceed sqrt(eps) from step 3 on, so passes follow
// each other in pairs (3, 4), (5, 6), and step n-1 = 7 begins a pair that
// would get no second pass (step n ends before the control). The last two
// vectors are orthogonalized against all earlier ones instead (the final
// residual is never formed, so a loss left in them would stay in T): p_n and
// p_(n-1) end orthogonal to every earlier vector to working accuracy.
TEST_F(LanTriTest, LastTwoVectorsAreOrthogonalizedAgainstAll)
{
    const int n = 8;
    const double d[n] = {-3.1, -1.7, -0.4, 0.9, 1.6, 2.3, 2.85, 3.4};
    const double scale = 1e9;
    BlockTri T{n, 1, {}, {}};
    for (int i = 0; i < n; ++i)
        T.M.push_back(CVec{Complex{scale * d[i], 0.0}});
    T.B.assign(n - 1, CVec{Complex{0.0, 0.0}});
    const int seed[4] = {1, 2, 3, 4093};
    randSetSeed(seed);
    seam::Scope scope;
    handOver(T);
    ASSERT_EQ(lanTriInit(), 0);
    lanTri();
    ASSERT_EQ(lanTriCounters().order, n);
    EXPECT_EQ(lanTriCounters().fullReorths, 2);
    EXPECT_EQ(lanTriView().secondPass, 0) << "no pass is left pending";
    const CVec G =
        gemm('C', 'N', n, 2, n, P.data(), n, P.data() + static_cast<size_t>(n - 2) * n, n);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < n - 2 + c; ++r) {
            const Complex z = G[r + static_cast<size_t>(c) * n];
            EXPECT_LE(std::hypot(z.re, z.im), 16 * n * kEps)
                << "p_" << n - 1 + c << " vs p_" << r + 1;
        }

    EXPECT_TRUE(measures::reductionSound(ratios(T, n)));
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(a[k].im, 0.0);
}

// ---------------------------------------------------------------------------
// Interval search at its boundaries, and the two passes over what it finds.
//
// A pattern gives W_1..W_k, one character per estimate:
//   '.' 0             'e' |W|^2 == eps exactly (does not trigger)
//   'E' just above eps (triggers)   'T' 1e-3 (triggers)
//   'h' |W|^2 == etaSq exactly (widens)   'l' just below etaSq (does not)
//   'n' not a number (neither)
// W_(k+1) = 1, as the update leaves it, and is never scanned.

struct Interval {
    int low, up;
};

struct SearchCase {
    const char *name;
    const char *pattern;
    std::vector<Interval> found;    // after the search at step k
    std::vector<Interval> widened;  // after the first pass at step k
};

const SearchCase kSearchCases[] = {
    {"atEpsDoesNotTrigger", "....e....", {}, {}},
    {"atEtaSqWidens", "...lhEhl.", {{5, 7}}, {{4, 8}}},
    {"startsAtOne", "Eh.......", {{1, 2}}, {{1, 3}}},
    {"endsAtK", "........E", {{9, 9}}, {{8, 10}}},
    {"wholeRange", "hhhhhhhhE", {{1, 9}}, {{1, 10}}},
    {"twoIntervals", ".E....hE.", {{2, 2}, {7, 8}}, {{1, 3}, {6, 9}}},
    {"shareAVectorWhenWidened", ".E.E.....", {{2, 2}, {4, 4}}, {{1, 3}, {3, 5}}},
    {"severalTriggersOneInterval", "..TEh....", {{3, 5}}, {{2, 6}}},
    {"notANumber", ".n.nEn...", {{5, 5}}, {{4, 6}}},
};

class LanTriSearch : public LanTriTest, public ::testing::WithParamInterface<SearchCase> {
protected:
    // A value whose squared magnitude, computed as re^2 + im^2, is exactly
    // `target` (found among pairs within a few ulps of sqrt(target/2)), and
    // one just below it.
    static bool exactSquare(double target, Complex *at, Complex *below)
    {
        const double x0 = std::sqrt(target / 2);
        double x = x0;
        for (int i = 0; i < 16; ++i, x = std::nextafter(x, 1.0)) {
            double y = x0;
            for (int j = 0; j < 16; ++j, y = std::nextafter(y, 1.0))
                if (x * x + y * y == target) {
                    *at = Complex{x, y};
                    *below = Complex{x, std::nextafter(y, 0.0)};
                    return true;
                }
        }
        return false;
    }
};

TEST_P(LanTriSearch, FindsWidensAndEmptiesTheIntervals)
{
    const SearchCase &c = GetParam();
    const int n = 12, k = static_cast<int>(std::strlen(c.pattern));
    const int seed[4] = {31, 41, 59, 27};
    randSetSeed(seed);
    seam::Scope scope;
    handOver(randomBlockTri(n, 3, false, 5));
    ASSERT_EQ(lanTriInit(), 0);
    lanTriStart();
    const LanTriView v = lanTriView();
    EXPECT_NEAR(v.etaSq, std::pow(kEps, 1.5), 1e-14 * std::pow(kEps, 1.5));

    Complex atEta, belowEta;
    ASSERT_TRUE(exactSquare(v.etaSq, &atEta, &belowEta));
    ASSERT_EQ(magSq(atEta), v.etaSq);
    ASSERT_LT(magSq(belowEta), v.etaSq);
    const double half = std::ldexp(1.0, -27);  // 2 * 2^-54 = 2^-53 = eps
    const Complex atEps{half, half}, aboveEps{std::nextafter(half, 1.0), half};
    ASSERT_EQ(magSq(atEps), kEps);
    ASSERT_GT(magSq(aboveEps), kEps);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    Complex *W = v.wCur_m;
    for (int j = 0; j < k; ++j) {
        switch (c.pattern[j]) {
        case 'e': W[j] = atEps; break;
        case 'E': W[j] = aboveEps; break;
        case 'T': W[j] = Complex{1e-3, 0.0}; break;
        case 'h': W[j] = atEta; break;
        case 'l': W[j] = belowEta; break;
        case 'n': W[j] = Complex{nan, 0.0}; break;
        default: W[j] = Complex{0.0, 0.0}; break;
        }
    }
    W[k] = Complex{1.0, 0.0};

    lanTriIntervals(k);
    LanTriView s = lanTriView();
    ASSERT_EQ(s.nIntv, static_cast<int>(c.found.size()));
    EXPECT_EQ(s.reorthNeeded, c.found.empty() ? 0 : 1);
    for (int i = 0; i < s.nIntv; ++i) {
        EXPECT_EQ(s.low[i], c.found[i].low) << "interval " << i + 1;
        EXPECT_EQ(s.up[i], c.found[i].up) << "interval " << i + 1;
    }
    if (c.found.empty())
        return;

    // The passes, on orthonormal complex columns of P and a random residual.
    const CVec Qr = randomOrthonormal(n, n, 77);
    std::mt19937_64 gen(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < n; ++j) {
        const double phase = u(gen) * 3.0;
        for (int i = 0; i < n; ++i) {
            const double x = Qr[i + static_cast<size_t>(j) * n].re;
            P[i + static_cast<size_t>(j) * n] = Complex{x * std::cos(phase), x * std::sin(phase)};
        }
    }
    for (int i = 0; i < n; ++i)
        s.r_m[i] = Complex{u(gen), u(gen)};

    // After one pass of Gram-Schmidt against orthonormal vectors the residual
    // is orthogonal to each of them to about n eps ||r||.
    auto passChecks = [&](int step, const std::vector<Interval> &treated, const CVec &before) {
        const double normR = frob(s.r_m, n);
        std::vector<bool> inside(n + 1, false);
        for (const Interval &iv : treated)
            for (int j = iv.low; j <= iv.up; ++j)
                inside[j] = true;
        for (int j = 1; j <= n; ++j) {
            if (!inside[j]) {
                if (j <= step) {
                    EXPECT_TRUE(sameBits(W[j - 1], before[j - 1])) << "W_" << j << " changed";
                }
                continue;
            }
            CVec c1 = gemm('C', 'N', 1, 1, n, &P[static_cast<size_t>(j - 1) * n], n, s.r_m, n);
            EXPECT_TRUE(measures::rounding(
                measures::roundingRatio(std::hypot(c1[0].re, c1[0].im), normR, n)))
                << "p_" << j;
            EXPECT_LE(std::sqrt(magSq(W[j - 1])), 1.5 * kEps * std::sqrt(2.0)) << "W_" << j;
        }
        EXPECT_NEAR(b[step - 1], normR, 4 * kEps * normR);
    };

    CVec before(W, W + n);
    lanTriReorth(k);
    s = lanTriView();
    passChecks(k, c.found, before);
    EXPECT_EQ(s.secondPass, 1);
    EXPECT_EQ(s.reorthNeeded, 0);
    ASSERT_EQ(s.nIntv, static_cast<int>(c.widened.size()));
    for (int i = 0; i < s.nIntv; ++i) {
        EXPECT_EQ(s.low[i], c.widened[i].low) << "interval " << i + 1;
        EXPECT_EQ(s.up[i], c.widened[i].up) << "interval " << i + 1;
    }

    // The next step's second pass covers the widened intervals, then
    // empties them.
    for (int i = 0; i < n; ++i)
        s.r_m[i] = Complex{u(gen), u(gen)};
    before.assign(W, W + n);
    lanTriReorth(k + 1);
    s = lanTriView();
    passChecks(k + 1, c.widened, before);
    EXPECT_EQ(s.secondPass, 0);
    for (int i = 0; i < s.nIntv; ++i) {
        EXPECT_EQ(s.low[i], 0);
        EXPECT_EQ(s.up[i], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, LanTriSearch, ::testing::ValuesIn(kSearchCases),
                         names::ByName());

// ---------------------------------------------------------------------------
// The estimate update of one step against the recurrence written out, with
// the random numbers drawn again from the same seed in the documented order
// (one for j = 1, k-2 for j = 2..k-1, one for the newest estimate).

class LanTriEstimate : public LanTriTest, public ::testing::WithParamInterface<int> {};

TEST_P(LanTriEstimate, FollowsTheRecurrenceWithTheDrawOrder)
{
    const int k = GetParam(), n = 10;
    seam::Scope scope;
    handOver(randomBlockTri(n, 1, false, 3));
    ASSERT_EQ(lanTriInit(), 0);
    lanTriStart();

    // Entries a_1..a_k, b_1..b_k, and estimates W (step k) and V (step k-1)
    // of size 1e-13, so that the random terms (about 1e-16 b) are far above
    // the rounding of the deterministic part and a misplaced draw shows.
    std::mt19937_64 gen(k);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < k; ++j) {
        a[j] = Complex{u(gen), u(gen)};
        b[j] = 0.5 + std::fabs(u(gen));
    }
    LanTriView v = lanTriView();
    for (int j = 0; j < n; ++j) {
        v.wCur_m[j] = j < k ? Complex{1e-13 * u(gen), 1e-13 * u(gen)} : Complex{0.0, 0.0};
        v.wOld_m[j] = j < k - 1 ? Complex{1e-13 * u(gen), 1e-13 * u(gen)} : Complex{0.0, 0.0};
    }
    const CVec W(v.wCur_m, v.wCur_m + n), V(v.wOld_m, v.wOld_m + n);
    Complex *const curArray = v.wCur_m, *const oldArray = v.wOld_m;

    const int seed[4] = {100, 200, 300, 401};
    randSetSeed(seed);
    lanTriEstimate(k);

    randSetSeed(seed);
    Complex rho1{0, 0}, rhoNew;
    CVec rhoMid(k > 2 ? k - 2 : 0);
    if (k >= 3) {
        rho1 = randComplex();
        ZVector z{rhoMid.data(), k - 2};
        randComplexVec(&z);
    }
    rhoNew = randComplex();

    auto cmul = [](Complex x, Complex y) {
        return Complex{x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
    };
    auto cj = [](Complex x) { return Complex{x.re, -x.im}; };
    auto scale = [](double s, Complex x) { return Complex{s * x.re, s * x.im}; };
    auto add = [](Complex x, Complex y) { return Complex{x.re + y.re, x.im + y.im}; };
    const double bk = b[k - 1];

    v = lanTriView();
    std::vector<Complex> expected(n, Complex{0.0, 0.0});
    if (k >= 3) {
        // Exchanged by pointer: the new estimates are in the former V array.
        EXPECT_EQ(v.wCur_m, oldArray);
        EXPECT_EQ(v.wOld_m, curArray);
        for (int j = 1; j <= k - 1; ++j) {
            Complex t = add(scale(b[j - 1], cj(W[j])), cmul(a[j - 1], cj(W[j - 1])));
            t = add(t, scale(-1.0, cmul(a[k - 1], W[j - 1])));
            if (j > 1)
                t = add(t, scale(b[j - 2], cj(W[j - 2])));
            t = add(t, scale(-b[k - 2], V[j - 1]));
            const Complex rho = j == 1 ? rho1 : rhoMid[j - 2];
            expected[j - 1] = add(scale(1.0 / bk, t), scale(0.3 * kEps * (b[j - 1] + bk), rho));
        }
        EXPECT_TRUE(v.wOld_m[k - 1].re == 1.0 && v.wOld_m[k - 1].im == 0.0);
    } else {
        EXPECT_EQ(v.wCur_m, curArray);
        for (int j = 1; j <= k - 1; ++j)
            expected[j - 1] = W[j - 1];
        for (int j = 0; j < n; ++j)
            EXPECT_TRUE(sameBits(v.wOld_m[j], V[j])) << j;
    }
    expected[k - 1] = scale(0.6 * n * kEps * (b[0] / bk), rhoNew);
    expected[k] = Complex{1.0, 0.0};

    // The deterministic part sums five terms below 2e-13 / b_k (b_k >= 0.5)
    // in another order, so it agrees to a few eps of 1e-12; the random terms,
    // near 1e-16, are far above that.
    const double tol = 8 * kEps * 1e-12;
    for (int j = 0; j <= k; ++j) {
        EXPECT_NEAR(v.wCur_m[j].re, expected[j].re, tol + 4 * kEps * std::fabs(expected[j].re))
            << "W_" << j + 1;
        EXPECT_NEAR(v.wCur_m[j].im, expected[j].im, tol + 4 * kEps * std::fabs(expected[j].im))
            << "W_" << j + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, LanTriEstimate, ::testing::Values(1, 2, 3, 4, 7, 9),
                         names::Prefixed{"k"});

// ---------------------------------------------------------------------------
// The iteration dump, byte for byte, on a case of order 3.

struct PrintCase {
    int k;
    const char *expected;
};

const PrintCase kPrintCases[] = {
    {0, "\n===================== LanTri Iteration #0 =====================\n"
        "\nMatrix P column #1\n"
        " 0.5000000000 -0.2500000000i   0.1250000000 +0.0000000000i\n"
        "-1.0000000000 +0.7500000000i  \n"},
    {1, "\n===================== LanTri Iteration #1 =====================\n"
        "\nMatrix P column #2\n"
        " 0.2500000000 +0.5000000000i  -0.5000000000 -0.1250000000i\n"
        " 0.0000000000 +1.0000000000i  \n"
        "\nVector a\n"
        " 1.5000000000 -2.0000000000i  \n"
        "\nVector b\n"
        " 0.7500000000  \n"},
    {3, "\n===================== LanTri Iteration #3 =====================\n"
        "\nVector a\n"
        " 1.5000000000 -2.0000000000i   0.0625000000 +0.3750000000i\n"
        "-3.0000000000 +0.5000000000i  \n"},
};

class LanTriDump : public LanTriTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(LanTriDump, ShowsTheNextVectorAndTheEntriesSoFar)
{
    P = {{0.5, -0.25}, {0.125, 0.0}, {-1.0, 0.75}, {0.25, 0.5}, {-0.5, -0.125},
         {0.0, 1.0},   {9.0, 9.0},   {9.0, 9.0},   {9.0, 9.0}};
    a = {{1.5, -2.0}, {0.0625, 0.375}, {-3.0, 0.5}};
    b = {0.75, 1.25};
    tri.n = 3;
    tri.blkSize = 1;
    tri.P = P.data();
    tri.a_m = a.data();
    tri.b_m = b.data();
    EXPECT_EQ(captureStdout([&] { lanTriPrint(GetParam().k); }), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, LanTriDump, ::testing::ValuesIn(kPrintCases),
                         [](const auto &info) { return "k" + std::to_string(info.param.k); });

}  // namespace
