/* The entry of zcstrd, for those inside the library and its tests that run
 * its stages themselves: the tests run them on chosen seeds, the entries
 * built on zcstrdx install its progress hooks. zcstrd is exactly
 *
 *     zcstrdChk, randSeed, blkStageRun, lanStageRun
 *
 * and the hand-over record (tridiag.h) is released only by
 * triReleaseHandOver. */
#ifndef ZENTROVA_ZCSTRD_ENTRY_H
#define ZENTROVA_ZCSTRD_ENTRY_H

#include <atomic>

#include <zentrova/zcstrd.h>

namespace zentrova {

/* The argument check of zcstrd, in this order, stopping at the first
 * failure: n <= 0 (INFO = -2), p <= 0 (INFO = -4), n not a multiple of p
 * (INFO = -4); each prints its one message. Returns 1 when n and p are
 * acceptable (INFO untouched), 0 otherwise. */
int zcstrdChk(int n, int p, int *info);

/* The block stage of a call with checked arguments, from the random
 * generator's current state: blkTriInit, wrapperInit, blkTri, blkTriFree.
 * Returns 0 with T_b and the Q record handed over and the LAPACK workspace
 * live, for lanStageRun; or 1 after a set-up failure, its message printed
 * and everything the stage obtained released. */
int blkStageRun(int n, const Complex *A, int p, const Complex *S, Complex *a, double *b, Complex *Q,
                Complex *P);

/* The Lanczos stage after a successful blkStageRun: lanTriInit, lanTri,
 * lanTriFree, then the LAPACK workspace's release. Returns 0, or 1 after a
 * set-up failure, its message printed; everything is released either way. */
int lanStageRun();

/* Releases what the block stage hands over to the Lanczos stage (the Q, M
 * and B records and the block tables M_m and B_m with their blocks), as far
 * as it exists; every pointer is null afterwards. The block counts come from
 * the shared order and block size. */
void triReleaseHandOver();

/* Whether the options of zcstrdx are in range (useSeed 0 or 1, a valid
 * seed when it is used, a known policy): what zcstrdx reports as INFO = -13,
 * shared with the entries built on it. */
bool zcstrdOptionsValid(const ZcstrdOptions &o);

/* While it lives, the reductions of the calling thread report their
 * progress to `progress` with `context` (tri.progress in tridiag.h: the
 * stage, kTriBlockStage or kTriLanczosStage, and the share of it done);
 * the hook is cleared again at its end. Null installs nothing. */
class ReductionProgress {
public:
    ReductionProgress(void (*progress)(int stage, double done, void *context), void *context);
    ~ReductionProgress();
    ReductionProgress(const ReductionProgress &) = delete;
    ReductionProgress &operator=(const ReductionProgress &) = delete;
};

/* The INFO of zcstrd and zcstrdx when a ReductionCancel's flag stopped the
 * call. Only a caller that installs one can see it. */
enum { kReductionCancelled = 2 };

/* While it lives, the reductions of the calling thread read `*stop` before
 * the block stage, after every block step, between the stages and every
 * kTriProgressEvery Lanczos steps (tri.stop in tridiag.h). Once it reads
 * true, the call stops there, releases everything it obtained and returns
 * INFO = kReductionCancelled; its output arrays hold partial results and
 * its counters (zcstrdx's stats, zcstrdLastStats) are zero. Another thread
 * may set the flag at any time. Null installs nothing. */
class ReductionCancel {
public:
    explicit ReductionCancel(const std::atomic<bool> *stop);
    ~ReductionCancel();
    ReductionCancel(const ReductionCancel &) = delete;
    ReductionCancel &operator=(const ReductionCancel &) = delete;
};

/* While it lives, the reductions of the calling thread report to the
 * progress function of `o` (ZcstrdOptions::progress), when it is set: every
 * report of the stages reaches it, and a nonzero answer stops the call at
 * that report as a ReductionCancel's flag would (INFO =
 * kReductionCancelled). It replaces the hooks of an enclosing
 * ReductionProgress and ReductionCancel and puts them back at its end;
 * without a function it changes nothing. */
class OptionsProgress {
public:
    explicit OptionsProgress(const ZcstrdOptions &o);
    ~OptionsProgress();
    OptionsProgress(const OptionsProgress &) = delete;
    OptionsProgress &operator=(const OptionsProgress &) = delete;

private:
    static void forward(int stage, double done, void *self);

    bool active_; /* a function was given: the hooks are this object's */
    int (*progress_)(int, double, void *);
    void *data_;
    std::atomic<bool> stop_{false};
    void (*savedProgress_)(int, double, void *);
    void *savedContext_;
    const std::atomic<bool> *savedStop_;
};

/* The counters of the last run of the two stages, gathered as
 * zcstrdLastStats reports them (the stage times not among them: the
 * entries measure those). */
ZcstrdStats stageStats();

}  // namespace zentrova

#endif
