/* The rows of the expert entry zcstrdx: for each variant (kernels and
 * policy) the whole call from the benchmark's seed, its counters and
 * accuracy, and, with `xstages`, its stage split and reorthogonalization
 * estimates. See bench/README.md for what each row means. */
#include <cstdio>
#include <string>

#include "accuracy.h"
#include "bench.h"
#include "rows.h"
#include "stages.h"

using namespace bench;

namespace {

struct Variant {
    const char *key;    /* the -m name */
    const char *method; /* the row of the whole call */
    const char *prefix; /* of its stage rows */
    int policy;
    int kernels;
};

/* Names of the blocked partial variant contain "blocked", those of the full
 * policy "full", so that a CSV filter by name finds each family. */
const Variant kVariants[] = {
    {"blocked", "zcstrdx_blocked", "blocked_", ZCSTRD_PARTIAL, ZCSTRD_BLOCKED},
    {"full", "zcstrdx_full", "full_", ZCSTRD_FULL, ZCSTRD_BLOCKED},
    {"full_unblk", "zcstrdx_full_unblk", "full_unblk_", ZCSTRD_FULL, ZCSTRD_UNBLOCKED},
};

ZcstrdOptions optionsOf(const BenchOptions &opt, const Variant &v)
{
    ZcstrdOptions o{};
    o.useSeed = 1;
    for (int k = 0; k < 4; ++k)
        o.seed[k] = opt.seed[k];
    o.policy = v.policy;
    o.kernels = v.kernels;
    o.threads = opt.threads;
    return o;
}

bool sameCounters(const ZcstrdStats &x, const ZcstrdStats &y)
{
    return x.order == y.order && x.blkSteps == y.blkSteps &&
           x.blkReorthPasses == y.blkReorthPasses && x.blkReorthBlocks == y.blkReorthBlocks &&
           x.lanSteps == y.lanSteps && x.lanReorthPasses == y.lanReorthPasses &&
           x.lanReorthVectors == y.lanReorthVectors && x.freshDirections == y.freshDirections;
}

/* The whole call; its row has a negative time after a failure. */
BenchRow wholeCall(const BenchOptions &opt, const Variant &v, const StageProblem &pr,
                   ZcstrdStats *stats)
{
    const ZcstrdOptions o = optionsOf(opt, v);
    int n = pr.n, p = pr.p, info = 0, runs = 0;
    const Timing t = measure(opt, label(n, p, v.method), &runs, [&] {
        zcstrdx(&n, pr.A, &n, &p, pr.S, &n, pr.a, pr.b, pr.Q, &n, pr.P, &n, &o, stats, &info);
        return info == 0;
    });
    BenchRow r = baseRow(n, p, v.method, t, runs);
    if (opt.threads > 0)
        r.threads = opt.threads;
    if (t.wall <= 0) {
        std::fprintf(stderr, "zentrova_bench: %s failed, INFO = %d\n", v.method, info);
        return r;
    }
    r.gflops = 8.0 * cube(n) / t.wall * 1e-9;
    setStats(r, *stats);
    if (n <= opt.checkMax) {
        progress(label(n, p, std::string(v.method) + " accuracy"), 1, 1, -1.0);
        zcstrdAccuracy(n, pr.A, pr.a, pr.b, pr.Q, pr.P, &r.orth, &r.fact);
    }
    return r;
}

/* Appends the stage rows of variant v. False when the staged run did other
 * work than the whole call from the same seed (counters `whole`): then the
 * split does not describe that call. */
bool variantStages(const BenchOptions &opt, const Variant &v, const StageProblem &pr,
                   const ZcstrdStats &whole, std::vector<BenchRow> &rows)
{
    const bool full = v.policy == ZCSTRD_FULL, blocked = v.kernels == ZCSTRD_BLOCKED;
    const StagedRun run = [&](Timing *tb, Timing *tl, ZcstrdStats *st) {
        return stagedReduction(pr, opt.seed, full, blocked, opt.threads, tb, tl, st);
    };
    /* Under the full policy the block stage rebuilds blocks, work that no
     * public counter records: no estimate then. */
    ReorthEstimate est = ReorthEstimate::None;
    if (!full)
        est = blocked ? ReorthEstimate::Gathered : ReorthEstimate::PerBlock;
    ZcstrdStats staged{};
    if (!stageRows(opt, pr.n, pr.p, v.prefix, run, pr.Q, pr.P, est, rows, &staged))
        return true;
    if (sameCounters(staged, whole))
        return true;
    std::fprintf(stderr,
                 "zentrova_bench: n = %d p = %d %s: the staged run's counters "
                 "differ from the whole call's\n",
                 pr.n, pr.p, v.method);
    return false;
}

}  // namespace

void benchVariants(const BenchOptions &opt, int n, int p, const Complex *A, const Complex *S,
                   Complex *a, double *b, Complex *Q, Complex *P, std::vector<BenchRow> &rows)
{
    const StageProblem pr{n, A, p, S, a, b, Q, P};
    for (const Variant &v : kVariants) {
        if (!wanted(opt, v.key))
            continue;
        ZcstrdStats stats{};
        const size_t at = rows.size();
        rows.push_back(wholeCall(opt, v, pr, &stats));
        if (rows[at].wall > 0 && wanted(opt, "xstages") && !variantStages(opt, v, pr, stats, rows))
            rows[at].note = "stage split: counters differ from the whole call";
        setShares(rows, at, n, p, v.method, rows[at].wall);
    }
}
