// The distributed reduction pzcstrd, run by ctest under mpiexec with 1, 2
// and 4 processes (tests/CMakeLists.txt). Every case runs on every process
// and on each grid shape that uses all of them; the collective work comes
// first, the checks after it, so that a failing check cannot leave other
// processes waiting. Q and P are gathered onto process 0, which measures
// U = Q P with the shared measures (support/measures.h).
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <zentrova/pzcstrd.h>
#include <zentrova/zcstrd.h>

#include "pzcstrd/scalapack.h"
#include "support/alloc_seam.h"
#include "support/measures.h"
#include "support/numeric.h"

using zentrova::kCtxt;
using zentrova::kDescLen;
using zentrova::kLld;

namespace {

// The thread level MPI granted (main asks for MPI_THREAD_MULTIPLE).
int threadLevel = MPI_THREAD_SINGLE;

int rank()
{
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}
int size()
{
    int s = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &s);
    return s;
}

// A BLACS grid and the local parts of global matrices on it.
struct Grid {
    int ctxt = -1, nprow = 0, npcol = 0, myrow = 0, mycol = 0;
    // On the BLACS system context `system` (0: MPI_COMM_WORLD's).
    Grid(int r, int c, int system = -1)
    {
        if (system < 0)
            Cblacs_get(0, 0, &ctxt);
        else
            ctxt = system;
        Cblacs_gridinit(&ctxt, "R", r, c);
        if (ctxt >= 0)
            Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
    }
    ~Grid()
    {
        if (ctxt >= 0)
            Cblacs_gridexit(ctxt);
    }
    Grid(const Grid &) = delete;
    Grid &operator=(const Grid &) = delete;
};

struct Dist {
    std::vector<int> desc = std::vector<int>(kDescLen, 0);
    CVec local;
    int rows = 0, cols = 0;
};

Dist distribute(const Grid &g, const Complex *X, int m, int n, int mb, int nb)
{
    Dist d;
    int zero = 0, info = 0;
    d.rows = numroc_(&m, &mb, &g.myrow, &zero, &g.nprow);
    d.cols = numroc_(&n, &nb, &g.mycol, &zero, &g.npcol);
    int lld = d.rows > 1 ? d.rows : 1;
    descinit_(d.desc.data(), &m, &n, &mb, &nb, &zero, &zero, &g.ctxt, &lld, &info);
    d.local.assign(static_cast<size_t>(lld) * (d.cols > 0 ? d.cols : 1), Complex{0.0, 0.0});
    if (X == nullptr)
        return d;
    for (int jl = 0; jl < d.cols; ++jl)
        for (int il = 0; il < d.rows; ++il) {
            const int gi = (il / mb * g.nprow + g.myrow) * mb + il % mb;
            const int gj = (jl / nb * g.npcol + g.mycol) * nb + jl % nb;
            d.local[il + static_cast<size_t>(jl) * lld] = X[gi + static_cast<size_t>(gj) * m];
        }
    return d;
}

// The whole n x n matrix of d on process 0 (empty elsewhere).
CVec gatherOnRoot(const Dist &d, int n, int ctxtAll)
{
    Grid root(1, 1);
    std::vector<int> desc(kDescLen, 0);
    desc[kCtxt] = -1;
    CVec whole;
    if (root.ctxt >= 0) {
        int zero = 0, info = 0;
        descinit_(desc.data(), &n, &n, &n, &n, &zero, &zero, &root.ctxt, &n, &info);
        whole.assign(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    }
    const int one = 1;
    pzgemr2d_(&n, &n, d.local.data(), &one, &one, d.desc.data(),
              whole.empty() ? nullptr : whole.data(), &one, &one, desc.data(), &ctxtAll);
    return whole;
}

struct Shape {
    int nprow, npcol;
};
// The grid shapes of the issue that use exactly this many processes.
std::vector<Shape> shapes()
{
    const Shape all[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 4}};
    std::vector<Shape> out;
    for (const Shape &s : all)
        if (s.nprow * s.npcol == size())
            out.push_back(s);
    return out;
}

