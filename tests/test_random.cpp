// Random data: draw order, reproducibility from a chosen seed, structure of
// the test matrix and of the orthonormal block, and allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "linalg/lapack.h"
#include "linalg/random.h"
#include "support/alloc_seam.h"
#include "support/capture.h"
#include "support/measures.h"
#include "support/numeric.h"

using namespace zentrova;

namespace {

const int kSeed[4] = {17, 1234, 3001, 2025 | 1};
const double kEps = std::ldexp(1.0, -53);

TEST(RandomData, SymmetricMatrixDrawsColumnsFromTheDiagonalDown)
{
    const int n = 7;
    ASSERT_EQ(randSetSeed(kSeed), 0);
    CVec A(static_cast<size_t>(n) * n);
    randSymComplexMat(n, A.data());

    // The same seed and one draw of n(n+1)/2 numbers: the generator's stream
    // does not depend on how it is split into calls.
    lapack_int iseed[4] = {kSeed[0], kSeed[1], kSeed[2], kSeed[3]}, idist = 2;
    lapack_int total = n * (n + 1) / 2;
    CVec stream(total);
    zlarnv_(&idist, iseed, &total, stream.data());
    int k = 0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i, ++k) {
            EXPECT_EQ(A[i + j * n].re, stream[k].re);
            EXPECT_EQ(A[i + j * n].im, stream[k].im);
            EXPECT_EQ(A[j + i * n].re, A[i + j * n].re);  // A = A^T bit for bit
            EXPECT_EQ(A[j + i * n].im, A[i + j * n].im);
        }
    bool hermitian = true;
    for (int j = 0; j < n; ++j)
        hermitian = hermitian && A[j + j * n].im == 0.0;
    EXPECT_FALSE(hermitian) << "the diagonal is complex";
}

TEST(RandomData, SameSeedSameDraws)
{
    auto draw = [] {
        randSetSeed(kSeed);
        CVec A(static_cast<size_t>(64) * 64), S(static_cast<size_t>(64) * 4);
        randSymComplexMat(64, A.data());
        EXPECT_EQ(randOrthComplexMat(64, 4, S.data()), 0);
        Complex z = randComplex();
        A.push_back(z);
        A.insert(A.end(), S.begin(), S.end());
        return A;
    };
    CVec first = draw(), second = draw();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].re, second[i].re) << i;
        ASSERT_EQ(first[i].im, second[i].im) << i;
    }
}

TEST(RandomData, OrthonormalBlockIsReal)
{
    randSetSeed(kSeed);
    for (auto [m, n] : {std::pair{8, 2}, std::pair{6, 6}, std::pair{1, 1}}) {
        CVec Q(static_cast<size_t>(m) * n);
        ASSERT_EQ(randOrthComplexMat(m, n, Q.data()), 0);
        EXPECT_TRUE(measures::unitary(measures::unitaryRatio(Q.data(), m, n))) << m << " x " << n;
        for (const auto &z : Q)
            EXPECT_EQ(z.im, 0.0);
    }
}

TEST(RandomData, SeedFromTheClock)
{
    std::time_t before = std::time(nullptr);
    randSeed();
    int s1[4];
    randGetSeed(s1);
    randSeed();
    int s2[4];
    randGetSeed(s2);
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(s1[3], 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(s1[i], 0);
        EXPECT_LT(s1[i], 4096);
    }
    if (before == after) {  // within one second the seeds agree
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s1[i], s2[i]);
    }

    const int even[4] = {1, 2, 3, 4}, big[4] = {4096, 0, 0, 1};
    EXPECT_EQ(randSetSeed(even), 1);
    EXPECT_EQ(randSetSeed(big), 1);
}

TEST(RandomData, OrthonormalBlockAllocationFailures)
{
    const char *messages[] = {"randOrthComplexMat: Malloc for Rand.mat failed.\n",
                              "randOrthComplexMat: Malloc for Rand.mat failed.\n",
                              "randOrthMat: Malloc for *tau failed.\n",
                              "randOrthMat: Malloc for *work failed.\n"};
    for (int k = 1; k <= 4; ++k) {
        CVec Q(static_cast<size_t>(8) * 2, Complex{3, 3});
        seam::Scope scope;
        seam::failAt(k);
        int rc = 0;
        EXPECT_EQ(captureStdout([&] { rc = randOrthComplexMat(8, 2, Q.data()); }), messages[k - 1]);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(seam::live(), 0) << "what was obtained is released";
        EXPECT_EQ(Q[0].re, 3.0) << "Q is left unwritten";
    }
}

}  // namespace
