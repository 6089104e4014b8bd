// zcstkf, the Takagi factorization A = W diag(sigma) W^T of a dense complex
// symmetric A: singular values against ZGESVD's of A, unitarity of W and
// the residual with the full policy, the semi-orthogonality of W with the
// partial one, over random matrices and the structured families (repeated,
// clustered and zero singular values among them); the default block size
// and the default policy; repeatability from a seed; the argument checks;
// storage failures; stopping early, also from another thread.
#include <gtest/gtest.h>

#include <zentrova/takagi.h>
#include <zentrova/zcstrd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "families.h"
#include "linalg/random.h"
#include "support/alloc_seam.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "support/progress_log.h"
#include "takagi/zcstkf.h"
#include "zcstrd/tridiag.h"

namespace {

const double kEps = std::numeric_limits<double>::epsilon() / 2;  // 2^-53
// Fill values for outputs that must not be written: no computation
// produces them.
const double kUnwritten = -7.25;
const Complex kUnwrittenZ{7.25, -3.5};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Whether the values are the same bit for bit, as a repeated computation
// gives them.
bool sameBits(const std::vector<double> &x, const std::vector<double> &y)
{
    if (x.size() != y.size())
        return false;
    for (size_t k = 0; k < x.size(); ++k)
        if (!sameBits(Complex{x[k], 0.0}, Complex{y[k], 0.0}))
            return false;
    return true;
}

// The Lanczos method with a fixed seed and a policy: most tests below are
// about that method's policies, progress and stops. The Householder
// method, zcstkf's default, has tests of its own (DenseTakagiHouseholder
// and after).
ZcstrdOptions seeded(int policy)
{
    ZcstrdOptions o = seededOptions(1988, 1989, 1990, 1991, policy);
    o.method = ZCSTKF_LANCZOS;
    return o;
}

ZcstrdOptions householder()
{
    ZcstrdOptions o{};
    o.method = ZCSTKF_HOUSEHOLDER;
    return o;
}

// A = V diag(d, d, 0, 0, 0) V^T, V a random unitary of order 23, d ten
// random values: each nonzero value twice and a null space of three.
CVec pairsAndZeros(unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> d(10);
    for (double &x : d)
        x = u(gen);
    std::vector<double> sigma(d);
    sigma.insert(sigma.end(), d.begin(), d.end());
    sigma.insert(sigma.end(), 3, 0.0);
    return families::withSingularValues(sigma, seed + 1);
}

struct Case {
    std::string name;
    std::function<CVec()> make;
    int n, p;  // p = 0: the routine's default
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::vector<Case> cases()
{
    std::vector<Case> v;
    for (int n : {1, 2, 3, 10})
        v.push_back(
            {"small_n" + std::to_string(n), [n] { return randomSymmetric(n, 500 + n); }, n, 0});
    v.push_back({"block1_n64", [] { return randomSymmetric(64, 601); }, 64, 1});
    v.push_back({"block4_n64", [] { return randomSymmetric(64, 602); }, 64, 4});
    v.push_back({"oneBlock_n64", [] { return randomSymmetric(64, 603); }, 64, 64});
    v.push_back({"uniform_n150", [] { return randomSymmetric(150, 604); }, 150, 0});
    for (families::Kind kind : families::allKinds())
        for (int n : {64, 100})
            v.push_back({families::kindName(kind) + "_n" + std::to_string(n),
                         [kind, n] { return families::make(kind, n, 4343 + n); }, n, 0});
    // Many values below zcttkf's null tolerance, reached without a gap.
    v.push_back({"geometric_n256",
                 [] { return families::make(families::Kind::Geometric, 256, 4343); }, 256, 0});
    v.push_back({"pairsAndZeros_n23", [] { return pairsAndZeros(2301); }, 23, 0});
    v.push_back({"pairsAndZeros_n23_p1", [] { return pairsAndZeros(2302); }, 23, 1});
    v.push_back({"pairsAndZeros_n23_other", [] { return pairsAndZeros(2303); }, 23, 0});
    return v;
}

class DenseTakagi : public ::testing::TestWithParam<Case> {};

// With the full policy: sigma as ZGESVD's, W unitary, A = W Sigma W^T.
TEST_P(DenseTakagi, FullPolicyVectorsAreUnitaryAndFactorA)
{
    const Case &c = GetParam();
    const CVec A = c.make();
    const int n = c.n;
    std::vector<double> sigma(n, kUnwritten);
    CVec W(static_cast<size_t>(n) * n, kUnwrittenZ);
    const ZcstrdOptions o = seeded(ZCSTRD_FULL);
    int info = 99;
    seam::Scope scope;
    zcstkf("V", &n, A.data(), &n, &c.p, sigma.data(), W.data(), &n, &o, &info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(seam::live(), 0);

    const double normA = frob(A.data(), static_cast<long long>(A.size()));
    const double values = measures::valuesRatio(A.data(), sigma.data(), n);
    const double unitary = measures::unitaryRatio(W.data(), n, n);
    const double residual = measures::roundingRatio(
        takagiResidual(A.data(), W.data(), sigma.data(), n), normA > 0.0 ? normA : 1.0, n);
    EXPECT_TRUE(measures::valuesAgree(values));
    EXPECT_TRUE(measures::unitary(unitary)) << "W^H W - I";
    EXPECT_TRUE(measures::rounding(residual)) << "A - W Sigma W^T";
    for (int j = 1; j < n; ++j)
        EXPECT_LE(sigma[j], sigma[j - 1]) << "sigma_" << j + 1;
    EXPECT_GE(sigma[n - 1], 0.0);
    std::printf("[ figures  ] full    %-28s values %.3f  unitary %.3f  residual %.3f\n",
                c.name.c_str(), values, unitary, residual);
}

// With the partial policy (the default for the values alone): the same
// values, and W as orthogonal as the reduction's U, semi-orthogonal.
TEST_P(DenseTakagi, PartialPolicyValuesAgreeAndVectorsSemiOrthogonal)
{
    const Case &c = GetParam();
    const CVec A = c.make();
    const int n = c.n;
    std::vector<double> values(n, kUnwritten), sigma(n, kUnwritten);
    CVec W(static_cast<size_t>(n) * n, kUnwrittenZ);
    const ZcstrdOptions o = seeded(ZCSTRD_PARTIAL);
    int info = 99;
    zcstkf("N", &n, A.data(), &n, &c.p, values.data(), nullptr, &n, &o, &info);
    ASSERT_EQ(info, 0);
    zcstkf("v", &n, A.data(), &n, &c.p, sigma.data(), W.data(), &n, &o, &info);
    ASSERT_EQ(info, 0);
    const double valuesOnly = measures::valuesRatio(A.data(), values.data(), n);
    const double semiOrth = measures::semiOrthRatio(W.data(), n, n);
    EXPECT_TRUE(measures::valuesAgree(valuesOnly)) << "values only";
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), sigma.data(), n)))
        << "values with vectors";
    EXPECT_TRUE(measures::semiOrthogonal(semiOrth)) << "W^H W - I";
    std::printf("[ figures  ] partial %-28s values %.3f  W %.3f (sqrt(eps))\n", c.name.c_str(),
                valuesOnly, semiOrth);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DenseTakagi, ::testing::ValuesIn(cases()), names::ByName());

