// The entry zcstrd: argument checks, the whole reduction on random complex
// symmetric matrices, inputs whose Krylov space closes early, every set-up
// failure of a call, repeated calls in one process, calls in several
// threads at once, and a request to stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "families.h"
#include "linalg/call.h"
#include "linalg/random.h"
#include "support/alloc_seam.h"
#include "support/allocations.h"
#include "support/capture.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "zcstrd/entry.h"
#include "zcstrd/tridiag.h"

using namespace zentrova;

namespace {

const double kEps = std::numeric_limits<double>::epsilon() / 2;  // 2^-53

const std::string kOrderMsg = "\nzcstrd: The order of matrix is less than or equal to 0.\n";
const std::string kBlockMsg = "\nzcstrd: The block size is less than or equal to 0.\n";
const std::string kDivideMsg = "\nzcstrd: The order of matrix can not be divided by block size.\n";

// The caller's arrays of one call.
struct Call {
    int n, p;
    CVec A, S, a, Q, P;
    std::vector<double> b;
    int info = 12345;

    Call(int n_, int p_, CVec A_, CVec S_) : n(n_), p(p_), A(std::move(A_)), S(std::move(S_))
    {
        const size_t nn = static_cast<size_t>(n) * n;
        a.assign(n, Complex{7.25, -3.5});
        Q.assign(nn, Complex{7.25, -3.5});
        P.assign(nn, Complex{7.25, -3.5});
        b.assign(n > 1 ? n - 1 : 1, 7.25);
    }

    static Call random(int n, int p)
    {
        return Call(n, p, randomSymmetric(n, 4000 + n), randomOrthonormal(n, p, 5000 + n + p));
    }

    std::string run()
    {
        return captureStdout([&] {
            zcstrd(&n, A.data(), &p, S.data(), a.data(), b.data(), Q.data(), P.data(), &info);
        });
    }

    // U_k = Q * (first k columns of P).
    CVec U(int k) const { return gemm('N', 'N', n, k, n, Q.data(), n, P.data(), n); }

