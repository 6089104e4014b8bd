// The baseline on its own: brd reproduces A = Q B P^H with unitary Q and
// P^H, leaves A untouched, and fills only d[0], Q and P for n = 1; brdInit
// and brd hand back or release their arrays as their contracts say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/baseline.h"
#include "linalg/memory.h"
#include "support/alloc_seam.h"
#include "support/capture.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "test_app_support.h"

using namespace zentrova;

namespace {

using apptest::kEps;

class Brd : public ::testing::TestWithParam<int> {};

TEST_P(Brd, ReproducesAWithUnitaryFactors)
{
    const int n = GetParam();
    seam::Scope scope;
    CVec A = randomSymmetric(n, 2385 + n);
    const CVec A0 = A;

    Complex *Q = nullptr, *P = nullptr;
    double *d = nullptr, *b = nullptr;
    Complex *Ah = memAllocArray<Complex>(n, n);  // brdInit's failure paths own A
    ASSERT_NE(Ah, nullptr);
    std::memcpy(Ah, A.data(), A.size() * sizeof(Complex));
    ASSERT_EQ(brdInit(n, Ah, &Q, &P, &d, &b), 0);
    ASSERT_NE(b, nullptr) << "the zero-length b of n = 1 counts as obtained";
    const long held = seam::live();

    std::string out;
    int status = -1;
    out = captureStdout([&] { status = brd(n, Ah, d, b, Q, P); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(seam::live(), held) << "brd releases its work arrays";
    EXPECT_EQ(std::memcmp(Ah, A0.data(), A0.size() * sizeof(Complex)), 0) << "A is unchanged";

    // B from d and b, then Q B P^H against A.
    CVec B(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i) {
        B[i + static_cast<size_t>(i) * n].re = d[i];
        if (i + 1 < n)
            B[i + static_cast<size_t>(i + 1) * n].re = b[i];
    }
    CVec QB = gemm('N', 'N', n, n, n, Q, n, B.data(), n);
    CVec QBP = gemm('N', 'N', n, n, n, QB.data(), n, P, n);
    for (size_t i = 0; i < QBP.size(); ++i)
        QBP[i] = Complex{QBP[i].re - A0[i].re, QBP[i].im - A0[i].im};
    const double normA = frob(A0.data(), static_cast<long long>(A0.size()));
    EXPECT_TRUE(measures::rounding(
        measures::roundingRatio(frob(QBP.data(), static_cast<long long>(QBP.size())), normA, n)));
    EXPECT_TRUE(measures::unitary(measures::unitaryRatio(Q, n, n)));
    // The array P holds P^H; P^H P = I exactly when P P^H = I.
    EXPECT_TRUE(measures::unitary(measures::unitaryRatio(P, n, n)));

    brdFree(Ah, Q, P, d, b);
    EXPECT_EQ(seam::live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, Brd, ::testing::Values(1, 2, 3, 8, 33, 100), names::Prefixed{"n"});

// brdInit's failures: the message, which pointers are null, what is released.
struct InitFault {
    long k;
    const char *message;
    long held;  // blocks held afterwards: A alone, or nothing
};

class BrdInitFailure : public ::testing::TestWithParam<InitFault> {};

TEST_P(BrdInitFailure, MessageAndRelease)
{
    const InitFault &f = GetParam();
    const int n = 6;
    seam::Scope scope;
    Complex *A = memAllocArray<Complex>(n, n);
    ASSERT_NE(A, nullptr);
    // Stale values, as main's variables hold after blkLanFree: never released.
    Complex stale[1];
    Complex *Q = stale, *P = stale;
    double staleD[1];
    double *d = staleD, *b = staleD;
    seam::failAt(f.k);
    int status = -1;
    const std::string out = captureStdout([&] { status = brdInit(n, A, &Q, &P, &d, &b); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, f.message);
    EXPECT_EQ(Q, nullptr);
    EXPECT_EQ(P, nullptr);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(seam::live(), f.held);
    EXPECT_EQ(seam::holds(A), f.held == 1);
    if (seam::holds(A))
        memFree(A);
}

INSTANTIATE_TEST_SUITE_P(Table, BrdInitFailure,
                         ::testing::Values(InitFault{1, "brdInit: Malloc for *Q failed.\n", 1},
                                           InitFault{2, "brdInit: Malloc for *P failed.\n", 0},
                                           InitFault{3, "brdInit: Malloc for *d failed.\n", 0},
                                           InitFault{4, "brdInit: Malloc for *b failed.\n", 0}),
                         [](const auto &info) {
                             return names::allocationName(info.param.message);
                         });

// brd's failures leave its outputs unwritten and release its own arrays.
class BrdFailure : public ::testing::TestWithParam<std::pair<long, const char *>> {};

TEST_P(BrdFailure, OutputsUnwrittenAndWorkReleased)
{
    const int n = 5;
    seam::Scope scope;
    CVec A = randomSymmetric(n, 99);
    const Complex mark{-7.25, 3.5};
    CVec Q(static_cast<size_t>(n) * n, mark), P = Q;
    std::vector<double> d(n, -7.25), b(n - 1, -7.25);
    seam::failAt(GetParam().first);
    int status = -1;
    const std::string out =
        captureStdout([&] { status = brd(n, A.data(), d.data(), b.data(), Q.data(), P.data()); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, GetParam().second);
    EXPECT_EQ(seam::live(), 0);
    for (size_t i = 0; i < Q.size(); ++i) {
        EXPECT_EQ(Q[i].re, mark.re);
        EXPECT_EQ(P[i].im, mark.im);
    }
    for (double x : d)
        EXPECT_EQ(x, -7.25);
    for (double x : b)
        EXPECT_EQ(x, -7.25);
}

INSTANTIATE_TEST_SUITE_P(Table, BrdFailure,
                         ::testing::Values(std::make_pair(1L, "brd: Malloc for A1.mat failed.\n"),
                                           std::make_pair(2L, "brd: Malloc for *tauq failed.\n"),
                                           std::make_pair(3L, "brd: Malloc for *taup failed.\n"),
                                           std::make_pair(4L, "brd: Malloc for *work failed.\n")),
                         [](const auto &info) { return names::allocationName(info.param.second); });

}  // namespace