class DenseTakagiHouseholder : public ::testing::TestWithParam<Case> {};

// The Householder method on every kind: sigma as ZGESVD's, with and without
// vectors, W unitary and A = W Sigma W^T to working precision.
TEST_P(DenseTakagiHouseholder, VectorsAreUnitaryAndFactorA)
{
    const Case &c = GetParam();
    const CVec A = c.make();
    const int n = c.n;
    std::vector<double> values(n, kUnwritten), sigma(n, kUnwritten);
    CVec W(static_cast<size_t>(n) * n, kUnwrittenZ);
    const ZcstrdOptions o = householder();
    int info = 99;
    seam::Scope scope;
    zcstkf("N", &n, A.data(), &n, &c.p, values.data(), nullptr, &n, &o, &info);
    ASSERT_EQ(info, 0);
    zcstkf("V", &n, A.data(), &n, &c.p, sigma.data(), W.data(), &n, &o, &info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(seam::live(), 0);

    const double normA = frob(A.data(), static_cast<long long>(A.size()));
    const double unitary = measures::unitaryRatio(W.data(), n, n);
    const double unitaryF = measures::unitaryFrobeniusRatio(W.data(), n, n);
    const double residual = measures::roundingRatio(
        takagiResidual(A.data(), W.data(), sigma.data(), n), normA > 0.0 ? normA : 1.0, n);
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), values.data(), n)))
        << "values only";
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), sigma.data(), n)))
        << "values with vectors";
    EXPECT_TRUE(measures::unitary(unitary)) << "W^H W - I";
    EXPECT_TRUE(measures::unitaryFrobenius(unitaryF)) << "W^H W - I";
    EXPECT_TRUE(measures::rounding(residual)) << "A - W Sigma W^T";
    for (int j = 1; j < n; ++j)
        EXPECT_LE(sigma[j], sigma[j - 1]) << "sigma_" << j + 1;
    std::printf("[ figures  ] householder %-24s unitary %.3f (F %.3f)  residual %.3f\n",
                c.name.c_str(), unitary, unitaryF, residual);
}

// The table and, all values equal, A = U U^T at orders where a loss of
// unitarity that grows with n shows in the Frobenius measure (the
// Householder method only: the Lanczos one is not meant for such orders).
std::vector<Case> householderCases()
{
    std::vector<Case> v = cases();
    for (int n : {400, 1000})
        v.push_back({"unitary_n" + std::to_string(n),
                     [n] { return families::make(families::Kind::Unitary, n, 4343 + n); }, n, 0});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DenseTakagiHouseholder, ::testing::ValuesIn(householderCases()),
                         names::ByName());