    // The ratios of the reduction over its first k columns.
    measures::Ratios ratios(int k) const
    {
        const CVec Uk = U(k);
        return measures::tridiagonalRatios(A.data(), Uk.data(), n, k, a.data(), b.data());
    }
};

ZcstrdStats lastStats()
{
    ZcstrdStats s;
    zcstrdLastStats(&s);
    return s;
}

// ---------------------------------------------------------------------------
// Argument checks: one row per rejected combination.

struct BadArgs {
    const char *name;
    int n, p, info;
    const std::string *message;
};

const BadArgs kBadArgs[] = {
    {"orderZero", 0, 4, -2, &kOrderMsg},
    {"orderNegativeBlockToo", -3, -1, -2, &kOrderMsg},  // the order is tested first
    {"blockZero", 8, 0, -4, &kBlockMsg},                // no division by zero
    {"blockNegativeDividing", 8, -2, -4, &kBlockMsg},
    {"notMultiple", 10, 4, -4, &kDivideMsg},
    {"blockLarger", 3, 5, -4, &kDivideMsg},
};

class Rejected : public ::testing::TestWithParam<BadArgs> {};

TEST_P(Rejected, CheckSetsInfoAndPrintsOneMessage)
{
    const BadArgs &c = GetParam();
    int info = 99, ok = -1;
    const std::string out = captureStdout([&] { ok = zcstrdChk(c.n, c.p, &info); });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(out, *c.message);
}

TEST_P(Rejected, EntryTouchesNothingAndAllocatesNothing)
{
    const BadArgs &c = GetParam();
    const int len = 64;  // room for any output the call might wrongly write
    Call call(8, 1, CVec(len, Complex{1.0, 2.0}), CVec(len, Complex{3.0, 4.0}));
    call.n = c.n;
    call.p = c.p;
    const Call before = call;
    seam::Scope scope;
    const std::string out = call.run();
    EXPECT_EQ(call.info, c.info);
    EXPECT_EQ(out, *c.message);
    EXPECT_EQ(seam::allocations(), 0);
    EXPECT_EQ(std::memcmp(call.a.data(), before.a.data(), sizeof(Complex) * call.a.size()), 0);
    EXPECT_EQ(std::memcmp(call.b.data(), before.b.data(), sizeof(double) * call.b.size()), 0);
    EXPECT_EQ(std::memcmp(call.Q.data(), before.Q.data(), sizeof(Complex) * call.Q.size()), 0);
    EXPECT_EQ(std::memcmp(call.P.data(), before.P.data(), sizeof(Complex) * call.P.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Rejected, ::testing::ValuesIn(kBadArgs), names::ByName());

TEST(Accepted, CheckPassesSilentlyAndLeavesInfo)
{
    const int ok[][2] = {{1, 1}, {8, 2}, {8, 8}, {12, 3}};
    for (const auto &np : ok) {
        int info = 99, result = -1;
        const std::string out = captureStdout([&] { result = zcstrdChk(np[0], np[1], &info); });
        EXPECT_EQ(result, 1) << np[0] << " " << np[1];
        EXPECT_EQ(info, 99);
        EXPECT_EQ(out, "");
    }
}

// ---------------------------------------------------------------------------
// The whole reduction.

struct Size {
    int n, p;
};

class Reduction : public ::testing::TestWithParam<Size> {};

void expectReduction(Call &c)
{
    const int n = c.n, p = c.p;
    EXPECT_EQ(c.info, 0);
    EXPECT_EQ(lastStats().order, n);
    EXPECT_EQ(std::memcmp(c.Q.data(), c.S.data(), sizeof(Complex) * n * p), 0) << "Q_1 = S";

    EXPECT_TRUE(measures::reductionSound(c.ratios(n)));

    for (int k = 0; k < n - 1; ++k)
        EXPECT_GE(c.b[k], 0.0) << "b_" << k + 1;
    // p_1 = (1, ..., 1)/sqrt(n), its norm from a scaled sum of squares.
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(c.P[i].re, 1.0 / std::sqrt(double(n)), 4 * kEps / std::sqrt(double(n)));
        EXPECT_EQ(c.P[i].im, 0.0);
    }
}

TEST_P(Reduction, UnitaryUAndTridiagonalT)
{
    Call c = Call::random(GetParam().n, GetParam().p);
    seam::Scope scope;
    EXPECT_EQ(c.run(), "");
    EXPECT_EQ(seam::live(), 0);
    expectReduction(c);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Reduction,
                         ::testing::Values(Size{1, 1}, Size{2, 1}, Size{2, 2}, Size{3, 1},
                                           Size{3, 3}, Size{8, 1}, Size{8, 2}, Size{8, 4},
                                           Size{8, 8}, Size{64, 1}, Size{64, 4}, Size{64, 16},
                                           Size{64, 64}, Size{256, 1}, Size{256, 8}, Size{256, 256},
                                           Size{512, 1}, Size{512, 16}, Size{512, 64}),
                         names::ByShape());

TEST(Repeated, SecondCallWorksLikeTheFirst)
{
    Call first = Call::random(64, 4);
    Call second = first;
    seam::Scope scope;
    first.run();
    EXPECT_EQ(seam::live(), 0);
    second.run();
    EXPECT_EQ(seam::live(), 0);
    expectReduction(first);
    expectReduction(second);
}

// ---------------------------------------------------------------------------
// Early end. With S = I and p = n, T_b is A itself; the Krylov space of
// (1, ..., 1) then closes at the order given. Diagonal entries are small
// (about 2^-6) so that the rounding-level residual at closure, a few eps
// times ||A||, falls below the absolute threshold eps.

struct EarlyCase {
    const char *name;
    int n;
    std::vector<Complex> diag;  // A = diag(d_1 I, d_2 I, ...), equal-sized blocks
    int order;
};

const EarlyCase kEarly[] = {
    {"scaledIdentity", 16, {{0.75, -0.5}}, 1},  // exact: T_b conj(p_1) = c p_1
    {"twoScaledIdentities", 16, {{0.0125, 0.003}, {-0.007, 0.011}}, 2},
    {"fourScaledIdentities", 16, {{0.01, 0.0}, {-0.004, 0.002}, {0.006, -0.009}, {0.0, 0.013}}, 4},
};

class EarlyEnd : public ::testing::TestWithParam<EarlyCase> {};

TEST_P(EarlyEnd, ContinuesWithFreshDirectionsToTheFullOrder)
{
    const EarlyCase &e = GetParam();
    const int n = e.n, k = e.order, blocks = static_cast<int>(e.diag.size());
    CVec A(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i)
        A[i + static_cast<size_t>(i) * n] = e.diag[i / (n / blocks)];
    Call c(n, n, A, identity(n));
    seam::Scope scope;
    EXPECT_EQ(c.run(), "");
    EXPECT_EQ(seam::live(), 0);
    EXPECT_EQ(c.info, 0);
    // The Krylov space closes at order k: the coupling there is exactly zero,
    // and the reduction goes on with fresh directions to the full order.
    ASSERT_EQ(lastStats().order, n);
    if (k < n) {
        EXPECT_EQ(c.b[k - 1], 0.0);
        EXPECT_GE(lastStats().freshDirections, 1);
    }
    EXPECT_TRUE(measures::reductionSound(c.ratios(n)));
}

INSTANTIATE_TEST_SUITE_P(Closing, EarlyEnd, ::testing::ValuesIn(kEarly), names::ByName());

// A non-finite input cannot be reduced: the Lanczos recurrence ends early at
// the first residual that is not a number, with INFO 0, the order reached
// reported, and every output not reached set to zero (nothing is left as the
// caller's old contents, nothing loops).
TEST(NonFinite, EndsEarlyWithDefinedOutputs)
{
    const int n = 16, p = 4;
    CVec A = randomSymmetric(n, 77);
    A[3 + 5 * n] = A[5 + 3 * n] = Complex{NAN, 0.0};
    Call c(n, p, A, randomOrthonormal(n, p, 78));
    seam::Scope scope;
    EXPECT_EQ(c.run(), "");
    EXPECT_EQ(c.info, 0);
    EXPECT_EQ(seam::live(), 0);
    const int k = lastStats().order;
    ASSERT_GE(k, 1);
    ASSERT_LT(k, n);
    for (int i = k; i < n; ++i)
        EXPECT_TRUE(c.a[i].re == 0.0 && c.a[i].im == 0.0) << "a_" << i + 1;
    for (int i = k; i < n - 1; ++i)
        EXPECT_EQ(c.b[i], 0.0) << "b_" << i + 1;
    for (size_t i = static_cast<size_t>(k) * n; i < c.P.size(); ++i)
        ASSERT_TRUE(c.P[i].re == 0.0 && c.P[i].im == 0.0) << "P element " << i;
}

// ---------------------------------------------------------------------------
// zcstrdWorkBytes is what a call holds at its peak, to the byte, so that the
// program's memory check and a caller can rely on it; arguments zcstrd
// refuses need nothing.

class WorkBytes : public ::testing::TestWithParam<Size> {};

TEST_P(WorkBytes, EqualsThePeakOfACall)
{
    const Size sz = GetParam();
    Call c = Call::random(sz.n, sz.p);
    seam::Scope scope;
    c.run();
    ASSERT_EQ(c.info, 0);
    EXPECT_EQ(seam::live(), 0);
    EXPECT_EQ(seam::peakBytes(), zcstrdWorkBytes(sz.n, sz.p));
}

INSTANTIATE_TEST_SUITE_P(Shapes, WorkBytes,
                         ::testing::Values(Size{1, 1}, Size{2, 1}, Size{3, 3}, Size{12, 3},
                                           Size{16, 16}, Size{64, 4}, Size{64, 1}),
                         names::ByShape());

TEST_P(Rejected, NeedsNoWorkBytes) { EXPECT_EQ(zcstrdWorkBytes(GetParam().n, GetParam().p), 0u); }

// ---------------------------------------------------------------------------
// Set-up failures over every allocation of a whole call: INFO = 1, exactly
// the failing routine's line, nothing left allocated. The allocations come
// in stage order: the block stage's set-up, the workspace (three arrays),
// the Lanczos stage's set-up (fifteen); the iterations allocate nothing.

class SetUpFailure : public ::testing::TestWithParam<Size> {};

TEST_P(SetUpFailure, EveryAllocationGivesInfoOneAndNoLeak)
{
    const Size sz = GetParam();
    long total = 0;
    {
        Call clean = Call::random(sz.n, sz.p);
        seam::Scope scope;
        clean.run();
        ASSERT_EQ(clean.info, 0);
        total = seam::allocations();
    }
    const std::vector<std::string> lines = allocs::zcstrdLines(sz.n / sz.p);
    ASSERT_EQ(total, static_cast<long>(lines.size())) << "an allocation not listed";
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        Call c = Call::random(sz.n, sz.p);
        seam::Scope scope;
        seam::failAt(k);
        const std::string out = c.run();
        EXPECT_EQ(c.info, 1);
        EXPECT_EQ(seam::live(), 0);
        EXPECT_EQ(lastStats().order, 0);
        EXPECT_EQ(out, lines[k - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SetUpFailure,
                         ::testing::Values(Size{8, 2}, Size{4, 4}, Size{1, 1}), names::ByShape());

}  // namespace

// ---------------------------------------------------------------------------
// The expert entry zcstrdx: the same reduction as zcstrd for the same seed,
// bit for bit; leading dimensions; the caller's seed and the library's
// generator left as it was; the statistics; the full policy at LAPACK's
// accuracy; every illegal argument.

namespace {

// A zcstrdx call with leading dimension n + pad for every matrix; the rows
// below n are filled with a sentinel that the call must leave alone.
struct ExpertCall {
    int n, p, ld, info = 12345;
    CVec A, S, a, Q, P;
    std::vector<double> b;
    ZcstrdStats stats{};
    static constexpr Complex kSentinel{-2.5, 9.75};

    ExpertCall(const Call &c, int pad) : n(c.n), p(c.p), ld(c.n + pad)
    {
        A = spread(c.A, n);
        S = spread(c.S, p);
        Q.assign(static_cast<size_t>(ld) * n, kSentinel);
        P = Q;
        a.assign(n, kSentinel);
        b.assign(n > 1 ? n - 1 : 1, 7.25);
    }
    CVec spread(const CVec &X, int cols) const
    {
        CVec Y(static_cast<size_t>(ld) * cols, kSentinel);
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < n; ++i)
                Y[i + static_cast<size_t>(j) * ld] = X[i + static_cast<size_t>(j) * n];
        return Y;
    }
    // The leading n rows of an ld-row array, as an n-row array.
    CVec gather(const CVec &Y) const
    {
        CVec X(static_cast<size_t>(n) * n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                X[i + static_cast<size_t>(j) * n] = Y[i + static_cast<size_t>(j) * ld];
        return X;
    }
    bool padUntouched(const CVec &Y) const
    {
        for (int j = 0; j < n; ++j)
            for (int i = n; i < ld; ++i) {
                const Complex z = Y[i + static_cast<size_t>(j) * ld];
                if (z.re != kSentinel.re || z.im != kSentinel.im)
                    return false;
            }
        return true;
    }
    std::string run(const ZcstrdOptions *o)
    {
        return captureStdout([&] {
            zcstrdx(&n, A.data(), &ld, &p, S.data(), &ld, a.data(), b.data(), Q.data(), &ld,
                    P.data(), &ld, o, &stats, &info);
        });
    }
};

using zentrova::randGetSeed;
using zentrova::randSetSeed;

bool sameBits(const void *x, const void *y, size_t bytes) { return std::memcmp(x, y, bytes) == 0; }

}  // namespace

// zcstrd seeds from the clock as (t, t, t, 1) mod 4096: zcstrdx with that
// seed must give the same bits. Retried when the second turns during the
// pair of calls.
TEST(Expert, ZcstrdIsTheExpertEntryWithTheClockSeed)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        Call simple = Call::random(64, 4);
        ExpertCall expert(simple, 0);
        const std::time_t t = std::time(nullptr);
        const int s = static_cast<int>(static_cast<unsigned long long>(t) % 4096);
        const ZcstrdOptions o = seededOptions(s, s, s, 1, ZCSTRD_PARTIAL, ZCSTRD_UNBLOCKED);
        expert.run(&o);
        simple.run();
        if (std::time(nullptr) != t)
            continue;
        ASSERT_EQ(expert.info, 0);
        ASSERT_EQ(simple.info, 0);
        EXPECT_TRUE(sameBits(simple.a.data(), expert.a.data(), simple.a.size() * sizeof(Complex)));
        EXPECT_TRUE(sameBits(simple.b.data(), expert.b.data(), simple.b.size() * sizeof(double)));
        EXPECT_TRUE(sameBits(simple.Q.data(), expert.Q.data(), simple.Q.size() * sizeof(Complex)));
        EXPECT_TRUE(sameBits(simple.P.data(), expert.P.data(), simple.P.size() * sizeof(Complex)));
        return;
    }
    FAIL() << "the clock turned a second during every attempt";
}

// A fixed seed repeats a call exactly, whatever the leading dimensions; the
// rows beyond n are not touched, and the library's generator is where the
// caller left it.
TEST(Expert, SeedAndLeadingDimensionsRepeatTheCallExactly)
{
    const Call base = Call::random(48, 4);
    const ZcstrdOptions o = seededOptions(11, 22, 33, 45);
    ExpertCall plain(base, 0), padded(base, 5);
    int before[4], after[4];
    const int mark[4] = {101, 202, 303, 405};
    randSetSeed(mark);
    plain.run(&o);
    padded.run(&o);
    randGetSeed(after);
    std::memcpy(before, mark, sizeof before);
    ASSERT_EQ(plain.info, 0);
    ASSERT_EQ(padded.info, 0);
    EXPECT_TRUE(sameBits(before, after, sizeof before)) << "the generator moved";
    EXPECT_TRUE(sameBits(plain.a.data(), padded.a.data(), plain.a.size() * sizeof(Complex)));
    EXPECT_TRUE(sameBits(plain.b.data(), padded.b.data(), plain.b.size() * sizeof(double)));
    const CVec Qp = padded.gather(padded.Q), Pp = padded.gather(padded.P);
    EXPECT_TRUE(sameBits(plain.Q.data(), Qp.data(), Qp.size() * sizeof(Complex)));
    EXPECT_TRUE(sameBits(plain.P.data(), Pp.data(), Pp.size() * sizeof(Complex)));
    EXPECT_TRUE(padded.padUntouched(padded.Q));
    EXPECT_TRUE(padded.padUntouched(padded.P));
    // A generator never seeded (all zero, not a valid seed) is put back too.
    const int unseeded[4] = {0, 0, 0, 0};
    zentrova::randRestoreSeed(unseeded);
    ExpertCall again(base, 0);
    again.run(&o);
    randGetSeed(after);
    EXPECT_TRUE(sameBits(unseeded, after, sizeof after)) << "the unseeded state was lost";
    EXPECT_EQ(plain.stats.order, 48);
    EXPECT_EQ(plain.stats.blkSteps, 12);
    EXPECT_EQ(plain.stats.lanSteps, 48);
}

// The full policy: U unitary and the factorization accurate to working
// precision, as LAPACK's own reductions, on a random and a structured
// matrix.
TEST(Expert, FullPolicyReachesWorkingPrecision)
{
    for (const bool structured : {false, true}) {
        const int n = 96, p = 8;
        Call base = structured ? Call(n, p, families::make(families::Kind::Clusters, n, 17),
                                      randomOrthonormal(n, p, 18))
                               : Call::random(n, p);
        ExpertCall c(base, 0);
        const ZcstrdOptions o = seededOptions(1, 2, 3, 5, ZCSTRD_FULL);
        c.run(&o);
        ASSERT_EQ(c.info, 0);
        const CVec U = gemm('N', 'N', n, n, n, c.Q.data(), n, c.P.data(), n);
        EXPECT_TRUE(measures::unitary(measures::unitaryRatio(U.data(), n, n)));
        const CVec T = measures::tridiagonal(n, c.a.data(), c.b.data());
        const CVec cU = conjOf(U.data(), static_cast<long long>(n) * n);
        const CVec AcU = gemm('N', 'N', n, n, n, base.A.data(), n, cU.data(), n);
        CVec R = gemm('C', 'N', n, n, n, U.data(), n, AcU.data(), n);
        for (size_t i = 0; i < R.size(); ++i)
            R[i] = Complex{R[i].re - T[i].re, R[i].im - T[i].im};
        EXPECT_TRUE(measures::rounding(measures::roundingRatio(
            frob(R.data(), static_cast<long long>(R.size())),
            frob(base.A.data(), static_cast<long long>(base.A.size())), n)));
        EXPECT_TRUE(measures::singularValuesKept(measures::singularRatio(base.A.data(), T, n)));
    }
}

// Calls in several threads at once, on different matrices, sizes and
// options, give bit for bit what the same calls give one after another: no
// call sees another's state or generator.
TEST(Expert, ThreadsReduceDifferentMatricesAtOnce)
{
    struct Job {
        Call base;
        ZcstrdOptions o;
    };
    std::vector<Job> jobs;
    const families::Kind kinds[] = {families::Kind::Clusters, families::Kind::Geometric,
                                    families::Kind::Hankel};
    for (int t = 0; t < 6; ++t) {
        const int n = 48 + 16 * (t % 3), p = t % 2 == 0 ? 4 : 8;
        Call base = t < 3 ? Call::random(n, p)
                          : Call(n, p, families::make(kinds[t - 3], n, 40 + t),
                                 randomOrthonormal(n, p, 50 + t));
        jobs.push_back({base, seededOptions(t + 1, 2, 3, 2 * t + 1, t % 3 == 2 ? ZCSTRD_FULL : 0,
                                            t % 2 == 0 ? ZCSTRD_BLOCKED : ZCSTRD_UNBLOCKED)});
    }
    std::vector<ExpertCall> sequential, parallel;
    for (const Job &j : jobs) {
        sequential.emplace_back(j.base, 0);
        parallel.emplace_back(j.base, 3);
    }
    for (size_t i = 0; i < jobs.size(); ++i)
        sequential[i].run(&jobs[i].o);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] {
            ExpertCall &c = parallel[i];
            zcstrdx(&c.n, c.A.data(), &c.ld, &c.p, c.S.data(), &c.ld, c.a.data(), c.b.data(),
                    c.Q.data(), &c.ld, c.P.data(), &c.ld, &jobs[i].o, &c.stats, &c.info);
        });
    for (std::thread &t : threads)
        t.join();
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        const ExpertCall &s = sequential[i], &c = parallel[i];
        ASSERT_EQ(s.info, 0);
        ASSERT_EQ(c.info, 0);
        EXPECT_TRUE(sameBits(s.a.data(), c.a.data(), s.a.size() * sizeof(Complex)));
        EXPECT_TRUE(sameBits(s.b.data(), c.b.data(), s.b.size() * sizeof(double)));
        const CVec Qc = c.gather(c.Q), Pc = c.gather(c.P);
        EXPECT_TRUE(sameBits(s.Q.data(), Qc.data(), Qc.size() * sizeof(Complex)));
        EXPECT_TRUE(sameBits(s.P.data(), Pc.data(), Pc.size() * sizeof(Complex)));
        EXPECT_EQ(s.stats.lanReorthVectors, c.stats.lanReorthVectors);
    }
}