struct Outcome {
    int info = 0;
    CVec a, Q, P;
    std::vector<double> b;
    PzcstrdStats stats{};
};

// One call of pzcstrd on grid g with distribution blocks mb x nb, before
// Q and P are gathered: the call alone, so that threads can run it.
struct Call {
    Outcome r;
    Dist dQ, dP;
};
Call call(const Grid &g, const CVec &A, const CVec &S, int n, int p, int mb, int nb,
          const ZcstrdOptions &o)
{
    Dist dA = distribute(g, A.data(), n, n, mb, nb), dS = distribute(g, S.data(), n, p, mb, nb);
    Call c;
    c.dQ = distribute(g, nullptr, n, n, mb, nb);
    c.dP = distribute(g, nullptr, n, n, mb, nb);
    Outcome &r = c.r;
    r.a.assign(n, Complex{0.0, 0.0});
    r.b.assign(n > 1 ? n - 1 : 1, 0.0);
    pzcstrd(&n, dA.local.data(), dA.desc.data(), &p, dS.local.data(), dS.desc.data(), r.a.data(),
            r.b.data(), c.dQ.local.data(), c.dQ.desc.data(), c.dP.local.data(), c.dP.desc.data(),
            &o, &r.stats, &r.info);
    return c;
}

// The call's outcome with Q and P gathered onto process 0.
Outcome gathered(Call c, int n, const Grid &g)
{
    c.r.Q = gatherOnRoot(c.dQ, n, g.ctxt);
    c.r.P = gatherOnRoot(c.dP, n, g.ctxt);
    return c.r;
}

// One call of pzcstrd on grid g with distribution blocks mb x nb.
Outcome reduce(const Grid &g, const CVec &A, const CVec &S, int n, int p, int mb, int nb,
               const ZcstrdOptions &o)
{
    return gathered(call(g, A, S, n, p, mb, nb, o), n, g);
}

ZcstrdOptions seeded(int policy) { return seededOptions(11, 22, 33, 45, policy); }

// A case of the accuracy table: order, block size, distribution block,
// policy, matrix. The block size divides the distribution block in some
// cases and not in others.
struct Case {
    int n, p, mb, policy;
    bool diagonal;  // a diagonal A: the Krylov spaces close, fresh directions
};
const Case kCases[] = {
    {64, 4, 16, ZCSTRD_PARTIAL, false},
    {96, 6, 16, ZCSTRD_PARTIAL, false},
    {120, 8, 12, ZCSTRD_PARTIAL, false},
    {128, 16, 8, ZCSTRD_PARTIAL, false},
    {96, 1, 16, ZCSTRD_PARTIAL, false},
    {96, 4, 32, ZCSTRD_FULL, false},
    {96, 4, 16, ZCSTRD_PARTIAL, true},
    {200, 8, 32, ZCSTRD_PARTIAL, false},
    // Few rows a process: on 4 processes fewer rows than p (3 against 6),
    // and none at all on the last one (2, 2, 2, 0 of 6).
    {12, 6, 4, ZCSTRD_PARTIAL, false},
    {6, 2, 2, ZCSTRD_PARTIAL, false},
};

CVec matrixOf(const Case &c)
{
    CVec A = randomSymmetric(c.n, 1000 + c.n + c.p);
    if (c.diagonal)
        for (int j = 0; j < c.n; ++j)
            for (int i = 0; i < c.n; ++i)
                if (i != j)
                    A[i + static_cast<size_t>(j) * c.n] = Complex{0.0, 0.0};
    return A;
}

class Pzcstrd : public ::testing::TestWithParam<int> {};

