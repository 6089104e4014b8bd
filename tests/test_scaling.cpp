// Results at every magnitude: every entry point (zcstrd, zcstrdx, zcttkf,
// zcstkf; values and vectors) on one 8 x 8 problem scaled to every power of
// ten from 1e-320, deep in the subnormals, to 1e308, near the largest
// double. At each scale INFO is 0, every output is finite, the singular
// values are those of the matrix actually passed (measured in a safe scale,
// scaledValuesRatio in support/measures.h: subnormal input and output carry
// only the subnormals' fixed spacing, which the measure allows), and U = Q P,
// V or W is as unitary as the routine promises. Then the small reproducers
// of the extremes, and the scaled copies' allocation failures.
#include <gtest/gtest.h>

#include <zentrova/takagi.h>
#include <zentrova/zcstrd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "linalg/scaling.h"
#include "support/alloc_seam.h"
#include "support/capture.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"

namespace {

const int kN = 8;
const int kLowestPower = -320, kHighestPower = 308;

bool finite(const Complex &z) { return std::isfinite(z.re) && std::isfinite(z.im); }

bool allFinite(const CVec &X)
{
    for (const Complex &z : X)
        if (!finite(z))
            return false;
    return true;
}

bool allFinite(const std::vector<double> &x)
{
    for (double v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

// x * 10^k, rounded once (10^k itself is rounded, and subnormal below
// about 1e-308: the product is what the routines are given, and what they
// are measured against).
double timesPowerOfTen(double x, int k) { return x * std::pow(10.0, k); }

// The dense problem: random complex symmetric with ||A||_F = 1, so that
// sigma_1 < 1 and at 1e308 every entry and every singular value is finite.
CVec denseAt(int k)
{
    CVec A = randomSymmetric(kN, 3308);
    const double norm = frob(A.data(), static_cast<long long>(A.size()));
    for (Complex &z : A)
        z = Complex{timesPowerOfTen(z.re / norm, k), timesPowerOfTen(z.im / norm, k)};
    return A;
}

// The tridiagonal problem: random complex diagonal and nonnegative
// off-diagonal with largest part 1/4, so that ||T||_2 <= ||T||_inf < 1.
struct Tridiag {
    CVec a;
    std::vector<double> b;
};

Tridiag tridiagAt(int k)
{
    std::mt19937_64 gen(1993);
    std::uniform_real_distribution<double> u(-0.25, 0.25);
    Tridiag t;
    for (int i = 0; i < kN; ++i)
        t.a.push_back(Complex{timesPowerOfTen(u(gen), k), timesPowerOfTen(u(gen), k)});
    for (int i = 0; i + 1 < kN; ++i)
        t.b.push_back(timesPowerOfTen(std::fabs(u(gen)), k));
    return t;
}

// One call of an entry point at the scale 1e(power), checked in full.
using Check = std::function<void(int power)>;

struct EntryCase {
    const char *name;
    Check check;
};

void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.name; }

// zcstrd (S random, p = 2) or zcstrdx (lda = n + 3, a seed, policy and
// kernels as given): T keeps the singular values, a, b, Q and P finite, the
// whole order reached, U = Q P semi-orthogonal (partial policy) or unitary
// (full).
void checkReduction(int power, bool expert, int policy, int kernels)
{
    const int n = kN, p = 2, lda = n + 3;
    const CVec A = denseAt(power);
    const CVec S = randomOrthonormal(n, p, 77);
    CVec a(n), Q(static_cast<size_t>(n) * n), P(Q.size());
    std::vector<double> b(n - 1);
    int info = 99;
    ZcstrdStats stats{};
    if (expert) {
        CVec Ald(static_cast<size_t>(lda) * n, Complex{0.0, 0.0});
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                Ald[i + static_cast<size_t>(j) * lda] = A[i + static_cast<size_t>(j) * n];
        const ZcstrdOptions o = seededOptions(101, 202, 303, 405, policy, kernels);
        zcstrdx(&n, Ald.data(), &lda, &p, S.data(), &n, a.data(), b.data(), Q.data(), &n, P.data(),
                &n, &o, &stats, &info);
    } else {
        zcstrd(&n, A.data(), &p, S.data(), a.data(), b.data(), Q.data(), P.data(), &info);
        zcstrdLastStats(&stats);
    }
    ASSERT_EQ(info, 0);
    EXPECT_EQ(stats.order, n);
    EXPECT_TRUE(allFinite(a) && allFinite(b) && allFinite(Q) && allFinite(P));
    EXPECT_TRUE(
        measures::valuesAgree(measures::scaledSingularRatio(A.data(), a.data(), b.data(), n)));
    const CVec U = gemm('N', 'N', n, n, n, Q.data(), n, P.data(), n);
    if (policy == ZCSTRD_FULL)
        EXPECT_TRUE(measures::unitary(measures::unitaryRatio(U.data(), n, n))) << "U^H U - I";
    else
        EXPECT_TRUE(measures::semiOrthogonal(measures::semiOrthRatio(U.data(), n, n)))
            << "U^H U - I";
}

// zcttkf: sigma of the dense T passed, V unitary.
void checkTridiagonal(int power, char job)
{
    const int n = kN;
    const Tridiag t = tridiagAt(power);
    std::vector<double> sigma(n);
    CVec V(static_cast<size_t>(n) * n);
    int info = 99;
    zcttkf(&job, &n, t.a.data(), t.b.data(), sigma.data(), V.data(), &n, &info);
    ASSERT_EQ(info, 0);
    EXPECT_TRUE(allFinite(sigma));
    const CVec T = measures::tridiagonal(n, t.a.data(), t.b.data());
    EXPECT_TRUE(measures::valuesAgree(measures::scaledValuesRatio(T.data(), sigma.data(), n)));
    if (job == 'V') {
        EXPECT_TRUE(allFinite(V));
        EXPECT_TRUE(measures::unitary(measures::unitaryRatio(V.data(), n, n))) << "V^H V - I";
    }
}

// zcstkf with its defaults (the full policy with W, the partial one for the
// values): sigma of A, W unitary.
void checkDense(int power, char job)
{
    const int n = kN, p = 0;
    const CVec A = denseAt(power);
    std::vector<double> sigma(n);
    CVec W(static_cast<size_t>(n) * n);
    int info = 99;
    zcstkf(&job, &n, A.data(), &n, &p, sigma.data(), W.data(), &n, nullptr, &info);
    ASSERT_EQ(info, 0);
    EXPECT_TRUE(allFinite(sigma));
    EXPECT_TRUE(measures::valuesAgree(measures::scaledValuesRatio(A.data(), sigma.data(), n)));
    if (job == 'V') {
        EXPECT_TRUE(allFinite(W));
        EXPECT_TRUE(measures::unitary(measures::unitaryRatio(W.data(), n, n))) << "W^H W - I";
    }
}

const EntryCase kEntries[] = {
    {"zcstrd", [](int k) { checkReduction(k, false, ZCSTRD_PARTIAL, ZCSTRD_UNBLOCKED); }},
    {"zcstrdxPartialBlocked",
     [](int k) { checkReduction(k, true, ZCSTRD_PARTIAL, ZCSTRD_BLOCKED); }},
    {"zcstrdxFullUnblocked", [](int k) { checkReduction(k, true, ZCSTRD_FULL, ZCSTRD_UNBLOCKED); }},
    {"zcttkfValues", [](int k) { checkTridiagonal(k, 'N'); }},
    {"zcttkfVectors", [](int k) { checkTridiagonal(k, 'V'); }},
    {"zcstkfValues", [](int k) { checkDense(k, 'N'); }},
    {"zcstkfVectors", [](int k) { checkDense(k, 'V'); }},
};

class EveryMagnitude : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EveryMagnitude, FiniteAccurateAndUnitary)
{
    for (int k = kLowestPower; k <= kHighestPower; ++k) {
        SCOPED_TRACE("scale 1e" + std::to_string(k));
        GetParam().check(k);
        if (HasFailure())
            return;  // one scale's report is enough to see what went wrong
    }
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, EveryMagnitude, ::testing::ValuesIn(kEntries),
                         names::ByName());

// ---------------------------------------------------------------------------
// The smallest cases at the extremes.

// A 2 x 2 subnormal A reduced from S = e_1: the whole order, T finite with
// A's singular values, U unitary (for n = 2 the reduction is exact).
TEST(ExtremeReproducers, SubnormalTwoByTwoReduction)
{
    const int n = 2, p = 1;
    const CVec A = {{2e-310, 0.0}, {1e-310, 0.0}, {1e-310, 0.0}, {3e-310, 0.0}};
    const CVec S = {{1.0, 0.0}, {0.0, 0.0}};
    CVec a(n), Q(4), P(4);
    double b[1] = {-1.0};
    int info = 99;
    zcstrd(&n, A.data(), &p, S.data(), a.data(), b, Q.data(), P.data(), &info);
    ZcstrdStats stats{};
    zcstrdLastStats(&stats);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(stats.order, n);
    EXPECT_TRUE(finite(a[0]) && finite(a[1]) && std::isfinite(b[0]) && b[0] >= 0.0);
    EXPECT_TRUE(measures::valuesAgree(measures::scaledSingularRatio(A.data(), a.data(), b, n)));
    const CVec U = gemm('N', 'N', n, n, n, Q.data(), n, P.data(), n);
    EXPECT_TRUE(measures::unitary(measures::unitaryRatio(U.data(), n, n)));
}

// 1 x 1 and 2 x 2 Takagi factorizations near underflow and overflow: sigma
// of A, W unitary, and A = W Sigma W^T, measured with A and sigma scaled by
// one power of two into the normal range. The residual is measured where
// sigma can come back unrounded (the modulus of a real entry, or a normal
// number); the subnormal modulus of a complex entry is itself rounded to
// the subnormal spacing, a relative 2^-9 here, which only the values'
// measure allows for.
struct SmallCase {
    const char *name;
    CVec A;
    int n;
    int exponent;   // 2^exponent brings A into the normal range for the residual
    bool residual;  // sigma unrounded: A = W Sigma W^T to rounding
};

void PrintTo(const SmallCase &c, std::ostream *os) { *os << c.name; }

const SmallCase kSmall[] = {
    {"oneByOne1em300", {{1e-300, 0.0}}, 1, 997, true},
    {"oneByOne1em310", {{1e-310, 0.0}}, 1, 1030, true},
    {"oneByOneComplexSubnormal", {{-3e-321, 2e-321}}, 1, 1066, false},
    {"twoByTwoTimes5e307",
     {{7.5e307, 0.0}, {5e307, -2.5e307}, {5e307, -2.5e307}, {-2.5e307, 1e307}},
     2,
     -1022,
     true},
};

class ExtremeTakagi : public ::testing::TestWithParam<SmallCase> {};

TEST_P(ExtremeTakagi, ValuesVectorsAndResidual)
{
    const SmallCase &c = GetParam();
    const int n = c.n, p = 0;
    for (char job : {'N', 'V'}) {
        SCOPED_TRACE(std::string("jobw ") + job);
        std::vector<double> sigma(n, -1.0);
        CVec W(static_cast<size_t>(n) * n);
        int info = 99;
        zcstkf(&job, &n, c.A.data(), &n, &p, sigma.data(), W.data(), &n, nullptr, &info);
        ASSERT_EQ(info, 0);
        EXPECT_TRUE(allFinite(sigma));
        EXPECT_TRUE(
            measures::valuesAgree(measures::scaledValuesRatio(c.A.data(), sigma.data(), n)));
        if (job == 'N')
            continue;
        EXPECT_TRUE(allFinite(W));
        EXPECT_TRUE(measures::unitary(measures::unitaryRatio(W.data(), n, n)));
        if (!c.residual)
            continue;
        CVec As(c.A);
        for (Complex &z : As)
            z = Complex{std::ldexp(z.re, c.exponent), std::ldexp(z.im, c.exponent)};
        for (double &s : sigma)
            s = std::ldexp(s, c.exponent);
        const double normA = frob(As.data(), static_cast<long long>(As.size()));
        ASSERT_GT(normA, 1e-3);
        ASSERT_LT(normA, 1e3);
        EXPECT_TRUE(measures::rounding(measures::roundingRatio(
            takagiResidual(As.data(), W.data(), sigma.data(), n), normA, n)))
            << "A - W Sigma W^T";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExtremeTakagi, ::testing::ValuesIn(kSmall), names::ByName());

// ---------------------------------------------------------------------------
// The scaled copies are working storage like any other: on a matrix that
// needs them, every allocation of a call in turn fails, and the call
// returns INFO = 1 holding nothing.

struct StorageCase {
    const char *name;
    std::function<int()> call;  // returns INFO
};

void PrintTo(const StorageCase &c, std::ostream *os) { *os << c.name; }

int reduceSubnormal()
{
    const int n = kN, p = 2;
    const CVec A = denseAt(-310);
    const CVec S = randomOrthonormal(n, p, 78);
    CVec a(n), Q(static_cast<size_t>(n) * n), P(Q.size());
    std::vector<double> b(n - 1);
    int info = 99;
    /* zcstrd prints the allocation that failed. */
    captureStdout(
        [&] { zcstrd(&n, A.data(), &p, S.data(), a.data(), b.data(), Q.data(), P.data(), &info); });
    return info;
}

int factorDense(char job, int power)
{
    const int n = kN, p = 0;
    const CVec A = denseAt(power);
    std::vector<double> sigma(n);
    CVec W(static_cast<size_t>(n) * n);
    int info = 99;
    zcstkf(&job, &n, A.data(), &n, &p, sigma.data(), W.data(), &n, nullptr, &info);
    return info;
}

int factorTridiagonal(char job, int power)
{
    const int n = kN;
    const Tridiag t = tridiagAt(power);
    std::vector<double> sigma(n);
    CVec V(static_cast<size_t>(n) * n);
    int info = 99;
    zcttkf(&job, &n, t.a.data(), t.b.data(), sigma.data(), V.data(), &n, &info);
    return info;
}

const StorageCase kStorage[] = {
    {"zcstrdSubnormal", reduceSubnormal},
    {"zcstkfValuesSubnormal", [] { return factorDense('N', -315); }},
    {"zcstkfVectorsNearOverflow", [] { return factorDense('V', 308); }},
    {"zcttkfVectorsSubnormal", [] { return factorTridiagonal('V', -312); }},
    {"zcttkfValuesNearOverflow", [] { return factorTridiagonal('N', 307); }},
};

class ScaledCopyStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(ScaledCopyStorage, EveryAllocationFailureGivesInfoOneAndNoLeak)
{
    const StorageCase &c = GetParam();
    long total = 0;
    {
        seam::Scope scope;
        ASSERT_EQ(c.call(), 0);
        total = seam::allocations();
    }
    ASSERT_GE(total, 2);
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        seam::Scope scope;
        seam::failAt(k);
        EXPECT_EQ(c.call(), 1);
        EXPECT_EQ(seam::live(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScaledCopyStorage, ::testing::ValuesIn(kStorage), names::ByName());

// zcstrdWorkBytes's bound for an A of extreme magnitude: the working
// storage of an ordinary call and the scaled copy of A, nothing else, and
// all of it released.
TEST(ScaledCopyPeak, ZcstrdHoldsWorkBytesAndTheCopyAtMost)
{
    const size_t copyBytes = 16 * static_cast<size_t>(kN) * (kN + 1) + 128;
    seam::Scope scope;
    ASSERT_EQ(reduceSubnormal(), 0);
    EXPECT_EQ(seam::live(), 0);
    EXPECT_LE(seam::peakBytes(), zcstrdWorkBytes(kN, 2) + copyBytes);
    EXPECT_GT(seam::peakBytes(), zcstrdWorkBytes(kN, 2)) << "no scaled copy was held";
}

// ---------------------------------------------------------------------------
// The policy's helpers (linalg/scaling.h), on which every entry above rests.

// The exponent at both bounds (inside, and the next double outside), at zero,
// the non-finite, the subnormals and the largest double: a finite nonzero
// part outside [low, high] must come back as the e with 2^e * part in [1, 2),
// anything else as 0 (the matrix left as it is).
TEST(ScalingHelpers, ExponentBringsEveryOutsidePartIntoOneTwo)
{
    const double low = zentrova::scaling::scaleMin(), high = 1.0 / low;
    const double inf = std::numeric_limits<double>::infinity();
    const double parts[] = {0.0,
                            inf,
                            std::numeric_limits<double>::quiet_NaN(),
                            low,
                            std::nextafter(low, 0.0),
                            high,
                            std::nextafter(high, inf),
                            1.0,
                            std::numeric_limits<double>::denorm_min(),
                            0x1.8p-1060,
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max()};
    for (double part : parts) {
        const int e = zentrova::scaling::scaleExponent(part, low, high);
        const bool outside = std::isfinite(part) && part > 0.0 && (part < low || part > high);
        if (!outside) {
            EXPECT_EQ(e, 0) << part;
            continue;
        }
        const double scaled = std::ldexp(part, e);
        EXPECT_GE(scaled, 1.0) << part;
        EXPECT_LT(scaled, 2.0) << part;
    }
    // The two bounds are one: scaleMin is the square root of entryScaleMin
    // (to the roundings of the root and of the square).
    const double rounding = 2 * std::numeric_limits<double>::epsilon();
    EXPECT_LT(low * low, zentrova::scaling::entryScaleMin() * (1.0 + rounding));
    EXPECT_GT(low * low, zentrova::scaling::entryScaleMin() * (1.0 - rounding));
}

// Scaling by 2^e and back by 2^-e returns every entry bit for bit, in place
// and into a copy of another leading dimension, subnormal entries included
// when they are scaled up first; the rows below `rows` are not touched.
TEST(ScalingHelpers, PowerOfTwoRoundTripIsExact)
{
    const int rows = 3, cols = 2, ld = 4, ldy = 5;
    const Complex sentinel{-7.25, 3.5};
    const CVec X = {{1.75, -0x1p-1070},
                    {0x1.3p-1040, 0.0},
                    {-2.385, 0x1.fp-1030},
                    sentinel,
                    {-0x1p-1074, 1e-300},
                    {0.5, -0x1.2345p-1022},
                    {1.0, 0.0},
                    sentinel};
    EXPECT_EQ(zentrova::scaling::largestPart(X.data(), rows, cols, ld), 2.385);
    for (int e : {600, 1020}) { /* 2^e 2.385 stays finite */
        CVec Y(static_cast<size_t>(ldy) * cols, sentinel);
        zentrova::scaling::scaleEntries(X.data(), rows, cols, ld, e, Y.data(), ldy);
        zentrova::scaling::scaleEntries(Y.data(), rows, cols, ldy, -e, Y.data(), ldy);
        CVec Z = X;
        zentrova::scaling::scaleEntries(Z.data(), rows, cols, ld, e, Z.data(), ld);
        zentrova::scaling::scaleEntries(Z.data(), rows, cols, ld, -e, Z.data(), ld);
        for (int j = 0; j < cols; ++j) {
            for (int i = 0; i < ldy; ++i) {
                const Complex want = i < rows ? X[i + static_cast<size_t>(j) * ld] : sentinel;
                EXPECT_TRUE(sameBits(Y[i + static_cast<size_t>(j) * ldy], want))
                    << "copy, e = " << e << ", (" << i << ", " << j << ")";
            }
            for (int i = 0; i < ld; ++i)
                EXPECT_TRUE(sameBits(Z[i + static_cast<size_t>(j) * ld],
                                     X[i + static_cast<size_t>(j) * ld]))
                    << "in place, e = " << e << ", (" << i << ", " << j << ")";
        }
    }
}

}  // namespace