// zcstrdLastStats reports the calling thread's last call. Two threads
// reduce matrices of different orders at once, and each reads its record
// only after both calls have ended, so that a record shared by the threads
// would show one of them the other's counters.
TEST(Threads, EachThreadReadsTheStatsOfItsOwnCall)
{
    const int orders[2] = {48, 80}, p = 8;
    std::vector<Call> calls;
    for (int n : orders)
        calls.push_back(Call::random(n, p));
    std::mutex lock;
    std::condition_variable changed;
    int started = 0, finished = 0;
    ZcstrdStats seen[2] = {};
    auto run = [&](int i) {
        Call &c = calls[i];
        {
            std::unique_lock<std::mutex> hold(lock);
            ++started;
            changed.notify_all();
            changed.wait(hold, [&] { return started == 2; });
        }
        zcstrd(&c.n, c.A.data(), &c.p, c.S.data(), c.a.data(), c.b.data(), c.Q.data(), c.P.data(),
               &c.info);
        {
            std::unique_lock<std::mutex> hold(lock);
            ++finished;
            changed.notify_all();
            changed.wait(hold, [&] { return finished == 2; });
        }
        zcstrdLastStats(&seen[i]);
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(orders[i]);
        ASSERT_EQ(calls[i].info, 0);
        EXPECT_EQ(seen[i].order, orders[i]);
        EXPECT_EQ(seen[i].blkSteps, orders[i] / p);
        EXPECT_EQ(seen[i].lanSteps, orders[i]);
    }
    // A thread that has made no call has a zero record, whatever others did.
    ZcstrdStats fresh{};
    fresh.order = -1;
    std::thread([&] { zcstrdLastStats(&fresh); }).join();
    EXPECT_EQ(fresh.order, 0);
    EXPECT_EQ(fresh.lanSteps, 0);
}