// The default block size follows its documented rule: 64 from n = 1024 on
// when it divides n, else 32 when it divides n, else the largest divisor of
// n not above 64.
TEST(DenseTakagiBlockSize, DefaultFollowsTheRule)
{
    EXPECT_EQ(zcstkfBlockSize(0), 0);
    std::vector<int> orders;
    for (int n = 1; n <= 400; ++n)
        orders.push_back(n);
    for (int n : {992, 1000, 1021, 1024, 1056, 1088, 2048, 3000, 4096})
        orders.push_back(n);
    for (int n : orders) {
        const int p = zcstkfBlockSize(n);
        ASSERT_GE(p, 1) << "n = " << n;
        EXPECT_EQ(n % p, 0) << "n = " << n << ", p = " << p;
        if (n >= 1024 && n % 64 == 0) {
            EXPECT_EQ(p, 64) << "n = " << n;
            continue;
        }
        if (n % 32 == 0) {
            EXPECT_EQ(p, 32) << "n = " << n;
            continue;
        }
        EXPECT_LE(p, 64) << "n = " << n;
        // No divisor of n up to 64 is larger than p (p >= 1, asserted above).
        for (int q = std::min(64, n); q > std::max(p, 1); --q)
            EXPECT_NE(n % q, 0) << "n = " << n << ": " << q << " divides it and exceeds " << p;
    }
}

// Two calls from the same seed give the same bits, and neither moves the
// library's generator (the start block has a seed of its own).
TEST(DenseTakagiSeed, SameSeedSameResultAndGeneratorKept)
{
    const int n = 40, p = 0;
    const CVec A = randomSymmetric(n, 4040);
    const ZcstrdOptions o = seeded(ZCSTRD_PARTIAL);
    std::vector<double> s1(n), s2(n);
    CVec W1(static_cast<size_t>(n) * n), W2(W1.size());
    int before[4], after[4], info1 = 99, info2 = 99;
    // A seeded generator: before its first seeding the library's generator
    // holds a state that zcstrdx cannot set back (LAPACK's seeds need an
    // odd last element).
    const int start[4] = {11, 22, 33, 45};
    ASSERT_EQ(zentrova::randSetSeed(start), 0);
    zentrova::randGetSeed(before);
    zcstkf("V", &n, A.data(), &n, &p, s1.data(), W1.data(), &n, &o, &info1);
    zcstkf("V", &n, A.data(), &n, &p, s2.data(), W2.data(), &n, &o, &info2);
    zentrova::randGetSeed(after);
    ASSERT_EQ(info1, 0);
    ASSERT_EQ(info2, 0);
    EXPECT_TRUE(sameBits(s1, s2));
    EXPECT_EQ(std::memcmp(W1.data(), W2.data(), sizeof(Complex) * W1.size()), 0);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

// Leading dimensions above n: A's extra rows (here not numbers) are not
// read, W's extra rows are not written, and the result is that of the
// packed call.
TEST(DenseTakagiLeadingDimension, ExtraRowsIgnoredAndUntouched)
{
    const int n = 12, lda = 15, ldw = 14, p = 0;
    const CVec A = randomSymmetric(n, 1212);
    CVec Ald(static_cast<size_t>(lda) * n, Complex{kNaN, kNaN});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            Ald[i + static_cast<size_t>(j) * lda] = A[i + static_cast<size_t>(j) * n];
    const ZcstrdOptions o = seeded(ZCSTRD_FULL);
    std::vector<double> s(n), sRef(n);
    CVec W(static_cast<size_t>(ldw) * n, kUnwrittenZ), WRef(static_cast<size_t>(n) * n);
    int info = 99, infoRef = 99;
    zcstkf("V", &n, Ald.data(), &lda, &p, s.data(), W.data(), &ldw, &o, &info);
    zcstkf("V", &n, A.data(), &n, &p, sRef.data(), WRef.data(), &n, &o, &infoRef);
    ASSERT_EQ(info, 0);
    ASSERT_EQ(infoRef, 0);
    EXPECT_TRUE(sameBits(s, sRef));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < ldw; ++i) {
            const Complex z = W[i + static_cast<size_t>(j) * ldw];
            if (i < n)
                EXPECT_TRUE(sameBits(z, WRef[i + static_cast<size_t>(j) * n]))
                    << "row " << i << " column " << j;
            else
                EXPECT_TRUE(sameBits(z, kUnwrittenZ)) << "row " << i << " column " << j;
        }
}

// ---------------------------------------------------------------------------
// Progress through the options: from inside the reduction once per inner
// block step (j = 2 .. nb-1, done = j/nb) and every kTriProgressEvery
// Lanczos steps (done = k/n), then the start of the tridiagonal
// factorization and of the forming of W; none after the call.

ZcstrdOptions withLog(ZcstrdOptions o, ProgressLog *log)
{
    o.progress = logReport;
    o.progressData = log;
    return o;
}

