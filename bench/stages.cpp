#include "stages.h"

#include "reorth_cost.h"
#include "rows.h"

namespace bench {

namespace {

void appendEstimates(int n, int p, const std::string &prefix, const Complex *Q, const Complex *P,
                     const ZcstrdStats &s, bool gathered, std::vector<BenchRow> &rows)
{
    progress(label(n, p, prefix + "blk_reorth kernels"), 1, 1, -1.0);
    const double blk = blkReorthSeconds(n, p, Q, s, gathered);
    if (blk >= 0) {
        BenchRow r = baseRow(n, p, prefix + "blk_reorth", Timing{blk, -1.0}, 1);
        r.blkReorthPasses = s.blkReorthPasses;
        r.blkReorthBlocks = s.blkReorthBlocks;
        rows.push_back(r);
    }
    progress(label(n, p, prefix + "lan_reorth kernels"), 1, 1, -1.0);
    const double lan = lanReorthSeconds(n, P, s, gathered);
    if (lan >= 0) {
        BenchRow r = baseRow(n, p, prefix + "lan_reorth", Timing{lan, -1.0}, 1);
        r.lanReorthPasses = s.lanReorthPasses;
        r.lanReorthVectors = s.lanReorthVectors;
        rows.push_back(r);
    }
}

}  // namespace

bool stagedReduction(const StageProblem &pr, const int seed[4], bool full, bool blocked,
                     int threads, Timing *blk, Timing *lan, ZcstrdStats *stats)
{
    ZcstrdOptions o{};
    o.useSeed = 1;
    for (int i = 0; i < 4; ++i)
        o.seed[i] = seed[i];
    o.policy = full ? ZCSTRD_FULL : ZCSTRD_PARTIAL;
    o.kernels = blocked ? ZCSTRD_BLOCKED : ZCSTRD_UNBLOCKED;
    o.threads = threads;
    int info = 0;
    ZcstrdStats s{};
    zcstrdx(&pr.n, pr.A, &pr.n, &pr.p, pr.S, &pr.n, pr.a, pr.b, pr.Q, &pr.n, pr.P, &pr.n, &o, &s,
            &info);
    if (info != 0)
        return false;
    /* The stage times the call measured itself; no CPU time per stage. */
    *blk = Timing{s.blkSeconds, -1.0};
    *lan = Timing{s.lanSeconds, -1.0};
    *stats = s;
    return true;
}

bool stageRows(const BenchOptions &opt, int n, int p, const std::string &prefix,
               const StagedRun &run, const Complex *Q, const Complex *P, ReorthEstimate estimate,
               std::vector<BenchRow> &rows, ZcstrdStats *stats)
{
    std::vector<Timing> blkT, lanT;
    const std::string lab = label(n, p, prefix + "stages");
    ZcstrdStats s{};
    for (int rep = 1; rep <= opt.reps; ++rep) {
        progress(lab, rep, opt.reps, -1.0);
        Timing tb{}, tl{};
        if (!run(&tb, &tl, &s))
            break;
        blkT.push_back(tb);
        lanT.push_back(tl);
        progress(lab, rep, opt.reps, tb.wall + tl.wall);
        if (rep == 1 && tb.wall + tl.wall > opt.longRun)
            break;
    }
    if (blkT.empty())
        return false;
    *stats = s;
    const int k = static_cast<int>(blkT.size());
    BenchRow rb = baseRow(n, p, prefix + "blk_stage", medianOf(blkT), k);
    BenchRow rl = baseRow(n, p, prefix + "lan_stage", medianOf(lanT), k);
    /* Each stage row carries its own stage's counters. */
    setStats(rb, s);
    rb.lanSteps = rb.lanReorthPasses = rb.lanReorthVectors = rb.order = -1;
    setStats(rl, s);
    rl.blkSteps = rl.blkReorthPasses = rl.blkReorthBlocks = -1;
    rows.push_back(rb);
    rows.push_back(rl);
    if (estimate != ReorthEstimate::None)
        appendEstimates(n, p, prefix, Q, P, s, estimate == ReorthEstimate::Gathered, rows);
    return true;
}

void setShares(std::vector<BenchRow> &rows, size_t from, int n, int p, const std::string &whole,
               double wall)
{
    if (wall <= 0)
        return;
    for (size_t i = from; i < rows.size(); ++i)
        if (rows[i].n == n && rows[i].p == p && rows[i].method != whole && rows[i].wall >= 0)
            rows[i].fracZcstrd = rows[i].wall / wall;
}

}  // namespace bench
