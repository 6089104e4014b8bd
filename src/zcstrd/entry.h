/* The entry of zcstrd, for those inside the library and its tests that run
 * its stages themselves (the tests run them on chosen seeds). zcstrd is
 * exactly
 *
 *     zcstrdChk, randSeed, blkStageRun, lanStageRun
 *
 * and the hand-over record (tridiag.h) is released only by
 * triReleaseHandOver. */
#ifndef ZENTROVA_ZCSTRD_ENTRY_H
#define ZENTROVA_ZCSTRD_ENTRY_H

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

/* The INFO of zcstrd and zcstrdx when the call's progress function asked it
 * to stop (linalg/call.h): its output arrays hold partial results and its
 * counters (zcstrdx's stats, zcstrdLastStats) are zero. */
enum { kReductionCancelled = 2 };

/* The counters of the last run of the two stages, gathered as
 * zcstrdLastStats reports them (the stage times not among them: the
 * entries measure those). */
ZcstrdStats stageStats();

}  // namespace zentrova

#endif