// Every case on every grid shape: U = Q P semi-orthogonal, the residual
// bounded, T keeps A's singular values; INFO 0 and the same a, b on every
// process.
TEST_P(Pzcstrd, AccuracyOnEveryGrid)
{
    const Case &c = kCases[GetParam()];
    const CVec A = matrixOf(c), S = randomOrthonormal(c.n, c.p, 7);
    for (const Shape &sh : shapes()) {
        Grid g(sh.nprow, sh.npcol);
        const Outcome r = reduce(g, A, S, c.n, c.p, c.mb, c.mb, seeded(c.policy));
        ASSERT_EQ(r.info, 0);
        // a and b agree bit for bit over the processes.
        CVec a0 = r.a;
        MPI_Bcast(a0.data(), 2 * c.n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
        for (int i = 0; i < c.n; ++i)
            EXPECT_TRUE(sameBits(a0[i], r.a[i])) << "a(" << i << ") differs from process 0's";
        if (rank() != 0)
            continue;
        const CVec U = gemm('N', 'N', c.n, c.n, c.n, r.Q.data(), c.n, r.P.data(), c.n);
        const measures::Ratios ratios =
            measures::tridiagonalRatios(A.data(), U.data(), c.n, c.n, r.a.data(), r.b.data());
        EXPECT_TRUE(measures::reductionSound(ratios))
            << "grid " << sh.nprow << "x" << sh.npcol << ", n " << c.n << ", p " << c.p;
        for (int i = 0; i + 1 < c.n; ++i)
            ASSERT_GE(r.b[i], 0.0);
        EXPECT_EQ(r.stats.counters.order, c.n);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Pzcstrd,
                         ::testing::Range(0, static_cast<int>(sizeof kCases / sizeof kCases[0])));

// One process with the seed of a zcstrdx call: the same decisions (the
// counters) and T with the same singular values to rounding.
TEST(PzcstrdOneProcess, AgreesWithZcstrdx)
{
    if (size() != 1)
        GTEST_SKIP() << "one process only";
    for (const Case &c : kCases) {
        const CVec A = matrixOf(c), S = randomOrthonormal(c.n, c.p, 7);
        Grid g(1, 1);
        const ZcstrdOptions o = seeded(c.policy);
        const Outcome r = reduce(g, A, S, c.n, c.p, c.mb, c.mb, o);
        CVec a(c.n), Q(static_cast<size_t>(c.n) * c.n), P(Q.size());
        std::vector<double> b(c.n);
        ZcstrdStats st{};
        int info = 0;
        zcstrdx(&c.n, A.data(), &c.n, &c.p, S.data(), &c.n, a.data(), b.data(), Q.data(), &c.n,
                P.data(), &c.n, &o, &st, &info);
        ASSERT_EQ(info, 0);
        ASSERT_EQ(r.info, 0);
        EXPECT_EQ(r.stats.counters.blkReorthPasses, st.blkReorthPasses) << "n " << c.n;
        EXPECT_EQ(r.stats.counters.lanReorthPasses, st.lanReorthPasses) << "n " << c.n;
        EXPECT_EQ(r.stats.counters.freshDirections, st.freshDirections) << "n " << c.n;
        // The recurrences amplify rounding differences in single elements
        // of a and b; what the two reductions must share is T's singular
        // values, to rounding.
        const CVec T1 = measures::tridiagonal(c.n, a.data(), b.data());
        const CVec T2 = measures::tridiagonal(c.n, r.a.data(), r.b.data());
        EXPECT_TRUE(measures::singularValuesKept(measures::singularRatio(T1.data(), T2, c.n)))
            << "n " << c.n << ", p " << c.p;
    }
}

bool allFinite(const CVec &a, const std::vector<double> &b, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i].re) || !std::isfinite(a[i].im) ||
            (i + 1 < n && !std::isfinite(b[i])))
            return false;
    return true;
}

// The problems of the scaling table: random complex symmetric with
// ||A||_F = factor * 10^k (rounded once, subnormal below about 1e-308). At
// 2.5e308 the Frobenius norm is beyond the largest double while every
// entry, singular value and entry of T is below it.
struct Magnitude {
    int k;
    double factor;
};
const Magnitude kMagnitudes[] = {{-320, 1.0}, {-310, 1.0}, {-300, 1.0},
                                 {300, 1.0},  {308, 1.0},  {308, 2.5}};
