// Block stage: set-up and teardown, the Block Lanczos iteration, and the
// block orthogonality estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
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
#include "zcstrd/blktri.h"
#include "zcstrd/entry.h"
#include "zcstrd/tridiag.h"

using namespace zentrova;

namespace {

const double kEps = std::numeric_limits<double>::epsilon() / 2;  // 2^-53, as machEps

// The caller's arrays of one stage run, drawn from the system's generator
// with a fixed seed.
struct Problem {
    int n, p;
    CVec A, S, Q, P, a;
    std::vector<double> b;

    Problem(int n_, int p_, int seedTag) : n(n_), p(p_)
    {
        const int seed[4] = {17, 391, 2024 % 4096, 2 * seedTag + 1};
        randSetSeed(seed);
        A.resize(static_cast<size_t>(n) * n);
        S.resize(static_cast<size_t>(n) * p);
        Q.assign(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
        P.resize(static_cast<size_t>(n) * n);
        a.resize(n);
        b.resize(n > 1 ? n - 1 : 1);
        randSymComplexMat(n, A.data());
        EXPECT_EQ(randOrthComplexMat(n, p, S.data()), 0);
    }
    int init()
    {
        return blkTriInit(n, A.data(), p, S.data(), a.data(), b.data(), Q.data(), P.data());
    }
};

// Every test leaves the stage, the workspace and the allocation seam as it
// found them, whatever it asserted.
class StageTest : public ::testing::Test {
protected:
    seam::Scope scope;
    void TearDown() override
    {
        seam::failAt(0);
        blkTriFree();
        triReleaseHandOver();
        wrapperFree();
    }
};

// Dense T_b (n x n) from the handed-over blocks: M_j on the diagonal, B_j in
// block (j+1, j) and B_j^T in block (j, j+1).
CVec blockTridiagonal(int n, int p)
{
    const int nb = n / p;
    CVec T(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    auto put = [&](int bi, int bj, const Complex *blk, bool transpose) {
        for (int c = 0; c < p; ++c)
            for (int r = 0; r < p; ++r) {
                const Complex z = transpose ? blk[c + r * p] : blk[r + c * p];
                T[(bi * p + r) + static_cast<size_t>(bj * p + c) * n] = z;
            }
    };
    for (int j = 0; j < nb; ++j) {
        put(j, j, tri.M_m[j], false);
        if (j + 1 < nb) {
            put(j + 1, j, tri.B_m[j], false);
            put(j, j + 1, tri.B_m[j], true);
        }
    }
    return T;
}

CVec minus(const CVec &X, const CVec &Y)
{
    CVec D(X.size());
    for (size_t i = 0; i < X.size(); ++i)
        D[i] = Complex{X[i].re - Y[i].re, X[i].im - Y[i].im};
    return D;
}

// ---------------------------------------------------------------------------
// The iteration on random problems.

struct RunCase {
    int n, p;
    bool expectReorth;  // sizes at which orthogonality is lost without it
};

class BlkTriRun : public StageTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(BlkTriRun, BasisAndBlockTridiagonalProjection)
{
    const RunCase c = GetParam();
    Problem pr(c.n, c.p, c.n + c.p);
    const int n = c.n, p = c.p, nb = n / p;
    ASSERT_EQ(pr.init(), 0);
    ASSERT_EQ(wrapperInit(n, p), 0);

    // The iteration must not allocate: every allocation from here on fails.
    const long before = seam::allocations();
    seam::failAfter(0);
    blkTri();
    seam::failAt(0);
    EXPECT_EQ(seam::allocations(), before);

    const BlkTriCounters counts = blkTriCounters();
    const BlkTriView v = blkTriView();
    blkTriFree();
    // Left after the teardown: Q, M, B, nb M blocks and their table, nb-1 B
    // blocks and their table (a zero-length one for nb = 1), and the three
    // arrays of the workspace.
    EXPECT_EQ(seam::live(), 3 + (nb + 1) + nb + 3);

    ASSERT_NE(tri.Q, nullptr);
    EXPECT_EQ(tri.Q->mat, pr.Q.data());
    EXPECT_EQ(tri.Q->rows, n);
    EXPECT_EQ(tri.Q->cols, n);
    EXPECT_EQ(std::memcmp(pr.Q.data(), pr.S.data(), sizeof(Complex) * n * p), 0);

    for (int j = 0; j < nb - 1; ++j)
        for (int col = 0; col < p; ++col)
            for (int row = col + 1; row < p; ++row) {
                const Complex z = tri.B_m[j][row + col * p];
                EXPECT_TRUE(z.re == 0.0 && z.im == 0.0)
                    << "B_" << j + 1 << "(" << row << "," << col << ")";
            }

    // Q is semi-orthogonal, and T_b the projection of A on it, with A's
    // singular values.
    const CVec Tb = blockTridiagonal(n, p);
    EXPECT_TRUE(measures::semiOrthogonal(measures::semiOrthRatio(pr.Q.data(), n, n)));
    EXPECT_TRUE(
        measures::residualBounded(measures::residualRatio(pr.A.data(), pr.Q.data(), n, n, Tb)));
    EXPECT_TRUE(measures::singularValuesKept(measures::singularRatio(pr.A.data(), Tb, n)));

    EXPECT_EQ(counts.steps, nb);
    // Passes come in pairs on consecutive steps; only a pair begun at step
    // nb-1 is left open, and then reorthAgain is still 1.
    EXPECT_EQ((counts.reorthPasses - v.reorthAgain) % 2, 0);
    if (v.reorthAgain == 0) {
        EXPECT_EQ(v.reorthTo, 0);
        EXPECT_EQ(v.lostOrth, 0);
    }
    EXPECT_GE(counts.reorthBlocks, counts.reorthPasses);
    if (c.expectReorth) {
        EXPECT_GE(counts.reorthPasses, 2);
    }
    if (nb <= 2) {
        EXPECT_EQ(counts.reorthPasses, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlkTriRun,
                         ::testing::Values(RunCase{1, 1, false},    // one block of one
                                           RunCase{16, 16, false},  // one block
                                           RunCase{2, 1, false},    // two blocks
                                           RunCase{32, 16, false},  // two blocks
                                           RunCase{8, 2, false}, RunCase{96, 8, false},
                                           RunCase{256, 2, true}, RunCase{512, 1, true},
                                           RunCase{512, 4, true}, RunCase{512, 16, true}),
                         [](const auto &info) {
                             return "n" + std::to_string(info.param.n) + "p" +
                                    std::to_string(info.param.p);
                         });

// One reorthogonalization pair driven by hand after a run of n = 15, p = 3:
// the first pass at step 3 against Q_1, Q_2, the second at step 4 one block
// column further. Each pass leaves the new Q_{j+1} orthogonal to the columns
// it covered, and restarts their estimates as random values of at most
// 1.5 eps sqrt(2) in magnitude.
TEST_F(StageTest, ReorthogonalizationPairWidensAndEnds)
{
    Problem pr(15, 3, 7);
    const int n = 15, p = 3;
    ASSERT_EQ(pr.init(), 0);
    ASSERT_EQ(wrapperInit(n, p), 0);
    blkTri();

    auto check = [&](int j, int upTo) {
        const Complex *next = pr.Q.data() + static_cast<size_t>(j) * n * p;
        // One pass of Gram-Schmidt against orthonormal columns: the
        // remaining inner products are rounding of n-term sums.
        CVec C = gemm('C', 'N', upTo * p, p, n, pr.Q.data(), n, next, n);
        EXPECT_TRUE(measures::rounding(measures::roundingRatio(frob(C.data(), C.size()), 1.0, n)))
            << "step " << j;
        EXPECT_TRUE(measures::unitary(measures::unitaryRatio(next, n, p))) << "step " << j;
        for (int k = 1; k <= upTo; ++k)
            for (int i = 0; i < p * p; ++i) {
                const Complex z = blkTriView().WCur_m[k - 1][i];
                EXPECT_LE(std::hypot(z.re, z.im), 1.5 * kEps * std::sqrt(2.0));
                EXPECT_NE(z.re, 0.0);
            }
    };
    blkTriSetControl(1, 2, 0);  // as orthEst leaves a hit at block 2
    blkReorth(3);
    BlkTriView v = blkTriView();
    EXPECT_EQ(v.lostOrth, 0);
    EXPECT_EQ(v.reorthAgain, 1);
    EXPECT_EQ(v.reorthTo, 3);
    check(3, 2);

    blkReorth(4);
    v = blkTriView();
    EXPECT_EQ(v.lostOrth, 0);
    EXPECT_EQ(v.reorthAgain, 0);
    EXPECT_EQ(v.reorthTo, 0);
    check(4, 3);
}

// ---------------------------------------------------------------------------
// Set-up failures: each allocation of the set-up, in its order, fails once.

struct InitCase {
    int n, p;
};

class BlkTriInitFailure : public StageTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(BlkTriInitFailure, EveryAllocationPrintsItsLineAndReleasesAll)
{
    Problem pr(GetParam().n, GetParam().p, 5);
    const std::vector<std::string> messages = allocs::blkTriInitLines(pr.n / pr.p);
    for (size_t k = 1; k <= messages.size(); ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + ": " + messages[k - 1]);
        seam::reset();
        seam::failAt(static_cast<long>(k));
        int rc = 0;
        const std::string out = captureStdout([&] { rc = pr.init(); });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(out, messages[k - 1]);
        EXPECT_EQ(seam::live(), 0);
        const BlkTriView v = blkTriView();
        EXPECT_TRUE(tri.Q == nullptr && tri.M == nullptr && tri.B == nullptr &&
                    tri.M_m == nullptr && tri.B_m == nullptr && v.WCur_m == nullptr &&
                    v.WOld_m == nullptr);
    }
    // One more than the table lists: the set-up needs no further allocation.
    seam::reset();
    seam::failAt(static_cast<long>(messages.size()) + 1);
    int rc = 1;
    EXPECT_EQ(captureStdout([&] { rc = pr.init(); }), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seam::live(), static_cast<long>(messages.size()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlkTriInitFailure,
                         ::testing::Values(InitCase{6, 2}, InitCase{3, 3}), names::ByShape());

// ---------------------------------------------------------------------------
// The dump.

TEST_F(StageTest, PrintShowsTheStepsBlocks)
{
    Problem pr(8, 2, 3);
    ASSERT_EQ(pr.init(), 0);
    ASSERT_EQ(wrapperInit(8, 2), 0);
    blkTri();
    const std::string bar = "=====================";
    auto banner = [&](int i) {
        return "\n" + bar + " BlkTri Iteration #" + std::to_string(i) + " " + bar + "\n";
    };
    auto dump = [](const Complex *x, int rows, int cols, const char *caption) {
        ZMatrix m{const_cast<Complex *>(x), rows, cols};
        return captureStdout([&] { printMatrix(&m, caption); });
    };

    EXPECT_EQ(captureStdout([] { blkTriPrint(0); }),
              banner(0) + dump(pr.A.data(), 8, 8, "\nMatrix A") +
                  dump(pr.Q.data(), 8, 2, "\nMatrix Q block #1"));
    EXPECT_EQ(captureStdout([] { blkTriPrint(1); }),
              banner(1) + dump(pr.Q.data() + 16, 8, 2, "\nMatrix Q block #2") +
                  dump(tri.M_m[0], 2, 2, "\nMatrix M block #1") +
                  dump(tri.B_m[0], 2, 2, "\nMatrix B block #1"));
    // The last step has no following block column and no B block.
    EXPECT_EQ(captureStdout([] { blkTriPrint(4); }),
              banner(4) + dump(tri.M_m[3], 2, 2, "\nMatrix M block #4"));
}

// ---------------------------------------------------------------------------
// The estimate routines on hand-made blocks. A small stage run sets up the
// state; then the blocks M_k, B_k and the current estimates W_k are replaced.

class EstimateTest : public StageTest {
protected:
    int p = 0, nb = 0;
    Problem *pr = nullptr;
    const Complex kSentinel{7.25, -3.5};

    void start(int p_, int nb_)
    {
        p = p_;
        nb = nb_;
        pr = new Problem(nb * p, p, 11);
        ASSERT_EQ(pr->init(), 0);
        ASSERT_EQ(wrapperInit(nb * p, p), 0);
        blkTri();  // sets the views' shapes
        for (int k = 1; k <= nb; ++k)
            for (int i = 0; i < p * p; ++i)
                Wold(k)[i] = kSentinel;
    }
    void TearDown() override
    {
        StageTest::TearDown();
        delete pr;
    }
    Complex *Mb(int k) { return tri.M_m[k - 1]; }
    Complex *Bb(int k) { return tri.B_m[k - 1]; }
    Complex *W(int k) { return blkTriView().WCur_m[k - 1]; }
    Complex *Wold(int k) { return blkTriView().WOld_m[k - 1]; }
    bool untouched(int k)
    {
        for (int i = 0; i < p * p; ++i)
            if (Wold(k)[i].re != kSentinel.re || Wold(k)[i].im != kSentinel.im)
                return false;
        return true;
    }
    void fill(Complex *x, double scale, unsigned long long seed)
    {
        CVec r = randomSymmetric(p, seed);  // any values; symmetry not needed
        for (int i = 0; i < p * p; ++i)
            x[i] = Complex{scale * r[i].re, scale * (r[i].im + 0.25 * (i % 3))};
    }
    void fillUpper(Complex *x, unsigned long long seed)
    {
        fill(x, 1.0, seed);
        for (int c = 0; c < p; ++c) {
            for (int r = c + 1; r < p; ++r)
                x[r + c * p] = Complex{0.0, 0.0};
            x[c + c * p] = Complex{2.5 + 0.125 * c, 0.0};  // well away from singular
        }
    }
};

enum class Routine { Est, Down, From };

struct FormulaCase {
    const char *name;
    Routine routine;
    int reorthTo;  // control on entry (orthEstFrom's first block)
};

class EstimateFormula : public EstimateTest, public ::testing::WithParamInterface<FormulaCase> {};

// Each computed block must satisfy its defining relation, checked as
// W'_k B_j = Y_k (no inverse taken):
//   k = j:    Y = p eps 0.6 (B_1 o G)
//   k < j:    X = M_k conj(W_k) + B_{k-1} conj(W_{k-1}) - W_k M_j + 0.3 eps (C o G),
//             Y = X + B_k^T conj(W_{k+1}) - X B_{j-1}^T   (k < j-1),   Y = X (k = j-1),
// with C = B_1 + B_2 for orthEst and B_k + B_j otherwise, and G the random
// draws replayed from the same seed in the routine's order. Blocks that are
// not computed keep their old contents.
TEST_P(EstimateFormula, ComputedBlocksFollowTheRecurrence)
{
    const FormulaCase c = GetParam();
    const int j = 4;
    start(3, 6);
    for (int k = 1; k <= nb; ++k) {
        fill(Mb(k), 1.0, 100 + k);
        fill(W(k), 1e-17, 200 + k);  // far below both thresholds
        if (k < nb)
            fillUpper(Bb(k), 300 + k);
    }
    const int lost = c.routine == Routine::Down ? 1 : 0;
    const int again = c.routine == Routine::From ? 1 : 0;
    blkTriSetControl(lost, c.reorthTo, again);

    int seed[4];
    randGetSeed(seed);
    if (c.routine == Routine::Est)
        orthEst(j);
    else if (c.routine == Routine::Down)
        orthEstDown(j);
    else
        orthEstFrom(j);

    std::vector<int> order;  // blocks in the order the routine computes them
    if (c.routine == Routine::Est)
        order = {1, 2, 3, 4};
    else if (c.routine == Routine::Down)
        order = {4, 3, 2};
    else
        for (int k = c.reorthTo; k <= j; ++k)
            order.push_back(k);

    // No threshold is reached, so the control is unchanged.
    const BlkTriView v = blkTriView();
    EXPECT_EQ(v.lostOrth, lost);
    EXPECT_EQ(v.reorthTo, c.reorthTo);
    EXPECT_EQ(v.reorthAgain, again);

    randSetSeed(seed);
    const int pp = p * p;
    auto mul = [&](char opA, const Complex *X, char opB, const Complex *Y) {
        return gemm(opA, opB, p, p, p, X, p, Y, p);
    };
    auto conjB = [&](const Complex *X) { return conjOf(X, pp); };
    std::vector<bool> computed(nb + 1, false);
    for (int k : order) {
        computed[k] = true;
        CVec G(pp);
        ZMatrix g{G.data(), p, p};
        randComplexMat(&g);
        CVec Y(pp, Complex{0.0, 0.0});
        double scale = 0.0;
        auto add = [&](const CVec &T, double s) {
            for (int i = 0; i < pp; ++i) {
                Y[i].re += s * T[i].re;
                Y[i].im += s * T[i].im;
            }
            scale += frob(T.data(), pp);
        };
        auto hadamard = [&](const Complex *Cw, double s) {
            CVec H(pp);
            for (int i = 0; i < pp; ++i)
                H[i] = Complex{s * (Cw[i].re * G[i].re - Cw[i].im * G[i].im),
                               s * (Cw[i].re * G[i].im + Cw[i].im * G[i].re)};
            return H;
        };
        if (k == j) {
            add(hadamard(Bb(1), p * kEps * 0.6), 1.0);
        } else {
            add(mul('N', Mb(k), 'N', conjB(W(k)).data()), 1.0);
            if (k > 1)
                add(mul('N', Bb(k - 1), 'N', conjB(W(k - 1)).data()), 1.0);
            add(mul('N', W(k), 'N', Mb(j)), -1.0);
            CVec Cw(pp);
            const Complex *c1 = c.routine == Routine::Est ? Bb(1) : Bb(k);
            const Complex *c2 = c.routine == Routine::Est ? Bb(2) : Bb(j);
            for (int i = 0; i < pp; ++i)
                Cw[i] = Complex{c1[i].re + c2[i].re, c1[i].im + c2[i].im};
            add(hadamard(Cw.data(), 0.3 * kEps), 1.0);
            if (k < j - 1) {
                const CVec X = Y;
                add(mul('T', Bb(k), 'N', conjB(W(k + 1)).data()), 1.0);
                add(mul('N', X.data(), 'T', Bb(j - 1)), -1.0);
            }
        }
        const CVec lhs = mul('N', Wold(k), 'N', Bb(j));
        // A handful of p-term products and sums of terms of size `scale`:
        // rounding stays within a small multiple of p eps scale.
        EXPECT_TRUE(
            measures::rounding(measures::roundingRatio(frob(minus(lhs, Y).data(), pp), scale, p)))
            << "block " << k;
    }
    for (int k = 1; k <= nb; ++k) {
        if (!computed[k]) {
            EXPECT_TRUE(untouched(k)) << "block " << k << " was written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, EstimateFormula,
    ::testing::Values(FormulaCase{"orthEst", Routine::Est, 0},
                      // Never block 1, from the newest block down.
                      FormulaCase{"orthEstDown", Routine::Down, 1},
                      FormulaCase{"orthEstFrom2", Routine::From, 2},
                      // reorthTo = j-1: blocks j-1 and j only, j-1 without the W_j term.
                      FormulaCase{"orthEstFrom3", Routine::From, 3}),
    names::ByName());

// The threshold tests with p = 1 and j = 4, on exactly representable data:
// M_k = 0 except M_3, W_1 = W_2 = 0, B_1 = 1, B_2 = -1 (so the random weight
// B_1 + B_2 of orthEst vanishes), B_3 = B_4 = 1. Then orthEst forms
//   W'_1 = 0,  W'_2 = -conj(W_3),  W'_3 = M_3 conj(W_3)
// without rounding, and W'_4 from the newest-block rule (of size eps).
struct ThresholdCase {
    const char *name;
    Routine routine;
    double m3;        // M_3
    double w3;        // both parts of W_3
    int reorthToHit;  // expected reorthTo; 0 for no hit
};

class EstimateThreshold : public EstimateTest,
                          public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(EstimateThreshold, FirstBlockReachingTheThresholdEndsTheSearch)
{
    const ThresholdCase c = GetParam();
    const int j = 4;
    start(1, 5);
    for (int k = 1; k <= nb; ++k) {
        Mb(k)[0] = Complex{0.0, 0.0};
        W(k)[0] = Complex{0.0, 0.0};
    }
    Bb(1)[0] = Complex{1.0, 0.0};
    Bb(2)[0] = Complex{-1.0, 0.0};
    Bb(3)[0] = Complex{1.0, 0.0};
    Bb(4)[0] = Complex{1.0, 0.0};
    Mb(3)[0] = Complex{c.m3, 0.0};
    W(3)[0] = Complex{c.w3, c.w3};

    BlkTriView v{};
    if (c.routine == Routine::Est) {
        blkTriSetControl(0, 0, 0);
        orthEst(j);
        v = blkTriView();
        EXPECT_EQ(v.lostOrth, c.reorthToHit != 0 ? 1 : 0);
        EXPECT_EQ(v.reorthTo, c.reorthToHit);
        // Blocks above a hit are not computed.
        EXPECT_EQ(untouched(4), c.reorthToHit == 3);
    } else {
        // As after an orthEst hit at block 1.
        blkTriSetControl(1, 1, 0);
        orthEstDown(j);
        v = blkTriView();
        EXPECT_EQ(v.lostOrth, 1);
        EXPECT_EQ(v.reorthTo, c.reorthToHit != 0 ? c.reorthToHit : 1);
        // Blocks below a hit, and block 1 always, are not computed.
        EXPECT_TRUE(untouched(1));
        EXPECT_EQ(untouched(2), c.reorthToHit == 3);
    }
}

const double kEighthRootEps = std::ldexp(1.0, -28);  // |W_3| parts giving eps/4 after M_3 = 2
INSTANTIATE_TEST_SUITE_P(
    Cases, EstimateThreshold,
    ::testing::Values(
        // W'_3 = (2^-27, -2^-27): squared magnitude exactly eps counts.
        ThresholdCase{"orthEstExactlyEps", Routine::Est, 2.0, kEighthRootEps, 3},
        // One ulp smaller M_3: just below eps, no block hits.
        ThresholdCase{"orthEstJustBelow", Routine::Est, std::nextafter(2.0, 0.0), kEighthRootEps,
                      0},
        // A NaN squared magnitude never reaches the threshold.
        ThresholdCase{"orthEstNaN", Routine::Est, 2.0, std::numeric_limits<double>::quiet_NaN(), 0},
        // orthEstDown: W'_4 is of size eps (below tol's eps^(7/8)); W'_3 of
        // size 1e-10 hits, and blocks 2 and 1 are not computed.
        ThresholdCase{"orthEstDownHit", Routine::Down, 1.0, 1e-10, 3},
        // All blocks 4 .. 2 of rounding size: no hit, orthEst's range stands.
        ThresholdCase{"orthEstDownNoHit", Routine::Down, 1.0, 1e-20, 0}),
    names::ByName());

}  // namespace