// A request to stop (the progress function's answer): at a block step, in
// the Lanczos stage. The call returns kReductionCancelled with zero
// counters and nothing held, and the thread's next call is unaffected.
struct StopAt {
    int part, report;  // the report of that part (1-based) that asks to stop
};

int stopAtReport(int part, double, void *context)
{
    auto *s = static_cast<StopAt *>(context);
    return part == s->part && --s->report == 0 ? 1 : 0;
}

int stopAtOnce(int, double, void *) { return 1; }

TEST(Expert, StopRequestEndsTheCallAndReleasesAll)
{
    const Call base = Call::random(96, 8);
    const ZcstrdOptions o = seededOptions(7, 8, 9, 11);
    ExpertCall reference(base, 0);
    reference.run(&o);
    ASSERT_EQ(reference.info, 0);
    const StopAt places[] = {
        {kTriBlockStage, 1}, {kTriBlockStage, 6}, {kTriLanczosStage, 1}, {kTriLanczosStage, 3}};
    for (const StopAt &at : places) {
        SCOPED_TRACE(std::to_string(at.part) + " " + std::to_string(at.report));
        StopAt state = at;
        ZcstrdOptions stopping = o;
        stopping.progress = stopAtReport;
        stopping.progressData = &state;
        ExpertCall c(base, 0);
        {
            seam::Scope scope;
            c.run(&stopping);
            EXPECT_EQ(seam::live(), 0);
        }
        EXPECT_EQ(c.info, kReductionCancelled);
        EXPECT_EQ(c.stats.order, 0);
        EXPECT_EQ(c.stats.lanSteps, 0);
        ExpertCall next(base, 0);
        next.run(&o);
        ASSERT_EQ(next.info, 0);
        EXPECT_TRUE(sameBits(next.P.data(), reference.P.data(), next.P.size() * sizeof(Complex)));
    }
    // zcstrd too, as part of a call that asks to stop (zcstrd itself has no
    // progress function): its INFO, and a zero record for zcstrdLastStats.
    Call c = Call::random(48, 4);
    {
        seam::Scope scope;
        const CallScope call(0, stopAtOnce, nullptr);
        EXPECT_EQ(c.run(), "");
        EXPECT_EQ(seam::live(), 0);
    }
    EXPECT_EQ(c.info, kReductionCancelled);
    EXPECT_EQ(lastStats().order, 0);
    c.run();
    EXPECT_EQ(c.info, 0);
    EXPECT_EQ(lastStats().order, 48);
}

