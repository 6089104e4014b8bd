// zcshtrd, zcshgtr and zcshmtr (include/zentrova/zcshtrd.h): the
// Householder congruence U^H A conj(U) = T of complex symmetric matrices.
// Every reduction must give U unitary and U^H A conj(U) = T to rounding, T
// with A's singular values and b >= 0, over random matrices, the kinds a
// LAPACK tester uses (zero, identity, graded, low rank, scaled to the ends of
// the exponent range) and the structured families of bench/hard; the blocked
// reduction must agree with the unblocked one; zcshmtr with the formed U;
// and every argument error must come back as its INFO, with nothing written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zentrova/zcshtrd.h>

#include "families.h"
#include "linalg/parallel.h"
#include "support/alloc_seam.h"
#include "support/lapack_kinds.h"
#include "support/measures.h"
#include "support/numeric.h"
#include "zcshtrd/reduce.h"

namespace {

struct Reduction {
    CVec R; /* zcshtrd's A on exit */
    CVec a, tau;
    std::vector<double> b;
    int info = -99;
};

Reduction reduce(const CVec &A, int n, int lwork)
{
    Reduction r;
    r.R = A;
    r.a.assign(std::max(n, 1), Complex{NAN, NAN});
    r.tau.assign(std::max(n, 1), Complex{NAN, NAN});
    r.b.assign(std::max(n, 1), NAN);
    CVec work(std::max(lwork, 1));
    const int lda = std::max(n, 1);
    zcshtrd("L", &n, r.R.data(), &lda, r.a.data(), r.b.data(), r.tau.data(), work.data(), &lwork,
            &r.info);
    return r;
}

int optimalLwork(int n)
{
    Complex q{};
    int lwork = -1, info = -99, lda = std::max(n, 1);
    zcshtrd("L", &n, nullptr, &lda, nullptr, nullptr, nullptr, &q, &lwork, &info);
    EXPECT_EQ(info, 0);
    return static_cast<int>(q.re);
}

CVec formU(const Reduction &r, int n)
{
    CVec U = r.R;
    int lwork = -1, info = -99, lda = std::max(n, 1);
    Complex q{};
    zcshgtr("L", &n, U.data(), &lda, r.tau.data(), &q, &lwork, &info);
    EXPECT_EQ(info, 0);
    lwork = static_cast<int>(q.re);
    CVec work(lwork);
    zcshgtr("L", &n, U.data(), &lda, r.tau.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return U;
}

void scaleBy(CVec &X, int e)
{
    for (auto &z : X)
        z = Complex{std::ldexp(z.re, e), std::ldexp(z.im, e)};
}

// The checks of one reduction of A: b >= 0, the strict upper triangle of A
// untouched, U unitary (unitaryRatio), U^H A conj(U) = T to rounding
// (roundingRatio of the Frobenius residual against ||A||_F) and T's
// singular values A's (singularRatio, held to kValues: a unitary reduction
// to rounding). A, a and b are scaled by the one power of two that brings
// ||A||_F near 1 for the measures, which is exact and keeps their products
// finite at the ends of the exponent range.
void expectSound(const CVec &A, const Reduction &r, int n)
{
    ASSERT_EQ(r.info, 0);
    for (int i = 0; i + 1 < n; ++i)
        ASSERT_GE(r.b[i], 0.0) << "b(" << i << ")";
    for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i)
            ASSERT_TRUE(
                sameBits(r.R[i + static_cast<size_t>(n) * j], A[i + static_cast<size_t>(n) * j]))
                << "upper triangle written at (" << i << ", " << j << ")";
    const CVec U = formU(r, n);
    const double unitary = measures::unitaryRatio(U.data(), n, n);
    EXPECT_TRUE(measures::unitary(unitary)) << "U^H U - I";

    const long long nn = static_cast<long long>(n) * n;
    const double normA = frob(A.data(), nn);
    const int e = normA > 0.0 ? -std::ilogb(normA) : 0;
    CVec As = A, as = r.a;
    scaleBy(As, e);
    scaleBy(as, e);
    std::vector<double> bs = r.b;
    for (auto &x : bs)
        x = std::ldexp(x, e);
    const CVec T = measures::tridiagonal(n, as.data(), bs.data());
    const CVec cU = conjOf(U.data(), nn);
    const CVec AcU = gemm('N', 'N', n, n, n, As.data(), n, cU.data(), n);
    CVec Res = gemm('C', 'N', n, n, n, U.data(), n, AcU.data(), n);
    for (long long i = 0; i < nn; ++i)
        Res[i] = Complex{Res[i].re - T[i].re, Res[i].im - T[i].im};
    const double normAs = frob(As.data(), nn);
    const double residual =
        measures::roundingRatio(frob(Res.data(), nn), normAs > 0.0 ? normAs : 1.0, n);
    const double singular = measures::singularRatio(As.data(), T, n);
    EXPECT_TRUE(measures::rounding(residual)) << "U^H A conj(U) - T";
    EXPECT_TRUE(measures::valuesAgree(singular)) << "singular values of T";
    std::printf("[ figures  ] n=%4d  U^H U - I %.3f  residual %.3f  singular values %.3f\n", n,
                unitary, residual, singular);
}

// The kinds of LAPACK's testers, complex symmetric (as tests/test_hard.cpp
// has them for zcstrd), and the structured families.
using lapackkinds::kCount;
using lapackkinds::Kind;

CVec lapackKind(int kind, int n)
{
    return lapackkinds::make(static_cast<Kind>(kind), n, 2000 + kind);
}

struct MatrixCase {
    std::string name;
    int n;
    int lapack;          /* a LapackKind, or -1 */
    families::Kind kind; /* when lapack < 0 */
};

CVec makeCase(const MatrixCase &c)
{
    return c.lapack >= 0 ? lapackKind(c.lapack, c.n) : families::make(c.kind, c.n, 31);
}

std::vector<MatrixCase> matrixCases()
{
    std::vector<MatrixCase> cases;
    for (int n : {64, 256}) {
        for (int k = 0; k < kCount; ++k)
            cases.push_back(
                {std::string(lapackkinds::name(static_cast<Kind>(k))) + "_n" + std::to_string(n), n,
                 k, families::Kind::Random});
        for (families::Kind kind : families::allKinds())
            cases.push_back(
                {"family_" + families::kindName(kind) + "_n" + std::to_string(n), n, -1, kind});
    }
    return cases;
}

class Matrices : public ::testing::TestWithParam<MatrixCase> {};

// The blocked reduction (optimal workspace) at n = 256 and the unblocked one
// at n = 64 (below the crossover) on every kind.
TEST_P(Matrices, ReductionIsSound)
{
    const MatrixCase &c = GetParam();
    const CVec A = makeCase(c);
    expectSound(A, reduce(A, c.n, optimalLwork(c.n)), c.n);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Matrices, ::testing::ValuesIn(matrixCases()),
                         [](const ::testing::TestParamInfo<MatrixCase> &info) {
                             std::string s = info.param.name;
                             for (auto &ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

// At the library's scaling bounds (linalg/scaling.h): a matrix whose largest
// part lies just inside [2^-484.5, 2^484.5] is reduced as it is, and must be
// reduced to rounding all the same; one outside is brought to a largest part
// in [1, 2) by an exact power of two, so that its a, b and tau are, bit for
// bit, those of that matrix, a and b scaled back. Blocked (n = 256) and
// unblocked (n = 64).
struct BoundCase {
    int n, exponent; /* the largest part in [2^exponent, 2^(exponent + 1)) */
};

class ScalingBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ScalingBounds, ReducedToRoundingAndScaledExactly)
{
    const int n = GetParam().n, e = GetParam().exponent;
    CVec A = randomSymmetric(n, 900 + n);
    double largest = 0.0;
    for (const Complex &z : A)
        largest = std::fmax(largest, std::fmax(std::fabs(z.re), std::fabs(z.im)));
    scaleBy(A, -std::ilogb(largest));
    CVec Ae = A;
    scaleBy(Ae, e);
    const Reduction r = reduce(Ae, n, optimalLwork(n));
    expectSound(Ae, r, n);
    if (e >= -484 && e < 484)
        return;
    const Reduction r1 = reduce(A, n, optimalLwork(n));
    for (int k = 0; k < n; ++k) {
        const Complex want{std::ldexp(r1.a[k].re, e), std::ldexp(r1.a[k].im, e)};
        ASSERT_TRUE(sameBits(r.a[k], want)) << "a(" << k << ")";
    }
    for (int k = 0; k + 1 < n; ++k) {
        ASSERT_EQ(r.b[k], std::ldexp(r1.b[k], e)) << "b(" << k << ")";
        ASSERT_TRUE(sameBits(r.tau[k], r1.tau[k])) << "tau(" << k << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, ScalingBounds,
                         ::testing::Values(BoundCase{64, -484}, BoundCase{64, 483},
                                           BoundCase{64, -600}, BoundCase{64, 600},
                                           BoundCase{256, -484}, BoundCase{256, 483},
                                           BoundCase{256, -600}, BoundCase{256, 600}),
                         [](const ::testing::TestParamInfo<BoundCase> &info) {
                             const int e = info.param.exponent;
                             return "n" + std::to_string(info.param.n) + "_two" +
                                    (e < 0 ? "m" + std::to_string(-e) : std::to_string(e));
                         });

// Orders around the block size and the crossover, with the workspace that
// selects each path: 1 (unblocked), 2n and 5n + 3 (blocks of 2 and 5), the
// optimal N * nb (blocks of nb above the crossover).
struct SizeCase {
    int n, lwork; /* lwork < 0: the optimal */
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, RandomReductionIsSound)
{
    const int n = GetParam().n;
    const int lwork = GetParam().lwork < 0 ? optimalLwork(n) : GetParam().lwork;
    const CVec A = randomSymmetric(n, 500 + n);
    expectSound(A, reduce(A, n, lwork), n);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Sizes,
    ::testing::Values(SizeCase{1, 1}, SizeCase{2, 1}, SizeCase{3, 1}, SizeCase{5, -1},
                      SizeCase{31, -1}, SizeCase{129, -1}, SizeCase{160, -1}, SizeCase{161, -1},
                      SizeCase{200, -1}, SizeCase{200, 1}, SizeCase{200, 400}, SizeCase{200, 1003}),
    [](const ::testing::TestParamInfo<SizeCase> &info) {
        return "n" + std::to_string(info.param.n) + "_lwork" +
               (info.param.lwork < 0 ? std::string("opt") : std::to_string(info.param.lwork));
    });

// The reduction with the panels' products on several threads (the count
// replaced, so that it runs with any BLAS): the optimal workspace, which
// then holds a vector for each thread but the first, and a workspace with
// room for one such vector (two threads), on random matrices and on the
// kinds with a large null space, clustered and graded values. With a
// threaded BLAS the trailing updates run on the workers too (blocks of
// columns, each calling the BLAS on one thread); a second run on the same
// count gives the same bits (zcshtrd.h).
int twoThreads() { return 2; }
int threeThreads() { return 3; }
int fourThreads() { return 4; }
int fiveThreads() { return 5; }

TEST(Threads, ReductionIsSound)
{
    struct Case {
        int (*count)();
        int n, lapack; /* lapack < 0: random */
        bool oneVector;
    };
    const Case cases[] = {{fourThreads, 600, -1, false},
                          {threeThreads, 515, -1, false},
                          {fourThreads, 600, -1, true},
                          {fourThreads, 520, lapackkinds::RankHalf, false},
                          {fourThreads, 520, lapackkinds::Clustered, false},
                          {threeThreads, 520, lapackkinds::Graded, false},
                          {twoThreads, 777, -1, false},
                          {fiveThreads, 900, -1, false}};
    for (const Case &c : cases) {
        zentrova::parallelReplaceThreads(c.count);
        const CVec A = c.lapack >= 0 ? lapackKind(c.lapack, c.n) : randomSymmetric(c.n, 700 + c.n);
        const int lwork = c.oneVector ? c.n * (zcshtrdBlockSize() + 1) : optimalLwork(c.n);
        EXPECT_EQ(optimalLwork(c.n), c.n * (zcshtrdBlockSize() + c.count() - 1));
        const Reduction r = reduce(A, c.n, lwork);
        const Reduction again = reduce(A, c.n, lwork);
        zentrova::parallelReplaceThreads(nullptr);
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", threads " + std::to_string(c.count()));
        expectSound(A, r, c.n);
        for (size_t i = 0; i < r.R.size(); ++i)
            ASSERT_TRUE(sameBits(r.R[i], again.R[i])) << "A(" << i << ") on exit";
        for (int k = 0; k < c.n; ++k) {
            ASSERT_TRUE(sameBits(r.a[k], again.a[k])) << "a(" << k << ")";
            ASSERT_TRUE(sameBits(Complex{r.b[k], 0.0}, Complex{again.b[k], 0.0}))
                << "b(" << k << ")";
            ASSERT_TRUE(sameBits(r.tau[k], again.tau[k])) << "tau(" << k << ")";
        }
    }
}

// The library's pool, which the threaded reduction runs on: every part of
// every run exactly once, part 0 on the calling thread, on runs of 2 to
// kParallelMax parts one after another (a late worker must claim nothing
// of the next run), and while some parts are slow (the others then go to
// whichever thread is free, the calling one included).
struct PoolRun {
    std::atomic<int> ran[zentrova::kParallelMax];
    std::thread::id caller, part0;
    bool slow;
};

void poolPart(int part, void *context)
{
    PoolRun &r = *static_cast<PoolRun *>(context);
    if (part == 0)
        r.part0 = std::this_thread::get_id();
    if (r.slow && part % 3 == 1)
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    r.ran[part].fetch_add(1);
}

TEST(ParallelThreads, EveryPartRunsOnceAndPartZeroOnTheCaller)
{
    for (int round = 0; round < 300; ++round) {
        const int parts = 2 + round % (zentrova::kParallelMax - 1);
        PoolRun r;
        for (std::atomic<int> &c : r.ran)
            c = 0;
        r.caller = std::this_thread::get_id();
        r.slow = round % 5 == 0;
        zentrova::parallelRun(parts, poolPart, &r);
        ASSERT_EQ(r.part0, r.caller) << "round " << round;
        for (int p = 0; p < zentrova::kParallelMax; ++p)
            ASSERT_EQ(r.ran[p].load(), p < parts ? 1 : 0) << "round " << round << ", part " << p;
    }
}

// The blocked kernels against the unblocked: panels of nb (with the
// crossover at nb, so that panels run down to the last nb + 1 columns) and
// the unblocked steps give the same T (before the signature) to rounding, at orders below, at and above nb, and not multiples of it.
struct BlockCase {
    int n, nb;
};

class Blocked : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Blocked, AgreesWithUnblocked)
{
    const int n = GetParam().n, nb = GetParam().nb;
    const int lda = std::max(n, 1);
    const CVec A = randomSymmetric(n, 900 + n);
    CVec R1 = A, R2 = A, tau1(std::max(n, 1)), tau2(std::max(n, 1)),
         work(static_cast<size_t>(lda) * nb);
    std::vector<double> beta1(std::max(n, 1)), beta2(std::max(n, 1));
    zentrova::cshReduceUnblocked(n, R1.data(), lda, beta1.data(), tau1.data());
    zentrova::cshReduce(n, R2.data(), lda, beta2.data(), tau2.data(), work.data(), nb, nb,
                        static_cast<long long>(work.size()));
    /* The diagonal and the signed subdiagonal, on the scale of ||A||_F: a
     * panel that misses or misweighs a term of the update (a wrong
     * reflector, tau or y) changes them by O(||A||), rounding by a few
     * n eps ||A||. The reflectors and tau are left out: each is a column of
     * the reduced matrix over that column's norm, and their differences in
     * rounding grow as the trailing columns shrink against ||A||. */
    double diffT = 0.0;
    for (int j = 0; j < n; ++j) {
        const Complex x = R1[j + static_cast<size_t>(lda) * j],
                      y = R2[j + static_cast<size_t>(lda) * j];
        diffT = std::fmax(diffT, std::hypot(x.re - y.re, x.im - y.im));
        if (j + 1 < n)
            diffT = std::fmax(diffT, std::fabs(beta1[j] - beta2[j]));
    }
    const double normA = frob(A.data(), static_cast<long long>(A.size()));
    EXPECT_TRUE(measures::rounding(
        measures::roundingRatio(diffT, normA > 0.0 ? normA : 1.0, std::max(n, 1))));
}

INSTANTIATE_TEST_SUITE_P(Panels, Blocked,
                         ::testing::Values(BlockCase{0, 8}, BlockCase{1, 8}, BlockCase{2, 8},
                                           BlockCase{7, 8}, BlockCase{9, 8}, BlockCase{33, 8},
                                           BlockCase{50, 3}, BlockCase{64, 32}, BlockCase{100, 32},
                                           BlockCase{130, 32}),
                         [](const ::testing::TestParamInfo<BlockCase> &info) {
                             return "n" + std::to_string(info.param.n) + "_nb" +
                                    std::to_string(info.param.nb);
                         });

// A product's operands: the lower triangle of a random symmetric matrix of
// order m (leading dimension lda, the rest NaN, so that a read outside the
// triangle shows) and a random x.
struct SymvCase {
    CVec full, A, x;
};

SymvCase symvCase(int m, int lda, unsigned long long seed)
{
    SymvCase c;
    c.full = randomSymmetric(m, seed);
    c.A.assign(static_cast<size_t>(lda) * m, Complex{NAN, NAN});
    for (int j = 0; j < m; ++j)
        for (int i = j; i < m; ++i)
            c.A[i + static_cast<size_t>(lda) * j] = c.full[i + static_cast<size_t>(m) * j];
    c.x.resize(m);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto &z : c.x)
        z = Complex{u(gen), u(gen)};
    return c;
}

// The product against a plain loop over the lower triangle (the mirror read
// for the upper), at orders that leave a single last column, an odd last
// row, and neither.
TEST(SymmetricProduct, MatchesTheLoop)
{
    for (int m : {1, 2, 3, 4, 5, 17, 64}) {
        const int lda = m + 3;
        const SymvCase c = symvCase(m, lda, 40 + m);
        CVec y(m);
        zentrova::cshSymvLower(m, c.A.data(), lda, c.x.data(), y.data());
        const CVec ref = gemm('N', 'N', m, 1, m, c.full.data(), m, c.x.data(), m);
        double diff = 0.0;
        for (int i = 0; i < m; ++i)
            diff = std::fmax(diff, std::hypot(y[i].re - ref[i].re, y[i].im - ref[i].im));
        EXPECT_TRUE(measures::rounding(measures::roundingRatio(diff, 1.0, m))) << "m = " << m;
    }
}

// The threaded product against the one-thread product, on 2 .. 7 threads
// (the pool runs them whatever the BLAS) and orders below, at and above
// the columns one thread takes, odd and even: every column's share summed
// once, to rounding; and the same bits on a second run.
TEST(SymmetricProduct, ThreadedMatchesSerial)
{
    for (int m : {5, 255, 256, 601, 1024})
        for (int threads : {2, 3, 4, 7}) {
            const int lda = m + 1;
            const SymvCase c = symvCase(m, lda, 50 + m + threads);
            const CVec &A = c.A, &x = c.x;
            CVec y(m), y2(m), ref(m);
            const int used = zentrova::cshSymvThreads(m, threads);
            EXPECT_TRUE(used >= 1 && used <= threads);
            CVec scratch(static_cast<size_t>(std::max(used - 1, 1)) * m, Complex{NAN, NAN});
            zentrova::cshSymvLower(m, A.data(), lda, x.data(), ref.data());
            zentrova::cshSymvLowerThreaded(m, A.data(), lda, x.data(), y.data(), scratch.data(),
                                           threads);
            zentrova::cshSymvLowerThreaded(m, A.data(), lda, x.data(), y2.data(), scratch.data(),
                                           threads);
            double diff = 0.0;
            for (int i = 0; i < m; ++i) {
                diff = std::fmax(diff, std::hypot(y[i].re - ref[i].re, y[i].im - ref[i].im));
                ASSERT_TRUE(sameBits(y[i], y2[i])) << "m = " << m << ", threads " << threads;
            }
            EXPECT_TRUE(measures::rounding(measures::roundingRatio(diff, 1.0, m)))
                << "m = " << m << ", threads " << threads;
        }
}

// zcshmtr against the formed U: op(U) C and C op(U) for both sides and
// both operations, with A restored bit for bit. n = 150 makes ZUNMTR's
// blocked path run.
TEST(Apply, AgreesWithFormedU)
{
    for (int n : {1, 4, 150}) {
        const CVec A = randomSymmetric(n, 60 + n);
        Reduction r = reduce(A, n, optimalLwork(n));
        ASSERT_EQ(r.info, 0);
        const CVec U = formU(r, n);
        const CVec R0 = r.R;
        const int k = 7;
        for (const char *side : {"L", "R"})
            for (const char *trans : {"N", "C"}) {
                const bool left = side[0] == 'L';
                const int m = left ? n : k, cols = left ? k : n;
                CVec C = randomSymmetric(std::max(m, cols), 70 + n);
                C.resize(static_cast<size_t>(m) * cols);
                const CVec C0 = C;
                const char op = trans[0] == 'N' ? 'N' : 'C';
                const CVec ref = left ? gemm(op, 'N', m, cols, n, U.data(), n, C0.data(), m)
                                      : gemm('N', op, m, cols, n, C0.data(), m, U.data(), n);
                int lwork = -1, info = -99;
                Complex q{};
                zcshmtr(side, "L", trans, &m, &cols, r.R.data(), &n, r.tau.data(), C.data(), &m, &q,
                        &lwork, &info);
                ASSERT_EQ(info, 0);
                lwork = static_cast<int>(q.re);
                CVec work(lwork);
                zcshmtr(side, "L", trans, &m, &cols, r.R.data(), &n, r.tau.data(), C.data(), &m,
                        work.data(), &lwork, &info);
                ASSERT_EQ(info, 0);
                for (size_t i = 0; i < C.size(); ++i)
                    C[i] = Complex{C[i].re - ref[i].re, C[i].im - ref[i].im};
                const long long count = static_cast<long long>(C.size());
                EXPECT_TRUE(measures::rounding(
                    measures::roundingRatio(frob(C.data(), count), frob(C0.data(), count), n)))
                    << "n = " << n << " side " << side << " trans " << trans;
                for (size_t i = 0; i < R0.size(); ++i)
                    ASSERT_TRUE(sameBits(r.R[i], R0[i])) << "A not restored at " << i;
            }
    }
}

// Order 0 writes nothing but work[0]; order 1 gives a = A(1,1) and U = 1.
TEST(SmallOrders, ZeroAndOne)
{
    Reduction r0 = reduce(CVec{}, 0, 1);
    EXPECT_EQ(r0.info, 0);
    EXPECT_TRUE(std::isnan(r0.a[0].re) && std::isnan(r0.b[0]) && std::isnan(r0.tau[0].re));

    const CVec A{Complex{-2.5, 0.375}};
    Reduction r1 = reduce(A, 1, 1);
    ASSERT_EQ(r1.info, 0);
    EXPECT_TRUE(sameBits(r1.a[0], A[0]));
    const CVec U = formU(r1, 1);
    EXPECT_TRUE(sameBits(U[0], Complex{1.0, 0.0}));
}

// The queries: the optimal sizes, with nothing but work[0] written, and a
// call with that size succeeds (the reductions above use it).
TEST(Workspace, Queries)
{
    /* Y, and a vector of n for each thread of the panels' products but the
     * first (one with a serial BLAS). */
    const int vectors = zcshtrdBlockSize() + zentrova::parallelThreads() - 1;
    for (int n : {0, 1, 10, zcshtrdCrossover(), zcshtrdCrossover() + 1, 200}) {
        const int expected = n > zcshtrdCrossover() ? n * vectors : 1;
        EXPECT_EQ(optimalLwork(n), expected) << "n = " << n;
        EXPECT_LE(static_cast<long long>(expected), std::max(1LL, 1LL * n * n))
            << "no workspace larger than the matrix";
    }
    const int n = 40, lda = n;
    CVec A = randomSymmetric(n, 3);
    const CVec A0 = A;
    CVec a(n, Complex{NAN, NAN}), tau(n, Complex{NAN, NAN});
    std::vector<double> b(n, NAN);
    Complex q{};
    int lwork = -1, info = -99;
    zcshtrd("L", &n, A.data(), &lda, a.data(), b.data(), tau.data(), &q, &lwork, &info);
    EXPECT_EQ(info, 0);
    for (size_t i = 0; i < A.size(); ++i)
        ASSERT_TRUE(sameBits(A[i], A0[i]));
    EXPECT_TRUE(std::isnan(a[0].re) && std::isnan(b[0]) && std::isnan(tau[0].re));
    q = Complex{};
    zcshgtr("L", &n, A.data(), &lda, tau.data(), &q, &lwork, &info);
    EXPECT_EQ(info, 0);
    EXPECT_GE(q.re, n - 1.0);
    for (size_t i = 0; i < A.size(); ++i)
        ASSERT_TRUE(sameBits(A[i], A0[i]));
}

// None of the three obtains memory through the library's allocator: the
// caller passes all the workspace.
TEST(Workspace, NothingAllocated)
{
    seam::Scope scope;
    const int n = 150;
    const CVec A = randomSymmetric(n, 8);
    Reduction r = reduce(A, n, optimalLwork(n));
    ASSERT_EQ(r.info, 0);
    const CVec U = formU(r, n);
    EXPECT_EQ(seam::allocations(), 0);
}

// One row per argument error: the call, what is wrong and the INFO it gives.
// Nothing is written: A, C and every output keep their contents.
struct ErrorCase {
    const char *what;
    int routine; /* 0 zcshtrd, 1 zcshgtr, 2 zcshmtr */
    const char *side, *uplo, *trans;
    int n, m, lda, ldc, lwork;
    double poison; /* 0, or the value put in A(3, 2) */
    int info;
};

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, ReportedAndNothingWritten)
{
    const ErrorCase &e = GetParam();
    const int size = 6;
    CVec A = randomSymmetric(size, 9);
    if (e.poison != 0.0)
        A[2 + static_cast<size_t>(size) * 1].im = e.poison;
    CVec C = randomSymmetric(size, 10), work(64, Complex{NAN, NAN});
    CVec a(size, Complex{NAN, NAN}), tau(size, Complex{0.5, 0.25});
    std::vector<double> b(size, NAN);
    const CVec A0 = A, C0 = C;
    int info = 99;
    if (e.routine == 0)
        zcshtrd(e.uplo, &e.n, A.data(), &e.lda, a.data(), b.data(), tau.data(), work.data(),
                &e.lwork, &info);
    else if (e.routine == 1)
        zcshgtr(e.uplo, &e.n, A.data(), &e.lda, tau.data(), work.data(), &e.lwork, &info);
    else
        zcshmtr(e.side, e.uplo, e.trans, &e.m, &e.n, A.data(), &e.lda, tau.data(), C.data(), &e.ldc,
                work.data(), &e.lwork, &info);
    EXPECT_EQ(info, e.info);
    for (size_t i = 0; i < A.size(); ++i)
        ASSERT_TRUE(sameBits(A[i], A0[i])) << "A written at " << i;
    for (size_t i = 0; i < C.size(); ++i)
        ASSERT_TRUE(sameBits(C[i], C0[i])) << "C written at " << i;
    EXPECT_TRUE(std::isnan(a[0].re) && std::isnan(b[0]) && std::isnan(work[0].re));
    EXPECT_TRUE(sameBits(tau[0], Complex{0.5, 0.25}));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Errors,
    ::testing::Values(ErrorCase{"trd_upper", 0, "L", "U", "N", 6, 6, 6, 6, 64, 0.0, -1},
                      ErrorCase{"trd_uplo_null", 0, "L", nullptr, "N", 6, 6, 6, 6, 64, 0.0, -1},
                      ErrorCase{"trd_n_negative", 0, "L", "L", "N", -1, 6, 6, 6, 64, 0.0, -2},
                      ErrorCase{"trd_nan", 0, "L", "L", "N", 6, 6, 6, 6, 64, NAN, -3},
                      ErrorCase{"trd_inf", 0, "L", "L", "N", 6, 6, 6, 6, 64, -INFINITY, -3},
                      ErrorCase{"trd_lda", 0, "L", "L", "N", 6, 6, 5, 6, 64, 0.0, -4},
                      ErrorCase{"trd_lwork", 0, "L", "L", "N", 6, 6, 6, 6, 0, 0.0, -9},
                      ErrorCase{"gtr_upper", 1, "L", "U", "N", 6, 6, 6, 6, 64, 0.0, -1},
                      ErrorCase{"gtr_n_negative", 1, "L", "L", "N", -2, 6, 6, 6, 64, 0.0, -2},
                      ErrorCase{"gtr_lda", 1, "L", "L", "N", 6, 6, 5, 6, 64, 0.0, -4},
                      ErrorCase{"gtr_lwork", 1, "L", "L", "N", 6, 6, 6, 6, 4, 0.0, -7},
                      ErrorCase{"mtr_side", 2, "X", "L", "N", 6, 6, 6, 6, 64, 0.0, -1},
                      ErrorCase{"mtr_upper", 2, "L", "U", "N", 6, 6, 6, 6, 64, 0.0, -2},
                      ErrorCase{"mtr_trans_t", 2, "L", "L", "T", 6, 6, 6, 6, 64, 0.0, -3},
                      ErrorCase{"mtr_m_negative", 2, "L", "L", "N", 6, -1, 6, 6, 64, 0.0, -4},
                      ErrorCase{"mtr_n_negative", 2, "R", "L", "N", -1, 6, 6, 6, 64, 0.0, -5},
                      ErrorCase{"mtr_lda_left", 2, "L", "L", "N", 3, 6, 5, 6, 64, 0.0, -7},
                      ErrorCase{"mtr_lda_right", 2, "R", "L", "C", 6, 3, 5, 6, 64, 0.0, -7},
                      ErrorCase{"mtr_ldc", 2, "R", "L", "N", 3, 6, 6, 5, 64, 0.0, -10},
                      ErrorCase{"mtr_lwork_left", 2, "L", "L", "N", 6, 6, 6, 6, 5, 0.0, -12},
                      ErrorCase{"mtr_lwork_right", 2, "R", "L", "C", 2, 6, 6, 6, 5, 0.0, -12}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.what); });

}  // namespace