// The stages of zcstkf's own that a log saw start, in order.
std::vector<int> stagesStarted(const ProgressLog &log)
{
    std::vector<int> stages;
    for (const auto &r : log.reports)
        if (r.first == ZCSTKF_STAGE_TRIDIAGONAL || r.first == ZCSTKF_STAGE_VECTORS)
            stages.push_back(r.first);
    return stages;
}

struct ProgressCase {
    const char *name;
    int n, p;
};

void PrintTo(const ProgressCase &c, std::ostream *os) { *os << c.name; }

class DenseTakagiProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(DenseTakagiProgress, StagesInOrderAndEveryStepReported)
{
    const ProgressCase &c = GetParam();
    const CVec A = randomSymmetric(c.n, 8080 + c.n);
    ProgressLog log;
    const ZcstrdOptions o = withLog(seeded(ZCSTRD_PARTIAL), &log);
    std::vector<double> sigma(c.n);
    CVec W(static_cast<size_t>(c.n) * c.n);
    ASSERT_EQ(
        zentrova::zcstkfRun("V", c.n, A.data(), c.n, c.p, sigma.data(), W.data(), c.n, &o, nullptr),
        0);
    std::vector<std::pair<int, double>> expected;
    const int nb = c.n / c.p;
    for (int j = 2; j <= nb - 1; ++j)
        expected.emplace_back(ZCSTRD_STAGE_BLOCK, static_cast<double>(j) / nb);
    for (int k = zentrova::kTriProgressEvery; k <= c.n; k += zentrova::kTriProgressEvery)
        expected.emplace_back(ZCSTRD_STAGE_LANCZOS, static_cast<double>(k) / c.n);
    expected.emplace_back(ZCSTKF_STAGE_TRIDIAGONAL, 0.0);
    expected.emplace_back(ZCSTKF_STAGE_VECTORS, 0.0);
    EXPECT_EQ(log.reports, expected);

    // The function is gone with the call: a plain call reports nothing.
    log.reports.clear();
    const ZcstrdOptions plain = seeded(ZCSTRD_PARTIAL);
    int info = 99;
    zcstkf("N", &c.n, A.data(), &c.n, &c.p, sigma.data(), nullptr, &c.n, &plain, &info);
    ASSERT_EQ(info, 0);
    EXPECT_TRUE(log.reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, DenseTakagiProgress,
                         ::testing::Values(ProgressCase{"n96_p4", 96, 4},
                                           ProgressCase{"n70_p7", 70, 7},
                                           ProgressCase{"n40_p40", 40, 40},
                                           ProgressCase{"n31_p1", 31, 1}),
                         names::ByName());

// The Householder method reports its panels under ZCSTRD_STAGE_HOUSEHOLDER,
// with a share of the work that grows to below 1, and stops at the report
// that asks it to: nothing written, nothing held.
TEST(DenseTakagiHouseholder, ProgressAndStopBetweenPanels)
{
    const int n = 400, p = 0;  // above the blocked reduction's crossover
    const CVec A = randomSymmetric(n, 7171);
    std::vector<double> sigma(n, kUnwritten);
    CVec W(static_cast<size_t>(n) * n, kUnwrittenZ);
    ProgressLog log;
    ZcstrdOptions o = withLog(householder(), &log);
    ASSERT_EQ(zentrova::zcstkfRun("V", n, A.data(), n, p, sigma.data(), W.data(), n, &o, nullptr),
              0);
    EXPECT_EQ(stagesStarted(log),
              (std::vector<int>{ZCSTKF_STAGE_TRIDIAGONAL, ZCSTKF_STAGE_VECTORS}));
    ASSERT_GE(log.reports.size(), 4u);
    const size_t panels = log.reports.size() - 2;
    for (size_t k = 0; k < panels; ++k) {
        EXPECT_EQ(log.reports[k].first, ZCSTRD_STAGE_HOUSEHOLDER);
        EXPECT_LT(log.reports[k].second, 1.0);
        if (k > 0) {
            EXPECT_GT(log.reports[k].second, log.reports[k - 1].second);
        }
    }

    ProgressLog stopper;
    stopper.stopStage = ZCSTRD_STAGE_HOUSEHOLDER;
    stopper.stopAt = 2;
    o = withLog(householder(), &stopper);
    std::fill(sigma.begin(), sigma.end(), kUnwritten);
    std::fill(W.begin(), W.end(), kUnwrittenZ);
    {
        seam::Scope scope;
        EXPECT_EQ(
            zentrova::zcstkfRun("V", n, A.data(), n, p, sigma.data(), W.data(), n, &o, nullptr),
            zentrova::kZcstkfCancelled);
        EXPECT_EQ(seam::live(), 0);
    }
    EXPECT_EQ(stopper.reports.size(), 2u) << "the call stops at the report that asks it to";
    for (double s : sigma)
        ASSERT_EQ(s, kUnwritten);
    for (const Complex &z : W)
        ASSERT_TRUE(sameBits(z, kUnwrittenZ));
}

// ---------------------------------------------------------------------------
// Stopping early: the answer of the progress function is read at every
// report. A stopped call returns kZcstkfCancelled, writes nothing, holds
// nothing, and leaves nothing behind for the next call.

// Where the function asks to stop: at the n-th report of a stage.
struct StopCase {
    const char *name;
    char jobw;
    int stage;   // the stage of the report that asks to stop
    int report;  // which report of that stage (1-based)
    // What the call gives and sees.
    int info;
    std::vector<int> stages;  // zcstkf's own stages started
    int reports;              // reports received (-1: all)
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

const int kStopN = 96, kStopP = 8;  // 10 block reports, 3 Lanczos reports

const StopCase kStopCases[] = {
    {"firstBlockStep", 'V', ZCSTRD_STAGE_BLOCK, 1, zentrova::kZcstkfCancelled, {}, 1},
    {"laterBlockStep", 'N', ZCSTRD_STAGE_BLOCK, 4, zentrova::kZcstkfCancelled, {}, 4},
    {"lanczosStage", 'V', ZCSTRD_STAGE_LANCZOS, 2, zentrova::kZcstkfCancelled, {}, 12},
    {"tridiagonalStageWithVectors",
     'V',
     ZCSTKF_STAGE_TRIDIAGONAL,
     1,
     zentrova::kZcstkfCancelled,
     {ZCSTKF_STAGE_TRIDIAGONAL},
     14},
    // Nothing is left after the tridiagonal stage without vectors: the call
    // ends as usual.
    {"tridiagonalStageValuesOnly",
     'N',
     ZCSTKF_STAGE_TRIDIAGONAL,
     1,
     0,
     {ZCSTKF_STAGE_TRIDIAGONAL},
     -1},
    // The forming of W cannot be stopped any more.
    {"vectorsStage",
     'V',
     ZCSTKF_STAGE_VECTORS,
     1,
     0,
     {ZCSTKF_STAGE_TRIDIAGONAL, ZCSTKF_STAGE_VECTORS},
     -1},
};

class DenseTakagiStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(DenseTakagiStop, StopsWhereAskedAndLeavesNothing)
{
    const StopCase &c = GetParam();
    const int n = kStopN, p = kStopP;
    const bool wantW = c.jobw == 'V';
    const CVec A = randomSymmetric(n, 9090);
    const ZcstrdOptions plain = seeded(ZCSTRD_FULL);
    std::vector<double> sigmaRef(n);
    CVec WRef(static_cast<size_t>(n) * n);
    int info = 99;
    zcstkf(&c.jobw, &n, A.data(), &n, &p, sigmaRef.data(), WRef.data(), &n, &plain, &info);
    ASSERT_EQ(info, 0);
    const int stageReports = wantW ? 2 : 1;
    const int allReports = (n / p - 2) + n / zentrova::kTriProgressEvery + stageReports;

