// The test problem: shapes and properties of A and S, the draw order (seed,
// then A, then S), the zero-length b of n = 1, and release by the two
// release routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/problem.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "support/alloc_seam.h"
#include "support/capture.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "test_app_support.h"

using namespace zentrova;

namespace {

using apptest::kEps;

struct Problem {
    int n = 0, p = 0;
    Complex *A = nullptr, *S = nullptr, *Q = nullptr, *P = nullptr, *a = nullptr;
    double *b = nullptr;
};

int build(Problem &pr, const std::string &n, const std::string &p)
{
    std::string a0 = "Zentrova", a1 = n, a2 = p;
    char *argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
    return blkLanInit(argv, &pr.n, &pr.p, &pr.A, &pr.S, &pr.Q, &pr.P, &pr.a, &pr.b);
}

class BlkLanInit : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
    seam::Scope scope;
};

TEST_P(BlkLanInit, SymmetricAAndOrthonormalRealS)
{
    const auto [n, p] = GetParam();
    Problem pr;
    ASSERT_EQ(build(pr, std::to_string(n), std::to_string(p)), 0);
    EXPECT_EQ(pr.n, n);
    EXPECT_EQ(pr.p, p);
    for (void *x :
         {static_cast<void *>(pr.A), static_cast<void *>(pr.S), static_cast<void *>(pr.Q),
          static_cast<void *>(pr.P), static_cast<void *>(pr.a), static_cast<void *>(pr.b)})
        EXPECT_TRUE(seam::holds(x));
    EXPECT_EQ(seam::live(), 6);

    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const Complex x = pr.A[i + static_cast<size_t>(j) * n],
                          y = pr.A[j + static_cast<size_t>(i) * n];
            EXPECT_TRUE(sameBits(x, y)) << "A(" << i << "," << j << ")";
            EXPECT_LT(std::fabs(x.re), 1.0);
            EXPECT_LT(std::fabs(x.im), 1.0);
        }
    for (long long i = 0; i < static_cast<long long>(n) * p; ++i)
        EXPECT_EQ(pr.S[i].im, 0.0);
    EXPECT_TRUE(measures::unitary(measures::unitaryRatio(pr.S, n, p)));

    blkLanFree(pr.S, pr.Q, pr.P, pr.a, pr.b);
    EXPECT_EQ(seam::live(), 1);
    EXPECT_TRUE(seam::holds(pr.A));
    blkLanCleanup(pr.A, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(seam::live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlkLanInit,
                         ::testing::Values(std::make_pair(1, 1), std::make_pair(4, 4),
                                           std::make_pair(8, 2), std::make_pair(12, 3)),
                         [](const auto &info) {
                             return "n" + std::to_string(info.param.first) + "p" +
                                    std::to_string(info.param.second);
                         });

// The seed is taken from the clock, then A is drawn, then S. Reseeding in
// the same second and drawing A then S again repeats both bit for bit.
TEST(BlkLanInitDraws, SeedThenAThenS)
{
    const int n = 9, p = 3;
    for (int attempt = 0; attempt < 5; ++attempt) {
        seam::Scope scope;
        Problem pr;
        const std::time_t before = std::time(nullptr);
        ASSERT_EQ(build(pr, "9", "3"), 0);
        randSeed();
        int seed[4];
        randGetSeed(seed);
        const bool sameSecond = std::time(nullptr) == before;

        std::vector<Complex> A(static_cast<size_t>(n) * n), S(static_cast<size_t>(n) * p);
        randSetSeed(seed);
        randSymComplexMat(n, A.data());
        ASSERT_EQ(randOrthComplexMat(n, p, S.data()), 0);
        const bool sameA = std::memcmp(A.data(), pr.A, A.size() * sizeof(Complex)) == 0;
        const bool sameS = std::memcmp(S.data(), pr.S, S.size() * sizeof(Complex)) == 0;
        blkLanCleanup(pr.A, pr.S, pr.Q, pr.P, pr.a, pr.b);
        if (!sameSecond)
            continue;  // the clock moved on between the two seeds
        EXPECT_TRUE(sameA);
        EXPECT_TRUE(sameS);
        return;
    }
    FAIL() << "the clock changed second during every attempt";
}

// Every failure leaves all six pointers null and nothing held.
TEST(BlkLanInitFailure, PointersNullAndNothingHeld)
{
    for (long k = 1; k <= 10; ++k) {
        seam::Scope scope;
        seam::failAt(k);
        Problem pr;
        std::string out;
        int status = -1;
        out = captureStdout([&] { status = build(pr, "8", "2"); });
        EXPECT_EQ(status, 1) << "allocation " << k;
        EXPECT_NE(out, "") << "allocation " << k;
        EXPECT_EQ(seam::live(), 0) << "allocation " << k;
        EXPECT_TRUE(pr.A == nullptr && pr.S == nullptr && pr.Q == nullptr && pr.P == nullptr &&
                    pr.a == nullptr && pr.b == nullptr)
            << "allocation " << k;
    }
}

}  // namespace