const int kScaledN = 16, kScaledP = 4, kScaledMb = 4;
CVec scaledMatrix(const Magnitude &m)
{
    CVec A = randomSymmetric(kScaledN, 3308);
    const double norm = frob(A.data(), static_cast<long long>(A.size()));
    const double ten = std::pow(10.0, m.k);
    for (Complex &z : A)
        z = Complex{z.re / norm * m.factor * ten, z.im / norm * m.factor * ten};
    return A;
}

// Magnitudes from deep in the subnormals to beyond the largest double: the
// distributed entry scales A by a power of two as zcstrd does, so INFO is 0
// and a, b are finite on every process, U = Q P is semi-orthogonal and T
// keeps the singular values of the matrix actually passed (measured in a
// safe scale, scaledSingularRatio in support/measures.h).
class PzcstrdScaling : public ::testing::TestWithParam<int> {};

TEST_P(PzcstrdScaling, ExtremeMagnitudes)
{
    const Magnitude &m = kMagnitudes[GetParam()];
    const int n = kScaledN, p = kScaledP;
    const CVec A = scaledMatrix(m), S = randomOrthonormal(n, p, 9);
    for (const Shape &sh : shapes()) {
        Grid g(sh.nprow, sh.npcol);
        const Outcome r = reduce(g, A, S, n, p, kScaledMb, kScaledMb, seeded(ZCSTRD_PARTIAL));
        EXPECT_EQ(r.info, 0) << "||A|| " << m.factor << "e" << m.k << ", process " << rank();
        EXPECT_TRUE(allFinite(r.a, r.b, n))
            << "||A|| " << m.factor << "e" << m.k << ", process " << rank();
        if (rank() != 0 || r.info != 0)
            continue;
        EXPECT_TRUE(measures::valuesAgree(
            measures::scaledSingularRatio(A.data(), r.a.data(), r.b.data(), n)))
            << "||A|| " << m.factor << "e" << m.k << ", grid " << sh.nprow << "x" << sh.npcol;
        const CVec U = gemm('N', 'N', n, n, n, r.Q.data(), n, r.P.data(), n);
        EXPECT_TRUE(measures::semiOrthogonal(measures::semiOrthRatio(U.data(), n, n)))
            << "||A|| " << m.factor << "e" << m.k << ", grid " << sh.nprow << "x" << sh.npcol;
    }
}

INSTANTIATE_TEST_SUITE_P(Magnitudes, PzcstrdScaling,
                         ::testing::Range(0, static_cast<int>(sizeof kMagnitudes /
                                                              sizeof kMagnitudes[0])));

// The scaled copy is working storage: a subnormal A costs every process
// one allocation more than an ordinary one, and its failure on one process
// gives INFO = 1 everywhere with everything released.
TEST(PzcstrdScalingFaults, ScaledCopyIsWorkingStorage)
{
    const int n = kScaledN, p = kScaledP;
    const CVec S = randomOrthonormal(n, p, 9);
    const Shape sh = shapes().front();
    Grid g(sh.nprow, sh.npcol);
    const int victim = size() - 1;
    struct Run {
        int info = 0;
        long live = 0, requested = 0;
    };
    auto run = [&](const CVec &A, long k) {
        Dist dA = distribute(g, A.data(), n, n, kScaledMb, kScaledMb);
        Dist dS = distribute(g, S.data(), n, p, kScaledMb, kScaledMb);
        Dist dQ = distribute(g, nullptr, n, n, kScaledMb, kScaledMb);
        Dist dP = distribute(g, nullptr, n, n, kScaledMb, kScaledMb);
        CVec a(n);
        std::vector<double> b(n);
        const ZcstrdOptions o = seeded(ZCSTRD_PARTIAL);
        Run r;
        seam::Scope scope;
        if (rank() == victim)
            seam::failAt(k);
        pzcstrd(&n, dA.local.data(), dA.desc.data(), &p, dS.local.data(), dS.desc.data(), a.data(),
                b.data(), dQ.local.data(), dQ.desc.data(), dP.local.data(), dP.desc.data(), &o,
                nullptr, &r.info);
        r.live = seam::live();
        r.requested = seam::allocations();
        return r;
    };
    const Run ordinary = run(scaledMatrix({0, 1.0}), 0), tiny = run(scaledMatrix({-310, 1.0}), 0);
    ASSERT_EQ(ordinary.info, 0);
    ASSERT_EQ(tiny.info, 0);
    EXPECT_EQ(tiny.requested, ordinary.requested + 1);
    const Run failed = run(scaledMatrix({-310, 1.0}), 1);
    EXPECT_EQ(failed.info, 1);
    EXPECT_EQ(failed.live, 0);
}