    std::vector<double> sigma(n, kUnwritten);
    CVec W(static_cast<size_t>(n) * n, kUnwrittenZ);
    ProgressLog log;
    log.stopStage = c.stage;
    log.stopAt = c.report;
    const ZcstrdOptions o = withLog(plain, &log);
    {
        seam::Scope scope;
        info =
            zentrova::zcstkfRun(&c.jobw, n, A.data(), n, p, sigma.data(), W.data(), n, &o, nullptr);
        EXPECT_EQ(seam::live(), 0);
    }
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(stagesStarted(log), c.stages);
    EXPECT_EQ(static_cast<int>(log.reports.size()), c.reports < 0 ? allReports : c.reports);
    if (c.info == 0) {
        EXPECT_TRUE(sameBits(sigma, sigmaRef));
    } else {
        for (double s : sigma)
            ASSERT_EQ(s, kUnwritten);
        for (const Complex &z : W)
            ASSERT_TRUE(sameBits(z, kUnwrittenZ));
    }

    // The next call of the thread, without a function, is the call it would
    // have been.
    std::vector<double> sigmaNext(n);
    CVec WNext(static_cast<size_t>(n) * n);
    zcstkf(&c.jobw, &n, A.data(), &n, &p, sigmaNext.data(), WNext.data(), &n, &plain, &info);
    ASSERT_EQ(info, 0);
    EXPECT_TRUE(sameBits(sigmaNext, sigmaRef));
    if (wantW) {
        EXPECT_EQ(std::memcmp(WNext.data(), WRef.data(), sizeof(Complex) * WRef.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, DenseTakagiStop, ::testing::ValuesIn(kStopCases), names::ByName());

// Calls in several threads at once, on different matrices, sizes, jobs and
// policies, give bit for bit what they give one after another.
TEST(Threads, FactorDifferentMatricesAtOnce)
{
    struct Job {
        char jobw;
        int n, p;
        ZcstrdOptions o;
        CVec A;
        std::vector<double> sigma[2];
        CVec W[2];
        int info[2] = {99, 99};
    };
    std::vector<Job> jobs;
    for (int t = 0; t < 4; ++t) {
        Job j;
        // The last: repeated values and a null space, at block size 1.
        const bool pairs = t == 3;
        j.jobw = t % 2 == 0 ? 'V' : 'N';
        j.n = pairs ? 23 : 40 + 8 * t;
        j.p = pairs ? 1 : t < 2 ? 4 : 8;
        j.o = seeded(t % 3 == 0 ? ZCSTRD_FULL : ZCSTRD_PARTIAL);
        j.A = pairs ? pairsAndZeros(61) : randomSymmetric(j.n, 6100 + t);
        for (int k = 0; k < 2; ++k) {
            j.sigma[k].assign(j.n, kUnwritten);
            j.W[k].assign(static_cast<size_t>(j.n) * j.n, kUnwrittenZ);
        }
        jobs.push_back(std::move(j));
    }
    auto run = [](Job &j, int k) {
        zcstkf(&j.jobw, &j.n, j.A.data(), &j.n, &j.p, j.sigma[k].data(), j.W[k].data(), &j.n, &j.o,
               &j.info[k]);
    };
    for (Job &j : jobs)
        run(j, 0);
    std::vector<std::thread> threads;
    for (Job &j : jobs)
        threads.emplace_back([&run, &j] { run(j, 1); });
    for (std::thread &t : threads)
        t.join();
    for (const Job &j : jobs) {
        SCOPED_TRACE(j.n);
        ASSERT_EQ(j.info[0], 0);
        ASSERT_EQ(j.info[1], 0);
        EXPECT_TRUE(sameBits(j.sigma[0], j.sigma[1]));
        EXPECT_EQ(std::memcmp(j.W[0].data(), j.W[1].data(), sizeof(Complex) * j.W[0].size()), 0);
    }
}

// A stop asked by another thread while the call runs, as the Python module
// asks for it: the progress function answers with a flag that thread sets,
// and the call stops at its next report.
TEST(Threads, AnotherThreadStopsADenseTakagiCall)
{
    const int n = 256, p = 8;
    const CVec A = randomSymmetric(n, 9191);
    std::vector<double> sigma(n, kUnwritten);
    CVec W(static_cast<size_t>(n) * n, kUnwrittenZ);
    struct Shared {
        std::atomic<bool> stop{false};
        std::atomic<int> reports{0};
        std::mutex lock;
        std::condition_variable reported;
    } shared;
    ZcstrdOptions o = seeded(ZCSTRD_FULL);
    o.progress = [](int, double, void *data) {
        auto *s = static_cast<Shared *>(data);
        {
            const std::lock_guard<std::mutex> hold(s->lock);
            ++s->reports;
        }
        s->reported.notify_all();
        return s->stop.load() ? 1 : 0;
    };
    o.progressData = &shared;
    int info = 99, reportsWhenStopped = 0;
    std::thread call([&] {
        info = zentrova::zcstkfRun("V", n, A.data(), n, p, sigma.data(), W.data(), n, &o, nullptr);
    });
    {
        std::unique_lock<std::mutex> hold(shared.lock);
        shared.reported.wait(hold, [&] { return shared.reports > 0; });
        reportsWhenStopped = shared.reports;
        shared.stop = true;
    }
    call.join();
    EXPECT_EQ(info, zentrova::kZcstkfCancelled);
    // The report after the flag was set is the last: the call stops there.
    EXPECT_LE(shared.reports.load(), reportsWhenStopped + 1);
    for (double s : sigma)
        ASSERT_EQ(s, kUnwritten);
}

// ---------------------------------------------------------------------------
// Argument checks: one row per argument and kind of fault; nothing written
// and, for the scalar arguments and A, nothing allocated.

const int kArgN = 6;

struct ArgCase {
    const char *name;
    char jobw;
    int n, lda, p, ldw;
    std::function<void(CVec &A, ZcstrdOptions &o)> spoil;
    int info;
};

void PrintTo(const ArgCase &c, std::ostream *os) { *os << c.name; }

// A's largest part is below 1 (random entries in (-1, 1)); an asymmetry of
// 100 n eps is far above the tolerance 2 n eps max|A|, one of n eps / 4
// well inside it.
void skew(CVec &A, double by) { A[4 + 1 * kArgN].im += by; }

double maxPart(const CVec &A)
{
    double m = 0.0;
    for (const Complex &z : A)
        m = std::fmax(m, std::fmax(std::fabs(z.re), std::fabs(z.im)));
    return m;
}

const ArgCase kArgCases[] = {
    {"jobwUnknown", 'X', kArgN, kArgN, 0, kArgN, [](CVec &, ZcstrdOptions &) {}, -1},
    {"orderNegative", 'V', -1, kArgN, 0, kArgN, [](CVec &, ZcstrdOptions &) {}, -2},
    {"entryNaN", 'N', kArgN, kArgN, 0, kArgN, [](CVec &A, ZcstrdOptions &) { A[7].re = kNaN; }, -3},
    {"entryInfinite", 'V', kArgN, kArgN, 0, kArgN,
     [](CVec &A, ZcstrdOptions &) { A[3 + 5 * kArgN].im = -kInf; }, -3},
    {"ldaBelowOrder", 'V', kArgN, kArgN - 1, 0, kArgN, [](CVec &, ZcstrdOptions &) {}, -4},
    {"ldaZeroAtOrderZero", 'N', 0, 0, 0, 1, [](CVec &, ZcstrdOptions &) {}, -4},
    {"blockNegative", 'V', kArgN, kArgN, -2, kArgN, [](CVec &, ZcstrdOptions &) {}, -5},
    {"blockNotADivisor", 'N', kArgN, kArgN, 4, kArgN, [](CVec &, ZcstrdOptions &) {}, -5},
    {"blockAboveOrder", 'N', kArgN, kArgN, 12, kArgN, [](CVec &, ZcstrdOptions &) {}, -5},
    {"ldwBelowOrder", 'V', kArgN, kArgN, 0, kArgN - 1, [](CVec &, ZcstrdOptions &) {}, -8},
    {"policyUnknown", 'N', kArgN, kArgN, 0, kArgN, [](CVec &, ZcstrdOptions &o) { o.policy = 2; },
     -9},
    {"seedEven", 'V', kArgN, kArgN, 0, kArgN,
     [](CVec &, ZcstrdOptions &o) {
         o.useSeed = 1;
         o.seed[3] = 4;
     },
     -9},
    {"notSymmetric", 'V', kArgN, kArgN, 0, kArgN, [](CVec &A, ZcstrdOptions &) { skew(A, 0.125); },
     3},
    {"asymmetryAboveTolerance", 'N', kArgN, kArgN, 0, kArgN,
     [](CVec &A, ZcstrdOptions &) { skew(A, 100.0 * kArgN * kEps * maxPart(A)); }, 3},
    // The scalar arguments come before A.
    {"ldwBeforeEntries", 'V', kArgN, kArgN, 0, 2, [](CVec &A, ZcstrdOptions &) { A[0].re = kNaN; },
     -8},
    // Non-finite before asymmetry: an infinity in one triangle only.
    {"nonFiniteBeforeAsymmetry", 'N', kArgN, kArgN, 0, kArgN,
     [](CVec &A, ZcstrdOptions &) { A[2].re = kInf; }, -3},
};

class DenseTakagiRejected : public ::testing::TestWithParam<ArgCase> {};

TEST_P(DenseTakagiRejected, InfoAndNothingTouched)
{
    const ArgCase &c = GetParam();
    CVec A = randomSymmetric(kArgN, 606);
    ZcstrdOptions o = seeded(ZCSTRD_FULL);
    c.spoil(A, o);
    std::vector<double> sigma(kArgN, kUnwritten);
    CVec W(static_cast<size_t>(kArgN) * kArgN, kUnwrittenZ);
    int info = 99;
    seam::Scope scope;
    zcstkf(&c.jobw, &c.n, A.data(), &c.lda, &c.p, sigma.data(), W.data(), &c.ldw, &o, &info);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(seam::allocations(), 0);
    for (double s : sigma)
        EXPECT_EQ(s, kUnwritten);
    for (const Complex &z : W)
        ASSERT_TRUE(sameBits(z, kUnwrittenZ));
}

INSTANTIATE_TEST_SUITE_P(Table, DenseTakagiRejected, ::testing::ValuesIn(kArgCases),
                         names::ByName());

// Accepted corner cases: N = 0 returns at once; with jobw = 'N' neither W
// nor LDW is referenced; an asymmetry inside the tolerance passes; NULL
// options are the defaults.
TEST(DenseTakagiAccepted, OrderZeroValuesWithoutWAndRoundingAsymmetry)
{
    CVec A = randomSymmetric(kArgN, 607);
    std::vector<double> sigma(kArgN, kUnwritten);
    int n = 0, lda = 1, p = 0, ldw = 0, info = 99;
    {
        seam::Scope scope;
        zcstkf("V", &n, A.data(), &lda, &p, sigma.data(), nullptr, &lda, nullptr, &info);
        EXPECT_EQ(info, 0);
        EXPECT_EQ(seam::allocations(), 0);
        EXPECT_EQ(sigma[0], kUnwritten);
    }
    const CVec exact = A;
    skew(A, 0.25 * kArgN * kEps * maxPart(A));
    n = lda = kArgN;
    zcstkf("n", &n, A.data(), &lda, &p, sigma.data(), nullptr, &ldw, nullptr, &info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(exact.data(), sigma.data(), n)));
}

// ---------------------------------------------------------------------------
// NULL options: the full policy when W is asked for, the partial one for
// the values alone. The policy shows in the reduction's counters: the full
// one reorthogonalizes every Lanczos vector and every block, the partial one
// only where its estimates call for it; and in W, which the partial policy
// leaves semi-orthogonal only at this order (checked on a seeded call, so
// that the test can tell the two apart).

struct PolicyCounters {
    int blkReorthPasses, lanReorthPasses;
    bool operator==(const PolicyCounters &o) const
    {
        return blkReorthPasses == o.blkReorthPasses && lanReorthPasses == o.lanReorthPasses;
    }
};

std::ostream &operator<<(std::ostream &os, const PolicyCounters &c)
{
    return os << "block passes " << c.blkReorthPasses << ", Lanczos passes " << c.lanReorthPasses;
}

// The counters and W of one call through zcstkfRun (W empty for 'N').
PolicyCounters countersOf(const char *jobw, const CVec &A, int n, int p, const ZcstrdOptions *o,
                          CVec *W)
{
    std::vector<double> sigma(n);
    W->assign(*jobw == 'V' ? static_cast<size_t>(n) * n : 0, kUnwrittenZ);
    zentrova::TakagiExtras x;
    EXPECT_EQ(zentrova::zcstkfRun(jobw, n, A.data(), n, p, sigma.data(),
                                  W->empty() ? nullptr : W->data(), n, o, &x),
              0);
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), sigma.data(), n)));
    return {x.stats.blkReorthPasses, x.stats.lanReorthPasses};
}

