/* pzcstrd: the entry of the distributed reduction (documented in
 * include/zentrova/pzcstrd.h).
 *
 * Sequence: the grid and the communicator; the argument checks, agreed
 * over the processes; the seed, the same on every process; the entry
 * scaling, agreed, and its copy of A; the block stage's storage, its
 * failure agreed (with the copy's); S into the row layout, the stage;
 * the Lanczos stage's storage, agreed; Q out to the caller's layout; the
 * stage, P out. Nothing reaches the caller's arrays before the last
 * allocation has succeeded on every process. Every release path frees
 * everything of this call. */
#include <zentrova/pzcstrd.h>

#include <mpi.h>

#include <cmath>
#include <vector>

#include "linalg/call.h"
#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "pzcstrd/comm.h"
#include "pzcstrd/pkernels.h"
#include "pzcstrd/rows.h"
#include "pzcstrd/scalapack.h"
#include "zcstrd/blktri.h"
#include "zcstrd/entry.h"
#include "zcstrd/lantri.h"
#include "zcstrd/safeguard.h"
#include "zcstrd/tridiag.h"

namespace zentrova {

namespace {

const int kOneI = 1;

struct Grid {
    int ctxt = -1, nprow = 0, npcol = 0, myrow = -1, mycol = -1;
};

/* A descriptor of at least rows x cols on the grid, with a leading
 * dimension that holds this process's rows. */
bool descOk(const int *d, const Grid &g, int rows, int cols)
{
    if (d[kDtype] != 1 || d[kCtxt] != g.ctxt || d[kM] < rows || d[kN] < cols || d[kMb] < 1 ||
        d[kNb] < 1 || d[kRsrc] < 0 || d[kRsrc] >= g.nprow || d[kCsrc] < 0 || d[kCsrc] >= g.npcol)
        return false;
    const int mloc = numroc_(&d[kM], &d[kMb], &g.myrow, &d[kRsrc], &g.nprow);
    return d[kLld] >= (mloc > 1 ? mloc : 1);
}

/* The first illegal argument on this process, as its position, or 0. */
int firstIllegal(int n, const int *descA, int p, const int *descS, const int *descQ,
                 const int *descP, const ZcstrdOptions &o, const Grid &g)
{
    if (n < 1)
        return 1;
    if (!descOk(descA, g, n, n))
        return 3;
    if (p < 1 || n % p != 0)
        return 4;
    if (!descOk(descS, g, n, p))
        return 6;
    if (!descOk(descQ, g, n, n))
        return 10;
    if (!descOk(descP, g, n, n))
        return 12;
    return zcstrdOptionsValid(o) ? 0 : 13;
}

/* The same generator state on every process: the caller's seed, or process
 * 0's clock seed. */
void seedAll(Comm *c, const ZcstrdOptions &o)
{
    int seed[4];
    if (o.useSeed == 1) {
        randSetSeed(o.seed);
        return;
    }
    if (c->rank == 0)
        randSeed();
    randGetSeed(seed);
    commBroadcast(c, seed, sizeof seed);
    randSetSeed(seed);
}

/* The row layout's grid: the processes in the communicator's order (the
 * grid's row-major order), one column. */
int rowGrid(const Grid &g, int size)
{
    std::vector<int> map(static_cast<size_t>(size));
    for (int r = 0; r < g.nprow; ++r)
        for (int c = 0; c < g.npcol; ++c)
            map[static_cast<size_t>(r) * g.npcol + c] = Cblacs_pnum(g.ctxt, r, c);
    int ctxt = 0;
    Cblacs_get(g.ctxt, 10, &ctxt);
    Cblacs_gridmap(&ctxt, map.data(), size, size, 1);
    return ctxt;
}

/* Local rows (row layout) of an n x n basis into the caller's matrix. */
void basisOut(const Rows &L, int ctxt1, const Complex *local, Complex *X, const int *descX)
{
    int desc[kDescLen], info = 0, zero = 0;
    descinit_(desc, &L.n, &L.n, &L.rb, &L.n, &zero, &zero, &ctxt1, &L.ld, &info);
    const int ctxt = descX[kCtxt];
    pzgemr2d_(&L.n, &L.n, local, &kOneI, &kOneI, desc, X, &kOneI, &kOneI, descX, &ctxt);
}

/* The exponent e of the entry scaling, the same on every process: 2^e
 * brings the largest part max(|Re|, |Im|) over the whole of A into [1, 2)
 * when it lies outside [entryScaleMin, 1/entryScaleMin] (safeguard.h), 0
 * otherwise. mloc x nloc is this process's part of A. */
int entryExponent(Comm *comm, const Complex *A, const int *descA, int mloc, int nloc)
{
    const double mine =
        mloc > 0 && nloc > 0 ? safeguard::largestPart(A, mloc, nloc, descA[kLld]) : 0.0;
    const double least = safeguard::entryScaleMin();
    return safeguard::scaleExponent(commMax(comm, mine), least, 1.0 / least);
}

/* The calling thread's record of the stages (tridiag.h) for one
 * distributed call, and as it was again after it: the call's kernel sets
 * and policy, and otherwise the defaults, the one-process kernels' choices
 * off and no progress or stop hook (a stop seen by one process only would
 * leave the others waiting in a reduction). */
class DistributedCall {
public:
    DistributedCall(DistKernels *d, bool full) : saved_(tri)
    {
        TriShared call;
        call.blockKernels = &d->block;
        call.lanczosKernels = &d->lanczos;
        call.fullPolicy = full;
        tri = call;
    }
    ~DistributedCall() { tri = saved_; }
    DistributedCall(const DistributedCall &) = delete;
    DistributedCall &operator=(const DistributedCall &) = delete;

private:
    TriShared saved_;
};

/* The two stages after the checks; returns INFO. */
int reduce(Comm *comm, const Grid &g, int n, const Complex *A, const int *descA, int p,
           const Complex *S, const int *descS, Complex *a, double *b, Complex *Q, const int *descQ,
           Complex *P, const int *descP, bool full, PzcstrdStats *st)
{
    const Rows L = rowsOf(comm, n);
    /* Entries near underflow or overflow: the block stage, the only reader
     * of A, works on a local copy scaled by 2^e (exact; A itself is the
     * caller's and const), and a and b are scaled back at the end. Of
     * ordinary magnitude, A itself, and nothing else changes. */
    const int mloc = numroc_(&n, &descA[kMb], &g.myrow, &descA[kRsrc], &g.nprow);
    const int nloc = numroc_(&n, &descA[kNb], &g.mycol, &descA[kCsrc], &g.npcol);
    const int e = entryExponent(comm, A, descA, mloc, nloc);
    Complex *scaled = nullptr;
    bool copyFailed = false;
    if (e != 0) {
        scaled = memAllocArray<Complex>(descA[kLld], nloc > 1 ? nloc : 1);
        copyFailed = scaled == nullptr;
        if (scaled != nullptr && mloc > 0 && nloc > 0)
            safeguard::scaleEntries(A, mloc, nloc, descA[kLld], e, scaled, descA[kLld]);
    }
    const Complex *As = scaled != nullptr ? scaled : A;
    const int ctxt1 = rowGrid(g, comm->size);
    /* The state of this call: its kernels and their storage. */
    DistKernels d;
    const DistributedCall call(&d, full);
    const QuietFailures quiet;
    /* The set-up runs even when the copy failed: its release path is the
     * one of a failed set-up. The stage's basis is the kernels' Q, into
     * which S is moved once every process has its storage. */
    const bool kernelsOk = distBlockInit(&d, L, ctxt1, p, As, descA) == 0;
    const bool stageOk =
        kernelsOk && blkTriInit(n, const_cast<Complex *>(As), p, d.Q, a, b, d.Q, nullptr) == 0;
    /* The p x p kernels of the estimates conjugate through the workspace. */
    const bool workspaceOk = stageOk && wrapperInit(p, p) == 0;
    if (commMax(comm, copyFailed || !workspaceOk ? 1 : 0) != 0) {
        if (workspaceOk)
            wrapperFree();
        if (stageOk) {
            blkTriFree();
            triReleaseHandOver();
        }
        distBlockFree(&d);
        memFree(scaled);
        Cblacs_gridexit(ctxt1);
        return 1;
    }
    int desc[kDescLen], info = 0, zero = 0;
    descinit_(desc, &n, &p, &L.rb, &p, &zero, &zero, &ctxt1, &L.ld, &info);
    pzgemr2d_(&n, &p, S, &kOneI, &kOneI, descS, d.Q, &kOneI, &kOneI, desc, &g.ctxt);
    /* PZLANGE's work for the Frobenius norm: its sum and scale. */
    std::vector<double> work(static_cast<size_t>(descA[kLld]) + 2);
    d.normA = pzlange_("F", &n, &n, As, &kOneI, &kOneI, descA, work.data(), 1);
    commBroadcast(comm, &d.normA, sizeof d.normA);

    const double t0 = MPI_Wtime();
    blkTri();
    blkTriFree();
    wrapperFree();
    const double blockRun = MPI_Wtime() - t0;
    /* The products with A are done: the copy goes before the Lanczos
     * stage's storage is obtained. */
    memFree(scaled);
    scaled = nullptr;
    st->blockBytes = comm->bytes;
    st->productBytes = d.productBytes;

    /* The Lanczos stage's storage is obtained while the block stage still
     * holds Q in the row layout: INFO = 1 writes nothing, so Q reaches the
     * caller only once nothing can fail. Both bases' local rows are held
     * at once for this while. lanTriInit releases the hand-over itself
     * when it fails. */
    const bool lanczosKernelsOk = distLanczosInit(&d, p) == 0;
    tri.P = d.P;
    const bool lanczosOk = lanczosKernelsOk && lanTriInit() == 0;
    if (!lanczosKernelsOk)
        triReleaseHandOver();
    if (commMax(comm, lanczosOk ? 0 : 1) != 0) {
        if (lanczosOk)
            lanTriFree();
        distLanczosFree(&d);
        distBlockFree(&d);
        Cblacs_gridexit(ctxt1);
        return 1;
    }
    const double tOut = MPI_Wtime();
    basisOut(L, ctxt1, d.Q, Q, descQ);
    st->blockSeconds = blockRun + (MPI_Wtime() - tOut);
    distBlockFree(&d);
    const double t1 = MPI_Wtime();
    lanTri();
    /* T of the copy scaled by 2^e, scaled back: rounded into the
     * subnormals, or beyond the largest double only where sigma_1(A) is. */
    if (e != 0) {
        safeguard::scaleEntries(a, n, 1, n, -e, a, n);
        for (int k = 0; k + 1 < n; ++k)
            b[k] = std::ldexp(b[k], -e);
    }
    basisOut(L, ctxt1, d.P, P, descP);
    st->lanczosSeconds = MPI_Wtime() - t1;
    st->lanczosBytes = comm->bytes - st->blockBytes;
    st->counters = stageStats();
    st->counters.blkSeconds = st->blockSeconds;
    st->counters.lanSeconds = st->lanczosSeconds;
    lanTriFree();
    distLanczosFree(&d);
    Cblacs_gridexit(ctxt1);
    return 0;
}

}  // namespace

}  // namespace zentrova