struct BadExpert {
    const char *name;
    int n, lda, p, lds, ldq, ldp;
    ZcstrdOptions options;
    int info;
};

class ExpertArguments : public ::testing::TestWithParam<BadExpert> {};

// One row per argument: the INFO it gives, nothing printed, nothing written.
TEST_P(ExpertArguments, IllegalArgumentGivesItsPosition)
{
    const BadExpert c = GetParam();
    const int size = 64 * 64;
    CVec A(size, Complex{1.0, 0.0}), S(size, Complex{0.0, 0.0}), a(64, Complex{7.0, 7.0});
    CVec Q(size, Complex{7.0, 7.0}), P = Q;
    std::vector<double> b(64, 7.0);
    ZcstrdStats stats{};
    stats.order = -5;
    int info = 0;
    const std::string out = captureStdout([&] {
        zcstrdx(&c.n, A.data(), &c.lda, &c.p, S.data(), &c.lds, a.data(), b.data(), Q.data(),
                &c.ldq, P.data(), &c.ldp, &c.options, &stats, &info);
    });
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(out, "");
    EXPECT_EQ(stats.order, -5);
    for (int i = 0; i < size; ++i)
        ASSERT_TRUE(Q[i].re == 7.0 && P[i].re == 7.0) << "element " << i << " written";
    // The sizes alone decide the work bytes: a bad option does not make them 0.
    const size_t bytes = zcstrdxWorkBytes(c.n, c.lda, c.p, c.lds, c.ldq, c.ldp);
    if (c.info == -13)
        EXPECT_GT(bytes, 0u);
    else
        EXPECT_EQ(bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExpertArguments,
    ::testing::Values(
        BadExpert{"nZero", 0, 8, 2, 8, 8, 8, {}, -1},
        BadExpert{"ldaBelowN", 8, 7, 2, 8, 8, 8, {}, -3},
        BadExpert{"pZero", 8, 8, 0, 8, 8, 8, {}, -4},
        BadExpert{"pNotDividing", 8, 8, 3, 8, 8, 8, {}, -4},
        BadExpert{"ldsBelowN", 8, 8, 2, 7, 8, 8, {}, -6},
        BadExpert{"ldqBelowN", 8, 8, 2, 8, 7, 8, {}, -10},
        BadExpert{"ldpBelowN", 8, 8, 2, 8, 8, 7, {}, -12},
        BadExpert{"policyUnknown",
                  8,
                  8,
                  2,
                  8,
                  8,
                  8,
                  {0, {0, 0, 0, 1}, 2, 0, 0, 0, nullptr, nullptr},
                  -13},
        BadExpert{
            "seedEven", 8, 8, 2, 8, 8, 8, {1, {1, 2, 3, 4}, 0, 0, 0, 0, nullptr, nullptr}, -13},
        BadExpert{"seedTooLarge",
                  8,
                  8,
                  2,
                  8,
                  8,
                  8,
                  {1, {4096, 2, 3, 5}, 0, 0, 0, 0, nullptr, nullptr},
                  -13},
        BadExpert{"kernelsUnknown",
                  8,
                  8,
                  2,
                  8,
                  8,
                  8,
                  {0, {0, 0, 0, 1}, 0, 2, 0, 0, nullptr, nullptr},
                  -13},
        BadExpert{
            "threadsNegative", 8, 8, 2, 8, 8, 8, {0, {}, 0, 0, -1, 0, nullptr, nullptr}, -13}),
    names::ByName());

// The copies that leading dimensions above n need are part of what a call
// holds: zcstrdxWorkBytes is its peak, to the byte; each copy that cannot be
// obtained gives INFO = 1 with nothing left allocated.
TEST(Expert, WorkBytesAndCopyFailures)
{
    const Call base = Call::random(16, 4);
    const ZcstrdOptions o = seededOptions(7, 7, 7, 7);
    {
        ExpertCall c(base, 3);
        seam::Scope scope;
        c.run(&o);
        ASSERT_EQ(c.info, 0);
        EXPECT_EQ(seam::live(), 0);
        EXPECT_EQ(seam::peakBytes(), zcstrdxWorkBytes(16, 19, 4, 19, 19, 19));
    }
    // Every allocation of the call, the copies and the stages' set-ups: INFO
    // = 1, nothing left held, and nothing printed (zcstrd names the failed
    // allocation; zcstrdx reports through INFO alone).
    for (long k = 1;; ++k) {
        ExpertCall c(base, 3);
        seam::Scope scope;
        seam::failAt(k);
        const std::string out = c.run(&o);
        if (c.info == 0) {
            EXPECT_GT(k, 4) << "the four copies come first";
            break;
        }
        EXPECT_EQ(c.info, 1) << "allocation " << k;
        EXPECT_EQ(seam::live(), 0) << "allocation " << k;
        EXPECT_EQ(out, "") << "allocation " << k;
    }
}