TEST(DenseTakagiDefaults, NullOptionsAndZeroRecordTakeTheHouseholderMethod)
{
    const int n = 40, p = 4;
    const CVec A = randomSymmetric(n, 4041);
    const ZcstrdOptions zeros{}, lanczos = seeded(ZCSTRD_FULL);
    CVec W, WZeros, WLanczos, none;
    // The Lanczos reduction counts its steps; the Householder one has none.
    const PolicyCounters lanczosCounts = countersOf("V", A, n, p, &lanczos, &WLanczos);
    ASSERT_GT(lanczosCounts.lanReorthPasses, 0) << "the counters cannot tell the methods apart";
    for (const ZcstrdOptions *o : {static_cast<const ZcstrdOptions *>(nullptr), &zeros}) {
        EXPECT_EQ(countersOf("V", A, n, p, o, &W), (PolicyCounters{0, 0}));
        EXPECT_TRUE(measures::unitary(measures::unitaryRatio(W.data(), n, n))) << "W^H W - I";
        EXPECT_EQ(countersOf("N", A, n, p, o, &none), (PolicyCounters{0, 0}));
    }
    // An unknown method is an option out of range.
    ZcstrdOptions unknown{};
    unknown.method = 2;
    std::vector<double> sigma(n);
    int info = 99;
    zcstkf("N", &n, A.data(), &n, &p, sigma.data(), nullptr, &n, &unknown, &info);
    EXPECT_EQ(info, -9);
}

