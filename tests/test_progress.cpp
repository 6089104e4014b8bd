// Progress reports, stopping and stage times through the public interface
// only (ZcstrdOptions::progress, ZcstrdStats, zcstkfx), for zcstrdx with
// both kernel sets and zcstkf with both methods, with and without W.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include <zentrova/takagi.h>
#include <zentrova/zcstrd.h>

#include "support/alloc_seam.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "support/progress_log.h"

namespace {

// Above the Householder congruence's crossover (128), so that its panels
// report; 256 / 8 = 32 block steps, 8 Lanczos reports.
const int kN = 256, kP = 8;
const double kUnwritten = -7.0;

enum class Entry { ReduceBlocked, ReduceUnblocked, FactorLanczos, FactorHouseholder };

bool factors(Entry e) { return e == Entry::FactorLanczos || e == Entry::FactorHouseholder; }

struct Outcome {
    int info = 99;
    double wall = 0.0;
    std::vector<double> sigma;  // zcstkf
    CVec a;                     // zcstrdx, and zcstkfx's T
    std::vector<double> b;
    ZcstrdStats reduction{};  // zcstrdx
    ZcstkfStats factor{};     // zcstkfx
};

ZcstrdOptions optionsFor(Entry e, bool wantW)
{
    ZcstrdOptions o =
        seededOptions(11, 22, 33, 45, wantW ? ZCSTRD_FULL : ZCSTRD_PARTIAL,
                      e == Entry::ReduceUnblocked ? ZCSTRD_UNBLOCKED : ZCSTRD_BLOCKED);
    o.method = e == Entry::FactorLanczos ? ZCSTKF_LANCZOS : ZCSTKF_HOUSEHOLDER;
    return o;
}

// One call of the entry on A, with the log's progress function (null log:
// none); every output filled with kUnwritten first.
Outcome run(Entry e, bool wantW, const CVec &A, const CVec &S, ProgressLog *log)
{
    ZcstrdOptions o = optionsFor(e, wantW);
    if (log != nullptr) {
        o.progress = logReport;
        o.progressData = log;
    }
    Outcome r;
    r.a.assign(kN, Complex{kUnwritten, kUnwritten});
    r.b.assign(kN - 1, kUnwritten);
    r.sigma.assign(kN, kUnwritten);
    std::memset(static_cast<void *>(&r.factor), 0xff, sizeof r.factor);
    std::memset(static_cast<void *>(&r.reduction), 0xff, sizeof r.reduction);
    const int n = kN, p = kP;
    const auto start = std::chrono::steady_clock::now();
    if (factors(e)) {
        CVec W(wantW ? static_cast<size_t>(n) * n : 1);
        zcstkfx(wantW ? "V" : "N", &n, A.data(), &n, &p, r.sigma.data(), W.data(), &n, &o,
                r.a.data(), r.b.data(), &r.factor, &r.info);
    } else {
        CVec Q(static_cast<size_t>(n) * n), P(Q.size());
        zcstrdx(&n, A.data(), &n, &p, S.data(), &n, r.a.data(), r.b.data(), Q.data(), &n, P.data(),
                &n, &o, &r.reduction, &r.info);
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

bool sameResult(const Outcome &x, const Outcome &y)
{
    return std::memcmp(x.a.data(), y.a.data(), sizeof(Complex) * x.a.size()) == 0 &&
           std::memcmp(x.b.data(), y.b.data(), sizeof(double) * x.b.size()) == 0 &&
           std::memcmp(x.sigma.data(), y.sigma.data(), sizeof(double) * x.sigma.size()) == 0;
}

struct Case {
    const char *name;
    Entry entry;
    bool wantW;
    std::vector<int> stages;  // the stages reported, in order of their first report
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const Case kCases[] = {
    {"zcstrdxBlocked", Entry::ReduceBlocked, false, {ZCSTRD_STAGE_BLOCK, ZCSTRD_STAGE_LANCZOS}},
    {"zcstrdxUnblocked", Entry::ReduceUnblocked, false, {ZCSTRD_STAGE_BLOCK, ZCSTRD_STAGE_LANCZOS}},
    {"zcstkfLanczosValues",
     Entry::FactorLanczos,
     false,
     {ZCSTRD_STAGE_BLOCK, ZCSTRD_STAGE_LANCZOS, ZCSTKF_STAGE_TRIDIAGONAL}},
    {"zcstkfLanczosVectors",
     Entry::FactorLanczos,
     true,
     {ZCSTRD_STAGE_BLOCK, ZCSTRD_STAGE_LANCZOS, ZCSTKF_STAGE_TRIDIAGONAL, ZCSTKF_STAGE_VECTORS}},
    {"zcstkfHouseholderValues",
     Entry::FactorHouseholder,
     false,
     {ZCSTRD_STAGE_HOUSEHOLDER, ZCSTKF_STAGE_TRIDIAGONAL}},
    {"zcstkfHouseholderVectors",
     Entry::FactorHouseholder,
     true,
     {ZCSTRD_STAGE_HOUSEHOLDER, ZCSTKF_STAGE_TRIDIAGONAL, ZCSTKF_STAGE_VECTORS}},
};

class Progress : public ::testing::TestWithParam<Case> {};

// Every stage reports, in order, with shares in [0, 1] that increase within
// the stage; the calls give bit for bit what they give without a progress
// function; and the stage times are those of the stages run, non-negative,
// summing to no more than the call's wall time.
TEST_P(Progress, ReportsEachStageInOrderAndTimesItsStages)
{
    const Case &c = GetParam();
    const CVec A = randomSymmetric(kN, 4711);
    const CVec S = randomOrthonormal(kN, kP, 4712);
    ProgressLog log;
    const Outcome r = run(c.entry, c.wantW, A, S, &log);
    ASSERT_EQ(r.info, 0);
    const Outcome quiet = run(c.entry, c.wantW, A, S, nullptr);
    ASSERT_EQ(quiet.info, 0);
    EXPECT_TRUE(sameResult(r, quiet));

    std::vector<int> stages;
    for (size_t k = 0; k < log.reports.size(); ++k) {
        const auto [stage, done] = log.reports[k];
        EXPECT_GE(done, 0.0);
        EXPECT_LE(done, 1.0);
        if (stages.empty() || stages.back() != stage)
            stages.push_back(stage);
        else
            EXPECT_GT(done, log.reports[k - 1].second) << "report " << k << " of stage " << stage;
    }
    EXPECT_EQ(stages, c.stages);

    if (!factors(c.entry)) {
        const ZcstrdStats &s = r.reduction;
        EXPECT_GT(s.blkSeconds, 0.0);
        EXPECT_GT(s.lanSeconds, 0.0);
        EXPECT_EQ(s.householderSeconds, 0.0);
        EXPECT_LE(s.blkSeconds + s.lanSeconds, r.wall);
        return;
    }
    const ZcstkfStats &s = r.factor;
    const bool lanczos = c.entry == Entry::FactorLanczos;
    EXPECT_EQ(s.blockSize, lanczos ? kP : 0);
    EXPECT_EQ(s.reduction.order, lanczos ? kN : 0);
    if (lanczos) {
        EXPECT_GT(s.reduction.blkSeconds, 0.0);
        EXPECT_GT(s.reduction.lanSeconds, 0.0);
        EXPECT_EQ(s.reduction.householderSeconds, 0.0);
    } else {
        EXPECT_EQ(s.reduction.blkSeconds, 0.0);
        EXPECT_EQ(s.reduction.lanSeconds, 0.0);
        EXPECT_GT(s.reduction.householderSeconds, 0.0);
    }
    const double reductionStages =
        s.reduction.blkSeconds + s.reduction.lanSeconds + s.reduction.householderSeconds;
    EXPECT_LE(reductionStages, s.reductionSeconds);
    EXPECT_GT(s.tridiagonalSeconds, 0.0);
    if (c.wantW)
        EXPECT_GT(s.vectorsSeconds, 0.0);
    else
        EXPECT_EQ(s.vectorsSeconds, 0.0);
    EXPECT_LE(s.reductionSeconds + s.tridiagonalSeconds + s.vectorsSeconds, r.wall);
    // zcstkfx's T is the reduction's: its values are A's.
    CVec T(static_cast<size_t>(kN) * kN, Complex{0.0, 0.0});
    for (int i = 0; i < kN; ++i) {
        T[i + static_cast<size_t>(i) * kN] = r.a[i];
        if (i + 1 < kN)
            T[i + 1 + static_cast<size_t>(i) * kN] = T[i + static_cast<size_t>(i + 1) * kN] =
                Complex{r.b[i], 0.0};
    }
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(T.data(), r.sigma.data(), kN)));
}

INSTANTIATE_TEST_SUITE_P(Entries, Progress, ::testing::ValuesIn(kCases), names::ByName());

// A nonzero answer stops the call at that report: no report follows, the
// documented INFO comes back, nothing is written or left held, and the next
// call of the thread is the one it would have been. Where zcstkf reads it
// after a stage it does not interrupt, it stops there, or, with nothing
// left to do, ends as usual.
struct StopCase {
    const char *name;
    Entry entry;
    bool wantW;
    int stage;  // the stage whose report answers "stop"
    int at;     // at its at-th report
    int info;   // what the call returns
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

const StopCase kStops[] = {
    {"zcstrdxBlockedInBlockStage", Entry::ReduceBlocked, false, ZCSTRD_STAGE_BLOCK, 3,
     ZCSTRD_STOPPED},
    {"zcstrdxUnblockedInLanczosStage", Entry::ReduceUnblocked, false, ZCSTRD_STAGE_LANCZOS, 2,
     ZCSTRD_STOPPED},
    {"zcstkfLanczosInBlockStage", Entry::FactorLanczos, true, ZCSTRD_STAGE_BLOCK, 1,
     ZCSTKF_STOPPED},
    {"zcstkfLanczosInLanczosStage", Entry::FactorLanczos, false, ZCSTRD_STAGE_LANCZOS, 1,
     ZCSTKF_STOPPED},
    {"zcstkfHouseholderInReduction", Entry::FactorHouseholder, false, ZCSTRD_STAGE_HOUSEHOLDER, 2,
     ZCSTKF_STOPPED},
    {"zcstkfBeforeFormingW", Entry::FactorHouseholder, true, ZCSTKF_STAGE_TRIDIAGONAL, 1,
     ZCSTKF_STOPPED},
    {"zcstkfNothingLeftAfterT", Entry::FactorLanczos, false, ZCSTKF_STAGE_TRIDIAGONAL, 1, 0},
};

class Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stop, EndsTheCallWhereAskedAndLeavesNothing)
{
    const StopCase &c = GetParam();
    const CVec A = randomSymmetric(kN, 5151);
    const CVec S = randomOrthonormal(kN, kP, 5152);
    const Outcome reference = run(c.entry, c.wantW, A, S, nullptr);
    ASSERT_EQ(reference.info, 0);

    ProgressLog log;
    log.stopStage = c.stage;
    log.stopAt = c.at;
    Outcome r;
    {
        seam::Scope scope;
        r = run(c.entry, c.wantW, A, S, &log);
        EXPECT_EQ(seam::live(), 0);
    }
    EXPECT_EQ(r.info, c.info);
    ASSERT_EQ(log.seenOfStage, c.at);
    ASSERT_FALSE(log.reports.empty());
    EXPECT_EQ(log.reports.back().first, c.stage);
    if (c.info == 0) {
        EXPECT_TRUE(sameResult(r, reference));
    } else if (factors(c.entry)) {
        for (double s : r.sigma)
            ASSERT_EQ(s, kUnwritten);
        for (const Complex &z : r.a)
            ASSERT_EQ(z.re, kUnwritten);
    } else {
        // zcstrdx: the counters and times zero, the outputs partial.
        const ZcstrdStats &s = r.reduction;
        EXPECT_EQ(s.order, 0);
        EXPECT_EQ(s.blkSteps, 0);
        EXPECT_EQ(s.lanSteps, 0);
        EXPECT_EQ(s.blkReorthBlocks, 0);
        EXPECT_EQ(s.blkSeconds, 0.0);
        EXPECT_EQ(s.lanSeconds, 0.0);
    }

    const Outcome next = run(c.entry, c.wantW, A, S, nullptr);
    ASSERT_EQ(next.info, 0);
    EXPECT_TRUE(sameResult(next, reference));
}

INSTANTIATE_TEST_SUITE_P(Places, Stop, ::testing::ValuesIn(kStops), names::ByName());

}  // namespace