using namespace zentrova;

extern "C" void pzcstrd(const int *n, const Complex *A, const int *descA, const int *p,
                        const Complex *S, const int *descS, Complex *a, double *b, Complex *Q,
                        const int *descQ, Complex *P, const int *descP,
                        const ZcstrdOptions *options, PzcstrdStats *stats, int *info)
{
    Grid g;
    /* Without a valid descriptor of A there is no grid to agree on. */
    if (descA[kDtype] != 1) {
        *info = -3;
        return;
    }
    g.ctxt = descA[kCtxt];
    Cblacs_gridinfo(g.ctxt, &g.nprow, &g.npcol, &g.myrow, &g.mycol);
    if (g.nprow < 1 || g.myrow < 0 || g.mycol < 0) {
        *info = -3;
        return;
    }
    Comm comm;
    if (!commOpen(&comm, g.ctxt)) {
        *info = 2;
        return;
    }
    const ZcstrdOptions o = options != nullptr ? *options : ZcstrdOptions{};
    /* The leftmost illegal argument of any process, on every process. */
    const int mine = firstIllegal(*n, descA, *p, descS, descQ, descP, o, g);
    const int pos = -commMax(&comm, mine == 0 ? -1000 : -mine);
    if (pos != 1000 || comm.failed) {
        *info = comm.failed ? 2 : -pos;
        commClose(&comm);
        return;
    }
    /* The call's scope (linalg/call.h), opened once the processes agree on
     * the arguments, so that no process holds the BLAS lock while it waits
     * in the checks' reductions: a BLAS that cannot be entered by two
     * threads at once then serves this call and a one-process call of
     * another thread one after the other. The call has no progress
     * function: its stages never stop. */
    const CallScope call;
    int saved[4];
    randGetSeed(saved);
    seedAll(&comm, o);
    PzcstrdStats st{};
    *info = reduce(&comm, g, *n, A, descA, *p, S, descS, a, b, Q, descQ, P, descP,
                   o.policy == ZCSTRD_FULL, &st);
    randRestoreSeed(saved);
    if (commMax(&comm, comm.failed ? 1 : 0) != 0)
        *info = 2;
    if (stats != nullptr && *info == 0)
        *stats = st;
    commClose(&comm);
}