// ---------------------------------------------------------------------------
// Storage failures: every allocation of a call in turn fails; INFO = 1,
// nothing written, nothing held.

class DenseTakagiNoStorage : public ::testing::TestWithParam<std::tuple<char, int>> {};

TEST_P(DenseTakagiNoStorage, EveryAllocationGivesInfoOneAndNoLeak)
{
    const char jobw = std::get<0>(GetParam());
    const int n = 12, p = 4;
    // Repeated values and a null space: every branch of the vectors stage.
    const CVec B = families::make(families::Kind::Repeated, n, 77);
    ZcstrdOptions o = seeded(ZCSTRD_FULL);
    o.method = std::get<1>(GetParam());
    long total = 0;
    {
        std::vector<double> sigma(n);
        CVec W(static_cast<size_t>(n) * n);
        int info = 99;
        seam::Scope scope;
        zcstkf(&jobw, &n, B.data(), &n, &p, sigma.data(), W.data(), &n, &o, &info);
        ASSERT_EQ(info, 0);
        total = seam::allocations();
    }
    ASSERT_GE(total, 1);
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        std::vector<double> sigma(n, kUnwritten);
        CVec W(static_cast<size_t>(n) * n, kUnwrittenZ);
        int info = 99;
        seam::Scope scope;
        seam::failAt(k);
        zcstkf(&jobw, &n, B.data(), &n, &p, sigma.data(), W.data(), &n, &o, &info);
        EXPECT_EQ(info, 1);
        EXPECT_EQ(seam::live(), 0);
        for (double s : sigma)
            ASSERT_EQ(s, kUnwritten);
        for (const Complex &z : W)
            ASSERT_TRUE(sameBits(z, kUnwrittenZ));
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, DenseTakagiNoStorage,
                         ::testing::Combine(::testing::Values('N', 'V'),
                                            ::testing::Values(ZCSTKF_HOUSEHOLDER, ZCSTKF_LANCZOS)),
                         [](const ::testing::TestParamInfo<std::tuple<char, int>> &info) {
                             return std::string(std::get<0>(info.param) == 'N' ? "values"
                                                                               : "vectors") +
                                    (std::get<1>(info.param) == ZCSTKF_HOUSEHOLDER ? "Householder"
                                                                                   : "Lanczos");
                         });

}  // namespace
