/* The stage split of a reduction: its two stages timed one by one, over
 * the repetitions, and the estimates of its reorthogonalization time. */
#ifndef ZENTROVA_BENCH_STAGES_H
#define ZENTROVA_BENCH_STAGES_H

#include <functional>
#include <string>
#include <vector>

#include <zentrova/zcstrd.h>

#include "bench.h"

namespace bench {

/* One staged run from a fixed seed: the two stage timings and the counters
 * of the run; false after a failure. */
using StagedRun = std::function<bool(Timing *blk, Timing *lan, ZcstrdStats *stats)>;

/* Which kernels the reorthogonalization estimates assume (reorth_cost.h);
 * None when the counters do not describe the work (the full policy
 * rebuilds blocks, which no public counter records). */
enum class ReorthEstimate { None, PerBlock, Gathered };

/* The arguments of one reduction. */
struct StageProblem {
    int n;
    const Complex *A;
    int p;
    const Complex *S;
    Complex *a;
    double *b;
    Complex *Q;
    Complex *P;
};

/* One zcstrdx call, its two stages timed by the call itself (the stage
 * times of its statistics, wall time only): the seed `seed`, the policy
 * (`full`) and the kernels (`blocked`) chosen through its options, the BLAS
 * limited to `threads` (0: as it is). *stats gets the call's counters.
 * False when the call could not obtain its memory. */
bool stagedReduction(const StageProblem &pr, const int seed[4], bool full, bool blocked,
                     int threads, Timing *blk, Timing *lan, ZcstrdStats *stats);

/* Runs `run` over the repetitions and appends the rows prefix + blk_stage
 * and prefix + lan_stage (medians, each with its own stage's counters),
 * then, unless `estimate` is None, prefix + blk_reorth and prefix +
 * lan_reorth, on the basis Q and the vectors P the runs left. Returns
 * false when no run succeeded; *stats gets the counters of the last run. */
bool stageRows(const BenchOptions &opt, int n, int p, const std::string &prefix,
               const StagedRun &run, const Complex *Q, const Complex *P, ReorthEstimate estimate,
               std::vector<BenchRow> &rows, ZcstrdStats *stats);

/* Sets frac_zcstrd of rows[from ..] that belong to size n and block size p
 * (other than the whole call's own row, `whole`) to their time over
 * `wall`. */
void setShares(std::vector<BenchRow> &rows, size_t from, int n, int p, const std::string &whole,
               double wall);

}  // namespace bench

#endif
