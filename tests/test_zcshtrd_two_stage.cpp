// The two-stage Householder congruence (src/zcshtrd/two_stage.h): dense to
// band by block reflectors, band to tridiagonal by bulge chasing. T must keep
// A's singular values to 10 n eps sigma_1 (valuesAgree, against ZGESVD's of
// A) with b >= 0, over the kinds a LAPACK tester uses, the structured
// families and random matrices at the orders where the band's edge cases
// lie (n <= kd, n = kd + 1, n not a multiple of kd, a last panel of one
// row); the chase alone must keep a band's; and neither may allocate or ask
// for workspace larger than the matrix at the orders the library uses it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <zentrova/zcshtrd.h>

#include "families.h"
#include "linalg/call.h"
#include "support/alloc_seam.h"
#include "support/lapack_kinds.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "takagi/zcstkf.h"
#include "zcshtrd/two_stage.h"

namespace {

struct Tridiagonal {
    CVec a;
    std::vector<double> b;
};

Tridiagonal twoStage(const CVec &A, int n, int kd)
{
    CVec R = A;
    Tridiagonal t{CVec(std::max(n, 1), Complex{NAN, NAN}),
                  std::vector<double>(std::max(n, 1), NAN)};
    CVec work(zentrova::cshTwoStageWorkspace(n, kd));
    zentrova::cshTwoStageTridiagonal(n, R.data(), std::max(n, 1), t.a.data(), t.b.data(),
                                     work.data(), kd);
    return t;
}

void expectValuesKept(const CVec &A, const Tridiagonal &t, int n)
{
    for (int i = 0; i + 1 < n; ++i)
        ASSERT_GE(t.b[i], 0.0) << "b(" << i << ")";
    const double ratio = measures::scaledSingularRatio(A.data(), t.a.data(), t.b.data(), n);
    EXPECT_TRUE(measures::valuesAgree(ratio)) << "singular values of T";
}

struct MatrixCase {
    std::string name;
    int n, kd;
    int lapack;          /* a lapackkinds::Kind, or -1 */
    families::Kind kind; /* when lapack < 0 */
};

void PrintTo(const MatrixCase &c, std::ostream *os) { *os << c.name; }

std::vector<MatrixCase> matrixCases()
{
    std::vector<MatrixCase> cases;
    const int kd = 8, n = 93; /* 11 panels of 8 and a remainder */
    for (int k = 0; k < lapackkinds::kCount; ++k)
        cases.push_back({lapackkinds::name(static_cast<lapackkinds::Kind>(k)), n, kd, k,
                         families::Kind::Random});
    for (families::Kind kind : families::allKinds())
        cases.push_back({"family_" + families::kindName(kind), n, kd, -1, kind});
    return cases;
}

class Matrices : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(Matrices, SingularValuesKept)
{
    const MatrixCase &c = GetParam();
    const CVec A = c.lapack >= 0 ? lapackkinds::make(static_cast<lapackkinds::Kind>(c.lapack), c.n,
                                                     2100 + c.lapack)
                                 : families::make(c.kind, c.n, 37);
    expectValuesKept(A, twoStage(A, c.n, c.kd), c.n);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Matrices, ::testing::ValuesIn(matrixCases()), names::ByName());

// Random matrices at the band's edge cases, and at the library's own kd
// (below its crossover, where the reference values stay cheap: the code
// path is the same at every order above kd + 1).
struct SizeCase {
    int n, kd;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << "n = " << c.n << ", kd = " << c.kd; }

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, RandomSingularValuesKept)
{
    const int n = GetParam().n, kd = GetParam().kd;
    const CVec A = randomSymmetric(n, 700 + n + kd);
    expectValuesKept(A, twoStage(A, n, kd), n);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Sizes,
    ::testing::Values(SizeCase{1, 4}, SizeCase{2, 4}, SizeCase{3, 4}, SizeCase{4, 4},
                      SizeCase{5, 4}, SizeCase{6, 4}, SizeCase{9, 4}, SizeCase{10, 4},
                      SizeCase{17, 1}, SizeCase{17, 2}, SizeCase{40, 3}, SizeCase{64, 32},
                      SizeCase{65, 32}, SizeCase{66, 32}, SizeCase{97, 32}, SizeCase{130, 32},
                      SizeCase{200, zentrova::cshTwoStageBand()},
                      SizeCase{203, zentrova::cshTwoStageBand()}),
    [](const ::testing::TestParamInfo<SizeCase> &info) {
        return "n" + std::to_string(info.param.n) + "_kd" + std::to_string(info.param.kd);
    });

