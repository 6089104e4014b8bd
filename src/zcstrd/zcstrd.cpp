/* zcstrd: the entry of the tridiagonalization (documented in
 * include/zentrova/zcstrd.h), and the one owner of its stage sequence.
 *
 * Stage order, fixed: argument check, reseed of the random generator (both
 * stages draw the random terms of their orthogonality estimates from it),
 * block stage set-up, LAPACK workspace, block Lanczos iteration and its
 * teardown (which hands T_b and the Q record to the Lanczos stage), Lanczos
 * set-up, iteration and teardown, workspace release. Every set-up failure
 * returns INFO = 1 with everything the call obtained released. The two
 * stage runs and the release of the hand-over are here so that the tests
 * run the very sequence zcstrd runs (entry.h). The entries time the two
 * stages for their statistics; the options' progress function is the
 * call's (linalg/call.h), which the stages report to. */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <zentrova/zcstrd.h>

#include "linalg/blas_threads.h"
#include "linalg/call.h"
#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "zcstrd/blktri.h"
#include "zcstrd/entry.h"
#include "zcstrd/lantri.h"
#include "zcstrd/safeguard.h"
#include "zcstrd/tbtimes.h"
#include "zcstrd/tridiag.h"

namespace zentrova {

namespace {

/* What zcstrdLastStats reports: one record per thread, so that concurrent
 * zcstrd calls neither race on it nor read each other's counters. */
thread_local ZcstrdStats lastStats = {};

/* The working storage of the two stages and of the LAPACK workspace, block
 * by block as their set-ups obtain it (see blkTriInit, lanTriInit,
 * wrapperInit), each block with its tail pad; the stages' safeguard
 * storage as safeguard.h counts it. */
size_t blocks(size_t count, size_t bytes)
{
    return count == 0 ? 0 : (memHeld(bytes) > SIZE_MAX / count ? SIZE_MAX : count * memHeld(bytes));
}

/* The part of the block stage that passes to the Lanczos stage: the Q, M and
 * B records, the tables M_m (nb) and B_m (nb - 1) and their p x p blocks. */
size_t handOverBytes(int nb, int p)
{
    size_t s = blocks(3, sizeof(ZMatrix));
    s = memAdd(s, blocks(1, memArrayBytes<Complex *>(nb)));
    s = memAdd(s, blocks(1, memArrayBytes<Complex *>(nb - 1)));
    return memAdd(s, blocks(2 * static_cast<size_t>(nb) - 1, memArrayBytes<Complex>(p, p)));
}

/* Everything blkTriInit obtains: the hand-over, the A, WCur, WOld, R, Work1,
 * Work2 and Probe records, the estimate tables WCur_m and WOld_m with their
 * blocks, the residual R (n x p), two p x p scratch blocks and the probe. */
size_t blockStageBytes(int n, int nb, int p)
{
    size_t s = handOverBytes(nb, p);
    s = memAdd(s, blocks(7, sizeof(ZMatrix)));
    s = memAdd(s, blocks(2, memArrayBytes<Complex *>(nb)));
    s = memAdd(s, blocks(2 * static_cast<size_t>(nb), memArrayBytes<Complex>(p, p)));
    s = memAdd(s, blocks(1, memArrayBytes<Complex>(n, p)));
    s = memAdd(s, blocks(2, memArrayBytes<Complex>(p, p)));
    return memAdd(s, blocks(1, memArrayBytes<Complex>(safeguard::blockSafeguardElements(n, p), 1)));
}

/* Everything lanTriInit obtains: eight vector records, four complex and one
 * real vector of n elements, the two interval tables and the probe. */
size_t lanczosStageBytes(int n)
{
    size_t s = blocks(8, sizeof(ZVector));
    s = memAdd(s, blocks(4, memArrayBytes<Complex>(n)));
    s = memAdd(s, blocks(1, memArrayBytes<double>(n)));
    s = memAdd(s, blocks(2, memArrayBytes<int>(n)));
    return memAdd(s, blocks(1, memArrayBytes<Complex>(safeguard::lanczosSafeguardElements(n), 1)));
}

/* The LAPACK workspace of wrapperInit: mat (n x p), tau and work (n each). */
size_t workspaceBytes(int n, int p)
{
    return memAdd(blocks(1, memArrayBytes<Complex>(n, p)), blocks(2, memArrayBytes<Complex>(n)));
}

/* The peak of both stages: the workspace lives across them; the block
 * stage's own storage is gone before the Lanczos stage obtains its own, which
 * with the blocked kernels includes the band copy of T_b (tbtimes.h). 0 for
 * sizes the reduction refuses. */
size_t reductionBytes(int n, int p, bool bandCopy)
{
    if (n <= 0 || p <= 0 || n % p != 0)
        return 0;
    const int nb = n / p;
    const size_t blockStage = blockStageBytes(n, nb, p);
    size_t lanczosStage = memAdd(handOverBytes(nb, p), lanczosStageBytes(n));
    if (bandCopy) {
        const auto bandCount = static_cast<long long>(bandElements(n, p));
        lanczosStage = memAdd(lanczosStage, blocks(1, memArrayBytes<Complex>(bandCount)));
    }
    return memAdd(workspaceBytes(n, p), blockStage > lanczosStage ? blockStage : lanczosStage);
}

}  // namespace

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

int blkStageRun(int n, const Complex *A, int p, const Complex *S, Complex *a, double *b, Complex *Q,
                Complex *P)
{
    /* Entries near underflow or overflow: the stage works on a copy scaled
     * by 2^e (exact), held while the stage reads A; lanStageRun scales T
     * back. Of ordinary magnitude, A itself. */
    const double least = safeguard::entryScaleMin();
    tri.entryExponent =
        safeguard::scaleExponent(safeguard::largestPart(A, n, n, n), least, 1.0 / least);
    Complex *scaled = nullptr;
    if (tri.entryExponent != 0) {
        scaled = memAllocArray<Complex>(n, n);
        if (scaled == nullptr) {
            if (failureMessages())
                std::printf("blkStageRun: Malloc for the scaled copy of A failed.\n");
            tri.entryExponent = 0;
            return 1;
        }
        safeguard::scaleEntries(A, n, n, n, tri.entryExponent, scaled, n);
    }
    /* A is only read; the block stage's record of it is not const. */
    int status =
        blkTriInit(n, scaled != nullptr ? scaled : const_cast<Complex *>(A), p, S, a, b, Q, P);
    if (status == 0 && wrapperInit(n, p) != 0) {
        /* The block stage is fully set up: its working storage goes with
         * its teardown, the part meant for the Lanczos stage with it. */
        blkTriFree();
        triReleaseHandOver();
        status = 1;
    } else if (status == 0) {
        blkTri();
        blkTriFree();
    }
    memFree(scaled);
    if (status != 0)
        tri.entryExponent = 0;
    return status;
}

int lanStageRun()
{
    /* Its BLAS calls are level 1 and 2 on vectors of order n: more threads
     * than one only spin, except in the products with many vectors at once
     * (lantri.cpp), which get the call's threads back. */
    tri.callThreads = blasThreads();
    const BlasThreadLimit oneThread(1);
    const int e = tri.entryExponent;
    tri.entryExponent = 0;
    const int n = tri.n;
    Complex *a = tri.a_m;
    double *b = tri.b_m;
    if (lanTriInit() != 0) {
        /* lanTriInit has released itself and the handed-over state. */
        wrapperFree();
        return 1;
    }
    lanTri();
    lanTriFree();
    wrapperFree();
    /* T of a copy that blkStageRun scaled by 2^e, scaled back: rounded
     * into the subnormals, or beyond the largest double only where
     * sigma_1(A) is. */
    if (e != 0) {
        safeguard::scaleEntries(a, n, 1, n, -e, a, n);
        for (int k = 0; k + 1 < n; ++k)
            b[k] = std::ldexp(b[k], -e);
    }
    return 0;
}

void triReleaseHandOver()
{
    const int nb = tri.blkSize > 0 ? tri.n / tri.blkSize : 0;
    memRelease(tri.Q);
    memRelease(tri.M);
    releaseTable(tri.M_m, nb);
    memRelease(tri.B);
    releaseTable(tri.B_m, nb - 1);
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

namespace {

/* The reduction after the argument checks, shared by zcstrd and zcstrdx:
 * both stages with the generator as the caller has seeded it, the wall
 * time of each in times->blkSeconds and lanSeconds. Returns 0;
 * 1 when a set-up could not obtain its memory; or kReductionCancelled when
 * a request to stop (tri.stop) was seen before, inside or between the
 * stages. Everything is released in the last two cases. */
int reduce(int n, const Complex *A, int p, const Complex *S, Complex *a, double *b, Complex *Q,
           Complex *P, bool full, bool blocked, ZcstrdStats *times)
{
    tri.fullPolicy = full;
    tri.blocked = blocked;
    int status = 0;
    if (!callStopped()) {
        const auto start = std::chrono::steady_clock::now();
        status = blkStageRun(n, A, p, S, a, b, Q, P);
        const auto between = std::chrono::steady_clock::now();
        times->blkSeconds = std::chrono::duration<double>(between - start).count();
        if (status == 0 && callStopped()) {
            /* The block stage stopped, or the request came after it: what
             * it handed over and the workspace are released here, and the
             * scale the Lanczos stage would have undone is dropped. */
            triReleaseHandOver();
            wrapperFree();
            tri.entryExponent = 0;
        } else if (status == 0) {
            status = lanStageRun();
            times->lanSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - between).count();
        }
    }
    if (status == 0 && callStopped())
        status = kReductionCancelled;
    tri.fullPolicy = false;
    tri.blocked = false;
    return status;
}

/* The counters `s` with the stage times of `times`. */
ZcstrdStats withTimes(ZcstrdStats s, const ZcstrdStats &times)
{
    s.blkSeconds = times.blkSeconds;
    s.lanSeconds = times.lanSeconds;
    return s;
}

/* A contiguous n x cols copy of the ld x cols array X (or X itself when ld
 * is n); null after an allocation failure. */
Complex *packed(const Complex *X, int ld, int n, int cols, bool copyIn)
{
    if (ld == n)
        return const_cast<Complex *>(X);
    Complex *Y = memAllocArray<Complex>(n, cols);
    if (Y != nullptr && copyIn)
        for (int j = 0; j < cols; ++j)
            std::memcpy(Y + static_cast<size_t>(j) * n, X + static_cast<size_t>(j) * ld,
                        static_cast<size_t>(n) * sizeof(Complex));
    return Y;
}

void unpack(const Complex *Y, Complex *X, int ld, int n, int cols)
{
    if (Y == X)
        return;
    for (int j = 0; j < cols; ++j)
        std::memcpy(X + static_cast<size_t>(j) * ld, Y + static_cast<size_t>(j) * n,
                    static_cast<size_t>(n) * sizeof(Complex));
}

void releasePacked(const Complex *Y, const Complex *X)
{
    if (Y != X)
        memFree(const_cast<Complex *>(Y));
}

/* The first illegal argument of zcstrdx, as -(its position), or 0. */
int zcstrdxCheck(int n, int lda, int p, int lds, int ldq, int ldp, const ZcstrdOptions &o)
{
    if (n <= 0)
        return -1;
    if (lda < n)
        return -3;
    if (p <= 0 || n % p != 0)
        return -4;
    if (lds < n)
        return -6;
    if (ldq < n)
        return -10;
    if (ldp < n)
        return -12;
    return zcstrdOptionsValid(o) ? 0 : -13;
}

}  // namespace

static_assert(ZCSTRD_STAGE_BLOCK == kTriBlockStage && ZCSTRD_STAGE_LANCZOS == kTriLanczosStage,
              "the public stage numbers are the stages'");
static_assert(ZCSTRD_STOPPED == kReductionCancelled, "the public INFO of a stop is the entry's");

bool zcstrdOptionsValid(const ZcstrdOptions &o)
{
    if ((o.useSeed != 0 && o.useSeed != 1) ||
        (o.policy != ZCSTRD_PARTIAL && o.policy != ZCSTRD_FULL) ||
        (o.kernels != ZCSTRD_BLOCKED && o.kernels != ZCSTRD_UNBLOCKED) || o.threads < 0)
        return false;
    if (o.useSeed == 1) {
        for (int i = 0; i < 4; ++i)
            if (o.seed[i] < 0 || o.seed[i] > 4095)
                return false;
        if (o.seed[3] % 2 == 0)
            return false;
    }
    return true;
}

}  // namespace zentrova