// Illegal arguments: INFO = -(position) on every process, nothing written.
TEST(PzcstrdArguments, IllegalArgumentsGiveTheirPosition)
{
    const int n = 32, p = 4, mb = 8;
    const CVec A = randomSymmetric(n, 3), S = randomOrthonormal(n, p, 4);
    const Shape sh = shapes().front();
    Grid g(sh.nprow, sh.npcol);
    struct Bad {
        int which;  // 0 n, 1 p, 2 descS dtype, 3 descQ lld, 4 descP context, 5 option, 6 descA m
        int expected;
    };
    const Bad table[] = {{0, -1}, {1, -4}, {2, -6}, {3, -10}, {4, -12}, {5, -13}, {6, -3}};
    for (const Bad &bad : table) {
        Dist dA = distribute(g, A.data(), n, n, mb, mb), dS = distribute(g, S.data(), n, p, mb, mb);
        Dist dQ = distribute(g, nullptr, n, n, mb, mb), dP = distribute(g, nullptr, n, n, mb, mb);
        int nn = bad.which == 0 ? 0 : n, pp = bad.which == 1 ? 5 : p, info = 0;
        if (bad.which == 2)
            dS.desc[0] = 2;
        if (bad.which == 3 && rank() == size() - 1)
            dQ.desc[kLld] = 0;  // one process only: the others must learn of it
        if (bad.which == 4)
            dP.desc[kCtxt] = g.ctxt + 1000;
        if (bad.which == 6)
            dA.desc[2] = n - 1;
        ZcstrdOptions o = seeded(ZCSTRD_PARTIAL);
        if (bad.which == 5)
            o.policy = 7;
        CVec a(n, Complex{-9.0, 0.0});
        std::vector<double> b(n, -9.0);
        pzcstrd(&nn, dA.local.data(), dA.desc.data(), &pp, dS.local.data(), dS.desc.data(),
                a.data(), b.data(), dQ.local.data(), dQ.desc.data(), dP.local.data(),
                dP.desc.data(), &o, nullptr, &info);
        EXPECT_EQ(info, bad.expected) << "case " << bad.which;
        EXPECT_EQ(a[0].re, -9.0);
        EXPECT_EQ(b[0], -9.0);
    }
}