// The chase alone, on a random complex symmetric band of half-bandwidth kd
// in compact storage (rows kd + 1 .. 2 kd - 1 left as NaN: they must not be
// read before the chase writes them): T keeps the band's singular values.
TEST(Chase, BandSingularValuesKept)
{
    for (int kd : {1, 2, 5, 16})
        for (int n : {kd + 1, 3 * kd + 2, 50}) {
            const CVec full = randomSymmetric(n, 90 + n + kd);
            CVec band(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
            const int ldab = 2 * kd;
            CVec AB(static_cast<size_t>(ldab) * n, Complex{NAN, NAN});
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n && i <= j + kd; ++i) {
                    const Complex z = full[i + static_cast<size_t>(n) * j];
                    band[i + static_cast<size_t>(n) * j] = z;
                    band[j + static_cast<size_t>(n) * i] = z;
                    AB[(i - j) + static_cast<size_t>(ldab) * j] = z;
                }
            CVec d(n), work(zentrova::cshBandChaseWorkspace(kd));
            std::vector<double> beta(n), b(n);
            zentrova::cshBandChase(n, kd, AB.data(), ldab, d.data(), beta.data(), work.data());
            for (int i = 0; i + 1 < n; ++i)
                b[i] = std::fabs(beta[i]);
            EXPECT_TRUE(measures::valuesAgree(
                measures::scaledSingularRatio(band.data(), d.data(), b.data(), n)))
                << "kd = " << kd << ", n = " << n;
        }
}

// At and above the crossover the workspace (the band and the panel's
// reflectors) is at most the matrix, and the reduction obtains no memory.
TEST(Workspace, WithinTheMatrixAndNothingAllocated)
{
    const int kd = zentrova::cshTwoStageBand();
    for (int n : {zentrova::cshTwoStageCrossover(1), zentrova::cshTwoStageCrossover(1) + 1, 1000})
        EXPECT_LE(zentrova::cshTwoStageWorkspace(n, kd), static_cast<size_t>(n) * n) << "n = " << n;
    const int n = 150;
    const CVec A = randomSymmetric(n, 12);
    CVec R = A, a(n), work(zentrova::cshTwoStageWorkspace(n, kd));
    std::vector<double> b(n);
    seam::Scope scope;
    zentrova::cshTwoStageTridiagonal(n, R.data(), n, a.data(), b.data(), work.data(), kd);
    EXPECT_EQ(seam::allocations(), 0);
}

// zcstkf's values path through the two stages (from order 1 on, where the
// library takes them from its crossover): values within 10 n eps sigma_1 at
// every magnitude, zcstkf's own scaling near underflow and overflow
// included, and no workspace left held.
TEST(Takagi, ValuesThroughTheTwoStages)
{
    using lapackkinds::Kind;
    for (Kind kind :
         {Kind::Graded, Kind::Clustered, Kind::RankHalf, Kind::NearUnderflow, Kind::NearOverflow})
        for (int n : {2, 3, 150}) {
            const CVec A = lapackkinds::make(kind, n, 3300 + n);
            std::vector<double> sigma(n, NAN);
            zentrova::TakagiExtras x;
            x.twoStageFrom = 1;
            seam::Scope scope;
            ASSERT_EQ(
                zentrova::zcstkfRun("N", n, A.data(), n, 0, sigma.data(), nullptr, n, nullptr, &x),
                0);
            EXPECT_EQ(seam::live(), 0);
            EXPECT_TRUE(
                measures::valuesAgree(measures::scaledValuesRatio(A.data(), sigma.data(), n)))
                << lapackkinds::name(kind) << ", n = " << n;
        }
}

// Progress and stop between panels and sweeps (zcstkf's progress line and
// interrupts): the shares reported grow through both stages and stay below
// 1, and a stop, at a panel or in the chase, returns as the report that set
// it returns, with a and b unwritten.
struct Reports {
    std::vector<double> done;
    size_t stopAt = 0; /* 0: never */
};

TEST(Progress, ReportedAndStopped)
{
    const int n = 300, kd = 8; /* 37 panels, then the chase */
    const CVec A = randomSymmetric(n, 77);
    const auto record = [](int stage, double done, void *context) {
        auto *r = static_cast<Reports *>(context);
        EXPECT_EQ(stage, ZCSTRD_STAGE_HOUSEHOLDER);
        r->done.push_back(done);
        return r->done.size() == r->stopAt ? 1 : 0;
    };
    Reports all;
    {
        const zentrova::CallScope call(0, record, &all);
        expectValuesKept(A, twoStage(A, n, kd), n);
    }
    const size_t panels = (n - 2) / kd;
    ASSERT_GT(all.done.size(), panels + 1) << "the chase reports too";
    for (size_t k = 1; k < all.done.size(); ++k)
        EXPECT_GT(all.done[k], all.done[k - 1]);
    EXPECT_LT(all.done.back(), 1.0);

    for (size_t stopAt : {size_t(2), panels + 2}) {
        Reports r;
        r.stopAt = stopAt;
        Tridiagonal t;
        {
            const zentrova::CallScope call(0, record, &r);
            t = twoStage(A, n, kd);
            EXPECT_TRUE(zentrova::callStopped());
        }
        EXPECT_FALSE(zentrova::callStopped()) << "the stop ends with the call";
        EXPECT_EQ(r.done.size(), stopAt);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isnan(t.a[i].re) && std::isnan(t.b[i])) << "written at " << i;
    }
}

}  // namespace