using namespace zentrova;

extern "C" void zcstrd(const int *n, const Complex *A, const int *p, const Complex *S, Complex *a,
                       double *b, Complex *Q, Complex *P, int *info)
{
    const CallScope call;
    *info = 0;
    if (zcstrdChk(*n, *p, info) == 0)
        return;
    lastStats = ZcstrdStats{};

    randSeed();
    ZcstrdStats times{};
    *info = reduce(*n, A, *p, S, a, b, Q, P, false, false, &times);
    if (*info != 0)
        return;
    lastStats = withTimes(stageStats(), times);
}

extern "C" void zcstrdx(const int *n, const Complex *A, const int *lda, const int *p,
                        const Complex *S, const int *lds, Complex *a, double *b, Complex *Q,
                        const int *ldq, Complex *P, const int *ldp, const ZcstrdOptions *options,
                        ZcstrdStats *stats, int *info)
{
    const ZcstrdOptions o = options != nullptr ? *options : ZcstrdOptions{};
    const CallScope call(o.threads, o.progress, o.progressData);
    *info = zcstrdxCheck(*n, *lda, *p, *lds, *ldq, *ldp, o);
    if (*info != 0)
        return;
    const int N = *n, bs = *p;
    if (stats != nullptr)
        *stats = ZcstrdStats{};
    const QuietFailures quiet;

    const Complex *Ac = packed(A, *lda, N, N, true);
    const Complex *Sc = packed(S, *lds, N, bs, true);
    Complex *Qc = packed(Q, *ldq, N, N, false);
    Complex *Pc = packed(P, *ldp, N, N, false);
    if (Ac == nullptr || Sc == nullptr || Qc == nullptr || Pc == nullptr) {
        *info = 1;
    } else {
        int saved[4];
        randGetSeed(saved);
        if (o.useSeed == 1)
            randSetSeed(o.seed);
        else
            randSeed();
        ZcstrdStats times{};
        *info = reduce(N, Ac, bs, Sc, a, b, Qc, Pc, o.policy == ZCSTRD_FULL,
                       o.kernels == ZCSTRD_BLOCKED, &times);
        randRestoreSeed(saved);
        if (*info == 0) {
            unpack(Qc, Q, *ldq, N, N);
            unpack(Pc, P, *ldp, N, N);
            if (stats != nullptr)
                *stats = withTimes(stageStats(), times);
        }
    }
    if (Ac != nullptr)
        releasePacked(Ac, A);
    if (Sc != nullptr)
        releasePacked(Sc, S);
    if (Qc != nullptr)
        releasePacked(Qc, Q);
    if (Pc != nullptr)
        releasePacked(Pc, P);
}

extern "C" size_t zcstrdxWorkBytes(int n, int lda, int p, int lds, int ldq, int ldp)
{
    if (zcstrdxCheck(n, lda, p, lds, ldq, ldp, ZcstrdOptions{}) != 0)
        return 0;
    size_t s = reductionBytes(n, p, true);
    const size_t square = memHeld(memArrayBytes<Complex>(n, n));
    const size_t block = memHeld(memArrayBytes<Complex>(n, p));
    if (lda != n)
        s = memAdd(s, square);
    if (lds != n)
        s = memAdd(s, block);
    if (ldq != n)
        s = memAdd(s, square);
    if (ldp != n)
        s = memAdd(s, square);
    return s;
}

extern "C" size_t zcstrdWorkBytes(int n, int p) { return reductionBytes(n, p, false); }

extern "C" void zcstrdLastStats(ZcstrdStats *stats) { *stats = lastStats; }

extern "C" int zcstrdBlasThreads(void) { return blasThreads(); }

extern "C" int zcstrdBlasSerial(void) { return blasNeedsSerialCalls() ? 1 : 0; }