// An allocation failure on one process: INFO = 1 on every process, every
// process has released all it obtained, and nothing reached the caller: a,
// b, Q and P hold on every process what they held before the call. The
// failing allocation walks through the block stage's set-up and, counted
// back from the last allocation of a complete call, through the Lanczos
// stage's, which comes after the block stage has run.
TEST(PzcstrdFaults, AllocationFailureOnOneProcess)
{
    const int n = 48, p = 4, mb = 8;
    const CVec A = randomSymmetric(n, 5), S = randomOrthonormal(n, p, 6);
    const Shape sh = shapes().front();
    Grid g(sh.nprow, sh.npcol);
    const int victim = size() - 1;
    const Complex mark{-7.25, 3.5};
    struct Run {
        int info = 0;
        long live = 0, requested = 0;
        bool untouched = false;
    };
    // One call with the victim's k-th allocation failing (0: none fails).
    auto run = [&](long k) {
        Dist dA = distribute(g, A.data(), n, n, mb, mb), dS = distribute(g, S.data(), n, p, mb, mb);
        Dist dQ = distribute(g, nullptr, n, n, mb, mb), dP = distribute(g, nullptr, n, n, mb, mb);
        std::fill(dQ.local.begin(), dQ.local.end(), mark);
        std::fill(dP.local.begin(), dP.local.end(), mark);
        CVec a(n, mark);
        std::vector<double> b(n, mark.re);
        const ZcstrdOptions o = seeded(ZCSTRD_PARTIAL);
        Run r;
        {
            seam::Scope scope;
            if (rank() == victim)
                seam::failAt(k);
            pzcstrd(&n, dA.local.data(), dA.desc.data(), &p, dS.local.data(), dS.desc.data(),
                    a.data(), b.data(), dQ.local.data(), dQ.desc.data(), dP.local.data(),
                    dP.desc.data(), &o, nullptr, &r.info);
            r.live = seam::live();
            r.requested = seam::allocations();
        }
        auto marked = [&](const Complex &z) { return sameBits(z, mark); };
        r.untouched = std::all_of(dQ.local.begin(), dQ.local.end(), marked) &&
                      std::all_of(dP.local.begin(), dP.local.end(), marked) &&
                      std::all_of(a.begin(), a.end(), marked) &&
                      std::all_of(b.begin(), b.end(), [&](double x) { return x == mark.re; });
        return r;
    };
    // The victim's allocations in a complete call; the Lanczos stage's
    // set-up (over 20 of them) is the last of the call to allocate.
    const Run complete = run(0);
    ASSERT_EQ(complete.info, 0);
    const long last = complete.requested;
    for (long k : {1L, 2L, 5L, 14L, 20L, 40L, 60L, 80L, last - 20, last - 10, last}) {
        const Run r = run(k);
        EXPECT_EQ(r.live, 0) << "allocation " << k;
        // A k beyond the call's allocations fails nothing: INFO 0 then.
        int reached = rank() == victim && r.requested >= k ? 1 : 0;
        MPI_Allreduce(MPI_IN_PLACE, &reached, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
        EXPECT_EQ(r.info, reached == 1 ? 1 : 0) << "allocation " << k;
        if (r.info == 1) {
            EXPECT_TRUE(r.untouched)
                << "allocation " << k << ": process " << rank() << "'s a, b, Q or P was written";
        }
    }
}

// Whether two outcomes agree bit for bit: INFO, a, b, and the gathered Q
// and P (on process 0; empty elsewhere).
bool sameBitsAll(const Outcome &x, const Outcome &y)
{
    auto same = [](const CVec &u, const CVec &v) {
        return u.size() == v.size() && std::equal(u.begin(), u.end(), v.begin(), sameBits);
    };
    const bool sameB = x.b.size() == y.b.size() &&
                       std::memcmp(x.b.data(), y.b.data(), x.b.size() * sizeof(double)) == 0;
    return x.info == y.info && same(x.a, y.a) && sameB && same(x.Q, y.Q) && same(x.P, y.P);
}

// Two reductions of different orders and block sizes, each with its own
// matrix and seed.
struct Pair {
    const Case &x = kCases[1], &y = kCases[7];
    const CVec Ax = matrixOf(x), Sx = randomOrthonormal(x.n, x.p, 7);
    const CVec Ay = matrixOf(y), Sy = randomOrthonormal(y.n, y.p, 8);
    Call callX(const Grid &g) const
    {
        return call(g, Ax, Sx, x.n, x.p, x.mb, x.mb, seeded(x.policy));
    }
    Call callY(const Grid &g) const
    {
        return call(g, Ay, Sy, y.n, y.p, y.mb, y.mb, seeded(y.policy));
    }
};

// Two reductions one after another in one process, and again in the other
// order with a one-process reduction of the same thread between them: each
// gives the bits it gave before, whatever ran ahead of it. Nothing of a
// call's state outlives it.
TEST(PzcstrdCalls, OneAfterAnotherAsAlone)
{
    const Pair w;
    const Shape sh = shapes().front();
    Grid g(sh.nprow, sh.npcol);
    const Outcome x1 = gathered(w.callX(g), w.x.n, g);
    const Outcome y1 = gathered(w.callY(g), w.y.n, g);
    {
        const int n = w.y.n, p = w.y.p;
        CVec a(n), Q(static_cast<size_t>(n) * n), P(Q.size());
        std::vector<double> b(n);
        const ZcstrdOptions o = seeded(ZCSTRD_FULL);
        int info = 0;
        zcstrdx(&n, w.Ay.data(), &n, &p, w.Sy.data(), &n, a.data(), b.data(), Q.data(), &n,
                P.data(), &n, &o, nullptr, &info);
        ASSERT_EQ(info, 0);
    }
    const Outcome y2 = gathered(w.callY(g), w.y.n, g);
    const Outcome x2 = gathered(w.callX(g), w.x.n, g);
    ASSERT_EQ(x1.info, 0);
    ASSERT_EQ(y1.info, 0);
    EXPECT_TRUE(sameBitsAll(x1, x2)) << "the first reduction, after the second";
    EXPECT_TRUE(sameBitsAll(y1, y2)) << "the second reduction, after a zcstrdx";
}

// The one-process reduction of the second matrix with the test's seed.
Outcome oneProcess(const Pair &w)
{
    const int n = w.y.n, p = w.y.p;
    Outcome r;
    r.a.assign(n, Complex{0.0, 0.0});
    r.b.assign(n, 0.0);
    r.Q.assign(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    r.P = r.Q;
    const ZcstrdOptions o = seeded(ZCSTRD_PARTIAL);
    zcstrdx(&n, w.Ay.data(), &n, &p, w.Sy.data(), &n, r.a.data(), r.b.data(), r.Q.data(), &n,
            r.P.data(), &n, &o, nullptr, &r.info);
    return r;
}

// A distributed reduction in one thread of every process while another
// thread runs a one-process reduction: the stages' state is the thread's
// and the distributed kernels' the call's, so each gives the bits it gives
// alone. (Two distributed reductions at once in one process would need a
// BLACS and PBLAS safe for threads: the library's PZGEMR2D works on
// process-wide buffers, and two calls at once on grids of two duplicates of
// MPI_COMM_WORLD end in a segmentation fault inside it.)
TEST(PzcstrdCalls, BesideOneProcessReductionInAnotherThread)
{
    if (threadLevel < MPI_THREAD_SERIALIZED)
        GTEST_SKIP() << "MPI granted thread level " << threadLevel
                     << ", below MPI_THREAD_SERIALIZED: a reduction outside the thread "
                        "that started MPI needs it";
    const Pair w;
    const Shape sh = shapes().front();
    Grid g(sh.nprow, sh.npcol);
    const Outcome x1 = gathered(w.callX(g), w.x.n, g);
    const Outcome y1 = oneProcess(w);
    // Several rounds, so that the two overlap in different places.
    for (int round = 0; round < 3; ++round) {
        Call cx;
        Outcome y2;
        std::thread tx([&] { cx = w.callX(g); });
        std::thread ty([&] { y2 = oneProcess(w); });
        tx.join();
        ty.join();
        const Outcome x2 = gathered(cx, w.x.n, g);
        ASSERT_EQ(x1.info, 0);
        ASSERT_EQ(y1.info, 0);
        EXPECT_TRUE(sameBitsAll(x1, x2)) << "the distributed reduction, round " << round;
        EXPECT_TRUE(sameBitsAll(y1, y2)) << "the one-process reduction, round " << round;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &threadLevel);
    ::testing::InitGoogleTest(&argc, argv);
    // One report: process 0's; the others print only their failures.
    if (rank() != 0) {
        auto &listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
    }
    const int failed = RUN_ALL_TESTS();
    int any = failed;
    MPI_Allreduce(MPI_IN_PLACE, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    Cblacs_exit(1);
    MPI_Finalize();
    return any != 0 ? 1 : 0;
}
