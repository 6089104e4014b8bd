/* zcstrd: the entry of the tridiagonalization (documented in zcstrd.h).
 *
 * Stage order, fixed: argument check, reseed of the random generator (both
 * stages draw the random terms of their orthogonality estimates from it),
 * block stage set-up, LAPACK workspace, block Lanczos iteration and its
 * teardown (which hands T_b and the Q record to the Lanczos stage), Lanczos
 * set-up, iteration and teardown, workspace release. Every set-up failure
 * returns INFO = 1 with everything the call obtained released. */
#include "zcstrd.h"

#include <cstdio>

#include "../linalg/matrix.h"
#include "../linalg/random.h"
#include "blktri.h"
#include "lantri.h"
#include "stats.h"

namespace {
ZcstrdStats lastStats = {};
}

int zcstrdChk(int n, int p, int *info)
{
    if (n <= 0) {
        *info = -2;
        std::printf("\nzcstrd: The order of matrix is less than or equal to 0.\n");
        return 0;
    }
    if (p <= 0) {
        *info = -4;
        std::printf("\nzcstrd: The block size is less than or equal to 0.\n");
        return 0;
    }
    if (n % p != 0) {
        *info = -4;
        std::printf("\nzcstrd: The order of matrix can not be divided by block size.\n");
        return 0;
    }
    return 1;
}

void zcstrd(const int *n, const Complex *A, const int *p, const Complex *S, Complex *a,
            double *b, Complex *Q, Complex *P, int *info)
{
    *info = 0;
    if (zcstrdChk(*n, *p, info) == 0)
        return;
    lastStats = ZcstrdStats{};

    randSeed();
    /* A is only read; the block stage's record of it is not const. */
    if (blkTriInit(*n, const_cast<Complex *>(A), *p, S, a, b, Q, P) != 0) {
        *info = 1;
        return;
    }
    if (wrapperInit(*n, *p) != 0) {
        /* The block stage is fully set up: its working storage goes with
         * its teardown, the part meant for the Lanczos stage with that
         * stage's teardown (which skips the stage's own, never obtained). */
        blkTriFree();
        lanTriFree();
        *info = 1;
        return;
    }
    blkTri();
    blkTriFree();
    if (lanTriInit() != 0) {
        /* lanTriInit has released itself and the handed-over state. */
        wrapperFree();
        *info = 1;
        return;
    }
    lanTri();
    lanTriFree();
    wrapperFree();

    lastStats = stageStats();
}

ZcstrdStats stageStats()
{
    const BlkTriCounters &blk = blkTriCounters();
    const LanTriCounters &lan = lanTriCounters();
    ZcstrdStats s{};
    s.order = lan.order;
    s.blkSteps = blk.steps;
    s.blkReorthPasses = blk.reorthPasses;
    s.blkReorthBlocks = blk.reorthBlocks;
    s.lanSteps = lan.steps;
    s.lanReorthPasses = lan.reorthPasses;
    s.lanReorthVectors = lan.reorthVectors;
    s.freshDirections = blk.freshBlocks + lan.freshVectors;
    return s;
}

void zcstrdLastStats(ZcstrdStats *stats)
{
    *stats = lastStats;
}
